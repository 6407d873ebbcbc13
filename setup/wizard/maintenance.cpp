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
void init(HWND page)
{
    guiSetSheetTitle(page, 1);
    guiSetTitleFont(page, IDC_MAINT_CAPTION);
    guiSetTitleFont(page, IDC_MAINT_PRESENT);
}

// An upgrade goes on to the destination page: Next needs no handler.
const PageHandlers kMaintenance = {PSWIZB_NEXT, init, 0, setTexts, 0, 0};
} // namespace

INT_PTR CALLBACK guiMaintenancePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    return guiPageProcedure(kMaintenance, page, message, wParam, lParam);
}

