// The small controls of the dialogs: swatches, icon buttons, picture statics, titles,
// themed statics, page frames and the notifying slider.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QStyleOptionSlider>
#include <QTest>

#include <string>
#include <tuple>
#include <vector>

#include "controls/color_box.h"
#include "controls/icon_button.h"
#include "controls/image_statics.h"
#include "controls/notify_slider.h"
#include "controls/static_controls.h"
#include "controls/sys_colors.h"
#include "capture/image_list.h"
#include "imaging/image_wrapper.h"
#include "support/temp_dir.h"
#include "test_icons.h"

namespace {

// Neither colour is a grey, so the greyed icon of the disabled button cannot be mistaken for the
// original one.
constexpr COLORREF kRed = RGB(220, 20, 30);
constexpr COLORREF kBlue = RGB(10, 40, 230);

TEST(ColorBox, ShowsItsColourInAFrameAndTheShadowColourWhileDisabled) {
  CColorBox box;
  box.resize(30, 20);
  box.SetColor(kRed);
  QImage shot = Shot(box);
  // In a 30 x 20 box with a one-pixel frame the swatch covers columns 1..28 and rows 1..18; these
  // two points are its opposite corners.
  EXPECT_EQ(PixelOf(shot, 1, 1), kRed);
  EXPECT_EQ(PixelOf(shot, 28, 18), kRed);
  // The frame sets the swatch off a page of its own colour.
  box.SetColor(GetSysColor(COLOR_BTNFACE));
  shot = Shot(box);
  // Two opposite corners and one point each on the top and left edges. The swatch has the page's
  // colour here, so only the frame can make these pixels differ.
  for (const QPoint p : {QPoint(0, 0), QPoint(29, 19), QPoint(15, 0), QPoint(0, 10)})
    EXPECT_NE(PixelOf(shot, p.x(), p.y()), GetSysColor(COLOR_BTNFACE)) << p.x() << "," << p.y();
  EXPECT_EQ(PixelOf(shot, 15, 10), GetSysColor(COLOR_BTNFACE));

  box.setEnabled(false);
  shot = Shot(box);
  EXPECT_EQ(PixelOf(shot, 15, 10), GetSysColor(COLOR_BTNSHADOW));
  box.SetColor(kBlue);  // whatever it holds
  EXPECT_EQ(PixelOf(Shot(box), 1, 18), GetSysColor(COLOR_BTNSHADOW));
  box.setEnabled(true);
  // The blue was set while the box was disabled: the colour is stored then too and only its
  // display is held back.
  EXPECT_EQ(PixelOf(Shot(box), 1, 18), kBlue);
}

TEST(IconButton, IconCentredOverTheButtonAndGreyWhenDisabled) {
  auto icon = SolidIcon(16, kRed);
  auto disabled = SolidIcon(16, kBlue);
  CIconButton button;
  button.resize(40, 30);
  // The second icon is the one for the disabled state. With null there, the button has to derive a
  // grey picture from the first. The icons are declared before the button and so outlive the raw
  // pointers it is given.
  button.SetIcons(icon.get(), nullptr);
  QImage shot = Shot(button);
  // 16 x 16 centred in 40 x 30: columns 12..27, rows 7..22.
  EXPECT_EQ(PixelOf(shot, 12, 7), kRed);
  EXPECT_EQ(PixelOf(shot, 27, 22), kRed);
  // Columns 11 and 28 are the first ones outside the icon on either side, so an icon off by one
  // pixel fails here.
  EXPECT_NE(PixelOf(shot, 11, 15), kRed);
  EXPECT_NE(PixelOf(shot, 28, 15), kRed);

  button.setEnabled(false);
  shot = Shot(button);
  const COLORREF grey = PixelOf(shot, 20, 15);
  EXPECT_TRUE(IsGrey(grey)) << std::hex << grey;
  // A corner with the same grey as the middle shows that the whole icon was converted and stayed
  // in its place.
  EXPECT_EQ(PixelOf(shot, 12, 7), grey);

  button.SetIcons(icon.get(), disabled.get());
  EXPECT_EQ(PixelOf(Shot(button), 20, 15), kBlue) << "the disabled icon when there is one";
}

TEST(IconButton, IconMovesOnePixelWhileTheLeftButtonIsHeldInside) {
  auto icon = SolidIcon(16, kRed);
  CIconButton button;
  button.resize(40, 30);
  button.SetIcons(icon.get(), nullptr);
  button.show();
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(20, 15));
  EXPECT_TRUE(button.IsPressed());
  QImage shot = Shot(button);
  // Moved by one pixel, the icon covers columns 13..28 and rows 8..23, so its old corner (12, 7)
  // is uncovered.
  EXPECT_NE(PixelOf(shot, 12, 7), kRed);
  EXPECT_EQ(PixelOf(shot, 13, 8), kRed);
  EXPECT_EQ(PixelOf(shot, 28, 23), kRed);

  // Dragged out of the client area: back in place while still pressed.
  QMouseEvent out(QEvent::MouseMove, QPointF(60, 15), button.mapToGlobal(QPointF(60, 15)), Qt::NoButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&button, &out);
  EXPECT_EQ(PixelOf(Shot(button), 12, 7), kRed);

  // The release comes outside the button too, and must still end the pressed state.
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(60, 15));
  EXPECT_FALSE(button.IsPressed());
  EXPECT_EQ(PixelOf(Shot(button), 12, 7), kRed);
}

TEST(ImagePreview, SmallPictureCentredAtItsSizeLargeOneFittedWithItsAspect) {
  const COLORREF workspace = GetSysColor(COLOR_APPWORKSPACE);
  CImagePreview preview;
  preview.resize(100, 100);
  EXPECT_EQ(PixelOf(Shot(preview), 50, 50), workspace) << "nothing attached";

  COffscreenCanvas small;
  ASSERT_TRUE(small.Create(nullptr, 0, 0, 40, 30));
  RECT all = small.GetRect();
  FillSolid(&small, &all, kRed);
  preview.SetImage(&small);
  QImage shot = Shot(preview);
  // 40 x 30 in 100 x 100 leaves 30 columns on each side and 35 rows above and below, so the
  // picture covers columns 30..69 and rows 35..64. The four checks after these two take the pixel
  // just beyond each side.
  EXPECT_EQ(PixelOf(shot, 30, 35), kRed);
  EXPECT_EQ(PixelOf(shot, 69, 64), kRed);
  EXPECT_EQ(PixelOf(shot, 29, 50), workspace);
  EXPECT_EQ(PixelOf(shot, 70, 50), workspace);
  EXPECT_EQ(PixelOf(shot, 50, 34), workspace);
  EXPECT_EQ(PixelOf(shot, 50, 65), workspace);

  COffscreenCanvas wide;  // 2:1, larger than the control
  ASSERT_TRUE(wide.Create(nullptr, 0, 0, 300, 150));
  // The rectangle has to be read again: with the small canvas's 40 x 30 only a corner of the wide
  // one would be filled.
  all = wide.GetRect();
  FillSolid(&wide, &all, kBlue);
  preview.SetImage(&wide);
  shot = Shot(preview);
  // 300 x 150 is scaled by a third to 100 x 50, which fills the width and leaves 25 rows free
  // above and below; the picture covers rows 25..74.
  EXPECT_EQ(PixelOf(shot, 0, 50), kBlue);
  EXPECT_EQ(PixelOf(shot, 99, 26), kBlue);
  EXPECT_EQ(PixelOf(shot, 50, 74), kBlue);
  EXPECT_EQ(PixelOf(shot, 50, 20), workspace);
  EXPECT_EQ(PixelOf(shot, 50, 80), workspace);
}

TEST(ImagePreview, ListImageFittedInASunkenFrame) {
  ScopedProgramFolder folder;
  const COLORREF workspace = GetSysColor(COLOR_APPWORKSPACE);
  CImgList list;
  IMGINFO* image = list.AddImage("Cam");
  ASSERT_NE(image, nullptr);
  // The list entry brings its canvas object, but the picture gets its size only here. At 2:1 it is
  // fitted to 100 x 50 in the square control.
  ASSERT_TRUE(image->composed->Create(nullptr, 0, 0, 200, 100));
  RECT all = image->composed->GetRect();
  FillSolid(image->composed.get(), &all, kRed);

  CImagePreview preview;
  preview.resize(100, 100);
  preview.SetImageIndex(&list, 0);
  QImage shot = Shot(preview);
  // Fitted: (0,25)-(100,75); less 4: the frame (4,29)-(96,71); less 1: the picture.
  EXPECT_EQ(PixelOf(shot, 4, 29), BrightenColor(workspace, -100));
  EXPECT_EQ(PixelOf(shot, 95, 70), BrightenColor(workspace, 100));
  EXPECT_EQ(PixelOf(shot, 5, 30), kRed);
  EXPECT_EQ(PixelOf(shot, 94, 69), kRed);
  // Row 27 and column 2 lie inside the fitted area but outside the frame: the 4-pixel margin must
  // show the workspace colour.
  EXPECT_EQ(PixelOf(shot, 50, 27), workspace);
  EXPECT_EQ(PixelOf(shot, 2, 50), workspace);

  preview.SetImageIndex(&list, 5);  // no such image
  // This pixel was red a moment ago, so an index without an image must also drop the picture shown
  // before.
  EXPECT_EQ(PixelOf(Shot(preview), 50, 50), workspace);
}

TEST(ImageStatic, KeepsTheLastPictureAfterDetachingEvenWhenTheCanvasGoes) {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  CImageStatic image;
  image.resize(40, 40);
  EXPECT_EQ(PixelOf(Shot(image), 20, 20), face) << "no picture at all";

  auto canvas = std::make_unique<COffscreenCanvas>();
  ASSERT_TRUE(canvas->Create(nullptr, 0, 0, 20, 20));
  RECT all = canvas->GetRect();
  FillSolid(canvas.get(), &all, kRed);
  image.AttachCanvas(canvas.get());
  QImage shot = Shot(image);
  // While the canvas is attached it is painted unscaled, so 20 x 20 pixels are red and the rest of
  // the 40 x 40 control keeps the face colour.
  EXPECT_EQ(PixelOf(shot, 5, 5), kRed) << "at its own size from the top-left";
  EXPECT_EQ(PixelOf(shot, 30, 30), face);

  image.DetachCanvas();
  // Painting the canvas blue and then destroying it shows that the control holds a copy made at
  // detaching: with a mere reference, (5, 5) would turn blue or read freed memory.
  FillSolid(canvas.get(), &all, kBlue);
  canvas.reset();
  shot = Shot(image);
  EXPECT_EQ(PixelOf(shot, 5, 5), kRed);
  // (30, 30) had the face colour while the canvas was attached; now the 20 x 20 copy is drawn at
  // twice its size and reaches it.
  EXPECT_EQ(PixelOf(shot, 30, 30), kRed) << "the still copy is stretched over the client area";
  EXPECT_TRUE(image.Image().IsValid());
}

TEST(TitleStatic, EmptyTitlePaintsOnlyItsBackground) {
  CTitleStatic title;
  title.resize(200, 40);
  const COLORREF background = BrightenColor(GetSysColor(COLOR_BTNFACE), 20);
  // Takes a new picture at each call and counts the pixels that differ from the background, so any
  // leftover of an earlier text is found wherever it lies.
  auto drawn = [&] {
    const QImage shot = Shot(title);
    int other = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 200; ++x) other += PixelOf(shot, x, y) != background;
    return other;
  };
  // A title drawn once and then emptied leaves nothing of its text behind.
  title.SetTitle("Settings");
  EXPECT_GT(drawn(), 20);
  RECT r;
  ASSERT_TRUE(title.GetTextRect(&r));
  EXPECT_GT(r.right - r.left, 20);
  title.SetTitle("");
  EXPECT_EQ(drawn(), 0);
  // A null rectangle is answered with false.
  EXPECT_FALSE(title.GetTextRect(nullptr));
  ASSERT_TRUE(title.GetTextRect(&r));
  EXPECT_EQ(r.right - r.left, 0) << "an empty title needs no width";
}

TEST(TitleStatic, ShadowedBoldCaptionTenPixelsIn) {
  CTitleStatic title;
  title.resize(300, 40);
  title.SetTitle("Settings");
  const COLORREF background = BrightenColor(GetSysColor(COLOR_BTNFACE), 20);
  // The expected colours are derived from the system colours by the same brightening helper, so
  // the test holds no fixed values of a colour scheme.
  const COLORREF text = BrightenColor(GetSysColor(COLOR_ACTIVECAPTION), -20);
  const COLORREF shadow = BrightenColor(GetSysColor(COLOR_BTNFACE), -30);
  const QImage shot = Shot(title);
  // leftmost starts at the control's width. If nothing is drawn it stays 300 and fails the upper
  // limit of 14.
  int textPixels = 0, shadowPixels = 0, leftmost = 300;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 300; ++x) {
      const COLORREF c = PixelOf(shot, x, y);
      // Only exact matches count. Smoothed edge pixels take mixed colours and fall in neither
      // group, which is why the limits below are low.
      if (c == text) ++textPixels;
      if (c == shadow) ++shadowPixels;
      if (c != background) leftmost = std::min(leftmost, x);
    }
  EXPECT_GT(textPixels, 20);
  EXPECT_GT(shadowPixels, 5);
  EXPECT_GE(leftmost, 9) << "the face is drawn one pixel left of the 10-pixel inset";
  EXPECT_LE(leftmost, 14);

  RECT need;
  ASSERT_TRUE(title.GetTextRect(&need));
  EXPECT_GT(need.Width(), 60);
  EXPECT_GE(need.Height(), 20);

  title.SetTextColor(kRed);
  // The search stops at the first red pixel; one is enough, since the caption is drawn in other
  // colours unless a text colour is set.
  bool red = false;
  const QImage again = Shot(title);
  for (int y = 0; y < 40 && !red; ++y)
    for (int x = 0; x < 300 && !red; ++x) red = PixelOf(again, x, y) == kRed;
  EXPECT_TRUE(red) << "a set text colour replaces the caption colour";
}

TEST(ThemeStatic, IconOnTheFaceColourWithoutAStyle) {
  auto icon = SolidIcon(16, kRed);
  CThemeStatic item;
  item.resize(40, 40);
  item.SetThemePart("BUTTON", 1, 1);  // no style in the tests: the icon
  QImage shot = Shot(item);
  EXPECT_EQ(PixelOf(shot, 5, 5), GetSysColor(COLOR_BTNFACE));
  item.SetIcon(icon.get());
  shot = Shot(item);
  // Centred like a button's icon: (40 - 16) / 2 = 12, so it covers 12..27 both ways, and (5, 5)
  // still shows the face.
  EXPECT_EQ(PixelOf(shot, 12, 12), kRed);
  EXPECT_EQ(PixelOf(shot, 27, 27), kRed);
  EXPECT_EQ(PixelOf(shot, 5, 5), GetSysColor(COLOR_BTNFACE));
}

TEST(PageFrame, ErasesToTheFaceColour) {
  CPageFrame frame;
  frame.resize(50, 30);
  const QImage shot = Shot(frame);
  EXPECT_EQ(PixelOf(shot, 0, 0), GetSysColor(COLOR_BTNFACE));
  EXPECT_EQ(PixelOf(shot, 49, 29), GetSysColor(COLOR_BTNFACE));
}

// Records the slider's two outlets side by side: the scroll handler with its codes, and the
// messages to the target window. The tests compare them because each scroll code should also reach
// the target as a message, carrying the slider's current position.
struct SliderRecorder {
  std::vector<std::pair<int, int>> scrolls;                // (code, position)
  std::vector<std::tuple<uint32_t, int, int>> messages;  // (message, id, position)
  // Both handlers capture this recorder's address, so it must stay where it is while the slider
  // can still notify.
  void Attach(CNotifySlider& slider, QWidget* target) {
    slider.SetScrollHandler([this](int code, int pos) { scrolls.emplace_back(code, pos); });
    slider.SetTarget(target, 0x0400 + 55,
                     [this](uint32_t m, int id, int pos) { messages.emplace_back(m, id, pos); });
  }
  std::vector<int> Codes() const {
    std::vector<int> c;
    for (auto& s : scrolls) c.push_back(s.first);
    return c;
  }
};

TEST(NotifySlider, KeyStepsNotifyTheRealPositionAndEndTheirTracking) {
  QWidget target;
  CNotifySlider slider(1234);
  slider.setRange(0, 100);
  slider.setPageStep(10);
  slider.resize(200, 30);
  SliderRecorder rec;
  rec.Attach(slider, &target);

  // A click is a press and a release, so the step and the end of its tracking are both recorded
  // when it returns. One step leads from 0 to 1.
  QTest::keyClick(&slider, Qt::Key_Right);
  EXPECT_EQ(rec.Codes(), (std::vector<int>{TB_LINEDOWN, TB_ENDTRACK}));
  ASSERT_EQ(rec.messages.size(), 2u);
  // A line step carries no position of its own; the target gets the slider's.
  EXPECT_EQ(rec.messages[0], std::make_tuple(uint32_t{0x0400 + 55}, 1234, 1));
  EXPECT_EQ(rec.messages[1], std::make_tuple(uint32_t{0x0400 + 55}, 1234, 1));
  EXPECT_EQ(slider.PositionText(), "1");

  // Empties both records. The object keeps its address, so the pointer captured by the handlers
  // still holds.
  rec = {};
  rec.Attach(slider, &target);
  QTest::keyClick(&slider, Qt::Key_PageUp);
  QTest::keyClick(&slider, Qt::Key_End);
  // Qt's Page Up raises the value, here from 1 to 11, while in trackbar codes "down" means towards
  // the maximum; hence TB_PAGEDOWN. End goes to 100 and gives TB_BOTTOM.
  EXPECT_EQ(rec.Codes(), (std::vector<int>{TB_PAGEDOWN, TB_ENDTRACK, TB_BOTTOM, TB_ENDTRACK}));
  EXPECT_EQ(std::get<2>(rec.messages.back()), 100);
  EXPECT_EQ(slider.PositionText(), "100");

  rec = {};
  rec.Attach(slider, &target);
  slider.setValue(40);  // from code: nobody is told
  EXPECT_TRUE(rec.scrolls.empty());
  EXPECT_TRUE(rec.messages.empty());
}

TEST(NotifySlider, DragTracksThenGivesThePositionAndTheEndAtRelease) {
  QWidget target;
  CNotifySlider slider(7);
  slider.setRange(0, 100);
  slider.resize(220, 30);
  slider.show();
  SliderRecorder rec;
  rec.Attach(slider, &target);

  // The handle's place depends on the style, so the style is asked for it. The option is filled by
  // hand because QSlider's own initStyleOption() is protected.
  QStyleOptionSlider option;
  option.initFrom(&slider);
  option.orientation = slider.orientation();
  option.minimum = slider.minimum();
  option.maximum = slider.maximum();
  option.sliderPosition = slider.sliderPosition();
  option.sliderValue = slider.value();
  option.subControls = QStyle::SC_SliderHandle;
  const QRect handle = slider.style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, &slider);
  const QPoint start = handle.center();
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(at), slider.mapToGlobal(QPointF(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&slider, &e);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  // If the press missed the handle it would act as a click on the groove, and the codes below
  // would test something else.
  ASSERT_TRUE(slider.isSliderDown());
  send(QEvent::MouseMove, start + QPoint(40, 0), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseMove, start + QPoint(80, 0), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, start + QPoint(80, 0), Qt::LeftButton, Qt::NoButton);

  const std::vector<int> codes = rec.Codes();
  // Two moves, the final position and the end of tracking make at least four codes.
  ASSERT_GE(codes.size(), 4u);
  EXPECT_EQ(codes[0], TB_THUMBTRACK);
  EXPECT_EQ(codes[codes.size() - 2], TB_THUMBPOSITION);
  EXPECT_EQ(codes.back(), TB_ENDTRACK);
  // Even measured against the full width of 220 pixels, a drag of 80 is more than a third of the
  // range, so 20 leaves ample room for differences between styles.
  EXPECT_GT(slider.value(), 20);
  EXPECT_EQ(std::get<2>(rec.messages.back()), slider.value());
  EXPECT_EQ(std::count(codes.begin(), codes.end(), TB_ENDTRACK), 1) << "one end of tracking per drag";
}

TEST(NotifySlider, PageClickOnTheGrooveEndsItsTrackingAtRelease) {
  QWidget target;
  CNotifySlider slider(9);
  slider.setRange(0, 100);
  slider.setPageStep(10);
  slider.resize(220, 30);
  slider.show();
  SliderRecorder rec;
  rec.Attach(slider, &target);
  // Far to the right of the handle, which rests at 0, so the press pages upwards.
  const QPoint groove(200, 15);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(groove), slider.mapToGlobal(QPointF(groove)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&slider, &press);
  // The end of tracking must wait for the release. No event loop runs between the two events, so
  // the groove's repeat timer cannot add a second page step, and the position ends at 10.
  EXPECT_EQ(rec.Codes(), (std::vector<int>{TB_PAGEDOWN}));
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(groove), slider.mapToGlobal(QPointF(groove)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&slider, &release);
  EXPECT_EQ(rec.Codes(), (std::vector<int>{TB_PAGEDOWN, TB_ENDTRACK}));
  EXPECT_EQ(std::get<2>(rec.messages.back()), 10);
}

TEST(NotifySlider, NoMessageOnceTheTargetIsGone) {
  auto target = std::make_unique<QWidget>();
  CNotifySlider slider(3);
  slider.setRange(0, 10);
  SliderRecorder rec;
  rec.Attach(slider, target.get());
  // The message callback is still installed in the slider; only the target has gone. The slider
  // has to notice that by itself, while the scroll handler, which has no tie to the target, goes
  // on working.
  target.reset();
  QTest::keyClick(&slider, Qt::Key_Right);
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_EQ(rec.Codes(), (std::vector<int>{TB_LINEDOWN, TB_ENDTRACK})) << "the scroll notifications still come";
  EXPECT_EQ(slider.PositionText(), "1");
}

}  // namespace
