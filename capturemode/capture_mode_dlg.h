#pragma once
// CDlgCaptureMode: "Capture Mode" (dialog 231), the simplified full-window mode for one
// capture device. The live frame, its key colour replaced by a background picture, covered
// by a frame picture or blended through a grey mask, and a strip of buttons: start capture,
// e-mail, print, FTP upload, save, setup and "Advanced Mode" back to the main window.
// Its settings are the group "CMSettings" of the main settings.
//
// A top-level window on the desktop that the main window knows while it lives (frames,
// printing, e-mail and the tray reach it through ICaptureModeWindow). Closing it closes
// the main window, whose own close rules decide; "Advanced Mode" closes only this window.
// Interface thread only; the picture lists are filled by folder loaders, the FTP upload
// runs on its own thread.
#include <QIcon>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/main_frame.h"
#include "capturemode/capture_mode_compose.h"
#include "capturemode/capture_mode_layout.h"
#include "controls/button_strip.h"
#include "controls/window_messages.h"
#include "imaging/offscreen_canvas.h"

class CButtonStripCtrl;
class CColorBox;
class CFolderLoadThread;
class CFtpThreadUploader;
class CImagePreview;
class CImageWrapper;
class CNotifySlider;
class CConfigFile;
class QCheckBox;
class QLabel;
class QListWidget;
struct DRIVERINFO;

class CDlgCaptureMode : public QWidget, public IButtonStripOwner, public ICaptureModeWindow {
 public:
  static constexpr int kDialogId = 231;
  static constexpr int kMinWidth = kCaptureModeMinWidth;
  static constexpr int kMinHeight = kCaptureModeMinHeight;
  static constexpr int kTextureSize = 64;
  static constexpr int kThumbSize = 48;
  static constexpr int kIconSize = 24;
  static constexpr uint32_t kLoaderStopMs = 3000;
  // The notices of the button strip and the two folder loaders.
  static constexpr unsigned kStripMessage = WM_USER + 101;
  static constexpr unsigned kFrameListMessage = WM_USER + 102;
  static constexpr unsigned kBackgroundListMessage = WM_USER + 103;
  // The strip's buttons (the Help button has no action).
  enum Button : uint32_t {
    kStartCapture = 0,
    kEmail = 1,
    kPrint = 2,
    kFtpUpload = 3,
    kSave = 4,
    kSettings = 5,
    kAdvancedMode = 6,
    kHelp = 7,
  };

  // Runs the modal setup dialog of the Settings button; tests replace it (empty: exec).
  using SetupRun = std::function<void(class CDlgCaptureModeSetup& setup)>;
  static void SetSetupRunner(SetupRun run);

  explicit CDlgCaptureMode(CMainFrame& frame);
  ~CDlgCaptureMode() override;

  // ICaptureModeWindow
  QWidget* Widget() override { return this; }
  void OnNewFrame(uint32_t driverIndex) override;
  bool CopyPicture(COffscreenCanvas& out) override;
  void EmailImage() override;

  // IButtonStripOwner: a strip button's id, as the strip's command.
  void OnButtonStripMessage(unsigned message, int32_t commandId) override;
  void OnStripButton(uint32_t id);

  // Builds the composite from the frame (driver: the frame's record, null for "Driver").
  void Compose(DRIVERINFO* driver = nullptr);
  void SaveImage();
  void FtpUpload();

  // The controls' handlers.
  void OnEnableOverlay(bool on);
  void OnEnableBackground(bool on);
  void OnMask(bool on);
  void OnKeyColor();
  void OnMaskColor();
  void OnFrameItem(const std::string& name);
  void OnBackgroundItem(const std::string& name);

  bool CaptureOn() const { return captureSwitch_ != 0; }
  bool AdvancedFlag() const { return advanced_; }
  const COffscreenCanvas& Composite() const { return composer_.Composite(); }
  CFtpThreadUploader* FtpThread() const { return ftp_.get(); }
  // The buttons the strip shows, in order.
  std::vector<uint32_t> StripButtons() const;
  CButtonStripCtrl* Strip() const { return strip_; }
  CImagePreview* Preview() const { return preview_; }
  QListWidget* FrameList() const { return frameList_; }
  QListWidget* BackgroundList() const { return backgroundList_; }
  QCheckBox* FrameCheck() const { return frameCheck_; }
  QCheckBox* BackgroundCheck() const { return backgroundCheck_; }
  QCheckBox* MaskCheck() const { return maskCheck_; }
  CNotifySlider* Tolerance() const { return tolerance_; }
  QLabel* ToleranceValue() const { return toleranceValue_; }
  CColorBox* KeyColor() const { return keyColor_; }
  CColorBox* MaskColor() const { return maskColor_; }
  const std::string& FrameFolder() const { return frameFolder_; }
  const std::string& BackgroundFolder() const { return backgroundFolder_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void OnInitDialog();
  void BuildStrip();
  void MakeTexture();
  QIcon WindowIcon();
  void LayOut();
  void EnableControls();
  void FillList(bool frames);
  void OnPicture(bool frames, const std::shared_ptr<CImageWrapper>& picture);
  void OnTolerance(int position);
  bool CopyComposite(CImageWrapper& image);
  CaptureModeLook Look();

  uint32_t Number(const char* name, uint32_t fallback);
  std::string Text(const char* name, const char* fallback);
  void SetNumber(const char* name, uint32_t value);
  void SetText(const char* name, const std::string& value);

  CMainFrame& frame_;
  CConfigFile& settings_;
  int32_t captureSwitch_ = 1;  // the Start Capture button's check state
  bool advanced_ = false;
  bool enableBackground_ = false;
  bool enableOverlay_ = false;
  bool mask_ = false;
  COffscreenCanvas frameCanvas_;
  CCaptureModeComposer composer_;
  COffscreenCanvas texture_;
  std::unique_ptr<CFolderLoadThread> frameLoader_;
  std::unique_ptr<CFolderLoadThread> backgroundLoader_;
  std::unique_ptr<CFtpThreadUploader> ftp_;
  std::string frameFolder_;
  std::string backgroundFolder_;

  CImagePreview* preview_ = nullptr;
  QListWidget* frameList_ = nullptr;
  QListWidget* backgroundList_ = nullptr;
  QCheckBox* frameCheck_ = nullptr;
  QCheckBox* backgroundCheck_ = nullptr;
  QCheckBox* maskCheck_ = nullptr;
  CNotifySlider* tolerance_ = nullptr;
  CColorBox* keyColor_ = nullptr;
  CColorBox* maskColor_ = nullptr;
  QLabel* keyLabel_ = nullptr;
  QLabel* maskLabel_ = nullptr;
  QLabel* toleranceLabel_ = nullptr;
  QLabel* toleranceValue_ = nullptr;
  CButtonStripCtrl* strip_ = nullptr;
};
