#include "platform/late_library.h"

#include <dlfcn.h>

namespace platform {

LateLibrary::LateLibrary(const char* soname) : soname_(soname) {
  // Local: its symbols never stand in for the program's own or another library's.
  handle_ = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* error = dlerror();
    loadError_ = error ? error : "not found";
  }
}

void* LateLibrary::Symbol(const char* name) {
  if (!handle_) return nullptr;
  void* symbol = dlsym(handle_, name);
  if (!symbol && missing_.empty()) missing_ = name;
  return symbol;
}

std::string LateLibrary::Why() const {
  if (!handle_) return soname_ + " cannot be loaded: " + loadError_;
  if (!missing_.empty()) return "the " + soname_ + " found lacks " + missing_;
  return {};
}

}  // namespace platform
