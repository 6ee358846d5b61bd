#pragma once
// Qt pictures as the drawing code's icons: colour plus a mask (white where transparent,
// from the alpha channel).
#include <memory>

class CIcon;
class QIcon;
class QImage;

namespace ui {

std::shared_ptr<CIcon> IconFromQImage(const QImage& image);
// The icon's picture at size x size; null for a null icon.
std::shared_ptr<CIcon> IconFromQIcon(const QIcon& icon, int size);

}  // namespace ui
