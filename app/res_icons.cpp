#include "app/res_icons.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "app/kept_icons.h"
#include "app/window_icon/camera_icon.h"
#include "imaging/gdi_functions.h"
#include "imaging/offscreen_canvas.h"

namespace {

constexpr int kSize = 16;

// The picture as the icons hold it: 16 x 16, ARGB32; null stays null.
QImage Normalized(const QImage& source) {
  if (source.isNull()) return {};
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  if (image.width() != kSize || image.height() != kSize) image = image.scaled(kSize, kSize);
  return image;
}

// Whether two normalized pictures hold the same pixels. QImage's own comparison also weighs
// what a picture carries beside them (the colour space a theme's file names), which a kept
// picture read back does not have.
bool SamePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.format() != b.format()) return false;
  for (int y = 0; y < a.height(); ++y)
    if (std::memcmp(a.constScanLine(y), b.constScanLine(y), static_cast<size_t>(a.width()) * 4) != 0) return false;
  return true;
}

// Draws a 16 x 16 ARGB32 picture into the icon's colour and mask.
void Fill(CIcon& icon, const QImage& image) {
  for (int y = 0; y < kSize; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < kSize; ++x) {
      const QRgb p = row[x];
      const bool opaque = qAlpha(p) >= 128;
      icon.color.SetPixel(x, y, opaque ? RGB(qRed(p), qGreen(p), qBlue(p)) : RGB(0, 0, 0));
      icon.mask.SetPixel(x, y, opaque ? RGB(0, 0, 0) : RGB(255, 255, 255));
    }
  }
}

std::shared_ptr<CIcon> FromImage(const QImage& image) {
  auto icon = std::make_shared<CIcon>();
  icon->color.Create(nullptr, 0, 0, kSize, kSize);
  icon->mask.Create(nullptr, 0, 0, kSize, kSize);
  Fill(*icon, image);
  return icon;
}

QImage Standard(QStyle::StandardPixmap which) {
  return QApplication::style()->standardIcon(which).pixmap(kSize, kSize).toImage();
}

// A letter or sign in a rounded frame: the overlay bar's insertion tools.
QImage Glyph(const QString& text, QColor color) {
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(color.darker(160), 1));
  p.setBrush(color.lighter(170));
  p.drawRoundedRect(QRectF(0.5, 0.5, kSize - 1, kSize - 1), 3, 3);
  QFont font = QApplication::font();
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.setPen(color.darker(200));
  p.drawText(QRect(0, 0, kSize, kSize), Qt::AlignCenter, text);
  return image;
}

QImage ImageFor(int id) {
  switch (id) {
    case 276: return Standard(QStyle::SP_FileIcon);                 // New Image
    case 234: return Standard(QStyle::SP_TrashIcon);                // Delete Image
    case 277: return Standard(QStyle::SP_DriveNetIcon);             // Enable Publishing
    case 278: return Standard(QStyle::SP_BrowserReload);            // Enable Video Refresh
    case 279: return Standard(QStyle::SP_FileDialogDetailedView);   // Properties
    case 295: return Standard(QStyle::SP_DesktopIcon);              // View Image
    case 363: return Glyph("@", QColor(0x30, 0x60, 0xC0));          // E-Mail Image
    case 364: return Standard(QStyle::SP_DialogSaveButton);         // Save Image
    case 307: return Standard(QStyle::SP_ComputerIcon);             // Application Settings
    case 280: return Standard(QStyle::SP_FileDialogContentsView);   // HTML Publisher
    case 272: return Standard(QStyle::SP_MediaPlay);                // Capture Mode
    case 281: return Standard(QStyle::SP_FileDialogInfoView);       // Capture Mode Settings
    case 282: return Standard(QStyle::SP_MessageBoxInformation);    // About
    case 284: return Glyph("T", QColor(0x30, 0x60, 0xC0));          // Insert Text
    case 285: return Glyph("S", QColor(0x30, 0x60, 0xC0));          // Insert Special Text
    case 286: return Glyph(QString(QChar(0x25A1)), QColor(0x80, 0x50, 0x20));  // Insert Rect
    case 287: return Glyph("t", QColor(0x20, 0x80, 0x40));          // Insert Time
    case 288: return Glyph("d", QColor(0x20, 0x80, 0x40));          // Insert Date
    case 289: return Glyph("I", QColor(0x90, 0x30, 0x90));          // Insert Image
    case 290: return Glyph("W", QColor(0x90, 0x30, 0x90));          // Insert Watermark
    case 291: return Glyph("V", QColor(0xB0, 0x30, 0x30));          // Insert Video
    case 292: return Glyph("N", QColor(0xB0, 0x30, 0x30));          // Insert Internet Image
    case 293: return Glyph("C", QColor(0xB0, 0x30, 0x30));          // Insert Screenshot
    case 309: return Standard(QStyle::SP_DirOpenIcon);              // Open Root
    case 294: return Standard(QStyle::SP_DirHomeIcon);              // Users
    case 241: return Standard(QStyle::SP_DriveNetIcon);             // Hits, Server Address
    case 192: return Glyph("F", QColor(0x20, 0x80, 0x40));          // graph: FTP publish done; FTP servers
    case 193: return Standard(QStyle::SP_DirIcon);                  // a task saving to a folder
    // The settings tree's nodes that have no command icon of their own.
    case 352: return Standard(QStyle::SP_FileDialogDetailedView);   // General
    case 308: return Standard(QStyle::SP_DriveNetIcon);             // Publishing
    case 248: return Glyph("\"", QColor(0x30, 0x60, 0xC0));          // Chat
    case 306: return Standard(QStyle::SP_ComputerIcon);             // Servers, and each server's row
    case 197: return Glyph("M", QColor(0xB0, 0x30, 0x30));          // Motion
    case 442: return Glyph("V", QColor(0x50, 0x50, 0x50));          // Video Settings
    case 453: return Glyph("J", QColor(0x20, 0x80, 0x40));          // JPEG Settings
    case 220: return Standard(QStyle::SP_MediaVolume);              // play a sound
    case 368: return Glyph("W", QColor(0x30, 0x60, 0xC0));          // graph: web request served
    case 207: return Glyph("!", QColor(0xC0, 0x30, 0x30));          // graph: web "404"
    case 310: return DrawCamera(true, kSize);
    case 312: return DrawCamera(false, kSize);
    // The property pages: the drawing order's element kinds and the small buttons.
    case 139: return Glyph("T", QColor(0x30, 0x60, 0xC0));          // text element
    case 201: return Glyph("t", QColor(0x20, 0x80, 0x40));          // time element
    case 203: return Glyph("d", QColor(0x20, 0x80, 0x40));          // date element
    case 204: return Glyph(QString(QChar(0x25A1)), QColor(0x80, 0x50, 0x20));  // rectangle element
    case 205: return Glyph("I", QColor(0x90, 0x30, 0x90));          // image file element
    case 206: return Glyph("W", QColor(0x90, 0x30, 0x90));          // watermark element
    case 208: return Glyph("V", QColor(0xB0, 0x30, 0x30));          // video element
    case 357: return Glyph("N", QColor(0xB0, 0x30, 0x30));          // internet image element
    case 358: return Glyph("C", QColor(0xB0, 0x30, 0x30));          // screen capture element
    case 359: return Glyph("S", QColor(0x30, 0x60, 0xC0));          // special text element
    case 134: return Standard(QStyle::SP_DirOpenIcon);              // choose a key image file
    case 258: return Standard(QStyle::SP_DialogApplyButton);        // apply the internet image
    // The floating view window's bar and its image operations.
    case 300: return Glyph(QString(QChar(0x25B3)), QColor(0x60, 0x60, 0x60));   // On Top
    case 302: return Glyph(QString(QChar(0x25B2)), QColor(0x30, 0x60, 0xC0));   // On Top, checked
    case 303: return Standard(QStyle::SP_DialogSaveButton);                     // Save Still Image
    case 145: return Glyph("fx", QColor(0x90, 0x30, 0x90));                     // Image Effects
    case 149: return Standard(QStyle::SP_TitleBarMaxButton);                    // Full Size
    // The capture mode window's strip and window icon.
    case 243: return Standard(QStyle::SP_MediaPlay);                // Start Capture
    case 362: return Glyph("@", QColor(0x30, 0x60, 0xC0));          // E-mail
    case 236: return Glyph("P", QColor(0x50, 0x50, 0x50));          // Print
    case 237: return Standard(QStyle::SP_ArrowUp);                  // FTP Upload
    case 238: return Standard(QStyle::SP_DialogSaveButton);         // Save
    case 244: return Standard(QStyle::SP_FileDialogInfoView);       // Settings
    case 240: return Standard(QStyle::SP_TitleBarNormalButton);     // Advanced Mode
    case 271: return Standard(QStyle::SP_DialogHelpButton);         // Help
    case 403: return DrawCamera(true, kSize);                       // capture mode window
    case 460: return Glyph(QString(QChar(0x21BB)), QColor(0x30, 0x60, 0xC0));   // Rotate Right
    case 144: return Glyph(QString(QChar(0x21BA)), QColor(0x30, 0x60, 0xC0));   // Rotate Left
    case 151: return Glyph("+", QColor(0xC0, 0x90, 0x20));                      // Lighten
    case 153: return Glyph("-", QColor(0x50, 0x50, 0x50));                      // Darken
    default: return {};
  }
}

// The check box of the web bar's "Run Web Server", on or off, drawn by the style.
QImage CheckBoxImage(bool checked) {
  QImage image(kSize, kSize, QImage::Format_ARGB32);
  image.fill(QApplication::palette().color(QPalette::Button));
  QPainter p(&image);
  QStyleOptionButton option;
  option.rect = QRect(1, 1, kSize - 2, kSize - 2);
  option.state = QStyle::State_Enabled | (checked ? QStyle::State_On : QStyle::State_Off);
  option.palette = QApplication::palette();
  QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &p);
  p.end();
  return image;
}

// The check box's two pictures among the resource numbers, which are all positive.
constexpr int kCheckBoxOff = -1;
constexpr int kCheckBoxOn = -2;

QImage Draw(int id) {
  if (id == kCheckBoxOff || id == kCheckBoxOn) return CheckBoxImage(id == kCheckBoxOn);
  return Normalized(ImageFor(id));
}

// The icons handed out in this run, and what they were drawn from.
struct IconSet {
  std::map<int, std::shared_ptr<CIcon>> live;  // null for a number without an icon
  std::map<int, QImage> shown;                 // the picture of each live icon
  std::map<int, QImage> kept;                  // read from the file, not handed out yet
  // Read from the file and not asked for by the end of the start: kept for a later start,
  // which checks them as it checks every picture it takes from the file.
  std::map<int, QImage> carried;
  std::set<int> unverified;  // live icons drawn from the file's pictures
  std::string file, look;
  bool fileCurrent = false;  // the file holds exactly `shown` and `carried`
};

IconSet& Icons() {
  static IconSet set;
  return set;
}

std::shared_ptr<CIcon> Made(int id) {
  IconSet& set = Icons();
  if (auto it = set.live.find(id); it != set.live.end()) return it->second;
  QImage image;
  if (auto kept = set.kept.find(id); kept != set.kept.end()) {
    image = std::move(kept->second);
    set.kept.erase(kept);
    set.unverified.insert(id);
  } else {
    image = Draw(id);
    if (!image.isNull()) set.fileCurrent = false;
  }
  std::shared_ptr<CIcon> icon;
  if (!image.isNull()) {
    icon = FromImage(image);
    set.shown[id] = std::move(image);
  }
  set.live[id] = icon;
  return icon;
}

bool SaveShown() {
  IconSet& set = Icons();
  if (set.file.empty() || set.fileCurrent) return false;
  std::map<int, QImage> pictures = set.carried;
  for (const auto& [id, picture] : set.shown) pictures[id] = picture;
  set.fileCurrent = WriteKeptIcons(set.file, set.look, pictures);
  return set.fileCurrent;
}

}  // namespace

std::shared_ptr<const CIcon> ResIcon(int id) { return Made(id); }

QImage WindowIconPicture() {
  return QImage(reinterpret_cast<const uchar*>(kWindowIconPixels), kWindowIconSize, kWindowIconSize,
                QImage::Format_ARGB32);
}

QIcon ResQIcon(int id) {
  // The window's icon as the build drew it: a start then paints nothing before its window.
  if (id == 310) return QIcon(QPixmap::fromImage(WindowIconPicture()));
  if (id == 312) return QIcon(QPixmap::fromImage(DrawCamera(false, kWindowIconSize)));
  return QIcon(QPixmap::fromImage(ImageFor(id)));
}

QImage ProgramIcon(int size) { return DrawCamera(true, size); }

std::shared_ptr<const CIcon> CheckBoxIcon(bool checked) { return Made(checked ? kCheckBoxOn : kCheckBoxOff); }

void KeepIconsIn(const std::string& file) {
  IconSet& set = Icons();
  set = IconSet();
  set.file = file;
  if (file.empty()) return;
  set.look = CurrentIconLook();
  set.kept = ReadKeptIcons(file, set.look);
  set.fileCurrent = !set.kept.empty();
}

bool SaveNewIcons() {
  if (!Icons().unverified.empty()) return false;
  return SaveShown();
}

bool VerifyKeptIcons() {
  IconSet& set = Icons();
  bool changed = false;
  for (const int id : set.unverified) {
    const QImage fresh = Draw(id);
    std::shared_ptr<CIcon>& icon = set.live[id];
    if (fresh.isNull() || !icon || SamePixels(fresh, set.shown[id])) continue;
    Fill(*icon, fresh);
    set.shown[id] = fresh;
    changed = true;
  }
  set.unverified.clear();
  // Which icons a start asks for before this check varies with what happened meanwhile (a
  // web request's mark, a switch's state): one not asked for stays in the file, which is
  // then written only when a picture in it changed.
  set.carried.merge(set.kept);
  set.kept.clear();
  if (changed) set.fileCurrent = false;
  SaveShown();
  return changed;
}
