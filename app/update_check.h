#pragma once
// The update check: downloads the product information file, compares the version it names
// with the program's own and offers the download page of a newer one.
//
// Threads: the download runs on the transfer's thread; its notices are queued onto the
// interface thread, where everything else here runs.
#include <QDialog>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/internet_transfer.h"

class QLabel;
class QPushButton;
class CConfigFile;
class CDlgAutoCloseMsg;

constexpr double kOwnVersion = 1.99013;
// The maker's site; the product information file's address is a setting over it.
constexpr const char* kMakerHomePage = "http://www.marrowfield.com/";
constexpr const char* kDefaultProductInfoUrl = "http://www.marrowfield.com/productinfo/ptrn2.inf";
constexpr const char* kUpdateUserAgent = "Marrowfield Software (Marrowfield_Software)";

// "Settings"/"ProductInfoUrl" of the main settings, else the maker's address.
std::string ProductInfoUrl(CConfigFile& settings);

// A version number as the file writes it, read in the C locale whatever the program's
// locale says ("1.9902" is never 1); 0 for a text that does not start with a number.
double ParseVersionNumber(const std::string& text);

struct ProductInfo {
  double lastVersion = 0;  // 0: unavailable
  std::string url;
};
ProductInfo ParseProductInfo(const char* text, size_t length);

enum class UpdateVerdict { kUnavailable, kNewer, kCurrent };
UpdateVerdict JudgeUpdate(double lastVersion, double ownVersion);
// The page to open for an update: the file's URL when it is a web address, else the home page.
std::string UpdatePageUrl(const std::string& url);

class CDlgUpdateCheck : public QDialog {
 public:
  explicit CDlgUpdateCheck(QWidget* parent = nullptr);
  ~CDlgUpdateCheck() override;

  // Cancels a running check and starts a new one; hidden when silent. False when the
  // download cannot start (the check then ends at once).
  bool Start(QWidget* parent, const std::string& url, double ownVersion, bool silent);
  // Acts on the downloaded text.
  void Evaluate(QWidget* owner);
  // A transfer notice, on the interface thread.
  void OnTransferNotify(uint32_t code);
  // The Cancel button: ends the check without evaluating.
  void OnCancel();

  bool Running() const { return running_; }
  QString StatusText() const;
  // The offer of a newer version while it is open (null otherwise).
  CDlgAutoCloseMsg* OfferBox() const;
  // Called after every check ends (tests wait for it).
  void SetOnFinished(std::function<void()> finished) { onFinished_ = std::move(finished); }
  CInternetTransfer& Transfer() { return transfer_; }

 protected:
  // Escape and the caption's close are the Cancel button.
  void reject() override { OnCancel(); }

 private:
  void SetStatusText(const QString& text);
  void End();

  QLabel* status_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPointer<CDlgUpdateCheck> self_;
  QPointer<QWidget> owner_;
  std::string url_;
  double ownVersion_ = kOwnVersion;
  bool silent_ = false;
  bool running_ = false;
  std::atomic<uint32_t> generation_{0};
  std::unique_ptr<CDlgAutoCloseMsg> offer_;
  std::function<void()> onFinished_;
  CInternetTransfer transfer_;
};
