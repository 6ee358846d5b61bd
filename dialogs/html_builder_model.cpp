/*
 * Finds the scheme files for the builder's tree, works out the splitter and control positions, and
 * holds one loaded scheme. The hit test and the layout both take the line from HtmlSplitLineX, so
 * they agree on where it is. In CHtmlSchemeSession, Load comes first: it fills the scheme and a
 * snapshot of its values. Publish, MainPage and SaveUserValues do nothing without a loaded scheme.
 */
#include "dialogs/html_builder_model.h"

#include <algorithm>

#include "foundation/path_utils.h"
#include "foundation/reg_value_list.h"
#include "platform/dir_walk.h"
#include "platform/files.h"
#include "publish/html_scheme.h"

namespace {

constexpr int kMaxSchemeDepth = 16;

void ScanFolder(const std::string& folder, int depth, std::vector<HtmlSchemeEntry>& out) {
  std::vector<platform::DirEntry> entries;
  // The templates folder is depth 0, so folders down to depth 16 are listed; one at depth 17 still
  // appears in the tree, but without children, as does a folder that cannot be listed.
  if (depth > kMaxSchemeDepth || !platform::ListFolder(folder, entries)) return;
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& entry : entries) {
    if (entry.name == "." || entry.name == "..") continue;
    if (entry.kind == platform::DirEntry::kFolder) {
      HtmlSchemeEntry item{entry.name, true, {}};
      ScanFolder(folder + "/" + entry.name, depth + 1, item.children);
      out.push_back(std::move(item));
    } else if (entry.kind == platform::DirEntry::kFile && GetFileExtension(entry.name) == "htp") {
      out.push_back({entry.name, false, {}});
    }
  }
}

RECT Rect(int left, int top, int right, int bottom) { return RECT{left, top, right, bottom}; }

}  // namespace

std::vector<HtmlSchemeEntry> ScanHtmlSchemes(const std::string& templatesFolder) {
  std::vector<HtmlSchemeEntry> out;
  ScanFolder(platform::NativePath(templatesFolder), 0, out);
  return out;
}

int CheckedHtmlSplit(int64_t stored) { return stored >= 100 && stored <= 900 ? static_cast<int>(stored) : kDefaultHtmlSplit; }

int HtmlSplitFromX(int x, int clientWidth) {
  if (clientWidth <= 0) return kDefaultHtmlSplit;
  // An x left of the window counts as 0. With a width of 1000, x = 333 gives 333, and clearing the
  // lowest bit makes it 332.
  const int64_t split = static_cast<int64_t>(std::max(0, x)) * 1000 / clientWidth;
  return static_cast<int>(split & ~int64_t{1});
}

int HtmlSplitLineX(int clientWidth, int split) {
  // The scaled position is made odd before 2 is added: width 1000 and split 400 give 400, then
  // 401, then 403.
  return static_cast<int>((static_cast<int64_t>(std::max(0, clientWidth)) * split / 1000) | 1) + 2;
}

bool IsOnHtmlSplit(int x, int clientWidth, int split) {
  const int line = HtmlSplitLineX(clientWidth, split);
  return x >= line - 2 && x <= line + 2;
}

HtmlBuilderLayout LayOutHtmlBuilder(int width, int height, int split) {
  HtmlBuilderLayout l{};
  const int left = 2, top = 2, bottom = height - 2, right = width - 2;
  const int splitX = HtmlSplitLineX(width, split);
  const int treeBottom = top + (bottom - top) / 3;
  l.tree = Rect(left, top, splitX, treeBottom);
  // With height 600 the tree ends at 200, this is 552, and the buttons start at 552 + (48 - 25) /
  // 2 = 563. In a low window the max keeps the variables' height from going negative.
  const int varsBottom = std::max(treeBottom + 2, height - 48);
  l.vars = Rect(left, treeBottom + 2, splitX, varsBottom);
  const int third = (splitX - left) / 3;
  const int buttonTop = varsBottom + (height - varsBottom - 25) / 2;
  l.cancel = Rect(left, buttonTop, left + third, buttonTop + 25);
  l.defaults = Rect(left + third, buttonTop, left + 2 * third, buttonTop + 25);
  l.publish = Rect(left + 2 * third, buttonTop, left + 3 * third, buttonTop + 25);
  l.title = Rect(splitX + 3, top, right, top + 28);
  l.browser = Rect(splitX + 3, top + 28 + 2, right, bottom);
  return l;
}

bool CHtmlSchemeSession::Load(const std::string& schemePath, bool useDefaults,
                              const std::vector<std::string>& servedImages) {
  previewFolder_ = HtmlPreviewFolder();
  schemePath_ = schemePath.substr(0, 1023);
  loaded_ = LoadSchemeWithUserValues(schemePath_, scheme_, htmlVars_, useDefaults, servedImages, &userValues_);
  // Cleared first, so that values of an earlier scheme are not compared with this one's; after a
  // failed load it stays empty.
  startValues_.clear();
  for (const char* section : {"vars", "lvars"}) {
    CRegValueList* list = loaded_ ? scheme_.GetKey(section) : nullptr;
    for (const REGVALUE* v = list ? list->FirstItem() : nullptr; v; v = CRegValueList::NextItem(v))
      startValues_[std::string(section) + "\\" + v->name] = SchemeValueBytes(list, v);
  }
  return loaded_;
}

bool CHtmlSchemeSession::Publish() {
  return loaded_ && PublishScheme(schemePath_.c_str(), previewFolder_.c_str(), &scheme_);
}

std::string CHtmlSchemeSession::MainPage() { return loaded_ ? SchemeMainPage(scheme_, previewFolder_) : std::string(); }

void CHtmlSchemeSession::SaveUserValues() {
  if (!loaded_) return;
  SaveSchemeUserValues(schemePath_, scheme_, htmlVars_, [this](const char* section, CRegValueList* list, const REGVALUE* v) {
    const std::string key = std::string(section) + "\\" + v->name;
    // A value that came from the user's file is kept even if unchanged; another one only when it
    // is missing from the snapshot or its bytes differ.
    if (userValues_.count(key)) return true;
    const auto start = startValues_.find(key);
    return start == startValues_.end() || start->second != SchemeValueBytes(list, v);
  });
}
