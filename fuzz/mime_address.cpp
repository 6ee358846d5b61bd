// Address lists, content types and the rendered message on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "net/mime_message.h"
#include "net/smtp_client.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const std::string list = FormatAddressList(text.c_str(), ",\r\n\t");
  // A line break in the list only ever folds it (CRLF, then a space or tab: the separator, or a
  // long encoded name): nothing the text holds can start a header line of its own.
  for (size_t i = list.find_first_of("\r\n"); i != std::string::npos; i = list.find_first_of("\r\n", i + 2)) {
    if (list.compare(i, 2, "\r\n") != 0 || i + 2 >= list.size() || (list[i + 2] != ' ' && list[i + 2] != '\t'))
      __builtin_trap();
  }
  std::string out;
  size_t pos = 0;
  for (int i = 0; i < 64; ++i) {
    const size_t next = ExtractAddress(text.c_str(), pos, "<", ">", &out);
    if (!next) break;
    if (next <= pos || out.find_first_of("\r\n ") != std::string::npos) __builtin_trap();
    pos = next;
  }
  std::string type;
  GetMimeType(text.c_str(), &type);
  CMimeMessage m;
  if (m.Create(text.c_str(), text.c_str(), text.c_str())) {
    m.AddText(text.c_str(), 0);
    m.AddAttachment("a.bin", data, static_cast<uint32_t>(size), kMimeAttachment);
    const std::string body = CSmtpClient::MakeBody(m.Render());
    // No line of the body may be a lone dot: that would end the data early.
    if (body.find("\r\n.\r\n") != std::string::npos) __builtin_trap();
  }
  return 0;
}
