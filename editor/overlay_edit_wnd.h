#pragma once
// COverlayEditWnd: the edit window inside the view. It shows the current image's composed
// picture at its natural size, centred in the view, and edits the image's overlay elements
// with the mouse: select the smallest element under the pointer, move and resize it with
// the rectangle tracker, insert a new element of the armed type, and copy, cut, paste,
// delete and duplicate elements through its context menu and the clipboard.
//
// Threads: interface thread only. The publishing thread and the web server compose the
// same images on their own threads under each image's lock, so every change of an overlay
// (a rectangle during a drag, a link or unlink) is made under that lock: a picture composed
// mid-drag shows the element whole, at one of its positions.
#include <QImage>
#include <QPoint>
#include <QRegion>

#include <cstdint>
#include <string>
#include <vector>

#include "app/zr_view.h"
#include "controls/canvas_widget.h"
#include "editor/drag_rect.h"
#include "imaging/gdi_types.h"
#include "imaging/offscreen_canvas.h"

class CImgList;
class QMenu;
class QMimeData;
struct IMGINFO;
struct OVERLAYELEMENT;

// The clipboard's private format: one whole element record as the record converter writes it.
inline constexpr const char* kElementClipboardFormat = "Marrowfield Peltrane Ovleray Element";

// The context menu's commands.
enum : int {
  ID_EDIT_COPY = 32795,
  ID_EDIT_CUT = 32797,
  ID_EDIT_PASTE = 32799,
  ID_ELEMENT_PROPERTIES = 32801,
  ID_EDIT_DELETE = 32803,
  ID_EDIT_DUPLICATE = 32805,
};

// What the edit window asks of the program.
class IEditWindowOwner {
 public:
  virtual ~IEditWindowOwner() = default;
  virtual void OnElementChanged(int grab) = 0;        // CZrApp::OnElementChanged
  virtual void ShowElementProperties(int open) = 0;   // CZrApp::ShowElementProperties
  virtual void RefreshProperties() = 0;               // CZrApp::RefreshProperties
  virtual void RedrawOverlayBar() = 0;                // the insert buttons follow the armed tool
  virtual uint32_t FixedDrawingOrder() = 0;           // "Settings"/"FixedDrawingOrder", default 0
  virtual std::string ProgramFolder() = 0;            // empty when unknown
};

// The defaults of a new element of a type (1 to 10) with its top-left corner at point;
// false for any other type. The system colours are read now.
bool MakeNewElement(uint32_t type, POINT point, const std::string& programFolder, OVERLAYELEMENT& out);
// Where the edit window goes in an area of width x height for a picture of the frame's
// size: centred, the halves rounded toward minus infinity (a larger picture is clipped on
// both sides).
RECT EditWindowRect(int width, int height, const RECT& frame);
// The clipboard contents of a copied element: the private record, and its Data as text
// when not empty.
QMimeData* ElementClipboardData(const OVERLAYELEMENT& element);
// The element of a clipboard text: a text element of the first 64 characters (the text up
// to a zero), its rectangle measured at the point.
bool MakeTextElement(const std::string& text, POINT point, OVERLAYELEMENT& out);

class COverlayEditWnd : public ui::CCanvasWidget, public IViewEditWindow {
 public:
  static constexpr uint32_t kMaxPastedText = 64;

  COverlayEditWnd(CImgList& images, IEditWindowOwner& owner, QWidget* parent = nullptr);
  ~COverlayEditWnd() override;

  // ---- IViewEditWindow ----
  QWidget* Widget() override { return this; }
  void UpdateLayout(int width, int height) override;
  QSize AreaSize() const override;
  OVERLAYELEMENT* Selection() const override;
  void SetSelection(OVERLAYELEMENT* element) override { SelectElement(element); }
  void ClearHover() override;
  // Repaints now (the change notifier's "redraw at once").
  void Redraw() override;
  // Repaints, at the event loop's next paint, only the part where the picture differs from
  // what the screen shows; nothing when it does not.
  void PictureChanged() override;
  void ToggleInsertTool(uint32_t type) override;
  uint32_t InsertTool() const override { return m_nInsertType; }
  bool EditCommandEnabled(EditCommand command) override;
  void RunEditCommand(EditCommand command) override;

  int SelectElement(OVERLAYELEMENT* element);
  int InsertElement(uint32_t type, POINT point);
  void DisarmInsertTool();
  void FreeBackBuffer();

  // ---- commands ----
  void OnCommand(int id);
  void OnEditCopy();
  void OnEditCut();
  void OnEditDelete();
  void OnEditDuplicate();
  void OnEditPaste();

  // ---- mouse, in client coordinates (the widget's events call these) ----
  void OnLButtonDown(POINT point);
  void OnLButtonUp(POINT point);
  void OnMouseMove(POINT point);
  void OnRButtonDown(POINT point);

  // The context menu of the last right press (null before one); it is not waited on.
  QMenu* ContextMenu() const { return menu_; }
  const OVERLAYELEMENT* Hovered() const { return m_pHover; }
  const CDragRect& Tracker() const { return m_tracker; }
  // The cursor the window shows now (a Qt::CursorShape, or Qt::BitmapCursor for an
  // insertion cursor).
  int CursorShape() const;
  // What the window's paints put on the screen so far (each paint renews its damaged
  // part): its part of the window's backing store; null without one.
  QImage ShownFrame() const;
  // Paints and repaints counted for the drag benchmark.
  uint64_t Paints() const { return paints_; }
  // The part of the window the last paint renewed.
  const QRegion& LastPaintArea() const { return lastPaint_; }

 protected:
  bool PaintCanvas(COffscreenCanvas& canvas, const RECT& client) override;
  // Paints only the damaged part: a drag step repaints the element's old and new places.
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  IMGINFO* CurrentImage() const;
  // The overlay of the current image when it still holds the selection; else the
  // selection is dropped (an image change or a delete elsewhere) and null.
  bool SelectionValid();
  // Whether the element is one of the current image's (its pointer is compared, never read).
  bool InCurrentOverlay(const OVERLAYELEMENT* element) const;
  // The hovered element when it is still one of the current image's; else it is forgotten.
  bool HoverValid();
  OVERLAYELEMENT* HitTest(POINT point) const;
  RECT ClientRect() const;
  void ShowTrackerCursor();
  void OpenContextMenu(POINT point);
  // Appends a copy of the record to the current overlay under the image's lock and
  // selects it; the new element or null.
  OVERLAYELEMENT* AppendElement(const OVERLAYELEMENT& record);
  POINT PastePoint() const;
  // The selection's or the hovered element's frame over the picture in the canvas.
  void DrawFrames(COffscreenCanvas& canvas, const RECT& client);
  // Where the composed picture differs from the pixels the screen was last given of it.
  QRegion ChangedArea(const COffscreenCanvas& composed) const;

  CImgList& m_imgList;
  IEditWindowOwner& owner_;
  CDragRect m_tracker;
  // The tracked rectangle: a copy of the selection's Rect, written back under the lock.
  RECT m_rcTrack{};
  OVERLAYELEMENT* m_pSelected = nullptr;
  OVERLAYELEMENT* m_pHover = nullptr;
  // The selection was dropped because its element went; not yet reported to the owner.
  bool m_bSelectionLost = false;
  bool m_bInserted = false;
  uint32_t m_nInsertType = 0;
  POINT m_ptMenu{};
  QMenu* menu_ = nullptr;
  uint64_t paints_ = 0;
  COffscreenCanvas m_canvas;  // the back buffer of paints that draw a frame over the picture
  QImage frame_;              // the 32-bit picture handed to the screen
  // The composed pixels the paints put on the screen, rows of width * 3 bytes: a new
  // picture is compared with them to repaint only what changed.
  std::vector<uint8_t> shown_;
  int shownWidth_ = 0;
  int shownHeight_ = 0;
  QRegion lastPaint_;
};
