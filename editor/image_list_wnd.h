#pragma once
// The "Image List" strip: one thumbnail cell per image of the main window's image list, the
// current image highlighted, in a grid that scrolls vertically or horizontally with the
// strip's shape. A click makes the clicked image current; clicks and double clicks are
// reported to the owner; a right click opens the strip's menu; dropped file names and text
// become images of that name. The strip keeps a prepared picture of its cells and rebuilds
// it on request, at most once per 250 ms tick after an edit. Interface thread only.
#include <QWidget>

#include <climits>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/editor_panels.h"
#include "controls/drop_target.h"
#include "controls/popup_menu.h"
#include "imaging/gdi_types.h"
#include "imaging/offscreen_canvas.h"

class CImgList;
class QScrollBar;
struct IMGINFO;
namespace ui {
class CUiTimer;
}

// ---- the cell layout, shared by drawing and hit testing ----
inline constexpr int kStripCellSize = 80;
inline constexpr int kStripCellGap = 12;
inline constexpr int kStripInset = 4;
inline constexpr int kStripCellOffset = 6;

// The orientation for a client size: vertical (scrolling up and down) when narrower than
// high or higher than 320 pixels.
bool StripIsVertical(int clientWidth, int clientHeight);

struct StripCell {
  RECT rect;     // the cell, picture and label
  int position;  // the image's position in the list
};

struct StripLayout {
  int cellSize = kStripCellSize;
  int across = 1;  // columns of a vertical strip, rows of a horizontal one
  std::vector<StripCell> cells;  // the cells that show, in list order
};

// Lays out `count` cells in the picture area scrolled by `offset` along the scrolling direction.
StripLayout LayOutStrip(const RECT& pictureArea, bool vertical, int count, int offset);
// The length of the content along the scrolling direction: rows x pitch + 12.
int StripExtent(const RECT& pictureArea, bool vertical, int count);
// One smooth-scroll step from `position` toward `target`: half the distance (cut to 256
// either way first); INT_MAX when less than 2 pixels remain (the animation ends).
int SmoothScrollStep(int position, int target);

class CImageListWnd : public QWidget, public IImageListStrip, public IDropTargetWindow, public ICommandTarget {
 public:
  enum : int { kTimerId = 101, kTimerMs = 250, kAnimationMs = 15 };
  enum : uint32_t { kNotifyClick = 1, kNotifyDoubleClick = 2 };
  enum : unsigned { WM_DROPTEXT = 0x0400 + 101 };
  // The strip's menu (resource 230, "_IMAGELIST_").
  enum : int { ID_VIEW = 32831, ID_NEW_IMAGE = 32823, ID_DELETE_IMAGE = 32824, ID_PROPERTIES = 32825 };

  // The notify target: code 1 for a left or right click, 2 for a double click, and the
  // highlighted image (may be null).
  using Notify = std::function<void(uint32_t code, IMGINFO* image)>;

  explicit CImageListWnd(CImgList& images, QWidget* parent = nullptr);
  ~CImageListWnd() override;

  void SetNotify(Notify notify) { notify_ = std::move(notify); }
  // The menu commands and the change notifier (right clicks run it before the menu).
  void SetCommandHandler(std::function<void(int command)> handler) { command_ = std::move(handler); }
  void SetChangeNotifier(std::function<void()> notifier) { changed_ = std::move(notifier); }

  // IImageListStrip
  void SetRebuildDeadline(int64_t deadlineMs) override { m_dwRebuildDeadline = deadlineMs; }
  void Redraw() override;

  void UpdateScrollBar();
  // The image under a point and its list position; null when none.
  IMGINFO* HitTest(POINT point, int* position);
  // The picture area: the client area less the visible scroll bar.
  RECT PictureArea() const;

  void OnDropMessage(unsigned message, int wParam, const std::string& text) override;
  // The shell's dropped file names (every name becomes an image).
  void OnDropFiles(const std::vector<std::string>& names);
  void OnCommand(int commandId) override;
  void OnTimer();
  void OnSysColorChange();
  // A click at a client point: code 1 (left or right) or 2 (double); right opens the menu.
  void OnClick(POINT point, uint32_t code, bool right);

  // State for tests.
  bool m_bVertical = true;
  IMGINFO* m_pSelected = nullptr;
  int m_nAnimPos = INT_MAX;
  int64_t m_dwRebuildDeadline = 0;
  uint64_t Rebuilds() const { return rebuilds_; }
  const COffscreenCanvas& Picture() const { return m_canvas; }
  QScrollBar* ScrollBar() const { return m_scrollBar; }
  CPopupMenuWnd& Menu() { return menu_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Build();
  void DrawCell(const RECT& cell, IMGINFO* image, bool highlighted);
  int ScrollOffset() const;
  void PlaceScrollBar();
  void OnScrollAction(int action);
  void AnimationStep();
  void AddImageNamed(const std::string& name);

  CImgList& m_pImgList;
  Notify notify_;
  std::function<void(int)> command_;
  std::function<void()> changed_;
  QScrollBar* m_scrollBar = nullptr;
  COffscreenCanvas m_canvas;
  COffscreenCanvas m_tile;
  CDropTarget m_dropTarget;
  CPopupMenuWnd menu_;
  std::unique_ptr<ui::CUiTimer> m_nTimer;
  std::unique_ptr<ui::CUiTimer> animTimer_;
  QImage frame_;
  uint64_t rebuilds_ = 0;
};
