/*
 * Pins down which property pages an element type gets, in which order, and how they land in a tab
 * sheet. The expected lists are compared with PropertyPageSet as pairs of tab name and dialog id,
 * so a swapped order or a renamed tab fails as surely as a missing page. AddPropertyPages is then
 * run on a real CDlgTabSheet to see the same order arrive as slot numbers. CreatePropertyPage is
 * tried with ids that yield no page.
 */
#include "editor/property_sets.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture/overlay_element.h"
#include "controls/tab_sheet.h"

namespace {

using Set = std::vector<std::pair<std::string, int>>;

// Reduces the entries to pairs of name and id, so that one EXPECT_EQ checks content, order and
// length together.
Set SetOf(uint32_t type) {
  Set out;
  for (const PropertyPageEntry& e : PropertyPageSet(type)) out.emplace_back(e.tabName, e.dialogId);
  return out;
}

TEST(PropertySets, EachTypeHasItsPagesInSlotOrder) {
  const Set text = {{"Text", 253}, {"Flags", 254}, {"Background", 259}, {"Drawing Order", 252}};
  const Set picture = {{"Image", 300}, {"Transparency", 302}, {"Background", 259}, {"Drawing Order", 252}};
  const struct {
    uint32_t type;
    Set pages;
  } cases[] = {
      {0,
       {{"Image", 199},
        {"Background", 198},
        {"Frame", 232},
        {"Chroma-Key", 214},
        {"Key Image", 215},
        {"Drawing Order", 252}}},
      {kElementText, text},
      {kElementTime, {{"Time", 255}, {"Text", 253}, {"Flags", 254}, {"Background", 259}, {"Drawing Order", 252}}},
      {kElementDate, {{"Date", 256}, {"Text", 253}, {"Flags", 254}, {"Background", 259}, {"Drawing Order", 252}}},
      {kElementRectangle, {{"Rectangle", 259}, {"Drawing Order", 252}}},
      {kElementImageFile, picture},
      {kElementWatermark, picture},
      {kElementVideo, {{"Video", 250}, {"Chorma-Keying", 302}, {"Background", 259}, {"Drawing Order", 252}}},
      {kElementInternetImage,
       {{"Internet Image", 257}, {"Transparency", 302}, {"Background", 259}, {"Drawing Order", 252}}},
      {kElementScreenCapture,
       {{"Window Capture", 354}, {"Transparency", 302}, {"Background", 259}, {"Drawing Order", 252}}},
      {kElementSpecialText,
       {{"Special Text", 353}, {"Text", 253}, {"Flags", 254}, {"Background", 259}, {"Drawing Order", 252}}},
      {11, {}},
      {0xFFFFFFFFu, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SetOf(c.type), c.pages) << "type " << c.type;
}

TEST(PropertySets, AddingASetFillsTheSlotsFromZero) {
  CDlgTabSheet sheet(CDlgTabSheet::IDD_PROPERTIES, nullptr);
  // A rectangle has two pages, so slots 0 and 1 get names and slot 2 still answers with an empty
  // one.
  AddPropertyPages(sheet, kElementRectangle);
  EXPECT_EQ(sheet.TabName(0), "Rectangle");
  EXPECT_EQ(sheet.TabName(1), "Drawing Order");
  EXPECT_EQ(sheet.TabName(2), "");
  EXPECT_EQ(sheet.HelpFile(0), "");
  // A type without pages touches no slot.
  CDlgTabSheet empty(CDlgTabSheet::IDD_PROPERTIES, nullptr);
  AddPropertyPages(empty, 11);
  for (int i = 0; i < CDlgTabSheet::kMaxPages; ++i) EXPECT_EQ(empty.Page(i), nullptr);
}

// The answer for such an id is a null pointer, so a caller has to test the result before using it.
TEST(PropertySets, AnIdWithoutAPageClassMakesNoPage) {
  EXPECT_EQ(CreatePropertyPage(0), nullptr);
  EXPECT_EQ(CreatePropertyPage(12345), nullptr);
}

}  // namespace
