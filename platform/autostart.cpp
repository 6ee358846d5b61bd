#include "platform/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/files.h"
#include "platform/program_folder.h"

namespace platform {
namespace {

constexpr char kEntryName[] = "Marrowfield Peltrane Pro";

std::string ConfigHome() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const char* home = std::getenv("HOME");
  return std::string(home ? home : "") + "/.config";
}

// A string value's escapes: \s \n \t \r \\.
std::string EscapeValue(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string UnescapeValue(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    const char c = s[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

}  // namespace

std::string AutostartFile() { return ConfigHome() + "/autostart/peltrane.desktop"; }

std::string QuoteExecArgument(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string FirstExecArgument(const std::string& exec) {
  size_t i = exec.find_first_not_of(' ');
  if (i == std::string::npos) return {};
  std::string out;
  if (exec[i] != '"') return exec.substr(i, exec.find(' ', i) - i);
  for (++i; i < exec.size(); ++i) {
    if (exec[i] == '"') return out;
    if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
    out += exec[i];
  }
  return {};  // no closing quote: not a valid line
}

std::string AutostartProgram() {
  std::string text;
  if (!ReadWholeFile(AutostartFile(), text, 64 * 1024)) return {};
  std::string exec;
  bool inEntry = false, skipped = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    value.erase(0, std::min(value.find_first_not_of(' '), value.size()));
    if (key == "Exec") exec = UnescapeValue(value);
    if ((key == "Hidden" && value == "true") || (key == "X-GNOME-Autostart-enabled" && value == "false"))
      skipped = true;
  }
  return skipped ? std::string() : FirstExecArgument(exec);
}

bool WriteAutostart(const std::string& program, std::string* error) {
  const std::string file = AutostartFile();
  const std::string folder = file.substr(0, file.rfind('/'));
  if (!MakeFolders(folder, 0700)) {
    if (error) *error = "cannot create " + folder + ": " + ErrnoText(errno);
    return false;
  }
  const std::string text = std::string("[Desktop Entry]\nType=Application\nName=") + kEntryName +
                           "\nExec=" + EscapeValue(QuoteExecArgument(program)) + "\nTerminal=false\n";
  if (!AtomicReplaceFile(file, text)) {
    if (error) *error = "cannot write " + file + ": " + ErrnoText(errno);
    return false;
  }
  return true;
}

bool RemoveAutostart(std::string* error) {
  const std::string file = AutostartFile();
  if (unlink(file.c_str()) == 0 || errno == ENOENT) return true;
  if (error) *error = "cannot remove " + file + ": " + ErrnoText(errno);
  return false;
}

}  // namespace platform
