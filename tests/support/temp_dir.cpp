/*
 * Makes throwaway folders for tests, writes and reads files in them, and points an environment
 * variable at one for the length of a scope. The two scoped classes own a TempDir, so the folder
 * exists before their constructor body sets the variable and is deleted only after their
 * destructor body has put the old value back.
 */
#include "support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "peltrane-test-XXXXXX").string();
  // mkdtemp replaces the X's in this very buffer, so afterwards it holds the path of the folder
  // made.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> FilesUnder(const std::string& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_regular_file()) out.push_back(fs::relative(it->path(), folder).string());
  }
  // Directory order is unspecified; sorting gives tests a list they can compare.
  std::sort(out.begin(), out.end());
  return out;
}

std::string TempDir::Write(const std::string& name, const std::string& bytes) const {
  const std::string p = File(name);
  std::filesystem::create_directories(std::filesystem::path(p).parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
  return p;
}

std::string TempDir::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

ScopedProgramFolder::ScopedProgramFolder() {
  if (const char* old = std::getenv("PELTRANE_HOME")) {
    // Kept apart from the text, so that a variable that was set but empty is set again instead of
    // removed.
    hadOld_ = true;
    old_ = old;
  }
  setenv("PELTRANE_HOME", dir_.path().c_str(), 1);
}

ScopedProgramFolder::~ScopedProgramFolder() {
  if (hadOld_) setenv("PELTRANE_HOME", old_.c_str(), 1);
  else unsetenv("PELTRANE_HOME");
}

ScopedConfigFolder::ScopedConfigFolder() {
  if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
    hadOld_ = true;
    old_ = old;
  }
  setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
}

ScopedConfigFolder::~ScopedConfigFolder() {
  if (hadOld_) setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
  else unsetenv("XDG_CONFIG_HOME");
}
