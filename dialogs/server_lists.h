#pragma once
// The FTP and e-mail server lists ("Ftp.cfg", "Smtp.cfg": one group per server, named by the
// server's name) and the two-page server wizards that add and edit one server. A wizard's
// data object is a CRegValueList of the server's values holding the password in the clear
// while the wizard runs; the group receives it protected (ProtectPassword), and a plain
// password from an old file is protected whenever its server is written again.
// Interface thread only.
#include <functional>
#include <string>

#include "controls/page_protocol.h"

class CConfigFile;
class CPubList;
class CDlgWizard;
class CRegValueList;
struct CFGGROUP;
class QLineEdit;
class QCheckBox;
class QComboBox;
class QTreeWidget;

// "http://www." and the address's host, then the folder without a first component that
// names a web root ("html" or "doc" in it, any case).
std::string WorkOutHttpPath(const std::string& address, const std::string& folder);
// The pattern ("FTP Server %lu") with the first number from 1 that no group uses.
std::string FirstFreeServerName(const CConfigFile& store, const char* pattern);
// A group's values into a wizard's value list, the password opened; and back, the password
// protected (nothing stored for it when it cannot be). A stored password that cannot be
// opened shows as an empty field and is written back as it was unless one is typed.
void GroupToValueList(const CConfigFile& store, const CFGGROUP* group, CRegValueList& values);
void ValueListToGroup(CConfigFile& store, CFGGROUP* group, const CRegValueList& values);

class CWzFtpServer : public CDlgPage {
 public:
  explicit CWzFtpServer(const CConfigFile* store) : CDlgPage(263), store_(store) {}
  QLineEdit* m_editName = nullptr;
  QLineEdit* m_editAddress = nullptr;
  QLineEdit* m_editFolder = nullptr;
  QLineEdit* m_editHttpPath = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override;

 private:
  void Follow();
  const CConfigFile* store_;
  bool follows_ = false;
};

class CWzFtpLogin : public CDlgPage {
 public:
  CWzFtpLogin() : CDlgPage(262) {}
  QLineEdit* m_editUser = nullptr;
  QLineEdit* m_editPassword = nullptr;
  QCheckBox* m_checkPassive = nullptr;
  QCheckBox* m_checkRename = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override;
  void OnLeave(uintptr_t abandoned, intptr_t index) override;
};

class CWzSmtpServer : public CDlgPage {
 public:
  explicit CWzSmtpServer(const CConfigFile* store) : CDlgPage(266), store_(store) {}
  QLineEdit* m_editName = nullptr;
  QLineEdit* m_editAddress = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override;

 private:
  const CConfigFile* store_;
};

class CWzSmtpLogin : public CDlgPage {
 public:
  CWzSmtpLogin() : CDlgPage(267) {}
  QCheckBox* m_checkLogin = nullptr;
  QLineEdit* m_editUser = nullptr;
  QLineEdit* m_editPassword = nullptr;
  QCheckBox* m_checkAutoDetect = nullptr;
  QComboBox* m_comboAuth = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override;
  void OnLeave(uintptr_t abandoned, intptr_t index) override;

 private:
  void UpdateEnabling();
  uint32_t authType_ = 0;
};

// The list page of one store: "FTP Servers" (template 261) or "E-Mail Servers" (265).
class CDlgServerList : public CDlgPage {
 public:
  enum Kind { kFtp, kEmail };
  CDlgServerList(Kind kind, CConfigFile* store, std::string programFolder);

  // How a server wizard is run: modally, unless a test drives it. Returns IDOK or IDCANCEL.
  using WizardRunner = std::function<int(CDlgWizard&)>;
  static void SetWizardRunner(WizardRunner runner);
  // The tasks that name this list's servers: a server renamed by Edit takes them along.
  void SetTasks(CPubList* tasks) { tasks_ = tasks; }

  void OnAdd();
  void OnEdit();
  void OnRemove();
  void Fill();
  QTreeWidget* m_list = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override { Fill(); }
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override;

 private:
  int RunWizard(CDlgWizard& wizard);
  void SetUpWizard(CDlgWizard& wizard, CRegValueList& values);
  std::string SelectedName() const;
  void RenameInTasks(const std::string& old, const std::string& name);
  Kind kind_;
  CConfigFile* store_;
  CPubList* tasks_ = nullptr;
  // The tasks (as the task list names them) that publish to the server of this list.
  std::vector<std::string> TasksUsing(const std::string& server) const;
  std::string programFolder_;
};

class CDlgFtpList : public CDlgServerList {
 public:
  CDlgFtpList(CConfigFile* store, std::string programFolder) : CDlgServerList(kFtp, store, std::move(programFolder)) {}
};
class CDlgEmailList : public CDlgServerList {
 public:
  CDlgEmailList(CConfigFile* store, std::string programFolder)
      : CDlgServerList(kEmail, store, std::move(programFolder)) {}
};
