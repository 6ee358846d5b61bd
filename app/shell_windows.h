#pragma once
// Plugs the shell's own windows into the main window's hooks: the status popup of
// start-up and shutdown, the close prompt and the update check. Interface thread only.
class CMainFrame;

// Installs the hooks; the program calls it once before the main window is made.
void InstallShellWindows();
// The main window's view over its image list and change notifier, without an edit window
// yet (CZrView::OnInitialUpdate takes one).
class CZrView* CreateFrameView(CMainFrame& frame);
// The main window's update check (made on first use, owned by the main window).
class CDlgUpdateCheck* UpdateCheckOf(CMainFrame& frame);
