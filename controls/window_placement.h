#pragma once
// A top-level window's placement in the main settings ("Positions", "RemoteVideoPos"): the
// store's own record of the normal rectangle and the maximised, minimised and topmost states.
// Interface thread only; the store's mutex is taken for the read or the write.
class CConfigFile;
class QWidget;

namespace ui {

// Stores the window's placement under the name in the group; false without a store or name.
bool SaveWindowPlacement(CConfigFile* settings, const QWidget* window, const char* group, const char* name,
                         bool positionOnly);
// Applies a stored placement (position and size, and unless skipShow the maximised state;
// with restoreTopmost the stored topmost state too); false, window unchanged, when nothing
// usable is stored.
bool RestoreWindowPlacement(CConfigFile* settings, QWidget* window, const char* group, const char* name,
                            bool restoreSize, bool skipShow, bool restoreTopmost = false);

}  // namespace ui
