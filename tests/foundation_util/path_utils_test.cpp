#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "foundation/path_utils.h"
#include "platform/files.h"
#include "platform/program_folder.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

TEST(PathUtils, SplittingNames) {
  EXPECT_EQ(GetFileNamePart("http://host/p/f.jpg"), "f.jpg");
  EXPECT_EQ(GetFileNamePart("http://host"), "http://host");
  EXPECT_EQ(GetFileNamePart("C:\\a\\b.txt"), "b.txt");
  EXPECT_EQ(GetFileNamePart("a\\b.tar.gz", true), "b.tar");
  EXPECT_EQ(GetFileNamePart("plain"), "plain");

  std::string dir;
  EXPECT_TRUE(GetDirectoryPart("a\\b/c.txt", dir));
  EXPECT_EQ(dir, "a\\b");
  EXPECT_FALSE(GetDirectoryPart("c.txt", dir));
  EXPECT_EQ(dir, "");

  EXPECT_EQ(GetFileExtension("a.b.c"), "c");
  EXPECT_EQ(GetFileExtension("d.x\\file"), "");
  EXPECT_EQ(GetFileExtension("d.x/file."), "");
  EXPECT_TRUE(IsFileExtension("a.jpg", "jpg", 3));
  EXPECT_FALSE(IsFileExtension("a.JPG", "jpg", 3));
  EXPECT_TRUE(IsFileExtension("a.jpeg", "jpg", 2));
  EXPECT_FALSE(IsFileExtension("a.jpeg", "jpg", 4));
  EXPECT_TRUE(IsFileExtension("noext", "", 3));
  EXPECT_TRUE(IsFileExtension("noext", nullptr, 3));
  EXPECT_FALSE(IsFileExtension("a.b", nullptr, 3));
}

TEST(PathUtils, BuildPathTable) {
  const struct {
    const char* first;
    const char* second;
    char sep;
    const char* expected;
  } cases[] = {
      {"a\\", "\\n\\", '\\', "a\\n"},
      {"a", "b", '/', "a/b"},
      {"a/b", "c", '\\', "a\\b\\c"},
      {"/", "x", '\\', "\\x"},
      {"/", "", '\\', "\\"},
      {"/", "", '/', "/"},
      {"", "", '\\', ""},
      {"", "\\x", '\\', "x"},
      {"C:\\", "", '\\', "C:"},
      {"dir/", "//file//", '/', "dir/file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BuildPath(c.first, c.second, c.sep), c.expected) << c.first << " + " << c.second;
  }
  EXPECT_EQ(BuildUrlPath("http://h/dir", "f.jpg"), "http://h/dir/f.jpg");
  // A '\' path names the real file.
  EXPECT_EQ(platform::NativePath(BuildPath("/tmp/x", "y.txt")), "/tmp/x/y.txt");
}

TEST(PathUtils, HeadsTailsAndQuotes) {
  std::string out;
  EXPECT_TRUE(GetPathHead(0, "a\\b/c", out));
  EXPECT_EQ(out, "a");
  EXPECT_TRUE(GetPathHead(1, "a\\b/c", out));
  EXPECT_EQ(out, "a\\b");
  EXPECT_FALSE(GetPathHead(2, "a\\b/c", out));
  EXPECT_TRUE(GetPathTail(0, "a\\\\b/c", out));
  EXPECT_EQ(out, "b/c");
  EXPECT_FALSE(GetPathTail(3, "a\\b", out));

  EXPECT_EQ(QuoteString("say \"hi\"", '"', true), "\"say \\\"hi\\\"\"");
  EXPECT_EQ(QuoteString("x", '\'', false), "'x'");
  EXPECT_EQ(UnquoteString("\"say \\\"hi\\\"\"", '"', '\\'), "say \"hi\"");
  EXPECT_EQ(UnquoteString("\"a\"b\"", '"', 0), "ab");
}

TEST(PathUtils, CleanFileName) {
  std::string s = "a\\b/c?d*e:f;g\"h<i>j|k\x01l\x7f";
  CleanFileName(s);
  EXPECT_EQ(s, "a-b-c_d-e-f-g'h[i]j!k_l_");
  std::string utf8 = "caf\xC3\xA9 \xE2\x82\xAC";  // kept: valid UTF-8
  CleanFileName(utf8);
  EXPECT_EQ(utf8, "caf\xC3\xA9 \xE2\x82\xAC");
  std::string broken = "a\xC3(b\xFF";
  CleanFileName(broken);
  EXPECT_EQ(broken, "a_(b_");
}

TEST(PathUtils, CrackUrlTable) {
  URLPARTS p;
  ASSERT_TRUE(CrackUrl("http://user:pa%3Ass@Example.com:8080/dir/a%20b.jpg?x=1&y=%26#frag", p));
  EXPECT_EQ(p.scheme, "http");
  EXPECT_EQ(p.schemeNumber, INTERNET_SCHEME_HTTP);
  EXPECT_EQ(p.host, "Example.com");
  EXPECT_EQ(p.port, 8080);
  EXPECT_EQ(p.user, "user");
  EXPECT_EQ(p.password, "pa:ss");
  EXPECT_EQ(p.path, "/dir/a b.jpg");
  EXPECT_EQ(p.extra, "?x=1&y=&#frag");

  ASSERT_TRUE(CrackUrl("http://user:pa%3Ass@h/a%2Fb?y=%26", p, false));
  EXPECT_EQ(p.password, "pa%3Ass");
  EXPECT_EQ(p.path, "/a%2Fb");
  EXPECT_EQ(p.extra, "?y=%26");

  const struct {
    const char* url;
    int scheme;
    const char* host;
    int port;
    const char* path;
  } good[] = {
      {"HTTPS://secure.example/", INTERNET_SCHEME_HTTPS, "secure.example", 443, "/"},
      {"ftp://ftp.example", INTERNET_SCHEME_FTP, "ftp.example", 21, ""},
      {"http://h:/x", INTERNET_SCHEME_HTTP, "h", 80, "/x"},
      {"http://[::1]:81/v6", INTERNET_SCHEME_HTTP, "::1", 81, "/v6"},
      {"http://a@b@host/p", INTERNET_SCHEME_HTTP, "host", 80, "/p"},
      {"mailto:someone@example.com", INTERNET_SCHEME_MAILTO, "", 0, "someone@example.com"},
      {"file:///tmp/x.jpg", INTERNET_SCHEME_FILE, "", 0, "/tmp/x.jpg"},
  };
  for (const auto& g : good) {
    ASSERT_TRUE(CrackUrl(g.url, p)) << g.url;
    EXPECT_EQ(p.schemeNumber, g.scheme) << g.url;
    EXPECT_EQ(p.host, g.host) << g.url;
    EXPECT_EQ(p.port, g.port) << g.url;
    EXPECT_EQ(p.path, g.path) << g.url;
  }
  EXPECT_EQ(p.user, "");

  for (const char* bad : {"", "no scheme", "nosuch://h/", "http://h:99999/", "http://h:8x/", "http://[::1/",
                          "http://h/%00", ":x", "1http://h/"}) {
    EXPECT_FALSE(CrackUrl(bad, p)) << bad;
  }
  EXPECT_FALSE(CrackUrl("http://" + std::string(300, 'h') + "/", p));
  EXPECT_FALSE(CrackUrl("http://h/" + std::string(1100, 'p'), p));
  EXPECT_EQ(UrlDecode("%41%4a%zz%4"), "AJ%zz%4");
}

TEST(PathUtils, FoldersAndCounting) {
  TempDir dir;
  const std::string tree = dir.path() + "\\x\\y\\z";
  EXPECT_TRUE(CreateDirectoryTree(tree));
  EXPECT_TRUE(CreateDirectoryTree(tree));  // existing is fine
  EXPECT_TRUE(fs::is_directory(dir.File("x/y/z")));
  dir.Write("x/y/z/f", "");
  EXPECT_FALSE(CreateDirectoryTree(dir.File("x/y/z/f/g")));  // a file in the way

  dir.Write("c/one.jpg", "1");
  dir.Write("c/two.JPG", "2");
  dir.Write("c/three", "3");
  fs::create_directory(dir.File("c/sub.jpg"));
  EXPECT_EQ(CountFiles(dir.File("c"), "*.*"), 3u);
  EXPECT_EQ(CountFiles(dir.File("c"), "*.jpg"), 2u);
  EXPECT_EQ(CountFiles(dir.File("c/one.jpg"), "*.*"), 1u);
  EXPECT_EQ(CountFiles(dir.File("missing"), "*.*"), 0u);

  EXPECT_TRUE(PathExists(dir.File("c") + "\\one.jpg"));
  EXPECT_TRUE(PathExists(dir.File("c") + "\\*.jpg"));
  EXPECT_FALSE(PathExists(dir.File("c") + "\\*.gif"));
  EXPECT_TRUE(IsFile(dir.File("c/three")));
  EXPECT_FALSE(IsFile(dir.File("c/sub.jpg")));
  EXPECT_FALSE(IsFile(dir.File("c/none")));

  EXPECT_EQ(FindFileNoCase(dir.File("c/ONE.JPG")), dir.File("c/one.jpg"));
  EXPECT_EQ(FindFileNoCase(dir.File("c/two.JPG")), dir.File("c/two.JPG"));
  EXPECT_EQ(FindFileNoCase(dir.File("c/four")), "");
}

TEST(PathUtils, DeleteTreeNeverLeavesItsTree) {
  TempDir dir;
  dir.Write("outside/keep.txt", "precious");
  dir.Write("cache/a.avi", "a");
  fs::create_directories(dir.File("cache/empty/deeper"));
  dir.Write("cache/full/b.avi", "b");
  fs::create_directory_symlink(dir.File("outside"), dir.File("cache/link"));
  fs::create_symlink(dir.File("outside/keep.txt"), dir.File("cache/filelink"));

  // The start-up cleaning of the cache: keep files, drop empty folders.
  EXPECT_FALSE(DeleteDirectoryTree(dir.File("cache"), true, true, false));  // not empty: stays
  EXPECT_TRUE(fs::exists(dir.File("cache/a.avi")));
  EXPECT_TRUE(fs::exists(dir.File("cache/full/b.avi")));
  EXPECT_FALSE(fs::exists(dir.File("cache/empty")));

  // Clearing a tree removes the links, never what they point at.
  EXPECT_TRUE(DeleteDirectoryTree(dir.File("cache"), false, true, true));
  EXPECT_TRUE(fs::exists(dir.File("cache")));
  EXPECT_TRUE(fs::is_empty(dir.File("cache")));
  EXPECT_EQ(TempDir::Read(dir.File("outside/keep.txt")), "precious");

  dir.Write("cache/c", "c");
  EXPECT_TRUE(DeleteDirectoryTree(dir.File("cache"), false, false, false));
  EXPECT_FALSE(fs::exists(dir.File("cache")));
  EXPECT_FALSE(DeleteDirectoryTree(dir.File("cache"), false, true, true));  // missing

  EXPECT_FALSE(DeleteDirectoryTree("", false, true, false));
  EXPECT_FALSE(DeleteDirectoryTree("\\", false, true, true));
}

TEST(PathUtils, CopyTreeSkipsLinks) {
  TempDir dir;
  dir.Write("from/a.txt", "A");
  dir.Write("from/sub/b.txt", "B");
  dir.Write("to/a.txt", "old");
  fs::create_directory_symlink(dir.File("from"), dir.File("from/sub/loop"));
  fs::create_symlink("/etc/hostname", dir.File("from/host"));
  EXPECT_TRUE(CopyDirectoryTree(dir.File("from"), dir.File("to"), true));
  EXPECT_EQ(TempDir::Read(dir.File("to/a.txt")), "A");
  EXPECT_EQ(TempDir::Read(dir.File("to/sub/b.txt")), "B");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("to/sub/loop"))));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File("to/host"))));
  EXPECT_TRUE(CopyDirectoryTree(dir.File("from"), dir.File("flat"), false));
  EXPECT_FALSE(fs::exists(dir.File("flat/sub")));
  EXPECT_FALSE(CopyDirectoryTree(dir.File("missing"), dir.File("to2"), true));
}

TEST(PathUtils, HashedAndTemporaryNames) {
  // base64(md5("http://cam/image.jpg")) with '/' made '-'; computed with Python's hashlib.
  const std::string name = MakeHashedFileName("http://cam/image.jpg", "");
  EXPECT_EQ(name.size(), 24u + 4u);
  EXPECT_EQ(name.substr(22), "==.jpg");
  EXPECT_EQ(name.find('/'), std::string::npos);
  EXPECT_EQ(MakeHashedFileName("http://cam/image.jpg", ""), name);
  EXPECT_NE(MakeHashedFileName("http://cam/image2.jpg", ""), name);
  EXPECT_EQ(MakeHashedFileName("http://cam/image.jpg", "C:\\Cache\\"), "C:\\Cache\\" + name);
  EXPECT_EQ(MakeHashedFileName("abc", ""), "kAFQmDzST7DWlj99KOF-cg==");
  // Only the first 1023 bytes count.
  EXPECT_EQ(MakeHashedFileName(std::string(1023, 'a') + "x", ""), MakeHashedFileName(std::string(1023, 'a') + "y", ""));

  TempDir dir;
  const char* old = std::getenv("TMPDIR");
  const std::string saved = old ? old : "";
  setenv("TMPDIR", dir.File("tmp").c_str(), 1);
  std::string temp;
  EXPECT_TRUE(MakeTempFileName(temp));
  EXPECT_EQ(temp.rfind(dir.File("tmp/~KV"), 0), 0u) << temp;
  EXPECT_TRUE(IsFile(temp));
  if (old) setenv("TMPDIR", saved.c_str(), 1);
  else unsetenv("TMPDIR");
}

TEST(PathUtils, ProgramFolderAndResources) {
  ScopedProgramFolder home;
  EXPECT_EQ(GetProgramDirectory(), home.path());
  EXPECT_EQ(platform::NativePath(BuildPath(GetProgramDirectory(), "Default.mfp")), home.File("Default.mfp"));

  TempDir res;
  res.Write("web/Admin.htm", "<html>admin</html>");
  const char* given = getenv("PELTRANE_RESOURCES");
  const std::string resources = given ? given : "";
  setenv("PELTRANE_RESOURCES", res.path().c_str(), 1);
  std::string data;
  EXPECT_TRUE(LoadResourceData("web\\admin.htm", data));  // found without regard to case
  EXPECT_EQ(data, "<html>admin</html>");
  EXPECT_FALSE(LoadResourceData("web\\..\\web\\admin.htm", data));
  EXPECT_FALSE(LoadResourceData("missing.htm", data));
  const std::string target = home.File("web_admin.htm");
  EXPECT_TRUE(WriteResourceToFile(target, "web\\Admin.htm", false));
  EXPECT_EQ(TempDir::Read(target), "<html>admin</html>");
  EXPECT_FALSE(WriteResourceToFile(target, "web\\Admin.htm", false));  // exists already
  EXPECT_TRUE(WriteResourceToFile(target, "web\\Admin.htm", true));
  setenv("PELTRANE_RESOURCES", resources.c_str(), 1);

  EXPECT_EQ(FormatErrorText(2), "Error Code: 2\r\nNo such file or directory");
  EXPECT_EQ(FormatErrorText(13, "%s (%lu)"), "Permission denied (13)");
}

}  // namespace

namespace {

TEST(ProgramFolder, ChoosesOverrideThenPortableExecutableFolderThenDataFolder) {
  TempDir dir;
  EXPECT_EQ(platform::ChooseProgramFolder(dir.File("home\\").c_str(), "/usr/bin", true, nullptr, "/h"),
            dir.File("home"));
  EXPECT_TRUE(fs::is_directory(dir.File("home")));
  EXPECT_EQ(platform::ChooseProgramFolder(nullptr, "/opt/p", true, dir.File("xdg").c_str(), "/h"), "/opt/p");
  EXPECT_EQ(platform::ChooseProgramFolder(nullptr, "/usr/bin", false, dir.File("xdg").c_str(), "/h"),
            dir.File("xdg/peltrane"));
  struct stat st {};
  ASSERT_EQ(stat(dir.File("xdg/peltrane").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // A relative XDG_DATA_HOME does not count.
  EXPECT_EQ(platform::ChooseProgramFolder(nullptr, "/usr/bin", false, "relative", dir.File("user")),
            dir.File("user/.local/share/peltrane"));
  EXPECT_EQ(platform::ChooseProgramFolder(nullptr, "", false, nullptr, ""), "");
}

// Only a folder set up for it, never an installed program's bin folder: root may write
// /usr/bin, and a package's purge would leave the files behind.
TEST(ProgramFolder, TheExecutablesFolderIsOneOnlyWhenSetUpAsAPortableFolder) {
  TempDir dir;
  for (const char* folder :
       {"portable", "plain", "usr/bin", "usr/share/com.marrowfield.peltrane", "opt/bin", "odd", "locked"})
    ASSERT_TRUE(platform::MakeFolders(dir.File(folder), 0755)) << folder;
  for (const char* settings : {"portable/Default.mfp", "usr/bin/Default.mfp", "opt/bin/Default.mfp", "locked/Default.mfp"})
    dir.Write(settings, "[Settings]\r\n");
  ASSERT_TRUE(platform::MakeFolders(dir.File("odd/Default.mfp"), 0755));
  ASSERT_EQ(chmod(dir.File("locked").c_str(), 0555), 0);
  struct Case {
    const char* folder;
    bool portable;
  } cases[] = {
      {"portable", true},   // set up as one
      {"plain", false},     // no settings file yet: a folder never chosen for it
      {"usr/bin", false},   // the bin folder of an installed layout, even with settings in it
      {"opt/bin", true},    // a folder named bin, but with no installed share folder beside it
      {"odd", false},       // "Default.mfp" is a folder
      {"locked", geteuid() == 0},  // not writable (root may write anyway)
      {"missing", false},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::IsPortableProgramFolder(dir.File(c.folder)), c.portable) << c.folder;
  EXPECT_FALSE(platform::IsPortableProgramFolder(""));
  chmod(dir.File("locked").c_str(), 0755);
}

}  // namespace
