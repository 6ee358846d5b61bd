#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

#include "imaging/gdi_types.h"

class COffscreenCanvas;

// The motion state of one capture driver. The detector runs on the driver's grab
// thread inside the per-frame work; other threads (the publishing thread's motion
// trigger, the motion settings page) read the levels and the detection stamp and set
// the switches and thresholds, all atomic; the working data belongs to the detecting
// thread.
struct MotionDetectorState {
  std::atomic<uint32_t> enabled{0};  // "EnableMotionDetection"
  uint32_t cellStep = 0;  // grid spacing in pixels
  uint32_t weight = 0;    // averaging weight w
  uint32_t noise = 0;     // a change at or below this is ignored
  std::atomic<uint32_t> scanType{0};  // map style: 0 outlined boxes, else dots
  std::atomic<int32_t> thBright{0};   // 0-1000; 1000 or more switches the brightness test off
  std::atomic<int32_t> brightnessLevel{0};
  std::atomic<int32_t> thMotion{0};   // 0-1000; 1000 or more switches the motion test off
  std::atomic<int32_t> motionLevel{0};
  std::atomic<uint32_t> detectionStamp{0};  // the global counter at the last detection
  std::vector<int32_t> averages;            // running grey level per cell
  std::vector<int32_t> changes;             // smoothed change per cell
  int32_t peakChange = 0;
  uint32_t cellCount = 0;
  int32_t columns = 0;
  int32_t rows = 0;
  uint32_t passes = 0;
};

// Every detection of every driver advances this counter: the time base of detection stamps.
uint32_t GetMotionCounter();

void MotionInit(MotionDetectorState* state);
void MotionFree(MotionDetectorState* state);
// Scores the frame inside rect; true when it shows motion (or a brightness change).
bool MotionDetect(MotionDetectorState* state, const COffscreenCanvas* dc, const RECT* rect);
// Draws the per-cell change map over rect's size, from the canvas's origin.
bool MotionDrawMap(MotionDetectorState* state, COffscreenCanvas* dc, const RECT* rect);
