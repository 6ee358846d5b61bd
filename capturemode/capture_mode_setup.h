#pragma once
// CDlgCaptureModeSetup: the modal "Capture Mode Setup" (dialog 242) that edits the
// capture mode's "CMSettings": the device, which buttons show, the FTP server and upload
// file name, and the largest size of the layout. OK stores, Cancel stores nothing.
// Interface thread only.
#include <QDialog>

#include <functional>
#include <string>
#include <vector>

#include "capture/capture_driver.h"

class CConfigFile;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CDlgCaptureModeSetup : public QDialog {
 public:
  static constexpr int kDialogId = 242;

  // The drivers to list (empty: the installed ones, listed by a temporary capture window).
  CDlgCaptureModeSetup(CConfigFile& settings, CConfigFile& ftpServers, std::vector<DRIVERENTRY> drivers = {},
                       QWidget* parent = nullptr);

  // The "Edit" button: the settings dialog at its FTP server page (the list is filled
  // again afterwards).
  std::function<void()> editServers;

  void OnOK();
  void OnEdit();

  QComboBox* Devices() const { return devices_; }
  QComboBox* Servers() const { return servers_; }
  QCheckBox* ShowFtp() const { return ftp_; }
  QCheckBox* ShowSave() const { return save_; }
  QLineEdit* FileName() const { return fileName_; }
  QLineEdit* XMax() const { return xMax_; }
  QLineEdit* YMax() const { return yMax_; }
  QPushButton* EditButton() const { return edit_; }

 private:
  void FillServers();
  // Shows why a field cannot be stored and puts the user back into it.
  bool RefuseField(QLineEdit* field, const std::string& problem);
  void EnableFtp();

  CConfigFile& settings_;
  CConfigFile& ftpServers_;
  QComboBox* devices_ = nullptr;
  QCheckBox* email_ = nullptr;
  QCheckBox* print_ = nullptr;
  QCheckBox* ftp_ = nullptr;
  QCheckBox* save_ = nullptr;
  QCheckBox* setup_ = nullptr;
  QComboBox* servers_ = nullptr;
  QLabel* serverLabel_ = nullptr;
  QPushButton* edit_ = nullptr;
  QLineEdit* fileName_ = nullptr;
  QLabel* fileLabel_ = nullptr;
  QLineEdit* xMax_ = nullptr;
  QLineEdit* yMax_ = nullptr;
};
