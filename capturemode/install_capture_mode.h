#pragma once
// Plugs the capture mode's setup dialog into the main window's hooks. The program calls
// it once before the main window is made. Interface thread only.
void InstallCaptureModeWindows();
