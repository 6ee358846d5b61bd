/*
 * Checks how raw V4L2 buffers become BGR pictures, how the driver built on that conversion reports
 * each outcome, and how the synthetic test pattern draws itself. Conversion tests hand small
 * hand-made buffers straight to ConvertV4l2Frame. Driver tests queue steps in a RecordedStream,
 * which the driver then owns and drains through Grab, first directly and then behind a catalog and
 * the driver list. Pattern tests need no device: they call the static Render with an explicit time
 * and frame count, so results depend only on the arguments and can be compared byte for byte.
 */
#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <deque>
#include <functional>

#include "capture/driver_info_list.h"
#include "capture/test_pattern_driver.h"
#include "capture/v4l2_driver.h"
#include "fake_devices.h"
#include "imaging/offscreen_canvas.h"

namespace {

// YUYV of one colour pair per two pixels.
std::vector<uint8_t> Yuyv(uint32_t w, uint32_t h, size_t stride, uint8_t y, uint8_t u, uint8_t v) {
  // Padding keeps the value 0xEE, so a converter that took it for pixels would give a visibly
  // wrong colour. The stride must be at least w * 2 and w even, since each pair writes four bytes.
  std::vector<uint8_t> b(stride * h, 0xEE);
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t x = 0; x < w; x += 2) {
      uint8_t* p = b.data() + r * stride + x * 2;
      p[0] = y;
      p[1] = u;
      p[2] = y;
      p[3] = v;
    }
  return b;
}

// Takes the expected channels in memory order: blue, green, red. The tolerance of 2 leaves room
// for rounding in the colour conversion.
void ExpectBgrNear(const CaptureImage& img, uint32_t x, uint32_t y, int b, int g, int r) {
  const uint8_t* p = img.Row(y) + x * 3;
  EXPECT_NEAR(p[0], b, 2);
  EXPECT_NEAR(p[1], g, 2);
  EXPECT_NEAR(p[2], r, 2);
}

TEST(V4l2Format, ConvertsYuyvColours) {
  struct Case {
    const char* name;
    uint8_t y, u, v;
    int b, g, r;
  };
  // Luma here runs from 16 (black) to 235 (white) and neutral chroma is 128, so the converter has
  // to stretch 16..235 to 0..255.
  const Case cases[] = {{"white", 235, 128, 128, 255, 255, 255}, {"black", 16, 128, 128, 0, 0, 0},
                        {"red", 81, 90, 240, 0, 0, 255},         {"green", 145, 54, 34, 0, 255, 0},
                        {"blue", 41, 240, 110, 255, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::V4l2FrameFormat f{6, 2, V4L2_PIX_FMT_YUYV, 16, 32};  // rows padded to 16 bytes
    const auto buf = Yuyv(6, 2, 16, c.y, c.u, c.v);
    CaptureImage out;
    ASSERT_TRUE(ConvertV4l2Frame(f, buf.data(), buf.size(), out));
    ASSERT_EQ(out.width, 6u);
    ASSERT_EQ(out.height, 2u);
    // Row 1 is the one that proves the stride is honoured: it starts at byte 16, while tightly
    // packed rows would put it at byte 12, inside the 0xEE padding.
    for (uint32_t x = 0; x < 6; ++x) ExpectBgrNear(out, x, 1, c.b, c.g, c.r);
  }
}

// RGB24 with padded rows: the top row stays the top row, channels swap to BGR.
TEST(V4l2Format, ConvertsRgbRowsInOrder) {
  platform::V4l2FrameFormat f{3, 2, V4L2_PIX_FMT_RGB24, 12, 24};
  std::vector<uint8_t> buf(24, 0);
  // Each row holds 9 bytes of pixels and 3 of padding, so the bottom row starts at byte 12.
  // Different colours in the two rows expose a flipped picture as well as swapped channels.
  for (int x = 0; x < 3; ++x) buf[x * 3] = 255;           // top row red
  for (int x = 0; x < 3; ++x) buf[12 + x * 3 + 2] = 200;  // bottom row blue
  CaptureImage out;
  ASSERT_TRUE(ConvertV4l2Frame(f, buf.data(), buf.size(), out));
  ExpectBgrNear(out, 0, 0, 0, 0, 255);
  ExpectBgrNear(out, 2, 1, 200, 0, 0);
  EXPECT_EQ(out.stride % 4, 0u);
}

TEST(V4l2Format, RefusesWhatDoesNotFit) {
  std::vector<uint8_t> buf(64, 0);
  CaptureImage out;
  struct Case {
    const char* name;
    platform::V4l2FrameFormat f;
    size_t size;
  };
  // The size passed is the claimed one; the buffer really has 64 bytes. The short buffer claims 40
  // where 4 rows of 12 need 48, and the low stride gives 8 bytes to a row that needs 4 * 3 = 12.
  const Case cases[] = {
      {"short buffer", {4, 4, V4L2_PIX_FMT_RGB24, 12, 48}, 40},
      {"stride below a row", {4, 2, V4L2_PIX_FMT_RGB24, 8, 24}, 24},
      {"odd YUYV width", {3, 2, V4L2_PIX_FMT_YUYV, 6, 12}, 12},
      {"unknown format", {4, 2, V4L2_PIX_FMT_MJPEG, 0, 16}, 16},
      {"empty size", {0, 2, V4L2_PIX_FMT_GREY, 0, 0}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(ConvertV4l2Frame(c.f, buf.data(), c.size, out));
  }
  EXPECT_FALSE(ConvertV4l2Frame({2, 2, V4L2_PIX_FMT_GREY, 0, 4}, nullptr, 4, out));
}

// Recorded frames behind the V4L2 stream interface, as a device would give them.
class RecordedStream final : public platform::V4l2Stream {
 public:
  struct Step {
    int rc;  // 1 frame, 0 time-out, -1 device error
    std::vector<uint8_t> bytes;
  };
  platform::V4l2FrameFormat format{4, 2, V4L2_PIX_FMT_YUYV, 8, 16};
  std::deque<Step> steps;
  bool open = false;
  bool Open(std::string*) override { return open = true; }
  void Close() override { open = false; }
  bool IsOpen() const override { return open; }
  bool GetFormat(platform::V4l2FrameFormat& out) override {
    out = format;
    return open;
  }
  bool SetFormat(uint32_t w, uint32_t h, platform::V4l2FrameFormat& out) override {
    format.width = w;
    format.height = h;
    format.bytesPerLine = w * 2;
    out = format;
    return true;
  }
  bool SetFrameRate(uint32_t) override { return true; }
  std::vector<std::pair<uint32_t, uint32_t>> FrameSizes() override { return {{4, 2}}; }
  std::vector<platform::V4l2Control> Controls() override {
    return {{1, "Brightness", V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128, 100},
            {2, "Class", V4L2_CTRL_TYPE_STRING, 0, 0, 0, 0, 0}};
  }
  bool SetControl(uint32_t, int32_t) override { return true; }
  // Answers at once from the queue, ignoring the cancel event and the time-out, so tests never
  // wait here.
  int NextFrame(const platform::Event&, uint32_t, const uint8_t** data, size_t* size, std::string* error) override {
    // An exhausted queue looks like a quiet device: a time-out, with data and size left untouched.
    if (steps.empty()) return 0;
    // The step is moved into a member because the caller gets a bare pointer to its bytes, which
    // stays valid until the next call replaces it.
    current = std::move(steps.front());
    steps.pop_front();
    if (current.rc < 0 && error) *error = "gone";
    *data = current.bytes.data();
    *size = current.bytes.size();
    return current.rc;
  }
  Step current;
};

TEST(V4l2Driver, GrabsRecordedFramesThroughTheDriverInterface) {
  auto stream = std::make_unique<RecordedStream>();
  // Ownership passes to the driver below; this pointer is for filling the queue before that.
  RecordedStream* rec = stream.get();
  rec->steps.push_back({1, Yuyv(4, 2, 8, 235, 128, 128)});
  rec->steps.push_back({1, std::vector<uint8_t>(5, 0)});  // a torn frame
  rec->steps.push_back({0, {}});
  rec->steps.push_back({-1, {}});
  CV4l2Driver d(std::move(stream));
  ASSERT_TRUE(d.Open(nullptr));
  uint32_t w = 0, h = 0;
  ASSERT_TRUE(d.GetFrameSize(w, h));
  EXPECT_EQ(w, 4u);
  const auto controls = d.Controls();
  ASSERT_EQ(controls.size(), 1u);  // integer, boolean and menu controls only
  EXPECT_EQ(controls[0].name, "Brightness");
  platform::Event cancel;
  CaptureImage out;
  std::string error;
  EXPECT_EQ(d.Grab(out, cancel, 100, &error), GrabStatus::kFrame);
  ExpectBgrNear(out, 3, 1, 255, 255, 255);
  // The torn frame has 5 bytes where 4 x 2 YUYV needs 16. The driver reports it as a time-out, not
  // an error, so one bad frame doesn't count as a lost device.
  EXPECT_EQ(d.Grab(out, cancel, 100, &error), GrabStatus::kTimeout);
  EXPECT_EQ(d.Grab(out, cancel, 100, &error), GrabStatus::kTimeout);
  EXPECT_EQ(d.Grab(out, cancel, 100, &error), GrabStatus::kError);
  EXPECT_EQ(error, "gone");
  d.Close();
  // The queue is empty by now, which the stream alone would report as a time-out, so this error
  // comes from the driver being closed.
  EXPECT_EQ(d.Grab(out, cancel, 100, &error), GrabStatus::kError);
}

// The same recorded device connected through the driver list lands in the frame canvas.
TEST(V4l2Driver, RecordedDeviceThroughTheDriverList) {
  auto catalog = std::make_shared<FakeCatalog>();
  catalog->withPattern = false;
  // For other indices the null result falls through to the catalog, which has no fakes and no
  // pattern and so returns null too.
  catalog->extra = [](uint32_t index) -> std::unique_ptr<ICaptureDriver> {
    if (index != 0) return nullptr;
    auto stream = std::make_unique<RecordedStream>();
    // All the frames are the same red, so the check below doesn't depend on which of them has
    // arrived.
    for (int i = 0; i < 50; ++i) stream->steps.push_back({1, Yuyv(4, 2, 8, 81, 90, 240)});
    return std::make_unique<CV4l2Driver>(std::move(stream));
  };
  ScopedCatalog scope(catalog);
  RecordingSink sink;
  // Declared after the sink and the catalog scope so that it is destroyed before them; the list
  // holds a pointer to the sink.
  CDriverInfoList list(nullptr, &sink);
  DRIVERINFO* d = list.GetDriver(0);
  ASSERT_NE(d, nullptr);
  ASSERT_TRUE(d->grabThread->IsConnected());
  // Held while the canvas is read, and released before the list goes because it is declared last.
  CMutexGuard frame(d->frameLock);
  ASSERT_EQ(d->frameCanvas->Width(), 4);
  const uint8_t* p = d->frameCanvas->Pixel(1, 1);
  EXPECT_NEAR(p[2], 255, 2);
  EXPECT_NEAR(p[1], 0, 2);
}

TEST(TestPattern, MovesAndKeepsItsSize) {
  CaptureImage a, b, c;
  CTestPatternDriver::Render(a, 320, 240, 0, 0);
  CTestPatternDriver::Render(b, 320, 240, 500, 1);
  CTestPatternDriver::Render(c, 320, 240, 0, 0);
  EXPECT_EQ(a.width, 320u);
  EXPECT_EQ(a.height, 240u);
  EXPECT_NE(a.pixels, b.pixels);
  EXPECT_EQ(a.pixels, c.pixels);
  CTestPatternDriver d;
  // Out-of-range sizes are accepted and clamped per dimension: 5 is raised to the minimum, 100000
  // lowered to the maximum height.
  EXPECT_TRUE(d.SetFrameSize(5, 100000));
  uint32_t w, h;
  d.GetFrameSize(w, h);
  EXPECT_EQ(w, CTestPatternDriver::kMinSize);
  EXPECT_EQ(h, CTestPatternDriver::kMaxHeight);
  platform::Event cancel;
  EXPECT_EQ(d.Grab(a, cancel, 10, nullptr), GrabStatus::kError);  // not open
}

// The picture of a moment stays byte for byte what it always was, at sizes with and
// without row padding, the smallest and a large one, at several moments and counts.
TEST(TestPattern, PictureOfAMomentIsUnchanged) {
  struct Case {
    uint32_t width, height;
    uint64_t ms, frame;
    uint64_t hash;
  };
  // Rows of 65 and 642 pixels take 195 and 1926 bytes, neither a multiple of four, which brings in
  // the padding. Any deliberate change to the picture needs new hashes here.
  const Case cases[] = {
      {640, 480, 0, 0, 0xfc81ac604b67c143ull},       {320, 240, 1234, 77, 0xc3a0d94243ce7d5dull},
      {65, 31, 2999, 255, 0x61d6f936208f24b3ull},    {16, 16, 100000, 3, 0x854e7c5c6c2ef595ull},
      {1920, 1080, 4567, 12, 0xb7c1c0fa26ff799full}, {642, 97, 777777, 170, 0x53c565e95be90b72ull},
  };
  for (const Case& c : cases) {
    CaptureImage img;
    CTestPatternDriver::Render(img, c.width, c.height, c.ms, c.frame);
    uint64_t h = 1469598103934665603ull;  // FNV-1a over every byte, row padding included
    for (uint8_t b : img.pixels) h = (h ^ b) * 1099511628211ull;
    EXPECT_EQ(h, c.hash) << c.width << "x" << c.height << " at " << c.ms << " ms, frame " << c.frame;
  }
}

// A grab writes into the bytes a canvas gave up: the picture of a moment ago, perhaps with
// a motion map or an effect drawn over it. Only what differs is written, and whatever the
// bytes held, the picture comes out exactly the fresh one.
TEST(TestPattern, DrawnOverAnyEarlierPictureEveryPixelIsNew) {
  struct Case {
    const char* name;
    uint32_t width, height;
    uint64_t ms, frame;
    std::function<void(CaptureImage&)> spoil;
  };
  // Captures by value because the returned closure outlives this call. It changes only the green
  // byte, the smallest damage a redraw has to notice.
  const auto pixel = [](uint32_t x, uint32_t y, uint8_t v) {
    return [=](CaptureImage& img) { img.Row(y)[x * 3 + 1] = v; };
  };
  const Case cases[] = {
      {"the same moment", 640, 480, 2500, 9, nullptr},
      {"a frame later", 640, 480, 2533, 10, nullptr},
      {"a second later", 640, 480, 3500, 40, nullptr},
      {"filled with one value", 640, 480, 0, 0, [](CaptureImage& img) { std::fill(img.pixels.begin(), img.pixels.end(), uint8_t{0xAB}); }},
      {"a dot in the first row's first block", 640, 480, 2533, 10, pixel(3, 0, 1)},
      {"a dot in a bar row's last block", 640, 480, 2533, 10, pixel(639, 100, 1)},
      {"a dot in a bar row's middle", 640, 480, 2533, 10, pixel(300, 200, 1)},
      {"a dot in the strip", 640, 480, 2533, 10, pixel(320, 470, 1)},
      {"a dot in an odd width's short last block", 642, 97, 1234, 3, pixel(641, 10, 7)},
      {"a dot beside an odd width's short last block", 642, 97, 1234, 3, pixel(620, 10, 7)},
      {"a narrow picture", 16, 16, 900, 1, pixel(15, 2, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureImage fresh, reused;
    // Every case starts from the same picture, 2500 ms and frame 9. Skipping areas that time alone
    // leaves unchanged would keep the spoiled bytes; the comparison has to be with the bytes
    // themselves.
    CTestPatternDriver::Render(reused, c.width, c.height, 2500, 9);
    if (c.spoil) c.spoil(reused);
    CTestPatternDriver::Render(reused, c.width, c.height, c.ms, c.frame);
    CTestPatternDriver::Render(fresh, c.width, c.height, c.ms, c.frame);
    EXPECT_EQ(reused.pixels, fresh.pixels);
  }
}

// Brightness and contrast map every byte of the picture through one table.
TEST(TestPattern, BrightnessAndContrastMapEveryByte) {
  struct Case {
    int32_t brightness, contrast;
  };
  const Case cases[] = {{0, 100}, {40, 100}, {-100, 100}, {0, 0}, {0, 200}, {100, 200}, {-30, 55}};
  CaptureImage plain;
  CTestPatternDriver::Render(plain, 322, 240, 1700, 5);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "brightness " << c.brightness << ", contrast " << c.contrast);
    // A new copy for each case, so adjustments don't pile up.
    CaptureImage expected = plain;
    for (uint32_t y = 0; y < expected.height; ++y) {
      // Only the 322 * 3 = 966 picture bytes are mapped. The final comparison covers the whole
      // buffer, so any padding must come out as in the plain picture.
      uint8_t* p = expected.Row(y);
      // Contrast scales the distance from 128 in percent, then brightness shifts the result.
      // Division truncates toward zero: with brightness -30 and contrast 55, byte 100 gives -1540
      // / 100 = -15, then 83. The table in Render must round the same way.
      for (size_t i = 0; i < size_t{expected.width} * 3; ++i)
        p[i] = static_cast<uint8_t>(std::clamp((p[i] - 128) * c.contrast / 100 + 128 + c.brightness, 0, 255));
    }
    CaptureImage img;
    CTestPatternDriver::Render(img, 322, 240, 1700, 5, c.brightness, c.contrast);
    EXPECT_EQ(img.pixels, expected.pixels);
  }
}

}  // namespace
