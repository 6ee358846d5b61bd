// Dragging an element across a 640 x 480 image of six elements in the edit window (offscreen
// platform): each mouse move writes the element's rectangle under the image's lock,
// recomposes the image and repaints the window. Measured side by side, in alternating
// rounds of the same run, with composing the same image alone.
// Usage: bench_editor_drag [rounds, default 7] [moves per round, default 300]
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture/image_list.h"
#include "capture/overlay.h"
#include "capture/overlay_element.h"
#include "controls/ui_thread.h"
#include "editor/overlay_edit_wnd.h"
#include "foundation/path_utils.h"
#include "imaging/image_wrapper.h"
#include "imaging/offscreen_canvas.h"

namespace {

// Times two things over the same image of six elements: composing it alone, and dragging one
// element through the edit window. main builds the image list and the window in a scratch folder.
// In each round it then calls UpdateImage a number of times and sends the same number of synthetic
// mouse moves. Each half gives one average per round, and the medians of those averages are
// printed with their ratio. The window's paint counter is read around the drag, and too few
// repaints turn the exit code to 1.
double NowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

// Ignores each notice from the window, so a drag is timed without the cost of a property list or
// an overlay bar. The window is handed a reference to it, so it is declared before the window's
// parent and outlives both.
class QuietOwner final : public IEditWindowOwner {
 public:
  void OnElementChanged(int) override {}
  void ShowElementProperties(int) override {}
  void RefreshProperties() override {}
  void RedrawOverlayBar() override {}
  uint32_t FixedDrawingOrder() override { return 1; }
  std::string ProgramFolder() override { return {}; }
};

// Needs image->Rect to be set already, since it is copied into the element's Scale.
void Add(IMGINFO* image, uint32_t type, RECT r, const char* data, const char* format = "") {
  OVERLAYELEMENT e;
  e.Type = type;
  e.Rect = r;
  e.Scale = image->Rect;
  e.Data = data;
  e.Format = format;
  e.Color = 0xFFFFFF;
  e.BackgroundColor = 0x305070;
  e.Flags = 0x300125;
  e.Shadow = 1;
  e.Font.lfHeight = -28;
  std::strcpy(e.Font.lfFaceName, "DejaVu Sans");
  if (type == kElementWatermark) e.Translucency = 7500;
  image->overlay->AddElement(&e);
}

// A move names no button of its own but reports the left one as held, which is how Qt describes a
// drag. sendEvent returns only after the handler has run, so the handler's work falls inside the
// caller's timing.
void Move(QWidget* w, QPoint p) {
  QMouseEvent move(QEvent::MouseMove, QPointF(p), QPointF(w->mapToGlobal(p)), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(w, &move);
}
void Button(QWidget* w, QPoint p, bool down) {
  // The second button argument is the state after the event, so a release no longer lists the left
  // button.
  QMouseEvent e(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, QPointF(p), QPointF(w->mapToGlobal(p)),
                Qt::LeftButton, down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Sorts its own copy, so the caller's order stays. It needs at least one value, which the minimum
// of one round ensures; with an even count it takes the upper middle, index 2 of 4.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is no number, so such an argument becomes 1 round, or 10 moves
  // below.
  const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  const int moves = argc > 2 ? std::max(10, atoi(argv[2])) : 300;
  // Qt picks its platform when QApplication is built, so this has to come first; the final 1
  // replaces a value already set.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char folderTemplate[] = "/tmp/peltrane-bench-drag-XXXXXX";
  if (!mkdtemp(folderTemplate)) return 1;
  const std::string folder = folderTemplate;
  setenv("PELTRANE_HOME", folder.c_str(), 1);
  QApplication app(argc, argv);
  ui::InitUiThread();
  int rc = 0;
  {
    // Two pictures for the picture elements.
    CImageWrapper picture;
    picture.Canvas().Create(nullptr, 0, 0, 160, 120);
    picture.Canvas().FillNoise(nullptr, 0x4080C0, 40);
    const std::string pictureFile = BuildPath(folder, "overlay.bmp");
    picture.Save(pictureFile.c_str());

    CImgList images;
    IMGINFO* image = images.AddImage("Drag");
    image->Rect = RECT{0, 0, 640, 480};
    image->BckColor = 0x202020;
    images.SetCurrentPosition(0);
    Add(image, kElementRectangle, RECT{20, 20, 140, 100}, "");
    Add(image, kElementText, RECT{200, 20, 620, 70}, "Peltrane live pictures");
    Add(image, kElementTime, RECT{20, 420, 220, 460}, "", "%h:%m:%s");
    Add(image, kElementDate, RECT{400, 420, 620, 460}, "", "%w, %b %D, %Y");
    Add(image, kElementImageFile, RECT{240, 160, 400, 280}, pictureFile.c_str());
    Add(image, kElementWatermark, RECT{440, 160, 600, 280}, pictureFile.c_str());
    images.UpdateImage(0, false);

    QuietOwner owner;
    QWidget view;
    view.resize(700, 540);
    auto* wnd = new COverlayEditWnd(images, owner, &view);
    view.show();
    wnd->UpdateLayout(view.width(), view.height());
    wnd->show();
    // Handles the events left over from showing the window before the clock starts.
    QApplication::processEvents();

    std::vector<double> composeMs, dragMs;
    for (int round = 0; round < rounds; ++round) {
      double t0 = NowMs();
      for (int i = 0; i < moves; ++i) images.UpdateImage(0, false);
      composeMs.push_back((NowMs() - t0) / moves);

      // The rectangle, grabbed by its inside, swept across the picture and back.
      const QPoint grab(60, 60);
      Button(wnd, grab, true);
      const uint64_t paintsBefore = wnd->Paints();
      t0 = NowMs();
      for (int i = 0; i < moves; ++i) {
        // A sweep of 200 moves: dx climbs by 4 to 396 at phase 99, peaks at 400 at phase 100 and
        // falls to 4 at phase 199, while dy runs from 0 to 294 every 50 moves. Each move thus
        // lands on a different point from the one before.
        const int phase = i % 200;
        const int dx = phase < 100 ? phase * 4 : (200 - phase) * 4;
        Move(wnd, grab + QPoint(dx, (i % 50) * 6));
      }
      dragMs.push_back((NowMs() - t0) / moves);
      const uint64_t paints = wnd->Paints() - paintsBefore;
      Move(wnd, grab);  // back where the next round takes it
      Button(wnd, grab, false);
      // With 300 moves at least 270 repaints are expected. A drag that did not repaint would look
      // cheap, so the run is marked as failed, though the remaining rounds still go on.
      if (paints < static_cast<uint64_t>(moves) * 9 / 10) {
        std::fprintf(stderr, "only %llu repaints for %d moves\n", static_cast<unsigned long long>(paints), moves);
        rc = 1;
      }
    }
    const double compose = Median(composeMs), drag = Median(dragMs);
    std::printf("edit window drag, 640x480 image of 6 elements, %d rounds x %d moves (medians)\n", rounds, moves);
    std::printf("  composition alone : %.3f ms  (%.0f /s)\n", compose, 1000.0 / compose);
    std::printf("  drag move         : %.3f ms  (%.0f moves/s)\n", drag, 1000.0 / drag);
    std::printf("  ratio drag/compose: %.2f\n", drag / compose);
    // Deleting the child takes it off view's list, so view's destructor does not free it again.
    delete wnd;
  }
  // The block above has closed, so the window and the images are gone before the UI thread support
  // is shut down.
  ui::ShutdownUiThread();
  std::filesystem::remove_all(folder);
  return rc;
}
