// The image object: formats by name, codec round trips checked by ImageMagick,
// files written by ImageMagick and ffmpeg, and broken files.
#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/image_wrapper.h"
#include "support/temp_dir.h"

namespace {

// Encodes or saves pictures and reads them back, letting command-line tools act as an independent
// judge. MakeTestPicture builds the source, the image object writes it, and either SamePixels
// compares the reloaded picture or Shell runs identify or compare on the file and the test matches
// the printed text. The tests need ImageMagick and ffmpeg installed, with convert also at
// /usr/bin. Files go into a temporary folder made by each test, so the tests share no state.
std::string Shell(const std::string& cmd) {
  std::string out;
  // Standard error is merged in because compare prints its metric there; without this the pixel
  // count would be missing from the result.
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The exit status is dropped, so callers judge a command by its printed text alone.
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// An odd-width picture (row padding shows) with a gradient and a few solid marks.
void MakeTestPicture(CImageWrapper& img, int w = 321, int h = 67) {
  COffscreenCanvas c;
  // A failed ASSERT here ends only this helper; the calling test carries on with whatever the
  // image holds.
  ASSERT_TRUE(c.Create(nullptr, 0, 0, w, h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) c.SetPixel(x, y, RGB(x * 255 / w, y * 255 / h, (x + y) & 255));
  // Marks in opposite corners show up a picture that is flipped or cut short.
  c.SetPixel(0, 0, RGB(255, 0, 0));
  c.SetPixel(w - 1, h - 1, RGB(0, 0, 255));
  ASSERT_TRUE(img.FromBitmap(&c));
}

bool SamePixels(const CImageWrapper& a, const CImageWrapper& b) {
  // Sizes are compared first so that the loops stay inside both pictures.
  if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) return false;
  for (int y = 0; y < a.GetHeight(); ++y)
    for (int x = 0; x < a.GetWidth(); ++x)
      if (a.Canvas().GetPixel(x, y) != b.Canvas().GetPixel(x, y)) return false;
  return true;
}

TEST(ImageWrapper, FormatByName) {
  // The text after the last dot decides, whatever its case. A name without a dot is taken whole,
  // so "jpeg" works as a bare format name. "x.wbmp" must not match on its tail, and in
  // "dir.v2\\file" the last dot belongs to the folder.
  struct Case {
    const char* name;
    int type;
  } cases[] = {{"x.JPEG", 2}, {"x.jpg", 2}, {"a.Dib", 0}, {"b.bmp", 0}, {"png", 3},         {"c.gif", 1},
               {"d.ico", 4},  {"e.wmf", 6}, {"f.EMF", 6}, {"x.wbmp", -1}, {"x.tif", -1},   {"dir.v2\\file", -1},
               {"a.b.png", 3}, {"", -1},    {"jpeg", 2}};
  for (const Case& c : cases) EXPECT_EQ(GetImageType(c.name), c.type) << c.name;
  EXPECT_EQ(GetImageType(nullptr), -1);
}

TEST(ImageWrapper, LosslessRoundTripsCheckedByImageMagick) {
  TempDir dir;
  for (const char* ext : {"bmp", "png", "ico", "dib"}) {
    CImageWrapper img;
    // Icons are limited to 256 pixels a side, so a width of 321 would be scaled down and could not
    // match pixel for pixel.
    MakeTestPicture(img, std::string(ext) == "ico" ? 45 : 321, 67);
    const std::string file = dir.File(std::string("pic.") + ext);
    ASSERT_TRUE(img.Save(file.c_str())) << ext << ": " << img.GetLastError();
    CImageWrapper back;
    ASSERT_TRUE(back.Load(file.c_str())) << ext << ": " << back.GetLastError();
    EXPECT_TRUE(SamePixels(img, back)) << ext;
    const std::string fmt = Shell("identify -format '%m %w %h %z' " + file);
    EXPECT_NE(fmt.find(std::to_string(img.GetWidth()) + " 67 8"), std::string::npos) << ext << ": " << fmt;
    // ImageMagick's own reading agrees pixel for pixel with the picture written as PNG.
    const std::string ref = dir.File(std::string("ref_") + ext + ".png");
    ASSERT_TRUE(img.Save(ref.c_str()));
    // The prefix makes ImageMagick read the .dib file as an ordinary bitmap instead of choosing a
    // reader by its extension.
    const std::string prefix = std::string(ext) == "dib" ? "bmp:" : "";
    // AE counts the pixels that differ, so "0" means an exact match; null: throws away the
    // difference picture.
    const std::string ae = Shell("compare -metric AE " + prefix + file + " " + ref + " null:");
    EXPECT_EQ(ae, "0") << ext;
  }
}

// A picture larger than an icon can be is written as an icon of at most 256 x 256, its shape
// kept, that ImageMagick reads at the size its directory states.
TEST(ImageWrapper, ALargePictureBecomesAnIconOfAtMost256) {
  TempDir dir;
  // The longer side becomes 256 and the other follows: 480 * 256 / 640 = 192, and 300 * 256 / 1000
  // = 76.8, rounded to 77. A picture of exactly 256 is left at its size.
  const struct {
    int w, h;
    const char* shown;
  } cases[] = {{640, 480, "ICO 256 192"}, {300, 1000, "ICO 77 256"}, {256, 256, "ICO 256 256"}};
  for (const auto& c : cases) {
    CImageWrapper img;
    MakeTestPicture(img, c.w, c.h);
    const std::string file = dir.File("big" + std::to_string(c.w) + ".ico");
    ASSERT_TRUE(img.Save(file.c_str())) << img.GetLastError();
    EXPECT_EQ(Shell("identify -format '%m %w %h' " + file), c.shown) << c.w << "x" << c.h;
    const std::string png = file + ".png";
    // The tool's own messages are discarded and "read" is printed only if it succeeds, which
    // stands in for the exit status Shell drops.
    EXPECT_EQ(Shell("/usr/bin/convert " + file + " " + png + " >/dev/null 2>&1 && echo read"), "read");
    CImageWrapper back;
    ASSERT_TRUE(back.Load(file.c_str())) << back.GetLastError();
    // Dropping the first four characters, "ICO ", leaves the width and height to compare.
    EXPECT_EQ(std::to_string(back.GetWidth()) + " " + std::to_string(back.GetHeight()),
              std::string(c.shown).substr(4));
  }
}

TEST(ImageWrapper, JpegQualityAndDefaults) {
  TempDir dir;
  CImageWrapper img;
  MakeTestPicture(img);
  img.SetJpegQuality(52);
  const std::string q52 = dir.File("q52.jpg");
  ASSERT_TRUE(img.Save(q52.c_str()));
  // A JPEG file does not store its quality; ImageMagick estimates %Q from the quantisation tables,
  // so this checks the tables really written.
  EXPECT_EQ(Shell("identify -format '%m %w %h %Q' " + q52), "JPEG 321 67 52");
  img.SetJpegQuality(200);  // stored value above 100 goes to libjpeg as 100
  uint8_t* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(img.Encode(&data, &size, "jpg"));
  const std::string q100 = dir.Write("q100.jpg", std::string(reinterpret_cast<char*>(data), size));
  EXPECT_EQ(Shell("identify -format '%Q' " + q100), "100");
  // After Destroy the quality is 75 again.
  img.Destroy();
  MakeTestPicture(img);
  ASSERT_TRUE(img.Encode(&data, &size, "x.jpeg"));
  const std::string q75 = dir.Write("q75.jpg", std::string(reinterpret_cast<char*>(data), size));
  EXPECT_EQ(Shell("identify -format '%Q' " + q75), "75");
  CImageWrapper back;
  ASSERT_TRUE(back.Decode(data, size, "jpg"));
  EXPECT_EQ(back.GetWidth(), 321);
  // Lossy, but close.
  const COLORREF a = img.Canvas().GetPixel(160, 30), b = back.Canvas().GetPixel(160, 30);
  // The point lies away from the solid corner marks, where JPEG loss would be greater; 12 levels
  // of difference are allowed.
  EXPECT_NEAR(GetRValue(a), GetRValue(b), 12);
  EXPECT_NEAR(GetGValue(a), GetGValue(b), 12);
}

TEST(ImageWrapper, EncodeBlocksAndFailures) {
  CImageWrapper img;
  // The outputs start with junk values so that the checks below prove a failed Encode resets them
  // to null and zero.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  size_t size = 9;
  EXPECT_FALSE(img.Encode(&data, &size, "png"));  // no picture
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(size, 0u);
  MakeTestPicture(img, 10, 10);
  ASSERT_TRUE(img.Encode(&data, &size, "png"));
  EXPECT_STREQ(img.GetLastName(), "png");
  EXPECT_FALSE(img.Encode(&data, &size, "tif"));
  // The pointer from the earlier successful call must not survive a failure.
  EXPECT_EQ(data, nullptr);
  EXPECT_FALSE(img.Encode(&data, &size, nullptr));
  // A null name is recorded as an empty one, replacing the name of the earlier call.
  EXPECT_STREQ(img.GetLastName(), "");
  EXPECT_FALSE(img.Encode(&data, &size, "a.wmf"));
  EXPECT_STREQ(img.GetLastError(), "Save WMF not supported");
  TempDir dir;
  EXPECT_FALSE(img.Save(dir.File("x.wmf").c_str()));
  EXPECT_STREQ(img.GetLastError(), "Save WMF not supported");
  EXPECT_FALSE(img.Load(dir.File("missing.png").c_str()));
  EXPECT_FALSE(img.Decode(nullptr, 0, "png"));
  // A format the name asks for that cannot be written is named, so a box never shows an
  // empty reason; encoding into memory leaves the last error as it was.
  for (const auto& [name, why] : {std::pair{"x.tif", "Save TIF not supported"}, {"x.jp2", "Save JP2 not supported"},
                                  {"x.Tga", "Save TGA not supported"}, {"x.pcx", "Save PCX not supported"},
                                  {"x.emf", "Save EMF not supported"}, {"noextension", "No picture format in the file name"}}) {
    EXPECT_FALSE(img.Save(dir.File(name).c_str()));
    EXPECT_STREQ(img.GetLastError(), why);
    // An unsupported format must be refused before the file is created, so no empty file is left
    // behind.
    EXPECT_FALSE(std::filesystem::exists(dir.File(name)));
  }
  // Sets the last error to "No data", so that the failed tif encoding after it can be seen to
  // leave that text in place.
  EXPECT_FALSE(img.Decode(nullptr, 0, "png"));
  EXPECT_FALSE(img.Encode(&data, &size, "tif"));
  EXPECT_STREQ(img.GetLastError(), "No data");
}

TEST(ImageWrapper, GifAndLowDepthResults) {
  TempDir dir;
  CImageWrapper img;
  MakeTestPicture(img, 33, 17);
  const std::string gif = dir.File("a.gif");
  ASSERT_TRUE(img.Save(gif.c_str())) << img.GetLastError();
  EXPECT_EQ(Shell("identify -format '%m %w %h' " + gif), "GIF 33 17");
  CImageWrapper back;
  ASSERT_TRUE(back.Load(gif.c_str())) << back.GetLastError();
  EXPECT_EQ(back.GetWidth(), 33);
  // Quantised colours stay near the original.
  const COLORREF a = img.Canvas().GetPixel(20, 8), b = back.Canvas().GetPixel(20, 8);
  // A GIF palette holds at most 256 colours, so this gradient can only come back approximately.
  EXPECT_NEAR(GetRValue(a), GetRValue(b), 40);
  // A thresholded picture is written with one bit's worth of grey.
  img.Threshold(128);
  EXPECT_EQ(img.GetBpp(), 1);
  const std::string bmp = dir.File("bw.bmp");
  ASSERT_TRUE(img.Save(bmp.c_str()));
  // Depth 1 and two distinct colours: the file really uses one bit per pixel, not a wider format
  // holding black and white.
  EXPECT_EQ(Shell("identify -format '%m %z %k' " + bmp), "BMP3 1 2");
  ASSERT_TRUE(back.Load(bmp.c_str()));
  EXPECT_TRUE(SamePixels(img, back));
  // Two colours fit the palette, so this time the GIF must come back exactly.
  ASSERT_TRUE(img.Save(gif.c_str()));
  ASSERT_TRUE(back.Load(gif.c_str()));
  EXPECT_TRUE(SamePixels(img, back));
  img.Destroy();
  MakeTestPicture(img, 33, 17);
  img.Grayscale();
  const std::string png = dir.File("g.png");
  ASSERT_TRUE(img.Save(png.c_str()));
  EXPECT_EQ(Shell("identify -format '%[type]' " + png), "Grayscale");
}

TEST(ImageWrapper, ReadsFilesOfOtherWriters) {
  TempDir dir;
  // Each command is used as a printf format with exactly one %s for the output file; a literal
  // percent sign in it would have to be doubled.
  struct Case {
    const char* name;
    std::string cmd;
  } cases[] = {
      {"im.png", "convert -size 37x21 gradient:red-blue PNG24:%s"},
      {"im8.png", "convert -size 37x21 gradient:red-blue -colors 16 PNG8:%s"},
      {"ima.png", "convert -size 37x21 xc:none -fill red -draw 'rectangle 0,0 9,9' PNG32:%s"},
      {"im.jpg", "convert -size 37x21 gradient:red-blue -quality 90 %s"},
      {"img.jpg", "convert -size 37x21 gradient:white-black -colorspace Gray %s"},
      {"cmyk.jpg", "convert -size 37x21 gradient:red-blue -colorspace CMYK %s"},
      {"prog.jpg", "convert -size 37x21 gradient:red-blue -interlace JPEG %s"},
      {"im.gif", "convert -size 37x21 gradient:red-blue %s"},
      {"iml.gif", "convert -size 37x21 gradient:red-blue -interlace GIF %s"},
      {"im24.bmp", "convert -size 37x21 gradient:red-blue BMP3:%s"},
      {"im8.bmp", "convert -size 37x21 gradient:red-blue -type Palette BMP3:%s"},
      {"im4.bmp", "convert -size 37x21 gradient:red-blue -colors 8 -type Palette BMP3:%s"},
      {"im32.bmp", "convert -size 37x21 gradient:red-blue -alpha on BMP:%s"},
      {"im16.bmp", "convert -size 37x21 gradient:red-blue -define bmp:subtype=RGB565 BMP:%s"},
      {"im.ico", "convert -size 37x21 gradient:red-blue %s"},
      {"ff.png", "ffmpeg -loglevel error -f lavfi -i testsrc=size=37x21 -frames:v 1 %s"},
      {"ff.jpg", "ffmpeg -loglevel error -f lavfi -i testsrc=size=37x21 -frames:v 1 %s"},
      {"ff.bmp", "ffmpeg -loglevel error -f lavfi -i testsrc=size=37x21 -frames:v 1 %s"},
      {"ff.gif", "ffmpeg -loglevel error -f lavfi -i testsrc=size=37x21 -frames:v 1 %s"},
  };
  for (const Case& c : cases) {
    const std::string file = dir.File(c.name);
    char cmd[512];
    snprintf(cmd, sizeof cmd, c.cmd.c_str(), file.c_str());
    // The output is not checked here: if a tool is missing or fails, no file appears and the Load
    // below reports it.
    Shell(cmd);
    CImageWrapper img;
    ASSERT_TRUE(img.Load(file.c_str())) << c.name << ": " << img.GetLastError();
    EXPECT_EQ(img.GetWidth(), 37) << c.name;
    EXPECT_EQ(img.GetHeight(), 21) << c.name;
    // Compare with ImageMagick's own reading of the same file.
    const std::string ref = dir.File(std::string(c.name) + ".ref.ppm");
    // [0] picks the first frame. The loaded picture has no transparency to compare, so the
    // reference is laid on white, which is what clear areas must become.
    Shell(std::string("/usr/bin/convert ") + file + "[0] -background white -alpha remove -depth 8 " + ref);
    const std::string mine = dir.File(std::string(c.name) + ".mine.png");
    ASSERT_TRUE(img.Save(mine.c_str()));
    // The 3% tolerance accepts small rounding differences between decoders; only pixels further
    // apart are counted.
    const std::string ae = Shell("compare -metric AE -fuzz 3% " + mine + " " + ref + " null:");
    EXPECT_EQ(ae, "0") << c.name;
  }
}

TEST(ImageWrapper, BrokenFilesFailCleanly) {
  TempDir dir;
  CImageWrapper good;
  MakeTestPicture(good, 40, 30);
  for (const char* ext : {"bmp", "png", "jpg", "gif", "ico"}) {
    uint8_t* data;
    size_t size;
    ASSERT_TRUE(good.Encode(&data, &size, ext));
    // The block is copied so that the cuts and garbled bytes below start from the same good data.
    const std::vector<uint8_t> bytes(data, data + size);
    // Every truncation and a few garblings: no crash, and a failure has a reason.
    for (size_t cut = 0; cut < bytes.size(); cut += 1 + cut / 4) {
      // A fresh object each time means an error text can only come from this cut. A cut file that
      // still decodes is accepted. The steps grow with the position: 0, 1, 2, 3, 4, 6, 8, 11.
      CImageWrapper img;
      if (!img.Decode(bytes.data(), cut, ext)) {
        EXPECT_STRNE(img.GetLastError(), "") << ext << " " << cut;
      }
    }
    // Only the first 80 bytes at most are garbled, one at a time, which covers the headers where
    // sizes and offsets are kept.
    for (size_t at = 0; at < std::min<size_t>(bytes.size(), 80); ++at) {
      std::vector<uint8_t> bad = bytes;
      // XOR with a nonzero value changes the byte whatever it was.
      bad[at] ^= 0xA5;
      CImageWrapper img;
      // The result is ignored because some changes still give a readable picture; the call only
      // has to return.
      img.Decode(bad.data(), bad.size(), ext);
    }
  }
  // A bitmap header that claims a huge picture is refused before allocating.
  std::vector<uint8_t> huge = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0,
                               0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 1, 0, 24, 0};
  // The header claims 65535 x 65535 at 24 bits, about 12.9 GB of pixels, while only 26 bytes
  // follow its 54.
  huge.resize(80, 0);
  CImageWrapper img;
  EXPECT_FALSE(img.Decode(huge.data(), huge.size(), "bmp"));
}

TEST(ImageWrapper, DrawAndIcon) {
  CImageWrapper img;
  MakeTestPicture(img, 20, 10);
  COffscreenCanvas c;
  ASSERT_TRUE(c.Create(nullptr, 0, 0, 40, 40));
  // The rect is a single pixel, yet the picture must cover 20 x 10 from (5, 5), so its last pixel
  // lands at (24, 14).
  RECT r{5, 5, 6, 6};
  ASSERT_TRUE(img.Draw(&c, &r, 0));  // natural size at the rect's top-left
  EXPECT_EQ(c.GetPixel(5, 5), RGB(255, 0, 0));
  EXPECT_EQ(c.GetPixel(24, 14), RGB(0, 0, 255));
  RECT s{0, 0, 40, 20};
  ASSERT_TRUE(img.Draw(&c, &s, 1));
  auto icon = img.MakeIcon(32, 32, RGB(0, 255, 0), nullptr);
  ASSERT_TRUE(icon);
  // The picture is twice as wide as it is tall, so row 2 of the square icon lies outside it and
  // shows the background colour.
  EXPECT_EQ(icon->color.GetPixel(16, 2), RGB(0, 255, 0));
  // A mask value of 0 marks an opaque pixel, here at the middle of the picture.
  EXPECT_EQ(icon->mask.GetPixel(16, 16), 0u);
}

}  // namespace
