// The maintenance page: an installation is already on the target. In an
// upgrade it asks for confirmation and leads on to the destination page.
#include "wizard/wizard.h"
#include "wizard/pages.h"
#include "driver/driver.h"
#include "resources/resource.h"

namespace {
void setTexts(HWND page)
{
    SetDlgItemTextA(page, IDC_MAINT_STATUS, "");
    const char* place = g_setup.networkMode ? Localized("", "машине ") : Localized("this machine", "этой машине");
    const char* machine = g_setup.networkMode ? g_setup.remoteMachine : "";
    SetDlgItemTextA(page, IDC_MAINT_PRESENT,
                    setupFormat(Localized("The software being installed is alreary present on %s%s (version %u.%u)!",
                                          "На %s%s уже установлен данный пакет (версия %u.%u)!"),
                                place, machine, (unsigned)HIWORD(g_setup.prevVersion),
                                (unsigned)LOWORD(g_setup.prevVersion)));
    SetDlgItemTextA(page, IDC_MAINT_CAPTION, AttentionCaption());
    CheckDlgButton(page, IDC_FULL_REMOVAL, BST_CHECKED);
    // The removal texts and the full-removal box belong to the uninstallation.
    ShowWindow(GetDlgItem(page, IDC_FULL_REMOVAL), SW_HIDE);
    SetDlgItemTextA(page, IDC_HOWTO,
                    Localized("If you wish to continue with upgrade press [>], otherwise hit [Cancel] to quit.",
                              "Если хотите продолжить установку с обновлением ПО нажмите [>], для отказа от "
                              "инсталляции  [Cancel/Отмена]."));
}
} // namespace

INT_PTR CALLBACK guiMaintenancePage(HWND page, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        guiSetSheetTitle(page, 1);
        guiSetTitleFont(page, IDC_MAINT_CAPTION);
        guiSetTitleFont(page, IDC_MAINT_PRESENT);
        return FALSE;
    case WM_NOTIFY:
        switch (guiNotification(lParam)) {
        case PSN_SETACTIVE:
            guiPageActive(page, PSWIZB_NEXT);
            setTexts(page);
            return FALSE;
        case PSN_KILLACTIVE:
            g_setup.ownerWindow = 0;
            return FALSE;
        case PSN_WIZNEXT:
            return FALSE; // an upgrade goes on to the destination page
        }
        return FALSE;
    }
    return FALSE;
}
