/*
 * Gives a page test two images in a list, a tab sheet and an edit context that is registered for
 * the length of one test. A test opens a page, works its controls through the helpers, and then
 * reads the image, its settings or what the context recorded. A change the page reports comes back
 * through OnElementChanged, which can reload that same page before the control's handler has
 * returned. The context must be linked to the list and the sheet before a page opens, and the
 * pages must go before it is unregistered.
 */
#pragma once
// A property page shown in a plain tab sheet over a real image list, with a fake edit
// context whose change notifier recomposes the image and reloads the live pages, as the
// program's does.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <memory>
#include <string>
#include <vector>

#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/tab_sheet.h"
#include "editor/edit_context.h"
#include "editor/editor_page.h"
#include "foundation/config_file.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "support/temp_dir.h"

// Records the requests a page makes, so tests can count them. Refreshes, relayouts and capture
// starts are only noted and never carried out, so a test that needs the result calls the list
// itself.
class FakeEditContext : public IEditContext {
 public:
  IMGINFO* CurrentImage() override { return list ? list->GetCurImage() : nullptr; }
  OVERLAYELEMENT* SelectedElement() override { return selected; }
  // The image is recomposed before the reload, so the pages read its updated state. Any nonzero
  // grab asks UpdateImage for a grab, but the raw value is what gets recorded.
  void OnElementChanged(int grab) override {
    notices.push_back(grab);
    if (list) list->UpdateImage(-1, grab != 0);
    if (sheet) sheet->ReloadPages();
  }
  CConfigFile& Settings() override { return settings; }
  CImgList* Images() override { return list; }
  CDriverInfoList* Drivers() override { return drivers; }
  void DelayRefresh(uint32_t ms) override { refreshes.push_back(ms); }
  void RelayoutEditWindow() override { ++relayouts; }
  void StartCapture() override { ++captureStarts; }

  // The pointers are borrowed from the fixture or the test, and list and sheet may be null.
  // Drivers stays null unless a test sets it.
  CImgList* list = nullptr;
  CDriverInfoList* drivers = nullptr;
  OVERLAYELEMENT* selected = nullptr;
  CDlgTabSheet* sheet = nullptr;
  CConfigFile settings;
  std::vector<int> notices;
  std::vector<uint32_t> refreshes;
  int relayouts = 0;
  int captureStarts = 0;
};

// Channels in the order of the canvas bytes. They are int rather than bytes so that -1 can stand
// for no colour.
struct Bgr {
  int b, g, r;
  bool operator==(const Bgr&) const = default;
};
// Lets a failed comparison print the channels.
inline std::ostream& operator<<(std::ostream& o, const Bgr& c) {
  return o << "(" << c.b << "," << c.g << "," << c.r << ")";
}
inline Bgr PixelAt(const COffscreenCanvas& c, int x, int y) {
  const uint8_t* p = c.Pixel(x, y);
  return Bgr{p[0], p[1], p[2]};
}

// A BMP of w x h in one colour, with an optional other colour in the left half.
inline std::string WriteBmp(const std::string& path, int w, int h, Bgr color, Bgr left = Bgr{-1, -1, -1}) {
  COffscreenCanvas canvas;
  RECT r{0, 0, w, h};
  // EXPECT is used because googletest's ASSERT macros can only return from void functions.
  EXPECT_TRUE(canvas.Create(nullptr, &r));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Bgr c = (left.b >= 0 && x < w / 2) ? left : color;
      uint8_t* p = canvas.Pixel(x, y);
      p[0] = static_cast<uint8_t>(c.b), p[1] = static_cast<uint8_t>(c.g), p[2] = static_cast<uint8_t>(c.r);
    }
  CImageWrapper img;
  EXPECT_TRUE(img.FromBitmap(&canvas));
  EXPECT_TRUE(img.Save(path.c_str()));
  return path;
}

class PageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    image = list.AddImage("Image 1");
    other = list.AddImage("Image 2");
    // A fatal failure here skips the test body, but TearDown still runs.
    ASSERT_TRUE(image && other);
    list.SetCurrentPosition(0);
    image->Rect = RECT{0, 0, 16, 12};
    context.list = &list;
    context.sheet = &sheet;
    SetEditContext(&context);
  }
  void TearDown() override {
    // The pages go first, while the context they were working with is still registered.
    sheet.RemoveAllPages();
    SetEditContext(nullptr);
  }

  // Shows a page of type P as the sheet's only page.
  template <class P>
  P* Open() {
    auto page = std::make_unique<P>();
    // Taken before the move: the sheet owns the page from then on, and this pointer is good only
    // until the page is removed.
    P* raw = page.get();
    sheet.AddPage(0, std::move(page), P::IDD, "Page", nullptr);
    sheet.Create();
    sheet.SelectPage(0);
    EXPECT_TRUE(raw->HasWindow());
    return raw;
  }

  OVERLAYELEMENT* AddElement(uint32_t type, RECT rect = RECT{2, 2, 10, 8}) {
    OVERLAYELEMENT e;
    e.Type = type;
    e.Rect = rect;
    e.Scale = image->Rect;
    OVERLAYELEMENT* added = image->overlay->AddElement(&e);
    context.selected = added;
    return added;
  }

  uint32_t Setting(const char* name, uint32_t def = 0xFFFFFFFF) {
    // Starts as def, so a setting that was never written is not mistaken for a stored 0.
    uint32_t v = def;
    image->settings->GetGroupDword("Settings", name, &v);
    return v;
  }
  std::string SettingText(const char* name) {
    std::string v;
    image->settings->GetString(image->settings->FindGroup("Settings"), name, v);
    return v;
  }

  // User actions on a page's controls.
  static void Click(CEditorPage* page, int id) {
    auto* b = page->Control<QAbstractButton>(id);
    ASSERT_NE(b, nullptr) << id;
    // click() does nothing on a disabled button, so without this check the test would fail later
    // and less clearly. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_TRUE(b->isEnabled()) << id;
    b->click();
  }
  static void Type(CEditorPage* page, int id, const std::string& text) {
    QLineEdit* edit = page->Control<QLineEdit>(id);
    if (!edit)
      if (auto* combo = page->Control<QComboBox>(id)) edit = combo->lineEdit();
    ASSERT_NE(edit, nullptr) << id;
    edit->selectAll();
    edit->insert(QString::fromUtf8(text.c_str()));  // one change, as a paste is
  }
  static void Choose(CEditorPage* page, int id, const QString& text) {
    auto* combo = page->Control<QComboBox>(id);
    ASSERT_NE(combo, nullptr) << id;
    // Matches the whole text in any case; -1 means it is not in the list.
    const int at = combo->findText(text, Qt::MatchFixedString);
    ASSERT_GE(at, 0) << text.toStdString();
    combo->setCurrentIndex(at);
    // QComboBox emits activated only for a user's choice, so setCurrentIndex alone would not look
    // like one.
    emit combo->activated(at);
  }
  static bool Enabled(CEditorPage* page, int id) {
    QWidget* w = page->Control(id);
    EXPECT_NE(w, nullptr) << id;
    return w && w->isEnabled();
  }
  static bool Checked(CEditorPage* page, int id) {
    auto* b = page->Control<QAbstractButton>(id);
    EXPECT_NE(b, nullptr) << id;
    return b && b->isChecked();
  }
  static std::string Text(CEditorPage* page, int id) {
    if (auto* edit = page->Control<QLineEdit>(id)) return edit->text().toStdString();
    if (auto* combo = page->Control<QComboBox>(id)) return combo->currentText().toStdString();
    ADD_FAILURE() << "no text control " << id;
    return {};
  }

  // Members are destroyed in reverse order, so the sheet goes before the context and the list, and
  // the folders outlive them all.
  ScopedProgramFolder folder;
  TempDir dir;
  CImgList list;
  IMGINFO* image = nullptr;
  IMGINFO* other = nullptr;
  FakeEditContext context;
  CDlgTabSheet sheet{CDlgTabSheet::IDD_PROPERTIES, nullptr};
};
