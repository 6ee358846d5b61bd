/*
 * Decides which property tabs an element type gets and creates the page behind each tab.
 * PropertyPageSet picks a constant table by type; AddPropertyPages walks it, has
 * CreatePropertyPage build a page for each entry and hands that page to the sheet. The dialog id
 * links the tables to the page classes, so one class can serve several types under different tab
 * names.
 */
#include "editor/property_sets.h"

#include "capture/overlay_element.h"
#include "controls/tab_sheet.h"
#include "editor/image_pages.h"
#include "editor/picture_pages.h"
#include "editor/text_pages.h"

namespace {

// In this and the tables below, the order of the entries is the order of the tabs, because
// AddPropertyPages numbers its slots while walking them.
constexpr PropertyPageEntry kImageSet[] = {
    {"Image", IDD_PROP_IMAGE},         {"Background", IDD_PROP_BACKGROUND}, {"Frame", IDD_PROP_FRAME},
    {"Chroma-Key", IDD_PROP_CHROMAKEY}, {"Key Image", IDD_PROP_KEYIMAGE},    {"Drawing Order", IDD_PROP_DRAWINGORDER},
};
constexpr PropertyPageEntry kTextSet[] = {
    {"Text", IDD_PROP_TEXT},
    {"Flags", IDD_PROP_TEXTFLAGS},
    {"Background", IDD_PROP_RECT},
    {"Drawing Order", IDD_PROP_DRAWINGORDER},
};
// The four text pages of kTextSet in the same order, with the element's own page in front. The
// date and special text tables follow the same pattern, so a change to the text tabs has to be
// made in all four.
constexpr PropertyPageEntry kTimeSet[] = {
    {"Time", IDD_PROP_TIME},         {"Text", IDD_PROP_TEXT},
    {"Flags", IDD_PROP_TEXTFLAGS},   {"Background", IDD_PROP_RECT},
    {"Drawing Order", IDD_PROP_DRAWINGORDER},
};
constexpr PropertyPageEntry kDateSet[] = {
    {"Date", IDD_PROP_DATE},         {"Text", IDD_PROP_TEXT},
    {"Flags", IDD_PROP_TEXTFLAGS},   {"Background", IDD_PROP_RECT},
    {"Drawing Order", IDD_PROP_DRAWINGORDER},
};
// The same page id appears as "Background" in other tables; CDlgRect looks at the element's type
// to decide which controls to show.
constexpr PropertyPageEntry kRectangleSet[] = {
    {"Rectangle", IDD_PROP_RECT},
    {"Drawing Order", IDD_PROP_DRAWINGORDER},
};
constexpr PropertyPageEntry kPictureSet[] = {
    {"Image", IDD_PROP_IMAGEELEMENT},
    {"Transparency", IDD_PROP_TRANSPARENCY},
    {"Background", IDD_PROP_RECT},
    {"Drawing Order", IDD_PROP_DRAWINGORDER},
};
// The keying tab opens the same page class as "Transparency" in the picture tables; only the
// caption differs.
constexpr PropertyPageEntry kVideoSet[] = {
    {"Video", IDD_PROP_VIDEO},
    {"Chorma-Keying", IDD_PROP_TRANSPARENCY},
    {"Background", IDD_PROP_RECT},
    {"Drawing Order", IDD_PROP_DRAWINGORDER},
};
constexpr PropertyPageEntry kInternetImageSet[] = {
    {"Internet Image", IDD_PROP_INTERNETIMAGE},
    {"Transparency", IDD_PROP_TRANSPARENCY},
    {"Background", IDD_PROP_RECT},
    {"Drawing Order", IDD_PROP_DRAWINGORDER},
};
constexpr PropertyPageEntry kWindowCaptureSet[] = {
    {"Window Capture", IDD_PROP_WINDOWCAPTURE},
    {"Transparency", IDD_PROP_TRANSPARENCY},
    {"Background", IDD_PROP_RECT},
    {"Drawing Order", IDD_PROP_DRAWINGORDER},
};
constexpr PropertyPageEntry kSpecialTextSet[] = {
    {"Special Text", IDD_PROP_SPECIALTEXT}, {"Text", IDD_PROP_TEXT},
    {"Flags", IDD_PROP_TEXTFLAGS},          {"Background", IDD_PROP_RECT},
    {"Drawing Order", IDD_PROP_DRAWINGORDER},
};

}  // namespace

// The returned span points into constant tables with static storage, so a caller may keep it.
std::span<const PropertyPageEntry> PropertyPageSet(uint32_t type) {
  switch (type) {
    // Type 0 selects the tabs of the image itself, not those of an overlay element.
    case 0: return kImageSet;
    case kElementText: return kTextSet;
    case kElementTime: return kTimeSet;
    case kElementDate: return kDateSet;
    case kElementRectangle: return kRectangleSet;
    case kElementImageFile:
    case kElementWatermark: return kPictureSet;
    case kElementVideo: return kVideoSet;
    case kElementInternetImage: return kInternetImageSet;
    case kElementScreenCapture: return kWindowCaptureSet;
    case kElementSpecialText: return kSpecialTextSet;
    // An unknown type gives an empty span, so AddPropertyPages adds no tabs.
    default: return {};
  }
}

void AddPropertyPages(CDlgTabSheet& sheet, uint32_t type) {
  int slot = 0;
  // Each entry gets a newly made page, whose ownership passes to the sheet. The result is not
  // tested for null, so every id used in a table needs a case in CreatePropertyPage.
  for (const PropertyPageEntry& entry : PropertyPageSet(type))
    sheet.AddPage(slot++, CreatePropertyPage(entry.dialogId), entry.dialogId, entry.tabName, "");
}

std::unique_ptr<CDlgPage> CreatePropertyPage(int dialogId) {
  switch (dialogId) {
    case IDD_PROP_IMAGE: return std::make_unique<CDlgImage>();
    case IDD_PROP_BACKGROUND: return std::make_unique<CDlgBackground>();
    case IDD_PROP_FRAME: return std::make_unique<CDlgFrame>();
    case IDD_PROP_CHROMAKEY: return std::make_unique<CDlgChromaKey>();
    case IDD_PROP_KEYIMAGE: return std::make_unique<CDlgKeyImage>();
    case IDD_PROP_DRAWINGORDER: return std::make_unique<CDlgDrawingOrder>();
    case IDD_PROP_TEXT: return std::make_unique<CDlgText>();
    case IDD_PROP_TEXTFLAGS: return std::make_unique<CDlgTextFlags>();
    case IDD_PROP_TIME: return std::make_unique<CDlgTime>();
    case IDD_PROP_DATE: return std::make_unique<CDlgDate>();
    case IDD_PROP_SPECIALTEXT: return std::make_unique<CDlgSpecialText>();
    case IDD_PROP_RECT: return std::make_unique<CDlgRect>();
    case IDD_PROP_IMAGEELEMENT: return std::make_unique<CDlgImageElement>();
    case IDD_PROP_TRANSPARENCY: return std::make_unique<CDlgTransparency>();
    case IDD_PROP_VIDEO: return std::make_unique<CDlgVideo>();
    case IDD_PROP_INTERNETIMAGE: return std::make_unique<CDlgInternetImage>();
    case IDD_PROP_WINDOWCAPTURE: return std::make_unique<CDlgWindowCapture>();
    // No id in the tables above ends here; a new page id does until it is given its own case.
    default: return nullptr;
  }
}
