/*
 * Checks which request paths lead to a file and which are refused. The fixture builds real
 * folders, files and symlinks on disk, and most tests call MapFile directly with a folder map and
 * a program folder. One test goes through a running server instead, to show that files of the key
 * folder stay out of the replies. Many refusals are tested on files that do exist, so a missing
 * file cannot explain them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/secret_box.h"
#include "support/temp_dir.h"
#include "web_test_util.h"
#include "webserver/path_map.h"

namespace {

// Gives each test fresh folders. The map names only docs and cams; outside and program are
// reachable only if a link or a test's own map leads there.
class PathMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    docs.Write("index.htm", "root index");
    docs.Write("a.txt", "a");
    docs.Write("sub/index.htm", "sub index");
    docs.Write("sub/b.txt", "b");
    docs.Write("Default.mfp", "settings");
    docs.Write("sub/Ftp.cfg", "secrets");
    cams.Write("live.jpg", "jpg");
    cams.Write("deep/x.jpg", "x");
    outside.Write("secret.txt", "secret");
    // Two links lead out of docs, one to a file and one to a folder. The third stays inside docs
    // and must still be served.
    EXPECT_EQ(symlink(outside.File("secret.txt").c_str(), docs.File("link.txt").c_str()), 0);
    EXPECT_EQ(symlink(outside.path().c_str(), docs.File("linkdir").c_str()), 0);
    EXPECT_EQ(symlink(docs.File("a.txt").c_str(), docs.File("inside.txt").c_str()), 0);
    program.Write("Weblog.txt", "log");
    program.Write("web/admin.htm", "admin");
    // The entry with the empty name is the root: "/a.txt" is looked up in docs,
    // "/cameras/live.jpg" in cams.
    map = {{"cameras", cams.path()}, {"", docs.path()}};
  }
  TempDir docs, cams, outside, program;
  FolderMapList map;
};

// A path with ".." is refused even where it would end inside the folder: "/sub/../a.txt" would
// name the existing docs/a.txt. A folder maps to its index.htm with or without the closing slash.
// For "/inside.txt" the result is the link's own path, not the path of its target.
TEST_F(PathMapTest, MapsTheRequestOntoItsFolder) {
  struct Case {
    const char* path;
    bool found;
    std::string file;
  } cases[] = {
      {"/a.txt", true, docs.File("a.txt")},
      {"/", true, docs.File("index.htm")},
      {"/sub/", true, docs.File("sub/index.htm")},
      {"/sub", true, docs.File("sub/index.htm")},
      {"//sub//b.txt", true, docs.File("sub//b.txt")},
      {"/cameras/live.jpg", true, cams.File("live.jpg")},
      {"/cam/live.jpg", true, cams.File("live.jpg")},  // a folder name that begins with the part
      {"/CAMERAS/deep/x.jpg", true, cams.File("deep/x.jpg")},
      {"/inside.txt", true, docs.File("inside.txt")},
      {"/missing.txt", false, ""},
      {"/../etc/passwd", false, ""},
      {"/sub/../a.txt", false, ""},
      {"/sub/..", false, ""},
      {"..", false, ""},
      {"/sub\\..\\a.txt", false, ""},
      {"/a.txt\\", false, ""},
      {"/link.txt", false, ""},           // a symlink out of the folder
      {"/linkdir/secret.txt", false, ""},
      {"/Default.mfp", false, ""},        // stored settings are never served
      {"/sub/Ftp.cfg", false, ""},
  };
  for (const auto& c : cases) {
    std::string file;
    SCOPED_TRACE(c.path);
    EXPECT_EQ(MapFile(c.path, map, program.path(), file), c.found);
    // After a refusal the content of file is not compared, since MapFile may leave a name in it,
    // as the next test shows for "/".
    if (c.found) {
      EXPECT_EQ(file, c.file);
    }
  }
}

// Both "/" and "/a.txt" would map with the fixture's map; here no entry has the empty name, so
// they match nothing.
TEST_F(PathMapTest, WithoutARootOnlyNamedFoldersMap) {
  FolderMapList named = {{"cameras", cams.path()}};
  std::string file;
  EXPECT_FALSE(MapFile("/", named, program.path(), file));
  EXPECT_EQ(FileNamePart(file), "index.htm");  // the index fallback still sees the name
  EXPECT_FALSE(MapFile("/a.txt", named, program.path(), file));
  EXPECT_TRUE(MapFile("/cameras/live.jpg", named, program.path(), file));
}

TEST_F(PathMapTest, TheProgramFoldersOwnFilesAndTheLogsAreNeverServed) {
  program.Write("MyWebSite/view.htm", "page");
  program.Write("MyWebSite/logs/ftp.txt", "USER me");
  const std::vector<std::string> logs = {program.File("MyWebSite/logs/ftp.txt")};
  // The same files are requested through two roots, the program folder and its subfolder
  // MyWebSite. This map hides the fixture's member of the same name.
  for (const FolderMapList& map : {FolderMapList{{"", program.path()}}, FolderMapList{{"", program.File("MyWebSite")}}}) {
    const bool atProgram = map.front().second == program.path();
    std::string file;
    EXPECT_FALSE(MapFile("/Weblog.txt", map, program.path(), file, logs));
    // Files directly in the program folder are refused, those in its subfolders are not. With
    // MyWebSite as the root there is no web/admin.htm to find.
    EXPECT_EQ(MapFile("/web/admin.htm", map, program.path(), file, logs), atProgram);
    EXPECT_TRUE(MapFile(atProgram ? "/MyWebSite/view.htm" : "/view.htm", map, program.path(), file, logs));
    // The log lies in a subfolder that is otherwise served, so its entry in logs is what gets it
    // refused under both roots.
    EXPECT_FALSE(MapFile(atProgram ? "/MyWebSite/logs/ftp.txt" : "/logs/ftp.txt", map, program.path(), file, logs));
  }
}

TEST_F(PathMapTest, KeyFileIsNeverServed) {
  ScopedConfigFolder user;
  const std::string key = platform::SecretKeyPath();
  std::filesystem::create_directories(std::filesystem::path(key).parent_path());
  std::ofstream(key) << "0123456789abcdef0123456789abcdef";
  // The key's own folder becomes the root, so the request names a file that exists and is mapped.
  FolderMapList root = {{"", std::filesystem::path(key).parent_path().string()}};
  std::string file;
  EXPECT_FALSE(MapFile("/" + std::filesystem::path(key).filename().string(), root, "", file));
}

// Every file of the key folder is refused, whatever its name: the current key, an earlier
// key adopted from a program folder, and anything else put there. A file of such a name
// elsewhere is an ordinary file.
TEST(KeyFolder, NoFileOfTheKeyFolderIsServed) {
  ScopedConfigFolder user;
  std::string sealed;
  ASSERT_TRUE(platform::SealSecret("pw", sealed));  // makes this user's key
  TempDir oldProgram;
  {
    // While this object lives, SecretKeyPath leads to a second key, which is sealed into being and
    // then moved to oldProgram. The block must end before AdoptOldSecretKey runs, so that the key
    // is adopted into the first user's folder. The rename needs both temporary folders on one file
    // system.
    ScopedConfigFolder other;  // an older version's key, made in its program folder
    ASSERT_TRUE(platform::SealSecret("pw", sealed));
    ASSERT_EQ(rename(platform::SecretKeyPath().c_str(), oldProgram.File("secret.key").c_str()), 0);
  }
  ASSERT_EQ(platform::AdoptOldSecretKey(oldProgram.path(), nullptr), 1);
  const std::filesystem::path keyFolder = std::filesystem::path(platform::SecretKeyPath()).parent_path();
  std::string earlier;
  for (const auto& e : std::filesystem::directory_iterator(keyFolder)) {
    // The full name of the adopted key is not known here, so it is found by its prefix; rfind with
    // position 0 matches only at the start.
    if (e.path().filename().string().rfind("earlier-", 0) == 0) earlier = e.path().filename().string();
  }
  ASSERT_FALSE(earlier.empty());
  std::ofstream(keyFolder / "notes.txt") << "notes";
  ASSERT_EQ(chmod((keyFolder / "notes.txt").c_str(), 0600), 0);

  WebServerFixture f(false);
  // As the root entry this makes the key folder reachable by an ordinary path, so each 404 below
  // has to come from a refusal.
  f.host.folderMap.emplace_back("", user.path());  // holds the key folder "peltrane"
  TempDir elsewhere;
  elsewhere.Write(earlier, "an ordinary file");
  elsewhere.Write("secret.key", "an ordinary file");
  f.host.folderMap.emplace(f.host.folderMap.begin(), "elsewhere", elsewhere.path());
  ASSERT_TRUE(f.Start());
  const std::string folder = "/" + keyFolder.filename().string() + "/";
  for (const std::string& name : {std::string("secret.key"), earlier, std::string("notes.txt")}) {
    const std::string reply = f.Get(folder + name);
    EXPECT_EQ(StatusLine(reply), "HTTP/1.0 404 Document Not Found") << name << "\n" << reply;
    // The status alone would not show a body that still carried the file. An empty string is found
    // in any reply, so each of these files must have content.
    EXPECT_EQ(reply.find(TempDir::Read((keyFolder / name).string())), std::string::npos) << name;
  }
  for (const std::string& name : {std::string("secret.key"), earlier}) {
    EXPECT_EQ(Body(f.Get("/elsewhere/" + name)), "an ordinary file") << name;
  }
}

// The path is 1 + 1100 = 1101 characters long.
TEST_F(PathMapTest, OverlongPathsAreRefused) {
  std::string file;
  EXPECT_FALSE(MapFile("/" + std::string(1100, 'a'), map, program.path(), file));
}

TEST(FileNames, ExtensionAndName) {
  EXPECT_EQ(FileExtension("/a/b.tar.gz"), "gz");
  // The dot belongs to the folder "a.b", so the file "c" has no extension.
  EXPECT_EQ(FileExtension("/a.b/c"), "");
  EXPECT_EQ(FileNamePart("/a/b/index.htm"), "index.htm");
}

}  // namespace
