// Internet-image elements: a picture fetched from a URL at most once a minute while
// it is missing or its URL changed. The fetch runs elsewhere; a composition only
// starts it and later takes the bytes that arrived, so it never waits for the network.
#include <strings.h>

#include "capture/element_download.h"
#include "capture/element_types.h"
#include "capture/overlay_element.h"
#include "capture/overlay_services.h"
#include "imaging/gdi_functions.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"
#include "platform/ticks.h"

namespace {

constexpr char kUserAgent[] = "Marrowfield Software (Marrowfield_Software)";
constexpr uint64_t kRetryMs = 60000;

// The name whose extension picks the decoder: Format when set, else the URL's path
// without its query or fragment ("cam.jpg?t=1" is a JPEG).
std::string DecoderName(const OVERLAYELEMENT& e, const std::string& url) {
  if (!e.Format.empty()) return e.Format;
  return url.substr(0, url.find_first_of("?#"));
}

void TakeDownload(OVERLAYELEMENT& e, COffscreenCanvas* dc) {
  if (!e.download) return;
  std::vector<uint8_t> data;
  std::string url;
  if (!e.download->TakeResult(data, url)) return;
  CImageWrapper picture;
  if (data.empty() || !picture.Decode(data.data(), data.size(), DecoderName(e, url).c_str())) return;
  auto cache = std::make_unique<COffscreenCanvas>();
  RECT r{0, 0, picture.GetWidth(), picture.GetHeight()};
  if (!cache->Create(dc, &r) || !picture.Draw(cache.get(), &r, 1)) return;
  e.cached = std::move(cache);
  e.PrevData = url;
}

void StartDownload(OVERLAYELEMENT& e) {
  IElementFetcher* fetcher = GetOverlayServices().fetcher;
  if (!fetcher || e.Data.empty()) return;
  const uint64_t now = platform::TickCount();
  if (now < e.NextDownloadTick) return;
  if (!e.download) e.download = std::make_shared<CElementDownload>();
  if (e.download->Busy()) return;
  e.download->MarkStarted(e.Data);
  if (!fetcher->Fetch(e.Data, kUserAgent, e.download)) e.download->Complete(kTransferFailed, {}, e.Data);
  e.NextDownloadTick = now + kRetryMs;
}

}  // namespace

void DrawInternetImageElement(const ElementDrawCall& call) {
  OVERLAYELEMENT& e = *call.element;
  TakeDownload(e, call.dc);
  if (!e.cached || !e.cached->IsCreated() || strcasecmp(e.Data.c_str(), e.PrevData.c_str()) != 0) StartDownload(e);
  if (e.F1 & kF1FillBackground) FillSolid(call.dc, &e.Rect, e.BackgroundColor);
  if (!e.cached || !e.cached->IsCreated()) {
    if (call.placeholder) DrawElementPlaceholder(call.dc, e.Rect);
    return;
  }
  RECT r = e.Rect;
  if (e.F1 & kF1KeepAspect) FitRectToAspect(&r, e.cached->Width(), e.cached->Height());
  DrawElementPicture(call, *e.cached, r, 1);
  DrawElementFrame3D(call.dc, r, e.F1);
}
