#pragma once
// The "Motion" and "Video Settings" pages: they edit one capture device's live record at a
// time, reached through the main window's driver list. The motion page writes every change
// into the record at once; the video page on Apply. The small dialogs that stand in for a
// driver's own ("Source": the device's controls; "Format"/"Compression": its frame sizes)
// change the device through its capture binding, which serialises them with the grabs.
// Interface thread only.
#include <QDialog>
#include <QImage>
#include <QWidget>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "capture/capture_driver.h"
#include "controls/page_protocol.h"

class CZrApp;
class CMainFrame;
struct DRIVERINFO;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QToolButton;

// Shows one device's picture (the averaged frame while averaging is on), copied under the
// device's frame lock at every Refresh.
class CDriverPreview : public QWidget {
 public:
  explicit CDriverPreview(QWidget* parent);
  void SetDriver(DRIVERINFO* info) { info_ = info; }
  void Refresh();
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DRIVERINFO* info_ = nullptr;
  QImage picture_;
};

// The device list's entries: "%s (%s)" of each driver's name and version, the index as data.
void FillDeviceList(QComboBox* list);

class CDlgMotion : public CDlgPage {
 public:
  explicit CDlgMotion(CZrApp& app) : CDlgPage(196), app_(app) {}
  QComboBox* m_comboDevice = nullptr;
  QCheckBox* m_checkEnable = nullptr;
  QComboBox* m_comboScan = nullptr;
  QSlider* m_sliderMotion = nullptr;
  QProgressBar* m_levelMotion = nullptr;
  QSlider* m_sliderBright = nullptr;
  QProgressBar* m_levelBright = nullptr;
  CDriverPreview* m_preview = nullptr;
  QCheckBox* m_checkSound = nullptr;
  QLineEdit* m_editSound = nullptr;
  QToolButton* m_buttonPlay = nullptr;
  QToolButton* m_buttonBrowse = nullptr;

  DRIVERINFO* Device() const { return device_; }
  // The motion notice: the reporting device's last scores into the level bars.
  void OnMotionLevels(DRIVERINFO* info);
  // The end of a trackbar move: the position becomes the device's threshold.
  void OnSliderReleased(QSlider* slider);
  void OnSoundTyped();

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;

 private:
  void SelectDevice(int listIndex);
  void Reload();
  void UpdateEnabling();
  CZrApp& app_;
  DRIVERINFO* device_ = nullptr;
};

// The driver dialog that stands in for "Source": one slider per control of the device,
// applied as it moves.
class CDlgVideoSource : public QDialog {
 public:
  CDlgVideoSource(std::vector<CAPTURECONTROL> controls, std::function<bool(uint32_t, int32_t)> set, QWidget* parent);
  std::vector<QSlider*> m_sliders;
};

// Stands in for "Format" (and "Compression"): the frame sizes the device offers.
class CDlgVideoFormat : public QDialog {
 public:
  CDlgVideoFormat(const std::vector<std::pair<uint32_t, uint32_t>>& sizes, std::pair<uint32_t, uint32_t> current,
                  QWidget* parent);
  QComboBox* m_comboSize = nullptr;
  std::pair<uint32_t, uint32_t> Chosen() const;

 private:
  std::vector<std::pair<uint32_t, uint32_t>> sizes_;
};

// Runs the stand-in dialog of `kind` for a connected device (source: its controls; format and
// compression: its frame sizes, the choice kept for later connects); false when none was shown.
bool ShowDriverDialog(DRIVERINFO* info, int kind, QWidget* parent);
// Fills the main window's driver dialog hook (the Video menu's device items) with these dialogs.
void InstallDriverDialogs();

class CDlgVideoSettings : public CDlgPage {
 public:
  explicit CDlgVideoSettings(CZrApp& app) : CDlgPage(298), app_(app) {}
  QComboBox* m_comboDevice = nullptr;
  CDriverPreview* m_preview = nullptr;
  QLineEdit* m_editRate = nullptr;
  QCheckBox* m_checkAverage = nullptr;
  QSlider* m_sliderWeight = nullptr;
  QComboBox* m_comboSettings = nullptr;
  QPushButton* m_buttonEffects = nullptr;

  DRIVERINFO* Device() const { return device_; }
  // A "Settings" entry chosen (1 source, 2 format, 3 display, 4 compression).
  void OnDriverDialog(int kind);
  void OnVideoEffects();

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  void OnApply(intptr_t index) override;

 private:
  void SelectDevice(int listIndex);
  void Reload();
  CZrApp& app_;
  DRIVERINFO* device_ = nullptr;
};
