#pragma once
// The page sets of the "Properties" window: which pages (tab name and dialog) the sheet shows
// for the selected element's type, 0 standing for the image itself when nothing is selected.
// Each page is a fresh object made by CreatePropertyPage; a dialog whose page class the
// program does not have yet gets no object, and its slot stays empty.
#include <cstdint>
#include <memory>
#include <span>

class CDlgPage;
class CDlgTabSheet;

// Dialog ids of the property pages.
enum : int {
  IDD_PROP_BACKGROUND = 198,     // CDlgBackground
  IDD_PROP_IMAGE = 199,          // CDlgImage
  IDD_PROP_CHROMAKEY = 214,      // CDlgChromaKey
  IDD_PROP_KEYIMAGE = 215,       // CDlgKeyImage
  IDD_PROP_FRAME = 232,          // CDlgFrame
  IDD_PROP_VIDEO = 250,          // CDlgVideo
  IDD_PROP_DRAWINGORDER = 252,   // CDlgDrawingOrder
  IDD_PROP_TEXT = 253,           // CDlgText
  IDD_PROP_TEXTFLAGS = 254,      // CDlgTextFlags
  IDD_PROP_TIME = 255,           // CDlgTime
  IDD_PROP_DATE = 256,           // CDlgDate
  IDD_PROP_INTERNETIMAGE = 257,  // CDlgInternetImage
  IDD_PROP_RECT = 259,           // CDlgRect ("Background", or "Rectangle" for a rectangle)
  IDD_PROP_IMAGEELEMENT = 300,   // CDlgImageElement
  IDD_PROP_TRANSPARENCY = 302,   // CDlgTransparency
  IDD_PROP_SPECIALTEXT = 353,    // CDlgSpecialText
  IDD_PROP_WINDOWCAPTURE = 354,  // CDlgWindowCapture
};

struct PropertyPageEntry {
  const char* tabName;
  int dialogId;
};

// The set of one element type in slot order; empty for a type that has none.
std::span<const PropertyPageEntry> PropertyPageSet(uint32_t type);

// Adds the set of `type` to the sheet, slot 0 first, each page made fresh, without help files.
void AddPropertyPages(CDlgTabSheet& sheet, uint32_t type);

// The page object of a dialog id; null for an id without a page class.
std::unique_ptr<CDlgPage> CreatePropertyPage(int dialogId);
