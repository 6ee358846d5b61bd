// The builder's decisions without a window: the scheme tree, the split and the layout.
#include <gtest/gtest.h>

#include <filesystem>

#include "dialogs/html_builder_model.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Recurses through children and keeps the entries in the order given, so a comparison checks order
// as well as content. A folder gets braces even when it has no children, which tells an empty
// folder from a file.
std::string Describe(const std::vector<HtmlSchemeEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    out += e.name;
    if (e.folder) out += "{" + Describe(e.children) + "}";
    out += ";";
  }
  return out;
}

}  // namespace

TEST(HtmlSchemeTree, FoldersAndSchemeFilesOnlyWithTheirExactExtension) {
  TempDir t;
  t.Write("Live/live.htp", "REGEDIT4\r\n");
  t.Write("Live/index.htm", "");
  t.Write("Upper/OLD.HTP", "REGEDIT4\r\n");
  t.Write("Nested/Deeper/deep.htp", "REGEDIT4\r\n");
  t.Write("loose.htp", "REGEDIT4\r\n");
  fs::create_directories(t.File("Empty"));
  // A link back up must not make the scan endless.
  fs::create_directory_symlink(t.path(), t.File("Nested/loop"));
  // Upper{} stays although OLD.HTP is dropped for its upper-case extension, index.htm is missing
  // from Live, and the loop link does not appear under Nested.
  EXPECT_EQ(Describe(ScanHtmlSchemes(t.path())), "Empty{};Live{live.htp;};Nested{Deeper{deep.htp;};};Upper{};loose.htp;");
  EXPECT_TRUE(ScanHtmlSchemes(t.File("missing")).empty());
}

TEST(HtmlSplit, StoredValuesOutsideTheRangeOpenAtTheDefault) {
  // Both ends, 100 and 900, are accepted; a value beyond them becomes 400 and is not clamped, so
  // 901 gives 400, not 900.
  const std::pair<int64_t, int> cases[] = {{950, 400}, {99, 400}, {100, 100}, {900, 900}, {901, 400}, {-5, 400}, {555, 555}};
  for (const auto& [stored, expected] : cases) EXPECT_EQ(CheckedHtmlSplit(stored), expected) << stored;
  // Dragging: thousandths of the width, rounded down to even.
  EXPECT_EQ(HtmlSplitFromX(300, 1000), 300);
  EXPECT_EQ(HtmlSplitFromX(301, 1000), 300);
  // 250 * 1000 / 600 is 416 after truncation, already even.
  EXPECT_EQ(HtmlSplitFromX(250, 600), 416);
  // A zero width has no ratio to compute, so the default comes back.
  EXPECT_EQ(HtmlSplitFromX(10, 0), 400);
}

TEST(HtmlBuilderLayout, ColumnsButtonsAndPreviewFollowTheSplit) {
  const HtmlBuilderLayout l = LayOutHtmlBuilder(800, 600, 400);
  const int split = (800 * 400 / 1000 | 1) + 2;  // 321 + 2
  EXPECT_EQ(split, 323);
  EXPECT_EQ(l.tree.left, 2);
  EXPECT_EQ(l.tree.top, 2);
  EXPECT_EQ(l.tree.right, split);
  // 596 is the height less a 2-pixel margin at top and bottom; a third is 198, so the tree ends at
  // 200.
  EXPECT_EQ(l.tree.bottom, 2 + 596 / 3);
  EXPECT_EQ(l.vars.top, l.tree.bottom + 2);
  EXPECT_EQ(l.vars.bottom, 600 - 48);
  // Three buttons of a third each, 25 high, centred in the strip below the list.
  EXPECT_EQ(l.cancel.left, 2);
  EXPECT_EQ(l.defaults.left, l.cancel.right);
  EXPECT_EQ(l.publish.left, l.defaults.right);
  EXPECT_EQ(l.publish.right - l.publish.left, (split - 2) / 3);
  EXPECT_EQ(l.cancel.bottom - l.cancel.top, 25);
  // The 48-pixel strip leaves 23 pixels around a 25-pixel button, an odd number, so the two gaps
  // may differ by one.
  EXPECT_NEAR(l.cancel.top - l.vars.bottom, 600 - l.cancel.bottom, 1);
  EXPECT_EQ(l.title.left, split + 3);
  EXPECT_EQ(l.title.bottom - l.title.top, 28);
  EXPECT_EQ(l.browser.top, l.title.bottom + 2);
  EXPECT_EQ(l.browser.bottom, 598);
  EXPECT_EQ(l.browser.right, 798);
  // The grab zone reaches 2 pixels either side, 321 to 325; 326, where the title starts, is
  // outside it.
  EXPECT_TRUE(IsOnHtmlSplit(split + 2, 800, 400));
  EXPECT_TRUE(IsOnHtmlSplit(split - 2, 800, 400));
  EXPECT_FALSE(IsOnHtmlSplit(split + 3, 800, 400));
}
