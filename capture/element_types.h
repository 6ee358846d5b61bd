#pragma once
// One table of behaviour per overlay element type: its label, its insertion cursor,
// how it is drawn and sized. The overlay, the renderer, the element grid and the
// property pages read it, so a new type is added in one place.
#include <cstdint>

#include "imaging/gdi_types.h"

struct OVERLAYELEMENT;
class COffscreenCanvas;
struct SoftKeyMap;

// What one element's drawing gets.
struct ElementDrawCall {
  OVERLAYELEMENT* element;
  COffscreenCanvas* dc;  // the composed canvas
  RECT frame;            // the composed canvas's rect
  bool placeholder;      // draw the outline when there is nothing to show
  bool refresh;          // reload pictures and grab anew
  bool* covered;         // when given, set by a draw that put opaque pixels on the whole rect
  // With refresh: a picture file is read again only when it changed on disk or its
  // element may have been edited since it was read (its image's generation moved on).
  bool changedFilesOnly = false;
  uint64_t generation = 0;
};

struct ElementTypeInfo {
  enum NameKind { kNameFixed, kNameText, kNameFilePart };
  // What makes its drawing change besides an edit, a picture file or a device's frame.
  enum Changes {
    kWithEdits,   // nothing else
    kEachSecond,  // the clock (a time, a date, a measured value, a download due or arrived)
    kAlways,      // what it shows changes at any moment, unseen (the screen)
  };

  uint32_t type;
  const char* label;  // the fixed element-list label (kNameFixed)
  NameKind nameKind;
  uint32_t cursor;    // insertion cursor resource
  bool textKind;      // drawn as text; auto-sized to its text
  bool dataDrawn;     // Data is made anew at every drawing (a clock, a date, a measured value)
  bool mayCover;      // its drawing can hide all of its rect, which it then says through `covered`
  Changes changes;
  void (*draw)(const ElementDrawCall& call);
};

// The table entry of a type, or null for an unknown type.
const ElementTypeInfo* FindElementType(uint32_t type);

// Drawing functions, one per kind (element_*.cpp).
void DrawTextElement(const ElementDrawCall& call);
void DrawRectangleElement(const ElementDrawCall& call);
void DrawPictureFileElement(const ElementDrawCall& call);
void DrawVideoElement(const ElementDrawCall& call);
void DrawInternetImageElement(const ElementDrawCall& call);
void DrawScreenCaptureElement(const ElementDrawCall& call);

// Shared pieces of the renderer.
void DrawElementPlaceholder(COffscreenCanvas* dc, const RECT& rect);
void DrawElementFrame3D(COffscreenCanvas* dc, const RECT& rect, uint32_t f1);

// The size Data takes with the element's font and format (text kinds); false without a font engine.
bool MeasureElementText(OVERLAYELEMENT& element, int& width, int& height);

// Draws a picture of an element with the keying and translucency options of the element
// into target (the common picture drawing); the source is not changed.
// With keyMap: the source's kept soft-edge key map (a picture that stays the same).
bool DrawElementPicture(const ElementDrawCall& call, const COffscreenCanvas& source, const RECT& target, int stretch,
                        SoftKeyMap* keyMap = nullptr);

// Live video and screen capture: the source drawn into Rect (fitted to its aspect with
// F1 0x40), keyed and translucent as the element says, with the 3-D frame.
void DrawVideoSource(const ElementDrawCall& call, const COffscreenCanvas& source);
