/*
 * Stores named blocks of bytes and moves them between text and list. The two parsers scan raw
 * input by index and hand what they find to Set, which overwrites a variable of the same name or
 * appends one, so a later duplicate wins. ReplaceTags works the other way: it copies a template
 * and lets Find supply the bytes for each marker. When it stops at a marker it returns true, and
 * the caller can write its own text and call again from the reported position.
 */
#include "foundation/variable_list.h"

#include <cstring>

#include "foundation/store_text.h"

namespace {

const char kListOpen[] = "<!--$$$";
const char kListClose[] = "-->";
constexpr size_t kMaxParsedName = 1023;

bool IsVisibleInList(unsigned char c) { return c >= 33 && c <= 126; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// A marker at `pos`: its first four bytes exactly, the whole of it ignoring case.
bool MarkerAt(const char* text, size_t length, size_t pos, std::string_view marker) {
  // Callers keep pos below length; past it the unsigned subtraction would wrap and the comparison
  // read outside the text. An empty marker never matches.
  if (marker.empty() || length - pos < marker.size()) return false;
  const size_t exact = std::min<size_t>(4, marker.size());
  if (std::memcmp(text + pos, marker.data(), exact) != 0) return false;
  return EqualNoCase(std::string_view(text + pos, marker.size()), marker);
}

bool CloseAt(const char* text, size_t length, size_t pos, std::string_view marker) {
  return !marker.empty() && length - pos >= marker.size() &&
         EqualNoCase(std::string_view(text + pos, marker.size()), marker);
}

}  // namespace

CVariableList::~CVariableList() { Clear(); }

VARNODE* CVariableList::Find(const char* name) const {
  if (!name) return nullptr;
  const std::string_view wanted(name);
  for (LISTNODE* node = First(); node; node = node->next) {
    if (EqualNoCase(node->name, wanted)) return static_cast<VARNODE*>(node);
  }
  return nullptr;
}

VARNODE* CVariableList::Set(const char* name, uint32_t type, const void* data, uint32_t length) {
  if (!name) return nullptr;
  std::string cut(name);
  // Cut before the lookup, so that a 300-byte name finds the variable its first 255 bytes created
  // instead of appending another.
  if (cut.size() > kMaxNameLength) cut.resize(kMaxNameLength);
  VARNODE* var = Find(cut.c_str());
  if (!var) {
    var = AddItem(nullptr, 0, std::string_view(cut));
    if (!var) return nullptr;
  }
  // Written for a found variable too, so setting "HOST" over "Host" leaves one variable, now
  // spelled "HOST".
  var->name = cut;
  var->hasName = true;
  var->type = type;
  if (length > 0) {
    if (data) var->data.assign(static_cast<const char*>(data), length); else var->data.assign(length, '\0');
  } else {
    var->data.clear();
  }
  return var;
}

const char* CVariableList::GetText(const char* name, const char* def) const {
  const VARNODE* var = Find(name);
  return var ? var->data.c_str() : def;
}

bool CVariableList::GetDouble(const char* name, double* out) const {
  if (!out) return false;
  const VARNODE* var = Find(name);
  if (!var || (var->type != kVarNameOnly && var->type != kVarDouble)) return false;
  // Copied bytewise, since a string's bytes need not be aligned for a double. A name-only variable
  // without data gives true and 0.0.
  if (var->data.size() == sizeof(double)) std::memcpy(out, var->data.data(), sizeof(double)); else *out = 0.0;
  return true;
}

bool CVariableList::ParseHeaders(const char* text, size_t length) {
  if (!text) return false;
  size_t pos = 0;
  bool passLineEnd = true;  // at the start and after a skipped line
  for (;;) {
    // Passes one line end at most: a second one straight after it is the empty line that ends the
    // block.
    if (passLineEnd && pos < length) {
      if (text[pos] == '\r' && pos + 1 < length && text[pos + 1] == '\n') pos += 2;
      else if (IsLineEnd(text[pos])) ++pos;
    }
    passLineEnd = false;
    while (pos < length && !IsVisibleInList(static_cast<unsigned char>(text[pos])) && !IsLineEnd(text[pos])) ++pos;
    if (pos >= length || IsLineEnd(text[pos])) return true;  // an empty line ends the block

    const size_t nameStart = pos;
    while (pos < length && IsVisibleInList(static_cast<unsigned char>(text[pos])) && text[pos] != ':') ++pos;
    // The colon must directly follow the name, so "GET / HTTP/1.0" and "Host : x" are skipped to
    // their line end and store nothing.
    if (pos >= length || text[pos] != ':') {
      while (pos < length && !IsLineEnd(text[pos])) ++pos;
      passLineEnd = true;
      continue;
    }
    const std::string name(text + nameStart, std::min(pos - nameStart, kMaxParsedName));
    ++pos;
    while (pos < length && (text[pos] == ' ' || text[pos] == '\t')) ++pos;

    const size_t valueStart = pos;
    size_t valueEnd;
    size_t next;
    for (;;) {
      while (pos < length && !IsLineEnd(text[pos])) ++pos;
      if (pos >= length) return false;  // the text ends inside a value
      valueEnd = pos;
      if (text[pos] == '\r') {
        next = pos + 1 < length && text[pos + 1] == '\n' ? pos + 2 : pos + 1;
      } else {
        next = pos + 1;
      }
      // After a value, LF LF counts as one line end.
      if (text[next - 1] == '\n' && next < length && text[next] == '\n') ++next;
      const unsigned char c = next < length ? static_cast<unsigned char>(text[next]) : 'x';
      // The scan resumes without moving valueStart, so the line break of a fold stays in the
      // value: "A: x", CR LF, " y" is stored as "x", CR LF, " y".
      if (next < length && (c <= 32 || c == 127) && !IsLineEnd(static_cast<char>(c))) {
        pos = next;  // a folded line goes on with the value
        continue;
      }
      break;
    }
    size_t end = valueEnd;
    while (end > valueStart && !IsVisibleInList(static_cast<unsigned char>(text[end - 1]))) --end;
    // A value trimmed to nothing is not stored, and an earlier one of the same name stays as it
    // was.
    if (end > valueStart) Set(name.c_str(), kVarText, text + valueStart, static_cast<uint32_t>(end - valueStart));
    pos = next;
    if (pos < length && IsLineEnd(text[pos])) return true;  // an empty line follows
  }
}

bool CVariableList::ParsePairs(const char* text, size_t length, char separator) {
  if (!text || length == 0) return false;
  size_t pos = 0;
  for (;;) {
    while (pos < length && !IsVisibleInList(static_cast<unsigned char>(text[pos]))) {
      // A zero byte where a name could start ends the parse, so padding after the text is not
      // read.
      if (text[pos] == '\0') return true;
      ++pos;
    }
    if (pos >= length) return true;
    const size_t nameStart = pos;
    while (pos < length && IsVisibleInList(static_cast<unsigned char>(text[pos])) && text[pos] != '=') ++pos;
    const std::string name(text + nameStart, std::min(pos - nameStart, kMaxParsedName));
    if (pos >= length || text[pos] != '=') {
      // This also clears an earlier value: in "a=1&a" with separator '&', the second a leaves the
      // variable with type 0 and no data.
      Set(name.c_str(), kVarNameOnly, nullptr, 0);
      continue;
    }
    ++pos;
    while (pos < length && text[pos] == ' ') ++pos;
    const size_t valueStart = pos;
    bool quoted = false;
    // Quotes protect spaces but not the separator, and they stay in the value: with '&', a="x y"&b
    // stores a as "x y" including its quotes, then b as a name alone.
    for (; pos < length; ++pos) {
      const unsigned char c = static_cast<unsigned char>(text[pos]);
      if (c == static_cast<unsigned char>(separator) || c > 126 || c < 32) break;
      if (c == ' ' && !quoted) break;
      if (c == '"') quoted = !quoted;
    }
    if (pos > valueStart) Set(name.c_str(), kVarText, text + valueStart, static_cast<uint32_t>(pos - valueStart));
    // A visible separator such as '&' would otherwise become the first byte of the next name.
    if (pos < length && text[pos] == separator) ++pos;
  }
}

bool CVariableList::ReplaceTags(std::string& output, size_t capacity, const char* tmpl, size_t tmplLength,
                                const char* openMarker, const char* closeMarker, std::string* unknownName,
                                CVariableList* parameters, size_t* position, char parameterSeparator,
                                bool* truncated) const {
  const std::string_view open = openMarker ? openMarker : kListOpen;
  const std::string_view close = closeMarker ? closeMarker : kListClose;
  if (truncated) *truncated = false;
  auto emit = [&](const char* data, size_t size) {
    // Room is counted from the whole output, so text that was in it before the call uses up
    // capacity too.
    const size_t room = output.size() < capacity ? capacity - output.size() : 0;
    if (size > room) {
      if (truncated) *truncated = true;
      size = room;
    }
    output.append(data, size);
  };
  if (parameters) parameters->Clear();
  if (!tmpl) return false;
  size_t pos = position ? std::min(*position, tmplLength) : 0;
  size_t literal = pos;
  while (pos < tmplLength) {
    // An open marker with nothing after it fails this test and is copied as plain text.
    if (!(tmplLength - pos > open.size() && MarkerAt(tmpl, tmplLength, pos, open))) {
      ++pos;
      continue;
    }
    emit(tmpl + literal, pos - literal);
    size_t p = pos + open.size();
    while (p < tmplLength && !IsVisibleInList(static_cast<unsigned char>(tmpl[p]))) ++p;
    // The name ends at a blank or at the close marker: "<!--$$$user size=3-->" gives the name
    // "user" and the parameter text " size=3".
    const size_t nameStart = p;
    while (p < tmplLength && IsVisibleInList(static_cast<unsigned char>(tmpl[p])) && !CloseAt(tmpl, tmplLength, p, close)) ++p;
    const std::string name(tmpl + nameStart, std::min(p - nameStart, kMaxParsedName));
    const size_t paramStart = p;
    while (p < tmplLength && tmpl[p] != '\0' && !CloseAt(tmpl, tmplLength, p, close)) ++p;
    size_t paramEnd = p;
    while (paramEnd > paramStart && tmpl[paramEnd - 1] == ' ') --paramEnd;
    if (parameters && paramEnd > paramStart) {
      parameters->ParsePairs(tmpl + paramStart, paramEnd - paramStart, parameterSeparator);
    }
    // Without a close marker the scan stopped at a zero byte or the template's end, and there is
    // no marker length to step over.
    const size_t after = p < tmplLength && tmpl[p] != '\0' ? p + close.size() : p;
    const VARNODE* var = Find(name.c_str());
    // An unknown name stops the call even when unknownName is null. A type 0 variable stops it
    // only when unknownName is given; otherwise its bytes are written like those of other types.
    if (!var || (unknownName && var->type == kVarNameOnly)) {
      if (unknownName) *unknownName = name;
      if (position) *position = after;
      return true;
    }
    emit(var->data.data(), var->data.size());
    pos = literal = after;
  }
  emit(tmpl + literal, tmplLength - literal);
  if (position) *position = tmplLength;
  return false;
}
