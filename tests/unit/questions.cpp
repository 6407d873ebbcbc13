// Question-answering thread for unit tests.
#include "questions.h"
#include "resources/resource.h"
#include <algorithm>

QuestionAnswerer::QuestionAnswerer(std::vector<int> presses, bool tryClose)
    : presses_(presses), tryClose_(tryClose), ownerThread_(GetCurrentThreadId()), stop_(0)
{
    InitializeCriticalSection(&lock_);
    thread_ = CreateThread(0, 0, run, this, 0, 0);
}

QuestionAnswerer::~QuestionAnswerer()
{
    InterlockedExchange(&stop_, 1);
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
    DeleteCriticalSection(&lock_);
}

std::vector<SeenQuestion> QuestionAnswerer::questions()
{
    EnterCriticalSection(&lock_);
    std::vector<SeenQuestion> copy = seen_;
    LeaveCriticalSection(&lock_);
    return copy;
}

namespace {
BOOL CALLBACK findQuestion(HWND hwnd, LPARAM param)
{
    char name[32];
    if (IsWindowVisible(hwnd) && GetClassNameA(hwnd, name, sizeof name) && !lstrcmpA(name, "#32770") &&
        GetDlgItem(hwnd, IDC_QUESTION)) {
        *(HWND*)param = hwnd;
        return FALSE;
    }
    return TRUE;
}

std::wstring wideText(HWND dialog, int id)
{
    WCHAR text[256] = L"";
    GetDlgItemTextW(dialog, id, text, 256);
    return text;
}
} // namespace

DWORD WINAPI QuestionAnswerer::run(void* param)
{
    QuestionAnswerer* self = (QuestionAnswerer*)param;
    HWND last = 0;
    while (!self->stop_) {
        HWND found = 0;
        EnumThreadWindows(self->ownerThread_, findQuestion, (LPARAM)&found);
        if (found && found != last) {
            Sleep(50);
            SeenQuestion seen;
            char caption[512], text[2048];
            GetWindowTextA(found, caption, sizeof caption);
            GetDlgItemTextA(found, IDC_QUESTION, text, sizeof text);
            seen.caption = caption;
            seen.text = text;
            seen.yes = wideText(found, IDYES);
            seen.no = wideText(found, IDNO);
            seen.yesToAll = wideText(found, IDC_YES_TO_ALL);
            HICON shown = (HICON)SendDlgItemMessageA(found, IDC_QUESTION_ICON, STM_GETIMAGE, IMAGE_ICON, 0);
            seen.questionIcon = shown && shown == LoadIconA(0, IDI_QUESTION);
            seen.owner = GetWindow(found, GW_OWNER);
            seen.stayedOpen = true;
            if (self->tryClose_) {
                PostMessageA(found, WM_KEYDOWN, VK_ESCAPE, 0);
                SendMessageA(found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                SendMessageA(found, WM_CLOSE, 0, 0);
                Sleep(200);
                seen.stayedOpen = IsWindow(found) && IsWindowVisible(found);
            }
            EnterCriticalSection(&self->lock_);
            size_t index = self->seen_.size();
            self->seen_.push_back(seen);
            LeaveCriticalSection(&self->lock_);
            last = found;
            int press = self->presses_.empty() ? IDNO : self->presses_[std::min(index, self->presses_.size() - 1)];
            if (press == kPressEnter)
                PostMessageA(found, WM_KEYDOWN, VK_RETURN, 0);
            else
                PostMessageA(GetDlgItem(found, press), BM_CLICK, 0, 0);
        }
        Sleep(20);
    }
    return 0;
}
