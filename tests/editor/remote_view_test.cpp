// The floating view window on the offscreen platform: its size from the picture, freezing
// and the image operations on the still picture, saving the picture, and its position.
#include <gtest/gtest.h>

#include <QApplication>

#include <string>

#include "capture/image_list.h"
#include "capture/overlay.h"
#include "controls/button_bar_ctrl.h"
#include "controls/image_statics.h"
#include "editor/remote_view.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "imaging/image_wrapper.h"
#include "support/temp_dir.h"
#include "support_ui/scripted_prompter.h"

namespace {

// Hands the view its settings and pictures straight from the fixture. It holds the image list by
// reference, so the list has to outlive it.
class ListOwner final : public IRemoteViewOwner {
 public:
  explicit ListOwner(CImgList& images) : images_(images) {}
  CConfigFile* Settings() override { return &settings; }
  bool CopyPicture(const std::string& name, CImageWrapper& out) override {
    return images_.CopyImage(name.c_str(), &out);
  }
  void SetJpegQuality(CImageWrapper& image) override { image.SetJpegQuality(90); }
  // Public, so that a test can read back what the view has stored.
  CConfigFile settings;

 private:
  CImgList& images_;
};

// Passes over entries that have the id but no icon, and returns null when none is left, which is
// why the tests assert the result before using it.
BUTTONBARITEM* Item(CDlgRemoteView& view, uint32_t id) {
  for (BUTTONBARITEM* i = view.Bar().Bar().FirstItem(); i; i = CButtonBar::NextItem(i))
    if (i->id == id && i->icon) return i;
  return nullptr;
}

class RemoteViewTest : public ::testing::Test {
 protected:
  // The picture is built before the view learns its name, because CopyPicture looks it up in the
  // list under that name. The background 0x0000FF is red, the colour the pixel checks below start
  // from.
  void SetUp() override {
    image = images.AddImage("Cam");
    ASSERT_TRUE(image);
    image->BckColor = 0x0000FF;
    images.BuildImage(image, false);
    view.OnInitDialog();
    view.SetImageName("Cam");
    view.SetImageRect(image->Rect);
  }

  ScopedProgramFolder folder;
  CImgList images;
  IMGINFO* image = nullptr;
  // Members are constructed in this order and destroyed in reverse: the owner refers to the list
  // and the view to the owner, so neither reference dangles.
  ListOwner owner{images};
  CDlgRemoteView view{owner};
};

TEST_F(RemoteViewTest, TheWindowFitsThePictureBelowItsBarAndASmallPictureLeavesItAlone) {
  EXPECT_EQ(view.windowTitle().toStdString(), "Cam");
  EXPECT_EQ(view.Bar().Bar().Title(), "Cam");
  view.NewPicture();
  view.FitToImage();
  // The picture is 320x240: 320 + 16 gives the width 336, and 240 + 48 gives the height 288, of
  // which the bar takes 32.
  EXPECT_EQ(view.size(), QSize(336, 288));
  EXPECT_EQ(view.Bar().geometry(), QRect(0, 0, 336, 32));
  // The area is 255 high and the picture 240, which leaves 15. Half of that, rounded down, is 7,
  // so the top is 33 + 7 = 40.
  EXPECT_EQ(view.PictureRect(), (RECT{8, 40, 328, 280}));  // the area from 33 to 288, halves rounded down
  view.SetImageRect(RECT{0, 0, 32, 32});
  view.resize(200, 150);
  view.FitToImage();
  EXPECT_EQ(view.size(), QSize(200, 150));
  // A picture taller than the window starts at the top of the area below the bar.
  view.Relayout();
  EXPECT_EQ(view.PictureRect().top, 33);
}

TEST_F(RemoteViewTest, FreezingKeepsAStillCopyThatTheImageOperationsChange) {
  view.NewPicture();
  view.FitToImage();
  BUTTONBARITEM* effects = Item(view, kViewEffects);
  ASSERT_TRUE(effects);
  // While the view is live the item is marked inert, and a click on it opens no menu. The flag is
  // refreshed by OnItemState, so the test calls it again after freezing.
  view.OnItemState(kViewEffects, effects);
  EXPECT_TRUE(effects->flags & BBI_INERT);
  view.OnBarClick(kViewEffects, effects);
  EXPECT_FALSE(view.EffectsMenu().IsWindow());

  // The Capture button shows whether the view is live: pressed in while live, flat while frozen.
  BUTTONBARITEM* capture = Item(view, kViewCapture);
  ASSERT_TRUE(capture);
  // Taken while live, before the click, as the reference for the comparison below. The cut-out is
  // limited to the button, so a change elsewhere on the bar can't satisfy the check.
  const QImage liveBar = view.Bar().grab().toImage();
  const RECT c = capture->itemRect;
  ASSERT_GT(c.right - c.left, 0);
  const QRect button(c.left, c.top, c.right - c.left, c.bottom - c.top);
  view.OnBarClick(kViewCapture, capture);
  EXPECT_FALSE(view.IsLive());
  EXPECT_NE(view.Bar().grab().toImage().copy(button), liveBar.copy(button))
      << "the Capture button looks the same live and frozen";
  view.OnItemState(kViewEffects, effects);
  EXPECT_FALSE(effects->flags & BBI_INERT);
  EXPECT_EQ(view.StillSize(), QSize(320, 240));
  // The image changes; the still picture does not.
  image->BckColor = 0x00FF00;
  images.BuildImage(image, false);
  view.NewPicture();
  // Still red, although the image has been rebuilt in green and NewPicture was called: a frozen
  // view ignores new pictures.
  EXPECT_EQ(view.Picture().Image().Canvas().GetPixel(5, 5), 0x0000FFu);
  view.OnCommand(ID_IMAGE_ROTATE_RIGHT);
  EXPECT_EQ(view.StillSize(), QSize(240, 320));
  const RECT p = view.PictureRect();
  EXPECT_EQ(p.right - p.left, 240);
  EXPECT_GE(p.top, 33);
  // The turned picture is 240 wide in a window of 336, so the margin is 48 on the left. At 320
  // high it no longer fits below the bar, so its top must not slide up under it.
  EXPECT_EQ(p.left, (336 - 240) / 2);
  view.OnCommand(ID_IMAGE_NEGATIVE);
  // The negative inverts each channel, so red 0x0000FF becomes 0xFFFF00.
  EXPECT_EQ(view.Picture().Image().Canvas().GetPixel(5, 5), 0xFFFF00u);
  // Live again: the image's newest picture.
  view.SetLive(true);
  // Going live drops the still copy, and its size is then the invalid default QSize.
  EXPECT_EQ(view.StillSize(), QSize());
  view.Picture().RenderCanvas();
  EXPECT_EQ(view.Picture().Canvas().GetPixel(5, 5), 0x00FF00u);
}

TEST_F(RemoteViewTest, SavingTheStillPictureAsksForAFileAndSaysWhyItCannot) {
  ScopedPrompter prompter;
  const std::string file = folder.File("still.png");
  prompter->ExpectSave(file);
  image->BckColor = 0x00FF00;
  images.BuildImage(image, false);  // saved while live: the picture as it is now
  EXPECT_EQ(view.SaveStillImage(), 1);
  CImageWrapper saved;
  ASSERT_TRUE(saved.Load(file.c_str()));
  EXPECT_EQ(saved.Canvas().GetPixel(10, 10), 0x00FF00u);

  // Emptied first, so that the count of one below can only come from the failed save.
  GetMsgList().RemoveAll();
  view.SetLive(false);
  // Destroying the copy while frozen gives a view that is neither live nor has anything to save.
  view.Picture().Image().Destroy();
  EXPECT_EQ(view.SaveStillImage(), 0);  // no still picture: said, nothing asked
  ASSERT_EQ(GetMsgList().Count(), 1u);
  EXPECT_EQ(GetMsgList().Entries()[0].title, "Save Image");
  EXPECT_EQ(GetMsgList().Entries()[0].message, "Image not available");
}

TEST_F(RemoteViewTest, ThePositionIsKeptUnderTheTitleAndAViewWithoutTitleKeepsNone) {
  view.setGeometry(100, 120, 336, 288);
  view.SavePosAndClose();
  const CFGGROUP* group = owner.settings.FindGroup("RemoteVideoPos");
  ASSERT_TRUE(group);
  EXPECT_TRUE(owner.settings.FindValue(group, "Cam (Window Position)"));
  EXPECT_TRUE(owner.settings.FindValue(group, "Cam (Topmost)"));

  CDlgRemoteView again(owner);
  again.OnInitDialog();
  again.SetImageName("Cam");
  // Differs from the saved 336x288, so a restore that also applied the stored size would show.
  again.resize(400, 300);
  EXPECT_EQ(again.RestorePos(), 1);
  EXPECT_EQ(again.pos(), QPoint(100, 120));
  EXPECT_EQ(again.size(), QSize(400, 300));  // the size follows the picture, never the store

  CDlgRemoteView untitled(owner);
  untitled.setWindowTitle(QString());
  EXPECT_EQ(untitled.RestorePos(), 0);
  // A snapshot made by parsing the saved text. Closing the untitled view must leave the settings
  // with the same text, so no entry with an empty title appears.
  CConfigFile before;
  before.ParseText(owner.settings.SaveToString().data(), owner.settings.SaveToString().size());
  untitled.SavePosAndClose();
  EXPECT_EQ(owner.settings.SaveToString(), before.SaveToString());
}

}  // namespace
