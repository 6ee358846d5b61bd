/*
 * Downloads a small product information file, compares its version with the program's own and
 * offers to open the update page. Start begins the transfer; its notices come on the transfer's
 * thread and are posted to the interface thread, where OnTransferNotify shows the progress and, at
 * the end, evaluates the data. The generation number and running_ decide whether a posted notice
 * still belongs to the current check. A silent check shows neither the progress window nor the
 * "latest version" and error boxes, but it still offers an update.
 */
#include "app/update_check.h"

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <charconv>
#include <cmath>
#include <cstring>

#include "app/small_dialogs.h"
#include "controls/prompter.h"
#include "controls/shell_open.h"
#include "controls/ui_thread.h"
#include "foundation/config_file.h"

std::string ProductInfoUrl(CConfigFile& settings) {
  CMutexGuard guard(settings.Mutex());
  std::string url;
  if (!settings.GetString(settings.FindGroup("Settings"), "ProductInfoUrl", url) || url.empty())
    url = kDefaultProductInfoUrl;
  return url;
}

double ParseVersionNumber(const std::string& text) {
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  // from_chars accepts no leading plus sign, so it is skipped here.
  if (p < end && *p == '+') ++p;
  double value = 0;
  // from_chars never looks at the locale, unlike atof.
  const auto r = std::from_chars(p, end, value, std::chars_format::general);
  // from_chars also reads "inf" and "nan", hence the finite test. Text after the number is
  // ignored: " +2.5 beta" gives 2.5. Zero stands for no usable version.
  if (r.ec != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

ProductInfo ParseProductInfo(const char* text, size_t length) {
  ProductInfo info;
  CConfigFile file;
  if (!text || length == 0 || !file.ParseText(text, length)) return info;
  const CFGGROUP* group = file.FindGroup("Product Information");
  std::string version;
  if (file.GetString(group, "Last Version", version)) info.lastVersion = ParseVersionNumber(version);
  file.GetString(group, "URL", info.url);
  if (info.url.size() > 1023) info.url.resize(1023);
  return info;
}

UpdateVerdict JudgeUpdate(double lastVersion, double ownVersion) {
  if (lastVersion == 0) return UpdateVerdict::kUnavailable;
  // Versions compare as decimal numbers: against 1.99013, 1.99014 is newer, while 1.10 counts as
  // 1.1 and is not.
  return lastVersion > ownVersion ? UpdateVerdict::kNewer : UpdateVerdict::kCurrent;
}

std::string UpdatePageUrl(const std::string& url) {
  const QUrl u(QString::fromStdString(url));
  const QString scheme = u.scheme().toLower();
  // The address comes from the downloaded file and ends in ShellOpen, so only http and https with
  // a host pass. A "file:" address or a relative one gives the home page instead.
  if (u.isValid() && (scheme == "http" || scheme == "https") && !u.host().isEmpty()) return url;
  return kMakerHomePage;
}

CDlgUpdateCheck::CDlgUpdateCheck(QWidget* parent) : QDialog(parent), transfer_(kUpdateUserAgent) {
  self_ = this;
  setWindowTitle("Product Update");
  status_ = new QLabel("Checking for product updates...", this);
  cancel_ = new QPushButton("Cancel", this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(status_);
  layout->addWidget(cancel_, 0, Qt::AlignCenter);
  connect(cancel_, &QPushButton::clicked, this, [this] { OnCancel(); });
  transfer_.SetNotify([this](uint32_t status, CInternetTransfer*) {
    // The transfer's thread: only the generation is read here; a notice of a check
    // that was cancelled meanwhile is dropped on arrival.
    QPointer<CDlgUpdateCheck> self = self_;
    const uint32_t generation = generation_.load();
    ui::PostToUi([self, generation, status] {
      if (self && self->running_ && self->generation_.load() == generation) self->OnTransferNotify(status);
    });
  });
}

// The notify callback holds a plain this, so the transfer is cancelled before the members it reads
// are destroyed.
CDlgUpdateCheck::~CDlgUpdateCheck() { transfer_.Cancel(); }

QString CDlgUpdateCheck::StatusText() const { return status_->text(); }

CDlgAutoCloseMsg* CDlgUpdateCheck::OfferBox() const { return offer_ && offer_->isVisible() ? offer_.get() : nullptr; }

void CDlgUpdateCheck::SetStatusText(const QString& text) {
  status_->setText(text);
  // Paints at once, so the text shows even when the caller goes on working before the event loop
  // runs again.
  status_->repaint();
}

bool CDlgUpdateCheck::Start(QWidget* parent, const std::string& url, double ownVersion, bool silent) {
  transfer_.Cancel();
  // Notices already queued carry the old number: if they were posted under 5 and this makes it 6,
  // they are dropped on arrival.
  ++generation_;
  running_ = false;
  hide();
  url_ = url.size() > CInternetTransfer::kMaxUrl ? url.substr(0, CInternetTransfer::kMaxUrl) : url;
  ownVersion_ = ownVersion;
  silent_ = silent;
  owner_ = parent;
  // setParent without flags would turn the dialog into a child widget inside the parent; passing
  // them keeps it a window of its own.
  if (parent != parentWidget()) setParent(parent, windowFlags() | Qt::Dialog);

  SetStatusText("Wait...");
  if (!silent_) show();
  // Set before the download begins, because notices that arrive while running_ is false are
  // dropped.
  running_ = true;
  // Nothing is cached on this side, so the file always comes from the server.
  if (!transfer_.Download(url_.c_str(), nullptr, true)) {
    // A download that cannot begin is reported by the false result alone; onFinished_ is not
    // called.
    SetStatusText(QString::fromUtf8(transfer_.GetErrorText().c_str()));
    End();
    return false;
  }
  return true;
}

void CDlgUpdateCheck::OnTransferNotify(uint32_t code) {
  switch (code) {
    case kTransferOpening: SetStatusText("Initializing..."); break;
    case kTransferConnected: SetStatusText("Connecting to server..."); break;
    case kTransferReceiving: SetStatusText("Getting update information..."); break;
    case kTransferDone:
      SetStatusText("Reading product information...");
      // Evaluate reads the transfer's own buffer, so it has to come before the Cancel.
      Evaluate(owner_);
      transfer_.Cancel();
      End();
      break;
    case kTransferFailed: {
      // The text is copied before the transfer is cancelled, and the progress window is hidden
      // before the box opens.
      std::string text = transfer_.GetErrorText();
      if (text.empty()) text = "Error " + std::to_string(transfer_.GetErrorCode());
      SetStatusText(QString::fromUtf8(text.c_str()));
      transfer_.Cancel();
      End();
      if (!silent_) ui::Prompter().MessageBox(owner_, text, "Unable to access server", ui::MB_OK);
      if (onFinished_) onFinished_();
      return;
    }
    default: return;
  }
  if (code == kTransferDone && onFinished_) onFinished_();
}

void CDlgUpdateCheck::Evaluate(QWidget* owner) {
  const ProductInfo info = ParseProductInfo(transfer_.GetData(), transfer_.GetBytes());
  switch (JudgeUpdate(info.lastVersion, ownVersion_)) {
    case UpdateVerdict::kUnavailable:
      SetStatusText("Product information unavailable.");
      return;
    case UpdateVerdict::kNewer: {
      SetStatusText("Update available");
      // Also in a silent check; the box answers No by itself when left alone.
      offer_ = std::make_unique<CDlgAutoCloseMsg>(owner);
      const std::string page = UpdatePageUrl(info.url);
      offer_->Open("Update Available!", "An update is available!\r\n\r\nWould you like to go there now?",
                   ui::MB_ICONQUESTION, CDlgAutoCloseMsg::kYesNo, CDlgAutoCloseMsg::kDefaultSeconds,
                   [page](int answer) {
                     if (answer == ui::IDOK) ui::ShellOpen(page);
                   });
      return;
    }
    case UpdateVerdict::kCurrent:
      if (silent_) return;
      SetStatusText("Update not available");
      ui::Prompter().MessageBox(owner, "You have the latest version", "Update Not Available.", ui::MB_OK);
      return;
  }
}

void CDlgUpdateCheck::OnCancel() {
  // Makes notices that are already queued stale. Cancelling does not call onFinished_.
  ++generation_;
  transfer_.Cancel();
  End();
}

void CDlgUpdateCheck::End() {
  running_ = false;
  hide();
}
