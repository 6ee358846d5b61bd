// The bars' icons kept from one start for the next: the same pictures as drawn, none read
// under another look or from a damaged file, and an icon theme changed under the same look
// shown once the start is over.
#include <QColorSpace>
#include <QDir>
#include <QIcon>
#include <QImage>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <vector>

#include "app/kept_icons.h"
#include "app/res_icons.h"
#include "controls/button_bar_ctrl.h"
#include "foundation/path_utils.h"

#include "app_fixture.h"

namespace {

using namespace apptest;

using IconPixels = std::vector<COLORREF>;

IconPixels PixelsOf(const CIcon* icon) {
  IconPixels pixels;
  if (!icon) return pixels;
  for (int y = 0; y < icon->Height(); ++y)
    for (int x = 0; x < icon->Width(); ++x) {
      pixels.push_back(icon->color.GetPixel(x, y));
      pixels.push_back(icon->mask.GetPixel(x, y));
    }
  return pixels;
}

// Every button's icon (and checked icon) of the three strips, in order.
std::vector<IconPixels> StripIcons(CMainFrame& frame) {
  std::vector<IconPixels> all;
  for (CButtonBarCtrl* strip : {frame.ToolStrip(), frame.OverlayStrip(), frame.WebStrip()}) {
    if (!strip) continue;
    for (BUTTONBARITEM* item = strip->Bar().FirstItem(); item; item = CButtonBar::NextItem(item)) {
      if (!item->icon) continue;
      all.push_back(PixelsOf(item->icon.get()));
      if (item->checkedIcon) all.push_back(PixelsOf(item->checkedIcon.get()));
    }
  }
  return all;
}

const CIcon* NewImageButtonIcon(CMainFrame& frame) {
  for (BUTTONBARITEM* item = frame.ToolStrip()->Bar().FirstItem(); item; item = CButtonBar::NextItem(item))
    if (item->id == 1) return item->icon.get();
  return nullptr;
}

class KeptIcons : public AppShell {
 protected:
  void SetUp() override {
    AppShell::SetUp();
    WriteSettings(folder.File("Default.mfp"), "[Settings]\n1:RunTimes=#1:\n1:AutoUpdateCheck=#0:\n");
  }
  std::string KeptFile() const { return folder.File("Icons.cache"); }
  // One start of the program on the folder, with `during` run on its window, and its end.
  static void Start(const std::function<void(CMainFrame&)>& during = {}) {
    CZrApp app;
    ASSERT_TRUE(app.InitInstance());
    if (during) during(*app.MainFrame());
    app.ExitInstance();
  }
};

TEST_F(KeptIcons, TheNextStartShowsTheIconsTheFirstDrew) {
  std::vector<IconPixels> drawn;
  Start([&](CMainFrame& frame) { drawn = StripIcons(frame); });
  ASSERT_GT(drawn.size(), 20u);
  ASSERT_TRUE(PathExists(KeptFile())) << "the first start kept no icons";
  const std::string kept = Read(KeptFile());
  Start([&](CMainFrame& frame) {
    EXPECT_EQ(StripIcons(frame), drawn);
    frame.OnTimer(kTimer102);
    EXPECT_EQ(StripIcons(frame), drawn);
  });
  EXPECT_EQ(Read(KeptFile()), kept) << "nothing changed, yet the file was written again";
}

// The icons a start asks for before its first tick vary with what happened meanwhile: one
// the file holds and this start did not ask for stays in it, and the file stays as it was.
TEST_F(KeptIcons, AnIconTheStartDidNotAskForStaysKept) {
  constexpr int kJpegSettings = 453;  // on no bar
  Start([&](CMainFrame& frame) {
    ASSERT_TRUE(ResIcon(kJpegSettings));
    frame.OnTimer(kTimer102);
  });
  const std::string kept = Read(KeptFile());
  Start([&](CMainFrame& frame) { frame.OnTimer(kTimer102); });
  EXPECT_EQ(Read(KeptFile()), kept) << "the file was written again without the icon not asked for";
  std::shared_ptr<const CIcon> asked;
  Start([&](CMainFrame& frame) {
    asked = ResIcon(kJpegSettings);
    frame.OnTimer(kTimer102);
  });
  ASSERT_TRUE(asked);
  EXPECT_EQ(Read(KeptFile()), kept);
}

// A private icon theme whose "text-x-generic" (the style's file icon: New Image) is one colour.
class PrivateIconTheme {
 public:
  PrivateIconTheme() : oldPaths_(QIcon::themeSearchPaths()), oldName_(QIcon::themeName()) {
    const std::string theme = dir_.path() + "/keptcheck";
    QDir().mkpath(QString::fromStdString(theme + "/16x16/mimetypes"));
    std::FILE* index = std::fopen((theme + "/index.theme").c_str(), "w");
    std::fputs("[Icon Theme]\nName=keptcheck\nDirectories=16x16/mimetypes\n\n"
               "[16x16/mimetypes]\nSize=16\nType=Fixed\n",
               index);
    std::fclose(index);
    file_ = theme + "/16x16/mimetypes/text-x-generic.png";
  }
  ~PrivateIconTheme() {
    QIcon::setThemeSearchPaths(oldPaths_);
    QIcon::setThemeName(oldName_);
  }
  PrivateIconTheme(const PrivateIconTheme&) = delete;
  PrivateIconTheme& operator=(const PrivateIconTheme&) = delete;

  // The file icon becomes `color`; the toolkit reads the theme afresh.
  void PaintFileIcon(QColor color, long mtime) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    // As a theme's files do, it names its colour space.
    image.setColorSpace(QColorSpace::SRgb);
    ASSERT_TRUE(image.save(QString::fromStdString(file_), "PNG"));
    const timespec times[2] = {{mtime, 0}, {mtime, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
    QIcon::setThemeSearchPaths({QString::fromStdString(dir_.path())});
    QIcon::setThemeName("keptcheck");
  }

 private:
  TempDir dir_;
  QStringList oldPaths_;
  QString oldName_;
  std::string file_;
};

COLORREF CentreOf(const CIcon* icon) { return icon ? icon->color.GetPixel(8, 8) : 0xFFFFFFFF; }

TEST_F(KeptIcons, AThemeChangedUnderTheSameLookShowsOnceTheStartIsOver) {
  PrivateIconTheme theme;
  theme.PaintFileIcon(QColor(255, 0, 0), 1000000000);
  Start([](CMainFrame& frame) {
    ASSERT_EQ(CentreOf(NewImageButtonIcon(frame)), RGB(255, 0, 0)) << "the theme's icon is not used";
  });
  theme.PaintFileIcon(QColor(0, 0, 255), 1000003600);
  Start([](CMainFrame& frame) {
    // The look is the same: the kept picture shows first, the theme's new one once the start is over.
    EXPECT_EQ(CentreOf(NewImageButtonIcon(frame)), RGB(255, 0, 0));
    frame.OnTimer(kTimer102);
    EXPECT_EQ(CentreOf(NewImageButtonIcon(frame)), RGB(0, 0, 255));
  });
  Start([](CMainFrame& frame) {
    EXPECT_EQ(CentreOf(NewImageButtonIcon(frame)), RGB(0, 0, 255)) << "the corrected icon was not kept";
  });
}

// A theme's picture file names its colour space, which a picture read back from the kept
// file does not carry: the same pixels are the same icon, and the file is not written again.
TEST_F(KeptIcons, AThemesIconDrawnTheSameIsNotWrittenAgain) {
  PrivateIconTheme theme;
  theme.PaintFileIcon(QColor(0x20, 0x40, 0xC0), 1000000000);
  Start([](CMainFrame& frame) { frame.OnTimer(kTimer102); });
  struct stat before {};
  ASSERT_EQ(stat(KeptFile().c_str(), &before), 0);
  Start([](CMainFrame& frame) {
    frame.OnTimer(kTimer102);
    EXPECT_EQ(CentreOf(NewImageButtonIcon(frame)), RGB(0x20, 0x40, 0xC0));
  });
  struct stat after {};
  ASSERT_EQ(stat(KeptFile().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the kept icons were written again, unchanged";
}

TEST_F(KeptIcons, AnotherThemeNameIsAnotherLook) {
  Start();
  PrivateIconTheme theme;
  theme.PaintFileIcon(QColor(0, 160, 0), 1000000000);
  Start([](CMainFrame& frame) {
    EXPECT_EQ(CentreOf(NewImageButtonIcon(frame)), RGB(0, 160, 0)) << "a picture of the old theme was shown";
  });
}

// The window's icon comes from the build's drawing: the camera the program draws now, pixel
// for pixel, so a change to the drawing cannot leave the window an old picture.
TEST_F(KeptIcons, TheWindowShowsTheCameraAsDrawnNow) {
  const QImage drawn = ProgramIcon(32).convertToFormat(QImage::Format_ARGB32);
  EXPECT_TRUE(WindowIconPicture().convertToFormat(QImage::Format_ARGB32) == drawn) << "the build drew another camera";
  Start([&](CMainFrame& frame) {
    const QImage shown = frame.windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_TRUE(shown == drawn) << "the window shows another icon";
  });
}

// The file is read only whole, under its own look; anything else is no picture at all.
TEST(KeptIconsFile, OnlyAWholeFileOfTheSameLookIsRead) {
  TempDir dir;
  const std::string path = dir.File("Icons.cache");
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(QColor(255, 0, 0));
  QImage clear(16, 16, QImage::Format_ARGB32);
  clear.fill(Qt::transparent);
  ASSERT_TRUE(WriteKeptIcons(path, "look one", {{276, red}, {-1, clear}, {40, QImage(8, 8, QImage::Format_ARGB32)}}));
  const std::map<int, QImage> back = ReadKeptIcons(path, "look one");
  ASSERT_EQ(back.size(), 2u) << "a picture not 16 x 16 was written";
  EXPECT_EQ(back.at(276), red);
  EXPECT_EQ(back.at(-1), clear);
  EXPECT_TRUE(ReadKeptIcons(path, "look two").empty());
  EXPECT_TRUE(ReadKeptIcons(path, "look on").empty());

  const std::string whole = Read(path);
  struct Damage {
    const char* what;
    std::string bytes;
  };
  std::string hugeCount = whole;
  const size_t countAt = 17 + 4 + 8;  // magic, look size, "look one"
  hugeCount[countAt + 3] = '\x7f';
  std::string hugeLook = whole;
  hugeLook[17 + 3] = '\x7f';
  const Damage cases[] = {
      {"empty", ""},
      {"the magic only", whole.substr(0, 17)},
      {"another magic", "X" + whole.substr(1)},
      {"cut inside a picture", whole.substr(0, whole.size() - 100)},
      {"one byte more", whole + "x"},
      {"a count beyond the data", hugeCount},
      {"a look size beyond the data", hugeLook},
  };
  for (const Damage& d : cases) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(d.bytes.data(), 1, d.bytes.size(), f);
    std::fclose(f);
    EXPECT_TRUE(ReadKeptIcons(path, "look one").empty()) << d.what;
  }
}

TEST_F(KeptIcons, ADamagedFileIsDrawnAfreshAndWrittenAgain) {
  std::vector<IconPixels> drawn;
  Start([&](CMainFrame& frame) { drawn = StripIcons(frame); });
  const std::string whole = Read(KeptFile());
  std::FILE* f = std::fopen(KeptFile().c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(whole.data(), 1, whole.size() / 2, f);
  std::fclose(f);
  Start([&](CMainFrame& frame) { EXPECT_EQ(StripIcons(frame), drawn); });
  EXPECT_EQ(Read(KeptFile()), whole);
}

}  // namespace
