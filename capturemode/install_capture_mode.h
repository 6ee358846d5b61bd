#pragma once
// Plugs the capture mode's windows into the main window's hooks: the capture mode window
// (entered by its command and at start-up), its e-mail command in the main window's place,
// and the setup dialog. The program calls it once before the main window is made.
// Interface thread only.
void InstallCaptureModeWindows();
