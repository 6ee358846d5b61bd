#pragma once
// The URL transfer thread's status codes: its notifications' status and its callback's
// second argument, and what an internet image element's download ends with.
#include <cstdint>

enum : uint32_t {
  kTransferOpening = 0x10000,
  kTransferConnected = 0x20000,
  kTransferReceiving = 0x40000,
  kTransferSending = 0x80000,
  kTransferDone = 0x100000,
  kTransferFailed = 0x200000,
  // An upload is logged in and its request (an FTP STOR) goes now: from here on the
  // server may hold part of the file. Told on the transfer thread before the request.
  kTransferStoring = 0x400000,
};
