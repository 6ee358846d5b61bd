#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/locked_list.h"
#include "foundation/reg_value_list.h"

// Gives a key's value list back to the pool of the tree that made it.
struct KeyValuesRelease {
  TRecordPool<CRegValueList>* pool = nullptr;
  void operator()(CRegValueList* values) const { pool->Delete(values); }
};

// One key of a key tree: the node's name is the key path (compared exactly, case
// included); the key owns its value list, made when the key is added.
struct KEYNODE : LISTNODE {
  std::unique_ptr<CRegValueList, KeyValuesRelease> values;
};

// Reads a token of registry-export text from `position` up to `stop` outside double
// quotes, a NUL or the line end (`position` is left there). A '"' switches quoting and
// is dropped; a backslash before a '"' gives the '"', any other backslash stays; tabs,
// 32-126 and bytes above 127 are kept, other bytes dropped; blanks at the end are
// removed unless they stood inside quotes.
std::string ReadQuotedToken(const char* text, size_t length, size_t& position, char stop);
// The same into `out`, whose room a reader of many lines keeps from line to line.
void ReadQuotedToken(const char* text, size_t length, size_t& position, char stop, std::string& out);

// The second settings store: keys named by paths, each with a CRegValueList of typed
// values, read from and written to registry-export text that begins "REGEDIT4"
// ("Webserver.cfg", "HtmlVars.cfg", "CGI.cfg", "Video.cfg", "Chat.cfg", task exchange
// and HTML scheme trees).
//
// Walk the keys with FirstItem()/NextItem(). Adding and removing keys and values takes
// the tree's or the key's lock; loading and clearing a tree that other threads read is
// the owner's business, as a cleared tree frees every value list.
class CKeyTree : public TPooledList<KEYNODE, CHashedList> {
 public:
  CKeyTree() = default;
  ~CKeyTree() override;

  // The key's value list, or null when there is no key of exactly that path.
  CRegValueList* GetKey(const char* path);
  // The key's value list, the key appended when missing (its list named by the path and
  // given the tree's minimum value size).
  CRegValueList* GetOrAddKey(const char* path);
  // True when the key and a value of exactly that name existed and the value went.
  bool RemoveValue(const char* path, const char* valueName);

  // Reads a registry-export file (a UTF-16 file with its byte-order mark is converted to
  // UTF-8). Unless append, clears the tree first, also when the load then fails. False
  // for a missing, empty or unreadable file or a failed conversion. Lines that cannot be
  // read are reported in the event log.
  bool LoadRegFile(const char* fileName, const char* password, bool append);
  virtual bool LoadRegFile(const char* fileName) { return LoadRegFile(fileName, nullptr, false); }
  // Writes the tree by an atomic replace; false (and logged) when the file cannot be
  // written, the old file then left as it was.
  bool SaveRegFile(const char* fileName, const char* password = nullptr);
  // Parses registry-export text; unless append, clears the tree first. Returns true.
  bool ParseRegText(const char* text, size_t length, bool append);
  // The text SaveRegFile writes.
  std::string RenderRegText();

  // The raw-image slot writes registry-export text: the bytes written, 0 on failure.
  uint32_t SaveRaw(const std::string& fileName) override;
  void Clear() override;

  // Handed to every new key's value list (the HTML builder uses 1024).
  uint32_t MinValueSize() const { return minValueSize_; }
  void SetMinValueSize(uint32_t size) { minValueSize_ = size; }

 protected:
  bool OnAdd(LISTNODE* node) override;
  void OnDelete(LISTNODE* node) override;
  // Record layout of a key: header and the value-list reference (never stored).
  uint32_t NodeSize() const override { return kRawHeaderSize + 4; }

 private:
  // Where a parse stands between the pieces of one text, and the room its tokens keep.
  struct ParseState {
    uint32_t lineNumber = 0;
    bool headerDone = false;
    std::string path, name, token, bytes;
  };
  static constexpr size_t kReadBlockBytes = 64u << 10;
  static size_t WholeLinesOf(const char* bytes, size_t length, bool& ends);
  // A plain file read and parsed a block at a time, while the block is in the cache.
  bool LoadRegFileInBlocks(const char* fileName);
  // UTF-16 text after its byte-order mark as UTF-8; false, and logged, when it cannot be.
  static bool WideToText(const char* fileName, const char* bytes, size_t length, bool bigEndian, std::string& text);
  void ParseRegLines(const char* text, size_t length, ParseState& state);
  void ReportBadLines(const char* fileName);

  uint32_t minValueSize_ = 0;
  TRecordPool<CRegValueList> valueLists_;  // where the keys' value lists are made
  CRegValueList* current_ = nullptr;       // the key that parsed values go to
  uint32_t badLines_ = 0;             // lines of the last parse that could not be read
  uint32_t firstBadLine_ = 0;
};
