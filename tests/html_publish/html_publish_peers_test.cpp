// The program's own schemes published end to end: into folders, checked in headless
// Chromium, and to pyftpdlib on 127.0.0.1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

#include "foundation/event_log.h"
#include "foundation/key_tree.h"
#include "publish/html_publisher.h"
#include "publish/html_scheme.h"
#include "publish/shipped_schemes.h"
#include "support/ftp_login_counter.h"
#include "support/headless_chromium.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Publishes the installed schemes and judges the result from outside: by file listings, the DOM a
// browser builds, a Python HTML parser and the folder of an FTP peer. SetUp installs the templates
// into a new program folder; PublishShipped then loads a scheme together with the values in
// htmlVars and writes its pages into the one preview folder, which the copy and the uploads use as
// their source. A second publish writes into that same folder, so checks on the first scheme's
// pages have to come before it.
class ShippedSchemes : public ::testing::Test {
 protected:
  void SetUp() override {
    GetMsgList().RemoveAll();
    templates = program.File("HTML Templates");
    // A failed ASSERT in SetUp keeps the test body from running, so no test works on missing
    // templates.
    ASSERT_TRUE(InstallShippedSchemes());
  }
  // Loads a shipped scheme with the user's values and publishes it into "Sample".
  void PublishShipped(const std::string& scheme, CKeyTree& tree, CKeyTree& htmlVars) {
    const std::string path = templates + "/" + scheme;
    // The tree belongs to the caller, who can change its values after the publish and save them. A
    // failed ASSERT returns only from this helper.
    ASSERT_TRUE(LoadSchemeWithUserValues(path, tree, htmlVars, false));
    ASSERT_TRUE(PublishScheme(path.c_str(), HtmlPreviewFolder().c_str(), &tree));
  }

  ScopedProgramFolder program;
  std::string templates;
};

}  // namespace

TEST_F(ShippedSchemes, InstalledOnceAndNeverOverTheUsersFiles) {
  EXPECT_TRUE(fs::exists(templates + "/Live Image/live.htp"));
  EXPECT_TRUE(fs::exists(templates + "/Gallery/gallery.htp"));
  // One shipped file is deleted and another overwritten, as a user might do. The second install
  // must report success, yet neither bring the first back nor replace the second.
  fs::remove(templates + "/Gallery/gallery.htp");
  FILE* f = fopen((templates + "/Live Image/live.htp").c_str(), "wb");
  fputs("REGEDIT4\r\n", f);
  fclose(f);
  EXPECT_TRUE(InstallShippedSchemes());
  EXPECT_FALSE(fs::exists(templates + "/Gallery/gallery.htp"));
  EXPECT_EQ(TempDir::Read(templates + "/Live Image/live.htp"), "REGEDIT4\r\n");
}

TEST_F(ShippedSchemes, PagesAsChromiumBuildsThem) {
  if (!ChromiumPath()) GTEST_SKIP() << "chromium is not installed";
  CKeyTree htmlVars, live, gallery;
  htmlVars.GetOrAddKey("vars")->SetString("Title", "Jard\xc3\xadn Cam");
  // Values below "lvars" belong to the one scheme named in the key, while those in "vars" are
  // shared by the schemes. The 7 is expected in the page as data-refresh.
  htmlVars.GetOrAddKey("lvars\\live.htp")->SetString("RefreshSeconds", "7");
  PublishShipped("Live Image/live.htp", live, htmlVars);
  const std::string sample = HtmlPreviewFolder();
  EXPECT_EQ(FilesUnder(sample), (std::vector<std::string>{"index.htm", "style.css"}));
  std::string dom = ChromiumDumpDom("file://" + sample + "/index.htm");
  EXPECT_NE(dom.find("<title>Jard\xc3\xadn Cam</title>"), std::string::npos) << dom;
  EXPECT_NE(dom.find("id=\"cam\" src=\"http://127.0.0.1/live.jpg\""), std::string::npos) << dom;
  EXPECT_NE(dom.find("data-refresh=\"7\""), std::string::npos) << dom;  // the page's script ran
  EXPECT_NE(dom.find("background: #20242a"), std::string::npos) << dom;

  // Writes over the loaded title in its own buffer, so the new text must not be longer than the
  // old: "Garden" takes 7 bytes with its terminator, the old title 11 without one.
  strcpy(live.GetKey("vars")->FindValue("Title")->data.data(), "Garden");
  // Carries the changed title from the scheme's tree back into htmlVars. It has to come before the
  // next publish, which reads the title from there.
  SaveSchemeUserValues(templates + "/Live Image/live.htp", live, htmlVars);
  PublishShipped("Gallery/gallery.htp", gallery, htmlVars);
  EXPECT_EQ(FilesUnder(sample), (std::vector<std::string>{"index.htm", "logo.png", "style.css", "view.htm"}));
  dom = ChromiumDumpDom("file://" + sample + "/index.htm");
  EXPECT_NE(dom.find("<h1 id=\"title\">Garden</h1>"), std::string::npos) << dom;  // shared with the other scheme
  EXPECT_NE(dom.find("id=\"logo\" src=\"logo.png\""), std::string::npos) << dom;
  size_t thumbs = 0;
  // Searches on from one character past each hit, so each thumbnail is counted once.
  for (size_t p = dom.find("class=\"thumb\""); p != std::string::npos; p = dom.find("class=\"thumb\"", p + 1)) ++thumbs;
  EXPECT_EQ(thumbs, 4u);
  // The fragment selects the picture: "#3" must show cam3.jpg.
  dom = ChromiumDumpDom("file://" + sample + "/view.htm#3");
  EXPECT_NE(dom.find("id=\"large\" src=\"http://127.0.0.1/cam3.jpg\""), std::string::npos) << dom;

  // Published for real into a folder, as a web server's mapped folder is filled.
  TempDir site;
  ASSERT_TRUE(PublishFolderCopy(sample, site.File("www/cam")));
  EXPECT_EQ(FilesUnder(site.File("www/cam")), FilesUnder(sample));
  // Three targets are refused: the program folder, a folder inside the source, where the copy
  // would become part of what it copies, and the root of the file system.
  EXPECT_FALSE(PublishFolderCopy(sample, program.path()));
  EXPECT_FALSE(PublishFolderCopy(sample, sample + "/inner"));
  EXPECT_FALSE(PublishFolderCopy(sample, "/"));
}

// A quote or an angle bracket in the title, or a quote in a picture's address, leaves the
// shipped pages whole: no published text lands in an attribute or a script string where
// it could end it. Checked by Python's HTML parser (every element and attribute as the
// template has it) and, where it is installed, by chromium running the gallery's script.
TEST_F(ShippedSchemes, TextWithQuotesLeavesThePagesWhole) {
  CKeyTree htmlVars, live, gallery;
  // Holds both kinds of quote and a tag, so it could end an attribute or a script string, or add
  // an element, if it were inserted as it stands.
  htmlVars.GetOrAddKey("vars")->SetString("Title", "Tom's \"Cam\" <b>1</b>");
  htmlVars.GetOrAddKey("lvars\\gallery.htp")->SetString("Image3", "http://127.0.0.1/a\"b.jpg");
  // Prints the sorted attribute names of each img, so an attribute split by a stray quote changes
  // the line. It also reports a script that has the title in its text.
  const char* script =
      "import sys, html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "  def handle_starttag(self, tag, attrs):\n"
      "    if tag == 'img': print(tag, sorted(k for k, v in attrs))\n"
      "  def handle_data(self, data):\n"
      "    if 'var pictures' in data and 'Cam' in data: print('title in script')\n"
      "P().feed(open(sys.argv[1], encoding='utf-8').read())\n";
  PublishShipped("Live Image/live.htp", live, htmlVars);
  std::string out;
  ASSERT_TRUE(RunCapture({kPython, "-c", script, HtmlPreviewFolder() + "/index.htm"}, &out)) << out;
  EXPECT_EQ(out, "img ['alt', 'aria-labelledby', 'height', 'id', 'src', 'width']\n");
  PublishShipped("Gallery/gallery.htp", gallery, htmlVars);
  out.clear();
  ASSERT_TRUE(RunCapture({kPython, "-c", script, HtmlPreviewFolder() + "/view.htm"}, &out)) << out;
  EXPECT_EQ(out.find("title in script"), std::string::npos) << out;
  EXPECT_EQ(out.find("img ['alt', 'id', 'src']\n"), 0u) << out;
  // A plain return and not a skip, because the parser checks above have already run and should
  // count.
  if (!ChromiumPath()) return;
  const std::string dom = ChromiumDumpDom("file://" + HtmlPreviewFolder() + "/view.htm#2");
  // Picture 2 is shown although the quote is in the address of picture 3: a string broken there
  // would stop the whole script, not just that picture.
  EXPECT_NE(dom.find("id=\"large\" src=\"http://127.0.0.1/cam2.jpg\""), std::string::npos) << dom;
}

TEST_F(ShippedSchemes, PublishedToPyftpdlib) {
  CKeyTree htmlVars, gallery;
  PublishShipped("Gallery/gallery.htp", gallery, htmlVars);
  const std::string sample = HtmlPreviewFolder();
  // The gallery has four files; this one in a subfolder makes the five expected below and forces
  // the upload to create and enter a second folder.
  fs::create_directories(sample + "/extra");
  FILE* f = fopen((sample + "/extra/notes.txt").c_str(), "wb");
  fputs("sub-folder file", f);
  fclose(f);

  // Both ways of opening the data connection are tried, each with a new peer and an empty root, so
  // files from the first round cannot satisfy the second.
  for (uint32_t passive : {1u, 0u}) {
    SCOPED_TRACE(passive);
    LoginCounter logins;
    TempDir ftpRoot;
    PeerProcess ftp;
    ASSERT_TRUE(ftp.StartWithPortLine({kPython, PeerScript("ftp_server.py"), ftpRoot.path(), "web", "s3cret"}));
    FtpServerInfo server;
    server.address = "127.0.0.1";
    server.port = static_cast<uint32_t>(ftp.port());
    server.username = "web";
    server.password = "s3cret";
    server.folder = "site";
    server.passive = passive;
    CFtpFolderUpload upload;
    ASSERT_TRUE(upload.BeginFolder(sample, server));
    EXPECT_EQ(upload.FileCount(), 5u);
    std::vector<uint32_t> positions;
    std::vector<std::string> statuses;
    EXPECT_TRUE(upload.Run([&](const CFtpFolderUpload::Progress& p) {
      positions.push_back(p.uploaded);
      // A status is kept only when it differs from the last one, while every position is recorded.
      if (statuses.empty() || statuses.back() != p.status) statuses.push_back(p.status);
      EXPECT_EQ(p.total, 5u);
    }));
    EXPECT_EQ(upload.Succeeded(), 5u);
    EXPECT_EQ(logins.count, 1) << "one connection serves every folder";
    // Adds the program's own log to the test output, since the count alone does not tell why a
    // file failed.
    if (upload.Succeeded() != 5u) {
      for (const auto& e : GetMsgList().Entries()) ADD_FAILURE() << e.title << ": " << e.message;
    }
    EXPECT_EQ(positions.back(), 5u);
    EXPECT_EQ(statuses.front(), "Connecting ...");
    EXPECT_EQ(FilesUnder(ftpRoot.path() + "/site"), FilesUnder(sample));
    // Equal names do not prove equal contents, so each file is compared byte for byte as well.
    for (const std::string& name : FilesUnder(sample)) {
      EXPECT_EQ(TempDir::Read(ftpRoot.path() + "/site/" + name), TempDir::Read(sample + "/" + name)) << name;
    }
  }
}

TEST_F(ShippedSchemes, FtpUploadEndsWhenTheLoginIsRefused) {
  CKeyTree htmlVars, live;
  PublishShipped("Live Image/live.htp", live, htmlVars);
  TempDir ftpRoot;
  PeerProcess ftp;
  ASSERT_TRUE(ftp.StartWithPortLine({kPython, PeerScript("ftp_server.py"), ftpRoot.path(), "web", "s3cret"}));
  FtpServerInfo server;
  server.address = "127.0.0.1";
  server.port = static_cast<uint32_t>(ftp.port());
  server.username = "web";
  server.password = "wrong";
  CFtpFolderUpload upload;
  ASSERT_TRUE(upload.BeginFolder(HtmlPreviewFolder(), server));
  ASSERT_EQ(upload.FileCount(), 2u);
  LoginCounter logins;
  EXPECT_FALSE(upload.Run());
  EXPECT_EQ(upload.Succeeded(), 0u);
  // Uploaded counts the files tried and Succeeded those that arrived; both must be 0 here.
  EXPECT_EQ(upload.Uploaded(), 0u) << "no file is tried once the login is refused";
  EXPECT_EQ(upload.Failure(), "No connection to the FTP server: The specified network password is not correct.");
  EXPECT_EQ(logins.count, 1) << "one refused login, not one per file";
  // A server record left at its defaults is turned down by BeginFolder, before any connection is
  // tried.
  FtpServerInfo none;
  EXPECT_FALSE(upload.BeginFolder(HtmlPreviewFolder(), none));
}
