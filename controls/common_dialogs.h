#pragma once
// The common choosers and the error box the whole program shares, shown through the
// prompter (so tests answer them from a script), and the shell's icon for a file.
// Interface thread only.
//
// Filters are description and pattern pairs, "Pictures (*.jpg;*.png)|*.jpg;*.png|"; a
// filter that is only a description with its patterns in parentheses, "All Images
// (*.bmp;*.jpg)", takes the patterns from the parentheses.
#include <memory>
#include <string>

#include "imaging/gdi_types.h"

class CIcon;
class QWidget;

// Chooser flags callers pass; Qt's choosers always ask before overwriting, only offer
// existing files to open and have no read-only box, so these change nothing here.
enum : unsigned {
  OFN_READONLY = 0x1, OFN_OVERWRITEPROMPT = 0x2, OFN_HIDEREADONLY = 0x4, OFN_PATHMUSTEXIST = 0x800,
  OFN_FILEMUSTEXIST = 0x1000,
  CC_RGBINIT = 0x1, CC_FULLOPEN = 0x2, CC_ANYCOLOR = 0x100,
};

// The file holds the initial name (or folder) and receives the chosen path. 0 for no
// file or when cancelled (the file is then unchanged). Default titles "Save as" and
// "Open file", default filter "All Files (*.*)".
int SaveFileDialog(std::string* file, const char* title, const char* filter, const char* defaultExtension,
                   QWidget* owner, unsigned flags);
int OpenFileDialog(std::string* file, const char* title, const char* filter, const char* defaultExtension,
                   QWidget* owner, unsigned flags);
// Opens on startFolder when given; fills path. 0 when cancelled.
int BrowseForFolder(QWidget* owner, const char* title, std::string* path, const char* startFolder);
// Starts from *color with the program's 16 custom colours; 1 and the choice on OK.
int ChooseColorDialog(COLORREF* color, QWidget* owner, unsigned flags);
// Needs an owner. Starts from the LOGFONT when initialise is set, else from the default
// font, and with the colour (0 when none); on OK both are written back.
bool ChooseFontDialog(QWidget* owner, LOGFONT* font, bool initialise, COLORREF* color);
// A message box with the caption and "Error Code: <errno>\r\n<its text>", followed by
// "\r\n\r\n" and the extra text when given; returns the box's answer.
int ShowLastError(const char* caption, const char* extraText, unsigned type);
// The icon the desktop shows for the file (16 x 16, or 32 x 32 when large), else the
// icon of its file type, else the generic one. Null for no path.
std::shared_ptr<CIcon> GetFileIcon(const char* path, bool large);

namespace ui {
// The chooser filter for a caller's filter (see above).
std::string ChooserFilter(const char* filter);
}  // namespace ui
