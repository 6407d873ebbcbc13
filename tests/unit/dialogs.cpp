// Modal-dialog driving thread for unit tests.
#include "dialogs.h"
#include "answering.h"
#include <string>

// Runs a test's script on a dialog from a helper thread, while the testing thread is busy in the
// dialog's own loop. The search begins at construction, so the driver is made before the dialog
// opens. ran_ carries the outcome back to the testing thread.
DialogDriver::DialogDriver(int controlId, std::function<void(HWND)> script)
    : controlId_(controlId), script_(script), ownerThread_(GetCurrentThreadId()), ran_(0)
{
    thread_ = CreateThread(0, 0, run, this, 0, 0);
}

DialogDriver::~DialogDriver()
{
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
}

// The script may end the dialog before it returns: wait for the thread to
// finish its bookkeeping before asking.
bool DialogDriver::ran()
{
    WaitForSingleObject(thread_, 15000);
    return ran_ != 0;
}

DWORD WINAPI DialogDriver::run(void* param)
{
    DialogDriver* self = (DialogDriver*)param;
    HWND found = 0;
    // 500 tries 20 ms apart: after about ten seconds without the dialog the thread ends and ran_
    // stays 0.
    for (int waited = 0; waited < 10000 && !found; waited += 20) {
        found = findThreadWindow(self->ownerThread_, self->controlId_, false);
        if (!found)
            Sleep(20);
    }
    if (!found)
        return 0;
    self->script_(found);
    InterlockedExchange(&self->ran_, 1);
    if (IsWindow(found))
        PostMessageA(found, WM_COMMAND, IDCANCEL, 0);
    return 0;
}

std::string controlText(HWND dialog, int id)
{
    char text[2048] = "";
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

void sendCommand(HWND dialog, int id, int code)
{
    // Sent, not posted: the dialog has handled the command when this returns.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code), (LPARAM)GetDlgItem(dialog, id));
}
