#pragma once
// The "Web Server" branch of the settings dialog: the server log, the setup page (port, users,
// administration and guest passwords), the file mapping page with its "Map Image" and "Map
// Folder" dialogs, the CGI handlers with the "CGI" dialog, and the chat page. The setup and
// chat pages store on Apply; the mapping and CGI pages change "Webserver.cfg" and "CGI.cfg"
// at once (saved with every setting when the settings dialog closes). Interface thread only.
#include <QDialog>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controls/page_protocol.h"

class CZrApp;
class CKeyTree;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

// The "Server Address" text: "http://host[:port]/", and a second line with the host's
// address when it resolved (address empty: none).
std::string ServerAddressText(const std::string& host, const std::string& address, uint32_t port);

class CDlgServerLog : public CDlgPage {
 public:
  explicit CDlgServerLog(CZrApp& app) : CDlgPage(305), app_(app) {}
  QTreeWidget* m_list = nullptr;
  QLineEdit* m_editFile = nullptr;
  // The icon kind for an entry type: 1 warning, 2 error, else information (low 16 bits).
  static int IconKind(uint32_t type);

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;

 private:
  CZrApp& app_;
};

class CDlgWebServer : public CDlgPage {
 public:
  explicit CDlgWebServer(CZrApp& app) : CDlgPage(258), app_(app) {}
  ~CDlgWebServer() override;
  QComboBox* m_comboPort = nullptr;
  QLineEdit* m_editUsers = nullptr;
  QCheckBox* m_checkRemote = nullptr;
  QLineEdit* m_editRemotePassword = nullptr;
  QLineEdit* m_editRemotePage = nullptr;
  QCheckBox* m_checkGuest = nullptr;
  QCheckBox* m_checkGuestPassword = nullptr;
  QLineEdit* m_editGuestPassword = nullptr;
  QPlainTextEdit* m_editAddress = nullptr;
  QLabel* m_labelPort = nullptr;  // why the port cannot be used, empty while it can
  QLabel* m_labelPasswords = nullptr;  // shown while a stored password cannot be read

  // Looks the machine's host name up again (on a worker; the field follows when it is back).
  void LookUpHost();
  bool LookupPending() const { return lookupPending_; }
  // Tries the port in the field and shows the reason when it cannot be had.
  void CheckPort();

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override;
  void OnApply(intptr_t index) override;
  void OnDestroy() override;

 private:
  void UpdateEnabling();
  void UpdateAddress();
  void UpdatePasswordsNote();
  // What keeps the fields from being stored (the port, a password), empty when none.
  std::string FieldsProblem(uint32_t* port) const;
  CZrApp& app_;
  // The stored administration and guest passwords were set but cannot be read: kept as
  // they are until a new one is typed, never replaced by the empty field.
  bool remoteUnreadable_ = false, guestUnreadable_ = false;
  std::string unreadableWhy_;
  std::string host_, hostAddress_;
  std::thread lookup_;
  bool lookupPending_ = false;
  std::shared_ptr<int> alive_;  // the lookup's answer is dropped once this is gone
};

class CDlgMapImage : public QDialog {
 public:
  CDlgMapImage(std::vector<std::string> images, QWidget* parent);
  QComboBox* m_comboImages = nullptr;
  QLineEdit* m_editMapTo = nullptr;
  // Before it is run: the image to select and the name to show (empty: proposed).
  void SetValues(const std::string& image, const std::string& mapTo);
  std::string Image() const;
  std::string MapTo() const;
  // The proposed virtual file name for an image.
  static std::string ProposedName(const std::string& image);

 private:
  void Propose();
};

class CDlgMapFolder : public QDialog {
 public:
  explicit CDlgMapFolder(QWidget* parent);
  QLineEdit* m_editDisk = nullptr;
  QPushButton* m_buttonBrowse = nullptr;
  QLineEdit* m_editVirtual = nullptr;
  void SetValues(const std::string& disk, const std::string& virtualFolder);
  // The disk folder changes: the virtual folder follows unless the user typed their own.
  void SetDiskFolder(const std::string& disk);

 private:
  std::string lastDisk_;
};

class CDlgFileMap : public CDlgPage {
 public:
  explicit CDlgFileMap(CZrApp& app) : CDlgPage(304), app_(app) {}
  QTreeWidget* m_listImages = nullptr;
  QTreeWidget* m_listFolders = nullptr;
  void OnAddImage();
  void OnEditImage();
  void OnRemoveImage();
  void OnAddFolder();
  void OnEditFolder();
  void OnRemoveFolder();
  void Fill();

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override { Fill(); }

 private:
  std::vector<std::string> ImageNames();
  CZrApp& app_;
};

class CDlgCgi : public QDialog {
 public:
  explicit CDlgCgi(QWidget* parent);
  QLineEdit* m_editName = nullptr;
  QLineEdit* m_editExt = nullptr;
  QLineEdit* m_editExe = nullptr;
  QPushButton* m_buttonBrowse = nullptr;
  QLineEdit* m_editParams = nullptr;
};

class CDlgCgiList : public CDlgPage {
 public:
  explicit CDlgCgiList(CZrApp& app) : CDlgPage(203), app_(app) {}
  QTreeWidget* m_list = nullptr;
  void OnAdd();
  void OnEdit();
  void OnRemove();
  void Fill();

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override { Fill(); }

 private:
  void Store(const CDlgCgi& dialog);
  CZrApp& app_;
};

class CDlgChat : public CDlgPage {
 public:
  explicit CDlgChat(CZrApp& app) : CDlgPage(247), app_(app) {}
  QCheckBox* m_checkEnable = nullptr;
  QCheckBox* m_checkShowAddr = nullptr;
  QCheckBox* m_checkShowUser = nullptr;
  QLineEdit* m_editMaxLines = nullptr;
  QLineEdit* m_editMaxLength = nullptr;
  QCheckBox* m_checkHtml = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  void OnApply(intptr_t index) override;

 private:
  void UpdateEnabling();
  CZrApp& app_;
};
