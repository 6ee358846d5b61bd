// Saves killed part-way leave their temporary files; the clean-up at start removes
// exactly those and the settings file keeps the old or the new contents whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "foundation/config_file.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.insert(e.path().filename().string());
  return out;
}

// Large enough that a kill usually lands inside a save.
void Fill(CConfigFile& cfg, const char* mark) {
  CFGGROUP* g = cfg.FindOrAddGroup("Settings");
  cfg.SetString(g, "Mark", mark);
  // 2 << 20 is 2 MiB of the mark's first letter, so a file that mixes two saves would show as a
  // blob that disagrees with its Mark.
  cfg.SetString(g, "Blob", std::string(2 << 20, mark[0]));
}

}  // namespace

TEST(InterruptedSave, StaleTemporaryFilesAreRemovedAndOnlyThey) {
  TempDir dir;
  const std::string path = dir.File("Default.mfp");
  CConfigFile first;
  Fill(first, "old");
  ASSERT_TRUE(first.Save(path.c_str()));

  // Files that look alike but are not ours to remove.
  const std::set<std::string> decoys = {"Default.mfp.tmp", "notes.tmpABC", "x.tmpABCDEFG", ".tmpABCDEF",
                                        "photo.tmpAB-DEF", "Ftp.cfg"};
  for (const auto& name : decoys) dir.Write(name, "keep");
  ASSERT_EQ(mkdir(dir.File("folder.tmpABCDEF").c_str(), 0700), 0);
  // The folder's own name fits the pattern and so does the file in it. Neither may go, so the
  // clean-up has to pass over folders and not descend into them.
  dir.Write("folder.tmpABCDEF/inner.cfg.tmpABCDEF", "keep");
  TempDir outside;
  const std::string target = outside.Write("target", "keep");
  ASSERT_EQ(symlink(target.c_str(), dir.File("link.tmpABCDEF").c_str()), 0);

  auto temporaries = [&] {
    const auto names = Names(dir.path());
    // Six characters must follow the prefix, 15 + 6 = 21 in all, so the decoy Default.mfp.tmp with
    // its 15 is not counted.
    return static_cast<int>(std::count_if(names.begin(), names.end(), [](const std::string& n) {
      return n.rfind("Default.mfp.tmp", 0) == 0 && n.size() == std::string("Default.mfp.tmpXXXXXX").size();
    }));
  };
  std::mt19937 random(7);
  int left = 0;
  for (int round = 0; round < 20 && left < 5; ++round) {
    // The child sends one byte when both its stores are filled, so the delay below runs against
    // the saves and not against the filling.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      CConfigFile a, b;
      Fill(a, "new");
      Fill(b, "old");
      if (write(ready[1], "r", 1) != 1) _exit(1);
      for (;;) {
        a.Save(path.c_str());
        b.Save(path.c_str());
      }
    }
    // With the parent's write end closed, a child that dies early makes read return 0 and fail the
    // test instead of blocking it forever.
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);
    // Kill while a save's temporary file exists (now and then a little later).
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    // left holds the count from earlier rounds, so only a count above it means a save is under
    // way; the deadline ends the wait if none is seen.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (temporaries() <= left && std::chrono::steady_clock::now() < until) {
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Counted after waitpid, when the child can no longer touch the folder. A save that finished
    // just before the kill leaves the count as it was.
    left = temporaries();
  }
  ASSERT_GT(left, 0) << "no kill landed inside a save";

  EXPECT_EQ(platform::RemoveStaleTempFiles(dir.path()), left);
  std::set<std::string> expected = decoys;
  expected.insert({"Default.mfp", "folder.tmpABCDEF", "link.tmpABCDEF"});
  EXPECT_EQ(Names(dir.path()), expected);
  EXPECT_EQ(TempDir::Read(dir.File("folder.tmpABCDEF/inner.cfg.tmpABCDEF")), "keep");
  EXPECT_EQ(TempDir::Read(target), "keep");

  // The settings file holds one save whole, old or new.
  CConfigFile back;
  ASSERT_TRUE(back.Load(path.c_str()));
  std::string mark, blob;
  ASSERT_TRUE(back.GetString(back.FindGroup("Settings"), "Mark", mark));
  ASSERT_TRUE(mark == "old" || mark == "new") << mark;
  ASSERT_TRUE(back.GetString(back.FindGroup("Settings"), "Blob", blob));
  EXPECT_EQ(blob, std::string(2 << 20, mark[0]));

  // Nothing is left for a second run, and a folder that does not exist counts as 0 removed.
  EXPECT_EQ(platform::RemoveStaleTempFiles(dir.path()), 0);
  EXPECT_EQ(platform::RemoveStaleTempFiles(dir.File("missing")), 0);
}
