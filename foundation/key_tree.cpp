#include "foundation/key_tree.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/byte_order.h"
#include "foundation/date_time.h"
#include "foundation/event_log.h"
#include "foundation/store_text.h"
#include "platform/files.h"

namespace {

const char kMakerAddress[] = "http://www.marrowfield.com";
const char kLogTitle[] = "Registry File";

bool IsVisible(unsigned char c) { return c >= 33 && c <= 126; }
// What counts as a blank at the start of a line: anything but NUL, CR, LF and 33-126.
bool IsLineBlank(unsigned char c) { return c != 0 && c != '\r' && c != '\n' && !IsVisible(c); }

size_t LineEnd(const char* text, size_t length, size_t pos) {
  while (pos < length && text[pos] != '\r' && text[pos] != '\n' && text[pos] != '\0') ++pos;
  return pos;
}

// The start of the line after the one ending at `end` (CR LF, CR or LF); a NUL ends the text.
size_t NextLine(const char* text, size_t length, size_t end) {
  if (end >= length || text[end] == '\0') return length;
  if (text[end] == '\r' && end + 1 < length && text[end + 1] == '\n') return end + 2;
  return end + 1;
}

// Whether a line's last visible character is a backslash, which continues a hex list.
bool EndsInBackslash(const char* text, size_t start, size_t end) {
  while (end > start && static_cast<unsigned char>(text[end - 1]) <= 32) --end;
  return end > start && text[end - 1] == '\\';
}

// Characters a quoted name or text keeps: tab, 32-126 and the bytes of UTF-8 text.
bool IsWritable(unsigned char c) { return c == '\t' || (c >= 32 && c <= 126) || c >= 128; }

void AppendQuoted(std::string& out, std::string_view text) {
  // A backslash right before the closing quote would read back as an escaped quote, so a
  // trailing run of backslashes is written after the quote, where it reads as it stands.
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '\\') --end;
  out += '"';
  for (size_t i = 0; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') out += "\\\"";
    else if (IsWritable(c)) out += static_cast<char>(c);
  }
  out += '"';
  out.append(text.size() - end, '\\');
}

// UTF-16 text (after its byte-order mark) as UTF-8. False when a character cannot be
// converted; an incomplete character at the very end (a cut file) is dropped.
bool Utf16ToUtf8(const char* data, size_t size, bool bigEndian, std::string& out) {
  iconv_t cd = iconv_open("UTF-8", bigEndian ? "UTF-16BE" : "UTF-16LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out.assign(size * 2 + 16, '\0');
  char* in = const_cast<char*>(data);
  size_t inLeft = size & ~size_t(1);
  char* o = out.data();
  size_t outLeft = out.size();
  bool ok = true;
  if (iconv(cd, &in, &inLeft, &o, &outLeft) == static_cast<size_t>(-1)) ok = errno == EINVAL;
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return ok && !out.empty();
}

// Whether the bytes begin with a UTF-16 byte-order mark; bigEndian tells which.
bool IsWideText(const char* bytes, size_t length, bool& bigEndian) {
  if (length < 2) return false;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes);
  bigEndian = b[0] == 0xFE && b[1] == 0xFF;
  return bigEndian || (b[0] == 0xFF && b[1] == 0xFE);
}

// Holds the lock of the key whose values a parse sets, from its first value line to the
// next key or the end of the piece: a look ahead into the key's index then reads it under
// its lock, and each set on the key takes the lock again at the cost of a count. A key
// whose lock cannot be had is not tried again; its sets wait for the lock themselves.
class HeldKey {
 public:
  HeldKey() = default;
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;
  ~HeldKey() { Release(); }

  bool Hold(CRegValueList* key) {
    if (key == held_ || key == refused_) return key == held_;
    Release();
    if (key->Mutex().Lock(key->LockTimeoutMs())) held_ = key; else refused_ = key;
    return key == held_;
  }

 private:
  void Release() {
    if (held_) held_->Mutex().Unlock();
    held_ = nullptr;
  }
  CRegValueList* held_ = nullptr;
  CRegValueList* refused_ = nullptr;
};

}  // namespace

void ReadQuotedToken(const char* text, size_t length, size_t& position, char stop, std::string& out) {
  out.clear();
  size_t keep = 0;  // blanks up to here stood inside quotes and stay
  bool quoted = false;
  size_t i = position;
  while (i < length) {
    // A run of bytes kept as they stand goes over in one append.
    size_t run = i;
    for (; run < length; ++run) {
      const unsigned char c = static_cast<unsigned char>(text[run]);
      if (!IsWritable(c) || c == '"' || c == '\\' || (!quoted && c == static_cast<unsigned char>(stop))) break;
    }
    if (run > i) {
      out.append(text + i, run - i);
      if (quoted) {
        keep = out.size();
      } else {
        size_t last = run;
        while (last > i && static_cast<unsigned char>(text[last - 1]) <= 32) --last;
        if (last > i) keep = out.size() - (run - last);
      }
      i = run;
      if (i >= length) break;
    }
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\0' || c == '\r' || c == '\n') break;
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && stop != '\0' && c == static_cast<unsigned char>(stop)) {
      break;
    } else if (c == '\\') {
      if (i + 1 < length && text[i + 1] == '"') {
        out += '"';
        ++i;
      } else {
        out += '\\';
      }
      keep = out.size();
    }
    // Any other byte (a control character) is dropped.
    ++i;
  }
  position = i;
  out.resize(keep);
}

std::string ReadQuotedToken(const char* text, size_t length, size_t& position, char stop) {
  std::string out;
  ReadQuotedToken(text, length, position, stop, out);
  return out;
}

// ---- CKeyTree ----

CKeyTree::~CKeyTree() {
  current_ = nullptr;
  CHashedList::Clear();
}

bool CKeyTree::OnAdd(LISTNODE* node) {
  if (!CHashedList::OnAdd(node)) return false;
  auto* key = static_cast<KEYNODE*>(node);
  key->values = std::unique_ptr<CRegValueList, KeyValuesRelease>(valueLists_.New(), KeyValuesRelease{&valueLists_});
  key->values->SetMinValueSize(minValueSize_);
  key->values->NameByKeyPath(key->name);
  return true;
}

void CKeyTree::OnDelete(LISTNODE* node) {
  auto* key = static_cast<KEYNODE*>(node);
  if (current_ == key->values.get()) current_ = nullptr;
  key->values.reset();
  CHashedList::OnDelete(node);
}

void CKeyTree::Clear() {
  current_ = nullptr;
  TPooledList::Clear();
  valueLists_.ReleaseIfUnused();
}

CRegValueList* CKeyTree::GetKey(const char* path) {
  if (!path) return nullptr;
  auto* key = static_cast<KEYNODE*>(FindByName(path, 0));
  return key ? key->values.get() : nullptr;
}

CRegValueList* CKeyTree::GetOrAddKey(const char* path) {
  if (!path) return nullptr;
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  if (!guard) return nullptr;
  const std::string_view wanted(path);
  const uint32_t hash = NameHash(wanted);
  auto* key = static_cast<KEYNODE*>(FindHashed(wanted, hash));
  if (!key) key = static_cast<KEYNODE*>(AddHashed(nullptr, 0, wanted, hash));
  return key ? key->values.get() : nullptr;
}

bool CKeyTree::RemoveValue(const char* path, const char* valueName) {
  CRegValueList* values = GetKey(path);
  return values && valueName && values->RemoveValue(valueName);
}

// ---- writing ----

std::string CKeyTree::RenderRegText() {
  std::string out = "REGEDIT4\r\n;\r\n; Marrowfield Software (";
  out += kMakerAddress;
  out += ")\r\n;\r\n; Created - ";
  out += CDateTime().Format("%W, %B %d, %Y - %h:%m:%s %A");
  out += "\r\n;\r\n";
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  char piece[32];
  for (const KEYNODE* key = FirstItem(); key; key = NextItem(key)) {
    out += "\r\n[";
    for (unsigned char c : std::string_view(key->values->GetName())) {
      if (c != ']' && ((c >= 32 && c <= 126) || c >= 128)) out += static_cast<char>(c);
    }
    out += "]\r\n";
    for (const REGVALUE* v = key->values->FirstItem(); v; v = CRegValueList::NextItem(v)) {
      if (v->name.empty()) out += '@'; else AppendQuoted(out, v->name);
      out += '=';
      if (v->type == kRegText) {
        if (v->HasData()) AppendQuoted(out, v->data.c_str()); else out += "\"\"";
      } else if (v->type == kRegDword) {
        if (v->Size() >= 4) {
          std::snprintf(piece, sizeof piece, "dword:%08lx", static_cast<unsigned long>(v->DwordValue()));
          out += piece;
        } else {
          out += "dword:";
        }
      } else {
        out += "hex:";
        const size_t n = v->data.size();
        for (size_t i = 0; i < n; ++i) {
          std::snprintf(piece, sizeof piece, "%02lx", static_cast<unsigned long>(static_cast<uint8_t>(v->data[i])));
          out += piece;
          if (i + 1 == n) break;
          out += ',';
          const size_t count = i + 1;
          if (count == 20 || (count > 20 && (count - 20) % 25 == 0)) out += "\\\r\n  ";
        }
      }
      out += "\r\n";
    }
  }
  return out;
}

bool CKeyTree::SaveRegFile(const char* fileName, const char* password) {
  if (!fileName || !*fileName) return false;
  const std::string text = RenderRegText();
  if (!WriteStoreFile(fileName, password, text)) {
    const std::string message = std::string("Settings could not be saved to \"") + fileName +
                                "\": " + platform::ErrnoText(errno) + ". The file on disk was left as it was.";
    LogMessage(kLogTitle, message.c_str(), fileName, kLogError);
    return false;
  }
  return true;
}

uint32_t CKeyTree::SaveRaw(const std::string& fileName) {
  const std::string text = RenderRegText();
  if (!WriteStoreFile(fileName, nullptr, text)) return 0;
  return static_cast<uint32_t>(text.size());
}

// ---- reading ----

// How much of `bytes` parses as it would within the whole text: up to the first NUL, which
// ends the text, or else up to a line end after which no line goes on. Only a line ending
// in a backslash is read on into the next (a hex list), so the cut falls after the last line
// end whose line does not, or at 0. Sets `ends` at a NUL.
size_t CKeyTree::WholeLinesOf(const char* bytes, size_t length, bool& ends) {
  if (const void* nul = std::memchr(bytes, '\0', length)) {
    ends = true;
    return static_cast<size_t>(static_cast<const char*>(nul) - bytes);
  }
  size_t cut = length;
  while (const void* found = memrchr(bytes, '\n', cut)) {
    const size_t lineEnd = static_cast<size_t>(static_cast<const char*>(found) - bytes);
    // The line the parser reads ends at the '\r' of a CR LF, else at the '\n'.
    const size_t end = lineEnd > 0 && bytes[lineEnd - 1] == '\r' ? lineEnd - 1 : lineEnd;
    size_t start = end;
    while (start > 0 && bytes[start - 1] != '\r' && bytes[start - 1] != '\n') --start;
    if (!EndsInBackslash(bytes, start, end)) return lineEnd + 1;
    cut = start;
  }
  return 0;
}

bool CKeyTree::WideToText(const char* fileName, const char* bytes, size_t length, bool bigEndian, std::string& text) {
  if (Utf16ToUtf8(bytes + 2, length - 2, bigEndian, text)) return true;
  const std::string message = std::string("\"") + fileName + "\" holds UTF-16 text that cannot be converted.";
  LogMessage(kLogTitle, message.c_str(), fileName, kLogWarning);
  return false;
}

bool CKeyTree::LoadRegFile(const char* fileName, const char* password, bool append) {
  if (!fileName) return false;
  if (!append) Clear();
  if ((!password || !*password) && !append) return LoadRegFileInBlocks(fileName);
  std::string bytes;
  if (!ReadStoreFile(fileName, password, bytes)) return false;
  bool bigEndian = false;
  if (IsWideText(bytes.data(), bytes.size(), bigEndian)) {
    std::string text;
    if (!WideToText(fileName, bytes.data(), bytes.size(), bigEndian, text)) return false;
    bytes.swap(text);
  }
  ParseRegText(bytes.data(), bytes.size(), true);
  ReportBadLines(fileName);
  return true;
}

bool CKeyTree::LoadRegFileInBlocks(const char* fileName) {
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  current_ = nullptr;
  badLines_ = firstBadLine_ = 0;
  ParseState state;
  bool any = false, wide = false, bigEndian = false, wideFailed = false, ended = false;
  const bool read =
      platform::ReadFileInBlocks(fileName, kReadBlockBytes, [&](const char* bytes, size_t length, bool atEnd) -> size_t {
        if (!any) wide = IsWideText(bytes, length, bigEndian);
        any = any || length > 0;
        if (wide) {
          // UTF-16 text is converted whole before it is parsed: the reader holds the
          // file's bytes until it hands them all.
          if (!atEnd) return 0;
          std::string text;
          if (WideToText(fileName, bytes, length, bigEndian, text)) ParseRegLines(text.data(), text.size(), state);
          else wideFailed = true;
          return length;
        }
        if (ended) return length;  // after a NUL nothing is read
        bool nul = false;
        size_t cut = WholeLinesOf(bytes, length, nul);
        if (nul) {
          ParseRegLines(bytes, cut, state);
          ended = true;
          return length;
        }
        if (atEnd) cut = length;
        if (cut) ParseRegLines(bytes, cut, state);
        return cut;
      });
  current_ = nullptr;
  if (!read || !any || wideFailed) {
    Clear();
    return false;
  }
  ReportBadLines(fileName);
  return true;
}

void CKeyTree::ReportBadLines(const char* fileName) {
  if (!badLines_) return;
  const std::string message = std::to_string(badLines_) + (badLines_ == 1 ? " line" : " lines") + " of \"" +
                              fileName + "\" (the first at line " + std::to_string(firstBadLine_) +
                              ") could not be read as a key or a value of a known kind.";
  LogMessage(kLogTitle, message.c_str(), fileName, kLogWarning);
}

bool CKeyTree::ParseRegText(const char* text, size_t length, bool append) {
  if (!append) Clear();
  current_ = nullptr;
  badLines_ = firstBadLine_ = 0;
  if (!text) return true;
  CMutexGuard guard(Mutex(), LockTimeoutMs());
  ParseState state;
  ParseRegLines(text, length, state);
  current_ = nullptr;
  return true;
}

void CKeyTree::ParseRegLines(const char* text, size_t length, ParseState& state) {
  uint32_t& lineNumber = state.lineNumber;
  auto noteBad = [&] {
    ++badLines_;
    if (!firstBadLine_) firstBadLine_ = lineNumber;
  };
  bool& headerDone = state.headerDone;
  // Kept from line to line, so that a long file allocates nothing for its tokens.
  std::string& path = state.path;
  std::string& name = state.name;
  std::string& token = state.token;
  std::string& bytes = state.bytes;
  HeldKey heldKey;
  size_t pos = 0;
  while (pos < length && text[pos] != '\0') {
    ++lineNumber;
    const size_t start = pos;
    size_t end = LineEnd(text, length, pos);
    size_t p = pos;
    while (p < end && IsLineBlank(static_cast<unsigned char>(text[p]))) ++p;
    const bool visible = p < end;
    if (!headerDone) {
      // The first line with a visible character is the header ("REGEDIT4"), unless it
      // already names a key.
      if (visible) {
        headerDone = true;
        if (text[p] != '[') {
          pos = NextLine(text, length, end);
          continue;
        }
      } else {
        pos = NextLine(text, length, end);
        continue;
      }
    }
    if (visible && text[p] == ';') {
      // a comment
    } else if (visible && text[p] == '[') {
      path.clear();
      size_t q = p + 1;
      for (; q < end && text[q] != ']'; ++q) {
        const unsigned char c = static_cast<unsigned char>(text[q]);
        if ((c >= 32 && c <= 126) || c >= 128) path += static_cast<char>(c);
      }
      if (q >= end) noteBad();
      current_ = GetOrAddKey(path.c_str());
    } else if (current_ && (visible || end > start)) {
      // A value line; a line of blanks alone sets the default value to an empty text.
      const bool isDefault = visible && text[p] == '@';
      size_t q = p;
      ReadQuotedToken(text, end, q, '=', name);
      if (isDefault) name.clear();
      if (name.size() > 1023) name.resize(1023);
      // The name is hashed once, and its place in the key's index is fetched while the
      // rest of the line is read.
      const uint32_t nameHash = NameHash(name);
      if (heldKey.Hold(current_)) current_->PrefetchName(nameHash);
      const auto set = [&](uint32_t type, std::string_view data) {
        current_->SetValueHashed(type, name, nameHash, data.data(), static_cast<uint32_t>(data.size()));
      };
      if (q >= end || text[q] != '=') {
        if (visible && !isDefault) noteBad();
        set(kRegText, {});
      } else {
        ++q;
        while (q < end && IsLineBlank(static_cast<unsigned char>(text[q]))) ++q;
        if (q < end && text[q] == '"') {
          ReadQuotedToken(text, end, q, '\0', token);
          set(kRegText, token);
        } else {
          size_t colon = q;
          while (colon < end && text[colon] != ':') ++colon;
          std::string_view word(text + q, std::min<size_t>(colon - q, 1023));
          if (colon >= end || word.empty()) {
            while (!word.empty() && static_cast<unsigned char>(word.back()) <= 32) word.remove_suffix(1);
            set(kRegText, word);
          } else if (EqualNoCase(word, "dword")) {
            size_t used = 0;
            const uint32_t number = ParseUlong32(std::string_view(text + colon + 1, end - colon - 1), 16, &used);
            uint8_t le[4];
            WriteLe32(le, number);
            set(kRegDword, used ? std::string_view(reinterpret_cast<const char*>(le), 4) : std::string_view());
          } else {
            // "hex:" and the values of other kinds ("hex(2):" and so on) run on over
            // lines that end in a backslash; only "hex" is kept, as bytes.
            const bool hex = EqualNoCase(word, "hex");
            if (!hex) noteBad();
            bytes.clear();
            int pending = -1;
            size_t c = colon + 1;
            size_t lineStart = start;
            for (;;) {
              for (; c < end; ++c) {
                const int d = HexDigitValue(text[c]);
                if (d >= 0) {
                  if (pending >= 0) {
                    bytes += static_cast<char>(pending * 16 + d);
                    pending = -1;
                  } else {
                    pending = d;
                  }
                } else if (pending >= 0) {
                  bytes += static_cast<char>(pending);
                  pending = -1;
                }
              }
              if (pending >= 0) {
                bytes += static_cast<char>(pending);
                pending = -1;
              }
              if (!EndsInBackslash(text, lineStart, end)) break;
              const size_t next = NextLine(text, length, end);
              if (next >= length || text[next] == '\0') break;
              ++lineNumber;
              lineStart = c = next;
              end = LineEnd(text, length, next);
            }
            set(hex ? kRegBinary : kRegNone, hex ? std::string_view(bytes) : std::string_view());
          }
        }
      }
    } else if (!current_ && visible) {
      // Before any key: "key\path\name=text".
      size_t q = p;
      ReadQuotedToken(text, end, q, '=', token);
      if (q >= end || text[q] != '=') {
        noteBad();
      } else {
        ++q;
        while (q < end && IsLineBlank(static_cast<unsigned char>(text[q]))) ++q;
        const std::string value = ReadQuotedToken(text, end, q, '\0');
        const size_t cut = token.find_last_of("\\/");
        path.assign(token, 0, cut == std::string::npos ? 0 : cut);
        name.assign(token, cut == std::string::npos ? 0 : cut + 1);
        if (name == "@") name.clear();
        if (CRegValueList* values = GetOrAddKey(path.c_str())) values->SetString(name.c_str(), std::string_view(value));
      }
    }
    pos = NextLine(text, length, end);
  }
}
