#include "capture/element_types.h"

#include "capture/overlay_element.h"

namespace {

const ElementTypeInfo kTypes[] = {
    {kElementText, nullptr, ElementTypeInfo::kNameText, 138, true, false, false, DrawTextElement},
    {kElementTime, "< Time >", ElementTypeInfo::kNameFixed, 136, true, true, false, DrawTextElement},
    {kElementDate, "< Date >", ElementTypeInfo::kNameFixed, 131, true, true, false, DrawTextElement},
    {kElementRectangle, "< Rectangle >", ElementTypeInfo::kNameFixed, 135, false, false, true, DrawRectangleElement},
    {kElementImageFile, nullptr, ElementTypeInfo::kNameFilePart, 133, false, false, false, DrawPictureFileElement},
    {kElementWatermark, nullptr, ElementTypeInfo::kNameFilePart, 134, false, false, false, DrawPictureFileElement},
    {kElementVideo, "< Video >", ElementTypeInfo::kNameFixed, 209, false, false, true, DrawVideoElement},
    {kElementInternetImage, nullptr, ElementTypeInfo::kNameFilePart, 318, false, false, false, DrawInternetImageElement},
    {kElementScreenCapture, "< Screen Capture >", ElementTypeInfo::kNameFixed, 316, false, false, true, DrawScreenCaptureElement},
    {kElementSpecialText, "< Special Text >", ElementTypeInfo::kNameFixed, 319, false, true, false, DrawTextElement},
};

}  // namespace

const ElementTypeInfo* FindElementType(uint32_t type) {
  for (const ElementTypeInfo& t : kTypes)
    if (t.type == type) return &t;
  return nullptr;
}
