// Window helpers that every window of the setup shares, the wizard's pages
// and the machine selection dialog alike: the wait and arrow cursors, the
// centring of a top-level window.
#pragma once
#include <windows.h>

void guiWaitCursor();
void guiArrowCursor();
// Centres a window that has no parent on the full-screen client area.
void guiCenterOnScreen(HWND window);
