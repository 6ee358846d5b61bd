/*
 * Holds the rules by which a publishing task's numbers, names and settings are brought into range
 * and tested. The functions work on plain values or on a CRegValueList addressed by value name,
 * and keep no state between calls. NormalizeIndexes and FillNameDefaults write to the key, while
 * the check functions only look values up in it. A check answers with a message, and an empty
 * string means that nothing stands in the way.
 */
#include "dialogs/pub_task_logic.h"

#include <cstdio>
#include <limits>

#include "capture/image_list.h"
#include "foundation/path_utils.h"
#include "foundation/reg_value_list.h"
#include "publish/pub_info.h"

// Reading stops at the first character that is no digit, so " 12ab" gives 12 and "-5" gives 0.
uint32_t ReadUDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  uint64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
    // Testing after each digit keeps value within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow however long the text is.
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  return static_cast<uint32_t>(value);
}

Hms SplitSeconds(uint32_t seconds) { return {seconds / 3600, seconds / 60 % 60, seconds % 60}; }

uint32_t JoinSeconds(uint32_t hours, uint32_t minutes, uint32_t seconds) {
  const uint64_t total = uint64_t{hours} * 3600 + uint64_t{minutes} * 60 + seconds;
  return total > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(total);
}

void NormalizeIndexes(CRegValueList& key) {
  uint32_t start = key.GetDword("StartIndex", 0);
  uint32_t stop = key.GetDword("StopIndex", 0);
  uint32_t current = key.GetDword("CurrentIndex", 0);
  if (start == 0 && stop == 0) {
    start = 1;
    stop = 10;
  }
  // The stop is raised first, so start <= stop holds when the current index is clamped: 5, 3 and 9
  // become 5, 5 and 5.
  if (stop < start) stop = start;
  if (current > stop) current = stop;
  if (current < start) current = start;
  key.SetDword("StartIndex", start);
  key.SetDword("StopIndex", stop);
  key.SetDword("CurrentIndex", current);
}

uint32_t ClampThumbSize(uint32_t value, uint32_t limit, uint32_t defaultValue) {
  if (value == 0) return defaultValue;
  return value > limit ? limit : value;
}

int RateToTrackbar(uint32_t frames, uint32_t seconds) {
  const uint32_t f = frames ? frames : 1;
  const uint32_t s = seconds ? seconds : 1;
  // The larger number is divided by the smaller, so the result is never 0: 3 frames in 2 seconds
  // give 1, 2 frames in 3 seconds give -1.
  int position = f >= s ? static_cast<int>(f / s) : -static_cast<int>(s / f);
  if (position > 60) position = 60;
  if (position < -60) position = -60;
  return position;
}

// Restores whole ratios only: -5 gives 1 frame in 5 seconds, but 3 frames in 2 seconds become
// position 1 and come back as 1 in 1. Positions -1, 0 and 1 all mean one frame a second.
void TrackbarToRate(int position, uint32_t* frames, uint32_t* seconds) {
  const uint32_t magnitude = static_cast<uint32_t>(position < 0 ? -position : position);
  if (position < 0) {
    *frames = 1;
    *seconds = magnitude;
  } else if (position > 0) {
    *frames = magnitude;
    *seconds = 1;
  } else {
    *frames = 1;
    *seconds = 1;
  }
}

// The length 12 is repeated in FindTimestampFormat and in the Filename page's range test; change
// them together.
const TimestampFormat kTimestampFormats[12] = {
    {"12.00", "%h.%m"},
    {"12.00.00", "%h.%m.%s"},
    {"00.00.00", "%g.%m.%s"},
    {"12.00 AM", "%h.%m %A"},
    {"12-25-03", "%c-%d-%y"},
    {"12-25-2003", "%c-%d-%Y"},
    {"Dec 25, 2003", "%b %d, %Y"},
    {"Thu, Dec 25, 2003", "%w, %b %d, %Y"},
    {"December 25, 2003", "%B %d, %Y"},
    {"Thursday, December 25, 2003", "%W, %B %d, %Y"},
    {"12.00 AM 12-25-03", "%h.%m %A %c-%d-%y"},
    {"12.00 AM Dec 25, 2003", "%h.%m %A %b %d, %Y"},
};

int FindTimestampFormat(std::string_view templ) {
  for (int i = 0; i < 12; ++i)
    if (templ == kTimestampFormats[i].format) return i;
  return -1;
}

std::string ProposeImageName(CImgList& images) {
  // With 3 images the search starts at "Image 4" and moves on while the name is taken. The 64-bit
  // counter keeps the plus 1 from wrapping.
  for (uint64_t n = uint64_t{images.Count()} + 1;; ++n) {
    char name[32];
    snprintf(name, sizeof name, "Image %llu", static_cast<unsigned long long>(n));
    if (!images.FindImage(name)) return name;
  }
}

std::string WebFileNameFor(const std::string& imageName) {
  if (imageName.empty()) return "webcam.jpg";
  std::string out;
  for (unsigned char c : imageName)
    if (c > ' ' && c < 127) out += static_cast<char>(c);
  out += ".jpg";
  CleanFileName(out);
  return out;
}

namespace {

std::string Text(CRegValueList& key, const char* name) {
  std::string out;
  if (!key.GetString(name, out)) out.clear();
  return out;
}

// An empty name passes, so a caller that needs a name tests for that separately.
bool IsPlainName(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." &&
         name != "..";
}

}  // namespace

void FillNameDefaults(CRegValueList& key) {
  if (Text(key, "Fname").empty()) key.SetString("Fname", "webcam.jpg");
  if (Text(key, "TnFname").empty()) key.SetString("TnFname", "thm_webcam.jpg");
}

std::string CheckTaskTarget(CRegValueList& key) {
  switch (key.GetDword("Type", 0)) {
    case kPubFtp:
      if (Text(key, "Str").empty()) return "You must select an FTP Server";
      break;
    case kPubEmail:
      if (Text(key, "Str").empty()) return "You must select an E-Mail Server";
      if (Text(key, "To").empty()) return "To field cannot be blank";
      break;
    case kPubDisk:
      if (Text(key, "Path").empty()) return "You must specify a folder name";
      break;
    default:
      return "You must choose where to publish the image";
  }
  return {};
}

std::string CheckTaskNames(CRegValueList& key) {
  const std::string name = Text(key, "Fname");
  if (name.empty()) return "Filename cannot be blank";
  if (!IsPlainName(name)) return "The file name must not hold a folder";
  // The thumbnail's name matters only while the task makes a thumbnail.
  if ((key.GetDword("F1", 0) & kPubThumbnail) && !IsPlainName(Text(key, "TnFname")))
    return "The thumbnail file name must not hold a folder";
  return {};
}

// A task that publishes on motion may have an interval of 0.
std::string CheckTaskInterval(CRegValueList& key) {
  if (!(key.GetDword("F1", 0) & kPubOnMotion) && key.GetDword("Interval", 0) == 0) return "The interval cannot be 0";
  return {};
}

// Stops at the first problem, so the user sees one message at a time.
std::string CheckTaskValues(CRegValueList& key) {
  std::string problem = CheckTaskTarget(key);
  if (problem.empty()) problem = CheckTaskNames(key);
  if (problem.empty()) problem = CheckTaskInterval(key);
  return problem;
}
