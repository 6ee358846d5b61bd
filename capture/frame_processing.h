#pragma once
#include <string>

struct DRIVERINFO;

// What the per-frame work found, for the frame handler to act on (status text, sound,
// motion notices) on its own terms.
struct DRIVERFRAMERESULT {
  bool processed = false;  // the record had a frame canvas
  bool motion = false;     // the detector reported motion in this frame
  bool playSound = false;  // motion with the motion-sound bit
  // The wave file to play; empty means the built-in motion sound (resource 210).
  std::string soundFile;
};

// The per-frame work of the main window's frame handler on one driver's new frame:
// plain drawing options, motion detection with the motion map, the driver's effects
// and frame averaging. Runs on the grab thread inside the frame callback (the frame
// lock is then already held; it is taken again here for other callers).
bool ProcessDriverFrame(DRIVERINFO* info, DRIVERFRAMERESULT* result);
