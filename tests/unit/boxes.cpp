// Message-box answering thread for unit tests.
#include "boxes.h"

BoxAnswerer::BoxAnswerer(int button) : BoxAnswerer(button, 0, 0) {}

// The text of a message box is its static control of id -1.
BoxAnswerer::BoxAnswerer(int button, void (*before)(void*), void* context)
    : button_(button), before_(before), context_(context),
      answerer_(0xFFFF, [this](HWND box) { return read(box); }, [this](HWND box, size_t) { press(box); })
{
}

SeenBox BoxAnswerer::read(HWND box)
{
    char caption[512], text[2048];
    WCHAR wideCaption[512];
    GetWindowTextA(box, caption, sizeof caption);
    GetWindowTextW(box, wideCaption, 512);
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    return {caption, text, wideCaption, GetWindow(box, GW_OWNER)};
}

void BoxAnswerer::press(HWND box)
{
    if (before_)
        before_(context_);
    // A box without that button (an error after a question) gets OK.
    HWND button = GetDlgItem(box, button_);
    PostMessageA(button ? button : GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
}
