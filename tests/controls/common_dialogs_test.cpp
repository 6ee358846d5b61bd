// The shared choosers and the error box, answered by the scripted prompter, and file icons.
#include <gtest/gtest.h>

#include <QColorDialog>
#include <QWidget>

#include <cerrno>
#include <cstdio>

#include "controls/common_dialogs.h"
#include "imaging/offscreen_canvas.h"
#include "support_ui/scripted_prompter.h"

namespace {

// The prompter gives the queued answers in order and records each question, so no dialog opens.
// The size of 3 checked below also shows that the call without a file asked nothing.
TEST(CommonDialogs, FileChoosersUseTheirDefaultsAndKeepTheFileWhenCancelled) {
  ScopedPrompter prompter;
  EXPECT_EQ(SaveFileDialog(nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0) << "no file: nothing asked";

  std::string file = "/tmp/start.jpg";
  // An empty answer plays the user cancelling. The chooser then returns 0 and leaves the caller's
  // string as it was.
  prompter->ExpectSave("");  // cancelled
  EXPECT_EQ(SaveFileDialog(&file, nullptr, nullptr, "jpg", nullptr, OFN_OVERWRITEPROMPT), 0);
  EXPECT_EQ(file, "/tmp/start.jpg");
  prompter->ExpectSave("/tmp/chosen.jpg");
  EXPECT_EQ(SaveFileDialog(&file, "Save Image As", "All Images (*.bmp;*.jpg)", "jpg", nullptr, 0), 1);
  EXPECT_EQ(file, "/tmp/chosen.jpg");
  prompter->ExpectOpen({"/tmp/a.png"});
  EXPECT_EQ(OpenFileDialog(&file, nullptr, "Pictures|*.png|", nullptr, nullptr, 0), 1);
  EXPECT_EQ(file, "/tmp/a.png");

  const auto& asked = prompter->asked();
  ASSERT_EQ(asked.size(), 3u);
  // The prompter stores the title as text and the filter as caption. The first question was asked
  // with null for both, so it shows the defaults.
  EXPECT_EQ(asked[0].text, "Save as");
  EXPECT_EQ(asked[0].caption, "All Files (*.*)|*.*|");
  EXPECT_EQ(asked[1].text, "Save Image As");
  // A filter without bars is taken as one description, and its patterns are read from the
  // parentheses. The third question's filter already has bars and passes through unchanged.
  EXPECT_EQ(asked[1].caption, "All Images (*.bmp;*.jpg)|*.bmp;*.jpg|") << "patterns from the parentheses";
  EXPECT_EQ(asked[2].text, "Open file");
  EXPECT_EQ(asked[2].caption, "Pictures|*.png|");
}

// Both choosers write their result only on acceptance. A cancelled folder is an empty answer,
// while a cancelled colour needs the second argument, since each colour is a valid answer.
TEST(CommonDialogs, FolderAndColourChoosers) {
  ScopedPrompter prompter;
  std::string folder = "unchanged";
  prompter->ExpectFolder("");
  EXPECT_EQ(BrowseForFolder(nullptr, "Pick", &folder, "/tmp"), 0);
  EXPECT_EQ(folder, "unchanged");
  prompter->ExpectFolder("/tmp/pictures");
  EXPECT_EQ(BrowseForFolder(nullptr, "Pick", &folder, "/tmp"), 1);
  EXPECT_EQ(folder, "/tmp/pictures");

  COLORREF color = RGB(1, 2, 3);
  prompter->ExpectColor(RGB(9, 8, 7), false);
  EXPECT_EQ(ChooseColorDialog(&color, nullptr, CC_FULLOPEN | CC_RGBINIT), 0);
  EXPECT_EQ(color, RGB(1, 2, 3));
  prompter->ExpectColor(RGB(9, 8, 7));
  EXPECT_EQ(ChooseColorDialog(&color, nullptr, 0), 1);
  EXPECT_EQ(color, RGB(9, 8, 7));
  // One table of custom colours for the whole run.
  EXPECT_EQ(QColorDialog::customColor(2), QColor(255, 0, 0));
  EXPECT_EQ(QColorDialog::customColor(15), QColor(128, 0, 128));
}

// The font and the colour are both in and out parameters. The scripted answer sets only a font, so
// the colour has to come back as it went in.
TEST(CommonDialogs, FontChooserNeedsAnOwnerAndWritesBothBack) {
  ScopedPrompter prompter;
  LOGFONT font{};
  COLORREF color = RGB(10, 20, 30);
  EXPECT_FALSE(ChooseFontDialog(nullptr, &font, true, &color)) << "no owner: nothing shown";
  QWidget owner;
  LOGFONT chosen{};
  chosen.lfHeight = -20;
  chosen.lfWeight = 700;
  snprintf(chosen.lfFaceName, sizeof chosen.lfFaceName, "Arial");
  prompter->ExpectFont(chosen);
  EXPECT_TRUE(ChooseFontDialog(&owner, &font, true, &color));
  EXPECT_STREQ(font.lfFaceName, "Arial");
  EXPECT_EQ(font.lfHeight, -20);
  EXPECT_EQ(color, RGB(10, 20, 30)) << "the chooser kept the colour";
  prompter->ExpectFont(chosen, false);
  LOGFONT untouched{};
  // The colour pointer may be null, and a cancelled chooser leaves the font zeroed as it was.
  EXPECT_FALSE(ChooseFontDialog(&owner, &untouched, false, nullptr));
  EXPECT_EQ(untouched.lfHeight, 0);
}

TEST(CommonDialogs, ShowLastErrorNamesTheCodeAndItsText) {
  ScopedPrompter prompter;
  prompter->ExpectMessage(1);
  // Set right before the call, because any library call in between may change errno. ENOENT is 2,
  // which gives the code and the system's text in the message.
  errno = ENOENT;
  EXPECT_EQ(ShowLastError("Peltrane", "Could not open \"x.cfg\"", 0x10), 1);
  ASSERT_EQ(prompter->asked().size(), 1u);
  EXPECT_EQ(prompter->asked()[0].text, "Error Code: 2\r\nNo such file or directory\r\n\r\nCould not open \"x.cfg\"");
  EXPECT_EQ(prompter->asked()[0].caption, "Peltrane");
  EXPECT_EQ(prompter->asked()[0].type, 0x10u);
  prompter->ExpectMessage(1);
  // Code 0 has no system text and gets "Unknown Error". With a null message the blank line and the
  // last part are left out.
  errno = 0;
  ShowLastError("Peltrane", nullptr, 0);
  EXPECT_EQ(prompter->asked()[1].text, "Error Code: 0\r\nUnknown Error");
}

// The file need not exist: a missing one still gets an icon, and only a null path gives none. The
// flag chooses between 16 and 32 pixels.
TEST(CommonDialogs, FileIconsAtBothSizes) {
  EXPECT_EQ(GetFileIcon(nullptr, false), nullptr);
  const std::string path = std::string(PELTRANE_SOURCE_DIR) + "/CMakeLists.txt";
  auto small = GetFileIcon(path.c_str(), false);
  auto large = GetFileIcon(path.c_str(), true);
  ASSERT_NE(small, nullptr);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(small->Width(), 16);
  EXPECT_EQ(large->Width(), 32);
  auto missing = GetFileIcon("/nonexistent/picture.jpg", false);
  ASSERT_NE(missing, nullptr) << "the type's icon, or the generic one";
  EXPECT_EQ(missing->Height(), 16);
}

}  // namespace
