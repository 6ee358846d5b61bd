/*
 * Drives the publishing of a folder of web pages by one of three routes.
 * CPublishHtmlDlg::OnPublish first renames the main page if another name was typed, then either
 * copies the folder through CopyInto or hands it to a CFtpUploadDlg. That dialog needs BeginFolder
 * before exec(): BeginFolder notes the server, path and file count, OnInitDialog starts a worker
 * thread, and the worker posts its progress back to the interface thread, where Finish closes the
 * dialog. StopUpload joins the worker before the dialog goes away, since the thread uses the
 * upload object that the dialog owns.
 */
#include "dialogs/publish_html_dlg.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCompleter>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <filesystem>

#include "controls/icon_button.h"
#include "controls/prompter.h"
#include "controls/qt_icons.h"
#include "controls/ui_thread.h"
#include "dialogs/field_checks.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/key_tree.h"
#include "foundation/mutex_lock.h"
#include "foundation/path_utils.h"
#include "imaging/offscreen_canvas.h"
#include "platform/dir_walk.h"
#include "platform/files.h"
#include "publish/html_publisher.h"
#include "publish/html_scheme.h"
#include "publish/publish_settings.h"
#include "webserver/web_stores.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kLogTitle = "HTML Publisher";

// Compares byte by byte after a length check. The casts to unsigned char are needed because
// std::tolower is undefined for negative values, which bytes of UTF-8 text can be where char is
// signed.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

QString QHtmlText(const std::string& text) { return QString::fromUtf8(text.c_str()); }
std::string SHtmlText(const QString& text) { return text.toUtf8().toStdString(); }

bool IsFolder(const std::string& path) {
  // With an error_code the query does not throw: a path that cannot be examined simply counts as
  // no folder.
  std::error_code error;
  return !path.empty() && fs::is_directory(path, error);
}

std::shared_ptr<CIcon> BrowseIcon(QWidget* widget) {
  // Built once, from the style of the first widget that asks, and kept until the program ends.
  // Callers may therefore hand the raw pointer to a button without keeping a reference of their
  // own.
  static std::shared_ptr<CIcon> icon = ui::IconFromQIcon(widget->style()->standardIcon(QStyle::SP_DirOpenIcon), 16);
  return icon;
}

// The files the upload sends: those of the folder and of its sub-folders (links are not
// followed), or the one file.
uint32_t CountUploadFiles(const std::string& path, int depth = 0) {
  // A path that is itself a file counts as 1 only at the top. Deeper calls are made for entries
  // already listed as folders, so one that turns out to be a file adds nothing.
  if (IsFile(path)) return depth == 0 ? 1 : 0;
  std::vector<platform::DirEntry> entries;
  // The top folder has depth 0, so folders down to depth 32 are listed and anything below adds 0.
  // A folder that cannot be listed also adds 0 instead of failing the whole count.
  if (depth > 32 || !platform::ListFolder(path, entries)) return 0;
  uint32_t count = 0;
  for (const auto& entry : entries) {
    if (entry.kind == platform::DirEntry::kFile) ++count;
    if (entry.kind == platform::DirEntry::kFolder) count += CountUploadFiles(path + "/" + entry.name, depth + 1);
  }
  return count;
}

}  // namespace

std::vector<std::string> HtmlPageNameChoices(const std::string& mainName, const std::string& savedName) {
  std::vector<std::string> out = {"Index.htm", mainName};
  // With main page "cams.htm", a saved "INDEX.HTM" or "Cams.htm" adds nothing and the list has two
  // entries; a saved "gallery.htm" becomes a third.
  if (!savedName.empty() && !EqualNoCase(savedName, "Index.htm") && !EqualNoCase(savedName, mainName)) {
    out.push_back(savedName);
  }
  return out;
}

std::vector<std::string> WebServerFolderChoices(CKeyTree& webServer, int* rootIndex) {
  std::vector<std::string> out;
  int root = -1;
  for (const auto& [name, folder] : ReadValueMap(webServer, "FolderMap")) {
    // The size is read before the push, so it is the index this folder is about to get. Once a
    // root has been found, later entries with a root name do not replace it.
    if (root < 0 && (name.empty() || name == "/" || name == "\\")) root = static_cast<int>(out.size());
    out.push_back(folder);
  }
  if (rootIndex) *rootIndex = root;
  return out;
}

void RelinkPages(const std::string& folder, const std::string& oldName, const std::string& newName) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error)) continue;
    const std::string extension = entry.path().extension().string();
    if (!EqualNoCase(extension, ".htm") && !EqualNoCase(extension, ".html")) continue;
    std::string text;
    if (!platform::ReadWholeFile(entry.path().string(), text)) continue;
    bool changed = false;
    // A link names the page by its address: percent-encoded (as an earlier rename wrote it)
    // or as the scheme spelled it.
    const std::string oldLinks[] = {UrlEncodePath(oldName), oldName};
    // The new name is written in its encoded form whichever spelling the old link had, so a later
    // rename finds it through the first entry of oldLinks.
    const std::string newLink = UrlEncodePath(newName);
    for (const char* quote : {"\"", "'"}) {
      for (const char* end : {"\"", "'", "#", "?"}) {
        // A link that ends in a quote must end in the one that opened it, while '#' and '?' go
        // with either. That leaves 6 pairs, and 12 searches with the two spellings. Matching the
        // end character too keeps a rename of "a.htm" from touching a link to "a.html".
        if ((*end == '"' || *end == '\'') && *end != *quote) continue;
        for (const std::string& oldLink : oldLinks) {
          const std::string from = std::string("href=") + quote + oldLink + end;
          const std::string to = std::string("href=") + quote + newLink + end;
          // The search goes on behind the text just written. Starting again at the same place
          // would loop forever if the new link contained the old one.
          for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
            text.replace(at, from.size(), to);
            changed = true;
          }
        }
      }
    }
    // Published pages follow the user's umask, as another server may read them.
    if (changed) platform::AtomicReplaceFile(entry.path().string(), text.data(), text.size(), platform::FileAccess::kShared);
  }
}

// Besides separators and the two dot names this refuses an embedded NUL, which would cut the name
// short wherever it is passed on as a C string.
bool IsBarePageName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// ---------------------------------------------------------------- Uploading

CFtpUploadDlg::CFtpUploadDlg(const HtmlPublisherStores& stores, QWidget* parent) : QDialog(parent), stores_(stores) {
  setWindowTitle("Uploading");
  auto* layout = new QVBoxLayout(this);
  fileText_ = new QLabel("Initializing...", this);
  status_ = new QLabel(this);
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  cancel_ = new QPushButton("Cancel", this);
  layout->addWidget(fileText_);
  layout->addWidget(progress_);
  layout->addWidget(status_);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(cancel_);
  layout->addLayout(row);
  resize(360, 130);
  // reject() ends in done(), which stops the transfer and waits for the thread before the dialog
  // closes.
  QObject::connect(cancel_, &QPushButton::clicked, this, [this] { reject(); });
}

// Destroying a std::thread that is still joinable terminates the program, and the worker uses
// upload_ through a raw pointer, so it has to be joined before the members are destroyed.
CFtpUploadDlg::~CFtpUploadDlg() { StopUpload(); }

uint32_t CFtpUploadDlg::Succeeded() const { return upload_ ? upload_->Succeeded() : 0; }

std::string CFtpUploadDlg::Failure() const {
  if (!upload_) return {};
  // What ended the upload, else why the last file that did not arrive failed.
  return upload_->Failure().empty() ? upload_->FileFailure() : upload_->Failure();
}

std::string CFtpUploadDlg::OutcomeText() const {
  // BeginFolder fills server_ only after its lookup succeeds, so an empty name here means the
  // upload was refused before that point.
  if (server_.empty()) return "Nothing was published: the FTP server is not in the server list.";
  if (fileCount_ == 0) return "Nothing was published: there are no files to send.";
  const uint32_t sent = Succeeded();
  // With 3 of 3 files the text is "Publishing complete! All 3 files were sent to ..."; with 1 of 1
  // it is "The file was sent to ..."; with 2 of 3 the code goes on to "Publishing ended: 2 of 3
  // files were sent to ...".
  if (fileCount_ > 0 && sent == fileCount_)
    return "Publishing complete! " + std::string(sent == 1 ? "The file was" : "All " + std::to_string(sent) + " files were") +
           " sent to " + server_ + ".";
  std::string text = "Publishing ended: " + std::to_string(sent) + " of " + std::to_string(fileCount_) + " files were sent to " +
                     server_ + ".";
  const std::string why = Failure();
  // Adds a full stop unless the reason already ends a sentence: "Timed out" becomes "Timed out.",
  // while "Timed out!" stays as it is.
  if (!why.empty()) text += "\n" + why + (why.find_last_of(".!?") == why.size() - 1 ? "" : ".");
  return text;
}

bool CFtpUploadDlg::BeginFolder(const std::string& path, const std::string& serverName, const QRect* ownerRect,
                                bool show) {
  if (path.empty() || serverName.empty() || !stores_.ftp) return false;
  {
    // The store is locked for the lookup alone. OnInitDialog looks the server up again, so one
    // removed in between is still noticed there.
    CMutexGuard lock(stores_.ftp->Mutex());
    if (!stores_.ftp->FindGroup(serverName.c_str())) return false;
  }
  server_ = serverName;
  if (isVisible()) {
    raise();
    return false;
  }
  // Sub-folders are uploaded too, so they count toward the progress range.
  fileCount_ = CountUploadFiles(platform::NativePath(path));
  if (fileCount_ == 0) return false;
  path_ = platform::NativePath(path);
  if (ownerRect) move(ownerRect->center() - rect().center());
  if (!show) return true;
  this->show();
  OnInitDialog();
  return true;
}

// Queuing the opening matters because OnInitDialog may call reject() at once. Before the modal
// loop runs there would be nothing for that call to end, and the dialog would then open and stay.
int CFtpUploadDlg::exec() {
  // The opening runs once the dialog shows, inside its own modal loop.
  QMetaObject::invokeMethod(this, [this] { OnInitDialog(); }, Qt::QueuedConnection);
  return QDialog::exec();
}

void CFtpUploadDlg::OnInitDialog() {
  // The flag is not reset, so one dialog object serves one upload. A second start would assign a
  // new thread over worker_ while it may still be joinable, which terminates the program.
  if (started_) return;
  started_ = true;
  // The range stops at 65535: for 70000 files the bar is full after 65535 of them and stays there,
  // because the progress handler limits the position to the maximum.
  progress_->setRange(0, static_cast<int>(static_cast<uint16_t>(std::min<uint32_t>(fileCount_, 0xFFFF))));
  progress_->setValue(0);
  FtpServerInfo server;
  bool found = false;
  // CConfigPublishSettings takes references, so all three stores must exist. If one is missing the
  // server counts as not found.
  if (stores_.settings && stores_.ftp && stores_.smtp) {
    CConfigPublishSettings settings(*stores_.settings, *stores_.ftp, *stores_.smtp);
    found = settings.FindFtpServer(server_, server);
  }
  upload_ = std::make_unique<CFtpFolderUpload>();
  // The conditions run from left to right, so the upload is prepared only for a server that has an
  // address. The box below is for missing server data; if BeginFolder refuses, the dialog closes
  // without it.
  if (!found || server.address.empty() || !upload_->BeginFolder(path_, server)) {
    if (!found || server.address.empty()) {
      ui::Prompter().MessageBox(this, "No FTP information", "Uploading", ui::MB_OK | ui::MB_ICONWARNING);
    }
    reject();
    return;
  }
  status_->setText("Connecting ...");
  // A posted update can run after the dialog is gone. The QPointer is null by then, and it is
  // tested on the interface thread, where the dialog is also destroyed.
  QPointer<CFtpUploadDlg> self(this);
  CFtpFolderUpload* upload = upload_.get();
  worker_ = std::thread([self, upload] {
    upload->Run([self](const CFtpFolderUpload::Progress& p) {
      // The texts are copied now because the posted handler runs later, when the progress record
      // passed by reference may no longer exist.
      const std::string status = p.status ? p.status : "";
      const std::string file = p.file;
      const int position = static_cast<int>(p.uploaded);
      ui::PostToUi([self, status, file, position] {
        if (!self) return;
        self->status_->setText(QHtmlText(status));
        if (!file.empty()) self->fileText_->setText(QHtmlText(file));
        self->progress_->setValue(std::min(position, self->progress_->maximum()));
        self->highest_ = std::max(self->highest_, self->progress_->value());
      });
    });
    ui::PostToUi([self] {
      if (self) self->Finish();
    });
  });
}

// Every file has been tried, or the connection failed: the dialog closes itself.
void CFtpUploadDlg::Finish() {
  // The reason is shown before the dialog closes. If a cancel has already hidden it, accept() is
  // skipped, so the earlier result stands.
  if (!Failure().empty()) status_->setText(QHtmlText(Failure()));
  if (isVisible()) accept();
}

// The cancel must come first, or the join would last until the whole transfer was done. The
// interface thread blocks in the join, so the worker must not wait for it in turn. Calling this
// again is harmless: the thread is no longer joinable.
void CFtpUploadDlg::StopUpload() {
  if (upload_) upload_->Cancel();
  if (worker_.joinable()) worker_.join();
}

// Accepting, rejecting and closing the dialog pass through here, so the worker has ended and the
// counts are final when exec() returns.
void CFtpUploadDlg::done(int result) {
  StopUpload();
  QDialog::done(result);
}

// ---------------------------------------------------------------- Publish HTML

CPublishHtmlDlg::CPublishHtmlDlg(const HtmlPublisherStores& stores, const std::string& mainPage, QWidget* parent)
    : QDialog(parent), stores_(stores), mainPage_(platform::NativePath(mainPage)) {
  setWindowTitle("Publish HTML");
  setWindowIcon(style()->standardIcon(QStyle::SP_DriveNetIcon));
  auto* grid = new QGridLayout(this);
  choices_ = new QButtonGroup(this);
  const char* captions[] = {"Publish to local server", "Publish to FTP server", "Publish to Folder"};
  // The button ids are the values of Choice, so the captions must keep the order of that enum.
  for (int i = 0; i < 3; ++i) {
    auto* button = new QRadioButton(captions[i], this);
    choices_->addButton(button, i);
    grid->addWidget(button, i, 0);
  }
  webFolders_ = new QComboBox(this);
  ftpServers_ = new QComboBox(this);
  folder_ = new QLineEdit(this);
  browse_ = new CIconButton(this);
  browse_->setFixedSize(24, 24);
  browse_->SetIcons(BrowseIcon(this).get(), nullptr);
  grid->addWidget(webFolders_, 0, 1, 1, 2);
  grid->addWidget(ftpServers_, 1, 1, 1, 2);
  grid->addWidget(folder_, 2, 1);
  grid->addWidget(browse_, 2, 2);
  grid->addWidget(new QLabel("Filename", this), 3, 0);
  pageName_ = new QComboBox(this);
  pageName_->setEditable(true);
  // File names are case-sensitive here: completion offers the list's names but keeps the
  // case the user typed.
  if (QCompleter* completer = pageName_->completer()) completer->setCaseSensitivity(Qt::CaseSensitive);
  grid->addWidget(pageName_, 3, 1, 1, 2);
  progress_ = new QProgressBar(this);
  progress_->setTextVisible(false);
  grid->addWidget(progress_, 4, 0, 1, 3);
  status_ = new QLabel(this);
  grid->addWidget(status_, 5, 0, 1, 3);
  auto* row = new QHBoxLayout;
  row->addStretch();
  publish_ = new QPushButton("Publish >", this);
  close_ = new QPushButton("Close", this);
  publish_->setDefault(true);
  row->addWidget(publish_);
  row->addWidget(close_);
  grid->addLayout(row, 6, 0, 1, 3);
  resize(440, 250);

  // The opening.
  sourceFolder_ = GetDirectoryPart(mainPage_);
  const std::string mainName = GetFileNamePart(mainPage_);
  const std::string saved = stores_.settings ? HtmlSettingText(*stores_.settings, "HtmlPubFilename") : std::string();
  for (const std::string& name : HtmlPageNameChoices(mainName, saved)) pageName_->addItem(QHtmlText(name));
  // The last name used is proposed again; without one, the field shows the main page's own name,
  // which means no rename.
  pageName_->setEditText(QHtmlText(saved.empty() ? mainName : saved));
  if (stores_.settings) folder_->setText(QHtmlText(HtmlSettingText(*stores_.settings, "HtmlPubDir")));
  if (stores_.ftp) {
    CMutexGuard lock(stores_.ftp->Mutex());
    for (const CFGGROUP* group = stores_.ftp->FirstGroup(); group; group = group->next) {
      if (!group->name.empty()) ftpServers_->addItem(QHtmlText(group->name));
    }
  }
  // Adding items makes the combo box select the first one. Clearing that makes the user pick a
  // server, and OnPublish does nothing for the FTP route until one is picked.
  ftpServers_->setCurrentIndex(-1);
  if (stores_.webServer) {
    int root = -1;
    for (const std::string& folder : WebServerFolderChoices(*stores_.webServer, &root)) webFolders_->addItem(QHtmlText(folder));
    webFolders_->setCurrentIndex(root);
  }
  SetChoice(kLocalServer);

  QObject::connect(choices_, &QButtonGroup::idClicked, this, [this](int) { EnableForChoice(); });
  QObject::connect(browse_, &QPushButton::clicked, this, [this] { OnBrowse(); });
  // textEdited fires for typing but not for setText, so OnBrowse has to save the folder it sets
  // itself.
  QObject::connect(folder_, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (stores_.settings) SetHtmlSettingText(*stores_.settings, "HtmlPubDir", SHtmlText(text));
  });
  QObject::connect(publish_, &QPushButton::clicked, this, [this] { OnPublish(); });
  QObject::connect(close_, &QPushButton::clicked, this, [this] { reject(); });
}

CPublishHtmlDlg::~CPublishHtmlDlg() = default;

void CPublishHtmlDlg::SetChoice(Choice choice) {
  if (QAbstractButton* button = choices_->button(choice)) button->setChecked(true);
  // Checking a button from code does not emit idClicked, so the fields are enabled and disabled
  // here directly.
  EnableForChoice();
}

CPublishHtmlDlg::Choice CPublishHtmlDlg::CurrentChoice() const {
  const int id = choices_->checkedId();
  // No checked button gives the id -1, which is taken as the local server.
  return id == kFtpServer ? kFtpServer : id == kFolder ? kFolder : kLocalServer;
}

void CPublishHtmlDlg::EnableForChoice() {
  const Choice choice = CurrentChoice();
  webFolders_->setEnabled(choice == kLocalServer);
  ftpServers_->setEnabled(choice == kFtpServer);
  folder_->setEnabled(choice == kFolder);
  browse_->setEnabled(choice == kFolder);
}

void CPublishHtmlDlg::OnBrowse() {
  std::string folder = SHtmlText(folder_->text());
  if (!ui::Prompter().BrowseForFolder(this, "Choose Publish Folder", &folder)) return;
  folder_->setText(QHtmlText(folder));
  if (stores_.settings) SetHtmlSettingText(*stores_.settings, "HtmlPubDir", folder);
}

void CPublishHtmlDlg::Refuse(const std::string& problem) {
  // The status line is set before the box opens and keeps the reason in view after the box is
  // closed.
  status_->setText(QHtmlText("Nothing was published: " + problem));
  ui::Prompter().MessageBox(this, "Nothing was published: " + problem, "Publish HTML", ui::MB_OK | ui::MB_ICONERROR);
}

bool CPublishHtmlDlg::CopyInto(const std::string& typed) {
  // Only a full path to a folder (or to nothing yet): a relative one would land wherever
  // the program was started.
  std::string target;
  // FolderProblem answers with the reason for a refusal, or with an empty text and the folder to
  // use in target. Nothing is created on disk before this check has passed.
  if (const std::string problem = FolderProblem(typed, &target); !problem.empty()) {
    Refuse(problem);
    return false;
  }
  if (!CreateDirectoryTree(target)) {
    Refuse("the folder " + target + " cannot be created");
    return false;
  }
  status_->setText(QHtmlText("Publishing files to " + target));
  progress_->setRange(0, 100);
  progress_->setValue(100);
  const bool copied = PublishFolderCopy(sourceFolder_, target);
  progress_->setValue(0);
  if (!copied) {
    Refuse("the pages cannot be written to " + target + " (the event log says why)");
    return false;
  }
  // Counts the files of the source, since the target may hold others that were there before.
  const uint32_t files = CountUploadFiles(sourceFolder_);
  status_->setText(QHtmlText("Publishing complete: " + std::to_string(files) + (files == 1 ? " file" : " files") +
                     " written to " + target));
  return true;
}

// Renames the main page if asked, saves the name, then publishes by the chosen route. The rename
// is done on the source folder itself and stays in force even if the publishing after it is
// refused.
void CPublishHtmlDlg::OnPublish() {
  if (mainPage_.empty() || !IsFolder(sourceFolder_) || !IsFile(mainPage_)) return;
  std::string name = SHtmlText(pageName_->currentText().trimmed());
  if (name.empty()) name = GetFileNamePart(mainPage_);
  if (!EqualNoCase(name, GetFileNamePart(mainPage_))) {
    // The page is renamed inside its folder only, and never over another of its files.
    if (!IsBarePageName(name)) {
      LogMessage(kLogTitle, ("Refused a page file name that leaves its folder: " + name).c_str(), nullptr, kLogError);
      Refuse("the Filename \"" + name + "\" leaves its folder");
      return;
    }
    const std::string target = sourceFolder_ + "/" + name;
    // symlink_status does not follow links, so a link whose target is gone still occupies the
    // name. A query that fails gives a type other than not_found and therefore also refuses the
    // rename.
    std::error_code error;
    // Another page of the site has that name: the main page would not be published under it.
    if (fs::symlink_status(target, error).type() != fs::file_type::not_found) {
      Refuse("the site has a page named \"" + name + "\" already; give the main page another Filename");
      return;
    }
    const std::string oldName = GetFileNamePart(mainPage_);
    fs::rename(mainPage_, target, error);
    if (error) {
      Refuse("the main page cannot be named \"" + name + "\": " + error.message());
      return;
    }
    // Updated only after the rename succeeded, so mainPage_ still names an existing file when it
    // fails. The next publish compares the typed name with this new one.
    mainPage_ = target;
    RelinkPages(sourceFolder_, oldName, name);
  }
  if (stores_.settings) SetHtmlSettingText(*stores_.settings, "HtmlPubFilename", name);

  switch (CurrentChoice()) {
    case kLocalServer: {
      if (webFolders_->currentIndex() < 0) return;
      if (!CopyInto(SHtmlText(webFolders_->currentText()))) return;
      break;
    }
    case kFtpServer: {
      if (ftpServers_->currentIndex() < 0) return;
      // A fresh dialog for each publish, since one object can start only once. It outlives exec()
      // because the outcome is read from it below.
      lastUpload_ = std::make_unique<CFtpUploadDlg>(stores_, this);
      if (lastUpload_->BeginFolder(sourceFolder_, SHtmlText(ftpServers_->currentText()), nullptr, false)) lastUpload_->exec();
      // The last word says how many files arrived, not that all went well.
      const bool all = lastUpload_->FileCount() > 0 && lastUpload_->Succeeded() == lastUpload_->FileCount();
      // OutcomeText also covers the case where BeginFolder refused and no dialog opened. The
      // information icon needs at least one file, as 0 of 0 would otherwise look like full
      // success.
      ui::Prompter().MessageBox(this, lastUpload_->OutcomeText(), "Publish HTML",
                                ui::MB_OK | (all ? ui::MB_ICONINFORMATION : ui::MB_ICONWARNING));
      return;
    }
    case kFolder: {
      if (!CopyInto(SHtmlText(folder_->text()))) return;
      break;
    }
  }
  ui::Prompter().MessageBox(this, "Publishing complete!", "Publish HTML", ui::MB_OK | ui::MB_ICONINFORMATION);
}
