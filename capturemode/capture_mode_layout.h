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
};

// Largest size 0 (a typed text that is no number) stands for the default 800 x 600: a
// zero-sized layout would leave nothing to see or click.
CaptureModeLayout LayOutCaptureMode(QSize client, int xMax, int yMax);
