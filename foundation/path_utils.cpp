#include "foundation/path_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/base64.h"
#include "foundation/md5.h"
#include "platform/dir_walk.h"
#include "platform/files.h"
#include "platform/program_folder.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The position of the last '\' or lone '/' (not part of "//"), or npos.
size_t LastNameSeparator(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    const char c = path[i];
    if (c == '\\') return i;
    if (c == '/') {
      const bool pair = (i > 0 && path[i - 1] == '/') || (i + 1 < path.size() && path[i + 1] == '/');
      if (!pair) return i;
    }
  }
  return std::string_view::npos;
}

size_t LastSeparator(std::string_view path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (IsSeparator(path[i])) return i;
  }
  return std::string_view::npos;
}

// Position of the (n+1)-th separator, or npos.
size_t NthSeparator(uint32_t n, std::string_view path) {
  uint32_t seen = 0;
  for (size_t i = 0; i < path.size(); ++i) {
    if (IsSeparator(path[i]) && seen++ == n) return i;
  }
  return std::string_view::npos;
}

// Length of the valid UTF-8 sequence starting at text[i], or 0.
size_t Utf8SequenceLength(const std::string& text, size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  size_t length;
  uint32_t min;
  uint32_t cp;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, min = 0x80, cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, min = 0x800, cp = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, min = 0x10000, cp = b & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (c & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct SchemeInfo {
  const char* name;
  int number;
  uint16_t port;
};
constexpr SchemeInfo kSchemes[] = {
    {"ftp", INTERNET_SCHEME_FTP, 21},          {"gopher", INTERNET_SCHEME_GOPHER, 70},
    {"http", INTERNET_SCHEME_HTTP, 80},        {"https", INTERNET_SCHEME_HTTPS, 443},
    {"file", INTERNET_SCHEME_FILE, 0},         {"news", INTERNET_SCHEME_NEWS, 0},
    {"mailto", INTERNET_SCHEME_MAILTO, 0},     {"socks", INTERNET_SCHEME_SOCKS, 1080},
    {"javascript", INTERNET_SCHEME_JAVASCRIPT, 0}, {"vbscript", INTERNET_SCHEME_VBSCRIPT, 0},
    {"res", INTERNET_SCHEME_RES, 0},
};

constexpr size_t kShortField = 259;
constexpr size_t kLongField = 1039;

bool Bounded(const URLPARTS& p) {
  return p.scheme.size() <= kShortField && p.host.size() <= kShortField && p.user.size() <= kShortField &&
         p.password.size() <= kShortField && p.path.size() <= kLongField && p.extra.size() <= kLongField;
}

bool DecodeField(std::string& field) {
  field = UrlDecode(field);
  return field.find('\0') == std::string::npos;
}

std::string Native(std::string_view path) { return platform::NativePath(path); }

}  // namespace

std::string GetFileNamePart(std::string_view path, bool stripExtension) {
  const size_t sep = LastNameSeparator(path);
  std::string name(sep == std::string_view::npos ? path : path.substr(sep + 1));
  if (stripExtension) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
  }
  return name;
}

bool GetDirectoryPart(std::string_view path, std::string& out) {
  const size_t sep = LastSeparator(path);
  if (sep == std::string_view::npos) {
    out.clear();
    return false;
  }
  out.assign(path.substr(0, sep));
  return true;
}

std::string GetDirectoryPart(std::string_view path) {
  std::string out;
  GetDirectoryPart(path, out);
  return out;
}

std::string BuildPath(std::string_view first, std::string_view second, char separator) {
  std::string out(first);
  size_t skip = 0;
  while (skip < second.size() && (IsSeparator(second[skip]) || second[skip] == separator)) ++skip;
  second.remove_prefix(skip);
  if (!second.empty()) {
    if (!out.empty() && !IsSeparator(out.back()) && out.back() != separator) out.push_back(separator);
    out.append(second);
  }
  const bool rooted = !out.empty() && (IsSeparator(out.front()) || out.front() == separator);
  while (!out.empty() && (IsSeparator(out.back()) || out.back() == separator)) out.pop_back();
  // The root alone keeps its separator; an empty result would mean the current folder.
  if (out.empty() && rooted) out.push_back(separator);
  for (char& c : out) {
    if (IsSeparator(c)) c = separator;
  }
  return out;
}

std::string BuildUrlPath(std::string_view first, std::string_view second) { return BuildPath(first, second, '/'); }

std::string_view GetFileExtension(std::string_view path) {
  const size_t sep = LastSeparator(path);
  const size_t start = sep == std::string_view::npos ? 0 : sep + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot < start) return path.substr(path.size());
  return path.substr(dot + 1);
}

bool IsFileExtension(std::string_view path, const char* extension, size_t count) {
  const std::string ext(GetFileExtension(path));
  if (!extension || !*extension) return ext.empty();
  return std::strncmp(ext.c_str(), extension, count) == 0;
}

bool GetPathHead(uint32_t n, std::string_view path, std::string& out) {
  out.clear();
  const size_t at = NthSeparator(n, path);
  if (at == std::string_view::npos) return false;
  out.assign(path.substr(0, at));
  return true;
}

bool GetPathTail(uint32_t n, std::string_view path, std::string& out) {
  out.clear();
  size_t at = NthSeparator(n, path);
  if (at == std::string_view::npos) return false;
  while (at < path.size() && IsSeparator(path[at])) ++at;
  out.assign(path.substr(at));
  return true;
}

std::string QuoteString(std::string_view text, char quote, bool escape) {
  std::string out(1, quote);
  for (char c : text) {
    if (escape && c == quote) out.push_back('\\');
    out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

std::string UnquoteString(std::string_view text, char quote, char escape) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (escape && c == escape && i + 1 < text.size() && text[i + 1] == quote) {
      out.push_back(quote);
      ++i;
    } else if (c != quote) {
      out.push_back(c);
    }
  }
  return out;
}

void CleanFileName(std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 128) {
      const size_t n = Utf8SequenceLength(text, i);
      if (n) {
        i += n - 1;
      } else {
        text[i] = '_';
      }
      continue;
    }
    switch (c) {
      case '\\': case '/': case '*': case ':': case ';': text[i] = '-'; break;
      case '?': case 127: text[i] = '_'; break;
      case '"': text[i] = '\''; break;
      case '<': text[i] = '['; break;
      case '>': text[i] = ']'; break;
      case '|': text[i] = '!'; break;
      default:
        if (c < 32) text[i] = '_';
        break;
    }
  }
}

std::string UrlDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexValue(text[i + 1]) << 4 | HexValue(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

namespace {

std::string UrlEncode(std::string_view text, bool keepSlashes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~' || (keepSlashes && c == '/');
    if (unreserved) {
      out += ch;
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

}  // namespace

std::string UrlEncodeSegment(std::string_view segment) { return UrlEncode(segment, false); }

std::string UrlEncodePath(std::string_view path) { return UrlEncode(path, true); }

bool CrackUrl(std::string_view url, URLPARTS& parts, bool decode) {
  parts = URLPARTS{};
  if (url.find('\0') != std::string_view::npos) return false;
  const size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > kShortField) return false;
  std::string scheme;
  for (size_t i = 0; i < colon; ++i) {
    const char c = url[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alpha && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) return false;
    scheme.push_back(alpha ? static_cast<char>(c | 0x20) : c);
  }
  const SchemeInfo* info = nullptr;
  for (const SchemeInfo& s : kSchemes) {
    if (scheme == s.name) info = &s;
  }
  if (!info) return false;
  parts.scheme = scheme;
  parts.schemeNumber = info->number;
  parts.port = info->port;

  std::string_view rest = url.substr(colon + 1);
  if (rest.substr(0, 2) == "//") {
    rest.remove_prefix(2);
    const size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      const std::string_view userinfo = authority.substr(0, at);
      const size_t split = userinfo.find(':');
      parts.user.assign(userinfo.substr(0, split));
      if (split != std::string_view::npos) parts.password.assign(userinfo.substr(split + 1));
      authority.remove_prefix(at + 1);
    }
    std::string_view portText;
    if (!authority.empty() && authority.front() == '[') {
      const size_t close = authority.find(']');
      if (close == std::string_view::npos) return false;
      parts.host.assign(authority.substr(1, close - 1));
      const std::string_view after = authority.substr(close + 1);
      if (!after.empty()) {
        if (after.front() != ':') return false;
        portText = after.substr(1);
      }
    } else {
      const size_t portColon = authority.rfind(':');
      parts.host.assign(authority.substr(0, portColon));
      if (portColon != std::string_view::npos) portText = authority.substr(portColon + 1);
    }
    if (!portText.empty()) {
      if (portText.size() > 5) return false;
      uint32_t port = 0;
      for (char c : portText) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + static_cast<uint32_t>(c - '0');
      }
      if (port > 65535) return false;
      parts.port = static_cast<uint16_t>(port);
    }
  }
  const size_t extraAt = rest.find_first_of("?#");
  parts.path.assign(rest.substr(0, extraAt));
  if (extraAt != std::string_view::npos) parts.extra.assign(rest.substr(extraAt));
  if (decode) {
    for (std::string* field : {&parts.host, &parts.user, &parts.password, &parts.path, &parts.extra}) {
      if (!DecodeField(*field)) {
        parts = URLPARTS{};
        return false;
      }
    }
  }
  if (!Bounded(parts)) {
    parts = URLPARTS{};
    return false;
  }
  return true;
}

std::string GetProgramDirectory() {
  std::string folder = platform::ProgramFolder();
  if (!folder.empty()) return folder;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) return cwd;
  return {};
}

bool PathExists(std::string_view path) {
  const std::string native = Native(path);
  const size_t slash = native.rfind('/');
  const std::string last = slash == std::string::npos ? native : native.substr(slash + 1);
  if (last.find_first_of("*?") != std::string::npos) {
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
    std::vector<platform::DirEntry> entries;
    if (!platform::ListFolder(folder, entries)) return false;
    for (const auto& e : entries) {
      if (platform::MatchFilePattern(e.name, last)) return true;
    }
    return false;
  }
  struct stat st {};
  return !native.empty() && lstat(native.c_str(), &st) == 0;
}

bool IsFile(std::string_view path) {
  struct stat st {};
  const std::string native = Native(path);
  return !native.empty() && stat(native.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::string FindFileNoCase(std::string_view path) {
  std::string native = Native(path);
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  struct stat st {};
  if (native.empty()) return {};
  if (lstat(native.c_str(), &st) == 0) return native;
  const size_t slash = native.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : native.substr(0, slash));
  const std::string name = slash == std::string::npos ? native : native.substr(slash + 1);
  const std::string found = platform::FindNameNoCase(folder, name);
  if (found.empty()) return {};
  if (slash == std::string::npos) return found;
  return (folder == "/" ? "" : folder) + "/" + found;
}

bool CreateDirectoryTree(std::string_view path) {
  std::string native = Native(path);
  // A drive ("C:") at the front means nothing here.
  if (native.size() >= 2 && native[1] == ':' && ((native[0] | 0x20) >= 'a' && (native[0] | 0x20) <= 'z')) {
    native.erase(0, 2);
  }
  if (native.empty()) return false;
  return platform::MakeFolders(native, 0755);
}

bool DeleteDirectoryTree(std::string_view folder, bool keepFiles, bool recursive, bool keepFolder) {
  return platform::DeleteTree(Native(folder), keepFiles, recursive, keepFolder);
}

bool CopyDirectoryTree(std::string_view from, std::string_view to, bool recursive) {
  return platform::CopyTree(Native(from), Native(to), recursive);
}

uint32_t CountFiles(std::string_view path, std::string_view pattern) {
  const std::string native = Native(path);
  struct stat st {};
  if (native.empty() || stat(native.c_str(), &st) != 0) return 0;
  if (!S_ISDIR(st.st_mode)) return 1;
  std::vector<platform::DirEntry> entries;
  if (!platform::ListFolder(native, entries)) return 0;
  const std::string_view match = pattern.empty() ? std::string_view("*.*") : pattern;
  uint32_t count = 0;
  for (const auto& e : entries) {
    if (e.kind == platform::DirEntry::kFolder) continue;
    if (e.kind == platform::DirEntry::kSymlink) {
      struct stat target {};
      if (stat((native + "/" + e.name).c_str(), &target) == 0 && S_ISDIR(target.st_mode)) continue;
    }
    if (platform::MatchFilePattern(e.name, match)) ++count;
  }
  return count;
}

bool MakeTempFileName(std::string& out) {
  out.clear();
  std::string folder = "/tmp";
  if (const char* tmp = std::getenv("TMPDIR"); tmp && *tmp) folder = tmp;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!platform::MakeFolders(folder, 0700)) return false;
  std::string name = (folder == "/" ? "" : folder) + "/~KVXXXXXX";
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  out = name;
  return true;
}

std::string MakeHashedFileName(std::string_view text, std::string_view folder) {
  const std::string_view hashed = text.substr(0, 1023);
  CMd5 md5;
  md5.Init();
  md5.Update(hashed.data(), hashed.size());
  md5.Final();
  uint8_t digest[16];
  md5.StateBytes(digest);
  char encoded[32];
  Base64Encode(encoded, sizeof encoded, digest, sizeof digest);
  std::string name(encoded);
  CleanFileName(name);
  if (!folder.empty()) name = BuildPath(folder, name, '\\');
  const std::string_view ext = GetFileExtension(text);
  if (!ext.empty()) {
    name.push_back('.');
    name.append(ext);
  }
  return name;
}

bool LoadResourceData(std::string_view name, std::string& out) {
  out.clear();
  const std::string path = platform::FindResourceFile(name);
  return !path.empty() && platform::ReadWholeFile(path, out);
}

bool WriteResourceToFile(std::string_view fileName, std::string_view name, bool force) {
  const std::string target = Native(fileName);
  if (!force && PathExists(target)) return false;
  std::string data;
  if (!LoadResourceData(name, data)) return false;
  return platform::AtomicReplaceFile(target, data);
}

std::string FormatErrorText(uint32_t code, const char* format) {
  const std::string text = code ? platform::ErrnoText(static_cast<int>(code)) : "Unknown Error";
  std::string out = format ? format : "Error Code: %lu\r\n%s";
  if (const size_t at = out.find("%lu"); at != std::string::npos) out.replace(at, 3, std::to_string(code));
  // The text is inserted last, so a '%' inside it is never read as a code.
  if (const size_t at = out.find("%s"); at != std::string::npos) out.replace(at, 2, text);
  return out;
}
