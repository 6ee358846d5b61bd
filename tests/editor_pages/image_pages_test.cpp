// The image's pages in a plain tab sheet: each control change and what it stores, the
// reload after an outside change, and the composed picture where the effect shows.
#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include "capture/driver_info_list.h"
#include "controls/color_box.h"
#include "controls/notify_slider.h"
#include "editor/image_pages.h"
#include "foundation/path_utils.h"
#include "page_fixture.h"
#include "support/wait_until.h"
#include "support_ui/scripted_prompter.h"

namespace {

// Adds nothing to the fixture; it only gives these tests their own suite name.
class ImagePagesTest : public PageTest {};

// The name is applied from the text change itself, with no Return or focus loss. A refused name
// leaves the stored one alone, so each row of the table starts from the result of the row before.
TEST_F(ImagePagesTest, ImageNameTakesOnlyAFreeNameThatCanBeAFileAndMovesTheFiles) {
  // The files must exist under the old name first, or the later check that "Image 1.llo" is gone
  // would prove nothing about a move.
  ASSERT_TRUE(list.SaveAll());
  CDlgImage* page = Open<CDlgImage>();
  EXPECT_EQ(Text(page, 1000), "Image 1");
  struct Case {
    const char* typed;
    // The image's name after the typing: for a refused text, the last name accepted.
    const char* name;
  };
  const Case cases[] = {
      {"Garden", "Garden"},
      {"image 2", "Garden"},  // another image's name, in any case
      {"", "Garden"},
      {"../outside", "Garden"},  // no file name
      {"Yard", "Yard"},
  };
  for (const Case& c : cases) {
    Type(page, 1000, c.typed);
    EXPECT_EQ(image->name, c.name) << c.typed;
  }
  EXPECT_TRUE(context.notices.empty());
  // Five texts were typed and two accepted, "Garden" and "Yard". Each accepted one asks for a
  // single delayed refresh, and refused ones ask for none.
  EXPECT_EQ(context.refreshes, (std::vector<uint32_t>{1000, 1000}));
  EXPECT_TRUE(IsFile(folder.File("Yard.llo")));
  EXPECT_TRUE(IsFile(folder.File("Yard.ovl")));
  EXPECT_FALSE(PathExists(folder.File("Image 1.llo")));
  // The next start finds the two images under their names, not a third.
  ASSERT_TRUE(list.SaveAll());
  // A second list reads the same folder afresh, so a file left behind under an old name would show
  // up as a third image.
  CImgList again;
  ASSERT_TRUE(again.LoadAll());
  EXPECT_EQ(again.Count(), 2u);
  EXPECT_NE(again.FindImage("Yard"), nullptr);
}

// Turning the custom size on goes through the notifier, while the extents themselves do not. An
// extent that is too small or too large is replaced by 320, not by the nearest limit.
TEST_F(ImagePagesTest, CustomSizeEnablesTheExtentsWhichFallBackTo320OutsideTheirRange) {
  CDlgImage* page = Open<CDlgImage>();
  EXPECT_FALSE(Enabled(page, 1017));
  Click(page, 1016);
  EXPECT_TRUE(image->Flags1 & kImageOwnRect);
  EXPECT_TRUE(Enabled(page, 1017) && Enabled(page, 1019));
  EXPECT_EQ(context.notices, (std::vector<int>{0}));
  for (auto [text, width] : std::initializer_list<std::pair<const char*, int>>{{"5", 320}, {"3000", 320}, {"640", 640}}) {
    Type(page, 1017, text);
    // Typing alone stores no size; Return ends the edit and applies it.
    QTest::keyClick(page->Control<QLineEdit>(1017), Qt::Key_Return);
    EXPECT_EQ(image->Rect.right - image->Rect.left, width) << text;
  }
  Type(page, 1019, "240");
  QTest::keyClick(page->Control<QLineEdit>(1019), Qt::Key_Return);
  EXPECT_EQ(image->Rect.bottom - image->Rect.top, 240);
  EXPECT_EQ(context.notices.size(), 1u);  // sizes refresh later, without the notifier
  // The total runs over the whole test: the click on 1016 and four extents entered, two of which
  // end at the same 320.
  EXPECT_EQ(context.relayouts, 5);
  // An outside change shows at the reload.
  image->Rect = RECT{0, 0, 100, 50};
  sheet.ReloadPages();
  EXPECT_EQ(Text(page, 1017), "100");
  EXPECT_EQ(Text(page, 1019), "50");
}

// Covers the three ways an extent edit can end: Return, loss of focus and the page's apply
// message. It also checks that an element scaled along with the image returns to its exact place
// after several sizes.
TEST_F(ImagePagesTest, ASizeTypedKeyByKeyIsAppliedOnceWhenItsEditIsDone) {
  image->Rect = RECT{0, 0, 320, 240};
  list.UpdateImage(0, false);
  OVERLAYELEMENT video;
  video.Type = kElementVideo;
  video.Rect = RECT{100, 80, 164, 128};  // 64 x 48
  // The element's Rect is measured against this frame, 320 x 240 here, which is what lets it be
  // scaled to another image size.
  video.Scale = image->Rect;
  OVERLAYELEMENT* e = image->overlay->AddElement(&video);
  // Set directly, so the extent fields are usable as soon as the page opens, without a click on
  // 1016.
  image->Flags1 |= kImageOwnRect;
  CDlgImage* page = Open<CDlgImage>();
  auto* width = page->Control<QLineEdit>(1017);
  auto* height = page->Control<QLineEdit>(1019);
  ASSERT_TRUE(width && height);
  // Taken after the page is open, so that only relayouts caused by the typing are counted.
  const int relayouts = context.relayouts;
  width->selectAll();
  // One key event for each digit, unlike Type, which replaces the text in a single change.
  // Applying at each key would pass through 1, 10 and 100, and 1 is outside the range and would
  // become 320.
  QTest::keyClicks(width, "1000");
  // A reload meanwhile (another window's edit) leaves the typing alone.
  sheet.ReloadPages();
  EXPECT_EQ(width->text(), "1000");
  EXPECT_EQ(image->Rect.right - image->Rect.left, 320) << "nothing applied while typing";
  EXPECT_EQ(context.relayouts, relayouts);
  QTest::keyClick(width, Qt::Key_Return);
  EXPECT_EQ(image->Rect.right - image->Rect.left, 1000);
  EXPECT_EQ(context.relayouts, relayouts + 1);
  list.UpdateImage(0, false);
  // Then "640", and the field loses the focus.
  width->selectAll();
  QTest::keyClicks(width, "640");
  // The event is sent by hand, so the test does not depend on the platform giving its window real
  // focus. QLineEdit ends an edit on a focus loss by Tab, though not on one caused by a popup or a
  // window switch.
  QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
  QApplication::sendEvent(width, &out);
  EXPECT_EQ(image->Rect.right - image->Rect.left, 640);
  list.UpdateImage(0, false);
  // And back: the element is where it started, its size whole.
  height->selectAll();
  QTest::keyClicks(height, "480");
  page->SendMessage(WM_PAGE_APPLY);  // a container's OK or Apply
  EXPECT_EQ(image->Rect.bottom - image->Rect.top, 480);
  list.UpdateImage(0, false);
  // The image has doubled from 320 x 240 to 640 x 480, so 100, 80, 164, 128 become 200, 160, 328,
  // 256. The stop at width 1000 matters: there the left edge is 100 * 1000 / 320 = 312.5, and a
  // value cut to 312 and scaled on to 640 would give 199.68 instead of 200.
  EXPECT_EQ(e->Rect, (RECT{200, 160, 328, 256}));
  width->selectAll();
  QTest::keyClicks(width, "320");
  QTest::keyClick(width, Qt::Key_Return);
  height->selectAll();
  QTest::keyClicks(height, "240");
  QTest::keyClick(height, Qt::Key_Return);
  list.UpdateImage(0, false);
  // Halving both extents must give back the very numbers the test began with, with no pixel lost
  // over the four changes of size.
  EXPECT_EQ(e->Rect, video.Rect);
  // What is saved is that place.
  ASSERT_TRUE(list.SaveAll());
  // A separate overlay reads the file back, so the check sees what was written and not the element
  // still in memory.
  COverlay stored;
  ASSERT_TRUE(stored.Load(folder.File(image->name + ".ovl").c_str(), false));
  ASSERT_EQ(stored.Count(), 1u);
  EXPECT_EQ(stored.First()->Rect, video.Rect);
}

// Each background type enables its own controls and disables the others'. The picture is set in
// three ways, by typing, from the list and through the file dialog, and all of them end in the
// same "BckImage" setting.
TEST_F(ImagePagesTest, BackgroundTypeEnablesItsControlsAndStoresTheChosenPicture) {
  // The pictures are 16 x 12, the size the fixture gives the image, so no scaling blurs the
  // colours compared below.
  const std::string a = WriteBmp(dir.File("a.bmp"), 16, 12, {10, 20, 30});
  const std::string b = WriteBmp(dir.File("b.bmp"), 16, 12, {40, 50, 60});
  // A file that is no picture, in the same folder: the list must leave it out.
  dir.Write("notes.txt", "x");
  CDlgBackground* page = Open<CDlgBackground>();
  EXPECT_TRUE(Checked(page, 1079));
  Click(page, 1218);  // "Static Image"
  EXPECT_EQ(Setting("Type"), 2u);
  for (int id : {1012, 1009}) EXPECT_TRUE(Enabled(page, id)) << id;
  for (int id : {1040, 1061, 1005}) EXPECT_FALSE(Enabled(page, id)) << id;

  Type(page, 1012, a);  // a typed path that exists
  EXPECT_EQ(SettingText("BckImage"), a);
  ASSERT_EQ(list.BuildImage(image, false), 1);
  EXPECT_EQ(PixelAt(*image->composed, 5, 5), (Bgr{10, 20, 30}));

  // The list offers the pictures of a's folder by name; choosing one stores its path.
  auto* files = page->Control<CPageCombo>(1012);
  // Stands in for opening the drop-down; the names are read from the folder at this point.
  files->beforePopup();
  QStringList names;
  for (int i = 0; i < files->count(); ++i) names << files->itemText(i);
  EXPECT_EQ(names, (QStringList{"a.bmp", "b.bmp"}));
  const size_t before = context.notices.size();
  Choose(page, 1012, "a.bmp");  // the same file: nothing
  EXPECT_EQ(context.notices.size(), before);
  Choose(page, 1012, "b.bmp");
  EXPECT_EQ(SettingText("BckImage"), b);
  // There is no BuildImage call this time: the choice itself reaches the context's notifier, which
  // recomposes the image.
  EXPECT_EQ(PixelAt(*image->composed, 5, 5), (Bgr{40, 50, 60}));

  {
    // The prompter answers the dialog from its script, so the click does not wait for a user. The
    // block ends its scope before the next script starts.
    ScopedPrompter prompter;
    prompter->ExpectOpen({a});
    Click(page, 1009);
    EXPECT_EQ(prompter->asked().at(0).text, "Choose Background Image");
  }
  EXPECT_EQ(SettingText("BckImage"), a);
  EXPECT_EQ(Text(page, 1012), a);

  Click(page, 1079);
  {
    ScopedPrompter prompter;
    prompter->ExpectColor(RGB(1, 2, 3));
    Click(page, 1061);
  }
  EXPECT_EQ(image->BckColor, RGB(1, 2, 3));
  EXPECT_EQ(page->Control<CColorBox>(1040)->GetColor(), RGB(1, 2, 3));
  // RGB takes red first and the canvas holds blue first, so red 1, green 2, blue 3 is read back as
  // 3, 2, 1.
  EXPECT_EQ(PixelAt(*image->composed, 5, 5), (Bgr{3, 2, 1}));
}

// The motion box depends on two things, live video as the background type and motion detection on
// the chosen driver. It edits a flag of the driver, not of the image.
TEST_F(ImagePagesTest, BackgroundLiveVideoPicksADeviceAndItsMotionOverlay) {
  CDriverInfoList drivers;
  context.drivers = &drivers;
  CDlgBackground* page = Open<CDlgBackground>();
  auto* devices = page->Control<QComboBox>(1005);
  ASSERT_GT(devices->count(), 0);  // the test pattern at least
  Click(page, 1215);
  EXPECT_EQ(Setting("Type"), 1u);
  EXPECT_TRUE(Enabled(page, 1005));
  // The item's data is the driver's index, and that is what gets stored, not the row in the box.
  const int index = devices->itemData(devices->count() - 1).toInt();
  Choose(page, 1005, devices->itemText(devices->count() - 1));
  EXPECT_EQ(Setting("Driver"), static_cast<uint32_t>(index));
  // Motion detection on for that driver: the overlay box is offered and sets its flag.
  DRIVERINFO* d = drivers.GetDriver(static_cast<uint32_t>(index));
  ASSERT_NE(d, nullptr);
  // Changed behind the page's back, so the box is offered only after the reload.
  d->motion.enabled = 1;
  sheet.ReloadPages();
  ASSERT_TRUE(Enabled(page, 1084));
  Click(page, 1084);
  EXPECT_TRUE(d->Flags1.load() & kDriverMotionMap);
  d->Flags1 = 0;
  sheet.ReloadPages();
  EXPECT_FALSE(Checked(page, 1084));
  // Going back to the plain colour takes the box away although the driver still has motion
  // detection on.
  Click(page, 1079);
  EXPECT_FALSE(Enabled(page, 1084));
  drivers.Clear();
}

TEST_F(ImagePagesTest, ChromaKeyPageKeysTheBackgroundAgainstTheKeyImage) {
  // The left half, x below 8, is {10, 20, 30} and the right half is pure green, the colour to be
  // keyed out.
  const std::string bck = WriteBmp(dir.File("bck.bmp"), 16, 12, {0, 255, 0}, {10, 20, 30});
  const std::string key = WriteBmp(dir.File("key.bmp"), 16, 12, {200, 100, 50});
  CFGGROUP* g = image->settings->FindOrAddGroup("Settings");
  image->settings->SetDword(g, "Type", kBackgroundPicture);
  image->settings->SetString(g, "BckImage", bck.c_str());

  CDlgChromaKey* page = Open<CDlgChromaKey>();
  // Everything that refines the key stays disabled until keying itself is switched on by 1028.
  for (int id : {1061, 1073, 1119, 1070, 1117, 1029}) EXPECT_FALSE(Enabled(page, id)) << id;
  Click(page, 1028);
  for (int id : {1061, 1073, 1119, 1070, 1117, 1029}) EXPECT_TRUE(Enabled(page, id)) << id;
  {
    ScopedPrompter prompter;
    prompter->ExpectColor(RGB(0, 255, 0));
    Click(page, 1061);
  }
  Click(page, 1029);
  // Both bits are compared at once, so the later click on 1029 must not have cleared the flag set
  // by 1028.
  EXPECT_EQ(image->Flags1 & (kImageColorKey | kImageHardKeyEdges), kImageColorKey | kImageHardKeyEdges);
  EXPECT_EQ(image->rgbKey, RGB(0, 255, 0));
  // Typed tolerances are stored and move the trackbars; the range is the trackbar's.
  Type(page, 1073, "12");
  Type(page, 1119, "300");
  EXPECT_EQ(image->CPos, 12u);
  // 300 is beyond the trackbar's end, so 255 is stored; the 12 above is within range and is stored
  // as typed.
  EXPECT_EQ(image->CNeg, 255u);
  EXPECT_EQ(page->Control<QSlider>(1070)->value(), 12);

  image->Flags1 |= kImageKeyFile;
  image->KeyImg = key;
  ASSERT_EQ(list.BuildImage(image, false), 1);
  // x = 2 lies in the left half, whose colour is not the key, so the background stays; x = 12
  // below lies in the green half.
  EXPECT_EQ(PixelAt(*image->composed, 2, 5), (Bgr{10, 20, 30}));
  EXPECT_EQ(PixelAt(*image->composed, 12, 5), (Bgr{200, 100, 50}));  // key colour shows the key picture
}

TEST_F(ImagePagesTest, TrackbarStepsShowThePositionAndTheEndOfTrackingStoresIt) {
  image->Flags1 |= kImageColorKey;
  image->CPos = 20;
  CDlgChromaKey* page = Open<CDlgChromaKey>();
  auto* slider = page->Control<QSlider>(1070);
  EXPECT_EQ(slider->value(), 20);
  EXPECT_EQ(Text(page, 1073), "20");
  slider->setFocus();
  struct Case {
    Qt::Key key;
    uint32_t stored;
  };
  // The steps build on each other and their order matters: 20 + 1 = 21, a page of 10 more gives
  // 31, one back gives 30, then the two ends of the range.
  for (const Case& c : {Case{Qt::Key_Right, 21}, Case{Qt::Key_PageUp, 31}, Case{Qt::Key_Left, 30},
                        Case{Qt::Key_End, 255}, Case{Qt::Key_Home, 0}}) {
    QTest::keyClick(slider, c.key);
    EXPECT_EQ(image->CPos, c.stored) << c.key;
    EXPECT_EQ(Text(page, 1073), std::to_string(c.stored));
  }
  // An outside change shows at the reload.
  image->CNeg = 77;
  sheet.ReloadPages();
  EXPECT_EQ(page->Control<QSlider>(1117)->value(), 77);
  EXPECT_EQ(Text(page, 1119), "77");
}

// File, image and device are exclusive sources that share one text field, KeyImg, so each choice
// has to replace both the flag and the text of the one before.
TEST_F(ImagePagesTest, KeyImageSourcesSetOneFlagAndTheirKey) {
  const std::string key = WriteBmp(dir.File("key.bmp"), 4, 4, {1, 1, 1});
  CDlgKeyImage* page = Open<CDlgKeyImage>();
  for (int id : {1014, 1003, 1007}) EXPECT_FALSE(Checked(page, id)) << id;
  auto* names = page->Control<QComboBox>(1120);
  ASSERT_EQ(names->count(), 1);  // every image but the current one
  EXPECT_EQ(names->itemText(0), "Image 2");

  Click(page, 1003);
  // Comparing the whole masked value, and not testing a single bit, shows that no other source
  // flag within 0x1C is left set.
  EXPECT_EQ(image->Flags1 & 0x1C, kImageKeyImage);
  EXPECT_TRUE(context.notices.empty());  // no image chosen yet
  Choose(page, 1120, "Image 2");
  EXPECT_EQ(image->KeyImg, "Image 2");
  EXPECT_FALSE(Enabled(page, 1012));

  auto* devices = page->Control<QComboBox>(1005);
  ASSERT_GT(devices->count(), 0);
  Click(page, 1007);
  Choose(page, 1005, devices->itemText(0));
  EXPECT_EQ(image->Flags1 & 0x1C, kImageKeyDriver);
  EXPECT_EQ(image->KeyDriver, static_cast<uint32_t>(devices->itemData(0).toInt()));
  // For a device KeyImg holds its name next to the index in KeyDriver; for the other sources it
  // holds an image's name or a file path.
  EXPECT_EQ(image->KeyImg, devices->itemText(0).toStdString());

  Click(page, 1014);
  EXPECT_EQ(image->Flags1 & 0x1C, kImageKeyFile);
  {
    ScopedPrompter prompter;
    prompter->ExpectOpen({key});
    Click(page, 1009);
    EXPECT_EQ(prompter->asked().at(0).text, "Image File");
  }
  EXPECT_EQ(image->KeyImg, key);
  EXPECT_EQ(Text(page, 1012), key);
  // The reload shows an outside change of the source.
  image->Flags1 = (image->Flags1 & ~0x1Cu) | kImageKeyImage;
  image->KeyImg = "Image 2";
  sheet.ReloadPages();
  EXPECT_TRUE(Checked(page, 1003));
  EXPECT_EQ(names->currentText(), "Image 2");
}

// Picking a picture also decides the grey mask flag from its file name, and the checkbox and
// colour button follow that flag.
TEST_F(ImagePagesTest, FramePicturesAreListedAndMaskUnderscoreNamesTurnMaskOn) {
  const std::string frame = WriteBmp(dir.File("frame.bmp"), 8, 8, {255, 255, 255});
  const std::string mask = WriteBmp(dir.File("MASK_oval.bmp"), 8, 8, {0, 0, 0});
  // Set before the page opens, because the folder of the current frame is the one whose pictures
  // are listed.
  image->MaskFile = frame;
  CDlgFrame* page = Open<CDlgFrame>();
  EXPECT_FALSE(Enabled(page, 1142));
  Click(page, 1074);
  EXPECT_TRUE(image->Flags1 & kImageMask);
  QListWidget* pictures = page->PictureList();
  // The list may fill only after the click has returned, so events are processed until both
  // pictures are there.
  ASSERT_TRUE(WaitUntil([&] {
    QApplication::processEvents();
    return pictures->count() == 2;
  }));
  EXPECT_EQ(pictures->currentItem() ? pictures->currentItem()->text() : QString(), "frame.bmp");
  EXPECT_EQ(pictures->iconSize(), QSize(42, 42));

  // The mask comes first and the plain frame second, so the flag is seen going on and then off
  // again. The typed path below then starts with it off.
  for (auto [name, grey] : std::initializer_list<std::pair<const char*, bool>>{{"MASK_oval.bmp", true},
                                                                                {"frame.bmp", false}}) {
    QListWidgetItem* item = pictures->findItems(name, Qt::MatchExactly).value(0);
    ASSERT_NE(item, nullptr) << name;
    emit pictures->itemClicked(item);
    EXPECT_EQ(image->MaskFile, grey ? mask : frame);
    EXPECT_EQ((image->Flags1 & kImageGreyMask) != 0, grey) << name;
    EXPECT_EQ(Checked(page, 1157), grey);
    EXPECT_EQ(Enabled(page, 1061), grey);
  }
  Type(page, 1142, mask);
  EXPECT_EQ(image->MaskFile, mask);
  EXPECT_TRUE(image->Flags1 & kImageGreyMask);

  // Another current image with a frame elsewhere: the next reload lists its folder.
  TempDir elsewhere;
  other->MaskFile = WriteBmp(elsewhere.File("only.bmp"), 8, 8, {9, 9, 9});
  other->Flags1 |= kImageMask;
  // Only the list's position changes; the page learns of the other image when it is reloaded.
  list.SetCurrentPosition(1);
  sheet.ReloadPages();
  ASSERT_TRUE(WaitUntil([&] {
    QApplication::processEvents();
    return pictures->count() == 1;
  }));
  EXPECT_EQ(pictures->item(0)->text(), "only.bmp");
}

// Rows follow the overlay's chain from first to last. 1022 moves the selected element one place
// later and 1027 one place earlier, and the selection travels with the element.
TEST_F(ImagePagesTest, DrawingOrderMovesTheSelectedElementAndDropsGoneRows) {
  OVERLAYELEMENT* a = AddElement(kElementRectangle);
  OVERLAYELEMENT* b = AddElement(kElementTime);
  OVERLAYELEMENT* c = AddElement(kElementText);
  c->Data = "Hello";
  // AddElement leaves the newest element selected in the context; clearing that lets the test
  // choose the row itself.
  context.selected = nullptr;
  CDlgDrawingOrder* page = Open<CDlgDrawingOrder>();
  QTreeWidget* rows = page->ElementList();
  auto texts = [&] {
    std::vector<std::string> out;
    for (int i = 0; i < rows->topLevelItemCount(); ++i) out.push_back(rows->topLevelItem(i)->text(0).toStdString());
    return out;
  };
  auto order = [&] {
    std::vector<OVERLAYELEMENT*> out;
    for (OVERLAYELEMENT* e = image->overlay->First(); e; e = e->next) out.push_back(e);
    return out;
  };
  EXPECT_EQ(texts(), (std::vector<std::string>{"< Rectangle >", "< Time >", "Hello"}));
  EXPECT_EQ(rows->headerItem()->text(0), "Element");

  rows->setCurrentItem(rows->topLevelItem(0));
  Click(page, 1022);  // later in the order: one row down
  EXPECT_EQ(order(), (std::vector<OVERLAYELEMENT*>{b, a, c}));
  EXPECT_EQ(rows->currentItem()->text(0), "< Rectangle >");  // still selected
  Click(page, 1022);
  Click(page, 1022);  // already last: unchanged, but recomposed
  EXPECT_EQ(order(), (std::vector<OVERLAYELEMENT*>{b, c, a}));
  EXPECT_EQ(context.notices.size(), 3u);
  Click(page, 1027);
  EXPECT_EQ(order(), (std::vector<OVERLAYELEMENT*>{b, a, c}));

  // A row whose element has gone is dropped, and nothing else happens.
  rows->setCurrentItem(rows->topLevelItem(0));
  // Row 0 still stands for b, which has left the overlay without the page being told.
  image->overlay->RemoveElement(b, true);
  const size_t before = context.notices.size();
  Click(page, 1022);
  EXPECT_EQ(rows->topLevelItemCount(), 2);
  EXPECT_EQ(context.notices.size(), before);

  // This choice belongs to the program's settings, not to the image, so nothing is recomposed and
  // no notice is added.
  Click(page, 1109);
  uint32_t fixed = 0;
  context.settings.GetGroupDword("Settings", "FixedDrawingOrder", &fixed);
  EXPECT_EQ(fixed, 1u);
  EXPECT_EQ(context.notices.size(), before);
}

// With no current image, control changes must reach neither the first image nor the notifier.
TEST_F(ImagePagesTest, WithoutAnImagePagesChangeNothing) {
  image->CPos = 5;
  CDlgChromaKey* page = Open<CDlgChromaKey>();
  list.SetCurrentPosition(7);  // no such image
  Click(page, 1028);
  Type(page, 1073, "9");
  EXPECT_EQ(image->CPos, 5u);
  EXPECT_EQ(image->Flags1 & kImageColorKey, 0u);
  EXPECT_TRUE(context.notices.empty());
  sheet.ReloadPages();  // no image: the controls stay as they are
  // The typed 9 remains, although the image still holds 5: a reload without an image does not
  // write to the controls.
  EXPECT_EQ(Text(page, 1073), "9");
}

}  // namespace
