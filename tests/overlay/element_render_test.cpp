#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/element_download.h"
#include "capture/element_text_draw.h"
#include "capture/overlay.h"
#include "capture/overlay_services.h"
#include "foundation/config_file.h"
#include "foundation/event_log.h"
#include "imaging/gdi_functions.h"
#include "imaging/image_fx.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "support/temp_dir.h"

namespace {

constexpr COLORREF kRed = 0x0000FF;

struct Frame {
  COffscreenCanvas canvas;
  RECT rect;
  explicit Frame(int w = 200, int h = 150, COLORREF fill = 0x808080) : rect{0, 0, w, h} {
    canvas.Create(nullptr, &rect);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) canvas.SetPixel(x, y, fill);
  }
};

// Red pixels along the top edge of a rect: the dotted placeholder.
int RedOnTopEdge(const COffscreenCanvas& c, const RECT& r) {
  int n = 0;
  for (int x = r.left; x < r.right; ++x) n += c.GetPixel(x, r.top) == kRed;
  return n;
}

OVERLAYELEMENT* Add(COverlay& o, uint32_t type, RECT r, uint32_t f1 = 0, const std::string& data = {}) {
  OVERLAYELEMENT e;
  e.Type = type;
  e.Rect = r;
  e.F1 = f1;
  e.Data = data;
  e.Scale = RECT{0, 0, 200, 150};
  return o.AddElement(&e);
}

std::string WriteBmp(const TempDir& dir, const std::string& name, int w, int h, COLORREF c) {
  COffscreenCanvas canvas;
  RECT r{0, 0, w, h};
  canvas.Create(nullptr, &r);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) canvas.SetPixel(x, y, c);
  CImageWrapper img;
  img.FromBitmap(&canvas);
  const std::string path = dir.File(name);
  EXPECT_TRUE(img.Save(path.c_str()));
  return path;
}

// A tiny pattern matcher ('9' a digit, 'A' a letter, '*' one or more letters, '?' a
// digit or a space, anything else itself), so that no regex library is needed.
bool Matches(const std::string& text, const std::string& pattern) {
  size_t i = 0;
  for (size_t p = 0; p < pattern.size(); ++p) {
    const char c = pattern[p];
    if (c == '*') {
      size_t start = i;
      while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
      if (i == start) return false;
      continue;
    }
    if (i >= text.size()) return false;
    const unsigned char t = static_cast<unsigned char>(text[i++]);
    if (c == '9' ? !std::isdigit(t) : c == 'A' ? !std::isalpha(t) : c == '?' ? !(std::isdigit(t) || t == ' ') : t != c)
      return false;
  }
  return i == text.size();
}

class Renderer : public ::testing::Test {
 protected:
  void SetUp() override { SetOverlayServices(OverlayServices{}); }
  void TearDown() override { SetOverlayServices(OverlayServices{}); }
};

}  // namespace

TEST_F(Renderer, TimeAndDatePrepareTheirText) {
  COverlay o;
  OVERLAYELEMENT* time = Add(o, kElementTime, RECT{0, 0, 150, 30});
  OVERLAYELEMENT* utc = Add(o, kElementTime, RECT{0, 40, 150, 70}, kF1Utc);
  utc->Format = "%G";
  OVERLAYELEMENT* longDate = Add(o, kElementDate, RECT{0, 80, 150, 110}, 0x40000 | kF1FillBackground);
  OVERLAYELEMENT* shortDate = Add(o, kElementDate, RECT{0, 110, 150, 140}, 0x10000 | 0x200000);
  OVERLAYELEMENT* cpu = Add(o, kElementSpecialText, RECT{160, 0, 200, 30});
  cpu->Driver = kSpecialCpuLoad;
  OVERLAYELEMENT* none = Add(o, kElementSpecialText, RECT{160, 40, 200, 70});
  none->Driver = 7;
  Frame f;
  o.Draw(&f.canvas, &f.rect, true, false);
  EXPECT_EQ(time->Format, "%h:%m:%s %A");
  EXPECT_TRUE(Matches(time->Data, "?9:99:99 AM") || Matches(time->Data, "9:99:99 AM")) << time->Data;
  EXPECT_TRUE(time->Data.ends_with("AM") || time->Data.ends_with("PM")) << time->Data;
  SYSTEMTIME now;
  GetSystemTime(&now);
  const int hour = std::stoi(utc->Data);
  EXPECT_TRUE(hour == now.wHour || (hour + 1) % 24 == now.wHour) << utc->Data;
  EXPECT_EQ(longDate->Format, "%W, %B %D, %Y");
  EXPECT_EQ(longDate->F1 & 0x7F0000, 0u);
  EXPECT_EQ(longDate->F1, static_cast<uint32_t>(kF1FillBackground));
  EXPECT_EQ(shortDate->Format, "%w, %b %D, %Y");
  EXPECT_EQ(shortDate->F1, 0u);
  EXPECT_TRUE(Matches(longDate->Data, "*, * 9, 9999") || Matches(longDate->Data, "*, * 99, 9999"))
      << longDate->Data;
  // The preset was applied once: a new Format stays.
  longDate->Format = "%Y";
  o.Draw(&f.canvas, &f.rect, true, false);
  EXPECT_EQ(longDate->Format, "%Y");
  EXPECT_TRUE(Matches(cpu->Data, "?9%") || cpu->Data == "100%") << cpu->Data;
  EXPECT_TRUE(none->Data.empty());
  // A special text with nothing to show is the placeholder.
  EXPECT_GT(RedOnTopEdge(f.canvas, none->Rect), 5);
}

TEST_F(Renderer, ClockHandsPointWhereTheTimeSays) {
  struct Case {
    int hour, minute, second;
    int dx, dy;  // direction of the hour hand
  } cases[] = {{12, 0, 0, 0, -1}, {3, 0, 0, 1, 0}, {6, 0, 0, 0, 1}, {9, 0, 0, -1, 0}};
  for (const Case& c : cases) {
    Frame f(108, 108, 0xFFFFFF);
    SYSTEMTIME t{};
    t.wHour = static_cast<uint16_t>(c.hour), t.wMinute = static_cast<uint16_t>(c.minute);
    t.wSecond = static_cast<uint16_t>(c.second);
    DrawAnalogClock(&f.canvas, f.rect, t, 0x000000, 0);
    // Centre (54, 54), radii 50: the hour hand reaches 0.4 * 50 = 20 pixels out.
    for (int step = 6; step <= 16; step += 5)
      EXPECT_EQ(f.canvas.GetPixel(54 + c.dx * step, 54 + c.dy * step), 0u)
          << c.hour << ":00 step " << step;
    if (c.hour == 12) {  // minute and second hands point up too: black far out
      EXPECT_EQ(f.canvas.GetPixel(54, 54 - 35), 0u);
      EXPECT_EQ(f.canvas.GetPixel(54 + 30, 54), 0xFFFFFFu);  // nothing to the right
    }
  }
}

TEST_F(Renderer, CalendarFebruaryHasTwentyEightDays) {
  struct Case {
    uint16_t year, weekdayOfFirst;
    int rows;
  } cases[] = {{2026, 0, 4}, {2024, 4, 5}};  // 2024 is a leap year: still 28
  for (const Case& c : cases) {
    Frame f(141, 120, 0xFFFFFF);
    SYSTEMTIME t{};
    t.wYear = c.year, t.wMonth = 2, t.wDay = 1, t.wDayOfWeek = c.weekdayOfFirst;
    DrawMonthCalendar(&f.canvas, f.rect, t, 0x000000);
    // Title band 12 high; cells 20 wide (margin 0), rows of (108 / rows) high.
    const int cw = 20, xm = 0, top = 12, rh = 108 / c.rows, ym = (108 % c.rows) / 2;
    int marks = 0;
    for (int r = 0; r < 6; ++r)
      for (int col = 0; col < 7; ++col) {
        const int x = xm + col * cw + 2, y = top + ym + r * rh + 2;
        if (y < 120 && f.canvas.GetPixel(x, y) == 0) ++marks;
      }
    EXPECT_EQ(marks, 28) << c.year;
    // Today (the 1st) is filled whole; the next cell only in its corner.
    EXPECT_EQ(f.canvas.GetPixel(xm + c.weekdayOfFirst * cw + cw - 3, top + ym + rh - 3), 0u);
  }
}

TEST_F(Renderer, TranslucentBlackTextStaysVisible) {
  COverlay o;
  OVERLAYELEMENT* text = Add(o, kElementText, RECT{10, 10, 190, 60}, 0, "Hello World");
  text->Color = 0x000000;
  text->Translucency = 5000;
  text->Flags = 0x25;  // centred, single line
  text->Font.lfHeight = -24;
  std::strcpy(text->Font.lfFaceName, "DejaVu Sans");
  Frame f(200, 150, 0xFFFFFF);
  o.Draw(&f.canvas, &f.rect, true, false);
  int grey = 0, black = 0, changedOutside = 0;
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      const COLORREF c = f.canvas.GetPixel(x, y);
      const bool inside = x >= 10 && x < 190 && y >= 10 && y < 60;
      if (!inside && c != 0xFFFFFF) ++changedOutside;
      if (c == 0) ++black;
      if (GetRValue(c) >= 120 && GetRValue(c) <= 135) ++grey;
    }
  EXPECT_GT(grey, 20);  // black at half translucency: mid grey
  EXPECT_EQ(black, 0);
  EXPECT_EQ(changedOutside, 0);
  // Text without a visible character shows the placeholder instead.
  text->Data = " \x7F ";
  text->Translucency = 0;
  Frame g(200, 150, 0xFFFFFF);
  o.Draw(&g.canvas, &g.rect, true, false);
  EXPECT_GT(RedOnTopEdge(g.canvas, text->Rect), 20);
}

TEST_F(Renderer, PicturesAreReloadedOnlyWhenTheirPreparedSizeChanges) {
  TempDir dir;
  const std::string path = WriteBmp(dir, "p.bmp", 50, 50, 0x0000FF);
  COverlay o;
  OVERLAYELEMENT* plain = Add(o, kElementImageFile, RECT{0, 0, 100, 100}, kF1HardEdges, path);
  OVERLAYELEMENT* fitted = Add(o, kElementImageFile, RECT{100, 0, 200, 50}, kF1HardEdges | kF1KeepAspect, path);
  Frame f;
  o.Draw(&f.canvas, &f.rect, true, false);
  EXPECT_EQ(plain->cached->Width(), 100);
  EXPECT_EQ(fitted->cached->Width(), 50);  // fitted to the picture's aspect
  EXPECT_EQ(f.canvas.GetPixel(50, 50), kRed);
  EXPECT_EQ(f.canvas.GetPixel(150, 25), kRed);
  EXPECT_EQ(f.canvas.GetPixel(110, 25), 0x808080u);  // outside the fitted picture
  // A new file under the same name is not read again while nothing changed ...
  WriteBmp(dir, "p.bmp", 50, 50, 0xFF0000);
  o.Draw(&f.canvas, &f.rect, true, false);
  EXPECT_EQ(f.canvas.GetPixel(50, 50), kRed);
  EXPECT_EQ(f.canvas.GetPixel(150, 25), kRed);  // also not the fitted one
  // ... but a resized element and a refresh make it load again.
  plain->Rect = RECT{0, 0, 100, 50};
  o.Draw(&f.canvas, &f.rect, true, false);
  EXPECT_EQ(f.canvas.GetPixel(50, 25), 0xFF0000u);
  EXPECT_EQ(f.canvas.GetPixel(150, 25), kRed);
  o.Draw(&f.canvas, &f.rect, true, true);
  EXPECT_EQ(f.canvas.GetPixel(150, 25), 0xFF0000u);
  // Natural size: the picture at its own size, centred.
  OVERLAYELEMENT* natural = Add(o, kElementImageFile, RECT{0, 100, 200, 150}, kF1HardEdges | 0x20000, path);
  o.Draw(&f.canvas, &f.rect, true, false);
  EXPECT_EQ(natural->cached->Width(), 50);
  EXPECT_EQ(f.canvas.GetPixel(100, 125), 0xFF0000u);
  EXPECT_EQ(f.canvas.GetPixel(60, 125), 0x808080u);
}

namespace {

// Records fetches; the test completes them when it likes, on another thread.
class FakeFetcher : public IElementFetcher {
 public:
  bool Fetch(const std::string& url, const std::string& userAgent, std::weak_ptr<CElementDownload> d) override {
    std::lock_guard<std::mutex> lock(mutex);
    urls.push_back(url);
    agent = userAgent;
    pending.push_back(std::move(d));
    return true;
  }
  void CompleteAll(uint32_t status, const std::vector<uint8_t>& data) {
    std::vector<std::weak_ptr<CElementDownload>> all;
    {
      std::lock_guard<std::mutex> lock(mutex);
      all.swap(pending);
    }
    std::thread t([&] {
      for (auto& w : all)
        if (auto d = w.lock()) d->Complete(status, data, urls.back());
    });
    t.join();
  }
  std::mutex mutex;
  std::vector<std::string> urls;
  std::string agent;
  std::vector<std::weak_ptr<CElementDownload>> pending;
};

std::vector<uint8_t> BmpBytes(int w, int h, COLORREF c) {
  COffscreenCanvas canvas;
  RECT r{0, 0, w, h};
  canvas.Create(nullptr, &r);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) canvas.SetPixel(x, y, c);
  CImageWrapper img;
  img.FromBitmap(&canvas);
  uint8_t* data = nullptr;
  size_t size = 0;
  EXPECT_TRUE(img.Encode(&data, &size, "bmp"));
  return std::vector<uint8_t>(data, data + size);
}

}  // namespace

TEST_F(Renderer, InternetImagesAreFetchedWithoutWaitingAndAtMostOnceAMinute) {
  FakeFetcher fetcher;
  OverlayServices s;
  s.fetcher = &fetcher;
  SetOverlayServices(s);
  COverlay o;
  OVERLAYELEMENT* net = Add(o, kElementInternetImage, RECT{0, 0, 100, 100}, kF1HardEdges, "http://127.0.0.1/cam.bmp?t=1");
  Frame f;
  o.Draw(&f.canvas, &f.rect, true, false);  // starts the fetch and does not wait
  ASSERT_EQ(fetcher.urls.size(), 1u);
  EXPECT_EQ(fetcher.agent, "Marrowfield Software (Marrowfield_Software)");
  EXPECT_GT(RedOnTopEdge(f.canvas, net->Rect), 10);
  o.Draw(&f.canvas, &f.rect, true, false);  // busy: no second fetch
  EXPECT_EQ(fetcher.urls.size(), 1u);
  fetcher.CompleteAll(kTransferDone, BmpBytes(10, 10, 0x00FF00));
  o.Draw(&f.canvas, &f.rect, true, false);
  EXPECT_EQ(f.canvas.GetPixel(50, 50), 0x00FF00u);  // decoded by the URL's extension, query ignored
  EXPECT_EQ(net->PrevData, net->Data);
  o.Draw(&f.canvas, &f.rect, true, false);
  EXPECT_EQ(fetcher.urls.size(), 1u);  // a fetched picture stays
  // A changed URL is fetched, but not within the minute.
  net->Data = "http://127.0.0.1/other.bmp";
  o.Draw(&f.canvas, &f.rect, true, false);
  EXPECT_EQ(fetcher.urls.size(), 1u);
  net->NextDownloadTick = 0;  // the minute has passed
  o.Draw(&f.canvas, &f.rect, true, false);
  ASSERT_EQ(fetcher.urls.size(), 2u);
  // A failed transfer is ignored; the old picture stays.
  fetcher.CompleteAll(kTransferFailed, {});
  o.Draw(&f.canvas, &f.rect, true, false);
  EXPECT_EQ(f.canvas.GetPixel(50, 50), 0x00FF00u);
  // An element deleted while its fetch runs: the late completion finds nothing.
  net->NextDownloadTick = 0;
  o.Draw(&f.canvas, &f.rect, true, false);
  ASSERT_EQ(fetcher.urls.size(), 3u);
  EXPECT_TRUE(o.RemoveElement(net, true));
  fetcher.CompleteAll(kTransferDone, BmpBytes(4, 4, 0));
}

TEST_F(Renderer, ScreenCaptureWithoutADisplayShowsTheOutlineAndSaysWhyOnce) {
  const char* old = std::getenv("DISPLAY");
  std::string saved = old ? old : "";
  unsetenv("DISPLAY");
  GetMsgList().RemoveAll();
  COverlay o;
  OVERLAYELEMENT* desk = Add(o, kElementScreenCapture, RECT{0, 0, 100, 100}, 0, "< desktop >");
  OVERLAYELEMENT* fg = Add(o, kElementSpecialText, RECT{100, 0, 200, 40});
  fg->Driver = kSpecialForegroundWindow;
  Frame f;
  for (int i = 0; i < 3; ++i) o.Draw(&f.canvas, &f.rect, true, true);
  EXPECT_GT(RedOnTopEdge(f.canvas, desk->Rect), 10);
  EXPECT_TRUE(fg->Data.empty());
  int said = 0;
  for (const MSGRECORD& e : GetMsgList().Entries()) said += e.title == "Screen Capture";
  EXPECT_LE(said, 1);  // once per run (an earlier test may have said it already)
  if (!saved.empty()) setenv("DISPLAY", saved.c_str(), 1);
}

TEST_F(Renderer, EffectsChainIsStoredWithTheElementAndApplied) {
  TempDir dir;
  const std::string path = WriteBmp(dir, "red.bmp", 20, 20, 0x0000FF);
  COverlay o;
  OVERLAYELEMENT* pic = Add(o, kElementImageFile, RECT{0, 0, 20, 20}, kF1HardEdges, path);
  pic->effects.reset(new CImageFx);
  ASSERT_NE(pic->effects->Functions().AddFunction(5, GetEffectParams(5)), nullptr);  // Negative
  Add(o, kElementImageFile, RECT{20, 0, 40, 20}, kF1HardEdges, path);  // no chain
  const std::string file = dir.File("fx.ovl");
  ASSERT_TRUE(o.Save(file.c_str()));
  CConfigFile text;
  ASSERT_TRUE(text.Load(file.c_str()));
  EXPECT_NE(text.FindValue(text.FindGroup("Element 1"), "ImageFx"), nullptr);
  EXPECT_EQ(text.FindValue(text.FindGroup("Element 2"), "ImageFx"), nullptr);

  COverlay back;
  ASSERT_TRUE(back.Load(file.c_str(), false));
  ASSERT_TRUE(back.First()->effects);
  EXPECT_EQ(back.First()->effects->Functions().Count(), 1u);
  EXPECT_FALSE(back.Last()->effects);
  Frame f;
  back.Draw(&f.canvas, &f.rect, true, false);
  EXPECT_EQ(f.canvas.GetPixel(10, 10), 0xFFFF00u);  // red negated: cyan
  EXPECT_EQ(f.canvas.GetPixel(30, 10), 0x0000FFu);
}

TEST_F(Renderer, TheFillUnderTheElementsIsLeftOutOnlyWhereTheFirstElementHidesTheFrame) {
  constexpr COLORREF kStale = 0xABCDEF, kFill = 0x445566, kBox = 0x112233;
  struct Case {
    const char* what;
    uint32_t first;
    RECT rect;
    bool fills;
  } cases[] = {
      {"a rectangle over the whole frame", kElementRectangle, {0, 0, 200, 150}, false},
      {"a rectangle past every edge", kElementRectangle, {-5, -5, 250, 160}, false},
      {"a rectangle one pixel short", kElementRectangle, {1, 0, 200, 150}, true},
      {"a video with no device to show", kElementVideo, {0, 0, 200, 150}, true},
      {"a text over the whole frame", kElementText, {0, 0, 200, 150}, true},
  };
  for (const Case& c : cases) {
    Frame f(200, 150, kStale);
    COverlay o;
    Add(o, c.first, c.rect)->BackgroundColor = kBox;
    Add(o, kElementRectangle, RECT{0, 0, 200, 150})->BackgroundColor = kBox;  // only the first counts
    o.First()->next->Rect = RECT{150, 100, 160, 110};
    int fills = 0;
    o.Draw(&f.canvas, &f.rect, true, false, [&] {
      ++fills;
      FillSolid(&f.canvas, &f.rect, kFill);
    });
    EXPECT_EQ(fills, c.fills ? 1 : 0) << c.what;
    // No stale pixel is left: each shows the fill or an element.
    for (int y = 0; y < 150; y += 7)
      for (int x = 0; x < 200; x += 3) ASSERT_NE(f.canvas.GetPixel(x, y), kStale) << c.what << " at " << x << "," << y;
  }
  // With no element the fill is made all the same.
  Frame f(20, 20, kStale);
  COverlay empty;
  int fills = 0;
  empty.Draw(&f.canvas, &f.rect, true, false, [&] { ++fills; });
  EXPECT_EQ(fills, 1);
}
