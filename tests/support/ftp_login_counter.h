#pragma once
// Counts the logins of the FTP dialogues while it is installed as the FTP log.
#include <atomic>
#include <cstring>
#include <string>

#include "net/ftp_log.h"

struct LoginCounter : IFtpLog {
  LoginCounter() { SetFtpLog(this); }
  ~LoginCounter() override { SetFtpLog(nullptr); }
  void WriteFtpLog(bool received, const char*, const char* text, size_t length) override {
    const std::string line(text, length ? length : strlen(text));
    if (!received && line.rfind("USER ", 0) == 0) ++count;
  }
  std::atomic<int> count{0};
};
