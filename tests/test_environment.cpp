// Every test executable runs as a user of its own: the configuration folder (the key
// file of stored passwords, the profile, autostart entries) points into a temporary
// folder made at start and removed at the end, so that no test reads or changes the real
// user's files. Tests that need a further user of their own scope one (ScopedConfigFolder).
// The program's shipped files are the source tree's.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class PrivateConfigFolder {
 public:
  PrivateConfigFolder() {
    // A test executable started by a test (a peer, a re-run of itself) shares its parent's.
    const char* inherited = std::getenv("XDG_CONFIG_HOME");
    if (inherited && std::string(inherited).find(kPrefix) != std::string::npos) return;
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string(kPrefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
      std::perror("no temporary configuration folder for the tests");
      std::abort();  // never fall back on the real user's folder
    }
    folder_ = pattern;
    setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
  }
  ~PrivateConfigFolder() {
    // A forked child that exits (a peer started by a test) leaves the folder to its parent.
    if (folder_.empty() || getpid() != owner_) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  static constexpr const char* kPrefix = "peltrane-user-";
  std::string folder_;
  pid_t owner_ = getpid();
};

const PrivateConfigFolder gPrivateConfigFolder;

// What the program ships (its HTML schemes) comes from the source tree, named as a user
// names another resource folder: the program looks only where it is installed or beside
// itself, and a test executable lies in neither. A test that asks for another keeps it.
const bool gSourceResources = [] { return setenv("PELTRANE_RESOURCES", PELTRANE_SOURCE_DIR "/res", 0) == 0; }();

}  // namespace
