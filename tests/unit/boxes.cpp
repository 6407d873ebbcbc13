// Message-box answering thread for unit tests.
#include "boxes.h"

BoxAnswerer::BoxAnswerer(int button) : BoxAnswerer(button, 0, 0) {}

BoxAnswerer::BoxAnswerer(int button, void (*before)(void*), void* context)
    : button_(button), before_(before), context_(context), ownerThread_(GetCurrentThreadId()), stop_(0)
{
    InitializeCriticalSection(&lock_);
    thread_ = CreateThread(0, 0, run, this, 0, 0);
}

BoxAnswerer::~BoxAnswerer()
{
    InterlockedExchange(&stop_, 1);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    DeleteCriticalSection(&lock_);
}

std::vector<SeenBox> BoxAnswerer::boxes()
{
    EnterCriticalSection(&lock_);
    std::vector<SeenBox> copy = seen_;
    LeaveCriticalSection(&lock_);
    return copy;
}

namespace {
struct Search {
    HWND found;
};
BOOL CALLBACK findBox(HWND hwnd, LPARAM param)
{
    char name[32];
    if (IsWindowVisible(hwnd) && GetClassNameA(hwnd, name, sizeof name) && !lstrcmpA(name, "#32770") &&
        GetDlgItem(hwnd, 0xFFFF)) {
        ((Search*)param)->found = hwnd;
        return FALSE;
    }
    return TRUE;
}
} // namespace

DWORD WINAPI BoxAnswerer::run(void* param)
{
    BoxAnswerer* self = (BoxAnswerer*)param;
    HWND last = 0;
    while (!self->stop_) {
        Search search = {0};
        EnumThreadWindows(self->ownerThread_, findBox, (LPARAM)&search);
        if (search.found && search.found != last) {
            Sleep(50);
            char caption[512], text[2048];
            WCHAR wideCaption[512];
            GetWindowTextA(search.found, caption, sizeof caption);
            GetWindowTextW(search.found, wideCaption, 512);
            GetDlgItemTextA(search.found, 0xFFFF, text, sizeof text);
            EnterCriticalSection(&self->lock_);
            self->seen_.push_back({caption, text, wideCaption, GetWindow(search.found, GW_OWNER)});
            LeaveCriticalSection(&self->lock_);
            last = search.found;
            if (self->before_)
                self->before_(self->context_);
            // A box without that button (an error after a question) gets OK.
            HWND button = GetDlgItem(search.found, self->button_);
            PostMessageA(button ? button : GetDlgItem(search.found, IDOK), BM_CLICK, 0, 0);
        }
        Sleep(20);
    }
    return 0;
}
