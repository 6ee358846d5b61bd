#include "dialogs/field_checks.h"

std::string PortProblem(const std::string& text, uint32_t* port) {
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  const std::string digits = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  uint32_t value = 0;
  bool number = !digits.empty();
  for (char c : digits) {
    if (c < '0' || c > '9') number = false;
    else if (value <= 65535) value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (!number) return "\"" + text + "\" is not a port number: ports run from 1 to 65535";
  if (value == 0 || value > 65535) return "Port " + digits + " cannot be used: ports run from 1 to 65535";
  if (port) *port = value;
  return {};
}

std::string CredentialProblem(const std::string& text, const char* field) {
  if (text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) return {};
  return std::string("The ") + field + " must not hold a line break or a NUL character";
}
