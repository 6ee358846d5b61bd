#pragma once
// The arithmetic of the task pages, apart from their widgets: numbers typed into fields,
// seconds shown as hours, minutes and seconds, the rotating indexes, the thumbnail sizes,
// the clip rates and their trackbar, the time-stamp formats, and the checks a task must
// pass before the editor keeps it.
#include <cstdint>
#include <string>
#include <string_view>

class CRegValueList;
class CImgList;

// A field read as an unsigned decimal number: the leading digits, 0 when there are none;
// a number too big for 32 bits stays at the largest.
uint32_t ReadUDecimal(std::string_view text);

// Seconds shown in three fields: whole days appear as 24 hours each.
struct Hms {
  uint32_t hours = 0;
  uint32_t minutes = 0;
  uint32_t seconds = 0;
};
Hms SplitSeconds(uint32_t seconds);
// hours * 3600 + minutes * 60 + seconds, saturating instead of wrapping.
uint32_t JoinSeconds(uint32_t hours, uint32_t minutes, uint32_t seconds);

// The rotating indexes of "PUBINFO" (missing ones count as 0): start and stop both 0 give
// 1 and 10; a stop below the start becomes the start; the current index is held between
// them. All three are written back.
void NormalizeIndexes(CRegValueList& key);

// A thumbnail size typed into a field: above the limit the limit, 0 the default.
uint32_t ClampThumbSize(uint32_t value, uint32_t limit, uint32_t defaultValue);
constexpr uint32_t kThumbMaxPixels = 1200;
constexpr uint32_t kThumbMaxPercent = 100;

// The clip rate trackbar (-60..60): frames per seconds as a ratio, 0 counting as 1, cut
// toward zero; below 1 the negative inverse (1 frame per 2 seconds gives -2).
int RateToTrackbar(uint32_t frames, uint32_t seconds);
void TrackbarToRate(int position, uint32_t* frames, uint32_t* seconds);

// The Filename page's time-stamp list: the text shown and the "Template" stored.
struct TimestampFormat {
  const char* shown;
  const char* format;
};
extern const TimestampFormat kTimestampFormats[12];
// The list entry whose format equals the template exactly, -1 for none.
int FindTimestampFormat(std::string_view templ);

// The image name the setup wizard proposes: "Image %lu" with the first number, from the
// number of images plus 1, that no image has.
std::string ProposeImageName(CImgList& images);
// The web file name the wizard makes of an image name: printable ASCII above the space
// only, ".jpg" added, made safe as a file name; "webcam.jpg" without a name.
std::string WebFileNameFor(const std::string& imageName);

// A new task has no file names yet: the names the Filename and Thumbnail pages show for
// none ("webcam.jpg", "thm_webcam.jpg"), so a task is publishable without visiting them.
void FillNameDefaults(CRegValueList& key);

// What keeps a task from being stored, as the message the editor shows; empty when the
// task can be kept. Checked: a target (type with its server or folder), file names that
// are names and not paths, and an interval that is not 0.
std::string CheckTaskValues(CRegValueList& key);
// Its three parts, for the pages where each is typed (the setup wizard's): the target, the
// file names, the interval.
std::string CheckTaskTarget(CRegValueList& key);
std::string CheckTaskNames(CRegValueList& key);
std::string CheckTaskInterval(CRegValueList& key);
// The caption of the boxes that say why a task cannot be kept.
constexpr char kTaskCheckCaption[] = "Publish Image";
