#include "foundation/config_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/event_log.h"
#include "foundation/reg_value_list.h"
#include "foundation/store_text.h"
#include "platform/files.h"

namespace {

const char kHexUpper[] = "0123456789ABCDEF";
const std::string_view kDashes = "-----------------------------------------------------------------";  // 65

bool IsLineByte(unsigned char c) { return c >= 32 && c <= 126; }

std::string_view CutName(const char* name) {
  if (!name) return {};
  return std::string_view(name, strnlen(name, CConfigFile::kMaxNameLength));
}

// The index's hash of a name: agrees with the case rule of the names' compare.
uint32_t NameHash(std::string_view name) {
  const uint64_t h = HashNoCase(name);
  return static_cast<uint32_t>(h ^ (h >> 32));
}

// Group names are written between brackets and read back as far as the ']' or the line
// end. The name stays readable as typed, spaces included, but every byte a line cannot
// carry (below 32, 127 and above) and the ']' that would end it early are written as
// "%XX", as values are, so that any reader of the format sees the whole name on one
// line. A '%' that would read as the start of such an escape is written as "%25"; any
// other '%' stands for itself. The reader takes both this form and the raw bytes that
// earlier files hold.

bool IsGroupEscapedByte(int value) { return value < 32 || value > 126 || value == ']' || value == '%'; }

// Whether the two characters at `at` are hex digits that spell one of those bytes.
bool SpellsGroupEscape(std::string_view text, size_t at, char* byte = nullptr) {
  if (at + 2 > text.size()) return false;
  const int hi = HexDigitValue(text[at]), lo = HexDigitValue(text[at + 1]);
  if (hi < 0 || lo < 0) return false;
  const int value = hi * 16 + lo;
  if (!IsGroupEscapedByte(value)) return false;
  if (byte) *byte = static_cast<char>(value);
  return true;
}

std::string EscapeGroupName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if ((c != '%' && IsGroupEscapedByte(c)) || (c == '%' && SpellsGroupEscape(name, i + 1))) {
      out += '%';
      out += kHexUpper[c >> 4];
      out += kHexUpper[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string UnescapeGroupName(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char byte = 0;
    // "%25" means '%' only where the writer had to escape it: before two characters
    // that would read as an escape themselves.
    if (raw[i] == '%' && SpellsGroupEscape(raw, i + 1, &byte) && (byte != '%' || SpellsGroupEscape(raw, i + 3))) {
      out += byte;
      i += 2;
    } else {
      out += raw[i];
    }
  }
  return out;
}

// Whether an untyped value's line needs the "0:" prefix to read back as written: without
// it the line would read as a comment, a group, a typed value ("1x:y" takes type 1), or
// be blank and skipped. `hasRest` tells whether "=#" or "=>" follows the name.
bool UntypedNeedsPrefix(std::string_view escapedName, bool hasRest) {
  if (escapedName.empty()) return !hasRest;
  const char c = escapedName[0];
  if (c == ';' || c == '[') return true;
  // The escaped name holds no '=', so a ':' in it comes before the line's first '='.
  return c >= '0' && c <= '9' && escapedName.find(':') != std::string_view::npos;
}

// Whether raw text holds a '%' that is not followed by "%" or two hex digits, which no
// writer makes: the sign of a cut or damaged line.
bool HasBadEscape(std::string_view raw) {
  bool literal = false;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '"') {
      literal = !literal;
      if (i + 1 < raw.size() && raw[i + 1] == '"') ++i;
    } else if (!literal && raw[i] == '%') {
      if (i + 1 < raw.size() && raw[i + 1] == '%') {
        ++i;
      } else if (i + 2 < raw.size() && HexDigitValue(raw[i + 1]) >= 0 && HexDigitValue(raw[i + 2]) >= 0) {
        i += 2;
      } else {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string EscapeConfigText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (unsigned char c : bytes) {
    if (c <= 32 || c == '"' || c == '=' || c >= 127) {
      out += '%';
      out += kHexUpper[c >> 4];
      out += kHexUpper[c & 15];
    } else if (c == '%') {
      out += "%%";
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string UnescapeConfigText(std::string_view raw) {
  std::string out;
  UnescapeConfigTextInto(raw, out);
  return out;
}

void UnescapeConfigTextInto(std::string_view raw, std::string& out) {
  out.clear();
  out.reserve(raw.size());
  bool literal = false;
  size_t i = 0;
  const size_t n = raw.size();
  while (i < n && raw[i] != '\0') {
    const char c = raw[i];
    if (c == '"') {
      literal = !literal;
      ++i;
      // The character right after a quote is never itself a quote: "" gives one '"'.
      if (i < n && raw[i] == '"') out += raw[i++];
      continue;
    }
    if (!literal && c == '%') {
      if (i + 1 < n && raw[i + 1] == '%') {
        out += '%';
        i += 2;
        continue;
      }
      // Two hex digits, as every writer makes them, read without strtoul's call.
      const int hi = i + 2 < n ? HexDigitValue(raw[i + 1]) : -1;
      const int lo = hi >= 0 ? HexDigitValue(raw[i + 2]) : -1;
      if (lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 3;
        continue;
      }
      // Else exactly the two characters after the '%' (fewer at the end), as strtoul reads them.
      char digits[3] = {0, 0, 0};
      size_t taken = 0;
      while (taken < 2 && i + 1 + taken < n && raw[i + 1 + taken] != '\0') {
        digits[taken] = raw[i + 1 + taken];
        ++taken;
      }
      out += static_cast<char>(std::strtoul(digits, nullptr, 16) & 0xFF);
      i += 1 + taken;
      continue;
    }
    out += c;
    ++i;
  }
}

// ---- CConfigFile ----

CConfigFile::~CConfigFile() { Clear(); }

CFGGROUP* CConfigFile::FindGroup(const char* name) const {
  const std::string_view wanted = name ? name : "";
  return GroupNamed(wanted, NameHash(wanted));
}

CFGGROUP* CConfigFile::GroupNamed(std::string_view name, uint32_t hash) const {
  return groupIndex_.Find(hash, [name](const CFGGROUP* g) { return EqualNoCase(g->name, name); });
}

CFGGROUP* CConfigFile::FindOrAddGroup(const char* name) {
  const std::string_view cut = CutName(name);
  const uint32_t hash = NameHash(cut);
  if (CFGGROUP* g = GroupNamed(cut, hash)) return g;
  CFGGROUP* g = groupPool_.New();
  g->name = cut;
  g->prev = last_;
  if (last_) last_->next = g; else first_ = g;
  last_ = g;
  ++groupCount_;
  groupIndex_.Add(hash, g);
  return g;
}

void CConfigFile::FreeGroup(CFGGROUP* g) {
  for (CFGVALUE* v = g->firstValue; v;) {
    CFGVALUE* next = v->next;
    valuePool_.Delete(v);
    v = next;
  }
  groupPool_.Delete(g);
}

bool CConfigFile::RemoveGroup(CFGGROUP* group) {
  if (!group) group = FindGroup(nullptr);
  if (!group) return false;
  // Only a group of this store may be unlinked.
  if (!groupIndex_.Remove(NameHash(group->name), group)) return false;
  CFGGROUP* g = group;
  if (g->prev) g->prev->next = g->next; else first_ = g->next;
  if (g->next) g->next->prev = g->prev; else last_ = g->prev;
  if (current_ == g) current_ = nullptr;
  FreeGroup(g);
  --groupCount_;
  return true;
}

bool CConfigFile::RemoveGroupByName(const char* name) {
  CFGGROUP* g = FindGroup(name);
  return g ? RemoveGroup(g) : false;
}

void CConfigFile::Clear() {
  groupIndex_.Clear();
  for (CFGGROUP* g = first_; g;) {
    CFGGROUP* next = g->next;
    FreeGroup(g);
    g = next;
  }
  first_ = last_ = nullptr;
  groupCount_ = 0;
  current_ = nullptr;
  fileName_.clear();
  // A store loaded afresh lays its records out in file order again.
  groupPool_.ReleaseIfUnused();
  valuePool_.ReleaseIfUnused();
}

CFGVALUE* CConfigFile::FindValue(const CFGGROUP* group, const char* name) const {
  if (!name) return nullptr;
  const std::string_view wanted = name;
  return ValueNamed(group, wanted, NameHash(wanted));
}

CFGVALUE* CConfigFile::ValueNamed(const CFGGROUP* group, std::string_view name, uint32_t hash) const {
  if (!group) group = FindGroup(nullptr);
  if (!group) return nullptr;
  return group->valueIndex.Find(hash, [name](const CFGVALUE* v) { return EqualNoCase(v->name, name); });
}

CFGVALUE* CConfigFile::SetValueRecord(CFGGROUP* group, std::string_view name, uint32_t type) {
  if (!group) group = FindOrAddGroup(nullptr);
  if (!group) return nullptr;
  if (name.size() > kMaxNameLength) name = name.substr(0, kMaxNameLength);
  const uint32_t hash = NameHash(name);
  CFGVALUE* v = ValueNamed(group, name, hash);
  if (!v) {
    v = valuePool_.New();
    v->name = name;
    v->prev = group->lastValue;
    if (group->lastValue) group->lastValue->next = v; else group->firstValue = v;
    group->lastValue = v;
    ++group->valueCount;
    group->valueIndex.Add(hash, v);
  }
  v->type = type;
  v->number = 0;
  v->data.clear();
  return v;
}

namespace {
// A number keeps no bytes: what it was given counts as its decimal text.
void KeepNumberOfText(CFGVALUE* v) {
  if (v->type == kCfgNumber && !v->data.empty()) {
    v->number = ParseUlong32(v->data, 10);
    v->data.clear();
  }
}
}  // namespace

bool CConfigFile::SetValue(CFGGROUP* group, const char* name, uint32_t type, uint32_t length, const void* data) {
  CFGVALUE* v = name ? SetValueRecord(group, name, type) : nullptr;
  if (!v) return false;
  if (length > 0) {
    if (data) v->data.assign(static_cast<const char*>(data), length); else v->data.assign(length, '\0');
  }
  KeepNumberOfText(v);
  return true;
}

bool CConfigFile::SetNumberValue(CFGGROUP* group, const char* name, uint32_t type, uint32_t number) {
  CFGVALUE* v = name ? SetValueRecord(group, name, type) : nullptr;
  if (!v) return false;
  v->number = number;
  return true;
}

bool CConfigFile::SetString(CFGGROUP* group, const char* name, const char* text) {
  if (!text) return false;
  return SetValue(group, name, kCfgString, static_cast<uint32_t>(std::strlen(text)), text);
}

bool CConfigFile::SetString(CFGGROUP* group, const char* name, std::string_view text) {
  return SetValue(group, name, kCfgString, static_cast<uint32_t>(text.size()), text.data());
}

bool CConfigFile::SetGroupString(const char* groupName, const char* name, const char* text) {
  CFGGROUP* g = FindOrAddGroup(groupName);
  return g && SetString(g, name, text);
}

bool CConfigFile::SetDword(CFGGROUP* group, const char* name, uint32_t number) {
  return SetNumberValue(group, name, kCfgNumber, number);
}

bool CConfigFile::GetDword(const CFGGROUP* group, const char* name, uint32_t* out) const {
  const CFGVALUE* v = FindValue(group, name);
  if (!v) return false;
  if (out) *out = v->HasData() && v->type != kCfgNumber ? ParseUlong32(v->data, 10) : v->number;
  return true;
}

bool CConfigFile::GetGroupDword(const char* groupName, const char* name, uint32_t* out) const {
  const CFGGROUP* g = FindGroup(groupName);
  return g && GetDword(g, name, out);
}

const char* CConfigFile::GetText(const CFGGROUP* group, const char* name, const char* defaultText) {
  const CFGVALUE* v = FindValue(group, name);
  if (!v) return defaultText;
  switch (v->type) {
    case kCfgString:
      return v->HasData() ? v->data.c_str() : defaultText;
    case kCfgNumber:
      std::snprintf(scratch_.data(), scratch_.size(), "%lu", static_cast<unsigned long>(v->number));
      return scratch_.data();
    case kCfgDouble: {
      if (v->data.size() < sizeof(double)) return defaultText;
      uint8_t le[8];
      std::memcpy(le, v->data.data(), 8);
      uint64_t bits = 0;
      for (int i = 7; i >= 0; --i) bits = bits << 8 | le[i];
      double d;
      std::memcpy(&d, &bits, sizeof d);
      std::snprintf(scratch_.data(), scratch_.size(), "%f", d);
      return scratch_.data();
    }
    default:
      return defaultText;
  }
}

bool CConfigFile::GetString(const CFGGROUP* group, const char* name, char* buffer, size_t size) const {
  const CFGVALUE* v = FindValue(group, name);
  if (!v || !buffer || size == 0 || (v->type != kCfgString && v->type != kCfgUntyped)) return false;
  const size_t length = std::min(std::strlen(v->data.c_str()), size - 1);
  std::memcpy(buffer, v->data.data(), length);
  buffer[length] = '\0';
  return true;
}

bool CConfigFile::GetString(const CFGGROUP* group, const char* name, std::string& out) const {
  const CFGVALUE* v = FindValue(group, name);
  if (!v || (v->type != kCfgString && v->type != kCfgUntyped)) return false;
  out = v->data;
  return true;
}

bool CConfigFile::GetBinary(const CFGGROUP* group, const char* name, void* buffer, size_t size) const {
  const CFGVALUE* v = FindValue(group, name);
  if (!v || !buffer || !v->HasData() || (v->type != kCfgBinary && v->type != kCfgUntyped)) return false;
  // c_str() supplies the NUL after the bytes.
  const size_t count = v->data.size() + 1 <= size ? v->data.size() + 1 : size;
  std::memcpy(buffer, v->data.c_str(), count);
  return true;
}

// ---- reading ----

bool CConfigFile::ParseLine(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && !(line[i] > 32 && line[i] <= 126)) ++i;
  if (i == line.size()) return false;
  const char first = line[i];
  if (first == ';') return true;
  bool ok = true;
  uint32_t type = kCfgUntyped;
  size_t nameStart = i;
  if (first >= '0' && first <= '9') {
    const size_t colon = line.find(':', i);
    const size_t equals = line.find('=', i);
    if (colon != std::string_view::npos && colon < equals) {
      type = ParseUlong32(line.substr(i, colon - i), 10);
      nameStart = colon + 1;
      if (type > kCfgDouble) ok = false;  // kept, but no writer makes such a type
    }
  }
  const size_t equals = line.find('=', nameStart);
  const std::string_view rawName = line.substr(nameStart, (equals == std::string_view::npos ? line.size() : equals) - nameStart);
  if (HasBadEscape(rawName)) ok = false;
  std::string name = UnescapeConfigText(rawName);
  if (name.size() > kMaxNameLength) name.resize(kMaxNameLength);
  if (equals == std::string_view::npos) {
    SetValueRecord(current_, name.c_str(), type);
    return ok;
  }
  std::string_view rest = line.substr(equals + 1);
  if (!rest.empty() && rest[0] == '#') {
    size_t used = 0;
    const uint32_t number = ParseUlong32(rest.substr(1), 10, &used);
    if (used == 0) ok = false;
    SetNumberValue(current_, name.c_str(), type, number);
    return ok;
  }
  if (!rest.empty() && rest[0] == '>') rest.remove_prefix(1);
  if (HasBadEscape(rest)) ok = false;
  // Unescaped straight into the value: no copy of the text on the way.
  if (CFGVALUE* v = SetValueRecord(current_, name.c_str(), type)) {
    UnescapeConfigTextInto(rest, v->data);
    KeepNumberOfText(v);
  }
  return ok;
}

bool CConfigFile::ParseText(const char* text, size_t length, bool append) {
  if (!text || length == 0) return false;
  if (!append) ClearKeepingName();
  badLines_ = 0;
  firstBadLine_ = 0;
  ParseState state;
  ParseLines(text, length, state);
  return true;
}

void CConfigFile::ClearKeepingName() {
  std::string keep;
  keep.swap(fileName_);
  Clear();
  fileName_.swap(keep);
}

// Every token ends at a line end at the latest, so text cut after a '\n' parses in pieces
// as it does whole.
void CConfigFile::ParseLines(const char* text, size_t length, ParseState& state) {
  uint32_t& lineNumber = state.lineNumber;
  auto noteBad = [&] {
    if (state.lastBadLine == lineNumber) return;
    state.lastBadLine = lineNumber;
    ++badLines_;
    if (!firstBadLine_) firstBadLine_ = lineNumber;
  };
  size_t pos = 0;
  while (pos < length) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    if (!(c > 32 && c <= 126)) {
      if (c == '\n') ++lineNumber;
      else if (c != '\r' && c != '\t' && c != ' ') noteBad();  // a control or high byte: damaged text
      ++pos;
      continue;
    }
    size_t end = pos;
    if (c == '[') {
      // A group name runs to its ']' or the line end over any other byte.
      while (end < length && text[end] != ']' && text[end] != '\r' && text[end] != '\n' && text[end] != '\0') ++end;
      const std::string name = UnescapeGroupName(std::string_view(text + pos + 1, end - pos - 1));
      current_ = FindOrAddGroup(name.c_str());
      if (end == length || text[end] != ']') {
        noteBad();
        pos = end;
        continue;
      }
      // What follows the ']' on its line is not read.
      for (++end; end < length && IsLineByte(static_cast<unsigned char>(text[end]));) ++end;
      pos = end;
      continue;
    }
    while (end < length && IsLineByte(static_cast<unsigned char>(text[end]))) ++end;
    if (!ParseLine(std::string_view(text + pos, end - pos))) noteBad();
    pos = end;
  }
}

bool CConfigFile::Load(const char* fileName, bool append) {
  if (!fileName) return false;
  if (!append) {
    Clear();
    fileName_ = fileName;
  }
  if (password_.empty() && !append) {
    // Parsed a block at a time, up to its last line end, while the block is in the cache.
    badLines_ = 0;
    firstBadLine_ = 0;
    ParseState state;
    size_t parsed = 0;
    const bool read = platform::ReadFileInBlocks(fileName, kReadBlockBytes, [&](const char* bytes, size_t length, bool atEnd) {
      size_t cut = length;
      if (!atEnd) {
        const void* lineEnd = memrchr(bytes, '\n', length);
        cut = lineEnd ? static_cast<size_t>(static_cast<const char*>(lineEnd) - bytes) + 1 : 0;
      }
      if (cut) ParseLines(bytes, cut, state);
      parsed += cut;
      return cut;
    });
    if (!read || parsed == 0) {
      // As when the file is read whole: nothing of a file that could not be read stays.
      ClearKeepingName();
      return false;
    }
  } else {
    std::string bytes;
    if (!ReadStoreFile(fileName, password_.c_str(), bytes)) return false;
    ParseText(bytes.data(), bytes.size(), append);
  }
  if (badLines_) {
    const std::string message = std::to_string(badLines_) + (badLines_ == 1 ? " damaged line" : " damaged lines") +
                                " in \"" + std::string(fileName) + "\" (the first at line " +
                                std::to_string(firstBadLine_) + ") could be read only in part or not at all.";
    LogMessage("Configuration File", message.c_str(), fileName, kLogWarning);
  }
  return true;
}

// ---- writing ----

void CConfigFile::AppendText(std::string& out) const {
  out += "; Configuration File\r\n;\r\n";
  char number[16];
  for (const CFGGROUP* g = first_; g; g = g->next) {
    // The unnamed group has no header; one that follows a named group gets an empty
    // header, else its values would read back into the group before it, and so does an
    // empty one, else it would not read back at all.
    if (!g->name.empty() || g != first_ || !g->firstValue) {
      out += "\r\n;";
      out += kDashes;
      out += "\r\n[";
      out += EscapeGroupName(g->name);
      out += "]\r\n;";
      out += kDashes;
      out += "\r\n;\r\n";
    }
    for (const CFGVALUE* v = g->firstValue; v; v = v->next) {
      const std::string name = EscapeConfigText(v->name);
      // An untyped number (as hand-written "name=#52") is kept as a number.
      const bool isNumber = v->type == kCfgNumber || (!v->HasData() && v->number != 0);
      if (v->type != kCfgUntyped) {
        std::snprintf(number, sizeof number, "%lu:", static_cast<unsigned long>(v->type));
        out += number;
      } else if (UntypedNeedsPrefix(name, isNumber || v->HasData())) {
        out += "0:";
      }
      out += name;
      if (isNumber) {
        std::snprintf(number, sizeof number, "=#%lu:", static_cast<unsigned long>(v->number));
        out += number;
      } else if (v->type != kCfgUntyped || v->HasData()) {
        out += "=>";
        out += EscapeConfigText(v->data);
      }
      out += "\r\n";
    }
  }
}

std::string CConfigFile::SaveToString() const {
  std::string out;
  AppendText(out);
  return out;
}

size_t CConfigFile::SaveToBuffer(char* buffer, size_t capacity) const {
  const std::string text = SaveToString();
  if (!buffer) return text.size();
  const size_t count = std::min(capacity, text.size());
  std::memcpy(buffer, text.data(), count);
  return count;
}

bool CConfigFile::Save(const char* fileName) {
  const std::string name = fileName ? std::string(fileName) : fileName_;
  if (name.empty()) {
    LogMessage("Configuration File", "Settings could not be saved: no file name.", nullptr, kLogError);
    return false;
  }
  const std::string text = SaveToString();
  if (!WriteStoreFile(name, password_.c_str(), text)) {
    const std::string message = "Settings could not be saved to \"" + name + "\": " + platform::ErrnoText(errno) +
                                ". The file on disk was left as it was.";
    LogMessage("Configuration File", message.c_str(), name.c_str(), kLogError);
    return false;
  }
  return true;
}

bool CConfigFile::ImportValueList(CFGGROUP* group, const CRegValueList* valueList) {
  if (!group || !valueList) return false;
  for (const REGVALUE* v = valueList->FirstItem(); v; v = CRegValueList::NextItem(v)) {
    const char* name = v->name.c_str();
    switch (v->type) {
      case kRegText:
        // An emptied text is stored empty, so clearing a field is not lost.
        SetString(group, name, v->data.c_str());
        break;
      case kRegDword:
        if (v->HasData()) SetDword(group, name, v->DwordValue());
        break;
      default:
        if (v->HasData()) SetValue(group, name, kCfgBinary, v->Size(), v->data.data());
        break;
    }
  }
  return true;
}
