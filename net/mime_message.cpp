#include "net/mime_message.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <ctime>
#include <string_view>
#include <vector>

#include "foundation/base64.h"
#include "foundation/date_time.h"
#include "foundation/event_log.h"
#include "foundation/md5.h"
#include "platform/files.h"

namespace {

constexpr size_t kMaxField = 1023;
std::atomic<uint32_t> g_boundaries{0};

bool HasLineBreak(const char* text) { return text && strpbrk(text, "\r\n") != nullptr; }

void RefuseLineBreak() {
  LogMessage("E-mail", "Refused a subject, header or file name holding a line break", nullptr, kLogError);
}

// The headers whose values are address lists.
bool IsAddressHeader(const char* name) {
  for (const char* h : {"To", "Cc", "Bcc", "From"}) {
    if (strcasecmp(name, h) == 0) return true;
  }
  return false;
}

// ASCII only, whatever the locale says of bytes above 127.
bool IsAsciiAlnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsLocalChar(char c) {
  // RFC 5322 atext, and the dots between its atoms.
  return IsAsciiAlnum(c) || (c != '\0' && strchr("!#$%&'*+-/=?^_`{|}~.", c) != nullptr);
}

bool IsDomainChar(char c) { return IsAsciiAlnum(c) || c == '-' || c == '.' || c == '_'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// One entry of an address list as typed: `name <local@domain>`, `local@domain`, or a
// quoted name before either. Entries end at ',' or ';' outside quotes and brackets.
struct AddressEntry {
  std::string name, local, domain;
  std::string text;  // the entry as typed, trimmed
  bool valid = false;
};

// The display name as meant: quotes taken off (with their backslash escapes), control
// characters dropped.
std::string NameOf(std::string_view raw) {
  raw = Trim(raw);
  const bool quoted = raw.size() >= 2 && ((raw.front() == '"' && raw.back() == '"') ||
                                          (raw.front() == '\'' && raw.back() == '\''));
  if (quoted) raw = raw.substr(1, raw.size() - 2);
  std::string out;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (quoted && c == '\\' && i + 1 < raw.size()) c = raw[++i];
    else if (!quoted && c == '"') continue;
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    out += c;
  }
  return std::string(Trim(out));
}

bool SplitAddress(std::string_view address, std::string* local, std::string* domain) {
  const size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  const std::string_view l = address.substr(0, at), d = address.substr(at + 1);
  for (char c : l)
    if (!IsLocalChar(c)) return false;
  for (char c : d)
    if (!IsDomainChar(c)) return false;
  if (l.front() == '.' || l.back() == '.' || d.front() == '.' || d.back() == '.') return false;
  local->assign(l);
  domain->assign(d);
  return true;
}

// Whether another address follows in the list before the next ',' or ';': an '@' outside
// quotes (a display name may hold one in quotes).
bool AddressFollows(std::string_view list, size_t from) {
  bool quote = false, angle = false;
  for (size_t i = from; i < list.size(); ++i) {
    const char c = list[i];
    if (quote) {
      if (c == '\\' && i + 1 < list.size()) ++i;
      else if (c == '"') quote = false;
    } else if (c == '"') {
      quote = true;
    } else if (c == '<') {
      angle = true;
    } else if (c == '>') {
      angle = false;
    } else if (c == '@') {
      return true;
    } else if (!angle && (c == ',' || c == ';')) {
      return false;
    }
  }
  return false;
}

// Reads the entry that starts at `from`; returns the offset after it and its separator.
// Entries are separated by ',' or ';', and also by blanks where one address ends and
// another follows ("a@example.com b@example.com", "A <a@example.com> B <b@example.com>"),
// so that no recipient is taken for the next one's display name.
size_t ReadEntry(std::string_view list, size_t from, AddressEntry* entry) {
  bool quote = false, angle = false, wordHasAt = false, split = false;
  size_t end = from;
  for (; end < list.size(); ++end) {
    const char c = list[end];
    if (quote) {
      if (c == '\\' && end + 1 < list.size()) ++end;
      else if (c == '"') quote = false;
    } else if (c == '"') {
      quote = true;
    } else if (c == '<') {
      angle = true;
    } else if (c == '>') {
      angle = false;
      if (AddressFollows(list, end + 1)) {
        ++end;
        split = true;
        break;
      }
    } else if (angle) {
      continue;
    } else if (c == ',' || c == ';') {
      break;
    } else if (c == '@') {
      wordHasAt = true;
    } else if (c == ' ' || c == '\t') {
      if (wordHasAt && AddressFollows(list, end)) {
        split = true;
        break;
      }
      wordHasAt = false;
    }
  }
  const std::string_view text = Trim(list.substr(from, end - from));
  *entry = AddressEntry();
  entry->text.assign(text);
  // The angle brackets outside quotes, if any.
  size_t open = std::string_view::npos;
  quote = false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (quote) {
      if (text[i] == '\\') ++i;
      else if (text[i] == '"') quote = false;
    } else if (text[i] == '"') {
      quote = true;
    } else if (text[i] == '<') {
      open = i;
      break;
    }
  }
  if (open != std::string_view::npos) {
    const size_t close = text.find('>', open + 1);
    if (close != std::string_view::npos &&
        SplitAddress(Trim(text.substr(open + 1, close - open - 1)), &entry->local, &entry->domain)) {
      entry->name = NameOf(text.substr(0, open));
      entry->valid = true;
    }
  } else {
    // A bare address: the last word with an at sign; what comes before it is a name.
    size_t start = text.size();
    while (start > 0 && text[start - 1] != ' ' && text[start - 1] != '\t') --start;
    if (SplitAddress(text.substr(start), &entry->local, &entry->domain)) {
      entry->name = NameOf(text.substr(0, start));
      entry->valid = true;
    }
  }
  return split || end >= list.size() ? end : end + 1;
}

struct MimeRow {
  const char* extension;
  const char* type;
};

// Searched in this order; a row matches when the extension begins with its text.
constexpr MimeRow kMimeTypes[] = {
    {"aif", "audio/x-aiff"}, {"aiff", "audio/x-aiff"}, {"aifc", "audio/x-aiff"},
    {"au", "audio/basic"}, {"snd", "audio/basic"}, {"avi", "video/x-msvideo"},
    {"bas", "text/plain"}, {"bat", "text/plain"}, {"bin", "application/octet-stream"},
    {"bmp", "image/bmp"}, {"cer", "application/x-x509-ca-cert"}, {"class", "application/java-class"},
    {"cmd", "text/plain"}, {"com", "application/octet-stream"}, {"css", "text/css"},
    {"doc", "application/msword"}, {"eml", "message/rfc822"}, {"etx", "text/x-setext"},
    {"evy", "application/envoy"}, {"exe", "application/x-msdownload"}, {"gif", "image/gif"},
    {"gz", "application/x-gzip"}, {"htm", "text/html"}, {"html", "text/html"},
    {"ief", "image/ief"}, {"jar", "application/java-archive"}, {"jardiff", "application/x-java-archive-diff"},
    {"java", "text/x-java-source"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
    {"jpe", "image/jpeg"}, {"jnlp", "application/x-java-jnlp-file"}, {"js", "application/x-javascript"},
    {"mid", "audio/midi"}, {"midi", "audio/midi"}, {"mov", "video/quicktime"},
    {"qt", "video/quicktime"}, {"movie", "video/x-sgi-movie"}, {"mp3", "audio/mpeg"},
    {"mpg", "video/mpeg"}, {"mpeg", "video/mpeg"}, {"mpe", "video/mpeg"},
    {"oda", "application/oda"}, {"ogg", "application/x-ogg"}, {"pdm", "image/x-portable-bitmap"},
    {"pdf", "application/pdf"}, {"pgm", "image/x-portable-graymap"}, {"png", "image/png"},
    {"ppm", "image/x-portable-pixmap"}, {"ps", "application/postscript"}, {"eps", "application/postscript"},
    {"ai", "application/postscript"}, {"ra", "audio/x-pn-realaudio"}, {"rm", "audio/x-pn-realaudio"},
    {"ram", "audio/x-pn-realaudio"}, {"rgb", "image/x-rgb"}, {"rtf", "application/rtf"},
    {"rtx", "text/richtext"}, {"ser", "application/x-java-serialized-object"}, {"ssi", "text/x-server-parsed-html"},
    {"shtml", "text/x-server-parsed-html"}, {"swf", "application/x-shockwave-flash"}, {"tar", "application/x-tar"},
    {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"tsv", "text/tab-separated-values"},
    {"txt", "text/plain"}, {"text", "text/plain"}, {"asc", "text/plain"},
    {"usr", "application/x-x509-user-cert"}, {"vcf", "text/x-vcard"}, {"vew", "application/groupwise"},
    {"wav", "audio/wav"}, {"w61", "application/wordperfect6.1"}, {"wml", "x-world/x-vrml"},
    {"wp", "application/wordperfect"}, {"wpd", "application/wordperfect"}, {"wp5", "application/wordperfect"},
    {"w60", "application/wordperfect6.0"}, {"xml", "application/xml"}, {"zip", "application/zip"},
};
static_assert(sizeof kMimeTypes / sizeof kMimeTypes[0] == 81);

bool HasHighBytes(std::string_view text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

// Quoted-printable (RFC 2045): lines of at most 76 characters, soft breaks "=" CRLF, each
// line break of the text (CRLF or a lone LF) a CRLF, spaces before a break encoded.
std::string QuotedPrintable(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t column = 0;
  auto put = [&](const std::string& piece) {
    if (column + piece.size() > 75) {
      out += "=\r\n";
      column = 0;
    }
    out += piece;
    column += piece.size();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    if (c == '\n' || crlf) {
      out += "\r\n";
      column = 0;
      if (crlf) ++i;
      continue;
    }
    const bool lineEnds = i + 1 == text.size() || text[i + 1] == '\n' || text[i + 1] == '\r';
    const bool plain = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !lineEnds);
    if (plain) put(std::string(1, static_cast<char>(c)));
    else put(std::string{'=', kHex[c >> 4], kHex[c & 15]});
  }
  return out;
}

// A header text as it stands when it is ASCII; otherwise RFC 2047 encoded words of UTF-8
// ("=?utf-8?B?...?="), each well under 75 characters and never splitting a character, folded
// onto lines of their own.
std::string HeaderText(std::string_view text) {
  if (!HasHighBytes(text)) return std::string(text);
  constexpr size_t kChunk = 39;  // 52 base64 characters: a 64-character word, room for "Subject: "
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.size(), start + kChunk);
    while (end < text.size() && end > start + 1 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?utf-8?B?" + Base64EncodeToString(text.data() + start, end - start) + "?=";
    start = end;
  }
  return out;
}

// A parameter value as a quoted string.
std::string QuotedParameter(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// A parameter of any bytes the RFC 2231 way: UTF-8, every byte that is no attribute
// character percent-encoded, in numbered pieces that keep the header's lines short.
std::string ExtendedParameter(const std::string& name, std::string_view value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::vector<std::string> pieces(1, "utf-8''");
  for (const char ch : value) {
    const unsigned char c = static_cast<unsigned char>(ch);
    std::string one;
    if (IsAsciiAlnum(ch) || (ch != '\0' && strchr("!#$&+-.^_`|~", ch) != nullptr)) one = std::string(1, ch);
    else one = {'%', kHex[c >> 4], kHex[c & 15]};
    if (pieces.back().size() + one.size() > 60) pieces.emplace_back();
    pieces.back() += one;
  }
  if (pieces.size() == 1) return name + "*=" + pieces[0];
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i) out += ";\r\n\t";
    out += name + "*" + std::to_string(i) + "*=" + pieces[i];
  }
  return out;
}

// A name for readers that know no RFC 2231: every character outside ASCII (one UTF-8
// sequence, or a stray byte) becomes '_'.
std::string AsciiFallbackName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size();) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      out += name[i++];
      continue;
    }
    out += '_';
    size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    for (size_t k = 1; k < length && i + k < name.size(); ++k) {
      if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80) length = k;
    }
    i += length;
  }
  return out;
}

}  // namespace

bool RefuseAddressLineBreak(const char* field, const char* value) {
  // A line break in an address list would start another header ("Bcc: ...") or be
  // read as a separator between recipients.
  if (!HasLineBreak(value)) return false;
  LogMessage("E-mail", (std::string("Refused the ") + (field ? field : "") + " address: it holds a line break").c_str(),
             nullptr, kLogError);
  return true;
}

std::string AddressListProblem(const char* field, const std::string& list) {
  const std::string name = field ? field : "";
  if (list.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
    return "The " + name + " field holds a line break. Put its addresses on one line, separated by spaces, commas "
           "or semicolons.";
  AddressEntry entry;
  for (size_t pos = 0; pos < list.size();) {
    pos = ReadEntry(list, pos, &entry);
    if (!entry.valid && !entry.text.empty())
      return "\"" + entry.text + "\" in the " + name + " field is no e-mail address.";
  }
  return {};
}

bool GetMimeType(const char* fileName, std::string* contentType) {
  if (!contentType) return false;
  *contentType = "application/octet-stream";
  if (!fileName) return false;
  const char* dot = strrchr(fileName, '.');
  const char* ext = dot ? dot + 1 : fileName;
  for (const auto& row : kMimeTypes) {
    if (strncasecmp(ext, row.extension, strlen(row.extension)) == 0) {
      *contentType = row.type;
      return true;
    }
  }
  return false;
}

bool FindAddress(const char* text, std::string* name, std::string* local, std::string* domain, size_t* next) {
  if (!text) return false;
  const std::string_view list(text);
  AddressEntry entry;
  for (size_t pos = 0; pos < list.size();) {
    pos = ReadEntry(list, pos, &entry);
    if (!entry.valid) continue;
    if (name) *name = entry.name;
    if (local) *local = entry.local;
    if (domain) *domain = entry.domain;
    if (next) *next = pos;
    return true;
  }
  return false;
}

std::string FormatAddress(const std::string& name, const std::string& local, const std::string& domain) {
  std::string out;
  std::string shown;
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) continue;
    shown += c;
  }
  if (HasHighBytes(shown)) {
    // An encoded word stands for itself; quotes would hide it from mail readers.
    out += HeaderText(shown) + " ";
  } else if (!shown.empty()) {
    out += '"';
    for (char c : shown) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += "\" ";
  }
  out += "<" + local + "@" + domain + ">";
  return out;
}

std::string FormatAddressList(const char* list, const char* separator) {
  std::string out;
  if (!list) return out;
  const std::string_view text(list);
  AddressEntry entry;
  for (size_t pos = 0; pos < text.size();) {
    pos = ReadEntry(text, pos, &entry);
    if (!entry.valid) {
      // Said, not dropped in silence: the message goes to the others only.
      if (!entry.text.empty()) {
        LogMessage("E-mail", ("Refused the address \"" + entry.text + "\": it is no address").c_str(), nullptr,
                   kLogWarning);
      }
      continue;
    }
    if (!out.empty()) out += separator ? separator : "";
    out += FormatAddress(entry.name, entry.local, entry.domain);
  }
  return out;
}

size_t ExtractAddress(const char* list, size_t position, const char* open, const char* close, std::string* out) {
  if (!list || position >= strlen(list)) return 0;
  std::string local, domain;
  size_t next = 0;
  if (!FindAddress(list + position, nullptr, &local, &domain, &next)) return 0;
  if (out) *out = std::string(open ? open : "") + local + "@" + domain + (close ? close : "");
  return position + next;
}

std::string CMimeMessage::FormatDate(const SYSTEMTIME& t, long offsetSeconds) {
  const long minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  char text[96];
  snprintf(text, sizeof text, "%s, %u %s %u %02u:%02u:%02u %c%02ld%02ld", ShortDayName(t.wDayOfWeek), t.wDay,
           t.wMonth == 0 ? "Inv" : ShortMonthName(t.wMonth), t.wYear, t.wHour, t.wMinute, t.wSecond,
           offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text;
}

std::string CMimeMessage::MakeBoundary() {
  CMd5 md5;
  md5.Init();
  md5.AddEntropy("Mime (October 4, 2002)");
  SYSTEMTIME now;
  GetLocalTime(&now);
  const unsigned long dateCode = ((now.wYear % 16u) * 16u + now.wMonth) * 256u + now.wDay;
  char text[128];
  snprintf(text, sizeof text, "----_=_NextPart_%03lX_%04lX_%08lX.%08lX.%08lX%08lX",
           static_cast<unsigned long>(g_boundaries.fetch_add(1)), dateCode, static_cast<unsigned long>(md5.state[0]),
           static_cast<unsigned long>(md5.state[1]), static_cast<unsigned long>(md5.state[2]),
           static_cast<unsigned long>(md5.state[3]));
  return text;
}

void CMimeMessage::Clear() {
  parts_.clear();
  attachments_ = counted_ = 0;
}

MIMEPART* CMimeMessage::AddPart(std::unique_ptr<MIMEPART> part) {
  if (part->flags & kMimeAttachment) {
    ++attachments_;
  } else if (!part->fileName.empty() || (strncasecmp(part->contentType.c_str(), "multipart/", 10) != 0 &&
                                         strncasecmp(part->contentType.c_str(), "text/", 5) != 0)) {
    part->flags |= kMimeCounted;
    ++counted_;
  }
  parts_.push_back(std::move(part));
  return parts_.back().get();
}

MIMEPART* CMimeMessage::Create(const char* to, const char* from, const char* subject) {
  Clear();
  if (HasLineBreak(subject)) {
    RefuseLineBreak();
    return nullptr;
  }
  if (RefuseAddressLineBreak("To", to) || RefuseAddressLineBreak("From", from)) return nullptr;
  auto root = std::make_unique<MIMEPART>();
  root->contentType = "multipart/mixed";
  root->boundary = MakeBoundary();
  auto& h = root->headers;
  if (from && *from) h.SetText("From", FormatAddressList(from, ",\r\n\t"));
  if (to && *to) h.SetText("To", FormatAddressList(to, ",\r\n\t"));
  if (subject) h.SetText("Subject", HeaderText(subject));
  SYSTEMTIME now;
  GetLocalTime(&now);
  // The zone of the moment, summer time included: the offset must match the local time.
  h.SetText("Date", FormatDate(now, LocalUtcOffsetSeconds()));
  h.SetText("MIME-Version", "1.0");
  h.SetText("Content-Type", "multipart/mixed;\r\n\tboundary=\"" + root->boundary + "\"");
  tzset();
  std::string zone = tzname[0] ? tzname[0] : "";
  if (zone.size() > kMaxField) zone.resize(kMaxField);
  h.SetText("X-Time-Zone", zone);
  h.SetText("X-Priority", std::to_string(m_priority));
  h.SetText("X-MIME-Encoder", kEncoder);
  root->data = kPreamble;
  return AddPart(std::move(root));
}

bool CMimeMessage::AddHeader(const char* name, const char* value) {
  MIMEPART* root = Root();
  if (!root || !name || !value || !*name) return false;
  if (HasLineBreak(name) || HasLineBreak(value) || strchr(name, ':')) {
    if (HasLineBreak(name) || !IsAddressHeader(name) || !RefuseAddressLineBreak(name, value)) RefuseLineBreak();
    return false;
  }
  return root->headers.SetText(name, value) != nullptr;
}

MIMEPART* CMimeMessage::AddText(const char* text, uint32_t length) {
  if (!text || !Root()) return nullptr;
  const size_t n = length == 0 ? strlen(text) : strnlen(text, length);
  if (n == 0) return nullptr;
  auto part = std::make_unique<MIMEPART>();
  part->contentType = "text/plain";
  const std::string_view body(text, n);
  if (HasHighBytes(body)) {
    // Texts are UTF-8 here: every character is kept, in a 7-bit transfer encoding.
    part->headers.SetText("Content-Type", "text/plain;\r\n\tcharset=\"utf-8\"");
    part->headers.SetText("Content-Transfer-Encoding", "quoted-printable");
    part->data = QuotedPrintable(body);
  } else {
    part->headers.SetText("Content-Type", "text/plain;\r\n\tcharset=\"iso-8859-1\"");
    part->headers.SetText("Content-Transfer-Encoding", "7bit");
    part->data.assign(body);
  }
  return AddPart(std::move(part));
}

MIMEPART* CMimeMessage::AddAttachment(const char* fileName, const void* data, uint32_t length, uint32_t flags) {
  if (!fileName || !Root() || (!data && length)) return nullptr;
  if (HasLineBreak(fileName)) {
    RefuseLineBreak();
    return nullptr;
  }
  auto part = std::make_unique<MIMEPART>();
  part->fileName.assign(fileName);
  GetMimeType(part->fileName.c_str(), &part->contentType);
  const bool plain = !HasHighBytes(part->fileName);
  const bool disposition = (flags & kMimeAttachment) != 0;
  // An ASCII name goes as it stands. Any other goes the RFC 2231 way, never as an encoded
  // word, which no reader may decode inside a quoted parameter: the disposition gives the
  // exact name and the content type an ASCII stand-in for readers that know no RFC 2231
  // (one parameter given both ways in one header is a duplicate to strict readers); without
  // a disposition the content type gives the exact name.
  std::string name = "name=" + QuotedParameter(part->fileName);
  if (!plain) name = disposition ? "name=" + QuotedParameter(AsciiFallbackName(part->fileName))
                                 : ExtendedParameter("name", part->fileName);
  part->headers.SetText("Content-Type", part->contentType + ";\r\n\t" + name);
  part->headers.SetText("Content-Transfer-Encoding", "base64");
  if (disposition) {
    part->headers.SetText("Content-Disposition",
                          "attachment;\r\n\t" + (plain ? "filename=" + QuotedParameter(part->fileName)
                                                         : ExtendedParameter("filename", part->fileName)));
  }
  part->flags = flags | kMimeEncode;
  part->encoding = kMimeBase64;
  if (length) part->data.assign(static_cast<const char*>(data), length);
  return AddPart(std::move(part));
}

std::string CMimeMessage::Render() const {
  std::string out;
  const MIMEPART* root = Root();
  if (!root) return out;
  for (size_t i = 0; i < parts_.size(); ++i) {
    const MIMEPART& p = *parts_[i];
    for (const VARNODE* v = p.headers.FirstItem(); v; v = CVariableList::NextItem(v)) {
      out += v->name;
      out += ": ";
      out += v->data;
      out += "\r\n";
    }
    out += "\r\n";
    if ((p.flags & kMimeEncode) && p.encoding == kMimeBase64) {
      out += Base64EncodeToString(p.data.data(), p.data.size());
    } else {
      out += p.data;
    }
    // The line break before a boundary belongs to the boundary: the part ends as it was
    // given, its own last line break (or none) included.
    out += "\r\n--";
    out += root->boundary;
    out += i + 1 < parts_.size() ? "\r\n" : "--\r\n";
  }
  return out;
}

uint32_t CMimeMessage::Render(char* buffer, uint32_t size) const {
  if (!Root()) return 0;
  const std::string text = Render();
  if (!buffer) return static_cast<uint32_t>(text.size() + 1);
  if (text.size() + 1 <= size) {
    memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<uint32_t>(text.size() + 1);
  }
  memcpy(buffer, text.data(), size);
  return size;
}

bool CMimeMessage::SaveToFile(const char* path) const {
  if (!path || !Root()) return false;
  return platform::AtomicReplaceFile(path, Render());
}
