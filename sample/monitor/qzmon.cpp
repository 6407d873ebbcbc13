// Stand-in for the product's plant monitor: a window that shows which
// installation it was started from, so that a test can tell that the setup
// started it after the installation (a post-install offer).
#include <windows.h>

static LRESULT CALLBACK monitorProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show)
{
    WNDCLASSA kind = {};
    kind.lpfnWndProc = monitorProc;
    kind.hInstance = instance;
    kind.hCursor = LoadCursorA(0, IDC_ARROW);
    kind.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    kind.lpszClassName = "QzMonitor";
    if (!RegisterClassA(&kind))
        return 1;
    char self[MAX_PATH] = "";
    GetModuleFileNameA(0, self, sizeof self);
    char caption[MAX_PATH + 32];
    wsprintfA(caption, "QZ plant monitor - %s", self);
    HWND window = CreateWindowA("QzMonitor", caption, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 480, 200,
                                0, 0, instance, 0);
    if (!window)
        return 1;
    ShowWindow(window, show);
    MSG message;
    while (GetMessageA(&message, 0, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}
