/*
 * Tests the view around the edit area, from its page geometry and typing rules to its keys,
 * painting and printing. The fixture joins a real view to a fake edit window, which holds the
 * selection, and a fake host, which supplies the image and records what the view reports back. Key
 * tests set the selection, send a key and then look at the overlay, the selection and the
 * counters. Printing runs through replaceable dialogs that redirect the output to PDF files. The
 * document test is separate and checks only how open and save are passed on.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPrinter>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

#include "app/zr_doc.h"
#include "app/zr_view.h"
#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/sys_colors.h"
#include "controls/ui_clock.h"
#include "imaging/gdi_functions.h"
#include "platform/ticks.h"
#include "support/temp_dir.h"

namespace {

bool Same(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(PrintRect, PageLessASixteenthFittedToThePicture) {
  struct Case {
    RECT page;
    int pw, ph;
    RECT expected;
  };
  // The page first loses a thirty-second part on each side, rounded down: 1600 by 1000 becomes 50,
  // 31, 1550, 969, which is 1500 by 938. A 320 by 240 picture at height 938 is 1250 wide, leaving
  // 250 to share, so it runs from 175 to 1425. The last row is the first one shifted by the page
  // origin of 100, 200.
  const Case cases[] = {
      {{0, 0, 1600, 1000}, 320, 240, {175, 31, 1425, 969}},  // height decides
      {{0, 0, 1600, 1000}, 0, 0, {50, 31, 1550, 969}},       // no picture size: the reduced page
      {{0, 0, 1000, 1600}, 320, 240, {31, 448, 969, 1151}},  // width decides
      {{100, 200, 1700, 1200}, 320, 240, {275, 231, 1525, 1169}},
  };
  for (const Case& c : cases) {
    const RECT r = PrintTargetRect(c.page, c.pw, c.ph);
    EXPECT_TRUE(Same(r, c.expected)) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

TEST(TypedText, BackspaceAndTypingRules) {
  // A CR LF pair goes in one step, as Enter adds it in one step. Otherwise one character is
  // removed, a lone line feed included.
  const std::pair<std::string, std::string> backspace[] = {{"ab\r\n", "ab"}, {"a", ""}, {"abc", "ab"}, {"a\n", "a"}};
  for (const auto& [in, out] : backspace) {
    std::string t = in;
    EXPECT_TRUE(TextBackspace(t));
    EXPECT_EQ(t, out);
  }
  std::string empty;
  EXPECT_FALSE(TextBackspace(empty));

  // The limit is tested before the key is added, not after. A text of 255 therefore still takes
  // both characters of Enter and ends at 257, while one of 256 refuses even a single letter.
  std::string t(255, 'x');
  EXPECT_TRUE(TextAppendKey(t, '\r'));  // at 255 Enter still adds both characters
  EXPECT_EQ(t.size(), 257u);
  std::string full(256, 'x');
  EXPECT_FALSE(TextAppendKey(full, 'a'));
  EXPECT_EQ(full.size(), 256u);
  std::string s;
  EXPECT_TRUE(TextAppendKey(s, ' '));
  EXPECT_TRUE(TextAppendKey(s, '~'));
  // Accepted characters run from the blank to the tilde. Tab and 127 lie just outside and leave
  // the text unchanged.
  EXPECT_FALSE(TextAppendKey(s, '\t'));
  EXPECT_FALSE(TextAppendKey(s, char(127)));
  EXPECT_EQ(s, " ~");
}

// Stands in for the edit window with a fixed area of 160 by 120, from which the expected frame
// position follows. The selection is a bare pointer into the overlay and is not owned here.
class FakeEdit : public QWidget, public IViewEditWindow {
 public:
  QWidget* Widget() override { return this; }
  void UpdateLayout(int w, int h) override { laidOut = QSize(w, h); }
  QSize AreaSize() const override { return QSize(160, 120); }
  OVERLAYELEMENT* Selection() const override { return selection; }
  void SetSelection(OVERLAYELEMENT* e) override { selection = e; }
  void ClearHover() override { ++hoverClears; }
  void Redraw() override { ++redraws; }

  OVERLAYELEMENT* selection = nullptr;
  QSize laidOut;
  int hoverClears = 0;
  int redraws = 0;
};

class FakeHost : public IViewHost {
 public:
  IMGINFO* CurrentImage() override { return image; }
  void OnElementChanged(bool grab) override { changed.push_back(grab); }
  void RefreshProperties() override { ++refreshes; }
  void ComposeCurrentImage() override { ++composes; }
  void SetRefreshDeadline(int64_t ms) override { deadline = ms; }
  // Without a capture canvas this returns false, which makes the view fall back to the composed
  // picture.
  bool CopyCaptureModePicture(COffscreenCanvas& out) override {
    return captureMode && captureMode->CopyTo(out);
  }

  IMGINFO* image = nullptr;
  std::vector<bool> changed;
  int refreshes = 0;
  int composes = 0;
  int64_t deadline = 0;
  COffscreenCanvas* captureMode = nullptr;
};

class ViewTest : public testing::Test {
 protected:
  ViewTest() {
    ui::SetSysColorSource(ui::SysColorSource::kClassic);
    ui::SetUiClock(&clock_);
    image_.overlay = std::make_unique<COverlay>();
    host_.image = &image_;
    view_.resize(400, 300);
    // Created without a parent and never deleted here: OnInitialUpdate makes it a child of the
    // view, and Qt destroys children with their parent.
    edit_ = new FakeEdit;
    view_.OnInitialUpdate(edit_);
  }
  ~ViewTest() override {
    ui::SetUiClock(nullptr);
    // The dialogs are static and the tests install lambdas that refer to their own locals, so both
    // must be cleared before the next test.
    CZrView::SetPrintDialog(nullptr);
    CZrView::SetPreviewDialog(nullptr);
  }
  OVERLAYELEMENT* AddText(const std::string& text) {
    OVERLAYELEMENT record;
    record.Type = 1;
    // The insert test counts on this position, and type 1 is the type that accepts typed text.
    record.Rect = RECT{10, 10, 60, 30};
    record.Data = text;
    return image_.overlay->AddElement(&record);
  }

  ui::CManualUiClock clock_;
  IMGINFO image_;
  FakeHost host_;
  CZrView view_{host_};
  FakeEdit* edit_ = nullptr;
};

TEST_F(ViewTest, BackdropAndSunkenFrameAroundTheEditArea) {
  EXPECT_EQ(edit_->parentWidget(), &view_);
  EXPECT_EQ(edit_->laidOut, QSize(400, 300));
  ASSERT_TRUE(view_.Backdrop().IsCreated());
  EXPECT_EQ(view_.Backdrop().Width(), 64);
  const RECT frame = view_.EditFrameRect();
  // In the 400 by 300 view the area starts at 120, 90 and ends at 280, 210; growing it by 2 on
  // each side gives these edges.
  EXPECT_TRUE(Same(frame, RECT{118, 88, 282, 212}));  // 160 x 120 centred, grown by 2

  ASSERT_TRUE(view_.RenderCanvas());
  const COLORREF ws = GetSysColor(COLOR_APPWORKSPACE);
  const COffscreenCanvas& c = view_.Canvas();
  // The frame is two pixels thick. Left columns 118 and 119 are darkened, while the right and
  // bottom edges are brightened, which gives the sunken look.
  EXPECT_EQ(c.GetPixel(frame.left, frame.top + 10), BrightenColor(ws, -100));
  EXPECT_EQ(c.GetPixel(frame.left + 1, frame.top + 10), BrightenColor(ws, -100));
  EXPECT_EQ(c.GetPixel(frame.right - 1, frame.top + 10), BrightenColor(ws, 100));
  EXPECT_EQ(c.GetPixel(frame.left + 10, frame.bottom - 2), BrightenColor(ws, 100));
  // The backdrop repeats every 64 pixels.
  EXPECT_EQ(c.GetPixel(3, 5), c.GetPixel(3 + 64, 5 + 128));
  EXPECT_EQ(c.GetPixel(3, 5), view_.Backdrop().GetPixel(3, 5));

  // Qt holds back resize events for a hidden widget, so the view is shown before its new size can
  // reach the edit window.
  view_.show();
  view_.resize(500, 320);
  QCoreApplication::processEvents();
  EXPECT_EQ(edit_->laidOut, QSize(500, 320));
}

TEST_F(ViewTest, InsertCopiesTheSelectionAndDeleteRemovesIt) {
  OVERLAYELEMENT* e = AddText("hi");
  edit_->selection = e;
  // The copy lands 5 pixels right and down of the original and becomes the selection, so a
  // following Delete removes the copy and leaves the original.
  ASSERT_TRUE(view_.OnKeyInsert());
  OVERLAYELEMENT* copy = image_.overlay->Last();
  ASSERT_NE(copy, e);
  EXPECT_EQ(edit_->selection, copy);
  EXPECT_TRUE(Same(copy->Rect, RECT{15, 15, 65, 35}));
  EXPECT_EQ(copy->Data, "hi");
  EXPECT_EQ(host_.changed, std::vector<bool>{false});
  EXPECT_EQ(host_.refreshes, 1);

  QTest::keyClick(&view_, Qt::Key_Delete);
  EXPECT_EQ(edit_->selection, nullptr);
  // From here the pointer serves only as an address to search for and must not be read.
  EXPECT_FALSE(image_.overlay->Contains(copy));
  EXPECT_EQ(image_.overlay->First(), e);
  EXPECT_EQ(image_.overlay->Last(), e);
  EXPECT_EQ(host_.refreshes, 2);

  // Nothing selected, or no overlay: nothing happens.
  EXPECT_FALSE(view_.OnKeyDelete());
  edit_->selection = e;
  // Moving the overlay out leaves the image without one but keeps the selected element alive, so
  // the keys are refused for the missing overlay and not for a missing selection.
  auto overlay = std::move(image_.overlay);
  EXPECT_FALSE(view_.OnKeyInsert());
  EXPECT_FALSE(view_.OnKeyDelete());
  image_.overlay = std::move(overlay);
}

TEST_F(ViewTest, DeleteWaitsForACompositionHoldingTheImage) {
  OVERLAYELEMENT* e = AddText("busy");
  edit_->selection = e;
  std::atomic<bool> locked{false}, released{false};
  std::thread composer([&] {
    CMutexGuard guard(image_.lock);
    // The guard lasts to the end of the lambda, so released is set while the lock is still held.
    // Whoever gets the lock afterwards must see it as true.
    locked = true;
    platform::SleepMs(100);
    released = true;
  });
  while (!locked) platform::SleepMs(1);
  ASSERT_TRUE(view_.OnKeyDelete());
  // The element went only after the composing thread let go of the image.
  EXPECT_TRUE(released);
  EXPECT_EQ(image_.overlay->First(), nullptr);
  composer.join();
}

TEST_F(ViewTest, TypingEditsTheSelectedTextElement) {
  OVERLAYELEMENT* e = AddText("ab");
  edit_->selection = e;
  QTest::keyClicks(&view_, "c!");
  QTest::keyClick(&view_, Qt::Key_Return);
  EXPECT_EQ(e->Data, "abc!\r\n");
  // One composition for each of the three keys: c, the exclamation mark and Enter, even though
  // Enter adds two characters.
  EXPECT_EQ(host_.composes, 3);
  // The manual clock stands still during typing, so the deadline can be compared exactly.
  EXPECT_EQ(host_.deadline, clock_.NowMs() + 1000);
  QTest::keyClick(&view_, Qt::Key_Backspace);
  EXPECT_EQ(e->Data, "abc!");
  EXPECT_GE(edit_->redraws, 4);

  // Only text elements take keys.
  e->Type = 4;
  QTest::keyClick(&view_, Qt::Key_Backspace);
  QTest::keyClicks(&view_, "x");
  EXPECT_EQ(e->Data, "abc!");

  // The view's own mouse clears selection and hover.
  e->Type = 1;
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&view_, &move);
  EXPECT_GT(edit_->hoverClears, 0);
  QTest::mouseClick(&view_, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(edit_->selection, nullptr);
}

TEST_F(ViewTest, PrintsTheCurrentPictureOrCaptureModesToAPdf) {
  TempDir dir;
  image_.composed = std::make_unique<COffscreenCanvas>();
  ASSERT_TRUE(image_.composed->Create(nullptr, 0, 0, 320, 240));
  FillSolid(image_.composed.get(), &image_.composed->GetRect(), RGB(200, 0, 0));

  COffscreenCanvas picture;
  ASSERT_TRUE(view_.GetPrintPicture(picture));
  EXPECT_EQ(picture.GetPixel(5, 5), RGB(200, 0, 0));

  COffscreenCanvas capture;
  ASSERT_TRUE(capture.Create(nullptr, 0, 0, 100, 50));
  FillSolid(&capture, &capture.GetRect(), RGB(0, 0, 200));
  host_.captureMode = &capture;
  // The capture picture now takes precedence over the composed one. The canvas filled earlier is
  // reused and must take on the new size of 100 by 50.
  ASSERT_TRUE(view_.GetPrintPicture(picture));
  EXPECT_EQ(picture.Width(), 100);
  EXPECT_EQ(picture.GetPixel(5, 5), RGB(0, 0, 200));
  host_.captureMode = nullptr;

  const std::string pdf = dir.File("page.pdf");
  int asked = 0;
  // Takes the place of the user's dialog: it sets up the printer, and returning true lets the
  // printing go ahead.
  CZrView::SetPrintDialog([&](QPrinter& printer, QWidget*) {
    ++asked;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf));
    return true;
  });
  ASSERT_TRUE(view_.OnFilePrint());
  EXPECT_EQ(asked, 1);
  const std::string bytes = TempDir::Read(pdf);
  ASSERT_GT(bytes.size(), 100u);
  EXPECT_EQ(bytes.substr(0, 5), "%PDF-");

  // Cancelled in the dialog: nothing printed.
  const std::string other = dir.File("cancelled.pdf");
  CZrView::SetPrintDialog([&](QPrinter& printer, QWidget*) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(other));
    return false;
  });
  EXPECT_FALSE(view_.OnFilePrint());
  EXPECT_TRUE(TempDir::Read(other).empty());

  // The preview draws through the same page.
  const std::string preview = dir.File("preview.pdf");
  // The hook receives the paint function and calls it with a printer of its own, so the page is
  // drawn without a preview window.
  CZrView::SetPreviewDialog([&](QPrinter&, QWidget*, std::function<void(QPrinter*)> paint) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(preview));
    paint(&printer);
  });
  view_.OnFilePrintPreview();
  EXPECT_EQ(TempDir::Read(preview).substr(0, 5), "%PDF-");
}

class FakeFiles : public IOverlayFiles {
 public:
  bool LoadOverlay(const std::string& p) override {
    loaded = p;
    return false;
  }
  bool SaveOverlay(const std::string& p) override {
    saved = p;
    return saveResult;
  }
  std::string loaded, saved;
  bool saveResult = true;
};

TEST(Document, RoutesOpenAndSaveToTheOverlayFile) {
  FakeFiles files;
  CZrDoc doc(&files);
  EXPECT_TRUE(doc.OnOpenDocument("bad.ovl"));  // the loader reports its own failure
  EXPECT_EQ(files.loaded, "bad.ovl");
  EXPECT_TRUE(doc.OnSaveDocument("a.ovl"));
  EXPECT_EQ(files.saved, "a.ovl");
  // A failed save is passed on to the caller and must leave the modified flag set, so the changes
  // still count as unsaved.
  files.saveResult = false;
  doc.SetModifiedFlag();
  EXPECT_FALSE(doc.OnSaveDocument("b.ovl"));
  EXPECT_TRUE(doc.IsModified());
}

}  // namespace
