#pragma once
// The element panel in the "Properties" docking bar: a drop-down list naming every overlay
// element of the current image, topmost first, and below it the element grid, a Name/Value
// list of the selected element's fields. Picking an element selects it in the edit window;
// every change in the grid is written into the element and reported to the change notifier.
//
// The grid's rows edit the panel's own copy of the element's fields; a change is written into
// the element under the image's lock, only the fields that changed, so a picture composed on
// another thread never sees a half-written element and a page's edit of another field is kept.
// Interface thread only.
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/editor_panels.h"
#include "capture/capture_driver.h"
#include "controls/prop_list.h"
#include "imaging/gdi_types.h"

class QComboBox;
struct IMGINFO;
struct OVERLAYELEMENT;

// List kinds of the grid's drop-downs.
enum : uint32_t { kListWindowTitles = 1, kListCaptureDevices = 2 };

// What the grid's rows edit: the element's fields, with texts as fixed buffers.
struct ELEMENTFIELDS {
  char Data[1024] = {};
  char Format[1024] = {};
  uint32_t F1 = 0;
  uint32_t Flags = 0;
  uint32_t Translucency = 0;
  uint32_t ChromaPositive = 0;
  uint32_t ChromaNegative = 0;
  uint32_t Driver = 0;
  COLORREF BackgroundColor = 0;
  COLORREF Color = 0;
  COLORREF TransparentColor = 0;
  LOGFONT Font{};
  int32_t Shadow = 0;
  int32_t Rotation = 0;  // the font's escapement

  void ReadFrom(const OVERLAYELEMENT& element);
  // Writes into the element what differs from `before` (bit by bit for the flag words).
  void WriteChanges(const ELEMENTFIELDS& before, OVERLAYELEMENT& element) const;
};

class CElementPropList : public CPropList {
 public:
  // The top-level window titles, topmost first: the desktop's windows, or (for tests) the
  // source given; null restores the desktop's.
  using TitleSource = std::function<std::vector<std::string>()>;
  static void SetTitleSource(TitleSource source);

  explicit CElementPropList(QWidget* parent = nullptr);
  ~CElementPropList() override;

  // Rebuilds the rows for an element of the image (whose lock guards the writes) or none; 1
  // for an element, 0 for none.
  int SetElement(OVERLAYELEMENT* element, IMGINFO* image);
  OVERLAYELEMENT* Element() const { return element_; }
  // Reads the element again (after keeping any change still pending) and re-formats the values.
  void Reload();

 protected:
  int FormatValue(PROPITEM* item, std::string* text) override;
  int FillCombo(uint32_t listKind, QComboBox* combo) override;
  intptr_t OnListSelect(uint32_t listKind, const PROPPICK* pick) override;
  intptr_t OnValueChanged(uint32_t notifyCode, PROPITEM* item) override;

 private:
  void AddRows(uint32_t type);
  // Writes the pending changes into the element under the image's lock; false on a time-out
  // or when the element is no longer one of the current image's.
  bool Store();
  bool StillShown() const;

  OVERLAYELEMENT* element_ = nullptr;
  IMGINFO* image_ = nullptr;
  ELEMENTFIELDS fields_;
  ELEMENTFIELDS stored_;  // the element as last read or written
  std::vector<DRIVERENTRY> drivers_;  // the capture devices as last listed
};

class CDlgElementPanel : public QWidget, public IElementPanel {
 public:
  enum : int { IDD = 149, kIdCombo = 1012, kIdGrid = 1021 };
  explicit CDlgElementPanel(QWidget* parent = nullptr);
  ~CDlgElementPanel() override;

  void SetElement(OVERLAYELEMENT* element) override;
  void RefreshValues() override;
  // Relists the current image's elements, the selected one chosen.
  void FillElementCombo();

  QComboBox* Combo() const { return combo_; }
  CElementPropList* Grid() const { return grid_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Layout();
  void OnComboSelect(int index);

  QComboBox* combo_ = nullptr;
  CElementPropList* grid_ = nullptr;
};
