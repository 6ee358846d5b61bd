/*
 * Writes clips with the AVI writer and checks them from three sides: the writer's own state, the
 * bytes of the file, and what ffprobe and ffmpeg make of it. WalkAvi parses the closed file by
 * itself and gathers the header values and chunks that the tests compare with what they wrote. The
 * outside tools come last in a test, so without them it is skipped only after the structure has
 * been checked. Test pictures are top-down BGR with padded rows, while uncompressed frames are
 * stored bottom-up, and the tests keep the two apart.
 */
#include "capture/avi_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <vector>

#include "foundation/event_log.h"
#include "imaging/offscreen_canvas.h"
#include "support/temp_dir.h"
#include "tool_runner.h"

namespace {

// A BGR24 picture, top-down, rows padded to 4 bytes; every pixel differs from its
// neighbours and the top row differs from the bottom row, so flips and padding show.
struct Picture {
  int w, h;
  size_t stride;
  std::vector<uint8_t> px;
  // The stride is rounded up to a multiple of 4: a width of 321 needs 963 bytes, and (963 + 3) &
  // ~3 gives 964, so each row ends with one padding byte.
  Picture(int width, int height, int seed) : w(width), h(height), stride((width * 3 + 3) & ~3) {
    px.assign(stride * h, 0xEE);  // padding bytes must never reach the file as pixels
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        uint8_t* p = &px[y * stride + x * 3];
        p[0] = static_cast<uint8_t>(x * 7 + seed);
        p[1] = static_cast<uint8_t>(y * 11 + seed * 3);
        p[2] = static_cast<uint8_t>((x ^ y) * 5);
      }
  }
  const uint8_t* at(int x, int y) const { return &px[y * stride + x * 3]; }
};

// Copies the bytes because the offset need not be aligned. RIFF numbers are little-endian and are
// taken in the host's order, so a little-endian host is assumed. The caller must make sure that
// four bytes are there.
uint32_t Rd32(const std::string& s, size_t at) {
  uint32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
std::string Cc(const std::string& s, size_t at) { return s.substr(at, 4); }

// Walks the RIFF tree and checks sizes, padding and the index against the chunks.
struct RiffFacts {
  // Set as the last step of the walk, so true means that no check has failed; otherwise error
  // names the first one that did.
  bool ok = false;
  std::string error;
  uint32_t totalFrames = 0, strhLength = 0, scale = 0, rate = 0, suggested = 0, handler = 0;
  // Signed, because the sign of a DIB's height tells the row order: positive means bottom-up.
  int32_t width = 0, height = 0;
  std::vector<uint32_t> chunkSizes;
  std::vector<std::string> chunkIds;
  // Offset in the file of the first frame's bytes, past its 8-byte chunk header. 0 stands for "not
  // found yet", which no real frame can have.
  size_t firstChunkData = 0;
};

RiffFacts WalkAvi(const std::string& f) {
  RiffFacts r;
  auto fail = [&](const std::string& e) {
    r.error = e;
    return r;
  };
  if (f.size() < 12 || Cc(f, 0) != "RIFF" || Cc(f, 8) != "AVI ") return fail("no RIFF AVI");
  // The size in a RIFF header does not count the 8 bytes of its own id and size fields.
  if (Rd32(f, 4) + 8 != f.size()) return fail("RIFF size");
  size_t pos = 12, moviAt = 0, moviEnd = 0;
  bool haveIdx = false;
  std::vector<std::array<uint32_t, 4>> idx;
  while (pos + 8 <= f.size()) {
    std::string id = Cc(f, pos);
    uint32_t sz = Rd32(f, pos + 4);
    if (pos + 8 + sz > f.size()) return fail("chunk past end: " + id);
    if (id == "LIST") {
      std::string type = Cc(f, pos + 8);
      if (type == "hdrl") {
        // A list has its id, size and type before the first chunk inside it, 12 bytes in all.
        size_t avih = pos + 12;
        if (Cc(f, avih) != "avih" || Rd32(f, avih + 4) != 56) return fail("avih");
        // The first 8 skips the id and size of the avih chunk; 16 and 28 are the places of the
        // frame count and the suggested buffer size in its 56 bytes.
        r.totalFrames = Rd32(f, avih + 8 + 16);
        r.suggested = Rd32(f, avih + 8 + 28);
        size_t strl = avih + 8 + 56;
        if (Cc(f, strl) != "LIST" || Cc(f, strl + 8) != "strl") return fail("strl");
        // The stream list has to end exactly where the header list ends, so a second stream or a
        // wrong size in either list fails here.
        if (strl + 8 + Rd32(f, strl + 4) != pos + 8 + sz) return fail("strl size");
        size_t strh = strl + 12;
        if (Cc(f, strh) != "strh" || Cc(f, strh + 8) != "vids") return fail("strh");
        r.handler = Rd32(f, strh + 12);
        r.scale = Rd32(f, strh + 8 + 20);
        r.rate = Rd32(f, strh + 8 + 24);
        r.strhLength = Rd32(f, strh + 8 + 32);
        size_t strf = strh + 8 + 56;
        if (Cc(f, strf) != "strf" || Rd32(f, strf + 4) != 40) return fail("strf");
        // The bitmap header begins 8 bytes into the chunk with its own size, so width and height
        // follow at 12 and 16.
        r.width = static_cast<int32_t>(Rd32(f, strf + 12));
        r.height = static_cast<int32_t>(Rd32(f, strf + 16));
      } else if (type == "movi") {
        // Points at the word "movi" itself, because the index counts its offsets from there. The
        // first frame therefore has offset 4.
        moviAt = pos + 8;
        moviEnd = pos + 8 + sz;
        size_t c = pos + 12;
        while (c < moviEnd) {
          uint32_t csz = Rd32(f, c + 4);
          r.chunkIds.push_back(Cc(f, c));
          r.chunkSizes.push_back(csz);
          if (!r.firstChunkData) r.firstChunkData = c + 8;
          // Chunks start at even offsets, and the filler byte is not part of the stored size: a
          // chunk of 5 bytes takes 8 + 5 + 1 = 14.
          c += 8 + csz + (csz & 1);
        }
        // A wrong chunk size makes the walk step over the end of the list instead of landing on
        // it.
        if (c != moviEnd) return fail("movi chunks do not fill the list");
      }
    } else if (id == "idx1") {
      haveIdx = true;
      // An index entry has 16 bytes: chunk id, flags, offset and size.
      for (size_t e = pos + 8; e + 16 <= pos + 8 + sz; e += 16)
        idx.push_back({Rd32(f, e), Rd32(f, e + 4), Rd32(f, e + 8), Rd32(f, e + 12)});
    }
    pos += 8 + sz + (sz & 1);
  }
  if (pos != f.size()) return fail("trailing bytes");
  if (!moviAt || !haveIdx) return fail("movi or idx1 missing");
  if (idx.size() != r.chunkIds.size()) return fail("index count");
  for (size_t i = 0; i < idx.size(); ++i) {
    size_t at = moviAt + idx[i][2];
    std::string want(reinterpret_cast<const char*>(&idx[i][0]), 4);
    // The entry has to agree with the chunk it points to, and the flag 0x10 marks a key frame.
    // These clips hold whole pictures, so each frame needs it.
    if (Cc(f, at) != want || Rd32(f, at + 4) != idx[i][3] || !(idx[i][1] & 0x10)) return fail("index entry");
  }
  r.ok = true;
  return r;
}

// Returns ffprobe's key=value lines as a map. With -count_frames the tool reads the frames
// themselves, so nb_read_frames does not rely on the count in the header. A key that was not
// printed reads as an empty string.
std::map<std::string, std::string> Probe(const std::string& path) {
  std::string out = RunTool("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=codec_name,width,height,r_frame_rate,nb_read_frames,pix_fmt "
                            "-of default=noprint_wrappers=1 '" + path + "'");
  std::map<std::string, std::string> kv;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq != std::string::npos) kv[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return kv;
}

// The frame comes back top-down and without row padding, so its size must be width * 3 * height.
std::string DecodeFrame0(const std::string& path) {
  return RunTool("ffmpeg -v error -i '" + path + "' -frames:v 1 -f rawvideo -pix_fmt bgr24 -");
}

}  // namespace

TEST(AviWriter, UncompressedClipMatchesWhatWasWritten) {
  TempDir dir;
  const std::string path = dir.File("clip.avi");
  const Picture a(321, 239, 1), b(321, 239, 2);  // odd sizes: row padding shows
  CAviWriter w;
  ASSERT_TRUE(w.Open(path, a.w, a.h, 8, 1, 0));
  EXPECT_TRUE(w.IsOpen());
  EXPECT_EQ(w.FileName(), path);
  // The two pictures alternate beginning with a, so the first stored and the first decoded frame
  // are compared with a.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(w.WriteFrameBgr((i % 2 ? b : a).px.data(), a.w, a.h, a.stride));
  EXPECT_EQ(w.FrameCount(), 5u);
  ASSERT_TRUE(w.Close());
  EXPECT_FALSE(w.IsOpen());

  const std::string file = TempDir::Read(path);
  RiffFacts facts = WalkAvi(file);
  ASSERT_TRUE(facts.ok) << facts.error;
  EXPECT_EQ(facts.totalFrames, 5u);
  EXPECT_EQ(facts.strhLength, 5u);
  EXPECT_EQ(facts.rate, 8u);
  EXPECT_EQ(facts.scale, 1u);
  EXPECT_EQ(facts.width, 321);
  EXPECT_EQ(facts.height, 239);  // positive: bottom-up DIB rows
  ASSERT_EQ(facts.chunkIds.size(), 5u);
  EXPECT_EQ(facts.chunkIds[0], "00db");
  // Padded rows are stored: 964 * 239 = 230396 bytes, against 963 * 239 = 230157 when ffmpeg
  // returns the same frame without padding.
  EXPECT_EQ(facts.chunkSizes[0], a.stride * a.h);
  // The first stored row is the picture's bottom row, padding zero.
  const uint8_t* stored = reinterpret_cast<const uint8_t*>(file.data()) + facts.firstChunkData;
  EXPECT_EQ(0, std::memcmp(stored, a.at(0, a.h - 1), a.w * 3));
  // Byte 963 of the row is its padding. The source has 0xEE there, so a zero shows that the writer
  // made its own row and did not copy the source's stride.
  EXPECT_EQ(stored[a.w * 3], 0);

  if (!HaveTool("ffprobe") || !HaveTool("ffmpeg")) GTEST_SKIP() << "ffprobe/ffmpeg not installed";
  auto kv = Probe(path);
  EXPECT_EQ(kv["codec_name"], "rawvideo");
  EXPECT_EQ(kv["pix_fmt"], "bgr24");
  EXPECT_EQ(kv["width"], "321");
  EXPECT_EQ(kv["height"], "239");
  EXPECT_EQ(kv["r_frame_rate"], "8/1");
  EXPECT_EQ(kv["nb_read_frames"], "5");
  const std::string raw = DecodeFrame0(path);
  ASSERT_EQ(raw.size(), static_cast<size_t>(a.w * 3 * a.h));
  for (int y = 0; y < a.h; ++y)
    ASSERT_EQ(0, std::memcmp(raw.data() + y * a.w * 3, a.at(0, y), a.w * 3)) << "row " << y;
}

TEST(AviWriter, MotionJpegClipDecodesCloseToTheSource) {
  TempDir dir;
  const std::string path = dir.File("clip.avi");
  // Smooth content, so that JPEG's error stays small; top and bottom differ.
  Picture a(161, 121, 0);
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      uint8_t* p = &a.px[y * a.stride + x * 3];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y * 2);
      p[2] = static_cast<uint8_t>(y < a.h / 2 ? 220 : 30);
    }
  const int32_t quality = 90;
  CAviWriter w;
  // The rate is a fraction, 25 over 2 or 12.5 frames a second, which shows that the scale is kept.
  // The quality goes in as a pointer with its size.
  ASSERT_TRUE(w.Open(path, a.w, a.h, 25, 2, kFourCCMjpg, &quality, sizeof quality));
  EXPECT_EQ(w.Compressor(), kFourCCMjpg);
  for (int i = 0; i < 7; ++i) ASSERT_TRUE(w.WriteFrameBgr(a.px.data(), a.w, a.h, a.stride));
  ASSERT_TRUE(w.Close());
  RiffFacts facts = WalkAvi(TempDir::Read(path));
  ASSERT_TRUE(facts.ok) << facts.error;
  EXPECT_EQ(facts.handler, kFourCCMjpg);
  ASSERT_EQ(facts.chunkIds.size(), 7u);
  // "00dc" marks a compressed frame of stream 0, where the uncompressed clip has "00db".
  EXPECT_EQ(facts.chunkIds[0], "00dc");

  if (!HaveTool("ffprobe") || !HaveTool("ffmpeg")) GTEST_SKIP() << "ffprobe/ffmpeg not installed";
  auto kv = Probe(path);
  EXPECT_EQ(kv["codec_name"], "mjpeg");
  EXPECT_EQ(kv["width"], "161");
  EXPECT_EQ(kv["height"], "121");
  EXPECT_EQ(kv["r_frame_rate"], "25/2");
  EXPECT_EQ(kv["nb_read_frames"], "7");
  const std::string raw = DecodeFrame0(path);
  ASSERT_EQ(raw.size(), static_cast<size_t>(a.w * 3 * a.h));
  long long err = 0;
  int worst = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w * 3; ++x) {
      // Here x counts bytes and not pixels. The decoded byte is made unsigned first, since a
      // signed char would turn 220 into -36 and spoil the difference.
      int d = std::abs(static_cast<uint8_t>(raw[y * a.w * 3 + x]) - a.px[y * a.stride + x]);
      err += d;
      worst = std::max(worst, d);
    }
  // JPEG loses detail, so the average error per colour byte is limited instead of asking for equal
  // bytes.
  EXPECT_LT(static_cast<double>(err) / (a.w * 3 * a.h), 3.0);
  (void)worst;
  // A flipped picture would have the red band at the bottom.
  EXPECT_NEAR(static_cast<uint8_t>(raw[2]), 220, 12);
  EXPECT_NEAR(static_cast<uint8_t>(raw[(a.h - 1) * a.w * 3 + 2]), 30, 12);
}

TEST(AviWriter, MissingCompressorFallsBackToMjpgAndSaysSoOnce) {
  TempDir dir;
  GetMsgList().RemoveAll();
  const uint32_t mpg4 = MakeFourCC('m', 'p', 'g', '4');
  const Picture a(64, 48, 3);
  // Each round uses a new writer and file. One log line after both means that the note about the
  // missing compressor is remembered beyond a single writer.
  for (int round = 0; round < 2; ++round) {
    CAviWriter w;
    ASSERT_TRUE(w.Open(dir.File("c" + std::to_string(round) + ".avi"), a.w, a.h, 8, 1, mpg4));
    EXPECT_EQ(w.Compressor(), kFourCCMjpg);
    EXPECT_TRUE(w.WriteFrameBgr(a.px.data(), a.w, a.h, a.stride));
    EXPECT_TRUE(w.Close());
  }
  int mentions = 0;
  for (const MSGRECORD& e : GetMsgList().Entries())
    if (e.message.find("\"mpg4\"") != std::string::npos && e.message.find("MJPG") != std::string::npos) ++mentions;
  EXPECT_EQ(mentions, 1);
  EXPECT_TRUE(WalkAvi(TempDir::Read(dir.File("c1.avi"))).ok);
}

TEST(AviWriter, SizesStretchingAndRefusals) {
  TempDir dir;
  CAviWriter w;
  // 320 x 240: suggested buffer w*h*4, frames of h * stride bytes.
  ASSERT_TRUE(w.Open(dir.File("a.avi"), 320, 240, 8, 1, 0));
  EXPECT_EQ(w.SuggestedBufferSize(), 307200u);
  EXPECT_EQ(w.FrameBytes(), 230400u);
  // A source of another size is stretched to the clip's size.
  Picture big(640, 480, 0);
  for (int y = 0; y < big.h; ++y)
    for (int x = 0; x < big.w; ++x) {
      uint8_t* p = &big.px[y * big.stride + x * 3];
      // The picture has different values left and right and above and below, so the two corners
      // checked later show a mirrored or cropped result.
      p[0] = x < 320 ? 10 : 200;
      p[1] = y < 240 ? 20 : 180;
      p[2] = 77;
    }
  ASSERT_TRUE(w.WriteFrameBgr(big.px.data(), big.w, big.h, big.stride));
  const uint8_t* f = w.FrameBuffer();
  EXPECT_EQ(f[0], 10);
  EXPECT_EQ(f[1], 20);
  // The last pixel of the clip's frame: row 239, column 319. Rows are reached through the writer's
  // stride, which includes padding.
  const uint8_t* br = f + 239 * w.FrameStride() + 319 * 3;
  EXPECT_EQ(br[0], 200);
  EXPECT_EQ(br[1], 180);
  // A bottom-up source (negative stride) reads its rows the other way round.
  Picture small(320, 240, 5);
  // With a negative stride the pointer has to name the last row in memory, which then counts as
  // the picture's first. So row 0 of the frame buffer equals row 239 of small.
  ASSERT_TRUE(w.WriteFrameBgr(small.px.data() + 239 * small.stride, 320, 240, -static_cast<ptrdiff_t>(small.stride)));
  EXPECT_EQ(0, std::memcmp(w.FrameBuffer(), small.at(0, 239), 320 * 3));
  ASSERT_TRUE(w.Close());
  RiffFacts facts = WalkAvi(TempDir::Read(dir.File("a.avi")));
  ASSERT_TRUE(facts.ok) << facts.error;
  EXPECT_EQ(facts.suggested, 307200u);
  EXPECT_EQ(facts.chunkSizes[0], 230400u);

  struct Bad {
    const char* name;
    std::string path;
    int w, h;
    uint32_t rate, scale;
  } bad[] = {
      {"rate 0", dir.File("r.avi"), 32, 32, 0, 1},
      {"scale 0", dir.File("s.avi"), 32, 32, 8, 0},
      {"no path", "", 32, 32, 8, 1},
      {"no width", dir.File("w.avi"), 0, 32, 8, 1},
      {"folder missing", dir.File("none/x.avi"), 32, 32, 8, 1},
  };
  // The same writer is used again after a good clip, so a refused Open must also leave no file
  // name or open state behind.
  for (const Bad& b : bad) {
    EXPECT_FALSE(w.Open(b.path, b.w, b.h, b.rate, b.scale, 0)) << b.name;
    EXPECT_FALSE(w.IsOpen()) << b.name;
    EXPECT_TRUE(w.FileName().empty()) << b.name;
    EXPECT_FALSE(w.WriteFrameBgr(small.px.data(), 32, 32, small.stride)) << b.name;
  }
  // Close on a closed writer is harmless.
  EXPECT_TRUE(w.Close());
  EXPECT_TRUE(w.FileName().empty());
  EXPECT_EQ(w.FrameCount(), 0u);
}

TEST(AviWriter, ReopeningReplacesTheFile) {
  TempDir dir;
  const std::string path = dir.File("clip.avi");
  const Picture a(40, 30, 9);
  CAviWriter w;
  ASSERT_TRUE(w.Open(path, a.w, a.h, 8, 1, 0));
  for (int i = 0; i < 4; ++i) w.WriteFrameBgr(a.px.data(), a.w, a.h, a.stride);
  ASSERT_TRUE(w.Open(path, a.w, a.h, 8, 1, 0));  // closes the first clip, then replaces it
  w.WriteFrameBgr(a.px.data(), a.w, a.h, a.stride);
  ASSERT_TRUE(w.Close());
  RiffFacts facts = WalkAvi(TempDir::Read(path));
  // The second clip is shorter than the first. The walk fails on bytes after the last chunk, so it
  // also shows that nothing of the longer file is left.
  ASSERT_TRUE(facts.ok) << facts.error;
  EXPECT_EQ(facts.totalFrames, 1u);
}

TEST(AviWriter, CanvasFramesAreStretchedToTheClip) {
  TempDir dir;
  COffscreenCanvas canvas;
  RECT r{0, 0, 64, 48};
  // SetPixel takes colours with red in the lowest byte, so 0x0000FF is red. In the BGR frame that
  // value lands in byte 2 of the pixel.
  ASSERT_TRUE(canvas.Create(nullptr, &r));
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) canvas.SetPixel(x, y, x < 32 ? 0x0000FF : 0xFF0000);
  CAviWriter w;
  ASSERT_TRUE(w.Open(dir.File("c.avi"), 32, 24, 8, 1, 0));
  // A null canvas is refused and not counted, which is why the frame count at the end is 2 after
  // three calls.
  EXPECT_FALSE(w.WriteFrame(nullptr));
  ASSERT_TRUE(w.WriteFrame(&canvas));
  // Halving the width moves the colour edge from column 32 to 16. Columns 2 and 29 lie far from
  // it, so blending at the edge cannot change the values.
  const uint8_t* left = w.FrameBuffer() + 12 * w.FrameStride() + 2 * 3;
  const uint8_t* right = w.FrameBuffer() + 12 * w.FrameStride() + 29 * 3;
  EXPECT_EQ(left[2], 255);  // red
  EXPECT_EQ(left[0], 0);
  EXPECT_EQ(right[0], 255);  // blue
  EXPECT_EQ(right[2], 0);
  ASSERT_TRUE(w.WriteFrame(&canvas));
  EXPECT_EQ(w.FrameCount(), 2u);
  EXPECT_TRUE(w.Close());
}
