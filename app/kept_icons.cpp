/*
 * Stores small icon pictures in one file and gives them back only if the stored look equals the
 * caller's byte for byte. The file holds a magic line, the look's length, the look, a picture
 * count and then fixed-size entries, each an id and its pixels. CurrentIconLook builds the look as
 * text. The writer and the reader share the constants below, but each spells out the order of the
 * fields, so a change of layout has to reach both.
 */
#include "app/kept_icons.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QPalette>
#include <QStringList>
#include <QStyle>

#include <sys/stat.h>

#include <cstdint>
#include <cstring>

#include "platform/files.h"

namespace {

constexpr char kMagic[] = "Peltrane icons 1\n";
// Leaves out the string's closing zero byte, which the file does not hold.
constexpr size_t kMagicSize = sizeof(kMagic) - 1;
constexpr int kSide = 16;
constexpr size_t kPictureBytes = kSide * kSide * 4;
// The id's 4 bytes and 1024 bytes of pixels, 1028 in all.
constexpr size_t kEntryBytes = 4 + kPictureBytes;
constexpr uint32_t kMaxLook = 64 * 1024;
constexpr uint32_t kMaxPictures = 4096;

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

uint32_t GetU32(const std::string& in, size_t at) {
  uint32_t v = 0;
  // Lowest byte first, as PutU32 writes it. Without the unsigned char step a signed 0x80 would
  // widen to 0xFFFFFF80 and spoil the higher bytes. The caller checks that 4 bytes are there.
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
  return v;
}

// The program's build: a new build may draw its icons otherwise.
QString ProgramBuild() {
  const QByteArray path = QCoreApplication::applicationFilePath().toLocal8Bit();
  struct stat st {};
  if (path.isEmpty() || stat(path.constData(), &st) != 0) return QStringLiteral("?");
  return QString::fromLocal8Bit(path) + ' ' + QString::number(st.st_size) + ' ' + QString::number(st.st_mtim.tv_sec) +
         '.' + QString::number(st.st_mtim.tv_nsec) + ' ' + QString::number(st.st_ino);
}

}  // namespace

std::string CurrentIconLook() {
  QStringList parts;
  // The order of the parts counts, because looks are compared as plain bytes.
  parts << QString::fromLatin1(qVersion()) << ProgramBuild();
  if (QStyle* style = QApplication::style()) parts << style->name();
  parts << QIcon::themeName() << QIcon::fallbackThemeName() << QIcon::themeSearchPaths().join(':')
        << QIcon::fallbackSearchPaths().join(':') << QApplication::font().toString()
        << QString::number(qApp ? qApp->devicePixelRatio() : 1.0);
  const QPalette palette = QApplication::palette();
  QString colors;
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    for (int role = 0; role < QPalette::NColorRoles; ++role)
      colors += QString::number(palette.color(group, static_cast<QPalette::ColorRole>(role)).rgba(), 16) + ' ';
  }
  parts << colors;
  return parts.join('\n').toStdString();
}

std::map<int, QImage> ReadKeptIcons(const std::string& path, const std::string& look) {
  std::map<int, QImage> pictures;
  std::string data;
  if (!platform::ReadWholeFile(path, data, kMagicSize + 8 + kMaxLook + kMaxPictures * kEntryBytes)) return pictures;
  if (data.size() < kMagicSize + 4 || data.compare(0, kMagicSize, kMagic) != 0) return pictures;
  size_t at = kMagicSize;
  const uint32_t lookSize = GetU32(data, at);
  at += 4;
  // The last 4 bytes are the count, read once the look has matched.
  if (lookSize > kMaxLook || data.size() < at + lookSize + 4) return pictures;
  if (lookSize != look.size() || data.compare(at, lookSize, look) != 0) return pictures;
  at += lookSize;
  const uint32_t count = GetU32(data, at);
  at += 4;
  // The size must match exactly, so a cut file or one with bytes left over gives no pictures: a
  // 100-byte look and 2 pictures need 17 + 4 + 100 + 4 + 2 * 1028 = 2181 bytes.
  if (count > kMaxPictures || data.size() != at + count * kEntryBytes) return pictures;
  for (uint32_t i = 0; i < count; ++i, at += kEntryBytes) {
    const int id = static_cast<int32_t>(GetU32(data, at));
    QImage image(kSide, kSide, QImage::Format_ARGB32);
    for (int y = 0; y < kSide; ++y)
      std::memcpy(image.scanLine(y), data.data() + at + 4 + static_cast<size_t>(y) * kSide * 4, kSide * 4);
    pictures[id] = std::move(image);
  }
  return pictures;
}

bool WriteKeptIcons(const std::string& path, const std::string& look, const std::map<int, QImage>& pictures) {
  std::string out(kMagic, kMagicSize);
  PutU32(out, static_cast<uint32_t>(look.size()));
  out += look;
  // Gathered apart: the count stands before the entries but is known only after pictures of
  // another size are skipped.
  std::string entries;
  uint32_t count = 0;
  for (const auto& [id, picture] : pictures) {
    if (picture.width() != kSide || picture.height() != kSide) continue;
    // Gives every picture 4 bytes a pixel, which the entry size and the reader rely on.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    PutU32(entries, static_cast<uint32_t>(id));
    for (int y = 0; y < kSide; ++y) entries.append(reinterpret_cast<const char*>(image.constScanLine(y)), kSide * 4);
    ++count;
  }
  PutU32(out, count);
  out += entries;
  return platform::AtomicReplaceFile(path, out);
}
