/*
 * Each check answers an empty string for usable text and otherwise the sentence to show. The port
 * and folder checks also hand back the cleaned value through a pointer, written only on success,
 * so a refusal leaves the caller's old value alone.
 */
#include "dialogs/field_checks.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "webserver/http_connection.h"

std::string PortProblem(const std::string& text, uint32_t* port) {
  const size_t first = text.find_first_not_of(' ');
  const size_t last = text.find_last_not_of(' ');
  const std::string digits = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
  uint32_t value = 0;
  bool number = !digits.empty();
  for (char c : digits) {
    // Digits stop being added once the value passes 65535, so a long entry cannot wrap round to a
    // valid port: 99999999999 stops at 99999 and is refused by range.
    if (c < '0' || c > '9') number = false;
    else if (value <= 65535) value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  if (!number) return "\"" + text + "\" is not a port number: ports run from 1 to 65535";
  if (value == 0 || value > 65535) return "Port " + digits + " cannot be used: ports run from 1 to 65535";
  if (port) *port = value;
  return {};
}

std::string FolderProblem(const std::string& typed, std::string* folder) {
  const std::string native = platform::NativePath(typed);
  if (native.empty() || native[0] != '/')
    return "\"" + typed + "\" is not a full path: a folder is given from the root, such as /home/me/Pictures";
  // Resolved as text alone: "/home/me/../you/" becomes "/home/you/", then "/home/you". The size
  // test keeps "/" itself.
  std::string plain = std::filesystem::path(native).lexically_normal().string();
  while (plain.size() > 1 && plain.back() == '/') plain.pop_back();
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(plain, error);
  if (std::filesystem::exists(status) && !std::filesystem::is_directory(status))
    return "\"" + plain + "\" is not a folder";
  if (folder) *folder = plain;
  return {};
}

std::string CredentialProblem(const std::string& text, const char* field) {
  // The length 3 is needed because a plain C string would end at the NUL and leave it out of the
  // search.
  if (text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos) return {};
  return std::string("The ") + field + " must not hold a line break or a NUL character";
}

std::string PageNameProblem(const std::string& text) {
  const std::string problem = AdminPageNameProblem(text);
  if (problem.empty()) return {};
  return "The Page Name \"" + text + "\" can never be reached: " + problem;
}
