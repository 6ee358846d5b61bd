#pragma once
// The file that keeps the 16 x 16 pictures of the icons a start made, with the look they
// were drawn in: the toolkit, its style, icon theme, palette and font, and the program's
// build. A picture is read back only under the same look; the icon theme's files can still
// change under one look, so the reader draws what it took from the file again later
// (res_icons.h). Interface thread only (the look reads the application's style).
#include <QImage>

#include <map>
#include <string>

// The look of this run, as the file records it.
std::string CurrentIconLook();

// The pictures the file holds when it was written under `look`; none when it is missing,
// damaged or of another look. Each is 16 x 16, Format_ARGB32.
std::map<int, QImage> ReadKeptIcons(const std::string& path, const std::string& look);

// Replaces the file with these pictures (each 16 x 16; others are left out). False when it
// cannot be written.
bool WriteKeptIcons(const std::string& path, const std::string& look, const std::map<int, QImage>& pictures);
