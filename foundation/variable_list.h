#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/locked_list.h"

// Variable types. A configuration file and a typed value list number theirs differently.
enum : uint32_t {
  kVarNameOnly = 0,  // a name without a value (a query word, or a marker the caller fills)
  kVarText = 1,
  kVarDouble = 3,    // 8 bytes, an IEEE double in the machine's order
};

// One variable: the node's name is the variable's name (at most 255 bytes, compared
// ignoring case).
struct VARNODE : LISTNODE {
  uint32_t type = kVarNameOnly;
  std::string data;  // data.size() is the length; c_str() adds the terminator

  uint32_t Length() const { return static_cast<uint32_t>(data.size()); }
};

// A small list of named variables, each a typed block of bytes, with the text readers
// that the web server and the mail code are built on: header blocks ("Name: value"
// lines), name=value pairs (query strings, form data, marker parameters) and templates
// whose "<!--$$$name-->" markers are replaced by variables.
//
// One list is used by one thread at a time (one request, one message); only adding and
// removing take the list's lock.
class CVariableList : public TLockedList<VARNODE> {
 public:
  static constexpr size_t kMaxNameLength = 255;

  CVariableList() = default;
  ~CVariableList() override;

  // Sets a variable (found ignoring case, else appended): type, name (cut to 255 bytes)
  // and `length` bytes of data (zeros when data is null; none when length is 0).
  VARNODE* Set(const char* name, uint32_t type, const void* data, uint32_t length);
  VARNODE* SetText(const char* name, std::string_view text) {
    return Set(name, kVarText, text.data(), static_cast<uint32_t>(text.size()));
  }
  // The first variable of that name ignoring case, or null.
  VARNODE* Find(const char* name) const;
  // The text of a variable, or def when it is missing.
  const char* GetText(const char* name, const char* def = "") const;
  // False for a null out, a missing name or a type other than 0 and 3; a variable of
  // exactly 8 bytes gives its double, any other length 0.0.
  bool GetDouble(const char* name, double* out) const;

  // Reads a block of "Name: value" lines (CR LF, CR or LF line ends; folded lines
  // continue a value) up to an empty line or the end. Each non-empty value is stored as a
  // text. False when the text ends inside a value without a line end (what came before
  // stays).
  bool ParseHeaders(const char* text, size_t length);
  // Reads name=value pairs separated by `separator`; a name without '=' is stored as a
  // name alone. No decoding of any kind. False for a null text or length 0.
  bool ParsePairs(const char* text, size_t length, char separator);

  // Appends `tmpl` (from *position when given) to `output`, replacing each marker
  // (openMarker, default "<!--$$$", a name, optional parameters, closeMarker, default
  // "-->") by the variable's bytes. Nothing beyond `capacity` bytes of output is kept;
  // `truncated` (optional) tells whether anything was dropped. When `parameters` is
  // given it is cleared and gets the marker's parameters (parsed with ParsePairs and
  // parameterSeparator). Returns true when it stopped at a marker whose name is unknown,
  // or (with unknownName given) of type 0: the name goes to unknownName and the position
  // after the marker to position, and nothing is written for the marker.
  bool ReplaceTags(std::string& output, size_t capacity, const char* tmpl, size_t tmplLength,
                   const char* openMarker = nullptr, const char* closeMarker = nullptr,
                   std::string* unknownName = nullptr, CVariableList* parameters = nullptr,
                   size_t* position = nullptr, char parameterSeparator = ' ', bool* truncated = nullptr) const;

 protected:
  // Record layout of a variable: header, 256-byte name, type, length, data reference.
  uint32_t NodeSize() const override { return kRawHeaderSize + 256 + 12; }
};
