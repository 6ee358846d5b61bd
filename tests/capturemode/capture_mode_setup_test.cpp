// "Capture Mode Setup": what it shows from "CMSettings", the FTP controls following their
// switch, and what OK (and only OK) stores.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstring>

#include "capturemode/capture_mode_buttons.h"
#include "capturemode/capture_mode_setup.h"
#include "foundation/config_file.h"
#include "support_ui/layout_check.h"
#include "support_ui/scripted_prompter.h"

namespace {

std::vector<DRIVERENTRY> TwoDrivers() { return {{0, "Camera", "1.0"}, {3, "Test Pattern", "2.1"}}; }

uint32_t Stored(CConfigFile& settings, const char* name) {
  uint32_t value = 0xDEAD;
  settings.GetDword(settings.FindGroup("CMSettings"), name, &value);
  return value;
}

// Types over a field's text with key clicks, as a user does.
void TypeOver(QLineEdit* field, const char* text) {
  QTest::mouseDClick(field, Qt::LeftButton);
  field->selectAll();
  if (!*text) QTest::keyClick(field, Qt::Key_Backspace);
  QTest::keyClicks(field, text);
}

QPushButton* OkButton(QDialog& dlg) {
  auto* box = dlg.findChild<QDialogButtonBox*>();
  return box ? box->button(QDialogButtonBox::Ok) : nullptr;
}

}  // namespace

// The largest size typed in, stored by a click on OK, shows again when the dialog reopens
// and a second OK keeps it.
TEST(CaptureModeSetup, TheLargestSizeSurvivesAReopen) {
  CConfigFile settings, ftp;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    CDlgCaptureModeSetup dlg(settings, ftp, TwoDrivers());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    if (round == 0) {
      ExpectCleanLayout(&dlg, "Capture Mode Setup");
      EXPECT_EQ(dlg.XMax()->text(), "800");
      EXPECT_EQ(dlg.YMax()->text(), "600");
      TypeOver(dlg.XMax(), "1024");
      QTest::keyClick(dlg.XMax(), Qt::Key_Tab);
      TypeOver(dlg.YMax(), "700");
    } else {
      EXPECT_EQ(dlg.XMax()->text(), "1024");
      EXPECT_EQ(dlg.YMax()->text(), "700");
    }
    ASSERT_NE(OkButton(dlg), nullptr);
    if (round == 2) QTest::keyClick(dlg.YMax(), Qt::Key_Return);  // the default button
    else QTest::mouseClick(OkButton(dlg), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(Stored(settings, "XMax"), 1024u);
    EXPECT_EQ(Stored(settings, "YMax"), 700u);
  }
}

// The upload encodes the picture by the name's type: a name without a writable one is
// refused with the reason, and nothing is stored.
TEST(CaptureModeSetup, AnUploadNameWithoutAPictureTypeIsRefused) {
  CConfigFile settings, ftp;
  for (const char* name : {"1024", "cam.tif", "cam.emf", "cam."}) {
    SCOPED_TRACE(name);
    CDlgCaptureModeSetup dlg(settings, ftp, TwoDrivers());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    TypeOver(dlg.FileName(), name);
    {
      ScopedPrompter prompter;
      prompter->ExpectMessage(ui::IDOK);
      QTest::mouseClick(OkButton(dlg), Qt::LeftButton);
      ASSERT_EQ(prompter->asked().size(), 1u);
      EXPECT_NE(prompter->asked()[0].text.find("picture type"), std::string::npos) << prompter->asked()[0].text;
    }
    EXPECT_TRUE(dlg.isVisible()) << "the dialog stays open";
    EXPECT_EQ(Stored(settings, "FtpBtn"), 0xDEADu) << "nothing stored";
  }
  CDlgCaptureModeSetup dlg(settings, ftp, TwoDrivers());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  TypeOver(dlg.FileName(), "snap.PNG");
  QTest::mouseClick(OkButton(dlg), Qt::LeftButton);
  std::string stored;
  settings.GetString(settings.FindGroup("CMSettings"), "FtpFilename", stored);
  EXPECT_EQ(stored, "snap.PNG");
}

// The capture mode window cannot be smaller than 640 x 480: a largest size it cannot take,
// or one that is not a number, is refused with the field and what it takes, and nothing is
// stored; the user is back in the field.
TEST(CaptureModeSetup, ALargestSizeTheWindowCannotTakeIsRefused) {
  CConfigFile settings, ftp;
  struct Case {
    const char* width;
    const char* height;
    const char* named;  // the field the message names
  };
  const Case cases[] = {
      {"12x", "600", "width"}, {"12", "600", "width"},     {"639", "600", "width"}, {"800", "479", "height"},
      {"-5", "600", "width"},  {"800", "tall", "height"}, {"", "600", "width"},    {"99999999999", "600", "width"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.width) + " x " + c.height);
    CDlgCaptureModeSetup dlg(settings, ftp, TwoDrivers());
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    TypeOver(dlg.XMax(), c.width);
    QTest::keyClick(dlg.XMax(), Qt::Key_Tab);
    TypeOver(dlg.YMax(), c.height);
    {
      ScopedPrompter prompter;
      prompter->ExpectMessage(ui::IDOK);
      QTest::keyClick(dlg.YMax(), Qt::Key_Return);
      ASSERT_EQ(prompter->asked().size(), 1u);
      const std::string& text = prompter->asked()[0].text;
      EXPECT_NE(text.find(c.named), std::string::npos) << text;
      EXPECT_NE(text.find(std::string(c.named) == "width" ? "640" : "480"), std::string::npos) << text;
    }
    EXPECT_TRUE(dlg.isVisible()) << "the dialog stays open";
    EXPECT_EQ(QApplication::focusWidget(), std::string(c.named) == "width" ? dlg.XMax() : dlg.YMax());
    EXPECT_EQ(Stored(settings, "XMax"), 0xDEADu) << "nothing stored";
    EXPECT_EQ(Stored(settings, "SaveBtn"), 0xDEADu);
  }
  // The least size itself is taken.
  CDlgCaptureModeSetup dlg(settings, ftp, TwoDrivers());
  dlg.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
  TypeOver(dlg.XMax(), " 640 ");
  TypeOver(dlg.YMax(), "480");
  QTest::keyClick(dlg.YMax(), Qt::Key_Return);
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(Stored(settings, "XMax"), 640u);
  EXPECT_EQ(Stored(settings, "YMax"), 480u);
}

TEST(CaptureModeSetup, ShowsTheSettingsAndOkStoresThem) {
  CConfigFile settings, ftp;
  const char* text = "[CMSettings]\r\n1:Driver=#3:\r\n2:FtpServer=>Second\r\n1:SaveBtn=#0:\r\n";
  settings.ParseText(text, strlen(text));
  ftp.FindOrAddGroup("First");
  ftp.FindOrAddGroup("Second");
  CDlgCaptureModeSetup dlg(settings, ftp, TwoDrivers());
  ASSERT_EQ(dlg.Devices()->count(), 2);
  EXPECT_EQ(dlg.Devices()->itemText(1), "Test Pattern (2.1)");
  EXPECT_EQ(dlg.Devices()->currentIndex(), 1);
  EXPECT_EQ(dlg.Servers()->currentText(), "Second");
  EXPECT_FALSE(dlg.ShowSave()->isChecked());
  EXPECT_EQ(dlg.FileName()->text(), "webcam.jpg");
  EXPECT_EQ(dlg.XMax()->text(), "800");
  EXPECT_EQ(dlg.YMax()->text(), "600");

  // The FTP controls follow their switch at once.
  dlg.ShowFtp()->setChecked(false);
  EXPECT_FALSE(dlg.Servers()->isEnabled());
  EXPECT_FALSE(dlg.EditButton()->isEnabled());
  EXPECT_FALSE(dlg.FileName()->isEnabled());
  dlg.ShowFtp()->setChecked(true);
  EXPECT_TRUE(dlg.Servers()->isEnabled());

  dlg.FileName()->setText("cam.jpg");
  dlg.XMax()->setText("1024");
  dlg.YMax()->setText("700");
  dlg.OnOK();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(Stored(settings, "Driver"), 3u);
  EXPECT_EQ(Stored(settings, "XMax"), 1024u);
  EXPECT_EQ(Stored(settings, "YMax"), 700u);
  EXPECT_EQ(Stored(settings, "SaveBtn"), 0u);
  EXPECT_EQ(Stored(settings, "FtpBtn"), 1u);
  std::string name;
  settings.GetString(settings.FindGroup("CMSettings"), "FtpFilename", name);
  EXPECT_EQ(name, "cam.jpg");
  // The strip follows: FTP shown, Save not.
  EXPECT_EQ(VisibleCaptureModeButtons(ReadCaptureModeSwitches(settings)), (std::vector<uint32_t>{0, 1, 2, 3, 5, 6, 7}));
}

TEST(CaptureModeSetup, CancelStoresNothingAndNoSelectionKeepsTheValues) {
  CConfigFile settings, ftp;
  const char* text = "[CMSettings]\r\n1:Driver=#5:\r\n2:FtpServer=>Gone\r\n";
  settings.ParseText(text, strlen(text));
  ftp.FindOrAddGroup("Other");
  {
    CDlgCaptureModeSetup dlg(settings, ftp, TwoDrivers());
    EXPECT_EQ(dlg.Servers()->currentIndex(), -1);
    dlg.XMax()->setText("1");
    dlg.reject();
  }
  EXPECT_EQ(Stored(settings, "XMax"), 0xDEADu);
  int edits = 0;
  CDlgCaptureModeSetup dlg(settings, ftp, TwoDrivers());
  dlg.editServers = [&] {
    ++edits;
    ftp.FindOrAddGroup("Added");
  };
  dlg.EditButton()->click();
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(dlg.Servers()->count(), 2);
  dlg.Devices()->setCurrentIndex(-1);
  dlg.OnOK();
  EXPECT_EQ(Stored(settings, "Driver"), 5u);
  std::string server;
  settings.GetString(settings.FindGroup("CMSettings"), "FtpServer", server);
  EXPECT_EQ(server, "Gone");
}
