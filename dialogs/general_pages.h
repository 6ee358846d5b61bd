#pragma once
// The settings dialog's "General", "JPEG Settings" and "Servers" pages: values of the main
// settings' "Settings" group (and the session's autostart entry), read whenever the page's
// window is made and stored on Apply only. Interface thread only.
#include <string>

#include "controls/page_protocol.h"

class CZrApp;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

class CDlgGeneral : public CDlgPage {
 public:
  // `programPath`: what the autostart entry starts (the running executable when empty), on
  // the program folder in use.
  explicit CDlgGeneral(CZrApp& app, std::string programPath = {});
  QCheckBox* m_checkStartup = nullptr;  // "Start with Windows"
  QCheckBox* m_checkTray = nullptr;
  QRadioButton* m_radioClose[3] = {};
  QCheckBox* m_checkRestore = nullptr;
  QCheckBox* m_checkUpdate = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override { Reload(); }
  void OnApply(intptr_t index) override;

 private:
  void Reload();
  CZrApp& app_;
  std::string programPath_;
};

class CDlgJpeg : public CDlgPage {
 public:
  explicit CDlgJpeg(CZrApp& app) : CDlgPage(460), app_(app) {}
  QSlider* m_slider = nullptr;
  QLineEdit* m_editPercent = nullptr;

  // The stored quality (1 to 255) for the field's per cent, and the per cent shown for one.
  // Both round to the nearest, so a per cent typed shows again as typed.
  static uint32_t QualityForPercent(uint32_t percent);
  static uint32_t PercentForQuality(uint32_t quality) { return (quality * 100 + 127) / 255; }

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  void OnApply(intptr_t index) override;

 private:
  CZrApp& app_;
  bool settingField_ = false;
  // What the user changed since the page was opened: nothing is rewritten without a change.
  enum class Edited { kNothing, kPercent, kSlider } edited_ = Edited::kNothing;
};

class CDlgServers : public CDlgPage {
 public:
  explicit CDlgServers(CZrApp& app) : CDlgPage(202), app_(app) {}
  QCheckBox* m_checkLog = nullptr;
  QLineEdit* m_editFile = nullptr;
  QPushButton* m_buttonOpen = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  void OnApply(intptr_t index) override;

 private:
  void UpdateEnabling();
  std::string LogPath() const;
  CZrApp& app_;
};
