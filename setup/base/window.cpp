// The window helpers of base/window.h: one wait cursor and one centring for
// the wizard and the machine selection dialog.
#include "base/window.h"

void guiWaitCursor() { SetCursor(LoadCursorA(0, IDC_WAIT)); }
void guiArrowCursor() { SetCursor(LoadCursorA(0, IDC_ARROW)); }

void guiCenterOnScreen(HWND window)
{
    RECT r;
    if (GetParent(window) || !GetWindowRect(window, &r))
        return;
    int width = r.right - r.left, height = r.bottom - r.top;
    MoveWindow(window, (GetSystemMetrics(SM_CXFULLSCREEN) - width) / 2,
               (GetSystemMetrics(SM_CYFULLSCREEN) - height) / 2, width, height, FALSE);
}
