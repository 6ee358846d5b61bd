/*
 * Runs the HTML scheme publisher on small schemes built in temporary folders. SchemeFixture writes
 * a registry-style text and the site's files. A test then loads them into a key tree, either
 * directly or merged with a user's stored values, and checks the editor rows, the tree's texts or
 * the published folder. The loaded tree is the shared state: edits made to it in memory are what
 * the next publish or save uses. Refusals are read back from the program-wide message list, which
 * is cleared before each test. The last test needs no scheme and checks the proposed image
 * addresses.
 */
#include "publish/html_scheme.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "foundation/key_tree.h"
#include "publish/pub_info.h"
#include "publish/publish_seams.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Fixed answers keep the address list independent of the real time of day.
class FakeClock : public IPublishClock {
 public:
  uint64_t Ticks() override { return 1000; }
  uint32_t UtcSecondOfDay() override { return 0; }
  uint32_t MsToNextSecond() override { return 1000; }
  std::string FormatLocalTime(const std::string&) override { return "12-00-00"; }
};

// access() follows symbolic links, so a link whose target is gone counts as absent.
bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Matches part of a message, so a test can give just the stable beginning. It looks at the entries
// gathered since SetUp emptied the list.
bool Logged(const std::string& part) {
  for (const auto& e : GetMsgList().Entries()) {
    if (e.message.find(part) != std::string::npos) return true;
  }
  return false;
}

// A scheme folder made in the test: the .htp text and the site's files.
struct SchemeFixture {
  // The output folder is named but not created, so most tests also publish into a folder that does
  // not exist yet. The file name "test.htp" matters beyond this struct: the user's local values
  // are stored under "lvars\test.htp".
  explicit SchemeFixture(const std::string& htp) {
    folder = root.path() + "/scheme";
    fs::create_directories(folder);
    path = folder + "/test.htp";
    Write("test.htp", "REGEDIT4\r\n\r\n" + htp);
    output = root.path() + "/out";
  }
  // Parent folders are made first so that names such as "pages/sub.htm" work. Binary mode keeps
  // the bytes exactly as given, which the comparisons of published files depend on.
  void Write(const std::string& name, const std::string& bytes) const {
    fs::create_directories(fs::path(folder + "/" + name).parent_path());
    FILE* f = fopen((folder + "/" + name).c_str(), "wb");
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
  // The minimum size must be set before loading, because the value buffers are made during the
  // load. Tests write longer texts straight into those buffers.
  bool Load() {
    scheme.SetMinValueSize(kSchemeValueSize);
    return scheme.LoadRegFile(path.c_str());
  }
  // Publishes from the tree in memory, so a change made to it after Load takes effect without
  // rewriting the .htp file.
  bool Publish() { return PublishScheme(path.c_str(), output.c_str(), &scheme); }
  std::string Out(const std::string& name) const { return TempDir::Read(output + "/" + name); }

  TempDir root;
  std::string folder, path, output;
  CKeyTree scheme;
};

// A real picture: the shipped gallery's logo.
std::string WritePicture(const std::string& path) {
  // copy_file throws when the target already exists, so each call needs a new path.
  fs::copy_file(PELTRANE_SOURCE_DIR "/res/html_templates/Gallery/logo.png", path);
  return path;
}

class HtmlScheme : public ::testing::Test {
 protected:
  // The list outlives a single test. Without this, Logged could find a message left by an earlier
  // one.
  void SetUp() override { GetMsgList().RemoveAll(); }
};

}  // namespace

TEST_F(HtmlScheme, TypeTextsGiveTheListRows) {
  // "Back" and "Title" have no entry under [type], so their own text decides: "#102030" gives a
  // colour row (11, 8) and "Cam" a text row (6, 6). A name starting with '*' becomes a heading,
  // shown without the star.
  SchemeFixture f(
      "[vars]\r\n\"*Colours\"=\"\"\r\n\"Back\"=\"#102030\"\r\n\"Title\"=\"Cam\"\r\n"
      "[lvars]\r\n\"Pic\"=\"x.jpg\"\r\n\"Disk\"=\"\"\r\n\"Fg\"=\"white\"\r\n\"Size\"=\"5\"\r\n\"Size2\"=\"5\"\r\n"
      "\"Size3\"=\"5\"\r\n\"Mode\"=\"a\"\r\n\"Odd\"=\"q\"\r\n"
      "[dvars]\r\n\"Fixed\"=\"1\"\r\n"
      "[type]\r\n\"Pic\"=\"image\"\r\n\"Disk\"=\"diskimg\"\r\n\"Fg\"=\"rgb\"\r\n\"Size\"=\"slider,10\"\r\n"
      "\"Size2\"=\"slider\"\r\n\"Size3\"=\"slider, 5, 50\"\r\n\"Mode\"=\"combo,a,\\\"b,c\\\",d\"\r\n\"Odd\"=\"other\"\r\n");
  ASSERT_TRUE(f.Load());
  const std::vector<HtmlVarItem> items = BuildHtmlVarItems(f.scheme);
  struct Row {
    const char* caption;
    uint32_t valueType, editorKind, listKind;
    long min, max;
  };
  // Rows follow the order vars, lvars, dvars, and the file's order within each. A slider without
  // numbers runs 0 to 100, "slider,10" changes just the lower end, and "slider, 5, 50" sets both.
  // The unknown type "other" falls back to a plain text row.
  const Row expected[] = {
      {"Colours", 0xFFFF, 0, 0, 0, 0}, {"Back", 11, 8, 0, 0, 0}, {"Title", 6, 6, 0, 0, 0},
      {"Pic", 7, 4, 1, 0, 0},         {"Disk", 7, 9, 0, 0, 0},  {"Fg", 11, 8, 0, 0, 0},
      {"Size", 6, 2, 0, 10, 100},     {"Size2", 6, 2, 0, 0, 100}, {"Size3", 6, 2, 0, 5, 50},
      {"Mode", 6, 5, 2, 0, 0},        {"Odd", 6, 6, 0, 0, 0},   {"Fixed", 6, 6, 0, 0, 0},
  };
  // Must stop the test on a mismatch, since the loop indexes expected by the position in items.
  ASSERT_EQ(items.size(), std::size(expected));
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(expected[i].caption);
    EXPECT_EQ(items[i].caption, expected[i].caption);
    EXPECT_EQ(items[i].valueType, expected[i].valueType);
    EXPECT_EQ(items[i].editorKind, expected[i].editorKind);
    EXPECT_EQ(items[i].listKind, expected[i].listKind);
    // The range is compared for sliders alone; the zeros in the other rows of the table are
    // fillers.
    if (expected[i].editorKind == 2) {
      EXPECT_EQ(items[i].rangeMin, expected[i].min);
      EXPECT_EQ(items[i].rangeMax, expected[i].max);
    }
  }
  // A heading has no value behind it, so code that walks the rows must allow for null here.
  EXPECT_EQ(items[0].value, nullptr);
  // The quoted part keeps its comma: a,"b,c",d is three choices, not four.
  EXPECT_EQ(items[9].choices, (std::vector<std::string>{"a", "b,c", "d"}));
  // The rows point into the scheme's own buffers, with room to edit in place.
  ASSERT_NE(items[2].value, nullptr);
  EXPECT_GE(items[2].value->Size(), kSchemeValueSize);
  // "Edited" needs 7 bytes where "Cam" needs 4, so this write relies on the minimum size set in
  // Load.
  strcpy(items[2].value->data.data(), "Edited");
  EXPECT_STREQ(f.scheme.GetKey("vars")->GetText("Title"), "Edited");
}

TEST_F(HtmlScheme, PublishExpandsPagesCopiesTheRestAndEmptiesTheFolderFirst) {
  SchemeFixture f(
      "[settings]\r\n\"main\"=\"index.htm\"\r\n"
      "[vars]\r\n\"Title\"=\"Shared\"\r\n\"Colour\"=\"#000000\"\r\n"
      "[lvars]\r\n\"Title\"=\"Local\"\r\n\"Name\"=\"caf\xc3\xa9\"\r\n"
      "[dvars]\r\n\"Colour\"=\"#ff0000\"\r\n"
      "[files]\r\n\"index.htm\"=\"\"\r\n\"style.css\"=\"\"\r\n\"cam.html\"=\"\"\r\n\"INDEX.HTM\"=\"\"\r\n"
      "\"missing.htm\"=\"\"\r\n\"pages\\\\Sub.htm\"=\"\"\r\n\"Photo.JPG\"=\"\"\r\n");
  // The page covers the lookup rules. "title" finds "Title" whatever the case, the lvars value
  // wins over the vars one, the dvars colour wins over the vars one, and an unknown name expands
  // to nothing.
  const std::string page = "<b><!--$$$title--></b><i><!--$$$Colour--></i><u><!--$$$Name--></u><s><!--$$$nothing--></s>";
  f.Write("index.htm", page);
  f.Write("cam.html", "[<!--$$$Title-->]");
  f.Write("INDEX.HTM", page);
  f.Write("style.css", "b { color: <!--$$$Colour--> }");
  f.Write("pages/sub.htm", "<!--$$$Title-->");  // listed with '\' and another case
  f.Write("photo.jpg", "JPEG");
  ASSERT_TRUE(f.Load());
  fs::create_directories(f.output);
  FILE* stale = fopen((f.output + "/stale.txt").c_str(), "wb");
  fclose(stale);

  ASSERT_TRUE(f.Publish());
  EXPECT_EQ(f.Out("index.htm"), "<b>Local</b><i>#ff0000</i><u>caf\xc3\xa9</u><s></s>");
  EXPECT_EQ(f.Out("cam.html"), "[Local]");
  // The upper-case extension is not treated as a page, so the placeholders are copied unchanged.
  // This pair of names needs a case-sensitive file system.
  EXPECT_EQ(f.Out("INDEX.HTM"), page);
  EXPECT_EQ(f.Out("style.css"), "b { color: <!--$$$Colour--> }");
  // The source is found despite the '\' and the different case, but the published name keeps the
  // spelling of the [files] entry.
  EXPECT_EQ(f.Out("pages/Sub.htm"), "Local");
  EXPECT_EQ(f.Out("Photo.JPG"), "JPEG");
  EXPECT_FALSE(Exists(f.output + "/stale.txt"));
  // A listed file that is not on disk is skipped, and the publish still returns true.
  EXPECT_FALSE(Exists(f.output + "/missing.htm"));

  // A second publish leaves only its own result.
  f.scheme.GetKey("files")->RemoveValue("cam.html");
  ASSERT_TRUE(f.Publish());
  EXPECT_FALSE(Exists(f.output + "/cam.html"));
  EXPECT_TRUE(Exists(f.output + "/index.htm"));
}

TEST_F(HtmlScheme, FilesNamesOutsideTheSchemeFolderAreRefused) {
  // Backslashes are escaped twice, once for C++ and once for the .htp text: four here are one in
  // the name.
  SchemeFixture f(
      "[files]\r\n\"..\\\\..\\\\secret.txt\"=\"\"\r\n\"../secret.txt\"=\"\"\r\n\"sub/../../secret.txt\"=\"\"\r\n"
      "\"/etc/hostname\"=\"\"\r\n\"C:\\\\boot.ini\"=\"\"\r\n\"link.txt\"=\"\"\r\n\"linkdir/secret.txt\"=\"\"\r\n"
      "\"ok.txt\"=\"\"\r\n");
  f.Write("ok.txt", "fine");
  // This file really exists where "../secret.txt" points, so its absence from the output shows a
  // refusal and not a failed search.
  FILE* s = fopen((f.root.path() + "/secret.txt").c_str(), "wb");
  fputs("private", s);
  fclose(s);
  // Both link names look as if they lie inside the folder. They can be refused only by following
  // the link to its target.
  fs::create_symlink(f.root.path() + "/secret.txt", f.folder + "/link.txt");
  fs::create_directory_symlink(f.root.path(), f.folder + "/linkdir");
  ASSERT_TRUE(f.Load());
  ASSERT_TRUE(f.Publish());

  std::vector<std::string> published;
  // The walk also lists directories, so even an empty folder left behind by a refused name would
  // fail the comparison.
  for (const auto& e : fs::recursive_directory_iterator(f.output)) published.push_back(e.path().filename().string());
  EXPECT_EQ(published, (std::vector<std::string>{"ok.txt"}));
  EXPECT_TRUE(Logged("Refused a scheme file outside its folder: ../secret.txt"));
  EXPECT_TRUE(Logged("Refused a scheme file outside its folder: /etc/hostname"));
  EXPECT_TRUE(Logged("Refused a scheme file outside its folder: link.txt"));
  EXPECT_EQ(TempDir::Read(f.root.path() + "/secret.txt"), "private");
}

TEST_F(HtmlScheme, DiskPicturesMustBeReadablePictures) {
  TempDir elsewhere;
  const std::string picture = WritePicture(elsewhere.File("holiday.png"));
  elsewhere.Write("id_rsa", "PRIVATE KEY");
  // Has a picture's extension but not its content, so a check of the name alone would let it
  // through.
  elsewhere.Write("fake.png", "PRIVATE KEY");
  SchemeFixture f(
      "[lvars]\r\n\"Good\"=\"" + picture + "\"\r\n\"Key\"=\"" + elsewhere.File("id_rsa") + "\"\r\n\"Fake\"=\"" +
      elsewhere.File("fake.png") + "\"\r\n\"Up\"=\"../holiday.png\"\r\n\"Own\"=\"Logo.PNG\"\r\n"
      "[type]\r\n\"Good\"=\"diskimg\"\r\n\"Key\"=\"DiskImg\"\r\n\"Fake\"=\"diskimg\"\r\n\"Up\"=\"diskimg\"\r\n"
      "\"Own\"=\"diskimg\"\r\n"
      "[files]\r\n\"index.htm\"=\"\"\r\n");
  WritePicture(f.folder + "/logo.png");
  f.Write("index.htm", "<!--$$$Good-->|<!--$$$Key-->|<!--$$$Fake-->|<!--$$$Up-->|<!--$$$Own-->");
  ASSERT_TRUE(f.Load());
  // The scheme's own full path to a picture outside its folder is not the user's choice.
  ASSERT_TRUE(f.Publish());
  // A refused picture leaves its placeholder empty: Good, Key, Fake and Up give nothing, and just
  // the scheme's own logo remains.
  EXPECT_EQ(f.Out("index.htm"), "||||Logo.PNG");
  EXPECT_FALSE(Exists(f.output + "/holiday.png"));
  EXPECT_TRUE(Logged("A scheme's own picture outside its folder, not published: " + picture));
  // A picture chosen by the user (the list's browse, or "HtmlVars.cfg") is published.
  CKeyTree htmlVars;
  const std::string chosen = WritePicture(elsewhere.File("beach.png"));
  // A value under this key counts as the user's choice, which is what lets a picture from outside
  // the scheme folder be published.
  htmlVars.GetOrAddKey("lvars\\test.htp")->SetString("Good", chosen.c_str());
  ASSERT_TRUE(LoadSchemeWithUserValues(f.path, f.scheme, htmlVars, false));
  ASSERT_TRUE(f.Publish());
  // The page gets the bare file name, since the picture is copied next to it under that name.
  EXPECT_EQ(f.Out("index.htm"), "beach.png||||Logo.PNG");
  EXPECT_TRUE(Exists(f.output + "/beach.png"));
  EXPECT_TRUE(Exists(f.output + "/Logo.PNG"));
  EXPECT_FALSE(Exists(f.output + "/id_rsa"));
  EXPECT_FALSE(Exists(f.output + "/fake.png"));
  EXPECT_TRUE(Logged("Not a picture file, not published: " + elsewhere.File("id_rsa")));
}

TEST_F(HtmlScheme, OutputFoldersThatHoldWhatMustSurviveAreNeverEmptied) {
  ScopedProgramFolder program;
  SchemeFixture f("[files]\r\n\"a.txt\"=\"\"\r\n");
  f.Write("a.txt", "a");
  ASSERT_TRUE(f.Load());
  FILE* keep = fopen(program.File("Default.mfp").c_str(), "wb");
  fclose(keep);
  // Building a std::string from a null pointer is undefined, hence the fallback when HOME is not
  // set.
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "/root";
  // Covers protected folders and folders that contain one, such as the parent reached through
  // "..". "/" and the home folder are the machine's real ones, so take care when changing the
  // refusal that this loop exercises.
  for (const std::string& folder : {program.path(), program.path() + "/..", std::string("/"), home, f.folder,
                                    f.root.path(), std::string()}) {
    SCOPED_TRACE(folder);
    EXPECT_FALSE(PublishScheme(f.path.c_str(), folder.c_str(), &f.scheme));
  }
  EXPECT_TRUE(Exists(program.File("Default.mfp")));
  EXPECT_TRUE(Exists(f.path));
  EXPECT_TRUE(Logged("Refused to empty the output folder"));
  // The preview folder inside the program folder is fine.
  EXPECT_TRUE(PublishScheme(f.path.c_str(), (program.path() + "/Sample").c_str(), &f.scheme));
  EXPECT_EQ(TempDir::Read(program.File("Sample/a.txt")), "a");
}

TEST_F(HtmlScheme, UserValuesRoundTripThroughHtmlVarsAndAreMerged) {
  SchemeFixture f(
      "[vars]\r\n\"Colour\"=\"#000000\"\r\n\"Title\"=\"Default\"\r\n"
      "[lvars]\r\n\"Caption\"=\"scheme caption\"\r\n");
  TempDir store;
  const std::string varsFile = store.File("HtmlVars.cfg");
  {
    CKeyTree htmlVars;
    // Another scheme's shared value, which this scheme does not declare.
    htmlVars.GetOrAddKey("vars")->SetString("OtherSchemeFont", "Arial");
    ASSERT_TRUE(LoadSchemeWithUserValues(f.path, f.scheme, htmlVars, false));
    strcpy(f.scheme.GetKey("vars")->FindValue("Colour")->data.data(), "#123456");
    strcpy(f.scheme.GetKey("lvars")->FindValue("Caption")->data.data(), "my caption \xe2\x82\xac");
    // Shared values go to "vars" and local ones to "lvars\test.htp", the keys read back below.
    SaveSchemeUserValues(f.path, f.scheme, htmlVars);
    ASSERT_TRUE(htmlVars.SaveRegFile(varsFile.c_str()));
  }
  // The buffers are much larger than their texts. A long run of zero bytes in the file would mean
  // that the unused room was saved too.
  EXPECT_EQ(TempDir::Read(varsFile).find(std::string(64, '\0')), std::string::npos);
  CKeyTree htmlVars;
  ASSERT_TRUE(htmlVars.LoadRegFile(varsFile.c_str()));
  // Saving merges into the stored values, so another scheme's entry survives.
  EXPECT_STREQ(htmlVars.GetKey("vars")->GetText("OtherSchemeFont"), "Arial");
  EXPECT_STREQ(htmlVars.GetKey("lvars\\test.htp")->GetText("Caption"), "my caption \xe2\x82\xac");

  CKeyTree again;
  ASSERT_TRUE(LoadSchemeWithUserValues(f.path, again, htmlVars, false));
  EXPECT_STREQ(again.GetKey("vars")->GetText("Colour"), "#123456");
  EXPECT_STREQ(again.GetKey("vars")->GetText("Title"), "Default");
  EXPECT_STREQ(again.GetKey("lvars")->GetText("Caption"), "my caption \xe2\x82\xac");
  // Defaults: the local values return to the scheme's, the shared ones stay the user's.
  CKeyTree defaults;
  ASSERT_TRUE(LoadSchemeWithUserValues(f.path, defaults, htmlVars, true));
  EXPECT_STREQ(defaults.GetKey("vars")->GetText("Colour"), "#123456");
  EXPECT_STREQ(defaults.GetKey("lvars")->GetText("Caption"), "scheme caption");
  EXPECT_FALSE(LoadSchemeWithUserValues(f.folder + "/none.htp", defaults, htmlVars, false));
}

// The image variables that keep the scheme's own value start at the served pictures, the
// n-th variable at the n-th picture and round again; a user's value (an empty one, or one
// equal to the scheme's own) and the fixed "dvars" stay; without served pictures nothing changes.
TEST_F(HtmlScheme, ImageVariablesWithoutAUserValueStartAtTheServedPictures) {
  // Counting runs through vars and then lvars: Shared, A, B, C. The heading "*Pictures" takes no
  // turn although it has the type "image".
  SchemeFixture f(
      "[vars]\r\n\"Shared\"=\"http://127.0.0.1/s.jpg\"\r\n\"Title\"=\"t\"\r\n"
      "[lvars]\r\n\"*Pictures\"=\"\"\r\n\"A\"=\"a.jpg\"\r\n\"B\"=\"b.jpg\"\r\n\"C\"=\"c.jpg\"\r\n"
      "[dvars]\r\n\"Fixed\"=\"http://example.org/f.jpg\"\r\n"
      "[type]\r\n\"*Pictures\"=\"image\"\r\n\"Shared\"=\"image\"\r\n\"A\"=\"image\"\r\n\"B\"=\"image\"\r\n"
      "\"C\"=\"image\"\r\n\"Fixed\"=\"image\"\r\n");
  const std::vector<std::string> served = {"http://h:8080/1.jpg", "http://h:8080/2.jpg"};
  struct Case {
    const char* what;
    bool stored;
    bool defaults;
    std::vector<std::string> served;
    const char* expected;  // Shared|A|B|C|Fixed|Title
  } cases[] = {
      {"nothing stored", false, false, served,
       "http://h:8080/1.jpg|http://h:8080/2.jpg|http://h:8080/1.jpg|http://h:8080/2.jpg|http://example.org/f.jpg|t"},
      {"nothing served", false, false, {}, "http://127.0.0.1/s.jpg|a.jpg|b.jpg|c.jpg|http://example.org/f.jpg|t"},
      {"one picture", false, false, {"x.jpg"}, "x.jpg|x.jpg|x.jpg|x.jpg|http://example.org/f.jpg|t"},
      {"the user's values", true, false, served,
       "|http://h:8080/2.jpg|b.jpg|http://h:8080/2.jpg|http://example.org/f.jpg|t"},
      {"defaults: the local values given up", true, true, served,
       "|http://h:8080/2.jpg|http://h:8080/1.jpg|http://h:8080/2.jpg|http://example.org/f.jpg|t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CKeyTree htmlVars, scheme;
    // A variable with a stored value still uses up its turn. Shared stays empty, yet A gets the
    // second picture, and C, the fourth, gets it too (3 % 2 = 1). With defaults, B loses its
    // stored value and gets the first (2 % 2 = 0).
    if (c.stored) {
      htmlVars.GetOrAddKey("vars")->SetString("Shared", "");
      htmlVars.GetOrAddKey("lvars\\test.htp")->SetString("B", "b.jpg");
    }
    ASSERT_TRUE(LoadSchemeWithUserValues(f.path, scheme, htmlVars, c.defaults, c.served));
    std::string values;
    const std::pair<const char*, const char*> shown[] = {{"vars", "Shared"}, {"lvars", "A"}, {"lvars", "B"},
                                                         {"lvars", "C"},    {"dvars", "Fixed"}, {"vars", "Title"}};
    for (const auto& [key, name] : shown) {
      // The "?" default tells a missing value from an empty one.
      values += std::string(scheme.GetKey(key)->GetText(name, "?")) + (strcmp(name, "Title") ? "|" : "");
    }
    EXPECT_EQ(values, c.expected);
    EXPECT_STREQ(scheme.GetKey("lvars")->GetText("*Pictures", "?"), "");
    EXPECT_GE(scheme.GetKey("lvars")->FindValue("A")->Size(), kSchemeValueSize) << "room for typing stays";
  }
}

TEST_F(HtmlScheme, ImageAddressesOfTheWebServerAndTheTasks) {
  FakeClock clock;
  CPubList tasks;
  PUBINFO ftpTask;
  ftpTask.type = 1;
  ftpTask.str = "Home";
  ftpTask.filename = "cam.jpg";
  tasks.AddTask(ftpTask);
  PUBINFO diskTask;
  diskTask.type = 3;
  diskTask.path = "/srv/www";
  diskTask.filename = "disk.jpg";
  tasks.AddTask(diskTask);
  PUBINFO mailTask;
  mailTask.type = 2;
  mailTask.filename = "mail.jpg";
  tasks.AddTask(mailTask);
  // Differs from the first task in its server name alone. "Bare" has an address but no HttpPath,
  // so this task adds nothing to the list.
  PUBINFO noHttp = ftpTask;
  noHttp.str = "Bare";
  tasks.AddTask(noHttp);
  CConfigFile ftp;
  ftp.SetString(ftp.FindOrAddGroup("Home"), "HttpPath", "http://example.org/cam/");
  ftp.SetString(ftp.FindOrAddGroup("Bare"), "Address", "ftp.example.org");

  ImageAddressSources sources;
  sources.hostAddress = "192.0.2.7";
  sources.webServerPort = 8080;
  // The empty name gives the server's address without a trailing slash, and no entry among the
  // bare names.
  sources.imageMapNames = {"live.jpg", ""};
  sources.tasks = &tasks;
  sources.ftpServers = &ftp;
  sources.clock = &clock;
  // The order is server addresses, bare names, then tasks. The slash between path and file name is
  // added where missing, as after "/srv/www", and not doubled after "cam/". The type 2 task gives
  // no address.
  EXPECT_EQ(SchemeImageAddresses(sources),
            (std::vector<std::string>{"http://192.0.2.7:8080/live.jpg", "http://192.0.2.7:8080", "live.jpg",
                                      "http://example.org/cam/cam.jpg", "/srv/www/disk.jpg"}));
  // 80 is the default HTTP port, so it is left out of the address.
  sources.webServerPort = 80;
  sources.imageMapNames = {"a.jpg"};
  sources.tasks = nullptr;
  EXPECT_EQ(SchemeImageAddresses(sources), (std::vector<std::string>{"http://192.0.2.7/a.jpg", "a.jpg"}));
  // Names the program proposes are addresses once percent-encoded: every byte that an
  // address cannot hold as it stands.
  sources.imageMapNames = {"Cam'\xC3\xBC'[&]%'.jpg", "live/100%41 #2?.jpg"};
  EXPECT_EQ(SchemeImageAddresses(sources),
            (std::vector<std::string>{"http://192.0.2.7/Cam%27%C3%BC%27%5B%26%5D%25%27.jpg",
                                      "http://192.0.2.7/live/100%2541%20%232%3F.jpg",
                                      "Cam%27%C3%BC%27%5B%26%5D%25%27.jpg", "live/100%2541%20%232%3F.jpg"}));
  // The result depends on the machine, so the test asks just for some text.
  EXPECT_FALSE(GuessHostAddress().empty());
}
