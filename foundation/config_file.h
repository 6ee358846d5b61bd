#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/mutex_lock.h"
#include "foundation/name_index.h"
#include "foundation/record_pool.h"

class CRegValueList;

// Value types of a configuration file (the number before the ':' of a value line).
// The key tree and the variable list number their types differently.
enum : uint32_t {
  kCfgUntyped = 0,  // a name alone, untyped bytes, or a number written without a type
  kCfgNumber = 1,   // 32-bit unsigned number, in CFGVALUE::number
  kCfgString = 2,   // text bytes
  kCfgBinary = 3,   // raw bytes
  kCfgDouble = 4,   // 8 bytes, an IEEE double, little-endian
};

// The stores' records by name, names compared ignoring (ASCII) case.
template <typename Record>
using CfgNameIndex = TNameIndex<Record>;

// One named, typed value of a group. Callers may read the fields directly and walk
// a group's values through `next`; only the store changes them.
struct CFGVALUE {
  std::string name;     // at most 1023 bytes, compared ignoring case
  uint32_t type = kCfgUntyped;
  uint32_t number = 0;  // the number of a value without data bytes (types 0 and 1)
  std::string data;     // the data bytes; data.size() is the value's length
  CFGVALUE* next = nullptr;
  CFGVALUE* prev = nullptr;

  uint32_t Length() const { return static_cast<uint32_t>(data.size()); }
  bool HasData() const { return !data.empty(); }
};

// One named group of values. The group whose name is empty is the unnamed group.
struct CFGGROUP {
  std::string name;  // at most 1023 bytes, stored with its case, compared ignoring case
  CFGVALUE* firstValue = nullptr;
  CFGVALUE* lastValue = nullptr;
  CFGGROUP* next = nullptr;
  CFGGROUP* prev = nullptr;
  // Kept by the store: the values by name (no table for a group of one value). The count
  // after it takes the room at its end: a store of many groups writes every byte.
  [[no_unique_address]] CfgNameIndex<CFGVALUE> valueIndex;
  uint32_t valueCount = 0;
};

// A rectangle in screen pixels as stored in a "(Window Position)" value: four
// 32-bit signed little-endian integers left, top, right, bottom (16 bytes).
struct WINDOWRECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
};

// What the window-position functions read from and apply to a window. The user
// interface fills it from its window and applies it back.
struct WINDOWSTATE {
  WINDOWRECT rect;         // the normal (not maximised, not minimised) frame rectangle
  bool topmost = false;    // stays on top of other windows
  bool maximized = false;
  bool minimized = false;
};

// Bytes 0-32, '"', '=', 127 and 128-255 become "%XX" (upper-case hex), '%' becomes "%%".
std::string EscapeConfigText(std::string_view bytes);
// The reverse, also used by the web server to decode request text: a '"' toggles a
// literal mode ("" gives one quote), "%%" gives '%', '%' and the next two characters
// give the byte they spell in hex (strtoul semantics, so "%4G" gives 4 and a non-hex
// first character gives 0). Stops at a NUL in `raw`. The result may hold NUL bytes.
std::string UnescapeConfigText(std::string_view raw);
// The same into `out` (replacing what it held), for a reader that keeps its room.
void UnescapeConfigTextInto(std::string_view raw, std::string& out);

// The main settings store and the reader and writer of the configuration-file format
// ("Default.mfp", "Ftp.cfg", "Smtp.cfg", the task file, ".llo"/".ovl" files, effect
// chains). An ordered list of groups, each an ordered list of typed values; lookups
// ignore case and take the first match; a null group argument means the unnamed group.
//
// The store takes no lock of its own. A store that one thread writes while another
// reads must be guarded by its owner with Mutex(); pointers returned by GetText and the
// records returned by finds stay valid only until the value is set again or removed.
class CConfigFile {
 public:
  CConfigFile() = default;
  virtual ~CConfigFile();
  CConfigFile(const CConfigFile&) = delete;
  CConfigFile& operator=(const CConfigFile&) = delete;

  // ---- groups ----
  CFGGROUP* FirstGroup() const { return first_; }
  CFGGROUP* LastGroup() const { return last_; }
  uint32_t GroupCount() const { return groupCount_; }
  // Null finds the unnamed group.
  CFGGROUP* FindGroup(const char* name) const;
  // Appends an empty group when missing (name cut to 1023 bytes).
  CFGGROUP* FindOrAddGroup(const char* name);
  // Frees the group and its values; null removes the unnamed group. False when there is none.
  bool RemoveGroup(CFGGROUP* group);
  bool RemoveGroupByName(const char* name);
  // Frees everything and forgets the current group and the remembered file name.
  void Clear();

  // ---- values ----
  CFGVALUE* FindValue(const CFGGROUP* group, const char* name) const;
  // Sets a value from bytes. An existing value of that name is reused in place,
  // otherwise one is appended. With length above 0, `length` bytes are copied from
  // `data` (zeros when data is null). A number type (1) given bytes keeps their decimal
  // value as its number. Null group: the unnamed group, created when missing.
  bool SetValue(CFGGROUP* group, const char* name, uint32_t type, uint32_t length, const void* data);
  // Sets a value without data bytes that carries a number (types 0 and 1; for the
  // other types the number is kept but the value reads as empty).
  bool SetNumberValue(CFGGROUP* group, const char* name, uint32_t type, uint32_t number);
  bool SetString(CFGGROUP* group, const char* name, const char* text);
  bool SetString(CFGGROUP* group, const char* name, std::string_view text);
  bool SetGroupString(const char* groupName, const char* name, const char* text);
  bool SetDword(CFGGROUP* group, const char* name, uint32_t number);

  // False when the value is missing (out untouched; put the default there first).
  // Data bytes of a value that is not a number are read as decimal text.
  bool GetDword(const CFGGROUP* group, const char* name, uint32_t* out) const;
  bool GetGroupDword(const char* groupName, const char* name, uint32_t* out) const;
  // A string's stored text, a number or double rendered into a scratch buffer (valid
  // until the next GetText on this store), else defaultText.
  const char* GetText(const CFGGROUP* group, const char* name, const char* defaultText);
  // Copies a string or untyped value, cut to size - 1 bytes and terminated. False when
  // missing (buffer untouched) or of another type.
  bool GetString(const CFGGROUP* group, const char* name, char* buffer, size_t size) const;
  bool GetString(const CFGGROUP* group, const char* name, std::string& out) const;
  // Copies a binary or untyped value's bytes plus a NUL when that fits in size, else
  // exactly size bytes (not terminated). False when missing, empty or of another type.
  bool GetBinary(const CFGGROUP* group, const char* name, void* buffer, size_t size) const;

  // ---- files and memory ----
  // Reads and parses a whole file; without append clears the store and remembers the
  // name. False for a missing, empty or unreadable file. Lines that cannot be read are
  // skipped and reported in the event log.
  bool Load(const char* fileName, bool append = false);
  // Parses configuration text; without append clears the store first. False for no text.
  bool ParseText(const char* text, size_t length, bool append = false);
  // Writes the store to the file (null: the remembered name) by an atomic replace, so a
  // failed save leaves the old file as it was. False, and logged, on any failure.
  bool Save(const char* fileName = nullptr);
  // Renders the text into buffer as far as capacity allows; returns the bytes copied, or
  // with a null buffer the full length. Writes no terminator.
  size_t SaveToBuffer(char* buffer, size_t capacity) const;
  std::string SaveToString() const;
  // Copies every value of a typed value list into the group: texts as strings, DWORDs as
  // numbers, other values with data as binary; values without data are skipped.
  bool ImportValueList(CFGGROUP* group, const CRegValueList* valueList);

  // ---- window positions (groups "Positions" and "RemoteVideoPos") ----
  // Stores "<name> (Topmost)", unless positionOnly "<name> (Maximized)" and
  // "<name> (Minimized)", and "<name> (Window Position)", the normal rectangle.
  bool SaveWindowPos(const WINDOWSTATE& window, const char* groupName, const char* windowName,
                     bool positionOnly);
  // Applies a stored rectangle to `window`: its position when restorePosition, its size
  // when restoreSize, its topmost flag when restoreTopmost and one is stored, and unless
  // skipShow its maximised and minimised state. A rectangle less than 50 wide or high,
  // with a negative coordinate or beyond the screen is refused (false, window unchanged).
  bool RestoreWindowPos(WINDOWSTATE& window, int32_t screenWidth, int32_t screenHeight, const char* groupName,
                        const char* windowName, bool restoreSize, bool restorePosition, bool skipShow,
                        bool restoreTopmost) const;

  const std::string& FileName() const { return fileName_; }
  // A password (up to 1023 bytes) enciphers the file on every load and save; no caller
  // sets one, so settings files are plain text.
  void SetPassword(const char* text) {
    password_ = text ? text : "";
    if (password_.size() > kMaxNameLength) password_.resize(kMaxNameLength);
  }
  // For owners that share one store between threads; the store never takes it itself.
  CMutexLock& Mutex() { return lock_; }

  static constexpr size_t kMaxNameLength = 1023;

 private:
  // Lookups given the name's index hash, which an add that follows uses again.
  CFGGROUP* GroupNamed(std::string_view name, uint32_t hash) const;
  CFGVALUE* ValueNamed(const CFGGROUP* group, std::string_view name, uint32_t hash) const;
  CFGVALUE* SetValueRecord(CFGGROUP* group, std::string_view name, uint32_t type);
  void FreeGroup(CFGGROUP* group);
  void ClearKeepingName();
  // Where a parse stands between the pieces of one text.
  struct ParseState {
    uint32_t lineNumber = 1;
    uint32_t lastBadLine = 0;
  };
  static constexpr size_t kReadBlockBytes = 64u << 10;
  void ParseLines(const char* text, size_t length, ParseState& state);
  bool ParseLine(std::string_view line);
  void AppendText(std::string& out) const;

  std::string password_;
  uint32_t groupCount_ = 0;
  CfgNameIndex<CFGGROUP> groupIndex_;  // the groups by name, beside their order
  TRecordPool<CFGGROUP> groupPool_;    // where the groups and values are made
  TRecordPool<CFGVALUE> valuePool_;
  CFGGROUP* first_ = nullptr;
  CFGGROUP* last_ = nullptr;
  CFGGROUP* current_ = nullptr;  // where parsed values go
  std::string fileName_;
  std::array<char, 512> scratch_{};  // room for "%f" of any double
  CMutexLock lock_;
  // Parse problems of the current ParseText call, reported by it in one log entry.
  uint32_t badLines_ = 0;
  uint32_t firstBadLine_ = 0;
};
