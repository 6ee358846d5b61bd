#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/locked_list.h"

class CConfigFile;
class CDataStream;

// Value types of a typed value list, the registry's codes. A configuration file and a
// variable list number their types differently.
enum : uint32_t {
  kRegNone = 0,    // data of a kind the registry-export reader does not know
  kRegText = 1,    // REG_SZ: text, always NUL-terminated
  kRegBinary = 3,  // REG_BINARY: raw bytes
  kRegDword = 4,   // REG_DWORD: 4 bytes, little-endian
};

// One value: the node's name is the value name (the empty name is the key's default
// value, written "@" in registry-export text).
struct REGVALUE : LISTNODE {
  uint32_t type = kRegNone;
  // The data bytes; data.size() is the value's size, c_str() gives the terminator that a
  // text always has. Empty when the value has no data.
  std::string data;

  uint32_t Size() const { return static_cast<uint32_t>(data.size()); }
  bool HasData() const { return !data.empty(); }
  // The number of a DWORD value (its first 4 bytes, little-endian), 0 without data.
  uint32_t DwordValue() const;
};

// A named list of named, typed values in the manner of one registry key: every key of
// a CKeyTree owns one, and dialogs use one alone as a bag of values. Values are found by
// exact name through the hash index.
//
// Its first value lies in the list itself, as most keys of a tree hold one or two.
//
// Any thread may call it; setters and the copying operations take the list's lock. A
// value returned by a find, and texts returned by GetText, stay valid only until the
// value is set again or removed; the DWORD rendering buffer of GetText is shared by all
// callers of one list.
class CRegValueList : public TPooledList<REGVALUE, CHashedList, 1> {
 public:
  CRegValueList() = default;
  ~CRegValueList() override;

  // Sets a value: an existing value of that exact name is reused in place (keeping its
  // place in the list), otherwise one is appended. The data block holds
  // max(size, minimum value size) bytes: `size` bytes from data when given, zeros after.
  // A null name is the default value.
  REGVALUE* SetValue(uint32_t type, const char* name, const void* data, uint32_t size);
  // A text value; null text gives an empty text.
  REGVALUE* SetString(const char* name, const char* text);
  REGVALUE* SetString(const char* name, std::string_view text);
  REGVALUE* SetDword(const char* name, uint32_t number);

  // A DWORD gives its number, a text with data its decimal value; null for a missing
  // name (out untouched) and, with out set to 0, for a value of any other type.
  REGVALUE* FindDword(const char* name, uint32_t* out);
  // `def` for a missing name, 0 for a value of an unusable type.
  uint32_t GetDword(const char* name, uint32_t def);
  // Copies a text, or a DWORD rendered "%lu", cut to size - 1 and terminated. Null for a
  // missing name (buffer untouched); for other types the buffer becomes "" and null.
  REGVALUE* GetString(const char* name, char* buffer, size_t size);
  bool GetString(const char* name, std::string& out);
  // A text's stored text, a DWORD rendered in the list's number buffer, else def (or ""
  // when def is null). A null name is the default value.
  const char* GetText(const char* name, const char* def = nullptr);
  const char* GetNodeText(const REGVALUE* value, const char* def = nullptr);
  // 0 for a missing name, 4 for a DWORD, else the data size.
  uint32_t GetSize(const char* name);
  // The data bytes, or null.
  const char* GetData(const char* name);
  REGVALUE* FindValue(const char* name);
  bool RemoveValue(const char* name);

  // The list's name ("" when none); a key tree names each list by its key's path.
  const char* GetName() const { return name_ ? name_->c_str() : ""; }
  void SetName(const char* text) {
    ownName_ = std::make_unique<std::string>(text ? text : "");
    name_ = ownName_.get();
  }

  // When not 0, every value's data is at least this many bytes, so that a caller can
  // edit a text of up to that length in place.
  uint32_t MinValueSize() const { return minValueSize_; }
  void SetMinValueSize(uint32_t size) { minValueSize_ = size; }

  // Unless merge, clears this list; then sets every value of `other` in order.
  bool CopyFrom(const CRegValueList* other, bool merge);
  // Takes over type and data of every value that `other` also has; adds nothing.
  bool UpdateFrom(const CRegValueList* other);
  // Imports a configuration-file group: numbers (and values without data) as DWORDs,
  // strings as texts (an empty string as an empty text), binary and untyped data as
  // binary, doubles as their "%f" text. False when the group does not exist.
  bool ImportGroup(const CConfigFile* configFile, const char* groupName);

  // Writes `text` from `*position` (or 0) to `output`, replacing each marker
  // (openMarker, default "<!--$$$", a value name found ignoring case, closeMarker,
  // default "-->") by the value's text (a DWORD in decimal, other kinds as nothing).
  // Stops at a name that is unknown or of type 0 and returns true with the name in
  // unknownName and the position after the marker in position (both optional), nothing
  // written for the marker; a marker that the text ends inside also returns true, with
  // position at the end. False when the whole text was written.
  bool ExpandTemplate(CDataStream& output, const char* text, size_t length, const char* openMarker = nullptr,
                      const char* closeMarker = nullptr, std::string* unknownName = nullptr,
                      size_t* position = nullptr);
  // Expands a template file into a new file, unknown markers giving nothing. The output
  // is written by an atomic replace. False (and logged) when a file cannot be read or
  // written.
  bool ExpandTemplateFile(const char* inFile, const char* outFile);

 protected:
  // Record layout of a value: header, type, size, data reference (never stored).
  uint32_t NodeSize() const override { return kRawHeaderSize + 12; }

 private:
  friend class CKeyTree;
  // SetValue for a name (no NUL in it) whose NameHash the caller has.
  REGVALUE* SetValueHashed(uint32_t type, std::string_view name, uint32_t hash, const void* data, uint32_t size);
  // Names the list by its key's path, which the key tree keeps for the list's life: a
  // tree has a list for every key, and a copy of every path would be memory a load writes.
  void NameByKeyPath(const std::string& path) {
    ownName_.reset();
    name_ = &path;
  }

  uint32_t minValueSize_ = 0;
  std::array<char, 12> numberBuffer_{};  // a 32-bit number in decimal and its NUL
  const std::string* name_ = nullptr;     // ownName_ or the key's path
  std::unique_ptr<std::string> ownName_;
};
