#pragma once
// File names of a firing and thumbnail sizes: the '#' and '$' codes of the task's
// name templates, the rotating index and the thumbnail rectangle.
#include <cstdint>
#include <string>

#include "imaging/gdi_types.h"

#include "publish/pub_info.h"

// '#' becomes n; without a '#', " (n)" goes before the extension ("cam.jpg" gives
// "cam (5).jpg"). A template without '#' and without '.' stays as it is.
std::string NumberSubstitution(const std::string& templ, uint32_t n);
// Every '$' becomes the formatted time; without a '$', " (time)" goes before the
// extension; a name without '$' and without '.' stays as it is.
std::string TimestampSubstitution(const std::string& name, const std::string& formattedTime);

// Expands the task's name templates with index (-1: CurrentIndex) into mainOut and
// thumbOut (null: the task's expanded names). Without keepIndex and with numbering on,
// CurrentIndex then moves on, from StopIndex back to StartIndex.
void BuildPubFilenames(PUBINFO& task, IPublishClock& clock, bool keepIndex, std::string* mainOut = nullptr,
                       std::string* thumbOut = nullptr, int64_t index = -1);

// The thumbnail rectangle of a picture of width x height: the fixed size or the per
// cent of the picture, with F1 0x2 fitted to the picture's aspect ratio and centred.
RECT ThumbnailRect(const PUBINFO& task, uint32_t width, uint32_t height);
