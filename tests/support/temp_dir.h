#pragma once
#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with its contents
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes to a file in the folder and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;
  static std::string Read(const std::string& path);

 private:
  std::string path_;
};

// The regular files anywhere under `folder`, as paths relative to it, sorted; those found
// before a folder that cannot be read.
std::vector<std::string> FilesUnder(const std::string& folder);

// Points the program folder (PELTRANE_HOME) at a fresh temporary folder for the
// life of the object and restores the previous value afterwards.
class ScopedProgramFolder {
 public:
  ScopedProgramFolder();
  ~ScopedProgramFolder();
  const std::string& path() const { return dir_.path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  TempDir dir_;
  bool hadOld_ = false;
  std::string old_;
};

// Points the user's configuration folder (XDG_CONFIG_HOME, where the key file of stored
// passwords lies) at a fresh temporary folder for the life of the object: a user of its
// own, with a key of its own. Restores the previous value afterwards.
class ScopedConfigFolder {
 public:
  ScopedConfigFolder();
  ~ScopedConfigFolder();
  const std::string& path() const { return dir_.path(); }
  std::string File(const std::string& name) const { return dir_.File(name); }

 private:
  TempDir dir_;
  bool hadOld_ = false;
  std::string old_;
};
