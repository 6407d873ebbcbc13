// The finish page: reports success and offers the post-install actions; the
// ticked ones are marked on Finish and carried out after the wizard.
#include "wizard/wizard.h"
#include "wizard/pages.h"
#include "base/messages.h"
#include "resources/resource.h"

namespace {
int isServiceStart(const PostInstallEntry& slot) { return slot.command[0] == 'S' || slot.command[0] == 's'; }

void activate(HWND page)
{
    PostMessageA(GetParent(page), PSM_CANCELTOCLOSE, 0, 0);
    guiLoadRunAfter();
    int shown = 0;
    for (int i = 0; i < SETUP_MAX_RUN_AFTER; i++) {
        const PostInstallEntry& slot = g_setup.runAfter[i];
        if (!slot.caption[0])
            continue;
        SetDlgItemTextA(page, IDC_RUN_FIRST + i, slot.caption);
        CheckDlgButton(page, IDC_RUN_FIRST + i, BST_UNCHECKED);
        // Services exist only on the Windows NT family.
        if (!g_setup.windowsNt && isServiceStart(slot))
            continue;
        ShowWindow(GetDlgItem(page, IDC_RUN_FIRST + i), SW_SHOWNORMAL);
        shown++;
    }
    if (shown)
        ShowWindow(GetDlgItem(page, IDC_RUN_HEADING), SW_SHOWNORMAL);
}

void markTicked(HWND page)
{
    g_setup.ownerWindow = 0;
    for (int i = 0; i < SETUP_MAX_RUN_AFTER; i++)
        if (g_setup.runAfter[i].caption[0] && IsDlgButtonChecked(page, IDC_RUN_FIRST + i) == BST_CHECKED)
            g_setup.runAfter[i].selected = 1;
}
void init(HWND page)
{
    guiSetTitleFont(page, IDC_TITLE);
    SetDlgItemTextA(page, IDC_TITLE, Localized("Installation finished succesfully!", "Установка завершена!"));
    SetDlgItemTextA(page, IDC_RUN_HEADING,
                    Localized("Select actions to execute after quitting setup program.",
                              "Выберите действия по окончании установки:"));
}

INT_PTR next(HWND)
{
    g_setup.ownerWindow = 0;
    return FALSE;
}

// The page leaves the sheet's title as the ready page set it.
const PageHandlers kFinish = {PSWIZB_FINISH, init, 0, activate, next, markTicked};
} // namespace

INT_PTR CALLBACK guiFinishPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    return guiPageProcedure(kFinish, page, message, wParam, lParam);
}

