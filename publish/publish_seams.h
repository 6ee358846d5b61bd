#pragma once
// The interfaces through which the publishing engine reaches everything it does not
// decide itself: the clock, the application (status texts, graph, sounds), the
// settings stores, the image list and composition, the capture drivers' motion stamps,
// clip files and the network senders. The application wires the real ones; tests
// wire recorders and fakes, so that every timing rule runs on an injected clock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Monotonic ticks and the wall clock, as the publishing thread reads them.
class IPublishClock {
 public:
  virtual ~IPublishClock() = default;
  // Monotonic milliseconds (64 bits, never wraps).
  virtual uint64_t Ticks() = 0;
  // The UTC time of day in seconds: hour * 3600 + minute * 60 + second.
  virtual uint32_t UtcSecondOfDay() = 0;
  // Milliseconds until UtcSecondOfDay turns to the next second (1 to 1000).
  virtual uint32_t MsToNextSecond() = 0;
  // The current local time rendered with the date-time codes ("%Y", "%c", "%h"...).
  virtual std::string FormatLocalTime(const std::string& format) = 0;
};

// Graph event kinds posted after a successful firing.
enum : uint32_t {
  kGraphFtp = 2,
  kGraphEmail = 3,
  kGraphDisk = 4,
};

// What the publishing engine asks of the application. Called on the publishing
// thread; an implementation queues work for its own thread and never blocks long.
class IPublishHost {
 public:
  virtual ~IPublishHost() = default;
  // A status-bar text.
  virtual void SetStatus(const std::string& text) = 0;
  // One mark on the activity graph: kGraphFtp, kGraphEmail or kGraphDisk.
  virtual void PostGraphEvent(uint32_t kind) = 0;
  // Plays a sound file on the sound thread; an empty name plays the built-in
  // publish sound.
  virtual void PlaySound(const std::string& file) = 0;
};

// One group of "Ftp.cfg", with the defaults the transports read it with.
struct FtpServerInfo {
  std::string name;  // the group's name
  std::string address;
  std::string folder;
  std::string username;
  std::string password;  // in clear, only in memory
  uint32_t port = 21;
  uint32_t passive = 1;
  uint32_t rename = 0;
};

// One group of "Smtp.cfg".
struct SmtpServerInfo {
  std::string address;  // the host, without a port part
  uint32_t port = 25;   // from "host:port" in the address
  std::string username;
  std::string password;  // in clear, only in memory
  uint32_t login = 0;
  uint32_t authDetect = 1;
  uint32_t authType = 0;
};

// The settings the engine reads: the main settings and the two server lists.
// Passwords come back unprotected.
class IPublishSettings {
 public:
  virtual ~IPublishSettings() = default;
  // "Settings"/"EnablePublishing", 0 when missing.
  virtual bool PublishingEnabled() = 0;
  // "Settings"/"JpegQuality", 52 when missing.
  virtual uint32_t JpegQuality() = 0;
  // False when the server list has no group of that name.
  virtual bool FindFtpServer(const std::string& name, FtpServerInfo& out) = 0;
  virtual bool FindSmtpServer(const std::string& name, SmtpServerInfo& out) = 0;
};

class IClipWriter;

// Results of encoding or saving a picture.
enum class PictureResult {
  kDone,
  kNoImage,  // no image of that name, or nothing composed
  kFailed,   // the encoder or the file failed; the error text says why
};

// The image list and composition, seen from the publishing engine.
class IPublishImages {
 public:
  virtual ~IPublishImages() = default;
  // Composes the named image with a fresh grab of its drivers; false when there is no
  // such image.
  virtual bool ComposeImage(const std::string& name) = 0;
  // The size of the image's composed picture; false when there is no such image.
  virtual bool PictureSize(const std::string& name, uint32_t& width, uint32_t& height) = 0;
  // Copies the composed picture at width x height (0 x 0: its own size) and encodes it
  // in memory in the format of fileName's extension. quality < 0 keeps the image
  // object's own default quality.
  virtual PictureResult EncodePicture(const std::string& name, uint32_t width, uint32_t height,
                                      const std::string& fileName, int quality, std::vector<uint8_t>& out,
                                      std::string& error) = 0;
  // The same, saved to a file (native path) in the image object's default quality.
  virtual PictureResult SavePicture(const std::string& name, uint32_t width, uint32_t height,
                                    const std::string& path, std::string& error) = 0;
  // Writes the composed picture as the clip's next frame under the image's lock
  // (a lock time-out skips the frame).
  virtual bool WriteClipFrame(const std::string& name, IClipWriter& writer) = 0;
};

// Detection stamps of the capture drivers (the process-wide motion time base).
class IMotionStamps {
 public:
  virtual ~IMotionStamps() = default;
  // False when there is no driver record of that index.
  virtual bool DetectionStamp(uint32_t driverIndex, uint32_t& stamp) = 0;
};

// One AVI clip being collected.
class IClipWriter {
 public:
  virtual ~IClipWriter() = default;
  virtual bool IsOpen() const = 0;
  // Creates the clip file (native path). fourCC 0 writes uncompressed frames.
  virtual bool Open(const std::string& path, uint32_t width, uint32_t height, uint32_t rate, uint32_t scale,
                    uint32_t fourCC, const std::vector<uint8_t>& codecData) = 0;
  // 24-bit BGR rows, top row first.
  virtual bool WriteFrame(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t stride) = 0;
  // The open clip's file, or "" when none is open.
  virtual std::string FileName() const = 0;
  // Finishes the file (index and header) and forgets it. False when the file is not a
  // whole clip (a write failed: the disk is full).
  virtual bool Close() = 0;
};

// Results of starting an FTP upload on a task's FTP thread.
enum class FtpStart {
  kStarted,
  kConnectRefused,  // the connect could not even start
  kUploadRefused,   // the thread refused the upload request
};

// Called on a sender's thread just before an upload's STOR goes: from then on the server
// may hold part of the file, so that is when a cut-short upload leaves something behind.
using BeforeStoreFn = std::function<void()>;

// A task's FTP upload thread (upload under a temporary name, then rename).
class IFtpUploader {
 public:
  virtual ~IFtpUploader() = default;
  // Still connecting or connected from an earlier upload.
  virtual bool IsBusy() = 0;
  // Resets the thread, logs in to the server and uploads the data to remotePath (making
  // the folders it lies in), closing the connection afterwards. Returns at once; the
  // thread does the work. Every failure line it logs ends with logContext.
  virtual FtpStart StartUpload(const FtpServerInfo& server, const std::string& remotePath,
                               std::shared_ptr<const std::vector<uint8_t>> data, const std::string& logContext,
                               BeforeStoreFn beforeStore) = 0;
};

// Transfer status codes reported by a URL upload.
enum : uint32_t {
  kPubTransferDone = 0x100000,
  kPubTransferFailed = 0x200000,
};

// A task's URL uploader (a straight upload to the final name).
class IUrlUploader {
 public:
  virtual ~IUrlUploader() = default;
  virtual bool IsBusy() = 0;
  virtual void Cancel() = 0;
  // Starts the upload (making the folders it goes to); `done` is called on the uploader's
  // thread with the final status and, for a failure, why: the server's last reply, empty
  // when the server never answered, and the transfer's own error text.
  using DoneFn = std::function<void(uint32_t status, const std::string& serverReply, const std::string& error)>;
  virtual bool StartUpload(const std::string& url, const std::string& username, const std::string& password,
                           bool passive, std::shared_ptr<const std::vector<uint8_t>> data, DoneFn done,
                           BeforeStoreFn beforeStore) = 0;
};

// One message for the e-mail sender thread.
struct MailRequest {
  std::string attachmentFile;  // a clip file to attach; empty: compose imageName
  std::string imageName;
  std::string attachmentName;  // the name the attachment carries
  std::string to;
  std::string from;
  std::string subject;
  std::string body;
  SmtpServerInfo server;
  std::string logContext;  // ends every failure line the sender logs for this message
};

// A task's e-mail sender thread.
class IMailSender {
 public:
  virtual ~IMailSender() = default;
  // Accepts the message for sending (an attachment file is read at once); false when
  // the sender refuses it.
  virtual bool Send(const MailRequest& request) = 0;
};

// Makes the per-task objects the transports and clips need.
class IPubObjectFactory {
 public:
  virtual ~IPubObjectFactory() = default;
  virtual std::unique_ptr<IFtpUploader> NewFtpUploader() = 0;
  virtual std::unique_ptr<IUrlUploader> NewUrlUploader(const std::string& userAgent) = 0;
  virtual std::unique_ptr<IClipWriter> NewClipWriter() = 0;
  virtual std::unique_ptr<IMailSender> NewMailSender() = 0;
};
