// The ready page: waits for Next, then becomes the progress page on which
// the install sequence runs with its status line and progress bar.
#include "wizard/wizard.h"
#include "wizard/pages.h"
#include "wizard/choices.h"
#include "base/messages.h"
#include "base/window.h"
#include "resources/resource.h"

namespace {
void activate(HWND page)
{
    SetDlgItemTextA(page, IDC_READY_TEXT,
                    setupFormat(Localized("Everything is ready for installation of %s", "Все готово к установке %s"),
                                g_setup.productLongName));
    SetDlgItemTextA(page, IDC_READY_STATUS,
                    Localized("Press [>] to proceed or [Cancel] to quit.",
                              "Для продолжения инсталляции  нажмите [>], для отказа  [Cancel/Отмена]."));
}

INT_PTR install(HWND page)
{
    PostMessageA(GetParent(page), PSM_SETWIZBUTTONS, 0, PSWIZB_NEXT); // no way back once it runs
    SetDlgItemTextA(page, IDC_READY_TEXT, Localized("Installation in progress!", "Внимание, идет установка!"));
    SetDlgItemTextA(page, IDC_READY_STATUS, "");
    ShowWindow(GetDlgItem(page, IDC_READY_ICON), SW_HIDE);
    ShowWindow(GetDlgItem(page, IDC_WORKING_ICON), SW_SHOWNORMAL);
    UpdateWindow(page);
    g_setup.statusLine = GetDlgItem(page, IDC_READY_STATUS);
    guiWaitCursor();
    g_setup.progressBar = GetDlgItem(page, IDC_PROGRESS);
    int installed = guiInstall();
    g_setup.progressBar = 0;
    guiArrowCursor();
    ShowStatus("");
    g_setup.statusLine = 0;
    if (installed)
        return FALSE;
    SetDlgItemTextA(page, IDC_READY_TEXT, "");
    guiReportInstallAborted();
    guiEndWizard(page); // closes the finish page as soon as it is shown
    return FALSE;
}

void init(HWND page) { guiSetSheetTitle(page, 1); }

const PageHandlers kReady = {PSWIZB_BACK | PSWIZB_NEXT, init, 0, activate, install, 0};
} // namespace

INT_PTR CALLBACK guiReadyPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    return guiPageProcedure(kReady, page, message, wParam, lParam);
}

