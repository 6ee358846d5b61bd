#pragma once
// Where the capture mode window's controls go for a client size: the client cut to at
// most the largest size ("XMax" x "YMax") and centred; the picture lists, check boxes,
// colour boxes and slider along its left and bottom edges, the preview over the rest of
// the top and the button strip in the band below the preview.
#include <QRect>
#include <QSize>

struct CaptureModeLayout {
  QRect area;  // the cut, centred client
  QRect preview, strip;
  QRect frameCheck, frameList, backgroundCheck, backgroundList;
  QRect maskCheck, maskLabel, maskColor, keyLabel, keyColor, tolerance;
  QRect toleranceLabel, toleranceValue;  // "Tolerance" before the slider, its number after it
};

// The window's least size. A largest size below it (an old or hand-edited settings file)
// counts as this: a smaller layout would cut off the buttons that lead out of capture mode.
constexpr int kCaptureModeMinWidth = 640;
constexpr int kCaptureModeMinHeight = 480;

// Largest size 0 (a typed text that is no number) stands for the default 800 x 600: a
// zero-sized layout would leave nothing to see or click.
// `text` is the room a label and a check box need in the window's font: the widest
// label's width and a row's height. The two picture lists share the band's width left of
// the colour and tolerance column.
CaptureModeLayout LayOutCaptureMode(QSize client, int xMax, int yMax, QSize text = QSize(80, 20));
