/*
 * Lets a test drive the publishing engine by hand: it sets the time, images, servers and motion
 * stamps, then reads back what the engine did. PublishRig owns one of each part and its Context()
 * hands out pointers to them, so the rig must outlive whatever uses the context. FakeTransports
 * logs whole deliveries, while the uploaders and mail senders made by FakeFactory write into lists
 * the factory keeps, so those records remain after the objects are gone.
 */
#pragma once
// Recorders and fakes for the publishing engine's seams.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "publish/pub_info.h"
#include "publish/publish_seams.h"
#include "publish/publish_thread.h"

// A clock that moves only when told to.
class FakeClock : public IPublishClock {
 public:
  uint64_t ticks = 1000000;
  uint32_t sec = 0;  // UTC second of the day
  std::string time = "12-00-00";
  uint64_t Ticks() override { return ticks; }
  uint32_t UtcSecondOfDay() override { return sec % 86400; }
  // Ranges from 1 to 1000 and is never 0: on an exact second the next one is a full 1000 ms away,
  // and at 970 ms past it 30 remain.
  uint32_t MsToNextSecond() override { return static_cast<uint32_t>(1000 - ticks % 1000); }
  std::string FormatLocalTime(const std::string&) override { return time; }
  // Moves both clocks on together.
  void Advance(uint64_t ms) {
    // Counts the second boundaries crossed, not ms / 1000, so short steps add up. From tick
    // 1000950 a step of 100 gives 1001050, which moves sec on by one; a step from 1000100 to
    // 1000200 leaves it alone. Second 86399 is followed by 0.
    const uint64_t before = ticks / 1000;
    ticks += ms;
    sec = static_cast<uint32_t>((sec + ticks / 1000 - before) % 86400);
  }
};

class RecordingHost : public IPublishHost {
 public:
  // Guards the three lists while the engine adds to them. The lists are public, so a test that
  // reads them while a publishing thread runs must take this lock itself.
  std::mutex m;
  std::vector<std::string> status;
  std::vector<uint32_t> graph;
  std::vector<std::string> sounds;
  void SetStatus(const std::string& text) override {
    std::lock_guard<std::mutex> l(m);
    status.push_back(text);
  }
  void PostGraphEvent(uint32_t kind) override {
    std::lock_guard<std::mutex> l(m);
    graph.push_back(kind);
  }
  void PlaySound(const std::string& file) override {
    std::lock_guard<std::mutex> l(m);
    sounds.push_back(file);
  }
};

class FakeSettings : public IPublishSettings {
 public:
  bool enabled = true;
  uint32_t quality = 52;
  std::map<std::string, FtpServerInfo> ftp;
  std::map<std::string, SmtpServerInfo> smtp;
  bool PublishingEnabled() override { return enabled; }
  uint32_t JpegQuality() override { return quality; }
  // The name must match in case as well, and out is left untouched when there is no such server.
  bool FindFtpServer(const std::string& name, FtpServerInfo& out) override {
    auto it = ftp.find(name);
    if (it == ftp.end()) return false;
    out = it->second;
    return true;
  }
  bool FindSmtpServer(const std::string& name, SmtpServerInfo& out) override {
    auto it = smtp.find(name);
    if (it == smtp.end()) return false;
    out = it->second;
    return true;
  }
};

// Images of a fixed size whose "encoding" is the text "<name> <w>x<h> q<quality> <file>".
class FakeImages : public IPublishImages {
 public:
  struct Size {
    uint32_t w, h;
  };
  std::map<std::string, Size> images;
  std::vector<std::string> composed;
  bool failEncode = false;
  // The request is noted even when the image does not exist, so composed also shows the failed
  // attempts.
  bool ComposeImage(const std::string& name) override {
    composed.push_back(name);
    return images.count(name) != 0;
  }
  bool PictureSize(const std::string& name, uint32_t& w, uint32_t& h) override {
    auto it = images.find(name);
    if (it == images.end()) return false;
    w = it->second.w;
    h = it->second.h;
    return true;
  }
  // A zero in either dimension selects the image's own size for both: 100x0 of a 320x240 image is
  // rendered as 320x240. SavePicture has no quality to give and passes -1, which shows as "q-1".
  // Callers check that the image exists first, because images[name] would add an entry for an
  // unknown name.
  std::string Render(const std::string& name, uint32_t w, uint32_t h, const std::string& file, int quality) {
    const Size s = images[name];
    if (!w || !h) {
      w = s.w;
      h = s.h;
    }
    return name + " " + std::to_string(w) + "x" + std::to_string(h) + " q" + std::to_string(quality) + " " + file;
  }
  PictureResult EncodePicture(const std::string& name, uint32_t w, uint32_t h, const std::string& file, int quality,
                              std::vector<uint8_t>& out, std::string& error) override {
    // A missing image is reported ahead of failEncode, and without an error text.
    if (!images.count(name)) return PictureResult::kNoImage;
    if (failEncode) {
      error = "Unknown image format";
      return PictureResult::kFailed;
    }
    const std::string s = Render(name, w, h, file, quality);
    out.assign(s.begin(), s.end());
    return PictureResult::kDone;
  }
  PictureResult SavePicture(const std::string& name, uint32_t w, uint32_t h, const std::string& path,
                            std::string& error) override;
  bool WriteClipFrame(const std::string& name, IClipWriter& writer) override {
    if (!images.count(name)) return false;
    // One pixel will do, since FakeClipWriter ignores the contents and size of a frame.
    uint8_t pixel[4] = {1, 2, 3, 0};
    return writer.WriteFrame(pixel, 1, 1, 4);
  }
};

class FakeMotion : public IMotionStamps {
 public:
  std::map<uint32_t, uint32_t> stamps;
  // A driver without an entry returns false, which differs from a known driver whose stamp is 0.
  bool DetectionStamp(uint32_t driver, uint32_t& stamp) override {
    auto it = stamps.find(driver);
    if (it == stamps.end()) return false;
    stamp = it->second;
    return true;
  }
};

// A clip writer that writes a small text file: one line per frame.
class FakeClipWriter : public IClipWriter {
 public:
  std::string file;
  uint32_t frames = 0;
  uint32_t fourCC = 0, rate = 0, scale = 0;
  // The file name doubles as the open flag. Close clears only the name, so frames, rate, scale and
  // fourCC can still be checked afterwards; the next Open resets them.
  bool IsOpen() const override { return !file.empty(); }
  bool Open(const std::string& path, uint32_t, uint32_t, uint32_t r, uint32_t s, uint32_t cc,
            const std::vector<uint8_t>&) override;
  bool WriteFrame(const uint8_t*, uint32_t, uint32_t, uint32_t) override;
  std::string FileName() const override { return file; }
  bool Close() override {
    file.clear();
    return true;
  }
};

// An FTP server named `name` that a peer started by the test runs on 127.0.0.1:`port`.
inline FtpServerInfo LoopbackFtp(const std::string& name, int port, const std::string& username,
                                 const std::string& password) {
  FtpServerInfo server;
  server.name = name;
  server.address = "127.0.0.1";
  server.port = static_cast<uint32_t>(port);
  server.username = username;
  server.password = password;
  return server;
}

// Holds copies of the server and the uploaded bytes, so it stays valid after the upload's buffer
// is released.
struct FtpCall {
  FtpServerInfo server;
  std::string remotePath;
  std::string data;
};

class FakeFtp : public IFtpUploader {
 public:
  // Points at a list owned elsewhere and must be set before StartUpload, which uses it unchecked.
  std::vector<FtpCall>* calls = nullptr;
  bool busy = false;
  bool stayBusy = false;  // a slow server: connected after the first upload
  FtpStart result = FtpStart::kStarted;
  bool IsBusy() override { return busy; }
  FtpStart StartUpload(const FtpServerInfo& server, const std::string& remotePath,
                       std::shared_ptr<const std::vector<uint8_t>> data, const std::string&,
                       BeforeStoreFn) override {
    // The call is recorded whatever result says, so a refused start is listed too. With stayBusy
    // set, busy turns true here and stays so until a test clears it. The BeforeStoreFn is never
    // run.
    calls->push_back({server, remotePath, std::string(data->begin(), data->end())});
    if (stayBusy) busy = true;
    return result;
  }
};

struct UrlCall {
  std::string url, user, password;
  bool passive;
  std::string data;
};

class FakeUrl : public IUrlUploader {
 public:
  std::vector<UrlCall>* calls = nullptr;
  uint32_t reportStatus = kPubTransferDone;
  std::string reportReply;  // the server's last reply of a failure; empty: never reached
  bool IsBusy() override { return false; }
  void Cancel() override {}
  bool StartUpload(const std::string& url, const std::string& user, const std::string& password, bool passive,
                   std::shared_ptr<const std::vector<uint8_t>> data, DoneFn done, BeforeStoreFn) override {
    calls->push_back({url, user, password, passive, std::string(data->begin(), data->end())});
    // The callback runs inside StartUpload, before it returns, so the caller must be ready for the
    // outcome by then. A failed transfer is told through reportStatus alone; the return value is
    // true either way.
    if (done) done(reportStatus, reportReply, "Couldn't connect to server");
    return true;
  }
};

class FakeMail : public IMailSender {
 public:
  std::vector<MailRequest>* sent = nullptr;
  bool accept = true;
  bool Send(const MailRequest& r) override {
    // Recorded before the answer is given, so a mail refused with accept == false is in the list
    // as well.
    sent->push_back(r);
    return accept;
  }
};

// The objects made here keep pointers to this factory's lists, so it must stay in place while they
// live. The settings are copied when an object is made: changing slowFtp or urlStatus later
// affects only objects created after that.
class FakeFactory : public IPubObjectFactory {
 public:
  std::vector<FtpCall> ftpCalls;
  std::vector<UrlCall> urlCalls;
  std::vector<MailRequest> mails;
  bool slowFtp = false;
  uint32_t urlStatus = kPubTransferDone;
  std::string urlReply;
  int clipsMade = 0;
  std::unique_ptr<IFtpUploader> NewFtpUploader() override {
    auto f = std::make_unique<FakeFtp>();
    f->calls = &ftpCalls;
    f->stayBusy = slowFtp;
    return f;
  }
  std::unique_ptr<IUrlUploader> NewUrlUploader(const std::string&) override {
    auto u = std::make_unique<FakeUrl>();
    u->calls = &urlCalls;
    u->reportStatus = urlStatus;
    u->reportReply = urlReply;
    return u;
  }
  std::unique_ptr<IClipWriter> NewClipWriter() override {
    ++clipsMade;
    return std::make_unique<FakeClipWriter>();
  }
  std::unique_ptr<IMailSender> NewMailSender() override {
    auto m = std::make_unique<FakeMail>();
    m->sent = &mails;
    return m;
  }
};

// Records every firing; a scripted result per type.
class FakeTransports : public IPublishTransports {
 public:
  // A copy of the task's fields at the moment of delivery, so later changes to the task or its
  // removal do not alter the record.
  struct Firing {
    std::string image;
    uint32_t type;
    std::string name, thumbName, clip, thumbClip;
    uint64_t ticks;
    uint32_t sec;
  };
  std::vector<Firing> firings;
  // May be null, as when a test runs the engine on real time; the firings then carry 0 for ticks
  // and sec.
  FakeClock* clock = nullptr;
  bool result = true;
  bool throwOnce = false;
  std::function<void(PUBINFO&)> during;  // runs inside the delivery
  // The order matters: the firing is recorded first, so it is listed even if the delivery then
  // throws or returns false. The during hook sees the task next and may change it.
  bool Record(PUBINFO& t) {
    firings.push_back({t.image, t.type, t.expandedName, t.expandedThumbName, t.clipFile, t.thumbClipFile,
                       clock ? clock->ticks : 0, clock ? clock->sec : 0});
    if (during) during(t);
    if (throwOnce) {
      // Cleared before the throw so that just one delivery fails this way and the next goes
      // through.
      throwOnce = false;
      throw std::runtime_error("transport");
    }
    return result;
  }
  // All three methods record alike; the type in a firing is the task's own and does not show which
  // method was called.
  bool PublishFtp(PUBINFO& t) override { return Record(t); }
  bool PublishEmail(PUBINFO& t) override { return Record(t); }
  bool PublishDisk(PUBINFO& t) override { return Record(t); }
};

// The whole set, wired into a context.
struct PublishRig {
  CPubList list;
  FakeClock clock;
  RecordingHost host;
  FakeSettings settings;
  FakeImages images;
  FakeMotion motion;
  FakeFactory factory;
  FakeTransports transports;
  std::string cacheFolder;

  PublishContext Context() {
    // Every call points the transports back at the fake clock, so a test that wants another clock
    // or none sets it after calling Context().
    transports.clock = &clock;
    PublishContext c;
    c.list = &list;
    c.clock = &clock;
    c.host = &host;
    c.settings = &settings;
    c.images = &images;
    c.motion = &motion;
    c.factory = &factory;
    c.transports = &transports;
    // Copied, unlike the parts above, so cacheFolder has to be set before this call.
    c.cacheFolder = cacheFolder;
    return c;
  }
};

// A small tmpfs mounted at `at` while the object lives, in a mount namespace of this test
// process's own (threads started from here on see it; nothing outside does, and it goes with
// the process). Not mounted without the rights to mount.
class SmallTmpfs {
 public:
  SmallTmpfs(const std::string& at, const char* size);
  ~SmallTmpfs();
  // Tests should ask this before relying on the size limit, since a failed mount leaves the
  // ordinary directory in use.
  bool Mounted() const { return mounted_; }

 private:
  // Kept for the destructor, which unmounts this path only if the mount succeeded.
  std::string at_;
  bool mounted_ = false;
};

// Writes to `path` until its file system is full; false when the file cannot be made.
bool FillDisk(const std::string& path);

// A new task with the defaults and the given type, image and interval.
PUBINFO MakeTask(uint32_t type, const std::string& image, uint32_t interval, uint32_t f1 = 0);
