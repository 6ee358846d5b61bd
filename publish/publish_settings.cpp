#include "publish/publish_settings.h"

#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/mutex_lock.h"
#include "foundation/protected_password.h"
#include "net/host_port.h"

namespace {

std::string Text(const CConfigFile& file, const CFGGROUP* group, const char* name) {
  std::string out;
  if (!file.GetString(group, name, out)) out.clear();
  return out;
}

uint32_t Number(const CConfigFile& file, const CFGGROUP* group, const char* name, uint32_t def) {
  uint32_t value = def;
  file.GetDword(group, name, &value);
  return value;
}

// Stored passwords are protected; a plain one from an old file is read as it is. One that
// was set but cannot be opened is said here, at its use, and the server is not used: an
// empty password is not what the user set.
bool Password(const CConfigFile& file, const CFGGROUP* group, const char* kind, std::string& plain) {
  std::string why;
  if (UnprotectPassword(Text(file, group, "Password"), plain, &why)) return true;
  LogMessage(group->name,
             "The stored password of the " + std::string(kind) + " \"" + group->name + "\" cannot be read: " + why +
                 ". It must be typed again in the server's settings; nothing is sent to the server until then.",
             {}, kLogError);
  return false;
}

}  // namespace

CConfigPublishSettings::CConfigPublishSettings(CConfigFile& main, CConfigFile& ftp, CConfigFile& smtp)
    : main_(main), ftp_(ftp), smtp_(smtp) {}

bool CConfigPublishSettings::PublishingEnabled() {
  CMutexGuard guard(main_.Mutex());
  if (!guard) return false;
  uint32_t on = 0;
  main_.GetGroupDword("Settings", "EnablePublishing", &on);
  return on != 0;
}

uint32_t CConfigPublishSettings::JpegQuality() {
  uint32_t quality = 52;
  CMutexGuard guard(main_.Mutex());
  if (guard) main_.GetGroupDword("Settings", "JpegQuality", &quality);
  return quality;
}

bool CConfigPublishSettings::FindFtpServer(const std::string& name, FtpServerInfo& out) {
  CMutexGuard guard(ftp_.Mutex());
  if (!guard) return false;
  const CFGGROUP* group = ftp_.FindGroup(name.c_str());
  if (!group) return false;
  out.name = group->name;
  out.address = Text(ftp_, group, "Address");
  out.folder = Text(ftp_, group, "Folder");
  out.username = Text(ftp_, group, "Username");
  if (!Password(ftp_, group, "FTP server", out.password)) return false;
  out.port = Number(ftp_, group, "Port", 21);
  // A port in the address ("127.0.0.1:2121") is the one the user meant, on every path.
  uint32_t named = 0;
  std::string host;
  if (SplitHostPort(out.address, &host, &named) && named != 0) {
    out.address = host;
    out.port = named;
  }
  out.passive = Number(ftp_, group, "Passive", 1);
  out.rename = Number(ftp_, group, "Rename", 0);
  return true;
}

bool CConfigPublishSettings::FindSmtpServer(const std::string& name, SmtpServerInfo& out) {
  CMutexGuard guard(smtp_.Mutex());
  if (!guard) return false;
  const CFGGROUP* group = smtp_.FindGroup(name.c_str());
  if (!group) return false;
  out.address = Text(smtp_, group, "Address");
  // "host:port" as the server wizard takes it; port 25 otherwise.
  out.port = 25;
  uint32_t named = 0;
  std::string host;
  if (SplitHostPort(out.address, &host, &named) && named != 0) {
    out.address = host;
    out.port = named;
  }
  out.username = Text(smtp_, group, "Username");
  if (!Password(smtp_, group, "e-mail server", out.password)) return false;
  // A server without the value is shown as requiring a login (the server wizard's default), so it
  // must log in too.
  out.login = Number(smtp_, group, "Login", 1);
  out.authDetect = Number(smtp_, group, "AuthDetect", 1);
  out.authType = Number(smtp_, group, "AuthType", 0);
  return true;
}
