#pragma once
#include <sys/types.h>

#include <string>

// A private Xvfb server on a display number it picks itself (-displayfd), so that tests
// running in parallel never collide; killed and reaped when the object goes, and by the
// kernel when the test is (SpawnTied). Display() is empty when Xvfb is not installed or
// did not start. `screen` is Xvfb's WIDTHxHEIGHTxDEPTH.
class XvfbServer {
 public:
  explicit XvfbServer(const char* screen = "320x240x24");
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;
  const std::string& Display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// Points DISPLAY at a display (empty: unsets it) for the life of the object.
class ScopedDisplay {
 public:
  explicit ScopedDisplay(const std::string& name);
  ~ScopedDisplay();
  ScopedDisplay(const ScopedDisplay&) = delete;
  ScopedDisplay& operator=(const ScopedDisplay&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};
