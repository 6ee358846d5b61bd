/*
 * Maps an element's type number to its fixed traits and drawing function. FindElementType walks a
 * constant table and returns a pointer into it, which stays valid for the whole run and must not
 * be freed. The caller then invokes the entry's draw with an ElementDrawCall.
 */
#include "capture/element_types.h"

#include "capture/overlay_element.h"

namespace {

// The values are positional and must follow the field order of ElementTypeInfo. A null label goes
// with the name kinds other than kNameFixed, so nameKind has to be checked before label is used.
// Text, time, date and special text share DrawTextElement, which tells them apart by Type.
const ElementTypeInfo kTypes[] = {
    {kElementText, nullptr, ElementTypeInfo::kNameText, 138, true, false, false, ElementTypeInfo::kWithEdits, DrawTextElement},
    {kElementTime, "< Time >", ElementTypeInfo::kNameFixed, 136, true, true, false, ElementTypeInfo::kEachSecond, DrawTextElement},
    {kElementDate, "< Date >", ElementTypeInfo::kNameFixed, 131, true, true, false, ElementTypeInfo::kEachSecond, DrawTextElement},
    {kElementRectangle, "< Rectangle >", ElementTypeInfo::kNameFixed, 135, false, false, true, ElementTypeInfo::kWithEdits, DrawRectangleElement},
    {kElementImageFile, nullptr, ElementTypeInfo::kNameFilePart, 133, false, false, false, ElementTypeInfo::kWithEdits, DrawPictureFileElement},
    {kElementWatermark, nullptr, ElementTypeInfo::kNameFilePart, 134, false, false, false, ElementTypeInfo::kWithEdits, DrawPictureFileElement},
    {kElementVideo, "< Video >", ElementTypeInfo::kNameFixed, 209, false, false, true, ElementTypeInfo::kWithEdits, DrawVideoElement},
    {kElementInternetImage, nullptr, ElementTypeInfo::kNameFilePart, 318, false, false, false, ElementTypeInfo::kEachSecond, DrawInternetImageElement},
    {kElementScreenCapture, "< Screen Capture >", ElementTypeInfo::kNameFixed, 316, false, false, true, ElementTypeInfo::kAlways, DrawScreenCaptureElement},
    {kElementSpecialText, "< Special Text >", ElementTypeInfo::kNameFixed, 319, false, true, false, ElementTypeInfo::kEachSecond, DrawTextElement},
};

}  // namespace

const ElementTypeInfo* FindElementType(uint32_t type) {
  for (const ElementTypeInfo& t : kTypes)
    if (t.type == type) return &t;
  return nullptr;
}
