#pragma once
// Plugs the settings dialog and the setup wizard into the main window's hooks. The
// program calls it once before the main window is made. Interface thread only.
void InstallDialogs();
