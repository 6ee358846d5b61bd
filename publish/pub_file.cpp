/*
 * Moves task settings between a PUBINFO and two stored forms: the value list of the task pages,
 * and the "Publish 1", "Publish 2" groups of a configuration file. Tables pair each stored name
 * with a pointer to member, so writing and reading loop over the same rows. Both readers then
 * repair the time stamp template and call UpdateClipFlags, which makes the clip bits of f1 follow
 * the file names instead of the stored number. Of what firing changes, only currentIndex is
 * stored.
 */
#include <cstdio>
#include <utility>

#include "foundation/config_file.h"
#include "foundation/reg_value_list.h"
#include "publish/pub_info.h"

namespace {

// The time stamp choice "00.00.00" once stored the 12-hour code, so a picture of 19:14
// overwrote the one of 07:14. A task saved then gets the 24-hour stamp it showed.
std::string ReadTimestampTemplate(std::string templ) {
  // Only this exact text is replaced; a longer template that merely contains it stays as it is.
  if (templ == "%H.%m.%s") templ = "%g.%m.%s";
  return templ;
}

// Save and Load both walk the table of these rows, so one new row is enough to store and read back
// another number.
struct NumberField {
  const char* fileName;  // in "Publishing.cfg"
  uint32_t PUBINFO::*field;
};

// The numbers of a task group, in the order they are written.
constexpr NumberField kFileNumbers[] = {
    {"Motion", &PUBINFO::motion},
    {"MotionInterval", &PUBINFO::motionInterval},
    {"F1", &PUBINFO::f1},
    {"StartIndex", &PUBINFO::startIndex},
    {"StopIndex", &PUBINFO::stopIndex},
    {"CurrentIndex", &PUBINFO::currentIndex},
    {"TnWidth", &PUBINFO::tnWidth},
    {"TnHeight", &PUBINFO::tnHeight},
    {"TnPWidth", &PUBINFO::tnPWidth},
    {"TnPHeight", &PUBINFO::tnPHeight},
    {"AviCapFrames", &PUBINFO::aviCapFrames},
    {"AviCapSeconds", &PUBINFO::aviCapSeconds},
    {"AviPbFrames", &PUBINFO::aviPbFrames},
    {"AviPbSeconds", &PUBINFO::aviPbSeconds},
    {"fourCC", &PUBINFO::fourCC},
};

// Shared by the file table and the value list table, which give some of the same fields different
// names.
struct StringField {
  const char* name;
  std::string PUBINFO::*field;
};

// Three names differ from kListStrings: "Filename" is "Fname" there, "ThumbnailFilename" is
// "TnFname" and "TimestampTemplate" is "Template". A new text needs a row in both tables to reach
// the task pages and the file.
constexpr StringField kFileStrings[] = {
    {"Image", &PUBINFO::image},
    {"Str", &PUBINFO::str},
    {"Filename", &PUBINFO::filename},
    {"ThumbnailFilename", &PUBINFO::thumbnailFilename},
    {"Path", &PUBINFO::path},
    {"TimestampTemplate", &PUBINFO::timestampTemplate},
    // The sound after a publish: without it a chosen sound was lost at the next start.
    {"Snd", &PUBINFO::snd},
};

// One row holds both names, for the file and for the value list. The pointer leads into
// CPubTaskBuffers, so a task's `email` must be non-null before it is used.
struct EmailField {
  const char* fileName;
  const char* listName;
  std::string CPubTaskBuffers::*field;
};

constexpr EmailField kEmailFields[] = {
    {"EmailTo", "To", &CPubTaskBuffers::to},
    {"EmailFrom", "From", &CPubTaskBuffers::from},
    {"EmailSubject", "Subject", &CPubTaskBuffers::subject},
    {"EmailBody", "Msg", &CPubTaskBuffers::body},
};

// `def` is used only when reading, for a name the list lacks. Where InitPubInfo sets the same
// field it uses the same value, so a changed default belongs in both places.
struct ListNumber {
  const char* name;
  uint32_t PUBINFO::*field;
  uint32_t def;
};

// The value list of the task pages: names and read defaults.
constexpr ListNumber kListNumbersHead[] = {
    {"Type", &PUBINFO::type, 0},
    {"Interval", &PUBINFO::interval, 30},
    {"MotionInterval", &PUBINFO::motionInterval, 30},
    {"Motion", &PUBINFO::motion, 0},
    {"F1", &PUBINFO::f1, kPubCompress},
    {"StartIndex", &PUBINFO::startIndex, 1},
    {"StopIndex", &PUBINFO::stopIndex, 10},
    {"CurrentIndex", &PUBINFO::currentIndex, 1},
    {"TnWidth", &PUBINFO::tnWidth, 64},
    {"TnHeight", &PUBINFO::tnHeight, 48},
    {"TnPWidth", &PUBINFO::tnPWidth, 25},
    {"TnPHeight", &PUBINFO::tnPHeight, 25},
};

constexpr StringField kListStrings[] = {
    {"Image", &PUBINFO::image},
    {"Path", &PUBINFO::path},
    {"Fname", &PUBINFO::filename},
    {"TnFname", &PUBINFO::thumbnailFilename},
    {"Str", &PUBINFO::str},
    {"Template", &PUBINFO::timestampTemplate},
    {"Snd", &PUBINFO::snd},
};

// Kept apart from the head so that a write sets the head numbers, then the texts, then these.
constexpr ListNumber kListNumbersTail[] = {
    {"AviCapFrames", &PUBINFO::aviCapFrames, 1},
    {"AviCapSeconds", &PUBINFO::aviCapSeconds, 2},
    {"AviPbFrames", &PUBINFO::aviPbFrames, 8},
    {"AviPbSeconds", &PUBINFO::aviPbSeconds, 1},
    {"fourCC", &PUBINFO::fourCC, kFourCCMpg4},
};

// A failed read gives "", so the field loses its earlier text instead of keeping it.
std::string ReadListString(CRegValueList& values, const char* name) {
  std::string out;
  if (!values.GetString(name, out)) out.clear();
  return out;
}

}  // namespace

bool SerializePubInfo(PubSerialize direction, PUBINFO& info, CRegValueList& values) {
  if (direction == PubSerialize::kWrite) {
    bool ok = true;
    for (const auto& n : kListNumbersHead) ok &= values.SetDword(n.name, info.*n.field) != nullptr;
    for (const auto& s : kListStrings) ok &= values.SetString(s.name, std::string_view(info.*s.field)) != nullptr;
    for (const auto& n : kListNumbersTail) ok &= values.SetDword(n.name, info.*n.field) != nullptr;
    if (info.email) {
      for (const auto& e : kEmailFields) {
        ok &= values.SetString(e.listName, std::string_view((*info.email).*e.field)) != nullptr;
      }
    }
    if (!info.codecData.empty()) {
      ok &= values.SetValue(kRegBinary, "CodecData", info.codecData.data(),
                            static_cast<uint32_t>(info.codecData.size())) != nullptr;
    }
    return ok;
  }
  for (const auto& n : kListNumbersHead) info.*n.field = values.GetDword(n.name, n.def);
  for (const auto& s : kListStrings) info.*s.field = ReadListString(values, s.name);
  info.timestampTemplate = ReadTimestampTemplate(std::move(info.timestampTemplate));
  for (const auto& n : kListNumbersTail) info.*n.field = values.GetDword(n.name, n.def);
  if (info.email) {
    for (const auto& e : kEmailFields) (*info.email).*e.field = ReadListString(values, e.listName);
  }
  // Without both a size and data the old codec bytes are cleared, so they cannot stay behind with
  // another codec's settings.
  const uint32_t size = values.GetSize("CodecData");
  const char* data = values.GetData("CodecData");
  if (size && data) info.codecData.assign(data, data + size);
  else info.codecData.clear();
  // Has to follow the reading of f1 and of both file names. With "cam.avi" as the file name
  // kPubMainClip is set, even if the stored f1 lacked it; with "cam.jpg" it is cleared.
  UpdateClipFlags(info);
  return true;
}

bool CPubList::Save(const std::string& fileName) {
  // Held to the end, so two saves cannot overlap while writing the file. The list's own lock
  // covers only the copying into `file`, which keeps the slow disk write from blocking users of
  // the list.
  std::lock_guard<std::mutex> saving(saveMutex_);
  CConfigFile file;
  {
    CMutexGuard guard(Mutex(), LockTimeoutMs());
    // Leaving here or at a failed group does not touch the file on disk, because only the final
    // file.Save writes it.
    if (!guard) return false;
    // Numbers follow the list order from 1 and give each task a group name of its own.
    unsigned long number = 1;
    for (PUBINFO* t = FirstItem(); t; t = NextItem(t), ++number) {
      char groupName[32];
      std::snprintf(groupName, sizeof groupName, "Publish %lu", number);
      CFGGROUP* group = file.FindOrAddGroup(groupName);
      if (!group) return false;
      file.SetDword(group, "Type", t->type);
      file.SetDword(group, "Interval", t->interval);
      for (const auto& s : kFileStrings) file.SetString(group, s.name, std::string_view(t->*s.field));
      for (const auto& n : kFileNumbers) file.SetDword(group, n.fileName, t->*n.field);
      if (!t->codecData.empty()) {
        file.SetValue(group, "CodecData", kCfgBinary, static_cast<uint32_t>(t->codecData.size()),
                      t->codecData.data());
      }
      // NewNode gives every task e-mail buffers, so the type is checked too; texts held by a task
      // of another type are not stored.
      if (t->type == kPubEmail && t->email) {
        for (const auto& e : kEmailFields) file.SetString(group, e.fileName, std::string_view((*t->email).*e.field));
      }
    }
  }
  return file.Save(fileName.c_str());
}

// Adds one task per group, in file order, to whatever the list already holds; nothing is cleared
// first. The group names are not looked at.
bool CPubList::Load(const std::string& fileName) {
  CConfigFile file;
  if (!file.Load(fileName.c_str())) return false;
  for (const CFGGROUP* group = file.FirstGroup(); group; group = group->next) {
    // A fresh record for each group, so a value missing in one cannot be inherited from the group
    // before.
    PUBINFO record;
    file.GetDword(group, "Type", &record.type);
    file.GetDword(group, "Interval", &record.interval);
    for (const auto& s : kFileStrings) {
      std::string text;
      if (file.GetString(group, s.name, text)) record.*s.field = std::move(text);
    }
    record.timestampTemplate = ReadTimestampTemplate(std::move(record.timestampTemplate));
    for (const auto& n : kFileNumbers) file.GetDword(group, n.fileName, &(record.*n.field));
    const CFGVALUE* codec = file.FindValue(group, "CodecData");
    // Data stored under another type is ignored and the record's codec bytes stay empty.
    if (codec && codec->HasData() && (codec->type == kCfgBinary || codec->type == kCfgUntyped)) {
      record.codecData.assign(codec->data.begin(), codec->data.end());
    }
    if (record.type == kPubEmail) {
      record.email = std::make_unique<CPubTaskBuffers>();
      for (const auto& e : kEmailFields) {
        std::string text;
        if (file.GetString(group, e.fileName, text)) (*record.email).*e.field = text;
      }
    }
    // Must come before AddTask, which puts a copy of the record into the list; later changes to
    // `record` would not reach the task.
    UpdateClipFlags(record);
    AddTask(record);
  }
  return true;
}
