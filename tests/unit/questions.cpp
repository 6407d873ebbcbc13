// Question-answering thread for unit tests.
#include "questions.h"
#include "resources/resource.h"
#include <algorithm>

// Supplies DialogAnswerer with the two steps for a question: read() records what it shows, press()
// answers it. Both run on the helper thread, which starts when answerer_ is built, after presses_
// and tryClose_ are set.
QuestionAnswerer::QuestionAnswerer(std::vector<int> presses, bool tryClose)
    : presses_(presses), tryClose_(tryClose),
      answerer_(IDC_QUESTION, [this](HWND question) { return read(question); },
                [this](HWND question, size_t index) { press(question, index); })
{
}

namespace {
std::wstring wideText(HWND dialog, int id)
{
    WCHAR text[256] = L"";
    GetDlgItemTextW(dialog, id, text, 256);
    return text;
}
} // namespace

SeenQuestion QuestionAnswerer::read(HWND found)
{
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
    // LoadIconA gives the shared system icon, so comparing handles is enough.
    seen.questionIcon = shown && shown == LoadIconA(0, IDI_QUESTION);
    seen.owner = GetWindow(found, GW_OWNER);
    seen.stayedOpen = true;
    if (tryClose_) {
        // Escape is posted because the dialog's message loop must translate the key; the pause
        // gives it time to do so.
        PostMessageA(found, WM_KEYDOWN, VK_ESCAPE, 0);
        SendMessageA(found, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        SendMessageA(found, WM_CLOSE, 0, 0);
        Sleep(200);
        seen.stayedOpen = IsWindow(found) && IsWindowVisible(found);
    }
    return seen;
}

void QuestionAnswerer::press(HWND found, size_t index)
{
    // With presses {IDYES, IDNO}, index 0 gives IDYES, and 1, 2 and later give IDNO. An empty list
    // answers IDNO.
    int press = presses_.empty() ? IDNO : presses_[std::min(index, presses_.size() - 1)];
    if (press == kPressEnter)
        PostMessageA(found, WM_KEYDOWN, VK_RETURN, 0);
    else
        PostMessageA(GetDlgItem(found, press), BM_CLICK, 0, 0);
}
