// The reply reader and the passive-reply parser on arbitrary server bytes, cut into
// reads at arbitrary places.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/ftp_client.h"
#include "net/reply_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  CReplyReader reader;
  const size_t step = 1 + data[0] % 17;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  ServerReply reply;
  for (size_t pos = 0; pos < n; pos += step) {
    reader.Append(text + pos, pos + step <= n ? step : n - pos);
    while (reader.Next(&reply)) {
      if (reply.text.empty() || reply.text.size() < 2) __builtin_trap();
      uint32_t address = 0;
      int port = 0;
      if (CFtpClient::ParsePassiveReply(reply.text, &address, &port) && (port <= 0 || port > 65535)) __builtin_trap();
    }
    if (reader.Overflowed()) reader.Clear();
  }
  return 0;
}
