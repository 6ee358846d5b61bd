#pragma once

// Plugs every interface floor's windows into the main window's hooks: the shell's own, the
// dialogs, the property windows, the driver dialogs, the HTML publisher's, capture mode's and
// the editor's. The program does it once at start-up; a test of the windows does it the same way.
void InstallProgramWindows();
