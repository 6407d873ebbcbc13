// What the helpers that answer the testing thread's windows share: finding
// such a window, and a helper thread that reads and answers each new dialog
// of that thread once.
#pragma once
#include <windows.h>
#include <functional>
#include <vector>

struct ThreadWindowSearch {
    int controlId;
    bool dialogClass;
    HWND found;
};

inline BOOL CALLBACK threadWindowStep(HWND hwnd, LPARAM param)
{
    ThreadWindowSearch* search = (ThreadWindowSearch*)param;
    char name[32];
    if (!IsWindowVisible(hwnd) || !GetDlgItem(hwnd, search->controlId))
        return TRUE;
    if (search->dialogClass && !(GetClassNameA(hwnd, name, sizeof name) && !lstrcmpA(name, "#32770")))
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

// The first visible window of thread holding a control of id controlId; with
// dialogClass only a window of the dialog class. Null when there is none.
inline HWND findThreadWindow(DWORD thread, int controlId, bool dialogClass)
{
    ThreadWindowSearch search = {controlId, dialogClass, 0};
    EnumThreadWindows(thread, threadWindowStep, (LPARAM)&search);
    return search.found;
}

// Watches, from a helper thread, the dialogs of the thread that makes it:
// each new one holding the control keyId gets 50 ms to show, then read()
// says what it shows, that is recorded, and press(dialog, index) answers it
// (index counts the dialogs from 0). Stops when destroyed.
template <class Seen>
class DialogAnswerer {
public:
    DialogAnswerer(int keyId, std::function<Seen(HWND dialog)> read, std::function<void(HWND dialog, size_t index)> press)
        : keyId_(keyId), read_(read), press_(press), ownerThread_(GetCurrentThreadId()), stop_(0)
    {
        InitializeCriticalSection(&lock_);
        thread_ = CreateThread(0, 0, run, this, 0, 0);
    }
    ~DialogAnswerer()
    {
        InterlockedExchange(&stop_, 1);
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
        DeleteCriticalSection(&lock_);
    }
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    std::vector<Seen> seen() // what was answered so far
    {
        EnterCriticalSection(&lock_);
        std::vector<Seen> copy = seen_;
        LeaveCriticalSection(&lock_);
        return copy;
    }

private:
    static DWORD WINAPI run(void* param)
    {
        DialogAnswerer* self = (DialogAnswerer*)param;
        HWND last = 0;
        while (!self->stop_) {
            HWND found = findThreadWindow(self->ownerThread_, self->keyId_, true);
            if (found && found != last) {
                Sleep(50);
                Seen seen = self->read_(found);
                EnterCriticalSection(&self->lock_);
                size_t index = self->seen_.size();
                self->seen_.push_back(seen);
                LeaveCriticalSection(&self->lock_);
                last = found;
                self->press_(found, index);
            }
            Sleep(20);
        }
        return 0;
    }

    int keyId_;
    std::function<Seen(HWND)> read_;
    std::function<void(HWND, size_t)> press_;
    DWORD ownerThread_;
    HANDLE thread_;
    volatile LONG stop_;
    CRITICAL_SECTION lock_;
    std::vector<Seen> seen_;
};
