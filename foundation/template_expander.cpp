// The template expander of the typed value list: "<!--$$$name-->" markers in HTML
// scheme pages filled with the list's values.
#include <cerrno>
#include <string>

#include "foundation/data_stream.h"
#include "foundation/event_log.h"
#include "foundation/reg_value_list.h"
#include "foundation/store_text.h"
#include "platform/files.h"

namespace {

const char kDefaultOpen[] = "<!--$$$";
const char kDefaultClose[] = "-->";
// Longer names are cut to this length before the lookup.
constexpr size_t kMaxName = 1023;

// Blanks, control characters and bytes above 126 end a name.
bool IsVisibleInTemplate(unsigned char c) { return c >= 33 && c <= 126; }

// With exactStart the first four characters must match exactly and only the rest ignores case:
// "<!--Val:" also accepts "<!--val:". pos must not exceed length, or the unsigned subtraction
// would wrap.
bool MarkerAt(const char* text, size_t length, size_t pos, std::string_view marker, bool exactStart) {
  if (marker.empty() || length - pos < marker.size()) return false;
  if (exactStart && text[pos] != marker[0]) return false;
  for (size_t i = 0; exactStart && i < std::min<size_t>(4, marker.size()); ++i) {
    if (text[pos + i] != marker[i]) return false;
  }
  return EqualNoCase(std::string_view(text + pos, marker.size()), marker);
}

}  // namespace

bool CRegValueList::ExpandTemplate(CDataStream& output, const char* text, size_t length, const char* openMarker,
                                   const char* closeMarker, std::string* unknownName, size_t* position) {
  const std::string_view open = openMarker ? openMarker : kDefaultOpen;
  const std::string_view close = closeMarker ? closeMarker : kDefaultClose;
  if (!text) return false;
  size_t pos = position ? std::min(*position, length) : 0;
  // Start of the text not yet written; it is copied in one piece when a marker or the end is
  // reached.
  size_t literal = pos;
  while (pos < length) {
    // At least one character must follow the opening marker; one at the very end of the text is
    // copied as plain text.
    if (!(length - pos > open.size() && MarkerAt(text, length, pos, open, true))) {
      ++pos;
      continue;
    }
    output.WriteText(std::string_view(text + literal, pos - literal));
    size_t p = pos + open.size();
    while (p < length && !IsVisibleInTemplate(static_cast<unsigned char>(text[p]))) ++p;
    const size_t nameStart = p;
    while (p < length && IsVisibleInTemplate(static_cast<unsigned char>(text[p])) && !MarkerAt(text, length, p, close, false)) ++p;
    // In "<!--$$$ title x-->" the blank before the name is skipped, "title" is looked up, and " x"
    // is passed over on the way to the close.
    const std::string name(text + nameStart, std::min(p - nameStart, kMaxName));
    while (p < length && text[p] != '\0' && !MarkerAt(text, length, p, close, false)) ++p;
    if (p >= length) {
      // The text ends inside the marker: nothing more to write, and nowhere to go on.
      if (unknownName) *unknownName = name;
      if (position) *position = length;
      return true;
    }
    // A NUL ends the marker as its close would.
    const size_t after = text[p] == '\0' ? p : p + close.size();
    const REGVALUE* value = static_cast<const REGVALUE*>(FindByNameNoCase(name.c_str()));
    if (!value || value->type == kRegNone) {
      if (unknownName) *unknownName = name;
      // A caller that passes this position back in resumes behind the marker, with the text before
      // it already written.
      if (position) *position = after;
      return true;
    }
    // The empty default makes a binary value, or one without data, vanish from the output.
    output.WriteText(GetNodeText(value, ""));
    // Moving both past the marker keeps it out of the output. Inserted text is not scanned again,
    // so a marker inside a value is not expanded.
    pos = literal = after;
  }
  output.WriteText(std::string_view(text + literal, length - literal));
  if (position) *position = length;
  return false;
}

bool CRegValueList::ExpandTemplateFile(const char* inFile, const char* outFile) {
  if (!inFile || !outFile) return false;
  std::string text;
  if (!platform::ReadWholeFile(inFile, text)) {
    LogMessage("Template", (std::string("The template \"") + inFile + "\" cannot be read.").c_str(), inFile,
               kLogError);
    return false;
  }
  CDataStream page;
  size_t position = 0;
  std::string unknown;
  // Each round appends to the same page and continues from position, so a stop loses only the
  // marker itself.
  while (ExpandTemplate(page, text.data(), text.size(), nullptr, nullptr, &unknown, &position)) {
    // An unknown marker gives nothing; every stop is past its marker, so this ends.
  }
  // A page that failed while being built is never written, so the existing output file stays as it
  // is.
  if (page.Failed() || !platform::AtomicReplaceFile(outFile, page.View())) {
    const std::string message = std::string("The page \"") + outFile + "\" could not be written: " +
                                platform::ErrnoText(errno) + ".";
    LogMessage("Template", message.c_str(), outFile, kLogError);
    return false;
  }
  return true;
}
