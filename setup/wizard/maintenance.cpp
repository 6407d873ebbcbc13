// The maintenance page: an installation is already on the target. In an
// upgrade it asks for confirmation and leads on to the destination page; in
// a removal it offers full removal, runs the uninstallation on Next and
// closes the wizard, whatever became of it.
#include "wizard/wizard.h"
#include "wizard/pages.h"
#include "base/messages.h"
#include "wizard/choices.h"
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
    // Full removal is offered ticked, unless the command line chose a removal that keeps the data.
    CheckDlgButton(page, IDC_FULL_REMOVAL, g_setup.presetRemoval == 1 ? BST_UNCHECKED : BST_CHECKED);
    if (g_setup.uninstallChosen) {
        ShowWindow(GetDlgItem(page, IDC_FULL_REMOVAL), SW_SHOW);
        SetDlgItemTextA(page, IDC_HOWTO,
                        Localized("If you really wand to remove it press [>], otherwise hit [Cancel] to quit.",
                                  "Если действительно хотите удалить ПО нажмите [>], для отказа [Cancel/Отмена]."));
        SetDlgItemTextA(page, IDC_FULL_REMOVAL,
                        Localized("Full removal (with user data)", "Удалить вместе с пользовательскими данными"));
        return;
    }
    ShowWindow(GetDlgItem(page, IDC_FULL_REMOVAL), SW_HIDE);
    SetDlgItemTextA(page, IDC_HOWTO,
                    Localized("If you wish to continue with upgrade press [>], otherwise hit [Cancel] to quit.",
                              "Если хотите продолжить установку с обновлением ПО нажмите [>], для отказа от "
                              "инсталляции  [Cancel/Отмена]."));
}

// An upgrade goes on to the destination page. A removal runs here and ends
// the wizard; the page stays while the posted Cancel closes the sheet.
INT_PTR next(HWND page)
{
    if (!g_setup.uninstallChosen)
        return FALSE;
    if (IsDlgButtonChecked(page, IDC_FULL_REMOVAL) == BST_CHECKED)
        g_setup.fullRemoval = 1;
    SetDlgItemTextA(page, IDC_HOWTO, Localized("Deinstallation in progress..", "Происходит деинсталляция пакета.."));
    UpdateWindow(page);
    g_setup.statusLine = GetDlgItem(page, IDC_MAINT_STATUS);
    guiRemove();
    g_setup.statusLine = 0;
    guiEndWizard(page);
    return guiJumpTo(page, -1);
}
void init(HWND page)
{
    guiSetSheetTitle(page, 1);
    guiSetTitleFont(page, IDC_MAINT_CAPTION);
    guiSetTitleFont(page, IDC_MAINT_PRESENT);
}

const PageHandlers kMaintenance = {PSWIZB_NEXT, init, 0, setTexts, next, 0};
} // namespace

INT_PTR CALLBACK guiMaintenancePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    return guiPageProcedure(kMaintenance, page, message, wParam, lParam);
}

