#pragma once
// The setup wizard "D-I Zoved": a new image and, optionally, its publishing. Its pages
// gather their answers in a key tree ("PUBINFO" holds a new task with its defaults; each
// wizard page adds a key of its own name); the main window applies the tree after Finish.
// The pages here belong to the wizard alone; the server lists, the When, motion,
// Filename and Sounds pages are shared with the settings dialog and the task editor.
// Interface thread only.
#include <functional>
#include <memory>
#include <string>

#include "controls/page_protocol.h"

class CConfigFile;
class CDlgWizard;
class CImgList;
class CKeyTree;
class CMainFrame;
class CPubList;
class CSoundThread;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// The stores the wizard's pages read and its result changes.
struct CSetupWizardServices {
  CImgList* images = nullptr;
  CConfigFile* settings = nullptr;   // "Default.mfp"
  CKeyTree* webServer = nullptr;     // "Webserver.cfg"
  CConfigFile* ftpServers = nullptr;
  CConfigFile* emailServers = nullptr;
  CPubList* tasks = nullptr;
  CSoundThread* sound = nullptr;
  std::string programFolder;
  // The motion page of slot 9 (shared with the settings dialog), when the program has one.
  std::function<std::unique_ptr<CDlgPage>()> motionPage;
  // Starts the web server with the stored settings; opens the HTML builder (modal).
  std::function<bool()> startWebServer;
  std::function<void()> htmlBuilder;
};

// Where the wizard's root folder and picture folder lie when nothing names them: in the
// program folder, which is writable (the Windows drive paths mean nothing here).
std::string DefaultWebRoot(const std::string& programFolder);
std::string DefaultPictureFolder(const std::string& programFolder);
// "http://host[:port]/", and a second line with the host's first address when it resolves.
std::string ServerAddressText(const std::string& host, uint32_t address, bool resolved, uint32_t port);

class CWzWelcome : public CDlgPage {
 public:
  CWzWelcome() : CDlgPage(132) {}

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
};

class CWzCam : public CDlgPage {
 public:
  explicit CWzCam(CSetupWizardServices services) : CDlgPage(179), services_(std::move(services)) {}
  QComboBox* m_comboDevice = nullptr;
  QLineEdit* m_editName = nullptr;
  QRadioButton* m_radioBlank = nullptr;
  QRadioButton* m_radioVideo = nullptr;
  QRadioButton* m_radioImage = nullptr;
  QComboBox* m_comboBackground = nullptr;
  QPushButton* m_buttonBrowse = nullptr;
  QCheckBox* m_checkCustom = nullptr;
  QLineEdit* m_editWidth = nullptr;
  QLineEdit* m_editHeight = nullptr;
  void OnBrowse();

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  intptr_t OnReload(intptr_t sheet) override;
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override;
  void OnLeave(uintptr_t abandoned, intptr_t index) override;

 private:
  void Enable();
  void FillBackgrounds();
  void PickBackground(const std::string& path);
  CSetupWizardServices services_;
  std::string proposedName_;
  std::string background_;
};

class CWzPubType : public CDlgPage {
 public:
  CWzPubType() : CDlgPage(226) {}
  QRadioButton* m_radio[5] = {};  // none, local web server, FTP, e-mail, disk

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override { OnReload(0); }
  intptr_t OnReload(intptr_t sheet) override;

 private:
  void Choose();
};

class CWzLocalServer : public CDlgPage {
 public:
  explicit CWzLocalServer(CSetupWizardServices services) : CDlgPage(227), services_(std::move(services)) {}
  QLineEdit* m_editRoot = nullptr;
  QPushButton* m_buttonBrowse = nullptr;
  QLineEdit* m_editFilename = nullptr;
  QComboBox* m_comboPort = nullptr;
  QLineEdit* m_editPassword = nullptr;
  QPlainTextEdit* m_editAddress = nullptr;
  void OnBrowse();

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  intptr_t OnReload(intptr_t sheet) override;
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override;
  void OnLeave(uintptr_t abandoned, intptr_t index) override;

 private:
  void ShowAddress();
  uint32_t Port() const;
  CSetupWizardServices services_;
  std::string host_;
  uint32_t address_ = 0;
  bool resolved_ = false;
  bool unreadable_ = false;  // the stored guest password cannot be read (the field shows none)
};

class CWzEmailMsg : public CDlgPage {
 public:
  CWzEmailMsg() : CDlgPage(269) {}
  QComboBox* m_comboTo = nullptr;
  QComboBox* m_comboFrom = nullptr;
  QLineEdit* m_editSubject = nullptr;
  QPlainTextEdit* m_editMsg = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override { OnReload(0); }
  intptr_t OnReload(intptr_t sheet) override;
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override;
};

class CWzSaveToDisk : public CDlgPage {
 public:
  explicit CWzSaveToDisk(std::string programFolder) : CDlgPage(268), programFolder_(std::move(programFolder)) {}
  QLineEdit* m_editFolder = nullptr;
  QPushButton* m_buttonBrowse = nullptr;
  void OnBrowse();

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override { OnReload(0); }
  intptr_t OnReload(intptr_t sheet) override;
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override;

 private:
  std::string programFolder_;
};

// Fills the twelve slots and the help folder; the tree (with its "PUBINFO" key of a new
// task) becomes the data object.
void BuildSetupWizard(CDlgWizard& wizard, CKeyTree& tree, const CSetupWizardServices& services);
// The wizard's answers: the image (made, or the existing one of that name), its size and
// background, then the publishing chosen. 1 on success, 0 without an image.
int ApplyWizard(CKeyTree& tree, const CSetupWizardServices& services, QWidget* parent);

// How the setup wizard runs: modally, unless a test drives it (IDOK or IDCANCEL).
using SetupWizardRunner = std::function<int(CDlgWizard&)>;
void SetSetupWizardRunner(SetupWizardRunner runner);

// The main window's setup wizard command: run it, apply the answers, make the last image
// current, compose and redraw it, and write every settings file.
void RunSetupWizard(CMainFrame& frame);
// The stores of the running program.
CSetupWizardServices SetupWizardServicesOf(CMainFrame& frame);
