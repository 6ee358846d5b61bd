/*
 * Checks that publishing tasks keep their values in the two forms they are stored in: the groups
 * of a task file, through CPubList, and a value list, through SerializePubInfo. Filled makes a
 * sample task, which is written out, read back into another record and compared by
 * ExpectSameValues. What that comparison leaves out, the tests check beside it. Further tests
 * cover missing values, long texts, an older time format and the copy that AddTask makes.
 */
#include <gtest/gtest.h>

#include "foundation/config_file.h"
#include "foundation/date_time.h"
#include "foundation/reg_value_list.h"
#include "publish/pub_info.h"
#include "publish_fakes.h"
#include "support/temp_dir.h"

namespace {

// The thumbnail sizes differ from the defaults 64, 48, 25 and 25, so a size that was not read back
// shows up as a difference.
PUBINFO Filled(uint32_t type) {
  PUBINFO t;
  InitPubInfo(t);
  t.type = type;
  t.interval = 90;
  t.motion = 2;
  t.motionInterval = 45;
  // The clip flags are left out on purpose although the thumbnail name ends in "avi": reading a
  // task back adds kPubThumbClip, and the tests expect exactly that difference.
  t.f1 = kPubThumbnail | kPubNumber | kPubSound;
  t.startIndex = 3;
  t.stopIndex = 7;
  t.currentIndex = 5;
  t.tnWidth = 100;
  t.tnHeight = 75;
  t.tnPWidth = 40;
  t.tnPHeight = 30;
  t.aviCapFrames = 3;
  t.aviCapSeconds = 4;
  t.aviPbFrames = 12;
  t.aviPbSeconds = 2;
  t.fourCC = 0x47504A4D;
  t.image = "Caf\xC3\xA9 \"cam\" = 1";  // bytes above 127, quotes and '=' survive
  t.path = "C:\\web\\pics";
  t.filename = "cam#.jpg";
  t.thumbnailFilename = "tn.avi";
  t.str = "My server";
  t.timestampTemplate = "%Y-%c-%d %h:%m";
  t.snd = "bell.wav";
  // The zero in second place would cut the data to one byte if it were ever handled as text.
  t.codecData = {1, 0, 2, 255};
  t.email = std::make_unique<CPubTaskBuffers>(CPubTaskBuffers{"a@b.c", "me@b.c", "Subj", "Line 1\r\nLine 2"});
  return t;
}

// Leaves out f1, snd and the e-mail texts. f1 cannot be compared directly, because reading derives
// clip flags from the file names.
void ExpectSameValues(const PUBINFO& a, const PUBINFO& b) {
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.interval, b.interval);
  EXPECT_EQ(a.motion, b.motion);
  EXPECT_EQ(a.motionInterval, b.motionInterval);
  EXPECT_EQ(a.startIndex, b.startIndex);
  EXPECT_EQ(a.stopIndex, b.stopIndex);
  EXPECT_EQ(a.currentIndex, b.currentIndex);
  EXPECT_EQ(a.tnWidth, b.tnWidth);
  EXPECT_EQ(a.tnHeight, b.tnHeight);
  EXPECT_EQ(a.tnPWidth, b.tnPWidth);
  EXPECT_EQ(a.tnPHeight, b.tnPHeight);
  EXPECT_EQ(a.aviCapFrames, b.aviCapFrames);
  EXPECT_EQ(a.aviCapSeconds, b.aviCapSeconds);
  EXPECT_EQ(a.aviPbFrames, b.aviPbFrames);
  EXPECT_EQ(a.aviPbSeconds, b.aviPbSeconds);
  EXPECT_EQ(a.fourCC, b.fourCC);
  EXPECT_EQ(a.image, b.image);
  EXPECT_EQ(a.path, b.path);
  EXPECT_EQ(a.filename, b.filename);
  EXPECT_EQ(a.thumbnailFilename, b.thumbnailFilename);
  EXPECT_EQ(a.str, b.str);
  EXPECT_EQ(a.timestampTemplate, b.timestampTemplate);
  EXPECT_EQ(a.codecData, b.codecData);
}

TEST(PubFile, SaveAndLoadKeepEveryValue) {
  TempDir dir;
  CPubList list;
  list.AddTask(Filled(kPubEmail));
  PUBINFO ftp = Filled(kPubFtp);
  ftp.filename = "clip.AVI";
  ftp.codecData.clear();
  list.AddTask(ftp);
  const std::string file = dir.File("Publishing.cfg");
  ASSERT_TRUE(list.Save(file));

  // The groups and the value names of the file.
  CConfigFile cfg;
  ASSERT_TRUE(cfg.Load(file.c_str()));
  const CFGGROUP* g1 = cfg.FindGroup("Publish 1");
  const CFGGROUP* g2 = cfg.FindGroup("Publish 2");
  // Groups are numbered from 1 in list order, so the e-mail task is "Publish 1" and the FTP task
  // "Publish 2".
  ASSERT_TRUE(g1 && g2);
  std::string text;
  EXPECT_TRUE(cfg.GetString(g1, "EmailBody", text));
  EXPECT_EQ(text, "Line 1\r\nLine 2");
  EXPECT_TRUE(cfg.GetString(g1, "TimestampTemplate", text));
  EXPECT_FALSE(cfg.FindValue(g2, "EmailTo"));  // not an e-mail task
  EXPECT_FALSE(cfg.FindValue(g2, "CodecData"));  // empty
  EXPECT_TRUE(cfg.GetString(g1, "Snd", text));  // the task's sound survives a restart
  EXPECT_EQ(text, "bell.wav");
  uint32_t cc = 0;
  EXPECT_TRUE(cfg.GetDword(g1, "fourCC", &cc));
  EXPECT_EQ(cc, 0x47504A4Du);

  CPubList back;
  ASSERT_TRUE(back.Load(file));
  ASSERT_EQ(back.Count(), 2u);
  PUBINFO* e = back.ItemAt(0);
  PUBINFO* f = back.ItemAt(1);
  ExpectSameValues(*e, Filled(kPubEmail));
  EXPECT_EQ(e->snd, "bell.wav");
  ASSERT_TRUE(e->email);
  EXPECT_EQ(e->email->to, "a@b.c");
  EXPECT_EQ(e->email->from, "me@b.c");
  EXPECT_EQ(e->email->subject, "Subj");
  EXPECT_EQ(e->email->body, "Line 1\r\nLine 2");
  // Clip flags come from the extensions, exactly "avi".
  EXPECT_EQ(e->f1 & (kPubMainClip | kPubThumbClip), kPubThumbClip);
  // The main name "clip.AVI" sets no kPubMainClip, as the extension is compared with its case; the
  // flag found here comes from "tn.avi".
  EXPECT_EQ(f->f1 & (kPubMainClip | kPubThumbClip), kPubThumbClip);
  EXPECT_EQ(f->filename, "clip.AVI");
  // The FTP task was added with e-mail texts, but its group has no EmailTo. Loading still gives it
  // an e-mail object, with an empty recipient.
  ASSERT_TRUE(f->email);
  EXPECT_TRUE(f->email->to.empty());

  // Loading again appends.
  ASSERT_TRUE(back.Load(file));
  EXPECT_EQ(back.Count(), 4u);
  // A file that cannot be found makes Load fail and leaves the four tasks in place.
  EXPECT_FALSE(back.Load(dir.File("missing.cfg")));
  EXPECT_EQ(back.Count(), 4u);
  // The list's own load and save are the task file's.
  EXPECT_EQ(back.LoadRaw(file, false), 1u);
  // LoadRaw replaces what the list held, where Load appends: the four tasks give way to the two in
  // the file. The 1 it returned is therefore no count of tasks.
  EXPECT_EQ(back.Count(), 2u);
  EXPECT_EQ(back.SaveRaw(dir.File("again.cfg")), 1u);
  ASSERT_TRUE(back.Save(dir.File("direct.cfg")));
  EXPECT_EQ(TempDir::Read(dir.File("again.cfg")), TempDir::Read(dir.File("direct.cfg")));
}

// A task file differs here from a value list: a missing number reads as 0, not as the default of a
// new task.
TEST(PubFile, LoadReadsMissingValuesAsZeroAndSkipsNothing) {
  TempDir dir;
  // Groups of any name are tasks; values that are missing read as 0 or empty.
  const std::string file = dir.File("Publishing.cfg");
  {
    CConfigFile cfg;
    CFGGROUP* g = cfg.FindOrAddGroup("Anything");
    cfg.SetDword(g, "Type", 3);
    cfg.SetString(g, "Filename", "movie.avi");
    // A group without a single value still becomes a task, which is why two are counted below.
    cfg.FindOrAddGroup("Publish 9");
    ASSERT_TRUE(cfg.Save(file.c_str()));
  }
  CPubList list;
  ASSERT_TRUE(list.Load(file));
  ASSERT_EQ(list.Count(), 2u);
  PUBINFO* t = list.ItemAt(0);
  EXPECT_EQ(t->type, 3u);
  EXPECT_EQ(t->interval, 0u);
  // The group holds no flags, so this one comes solely from the extension of "movie.avi".
  EXPECT_EQ(t->f1, kPubMainClip);
  EXPECT_EQ(t->fourCC, 0u);
}

TEST(PubFile, ValueListRoundTripAndDefaults) {
  // Defaults from an empty list equal those of a new task.
  CRegValueList empty;
  PUBINFO fromList;
  fromList.email = std::make_unique<CPubTaskBuffers>();
  ASSERT_TRUE(SerializePubInfo(PubSerialize::kRead, fromList, empty));
  PUBINFO fresh;
  InitPubInfo(fresh);
  ExpectSameValues(fromList, fresh);
  EXPECT_EQ(fromList.f1, fresh.f1);
  EXPECT_EQ(fromList.tnWidth, 64u);
  EXPECT_EQ(fromList.tnHeight, 48u);
  EXPECT_EQ(fromList.tnPWidth, 25u);
  EXPECT_EQ(fromList.tnPHeight, 25u);

  PUBINFO t = Filled(kPubEmail);
  CRegValueList values;
  ASSERT_TRUE(SerializePubInfo(PubSerialize::kWrite, t, values));
  // The pages' names differ from the file's.
  EXPECT_STREQ(values.GetText("Fname"), "cam#.jpg");
  EXPECT_STREQ(values.GetText("TnFname"), "tn.avi");
  EXPECT_STREQ(values.GetText("Template"), "%Y-%c-%d %h:%m");
  EXPECT_STREQ(values.GetText("Snd"), "bell.wav");
  EXPECT_STREQ(values.GetText("Msg"), "Line 1\r\nLine 2");
  // All four bytes are counted, so the zero in second place did not end the data.
  EXPECT_EQ(values.GetSize("CodecData"), 4u);

  PUBINFO back;
  // Set up before the read because the subject is looked at through this pointer afterwards.
  back.email = std::make_unique<CPubTaskBuffers>();
  ASSERT_TRUE(SerializePubInfo(PubSerialize::kRead, back, values));
  ExpectSameValues(back, t);
  EXPECT_EQ(back.snd, "bell.wav");
  EXPECT_EQ(back.email->subject, "Subj");
  // Reading adds the thumbnail clip flag for "tn.avi"; the main name "cam#.jpg" adds none.
  EXPECT_EQ(back.f1, (t.f1 | kPubThumbClip));

  // Without e-mail texts none are written.
  PUBINFO noMail = Filled(kPubFtp);
  noMail.email.reset();
  CRegValueList v2;
  SerializePubInfo(PubSerialize::kWrite, noMail, v2);
  EXPECT_EQ(v2.FindValue("To"), nullptr);
}

// Texts of any length, each distinct from its neighbours at every offset, with bytes
// above 127 and line breaks.
std::string LongText(char tag, size_t length) {
  std::string out;
  // Only whole pieces are appended, so the text can run past the length asked for. Pieces are 7
  // bytes for one digit, 8 for two and 9 for three: a length of 10 gives two pieces and 14 bytes,
  // and 3970 gives 70 + 720 + 354 * 9 = 3976 bytes.
  for (size_t i = 0; out.size() < length; ++i) out += std::string(1, tag) + std::to_string(i) + " \xC3\xBC\r\n";
  return out;
}

TEST(PubFile, LongTextsStayWholeInTheFileAndThePagesValues) {
  PUBINFO t = Filled(kPubEmail);
  // Pointers to members let one table drive both the filling and the comparing, so a text field
  // added here is covered in both.
  std::string PUBINFO::*fields[] = {&PUBINFO::image, &PUBINFO::str, &PUBINFO::filename, &PUBINFO::thumbnailFilename,
                                    &PUBINFO::path, &PUBINFO::timestampTemplate, &PUBINFO::snd};
  char tag = 'a';
  // The letter moves on with each field and runs on into the e-mail loop, a to g here and h to k
  // there, so two swapped texts cannot compare equal.
  for (auto field : fields) t.*field = LongText(tag++, 1500);
  std::string CPubTaskBuffers::*mail[] = {&CPubTaskBuffers::to, &CPubTaskBuffers::from, &CPubTaskBuffers::subject,
                                          &CPubTaskBuffers::body};
  for (auto field : mail) (*t.email).*field = LongText(tag++, 1200);
  t.email->body = LongText('z', 3970);

  TempDir dir;
  CPubList list;
  list.AddTask(t);
  ASSERT_TRUE(list.Save(dir.File("Publishing.cfg")));
  CPubList back;
  ASSERT_TRUE(back.Load(dir.File("Publishing.cfg")));
  ASSERT_EQ(back.Count(), 1u);
  const PUBINFO& fromFile = *back.ItemAt(0);

  CRegValueList values;
  ASSERT_TRUE(SerializePubInfo(PubSerialize::kWrite, t, values));
  PUBINFO fromPages;
  fromPages.email = std::make_unique<CPubTaskBuffers>();
  ASSERT_TRUE(SerializePubInfo(PubSerialize::kRead, fromPages, values));

  // The cast gives both entries the same type, without which the loop's initializer list could not
  // be deduced.
  for (const PUBINFO* r : {&fromFile, static_cast<const PUBINFO*>(&fromPages)}) {
    for (auto field : fields) EXPECT_EQ(r->*field, t.*field);
    ASSERT_TRUE(r->email);
    for (auto field : mail) EXPECT_EQ((*r->email).*field, (*t.email).*field);
  }
}

TEST(PubFile, TheOldTwentyFourHourChoiceReadsAsTwentyFourHours) {
  // Tasks saved when the "00.00.00" choice stored the 12-hour code.
  TempDir dir;
  // In the file a percent sign in a text is doubled: "%%H:%%m" loads as "%H:%m".
  const std::string file = dir.Write("Publishing.cfg",
                                     "[Publish 1]\r\n1:Type=#3:\r\n2:TimestampTemplate=>%%H.%%m.%%s\r\n"
                                     "[Publish 2]\r\n1:Type=#3:\r\n2:TimestampTemplate=>%%H:%%m\r\n");
  CPubList list;
  ASSERT_TRUE(list.Load(file));
  ASSERT_EQ(list.Count(), 2u);
  SYSTEMTIME evening;
  evening.wYear = 2026;
  evening.wMonth = 12;
  evening.wDay = 17;
  evening.wHour = 19;
  evening.wMinute = 14;
  evening.wSecond = 45;
  // Twelve hours before the evening time, 19 - 12 = 7: a 12-hour format would print the same hour
  // for both, so the pair shows that the loaded format tells them apart.
  SYSTEMTIME morning = evening;
  morning.wHour = 7;
  EXPECT_EQ(CDateTime(&evening).Format(list.ItemAt(0)->timestampTemplate.c_str()), "19.14.45");
  EXPECT_EQ(CDateTime(&morning).Format(list.ItemAt(0)->timestampTemplate.c_str()), "07.14.45");
  // A format the user typed is theirs.
  EXPECT_EQ(list.ItemAt(1)->timestampTemplate, "%H:%m");
}

// Sees each task as the list links it: from then on the publishing thread may take it up.
class LinkWatchingList : public CPubList {
 public:
  bool linkedWhole = false;

 protected:
  // Looks at the task before passing the node to the base class, so it sees the state at the
  // moment of linking and not what AddTask might fill in later.
  bool OnAdd(LISTNODE* node) override {
    const auto* task = static_cast<const PUBINFO*>(node);
    // The e-mail pointer is tested first, as a task linked too early may have none. The values are
    // those that Filled sets.
    linkedWhole = task->email && task->email->to == "a@b.c" && task->codecData == std::vector<uint8_t>{1, 0, 2, 255};
    return CPubList::OnAdd(node);
  }
};

TEST(PubList, AddTaskGivesTheTaskItsOwnObjects) {
  LinkWatchingList list;
  PUBINFO record = Filled(kPubEmail);
  PUBINFO* task = list.AddTask(record);
  ASSERT_TRUE(task);
  EXPECT_TRUE(list.linkedWhole) << "the task was linked before it had its e-mail texts and codec data";
  ASSERT_TRUE(task->email);
  // A different address shows a copy of the texts, so freeing the record's object leaves the
  // task's alone.
  EXPECT_NE(task->email.get(), record.email.get());
  EXPECT_EQ(task->email->to, "a@b.c");
  EXPECT_EQ(task->codecData, record.codecData);
  EXPECT_TRUE(record.email);  // the caller's record keeps its own
  FreePubInfo(record);
  EXPECT_FALSE(record.email);
  EXPECT_TRUE(record.codecData.empty());
}

}  // namespace
