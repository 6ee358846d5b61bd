#include "capture/element_types.h"

#include "capture/overlay_element.h"

namespace {

const ElementTypeInfo kTypes[] = {
    {kElementText, nullptr, ElementTypeInfo::kNameText, 138, true, false, DrawTextElement},
    {kElementTime, "< Time >", ElementTypeInfo::kNameFixed, 136, true, true, DrawTextElement},
    {kElementDate, "< Date >", ElementTypeInfo::kNameFixed, 131, true, true, DrawTextElement},
    {kElementRectangle, "< Rectangle >", ElementTypeInfo::kNameFixed, 135, false, false, DrawRectangleElement},
    {kElementImageFile, nullptr, ElementTypeInfo::kNameFilePart, 133, false, false, DrawPictureFileElement},
    {kElementWatermark, nullptr, ElementTypeInfo::kNameFilePart, 134, false, false, DrawPictureFileElement},
    {kElementVideo, "< Video >", ElementTypeInfo::kNameFixed, 209, false, false, DrawVideoElement},
    {kElementInternetImage, nullptr, ElementTypeInfo::kNameFilePart, 318, false, false, DrawInternetImageElement},
    {kElementScreenCapture, "< Screen Capture >", ElementTypeInfo::kNameFixed, 316, false, false, DrawScreenCaptureElement},
    {kElementSpecialText, "< Special Text >", ElementTypeInfo::kNameFixed, 319, false, true, DrawTextElement},
};

}  // namespace

const ElementTypeInfo* FindElementType(uint32_t type) {
  for (const ElementTypeInfo& t : kTypes)
    if (t.type == type) return &t;
  return nullptr;
}
