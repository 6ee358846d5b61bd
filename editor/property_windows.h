#pragma once
// Plugs the editor's property windows into the program: the "Properties" window's page sets,
// the element panel, the image list strip, and the edit context over the application object.
// Interface thread only.

// Installs the hooks and the edit context; the program calls it once before the main window
// is made.
void InstallPropertyWindows();
