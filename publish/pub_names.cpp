/*
 * Builds the main and thumbnail file names of one firing from the task's templates, moves its
 * counter on and works out the thumbnail's rectangle. BuildPubFilenames puts in the number first,
 * then the time, and cleans the result last, so characters brought in by the time text go through
 * the cleaning too. The counter in the task is the only state carried from one firing to the next.
 */
#include "publish/pub_names.h"

#include <algorithm>

#include "foundation/path_utils.h"

std::string NumberSubstitution(const std::string& templ, uint32_t n) {
  const std::string number = std::to_string(n);
  const size_t hash = templ.find('#');
  // Only the first '#' is replaced: "a#b#.jpg" with 7 gives "a7b#.jpg".
  if (hash != std::string::npos) return templ.substr(0, hash) + number + templ.substr(hash + 1);
  const size_t dot = templ.rfind('.');
  if (dot == std::string::npos) return templ;
  return templ.substr(0, dot) + " (" + number + ")." + templ.substr(dot + 1);
}

std::string TimestampSubstitution(const std::string& name, const std::string& formattedTime) {
  if (name.find('$') != std::string::npos) {
    std::string out;
    for (char c : name) {
      if (c == '$') out += formattedTime; else out += c;
    }
    return out;
  }
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return name;
  return name.substr(0, dot) + " (" + formattedTime + ")." + name.substr(dot + 1);
}

void BuildPubFilenames(PUBINFO& task, IPublishClock& clock, bool keepIndex, std::string* mainOut,
                       std::string* thumbOut, int64_t index) {
  if (!mainOut) mainOut = &task.expandedName;
  if (!thumbOut) thumbOut = &task.expandedThumbName;
  const uint32_t n = index < 0 ? task.currentIndex : static_cast<uint32_t>(index);
  const bool stamp = (task.f1 & kPubTimestamp) != 0;
  // The thumbnail is stamped only when the main name is too; its own bit alone does nothing.
  const bool stampThumb = stamp && (task.f1 & kPubTimestampThumb);
  std::string time;
  if (stamp) time = clock.FormatLocalTime(task.timestampTemplate);

  std::string main = (task.f1 & kPubNumber) ? NumberSubstitution(task.filename, n) : task.filename;
  if (stamp) main = TimestampSubstitution(main, time);
  CleanFileName(main);
  *mainOut = main;

  const bool numberThumb = (task.f1 & kPubNumber) && (task.f1 & kPubNumberThumb);
  std::string thumb = numberThumb ? NumberSubstitution(task.thumbnailFilename, n) : task.thumbnailFilename;
  if (stampThumb) thumb = TimestampSubstitution(thumb, time);
  CleanFileName(thumb);
  *thumbOut = thumb;

  // The step starts from currentIndex even when the caller passed an explicit index. With start 1
  // and stop 3, 3 goes back to 1; a counter left below a raised start jumps up to it.
  if (!keepIndex && (task.f1 & kPubNumber)) {
    uint32_t next = task.currentIndex + 1;
    if (next > task.stopIndex) next = task.startIndex;
    if (next < task.startIndex) next = task.startIndex;
    task.currentIndex = next;
  }
}

RECT ThumbnailRect(const PUBINFO& task, uint32_t width, uint32_t height) {
  uint64_t w, h;
  if (task.f1 & kPubThumbFixed) {
    w = task.tnWidth;
    h = task.tnHeight;
  } else {
    w = uint64_t{width} * task.tnPWidth / 100;
    h = uint64_t{height} * task.tnPHeight / 100;
  }
  // Keeps both sides within int32_t for the casts below.
  w = std::min<uint64_t>(w, INT32_MAX);
  h = std::min<uint64_t>(h, INT32_MAX);
  RECT r{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  if ((task.f1 & kPubThumbAspect) && width && height) {
    // The largest rectangle of the picture's aspect ratio inside r, centred in it.
    const RECT outer = r;
    // A 640 x 480 picture in 200 x 200 gives 266, too wide, so the height becomes 150 and the
    // result is (0, 25, 200, 175).
    const uint64_t fitWidth = h * width / height;
    if (fitWidth > w) r.bottom = r.top + static_cast<int32_t>(w * height / width);
    else r.right = r.left + static_cast<int32_t>(fitWidth);
    const int32_t dx = (outer.Width() - r.Width()) / 2;
    const int32_t dy = (outer.Height() - r.Height()) / 2;
    r = RECT{outer.left + dx, outer.top + dy, outer.left + dx + r.Width(), outer.top + dy + r.Height()};
  }
  return r;
}
