/*
 * Checks the two stored forms of an overlay element, the fixed-size binary record and the group in
 * an overlay file, and how COverlay orders, names, measures and rescales its elements. Most tests
 * write an element out, read it back and compare, or put damaged or extreme values in by hand and
 * check what the reader makes of them. A record goes through WriteElementRecord and
 * ReadElementRecord and then into an overlay by AddElement, while a file goes through Save and
 * Load. The rescaling tests call Draw for its effect on the rectangles, not for the pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "imaging/offscreen_canvas.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "support/temp_dir.h"

namespace {

// Copying the four bytes works at any offset, whatever the alignment of the buffer. The value is
// read in the machine's byte order, so the expected numbers assume little-endian.
uint32_t At32(const uint8_t* rec, size_t off) {
  uint32_t v;
  std::memcpy(&v, rec + off, 4);
  return v;
}

// A record with every stored field set to something distinct.
void FillElement(OVERLAYELEMENT& e, uint32_t type) {
  e.Type = type;
  // The type is mixed into the flags, so elements of different types also differ here: type 5
  // gives 0x10015.
  e.F1 = 0x10010 | type;
  // The negative left edge shows whether the sign survives storage.
  e.Rect = RECT{-12, 20, 300, 140};
  e.Format = "%h:%m fmt\xC3\xA9";  // bytes above 127 stay
  e.Data = "C:\\pics\\caf\xC3\xA9.png";
  e.Font.lfHeight = -13;
  e.Font.lfWeight = 700;
  e.Font.lfItalic = 1;
  e.Font.lfEscapement = 450;
  std::strcpy(e.Font.lfFaceName, "Arial");
  e.TransparentColor = 0x00FF00;
  e.Color = 0x123456;
  e.BackgroundColor = 0xABCDEF;
  e.Flags = 309;
  e.Translucency = 5000;
  e.ChromaPositive = 10;
  e.ChromaNegative = 20;
  e.Shadow = 2;
  e.Scale = RECT{0, 0, 320, 240};
  e.Driver = 3;
}

// Compares the values that describe an element. State such as PrevData, the picture size and the
// cached canvas is left out, because AddElement may reset it; tests that care about it check it
// themselves.
void ExpectSameValues(const OVERLAYELEMENT& a, const OVERLAYELEMENT& b) {
  EXPECT_EQ(a.Type, b.Type);
  EXPECT_EQ(a.F1, b.F1);
  EXPECT_EQ(a.Rect, b.Rect);
  EXPECT_EQ(a.Scale, b.Scale);
  EXPECT_EQ(a.Format, b.Format);
  EXPECT_EQ(a.Data, b.Data);
  // Twenty bytes from lfHeight cover the 32-bit font fields up to lfWeight, which occupies bytes
  // 16 to 19; lfItalic follows at 20.
  EXPECT_EQ(0, std::memcmp(&a.Font.lfHeight, &b.Font.lfHeight, 20));
  EXPECT_EQ(a.Font.lfItalic, b.Font.lfItalic);
  EXPECT_STREQ(a.Font.lfFaceName, b.Font.lfFaceName);
  EXPECT_EQ(a.TransparentColor, b.TransparentColor);
  EXPECT_EQ(a.Color, b.Color);
  EXPECT_EQ(a.BackgroundColor, b.BackgroundColor);
  EXPECT_EQ(a.Flags, b.Flags);
  EXPECT_EQ(a.Translucency, b.Translucency);
  EXPECT_EQ(a.ChromaPositive, b.ChromaPositive);
  EXPECT_EQ(a.ChromaNegative, b.ChromaNegative);
  EXPECT_EQ(a.Shadow, b.Shadow);
  EXPECT_EQ(a.Driver, b.Driver);
}

}  // namespace

TEST(OverlayRecord, FieldsSitAtTheirOffsetsAndPointerSlotsAreZero) {
  OVERLAYELEMENT e;
  FillElement(e, kElementImageFile);
  e.PrevData = "old";
  e.PictureWidth = 640;
  e.PictureHeight = 480;
  e.F1AtLastLoad = 0x40;
  // With a canvas attached the element holds a real pointer, so the zeros expected further down
  // show that no address gets into the record.
  e.cached = std::make_unique<COffscreenCanvas>();  // in memory only
  // Filled with 0xAA, so that a slot the writer skips reads as 0xAAAAAAAA and fails the checks for
  // zero.
  std::vector<uint8_t> rec(kOverlayElementRecordSize, 0xAA);
  WriteElementRecord(e, rec.data());
  const uint8_t* r = rec.data();
  EXPECT_EQ(At32(r, 0), 5u);
  EXPECT_EQ(At32(r, 4), e.F1);
  EXPECT_EQ(static_cast<int32_t>(At32(r, 8)), -12);
  EXPECT_EQ(At32(r, 20), 140u);
  // The three texts take 1024 bytes each: 24, 1048 and 2072, with the font following at 3096.
  // Moving one of them would shift every later offset.
  EXPECT_STREQ(reinterpret_cast<const char*>(r + 24), e.Format.c_str());
  EXPECT_STREQ(reinterpret_cast<const char*>(r + 1048), e.Data.c_str());
  EXPECT_STREQ(reinterpret_cast<const char*>(r + 2072), "old");
  EXPECT_EQ(static_cast<int32_t>(At32(r, 3096)), -13);  // lfHeight
  EXPECT_EQ(At32(r, 3096 + 16), 700u);                  // lfWeight
  EXPECT_EQ(r[3096 + 20], 1);                           // lfItalic
  EXPECT_STREQ(reinterpret_cast<const char*>(r + 3096 + 28), "Arial");
  // The font takes 60 bytes, 28 before the face name and 32 for it, so the colours begin at 3096 +
  // 60 = 3156.
  EXPECT_EQ(At32(r, 3156), 0x00FF00u);
  EXPECT_EQ(At32(r, 3160), 0x123456u);
  EXPECT_EQ(At32(r, 3164), 0xABCDEFu);
  EXPECT_EQ(At32(r, 3168), 309u);
  EXPECT_EQ(At32(r, 3172), 5000u);
  EXPECT_EQ(At32(r, 3176), 10u);
  EXPECT_EQ(At32(r, 3180), 20u);
  EXPECT_EQ(At32(r, 3184), 2u);
  // Scale starts at 3188 with left and top, which puts its right edge at 3188 + 8 = 3196.
  EXPECT_EQ(At32(r, 3196), 320u);
  EXPECT_EQ(At32(r, 3204), 3u);
  EXPECT_EQ(At32(r, 3208), 0u);
  EXPECT_EQ(At32(r, 3212), 640u);
  EXPECT_EQ(At32(r, 3216), 480u);
  for (size_t off : {3220u, 3224u, 3228u, 3240u, 3244u}) EXPECT_EQ(At32(r, off), 0u) << off;
  EXPECT_EQ(At32(r, 3232), 0x40u);

  OVERLAYELEMENT back;
  ASSERT_TRUE(ReadElementRecord(rec.data(), rec.size(), back));
  ExpectSameValues(e, back);
  // Reading a record restores PrevData as well; it is AddElement that drops it when the element
  // joins an overlay.
  EXPECT_EQ(back.PrevData, "old");
  EXPECT_EQ(back.PictureWidth, 640);
}

TEST(OverlayRecord, BadRecordsAreRefused) {
  OVERLAYELEMENT e;
  FillElement(e, kElementText);
  std::vector<uint8_t> rec(kOverlayElementRecordSize);
  WriteElementRecord(e, rec.data());
  // Each case lays its bytes over a good record at one offset, so only that field can be the cause
  // of the refusal. Types 0 and 11 are the nearest values outside the valid 1 to 10, and 1024
  // letters fill a text field to its end without leaving a terminator.
  struct Case {
    const char* name;
    size_t size;
    size_t at;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"short", kOverlayElementRecordSize - 1, 0, {}},
      {"long", kOverlayElementRecordSize + 1, 0, {}},
      {"type 0", kOverlayElementRecordSize, 0, {0, 0, 0, 0}},
      {"type 11", kOverlayElementRecordSize, 0, {11, 0, 0, 0}},
      {"format unterminated", kOverlayElementRecordSize, 24, std::vector<uint8_t>(1024, 'x')},
      {"data unterminated", kOverlayElementRecordSize, 1048, std::vector<uint8_t>(1024, 'x')},
      {"prev data unterminated", kOverlayElementRecordSize, 2072, std::vector<uint8_t>(1024, 'x')},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = rec;
    // Grows the buffer for the "long" case, so that the size passed is really there to read. The
    // "short" case keeps the full buffer and only states one byte less.
    bad.resize(std::max(c.size, bad.size()));
    std::copy(c.bytes.begin(), c.bytes.end(), bad.begin() + c.at);
    OVERLAYELEMENT out;
    out.Data = "untouched";
    EXPECT_FALSE(ReadElementRecord(bad.data(), c.size, out)) << c.name;
    // A refused record must leave the target as it was, so the reader has to find the fault before
    // it hands over any value.
    EXPECT_EQ(out.Data, "untouched") << c.name;
  }
  // A face name without terminator is cut to 31 bytes.
  std::vector<uint8_t> face = rec;
  std::memset(face.data() + 3096 + 28, 'F', 32);
  OVERLAYELEMENT out;
  ASSERT_TRUE(ReadElementRecord(face.data(), face.size(), out));
  EXPECT_EQ(std::string(out.Font.lfFaceName), std::string(31, 'F'));
}

TEST(OverlayRecord, PastedRecordKeepsValuesButNotProgramState) {
  OVERLAYELEMENT e;
  FillElement(e, kElementInternetImage);
  // The record carries this text, and ReadElementRecord gives it back, so finding it empty below
  // is the work of AddElement.
  e.PrevData = "http://old";
  e.NextDownloadTick = 999999;
  std::vector<uint8_t> rec(kOverlayElementRecordSize);
  WriteElementRecord(e, rec.data());
  OVERLAYELEMENT pasted;
  ASSERT_TRUE(ReadElementRecord(rec.data(), rec.size(), pasted));
  COverlay overlay;
  OVERLAYELEMENT* added = overlay.AddElement(&pasted);
  ASSERT_NE(added, nullptr);
  ExpectSameValues(e, *added);
  EXPECT_TRUE(added->PrevData.empty());
  EXPECT_EQ(added->NextDownloadTick, 0u);
  // These three own memory or running work. A pasted element has to start without them and build
  // its own.
  EXPECT_FALSE(added->cached);
  EXPECT_FALSE(added->effects);
  EXPECT_FALSE(added->download);
}

TEST(OverlayFile, EveryElementTypeRoundTrips) {
  TempDir dir;
  COverlay overlay;
  // Runs through types 1 to 10, which is why ten elements are expected after the load and the last
  // group is "Element 10".
  for (uint32_t t = kElementTypeFirst; t <= kElementTypeLast; ++t) {
    OVERLAYELEMENT e;
    FillElement(e, t);
    ASSERT_NE(overlay.AddElement(&e), nullptr);
  }
  const std::string path = dir.File("cam.ovl");
  ASSERT_TRUE(overlay.Save(path.c_str()));
  EXPECT_TRUE(overlay.FileName().empty());  // a named save does not change the remembered name

  COverlay back;
  ASSERT_TRUE(back.Load(path.c_str(), false));
  EXPECT_EQ(back.FileName(), path);
  ASSERT_EQ(back.Count(), 10u);
  const OVERLAYELEMENT* a = overlay.First();
  // The loop tests only b. That is enough because both lists were found to hold ten elements, so a
  // cannot run out first.
  for (const OVERLAYELEMENT* b = back.First(); b; b = b->next, a = a->next) ExpectSameValues(*a, *b);
  // Saving the loaded overlay without a name writes the same text to the same file.
  ASSERT_TRUE(back.Save());
  // The expected text comes from the first overlay and not from the loaded one, so a value lost or
  // altered by the load shows up as a difference.
  EXPECT_EQ(TempDir::Read(path), overlay.SaveToString());

  // The file holds the groups and values under their names.
  CConfigFile file;
  ASSERT_TRUE(file.Load(path.c_str()));
  CFGGROUP* g = file.FindGroup("Element 10");
  ASSERT_NE(g, nullptr);
  const char* names[] = {"Type", "F1", "Rect", "Scale", "Data", "Format", "Font", "Color", "BackgroundColor",
                         "TransparentColor", "ChromaPositive", "ChromaNegative", "Flags", "Shadow", "Driver",
                         "Translucency"};
  // Walks the values in the order they stand in the group, so this fixes their order as well as
  // their names.
  const CFGVALUE* v = g->firstValue;
  for (const char* name : names) {
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(v->name, name);
    v = v->next;
  }
  EXPECT_EQ(v, nullptr);  // no "ImageFx" without a chain
  EXPECT_EQ(file.FindValue(g, "Rect")->type, kCfgBinary);
  EXPECT_EQ(file.FindValue(g, "Font")->data.size(), 60u);
}

TEST(OverlayFile, LoadSkipsBadGroupsAndMergeAppends) {
  TempDir dir;
  // Rect bytes: left, top, right, bottom as 32-bit little-endian.
  auto rect = [](int l, int t, int r, int b) {
    std::string s;
    for (int v : {l, t, r, b})
      for (int i = 0; i < 4; ++i) s += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
  };
  // Built with CConfigFile directly, since each group but the first and the last has to lack
  // something or be too small.
  CConfigFile f;
  struct G {
    const char* name;
    bool type, f1;
    std::string rect;
  } groups[] = {
      {"Element 1", true, true, rect(0, 0, 11, 11)},    // loads
      {"Element 2", true, true, ""},                    // no Rect
      {"Element 3", true, true, rect(0, 0, 10, 40)},    // 10 wide
      {"Element 4", false, true, rect(0, 0, 50, 50)},   // no Type
      {"Element 5", true, false, rect(0, 0, 50, 50)},   // no F1
      {"Element 6", true, true, rect(5, 5, 60, 16)},    // 11 high: loads
  };
  // A missing value is left out altogether, not written as zero; F1 is written as 0 where present,
  // so a zero there is no reason to skip a group.
  for (const G& g : groups) {
    CFGGROUP* grp = f.FindOrAddGroup(g.name);
    if (g.type) f.SetDword(grp, "Type", kElementRectangle);
    if (g.f1) f.SetDword(grp, "F1", 0);
    if (!g.rect.empty()) f.SetValue(grp, "Rect", kCfgBinary, 16, g.rect.data());
  }
  const std::string path = dir.File("a.ovl");
  ASSERT_TRUE(f.Save(path.c_str()));

  COverlay overlay;
  ASSERT_TRUE(overlay.Load(path.c_str(), false));
  // Only groups 1 and 6 load. Each side needs at least 11 pixels: group 3 is 40 high but just 10
  // wide, and is dropped, while 6 passes with a height of 16 - 5 = 11.
  ASSERT_EQ(overlay.Count(), 2u);
  EXPECT_EQ(overlay.First()->Rect, (RECT{0, 0, 11, 11}));
  EXPECT_EQ(overlay.Last()->Rect, (RECT{5, 5, 60, 16}));
  // Merging keeps the elements and appends the file's after them.
  ASSERT_TRUE(overlay.Load(path.c_str(), true));
  // The file adds its two loadable elements to the two present; the same groups loaded twice are
  // not merged into one.
  EXPECT_EQ(overlay.Count(), 4u);
  // Replacing starts over; a missing file is false and changes nothing else.
  ASSERT_TRUE(overlay.Load(path.c_str(), false));
  EXPECT_EQ(overlay.Count(), 2u);
  EXPECT_FALSE(overlay.Load(dir.File("missing.ovl").c_str(), true));
  EXPECT_EQ(overlay.Count(), 2u);
  // Nor does a file that cannot be read replace the elements with nothing.
  EXPECT_FALSE(overlay.Load(dir.File("missing.ovl").c_str(), false));
  EXPECT_EQ(overlay.Count(), 2u);
}

// A file that is no overlay (a text, a picture, another settings file) changes nothing and
// keeps the overlay's file name; an empty file is an overlay without elements.
TEST(OverlayFile, AFileThatIsNoOverlayChangesNothing) {
  TempDir dir;
  COverlay overlay;
  OVERLAYELEMENT rec;
  rec.Type = kElementRectangle;
  rec.Rect = RECT{0, 0, 50, 50};
  rec.Scale = RECT{0, 0, 320, 240};
  ASSERT_TRUE(overlay.AddElement(&rec));
  const std::string own = dir.File("own.ovl");
  ASSERT_TRUE(overlay.Save(own.c_str()));
  // A save under a given name does not set the remembered name, so this load is what makes
  // FileName() return own for the checks below.
  ASSERT_TRUE(overlay.Load(own.c_str(), false));
  ASSERT_EQ(overlay.Count(), 1u);
  std::string noise;
  // A fixed formula gives the same bytes at every run. As 7919 is odd, each stretch of 256 bytes
  // holds every byte value once, zero and line ends included.
  for (int i = 0; i < 4096; ++i) noise += static_cast<char>((i * 7919 + 13) & 0xFF);
  // The JPEG bytes are given with their length of 10, because the zero among them would end a
  // plain C string early.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a text", "Dear user,\nthis is a letter.\n"},
      {"random bytes", noise},
      {"a JPEG's start", std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF", 10)},
      {"another settings file", "[Settings]\n1:RunTimes=#3:\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("not-an-overlay.ovl", c.bytes);
    // Both ways of loading are tried: replacing must not clear the old element before the file is
    // known to be an overlay, and merging must not add anything from it.
    for (const bool merge : {false, true}) {
      EXPECT_FALSE(overlay.Load(path.c_str(), merge));
      EXPECT_EQ(overlay.Count(), 1u);
      EXPECT_EQ(overlay.FileName(), own);
    }
  }
  EXPECT_TRUE(overlay.Load(dir.Write("empty.ovl", "").c_str(), false));
  EXPECT_EQ(overlay.Count(), 0u);
}

// An element pushed out of its picture (by a smaller picture size, say) stays in the file, so
// that it can be dragged back; the event log says so once, not at every save.
TEST(OverlayFile, SaveKeepsElementsThatLeftTheirFrameAndSaysSoOnce) {
  COverlay overlay;
  // Returns the overlay's own element, not the local one, so a caller can move it later.
  auto add = [&](RECT r) {
    OVERLAYELEMENT e;
    e.Type = kElementRectangle;
    e.Rect = r;
    e.Scale = RECT{0, 0, 100, 100};
    return overlay.AddElement(&e);
  };
  add(RECT{10, 10, 50, 50});
  add(RECT{95, 10, 140, 50});  // 5 pixels inside: outside
  add(RECT{94, 10, 140, 50});  // 6 pixels inside
  OVERLAYELEMENT* away = add(RECT{200, 200, 240, 240});
  TempDir dir;
  const std::string path = dir.File("kept.ovl");
  GetMsgList().RemoveAll();
  // Taken before the first save, so the empty log shows that making the text neither reports the
  // two outside elements nor uses up their one report.
  const std::string text = overlay.SaveToString();
  EXPECT_EQ(GetMsgList().Count(), 0u) << "the text alone (composition compares it often) says nothing";
  ASSERT_TRUE(overlay.Save(path.c_str()));
  // The two reports are for the element starting at 95, with 100 - 95 = 5 pixels inside, and the
  // one at 200. Starting at 94 leaves 6 pixels inside and is still accepted.
  ASSERT_EQ(GetMsgList().Count(), 2u);
  const std::vector<MSGRECORD> said = GetMsgList().Entries();
  EXPECT_NE(said[0].message.find("\"< Rectangle >\" (95, 10, 140, 50) lies outside its picture"), std::string::npos)
      << said[0].message;
  EXPECT_NE(said[1].message.find("(200, 200, 240, 240)"), std::string::npos) << said[1].message;
  // The mask picks the level out of the flags; other bits may be set beside it.
  for (const MSGRECORD& m : said) EXPECT_EQ(m.flags & 0xF0, uint32_t{kLogWarning});
  for (int again = 0; again < 3; ++again) ASSERT_TRUE(overlay.Save(path.c_str()));
  EXPECT_EQ(GetMsgList().Count(), 2u) << "said once";
  CConfigFile file;
  ASSERT_TRUE(file.ParseText(text.data(), text.size()));
  // All four elements are in the text, the two reported ones too: the report does not mean that an
  // element was dropped.
  EXPECT_EQ(file.GroupCount(), 4u);
  COverlay back;
  ASSERT_TRUE(back.Load(path.c_str(), false));
  ASSERT_EQ(back.Count(), 4u);
  EXPECT_EQ(back.Last()->Rect, (RECT{200, 200, 240, 240}));
  // Dragged back in and out again, it is said again.
  away->Rect = RECT{20, 20, 60, 60};
  // Rect is written directly, so the overlay notices the return only when it saves. Without this
  // save between the two moves, the element would still count as reported.
  ASSERT_TRUE(overlay.Save(path.c_str()));
  away->Rect = RECT{300, 20, 340, 60};
  ASSERT_TRUE(overlay.Save(path.c_str()));
  // One more than before: only the element that came back and left again is reported. The one at
  // 95 never moved and stays silent.
  EXPECT_EQ(GetMsgList().Count(), 3u);
  // An overlay without a remembered file name has nowhere to save.
  COverlay unnamed;
  EXPECT_FALSE(unnamed.Save());
}

TEST(Overlay, OrderHitTestAndNames) {
  COverlay o;
  OVERLAYELEMENT big, small, other;
  big.Type = kElementRectangle, big.Rect = RECT{0, 0, 100, 100};
  small.Type = kElementText, small.Rect = RECT{10, 10, 30, 30}, small.Data = "Hello";
  other.Type = kElementImageFile, other.Rect = RECT{0, 0, 100, 100}, other.Data = "C:\\x\\pic.jpg";
  OVERLAYELEMENT* a = o.AddElement(&big);
  OVERLAYELEMENT* b = o.AddElement(&small);
  OVERLAYELEMENT* c = o.AddElement(&other);
  EXPECT_EQ(o.HitTest(POINT{15, 15}), b);         // the smallest
  // The big rectangle covers this point too and is as large as the picture, so getting c shows
  // that the search goes on from b in list order and does not start over.
  EXPECT_EQ(o.HitTest(POINT{15, 15}, b), c);      // after the small one
  EXPECT_EQ(o.HitTest(POINT{50, 50}), a);         // equal areas: the earlier
  EXPECT_EQ(o.HitTest(POINT{500, 5}), nullptr);

  // Reads the list forward by next and backward by prev, putting the backward letters in front so
  // that both strings should match. A move that mends only one direction of the links is caught
  // here, even if the forward order looks right.
  auto order = [&] {
    std::string s;
    for (OVERLAYELEMENT* e = o.First(); e; e = e->next) s += e == a ? 'a' : e == b ? 'b' : 'c';
    std::string back;
    for (OVERLAYELEMENT* e = o.Last(); e; e = e->prev) back.insert(back.begin(), e == a ? 'a' : e == b ? 'b' : 'c');
    EXPECT_EQ(s, back) << "links disagree";
    return s;
  };
  EXPECT_EQ(order(), "abc");
  // Backward is towards First() and forward towards Last(). An element already at its end cannot
  // move, and the call returns false.
  EXPECT_FALSE(o.MoveBackward(a));
  EXPECT_TRUE(o.MoveBackward(c));
  EXPECT_EQ(order(), "acb");
  EXPECT_TRUE(o.MoveBackward(c));
  EXPECT_EQ(order(), "cab");
  EXPECT_FALSE(o.MoveForward(b));
  EXPECT_TRUE(o.MoveForward(c));
  EXPECT_EQ(order(), "acb");
  // The top is the end of the list, so "acb" becomes "cba".
  EXPECT_TRUE(o.MoveToTop(a));
  EXPECT_EQ(order(), "cba");
  // Passing false takes the element out of the list without destroying it: b is still used below
  // and linked in again.
  EXPECT_TRUE(o.RemoveElement(b, false));
  EXPECT_EQ(o.Count(), 2u);
  EXPECT_FALSE(o.Contains(b));
  // An element that is no longer in the list is refused, and the count stays right.
  EXPECT_FALSE(o.RemoveElement(b, false));
  // The list is "ca" at this point, so placing b after c gives "cba".
  EXPECT_TRUE(o.InsertAfter(b, c));
  EXPECT_EQ(order(), "cba");
  // Linking an element a second time would break the chain, so it is refused and the order is
  // kept.
  EXPECT_FALSE(o.InsertAfter(b, nullptr));  // already linked
  EXPECT_EQ(o.Count(), 3u);

  // A text is named by its content, and a picture by the last part of its path or address, whether
  // backslashes or slashes divide it. The other types have a fixed name, as their Data is empty
  // here.
  struct {
    uint32_t type;
    const char* data;
    const char* name;
  } names[] = {{1, "Hello", "Hello"},       {2, "", "< Time >"},
               {3, "", "< Date >"},         {4, "", "< Rectangle >"},
               {5, "C:\\a\\b.png", "b.png"}, {6, "dir/w.gif", "w.gif"},
               {7, "", "< Video >"},        {8, "http://h/cam.jpg", "cam.jpg"},
               {9, "", "< Screen Capture >"}, {10, "", "< Special Text >"}};
  for (const auto& n : names) {
    OVERLAYELEMENT e;
    e.Type = n.type;
    e.Data = n.data;
    std::string out;
    EXPECT_TRUE(COverlay::GetElementName(&e, out));
    EXPECT_EQ(out, n.name);
  }
  OVERLAYELEMENT unknown;
  unknown.Type = 42;
  std::string out;
  EXPECT_FALSE(COverlay::GetElementName(&unknown, out));
  // The call returns false for an unknown type but still fills in a name, so a caller that ignores
  // the result has something to show.
  EXPECT_EQ(out, "Element");
  EXPECT_STREQ(GetSpecialTextName(0), "Foreground Window");
  EXPECT_STREQ(GetSpecialTextName(1), "CPU Load");
  EXPECT_EQ(GetSpecialTextName(2), nullptr);
  // Indexed by element type. The entries at 0 and 11 lie outside the valid types and give 0.
  const uint32_t cursors[] = {0, 138, 136, 131, 135, 133, 134, 209, 318, 316, 319, 0};
  for (uint32_t t = 0; t <= 11; ++t) EXPECT_EQ(GetElementCursor(t), cursors[t]) << t;
  o.Clear();
  EXPECT_EQ(o.Count(), 0u);
  EXPECT_EQ(o.First(), nullptr);
}

TEST(Overlay, AutoSizeAndRescale) {
  COverlay o;
  OVERLAYELEMENT v;
  v.Type = kElementVideo;
  v.Rect = RECT{10, 10, 10, 10};
  OVERLAYELEMENT* video = o.AddElement(&v);
  // An empty video rectangle gets a starting size of 32 by 24 from its top left corner: 10 + 32 =
  // 42 and 10 + 24 = 34.
  EXPECT_EQ(video->Rect, (RECT{10, 10, 42, 34}));
  OVERLAYELEMENT fixed;
  fixed.Type = kElementVideo;
  fixed.F1 = kF1FixedSize;
  fixed.Rect = RECT{0, 0, 5, 0};
  // With the fixed-size flag the element is not given the video's starting size, but each side is
  // still raised to at least 15: 5 and 0 both become 15.
  EXPECT_EQ(o.AddElement(&fixed)->Rect, (RECT{0, 0, 15, 15}));

  // Rescale: new = frame size * old / Scale size, truncated toward zero; twice is once.
  OVERLAYELEMENT r;
  r.Type = kElementRectangle;
  r.Rect = RECT{-10, 30, 90, 60};
  r.Scale = RECT{0, 0, 3, 120};
  COverlay s;
  OVERLAYELEMENT* e = s.AddElement(&r);
  COffscreenCanvas canvas;
  // The width goes from 3 to 2 and the height from 120 to 240. So left is -10 * 2 / 3 = -6.67, cut
  // to -6 where rounding down would give -7; right is 90 * 2 / 3 = 60, and top and bottom double
  // to 60 and 120.
  RECT frame{0, 0, 2, 240};
  ASSERT_TRUE(canvas.Create(nullptr, &frame));
  s.Draw(&canvas, &frame, false, false);
  EXPECT_EQ(e->Rect, (RECT{-6, 60, 60, 120}));
  // Drawing stores the frame as the new Scale, so the next draw with the same frame has a factor
  // of 1 and moves nothing.
  EXPECT_EQ(e->Scale, frame);
  s.Draw(&canvas, &frame, false, false);
  EXPECT_EQ(e->Rect, (RECT{-6, 60, 60, 120}));
  // A zero Scale leaves the coordinates alone.
  e->Scale = RECT{};
  // With no stored size there is nothing to divide by, so the draw must skip the rescaling.
  s.Draw(&canvas, &frame, false, false);
  EXPECT_EQ(e->Rect, (RECT{-6, 60, 60, 120}));
}

TEST(OverlayFile, ExtremeRectanglesFromAFileAreSafe) {
  TempDir dir;
  auto rect = [](int32_t l, int32_t t, int32_t r, int32_t b) {
    std::string s;
    for (int32_t v : {l, t, r, b})
      for (int i = 0; i < 4; ++i) s += static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xFF);
    return s;
  };
  CConfigFile f;
  // As stored, this is 2^32 - 1 wide, more than a signed 32-bit width can hold.
  const std::string huge = rect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
  // A Scale of width 1 asks for a factor of 64 in the frame used below, which strains the
  // multiplication; the huge height tries the opposite, a factor close to zero.
  const std::string scale = rect(0, 0, 1, INT32_MAX);
  for (const char* name : {"Element 1", "Element 2"}) {
    CFGGROUP* g = f.FindOrAddGroup(name);
    f.SetDword(g, "Type", std::string(name) == "Element 1" ? kElementTime : kElementDate);
    f.SetDword(g, "F1", std::string(name) == "Element 1" ? kF1AnalogClock : kF1Calendar);
    f.SetDword(g, "Translucency", 4000);
    f.SetValue(g, "Rect", kCfgBinary, 16, huge.data());
    f.SetValue(g, "Scale", kCfgBinary, 16, scale.data());
  }
  // A translucent calendar reaching past the frame on every side.
  CFGGROUP* g = f.FindOrAddGroup("Element 3");
  f.SetDword(g, "Type", kElementDate);
  f.SetDword(g, "F1", kF1Calendar);
  f.SetDword(g, "Translucency", 5000);
  // Reaches 40 pixels past a 64 by 48 frame on each side: 64 + 40 = 104 and 48 + 40 = 88. Blending
  // has to be cut to the part that is on the canvas.
  const std::string around = rect(-40, -40, 104, 88);
  const std::string frame = rect(0, 0, 64, 48);
  f.SetValue(g, "Rect", kCfgBinary, 16, around.data());
  f.SetValue(g, "Scale", kCfgBinary, 16, frame.data());
  const std::string path = dir.File("x.ovl");
  ASSERT_TRUE(f.Save(path.c_str()));
  COverlay o;
  ASSERT_TRUE(o.Load(path.c_str(), false));
  ASSERT_EQ(o.Count(), 3u);
  COffscreenCanvas canvas;
  RECT r{0, 0, 64, 48};
  ASSERT_TRUE(canvas.Create(nullptr, &r));
  // Starts from plain white, so that a pixel of another colour afterwards must come from the
  // drawing.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) canvas.SetPixel(x, y, 0xFFFFFF);
  EXPECT_EQ(o.Draw(&canvas, &r, true, false), 1);
  EXPECT_EQ(o.Draw(&canvas, &r, true, true), 1);
  int grey = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) grey += canvas.GetPixel(x, y) != 0xFFFFFF;
  EXPECT_GT(grey, 0);  // the calendar's visible part was blended in
  // The text is not compared. The call only has to get through with the rectangles the draws have
  // left behind.
  o.SaveToString();
}

TEST(OverlayRecord, StoredFontSizesAreBounded) {
  // 683 stays and 684 is cut, which pins the limit from both sides, and the sign is kept.
  // INT32_MIN has no positive counterpart in 32 bits, so a limit worked out from the absolute
  // value would go wrong there.
  struct Case {
    int32_t stored, read;
  } cases[] = {{-13, -13}, {0, 0}, {40, 40}, {-683, -683}, {683, 683}, {684, 683},
               {-100000, -683}, {INT32_MAX, 683}, {INT32_MIN, -683}};
  for (const Case& c : cases) {
    OVERLAYELEMENT e;
    FillElement(e, kElementText);
    e.Font.lfHeight = c.stored;
    std::vector<uint8_t> rec(kOverlayElementRecordSize);
    WriteElementRecord(e, rec.data());
    OVERLAYELEMENT back;
    ASSERT_TRUE(ReadElementRecord(rec.data(), rec.size(), back));
    EXPECT_EQ(back.Font.lfHeight, c.read) << c.stored;

    // The same through an overlay file's "Font" value.
    COverlay o;
    // Adds e and not back, whose height is already bounded, so the file route starts from the
    // original height too.
    o.AddElement(&e);
    TempDir dir;
    const std::string path = dir.File("fonts.ovl");
    ASSERT_TRUE(o.Save(path.c_str()));
    COverlay loaded;
    ASSERT_TRUE(loaded.Load(path.c_str(), false));
    ASSERT_NE(loaded.First(), nullptr);
    EXPECT_EQ(loaded.First()->Font.lfHeight, c.read) << c.stored;
  }

  // A pasted text of a huge font grows to what the bounded font measures.
  OVERLAYELEMENT big;
  big.Type = kElementText;
  big.Data = "Big";
  // Unbounded, this font would give the text a rectangle millions of pixels high.
  big.Font.lfHeight = -2000000;
  std::strcpy(big.Font.lfFaceName, "Arial");
  std::vector<uint8_t> rec(kOverlayElementRecordSize);
  WriteElementRecord(big, rec.data());
  OVERLAYELEMENT pasted;
  ASSERT_TRUE(ReadElementRecord(rec.data(), rec.size(), pasted));
  COverlay o;
  const OVERLAYELEMENT* e = o.AddElement(&pasted);
  ASSERT_NE(e, nullptr);
  // A negative font height counts the letters without the leading above them, so the measured line
  // may be higher than the limit, but stays below twice its value.
  EXPECT_GE(e->Rect.Height(), kMaxStoredFontHeight);
  EXPECT_LT(e->Rect.Height(), 2 * kMaxStoredFontHeight);
}

// A rectangle, a font width or a font weight from a file or the clipboard is held to what
// a picture and a font can use, whichever way it comes in.
TEST(OverlayRecord, HostileRectanglesAndFontValuesAreBoundedFromFileAndClipboard) {
  constexpr int32_t kFar = 1 << 28;
  // Gives each value as stored and as it should be read. Coordinates are bounded one by one: in
  // "negative" the -30 and 40 stay while their neighbours are cut. Width keeps its sign within
  // 683, while weight runs from 0 to 1000, so a negative weight becomes 0.
  struct Case {
    const char* name;
    RECT rect, rectRead;
    int32_t width, widthRead, weight, weightRead;
  } cases[] = {
      {"ordinary", {10, 20, 110, 70}, {10, 20, 110, 70}, 0, 0, 700, 700},
      {"far out", {0, 0, kFar, kFar}, {0, 0, kMaxElementCoordinate, kMaxElementCoordinate}, 683, 683, 1000, 1000},
      {"extremes",
       {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
       {-kMaxElementCoordinate, -kMaxElementCoordinate, kMaxElementCoordinate, kMaxElementCoordinate},
       INT32_MAX, 683, INT32_MAX, 1000},
      {"negative", {-kFar, -30, 40, kFar}, {-kMaxElementCoordinate, -30, 40, kMaxElementCoordinate}, INT32_MIN, -683,
       INT32_MIN, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OVERLAYELEMENT e;
    FillElement(e, kElementText);
    e.Rect = c.rect;
    e.Font.lfWidth = c.width;
    e.Font.lfWeight = c.weight;
    // Both routes are held to the same expected values, and the route's name tells which one
    // failed.
    auto check = [&](const OVERLAYELEMENT& read, const char* route) {
      EXPECT_EQ(read.Rect, c.rectRead) << route;
      EXPECT_EQ(read.Font.lfWidth, c.widthRead) << route;
      EXPECT_EQ(read.Font.lfWeight, c.weightRead) << route;
    };
    std::vector<uint8_t> rec(kOverlayElementRecordSize);
    WriteElementRecord(e, rec.data());
    OVERLAYELEMENT pasted;
    ASSERT_TRUE(ReadElementRecord(rec.data(), rec.size(), pasted));
    // A paste is added to the overlay as it was read.
    COverlay clipboard;
    const OVERLAYELEMENT* added = clipboard.AddElement(&pasted);
    ASSERT_NE(added, nullptr);
    check(*added, "clipboard");

    TempDir dir;
    const std::string path = dir.File("hostile.ovl");
    // Written value by value instead of by COverlay::Save, so that the extreme numbers reach the
    // file whatever an overlay might do to them first.
    CConfigFile f;
    CFGGROUP* g = f.FindOrAddGroup("Element 1");
    f.SetDword(g, "Type", kElementText);
    f.SetDword(g, "F1", 0);
    f.SetValue(g, "Rect", kCfgBinary, 16, &c.rect);
    uint8_t font[kLogFontRecordSize];
    // Puts the font into its stored form first, since the file holds the record's bytes.
    WriteLogFont(e.Font, font);
    f.SetValue(g, "Font", kCfgBinary, static_cast<uint32_t>(kLogFontRecordSize), font);
    ASSERT_TRUE(f.Save(path.c_str()));
    COverlay loaded;
    ASSERT_TRUE(loaded.Load(path.c_str(), false));
    ASSERT_EQ(loaded.Count(), 1u);
    check(*loaded.First(), "file");
  }
}

TEST(OverlayFile, LoadedValuesAreHeldToTheRangesThePagesAllow) {
  TempDir dir;
  CConfigFile f;
  CFGGROUP* g = f.FindOrAddGroup("Element 1");
  f.SetDword(g, "Type", kElementText);
  f.SetDword(g, "F1", 0);
  const int32_t rect[4] = {0, 0, 50, 50};
  f.SetValue(g, "Rect", kCfgBinary, 16, rect);
  // Each value is beyond its limit: 999999 comes back as 10000, the lowest 32-bit number as a
  // shadow of -200, and 999 as 255.
  f.SetDword(g, "Translucency", 999999);
  f.SetDword(g, "Shadow", 0x80000000u);  // INT_MIN
  f.SetDword(g, "ChromaPositive", 0xFFFFFFFBu);  // -5
  f.SetDword(g, "ChromaNegative", 999);
  const std::string path = dir.File("hostile.ovl");
  ASSERT_TRUE(f.Save(path.c_str()));
  COverlay overlay;
  ASSERT_TRUE(overlay.Load(path.c_str(), false));
  ASSERT_EQ(overlay.Count(), 1u);
  const OVERLAYELEMENT* e = overlay.First();
  EXPECT_EQ(e->Translucency, 10000u);
  EXPECT_EQ(e->Shadow, -200);
  // The stored bits must be read as signed. Taken as unsigned, 0xFFFFFFFB would be a huge number
  // and end at 255 instead of 0.
  EXPECT_EQ(e->ChromaPositive, 0);
  EXPECT_EQ(e->ChromaNegative, 255);
}

TEST(Overlay, RescalingThroughManySizesTruncatesOnce) {
  // The sizes a width typed key by key would pass through, and back.
  COverlay o;
  OVERLAYELEMENT v;
  v.Type = kElementRectangle;
  v.Rect = RECT{7, 10, 71, 58};  // 64 x 48
  v.Scale = RECT{0, 0, 320, 240};
  OVERLAYELEMENT* e = o.AddElement(&v);
  COffscreenCanvas canvas;
  // As wide as the widest frame in the loops, so one canvas serves for every size.
  ASSERT_TRUE(canvas.Create(nullptr, 0, 0, 1000, 240));
  // Width 10 is the hard step: 7 * 10 / 320 is cut to 0 and 71 * 10 / 320 to 2. Scaling on from
  // those would give 0 and 128 at 640. The result stays exact only if each draw starts from the
  // place the element had at first: 7 * 2 = 14 and 71 * 2 = 142.
  for (int width : {320, 10, 100, 1000, 640}) {
    const RECT frame{0, 0, width, 240};
    o.Draw(&canvas, &frame, false, false);
  }
  EXPECT_EQ(e->Rect, (RECT{14, 10, 142, 58}));  // 640 wide: twice the first place, exactly
  const RECT back{0, 0, 320, 240};
  o.Draw(&canvas, &back, false, false);
  EXPECT_EQ(e->Rect, v.Rect);
  // A move by hand is the new starting place.
  e->Rect = RECT{30, 30, 94, 78};
  // Rect was set directly, so the draw has to notice that it is not the value it left there. From
  // the new place, 30 * 3 = 90 and 94 * 3 = 282; going on from the 3 that width 33 leaves would
  // give 3 * 960 / 33 = 87.
  for (int width : {33, 320 * 3}) {
    const RECT frame{0, 0, width, 240};
    o.Draw(&canvas, &frame, false, false);
  }
  EXPECT_EQ(e->Rect, (RECT{90, 30, 282, 78}));
}
