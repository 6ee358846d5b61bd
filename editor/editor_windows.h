#pragma once
// Plugs the overlay editor's windows into the main window's hooks: the Effects Editor the
// application owns, the edit window inside the view and the floating view windows.
// Interface thread only.

// Installs the hooks; the program calls it once before the main window is made.
void InstallEditorWindows();
