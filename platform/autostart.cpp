#include "platform/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/files.h"
#include "platform/program_folder.h"

namespace platform {
namespace {

constexpr char kEntryName[] = "Marrowfield Peltrane Pro";
// Named after the application id, as the desktop's own entry is. Older versions wrote one
// entry for every program folder under one of the shared names; such an entry is read as the
// entry of the folder it starts, and goes when that folder's own is written or removed.
constexpr char kFilePrefix[] = "com.marrowfield.peltrane";
constexpr const char* kSharedFileNames[] = {"com.marrowfield.peltrane.desktop", "peltrane.desktop"};
constexpr char kFolderVariable[] = "PELTRANE_HOME=";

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

std::string EntriesFolder() { return ConfigHome() + "/autostart"; }

// FNV-1a: two folders whose names read alike still get files of their own.
uint64_t PathHash(const std::string& path) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : path) h = (h ^ c) * 1099511628211ull;
  return h;
}

// The folder's last name in letters, digits, '-' and '_' (a desktop file id's characters),
// so that a user who looks into the autostart folder sees whose entry is whose.
std::string ReadableName(const std::string& folder) {
  std::string name = folder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  name = name.substr(name.rfind('/') + 1);
  std::string out;
  for (unsigned char c : name) {
    if (out.size() >= 32) break;
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    out += plain ? static_cast<char>(c) : '_';
  }
  return out;
}

// Removes a file; a missing one is no error.
bool RemoveEntryFile(const std::string& file, std::string* error) {
  if (unlink(file.c_str()) == 0 || errno == ENOENT) return true;
  if (error) *error = "cannot remove " + file + ": " + ErrnoText(errno);
  return false;
}

}  // namespace

std::string AutostartFile(const std::string& folder) {
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(PathHash(folder)));
  return EntriesFolder() + "/" + kFilePrefix + "-" + ReadableName(folder) + "-" + hash + ".desktop";
}

std::string QuoteExecArgument(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    if (c == '%') out += '%';  // a literal '%' is "%%", else it reads as a field code
    out += c;
  }
  return out + "\"";
}

std::vector<std::string> ExecArguments(const std::string& exec) {
  std::vector<std::string> args;
  size_t i = 0;
  while (true) {
    i = exec.find_first_not_of(' ', i);
    if (i == std::string::npos) return args;
    std::string arg;
    if (exec[i] != '"') {
      const size_t end = exec.find(' ', i);
      arg = exec.substr(i, end - i);
      i = end;
    } else {
      for (++i;; ++i) {
        if (i >= exec.size()) return {};  // no closing quote: not a valid line
        if (exec[i] == '"') break;
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        arg += exec[i];
      }
      ++i;
    }
    for (size_t at = arg.find("%%"); at != std::string::npos; at = arg.find("%%", at + 1)) arg.erase(at, 1);
    args.push_back(std::move(arg));
  }
}

AutostartEntry ReadAutostartFile(const std::string& file) {
  std::string text;
  if (!ReadWholeFile(file, text, 64 * 1024)) return {};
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
  if (skipped) return {};
  const std::vector<std::string> args = ExecArguments(exec);
  AutostartEntry entry;
  size_t at = 0;
  if (!args.empty() && (args[0] == "env" || args[0].ends_with("/env"))) {
    for (at = 1; at < args.size() && args[at].find('=') != std::string::npos; ++at) {
      if (args[at].starts_with(kFolderVariable)) entry.folder = args[at].substr(sizeof kFolderVariable - 1);
    }
  }
  if (at < args.size()) entry.program = args[at];
  if (entry.program.empty()) entry.folder.clear();
  return entry;
}

namespace {

// Removes the shared entries of older versions that start `folder`.
bool RemoveSharedEntries(const std::string& folder, std::string* error) {
  for (const char* name : kSharedFileNames) {
    const std::string file = EntriesFolder() + "/" + name;
    const AutostartEntry entry = ReadAutostartFile(file);
    if (!entry.program.empty() && entry.folder == folder && !RemoveEntryFile(file, error)) return false;
  }
  return true;
}

}  // namespace

AutostartEntry ReadAutostart(const std::string& folder) {
  AutostartEntry own = ReadAutostartFile(AutostartFile(folder));
  if (!own.program.empty()) return own;
  for (const char* name : kSharedFileNames) {
    AutostartEntry shared = ReadAutostartFile(EntriesFolder() + "/" + name);
    if (!shared.program.empty() && shared.folder == folder) return shared;
  }
  return {};
}

bool WriteAutostart(const std::string& program, const std::string& folder, std::string* error) {
  const std::string file = AutostartFile(folder);
  const std::string entries = EntriesFolder();
  if (!MakeFolders(entries, 0700)) {
    if (error) *error = "cannot create " + entries + ": " + ErrnoText(errno);
    return false;
  }
  std::string exec = QuoteExecArgument(program);
  if (!folder.empty()) exec = "env " + QuoteExecArgument(kFolderVariable + folder) + " " + exec;
  // TryExec: once the program is uninstalled the session skips the entry.
  const std::string text = std::string("[Desktop Entry]\nType=Application\nName=") + kEntryName +
                           "\nTryExec=" + EscapeValue(program) + "\nExec=" + EscapeValue(exec) +
                           "\nIcon=peltrane\nTerminal=false\n";
  if (!AtomicReplaceFile(file, text)) {
    if (error) *error = "cannot write " + file + ": " + ErrnoText(errno);
    return false;
  }
  return RemoveSharedEntries(folder, error);
}

bool RemoveAutostart(const std::string& folder, std::string* error) {
  return RemoveEntryFile(AutostartFile(folder), error) && RemoveSharedEntries(folder, error);
}

}  // namespace platform
