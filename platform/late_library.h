#pragma once
// A shared library loaded at its first use rather than with the program: it and the
// libraries it needs are then not mapped and bound before the first window shows. Its
// functions are looked up into the caller's table of pointers, once per process; a library
// that cannot be loaded, or that lacks a function, leaves the table unusable with the reason,
// which the caller gives where the feature is used.
//
// Threads: any thread. A library is never unloaded.
#include <string>

namespace platform {

class LateLibrary {
 public:
  // Opens `soname` as the dynamic loader finds it ("libsodium.so.23").
  explicit LateLibrary(const char* soname);

  // Looks up `name` into `slot` (null when the library or the function is missing).
  template <typename F>
  LateLibrary& Find(const char* name, F& slot) {
    slot = reinterpret_cast<F>(Symbol(name));
    return *this;
  }

  // The library was loaded and had every function looked up so far.
  bool Usable() const { return handle_ && missing_.empty(); }
  // Why not, to follow the feature's own words: "libsodium.so.23 cannot be loaded: ..." or
  // "the libsodium.so.23 found lacks sodium_init". Empty while usable.
  std::string Why() const;

 private:
  void* Symbol(const char* name);

  std::string soname_;
  void* handle_ = nullptr;
  std::string loadError_;
  std::string missing_;  // the first function not found
};

// The base of a table of a late library's functions.
struct LateTable {
  bool usable = false;
  std::string why;  // LateLibrary::Why() when not usable

  // Whether the table can be used; `reason` (may be null) says why not.
  bool Ready(std::string* reason) const {
    if (!usable && reason) *reason = why;
    return usable;
  }
};

// A table (derived from LateTable) filled by `find(library, table)` from `soname`. Held by
// the caller in a function-local static, so that the library is loaded once.
template <typename Table, typename Find>
Table LoadLateTable(const char* soname, Find find) {
  Table table{};
  LateLibrary library(soname);
  find(library, table);
  table.usable = library.Usable();
  if (!table.usable) table.why = library.Why();
  return table;
}

}  // namespace platform
