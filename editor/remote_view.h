#pragma once
// CDlgRemoteView: an image's floating view window. A small borderless, sizable window on
// the desktop that shows the image's composed picture at its natural size: live while
// "Capture" is on, or frozen, when the still picture can be flipped, rotated, turned grey
// or negative, lightened or darkened, and saved to a file. Dragged by its client area and
// docked to the screen edges by a window docker; its position and topmost state are kept
// in the main settings group "RemoteVideoPos" under the window's title.
//
// Threads: interface thread only. A live view copies each new picture of its image by
// name under the image's lock (the image list's copy), so it never paints a canvas that
// another thread is composing, and a deleted image leaves it showing its last picture.
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>

#include "app/app_hosts.h"
#include "controls/button_bar.h"
#include "controls/popup_menu.h"
#include "controls/window_docker.h"
#include "imaging/gdi_types.h"
#include "imaging/offscreen_canvas.h"

class CButtonBarCtrl;
class CConfigFile;
class CImageStatic;
class CImageWrapper;

// What the view asks of the program.
class IRemoteViewOwner {
 public:
  virtual ~IRemoteViewOwner() = default;
  virtual CConfigFile* Settings() = 0;  // the main settings ("RemoteVideoPos")
  // The named image's composed picture; false without one.
  virtual bool CopyPicture(const std::string& name, CImageWrapper& out) = 0;
  virtual void SetJpegQuality(CImageWrapper& image) = 0;  // "Settings"/"JpegQuality"
};

// The view's bar buttons and image commands.
enum : uint32_t {
  kViewClose = 1,
  kViewOnTop = 2,
  kViewCapture = 3,
  kViewSaveStill = 4,
  kViewEffects = 6,
  kViewFullSize = 7,
};
enum : int {
  ID_IMAGE_MIRROR = 32774,
  ID_IMAGE_FLIP = 32775,
  ID_IMAGE_ROTATE_RIGHT = 32776,
  ID_IMAGE_ROTATE_LEFT = 32777,
  ID_IMAGE_GRAYSCALE = 32778,
  ID_IMAGE_NEGATIVE = 32779,
  ID_IMAGE_LIGHTEN = 32780,
  ID_IMAGE_DARKEN = 32781,
};

class CDlgRemoteView : public QWidget, public IButtonBarOwner, public ICommandTarget, public IImageViewWindow {
 public:
  enum : int { IDD = 136 };
  static constexpr unsigned kBarClickMessage = WM_USER + 102;
  static constexpr unsigned kBarStateMessage = WM_USER + 103;
  static constexpr int kBarHeight = 32;
  static constexpr const char* kPositionGroup = "RemoteVideoPos";

  explicit CDlgRemoteView(IRemoteViewOwner& owner, QWidget* parent = nullptr);
  ~CDlgRemoteView() override;

  // The dialog's initialisation: live, titled "No Image", the docker and the bar set up.
  void OnInitDialog();
  // The image's name: the bar's title, and its file-name part the window's title.
  void SetImageName(const std::string& name);
  void SetImageRect(const RECT& rect) { m_rcImage = rect; }

  void Relayout();
  void FitToImage();
  void SavePosAndClose() override;
  int RestorePos();
  int SetLive(bool on);
  int SaveStillImage();
  // IImageViewWindow: while live, shows the image's newest picture.
  void NewPicture() override;

  // The bar's click and state messages, and the effects menu's commands.
  void OnButtonBarMessage(unsigned message, uint32_t id, BUTTONBARITEM* item) override;
  int OnBarClick(uint32_t id, BUTTONBARITEM* item);
  void OnItemState(uint32_t id, BUTTONBARITEM* item);
  void OnCommand(int commandId) override;

  bool IsLive() const { return m_bLive != 0; }
  bool IsTopmost() const;
  const std::string& ImageName() const { return name_; }
  CImageStatic& Picture() { return *m_wndImage; }
  CButtonBarCtrl& Bar() { return *m_wndBar; }
  CPopupMenuWnd& EffectsMenu() { return m_menuEffects; }
  const RECT& PictureRect() const { return m_rcPicture; }
  // The frozen picture's size (0 x 0 while live or without one).
  QSize StillSize() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void ToggleFullSize();
  void SetTopmost(bool on);
  void ShowEffectsMenu(BUTTONBARITEM* item);

  IRemoteViewOwner& owner_;
  std::string name_;
  CImageStatic* m_wndImage = nullptr;
  CButtonBarCtrl* m_wndBar = nullptr;
  CWindowDocker m_docker;
  CPopupMenuWnd m_menuEffects;
  COffscreenCanvas m_tile;
  std::unique_ptr<CImageWrapper> live_;  // the latest live picture, the static's attached canvas
  int m_bLive = 1;
  RECT m_rcImage{};
  RECT m_rcPicture{};
  int32_t onTopState_ = 0;
  int32_t liveState_ = 1;
};
