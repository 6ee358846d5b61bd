#pragma once
// The publishing tasks page of the settings dialog and the task editor "Publish Image"
// (a tab sheet of seven pages editing one task through the "PUBINFO" key of a key tree),
// with its Image, Location and When pages and the "E-Mail Message" dialog. The When page
// also serves the setup wizard, where it chooses whether Next leads to the motion page.
// Every page writes each change into the key at once; the task record is written back
// only when the editor ends with OK. Interface thread only.
#include <QDialog>

#include <functional>
#include <string>

#include "controls/page_protocol.h"
#include "dialogs/pub_key_page.h"

class CConfigFile;
class CDlgTabSheet;
class CImgList;
class CPubList;
class CSoundThread;
struct PUBINFO;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;
class QCheckBox;

// What the task pages reach beyond their key: the images, the server lists, the sounds.
struct CPubPageServices {
  CImgList* images = nullptr;
  CConfigFile* ftpServers = nullptr;
  CConfigFile* emailServers = nullptr;
  CSoundThread* sound = nullptr;
  std::string programFolder;
};

class CDlgPubImage : public CDlgPage {
 public:
  explicit CDlgPubImage(CPubPageServices services) : CDlgPage(365), services_(std::move(services)) {}
  QComboBox* m_comboImage = nullptr;
  QLabel* m_preview = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  intptr_t OnReload(intptr_t sheet) override;

 private:
  void UpdatePreview();
  CPubPageServices services_;
};

class CDlgPubLocation : public CDlgPage {
 public:
  explicit CDlgPubLocation(CPubPageServices services) : CDlgPage(366), services_(std::move(services)) {}
  QRadioButton* m_radioFtp = nullptr;
  QRadioButton* m_radioEmail = nullptr;
  QRadioButton* m_radioDisk = nullptr;
  QComboBox* m_comboFtp = nullptr;
  QComboBox* m_comboEmail = nullptr;
  QPushButton* m_buttonMessage = nullptr;
  QLineEdit* m_editPath = nullptr;
  QPushButton* m_buttonBrowse = nullptr;
  void OnMessageProperties();
  void OnBrowse();

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  intptr_t OnReload(intptr_t sheet) override;

 private:
  void Enable();
  void OnRadio(int which);
  CPubPageServices services_;
};

class CDlgPubWhen : public CPubKeyPage {
 public:
  CDlgPubWhen() : CPubKeyPage(369) {}
  QRadioButton* m_radioInterval = nullptr;
  QRadioButton* m_radioMotion = nullptr;
  QLineEdit* m_editHours = nullptr;
  QLineEdit* m_editMinutes = nullptr;
  QLineEdit* m_editSeconds = nullptr;
  QCheckBox* m_checkSync = nullptr;
  QComboBox* m_comboDevice = nullptr;
  QLineEdit* m_editMinHours = nullptr;
  QLineEdit* m_editMinMinutes = nullptr;
  QLineEdit* m_editMinSeconds = nullptr;

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override;
  intptr_t OnReload(intptr_t sheet) override;
  intptr_t OnQueryLeave(uintptr_t direction, intptr_t index) override;

 private:
  void Enable();
  void Store() override;
};

// "E-Mail Message": the four texts set before the run and read after OK.
class CDlgEmailMsg : public QDialog {
 public:
  explicit CDlgEmailMsg(QWidget* parent);
  std::string m_strTo, m_strFrom, m_strSubject, m_strMsg;
  // Modal run: IDOK (1) with the texts taken from the fields, or IDCANCEL (2).
  int DoModal();
  QComboBox* m_comboTo = nullptr;
  QComboBox* m_comboFrom = nullptr;
  QLineEdit* m_editSubject = nullptr;
  QPlainTextEdit* m_editMsg = nullptr;
  void setVisible(bool visible) override;
  void accept() override;
};

// A folder a task saves into: a full path to a folder (anything else is refused with the
// reason), there already or made after the user agreed ("Folder does not exist." asks; a
// folder that cannot be made is said with the reason). True with *folder made plain (see
// FolderProblem), to be stored as it is; false: not there, or not a folder.
bool OfferToCreateFolder(QWidget* parent, std::string* folder);

// How the task editor and the message dialog run: modally, unless a test drives them.
// A runner gets the dialog and answers IDOK or IDCANCEL.
using TaskEditorRunner = std::function<int(CDlgTabSheet&)>;
void SetTaskEditorRunner(TaskEditorRunner runner);
using EmailMsgRunner = std::function<int(CDlgEmailMsg&)>;
void SetEmailMsgRunner(EmailMsgRunner runner);

// Runs the editor on a task: true when the user pressed OK and the record was updated.
// The task is marked busy in `list` while the editor runs (when it is in one).
bool EditTask(PUBINFO* task, CPubList* list, const CPubPageServices& services, QWidget* parent);

// The "Publishing" node of the settings dialog (template 361).
class CDlgPubList : public CDlgPage {
 public:
  CDlgPubList(CPubList* tasks, CPubPageServices services)
      : CDlgPage(361), tasks_(tasks), services_(std::move(services)) {}
  QTreeWidget* m_list = nullptr;
  QPushButton* m_buttonEdit = nullptr;
  // Told of a task just before Remove takes it out of the list (the settings dialog keeps its
  // progress for a Cancel that brings it back).
  std::function<void(PUBINFO*)> m_onRemoving;
  void OnAdd();
  void OnRemove();
  void OnEdit();
  void Fill();

 protected:
  QWidget* CreatePageWindow(QWidget* parent) override;
  void OnInitDialog() override { Fill(); }

 private:
  PUBINFO* Selected() const;
  void UpdateButtons();
  CPubList* tasks_;
  CPubPageServices services_;
};
