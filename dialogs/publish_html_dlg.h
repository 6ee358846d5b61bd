#pragma once
// The modal "Publish HTML" dialog that publishes the previewed pages of the program's
// "Sample" folder for real: into a folder the web server maps, to an FTP server of the
// server list, or into any folder; and the modal "Uploading" dialog that sends every file
// of a folder to one FTP server (its port and passive mode) with a progress bar.
// Interface thread only; the upload runs on a thread of its own whose progress is posted
// back to the dialog.
#include <QDialog>
#include <QPointer>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dialogs/html_publisher_stores.h"

class CFtpFolderUpload;
class CIconButton;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

// The "Filename" entries: "Index.htm", the main page's name, and the saved name when it
// differs from both ignoring case.
std::vector<std::string> HtmlPageNameChoices(const std::string& mainName, const std::string& savedName);
// The local folders of "Webserver.cfg" key "FolderMap" in order, and the entry of the web
// root (a name of "", "/" or "\"), -1 when none.
std::vector<std::string> WebServerFolderChoices(CKeyTree& webServer, int* rootIndex);
// A page file name that stays in its folder: no separator, not "." or "..".
bool IsBarePageName(const std::string& name);
// After the main page of a folder was renamed: every link to it (href="old", "old#..." or
// "old?...", the old name as written or percent-encoded) in the folder's pages names it by
// its new name, percent-encoded, so "Back to the gallery" and the like keep working.
void RelinkPages(const std::string& folder, const std::string& oldName, const std::string& newName);

class CFtpUploadDlg : public QDialog {
 public:
  static constexpr int kDialogId = 146;

  explicit CFtpUploadDlg(const HtmlPublisherStores& stores, QWidget* parent = nullptr);
  ~CFtpUploadDlg() override;

  // Prepares the upload of a folder's files (or of one file): false for missing
  // arguments, a server that is not in "Ftp.cfg", an upload already shown, or no files.
  // With show, the dialog appears modeless and starts; otherwise the caller runs exec().
  bool BeginFolder(const std::string& path, const std::string& serverName, const QRect* ownerRect, bool show);

  int exec() override;
  void done(int result) override;

  QProgressBar* Progress() const { return progress_; }
  QLabel* FileText() const { return fileText_; }
  QLabel* StatusText() const { return status_; }
  // The highest position the bar reached, for the caller's record.
  int HighestPosition() const { return highest_; }
  uint32_t Succeeded() const;
  uint32_t FileCount() const { return fileCount_; }
  // Why the upload ended early ("" when every file was tried).
  std::string Failure() const;
  // The last word of a publish: how many of the files arrived, and why not all.
  std::string OutcomeText() const;

 private:
  void OnInitDialog();
  void Finish();
  void StopUpload();

  HtmlPublisherStores stores_;
  std::string server_;
  std::string path_;
  uint32_t fileCount_ = 0;
  QProgressBar* progress_ = nullptr;
  QLabel* fileText_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* cancel_ = nullptr;
  std::unique_ptr<CFtpFolderUpload> upload_;
  std::thread worker_;
  int highest_ = 0;
  bool started_ = false;
};

class CPublishHtmlDlg : public QDialog {
 public:
  static constexpr int kDialogId = 213;
  enum Choice { kLocalServer = 0, kFtpServer = 1, kFolder = 2 };

  CPublishHtmlDlg(const HtmlPublisherStores& stores, const std::string& mainPage, QWidget* parent = nullptr);
  ~CPublishHtmlDlg() override;

  void OnPublish();
  void OnBrowse();
  void SetChoice(Choice choice);
  Choice CurrentChoice() const;

  QComboBox* PageName() const { return pageName_; }
  QComboBox* FtpServers() const { return ftpServers_; }
  QComboBox* WebFolders() const { return webFolders_; }
  QLineEdit* PublishFolder() const { return folder_; }
  CIconButton* BrowseButton() const { return browse_; }
  QProgressBar* Progress() const { return progress_; }
  QLabel* StatusText() const { return status_; }
  QPushButton* PublishButton() const { return publish_; }
  const std::string& MainPage() const { return mainPage_; }
  // The upload dialog of the last FTP publish, kept until the next one (tests read it).
  CFtpUploadDlg* LastUpload() const { return lastUpload_.get(); }

 private:
  void EnableForChoice();
  // Copies the site into a folder as typed; false (said in a box and the status) when it is
  // no full path to a folder or the copy fails.
  bool CopyInto(const std::string& typed);
  // Nothing is published: the box and the status say why.
  void Refuse(const std::string& problem);

  HtmlPublisherStores stores_;
  std::string mainPage_;
  std::string sourceFolder_;
  QButtonGroup* choices_ = nullptr;
  QComboBox* webFolders_ = nullptr;
  QComboBox* ftpServers_ = nullptr;
  QLineEdit* folder_ = nullptr;
  CIconButton* browse_ = nullptr;
  QComboBox* pageName_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* publish_ = nullptr;
  QPushButton* close_ = nullptr;
  std::unique_ptr<CFtpUploadDlg> lastUpload_;
};
