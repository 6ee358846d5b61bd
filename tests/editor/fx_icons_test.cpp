// The effects editor's icons: the resource of each effect, one distinct picture each, and the
// tree and the applied list showing the icon of their effect.
#include "editor/fx_icons.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QTreeWidget>

#include <set>
#include <string>

#include "editor/fx_editor.h"
#include "foundation/config_file.h"
#include "imaging/image_fx.h"

namespace {

// Checks the icon functions on their own, then the icons that reach the editor's tree and applied
// list. The first test walks the numbers 0 to 17 and collects the raw pixels in a set, where equal
// pictures would merge and leave fewer than 18. The second binds a real editor to a chain, adds
// Gamma and compares the icon at each stage.
TEST(FxIcons, EveryEffectHasItsResourceAndAPictureOfItsOwn) {
  const int resources[18] = {309, 409, 410, 411, 412, 440, 441, 442, 443, 444, 445, 446, 447, 448, 450, 451, 452, 453};
  std::set<std::string> pictures;
  for (int effect = 0; effect <= 17; ++effect) {
    EXPECT_EQ(FxIconResource(effect), resources[effect]) << effect;
    const QImage image = FxIconImage(effect);
    ASSERT_EQ(image.size(), QSize(16, 16)) << effect;
    pictures.insert(std::string(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes()));
  }
  EXPECT_EQ(pictures.size(), 18u) << "two effects share a picture";
  // -1 and 18 lie just outside the range; 449 is a number the resource table skips, between 448
  // and 450.
  for (int unknown : {-1, 18, 449}) {
    EXPECT_EQ(FxIconResource(unknown), 0);
    EXPECT_TRUE(FxIconImage(unknown).isNull());
  }
}

TEST(FxIcons, TheEditorShowsEachEffectWithItsIcon) {
  CConfigFile settings;
  CDlgFxEditor editor;
  editor.SetSettings(&settings);
  CImageFx::SetEditorHost(&editor);
  CImageFx chain;
  chain.SetSource("Text 1", 320, 240);
  ASSERT_TRUE(chain.Edit(nullptr));
  const auto found = editor.AvailableTree()->findItems("Gamma", Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(found.size(), 1);
  auto same = [](const QIcon& icon, int effect) {
    // QImage equality also compares the format, so the pixmap's image is brought to one format
    // first.
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) == FxIconImage(effect);
  };
  EXPECT_TRUE(same(found.front()->icon(0), 11));
  // The group item above the effect shows picture 0.
  EXPECT_TRUE(same(found.front()->parent()->icon(0), 0));
  editor.AvailableTree()->setCurrentItem(found.front());
  editor.OnAdd();
  ASSERT_EQ(editor.AppliedList()->topLevelItemCount(), 1);
  EXPECT_TRUE(same(editor.AppliedList()->topLevelItem(0)->icon(0), 11));
  CImageFx::SetEditorHost(nullptr);
}

}  // namespace
