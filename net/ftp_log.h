#pragma once
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

// Where the FTP clients write their dialogue: the application's FTP log. The
// application installs one for the process; without one nothing is written.
// Any thread may write.
class IFtpLog {
 public:
  virtual ~IFtpLog() = default;
  // received: the text came from the server. label: the remote host.
  virtual void WriteFtpLog(bool received, const char* label, const char* text, size_t length) = 0;
};

void SetFtpLog(IFtpLog* log);
IFtpLog* GetFtpLog();

// The lines a dialogue buffer is written as: each line (cut at CR, LF, a CR LF pair
// or NUL; also an empty one between two line ends) becomes "\r\nRx: " or "\r\nTx: ",
// the label and ": " when a label is given, and the line. A length of 0 means up to
// the NUL.
std::string FormatDialogueLines(bool received, const char* label, const char* text, size_t length);

// The FTP log file: created anew on the first line written after the program
// started (or after Configure named another file), then appended to. Lines from
// several FTP threads never interleave. A server decides what its replies say, so the
// file is bounded like the web server's log: at the bound its older half goes, and the
// newest lines stay.
class CFtpLogFile : public IFtpLog {
 public:
  static constexpr size_t kMaxBytes = size_t{32} << 20;

  explicit CFtpLogFile(size_t maxBytes = kMaxBytes) : maxBytes_(maxBytes < 64 ? 64 : maxBytes) {}
  struct Target {
    bool enabled = false;  // "Settings"/"EnableFtpLog"
    std::string path;      // the program folder joined with "Settings"/"FtpLogFile"
  };
  ~CFtpLogFile() override;
  // Fixed settings.
  void Configure(bool enabled, const std::string& path);
  // Settings read at each line, so switching the log on or off, or naming another file
  // before the first line, takes effect while the program runs. Set before any FTP thread
  // runs.
  void SetSource(std::function<Target()> source);
  // A file that cannot be made drops this text; the next line tries again.
  void WriteFtpLog(bool received, const char* label, const char* text, size_t length) override;

 private:
  std::mutex mutex_;
  std::function<Target()> source_;
  bool enabled_ = false;
  // Drops the file's older lines so that `adding` more bytes fit within the bound.
  void MakeRoom(size_t adding);

  std::string path_;
  int fd_ = -1;
  size_t maxBytes_;
  size_t size_ = 0;  // of the file, as written through fd_
};
