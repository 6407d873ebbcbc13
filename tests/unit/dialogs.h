// Drives a modal dialog that the testing thread runs: a helper thread waits
// for the dialog (a window of that thread holding a control of the given
// id), runs the script on it, then cancels whatever the script left open so
// that a failing test cannot hang. The script talks to the dialog with
// SendMessage, which the dialog's own message loop serves.
#pragma once
#include <windows.h>
#include <functional>
#include <string>

class DialogDriver {
public:
    DialogDriver(int controlId, std::function<void(HWND dialog)> script);
    ~DialogDriver(); // waits for the script
    bool ran();      // the dialog was found and the script ran to its end
private:
    static DWORD WINAPI run(void* self);
    int controlId_;
    std::function<void(HWND)> script_;
    DWORD ownerThread_;
    HANDLE thread_;
    volatile LONG ran_;
};

// What a dialog's control shows, and sending it the notification that a
// user's action would.
std::string controlText(HWND dialog, int id);
void sendCommand(HWND dialog, int id, int code);
