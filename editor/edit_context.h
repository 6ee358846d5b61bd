#pragma once
// What the editor's windows and pages ask of the program: the image being edited, the edit
// window's selected element, the one notifier after an edit and the main settings. The
// program sets it to an adapter over the application object; tests set a fake. Interface
// thread only.
#include <cstdint>

class CConfigFile;
class CDriverInfoList;
class CImgList;
struct IMGINFO;
struct OVERLAYELEMENT;

class IEditContext {
 public:
  virtual ~IEditContext() = default;
  // The current image; null when there are no images.
  virtual IMGINFO* CurrentImage() = 0;
  // The edit window's selected element; may be null.
  virtual OVERLAYELEMENT* SelectedElement() = 0;
  // The change notifier after every edit (recompose, refresh the views); grab 1 takes a
  // fresh frame for a live-video background first.
  virtual void OnElementChanged(int grab) = 0;
  // The main settings ("Default.mfp").
  virtual CConfigFile& Settings() = 0;

  // Selects an element of the current image in the edit window (null clears); the edit
  // window then reports the selection change as it does for a click.
  virtual void SelectElement(OVERLAYELEMENT* /*element*/) {}
  // The main window's image list and capture devices; null where the program has none.
  virtual CImgList* Images() { return nullptr; }
  virtual CDriverInfoList* Drivers() { return nullptr; }
  // The main window's delayed refresh, due `ms` milliseconds from now.
  virtual void DelayRefresh(uint32_t /*ms*/) {}
  // The edit window lays itself out again after the image's size changed.
  virtual void RelayoutEditWindow() {}
  // Connects and runs the capture drivers the current image needs (CMainFrame::StartCapture).
  virtual void StartCapture() {}
};

// Null until the program (or a test) sets one.
IEditContext* EditContext();
void SetEditContext(IEditContext* context);
