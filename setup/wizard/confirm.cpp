// The Yes / No / Yes to all question, for questions that may come many times
// in one operation. It only asks: a caller that is told Yes to all remembers it.
#include "wizard/wizard.h"
#include "base/messages.h"
#include "resources/resource.h"
#include <string.h>

namespace {
// Lives in guiYesNoAll's frame; the dialog finds it in its user data.
struct Question {
    int answered;
    int answer; // 1 Yes, 0 No, -1 Yes to all
    char caption[128];
    char text[SETUP_MESSAGE_CHARS + 1];
};

// Only the three buttons end the question: Escape and the close box send
// IDCANCEL, which is left alone.
INT_PTR CALLBACK questionProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        Question* question = (Question*)lParam;
        SetWindowLongPtrA(dialog, GWLP_USERDATA, (LONG_PTR)question);
        SetWindowTextA(dialog, question->caption);
        SetDlgItemTextA(dialog, IDC_QUESTION, question->text);
        SendDlgItemMessageA(dialog, IDC_QUESTION_ICON, STM_SETIMAGE, IMAGE_ICON,
                            (LPARAM)LoadIconA(0, IDI_QUESTION));
        return FALSE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    int answer;
    switch (LOWORD(wParam)) {
    case IDYES:
        answer = 1;
        break;
    case IDNO:
        answer = 0;
        break;
    case IDC_YES_TO_ALL:
        answer = -1;
        break;
    default:
        return FALSE;
    }
    Question* question = (Question*)GetWindowLongPtrA(dialog, GWLP_USERDATA);
    question->answer = answer;
    question->answered = 1;
    EndDialog(dialog, 0);
    return TRUE;
}
} // namespace

int guiYesNoAll(const char* caption, const char* question)
{
    Question asked;
    memset(&asked, 0, sizeof asked);
    if (caption)
        lstrcpynA(asked.caption, caption, sizeof asked.caption);
    if (question)
        lstrcpynA(asked.text, question, sizeof asked.text);
    // The wide call: an ANSI dialog gets its controls' texts through the ANSI
    // code page, which turns the Cyrillic buttons into question marks on a
    // system with another code page.
    DialogBoxParamW(g_setup.moduleInstance, MAKEINTRESOURCEW(IDD_YES_NO_ALL), g_setup.ownerWindow, questionProc,
                    (LPARAM)&asked);
    if (asked.answered)
        return asked.answer;
    AskUser("Cannot show dialog - the answer is NO!", "guiYesNoAll", MB_ICONERROR);
    return 0;
}
