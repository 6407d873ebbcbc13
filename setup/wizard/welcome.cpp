// The welcome page: greets the user, offers the removal of an installation
// found on the target, unpacks the package on Next and decides between a
// fresh installation (on to the destination page) and an upgrade (on to the
// maintenance page); a removal goes to the maintenance page without unpacking.
#include "wizard/wizard.h"
#include "wizard/pages.h"
#include "wizard/choices.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/window.h"
#include "resources/resource.h"

namespace {
// Reads g_setup.uninstallChosen and writes the same three controls in either mode, so calling it
// again after the choice changes leaves no text of the other mode behind.
void setWelcomeTexts(HWND page)
{
    SetDlgItemTextA(page, IDC_TITLE,
                    setupFormat(Localized("Welcome to the installation of %s.",
                                          "Добро пожаловать в программу установки %s."),
                                g_setup.productLongName));
    if (g_setup.uninstallChosen) {
        // The words for the computer are a separate argument because their Russian form depends on
        // the verb: "с вашего компьютера" when removing, "на ваш компьютер" when installing.
        SetDlgItemTextA(page, IDC_WELCOME_WHAT,
                        setupFormat(Localized("This application will remove %s from %s. ",
                                              "Это приложение удалит %s с %s. "),
                                    g_setup.productLongName, Localized("your computer", "вашего компьютера")));
        SetDlgItemTextA(page, IDC_HOWTO,
                        setupFormat(Localized("If you are willing to remove %s press [>] or hit [Cancel] to quit.",
                                              "Если вы желаете деинсталлировать %s, нажмите [>], для выхода "
                                              "[Cancel/Отмена]."),
                                    g_setup.productName));
        return;
    }
    SetDlgItemTextA(page, IDC_WELCOME_WHAT,
                    setupFormat(Localized("This application will install %s to %s. In the process of installation "
                                          "you you have to answer a number of questions.",
                                          "Это приложение установит %s на %s. В процессе установки вам нужно "
                                          "будет ответить на несколько вопросов."),
                                g_setup.productLongName, Localized("your computer", "ваш компьютер")));
    SetDlgItemTextA(page, IDC_HOWTO,
                    setupFormat(Localized("If you are willing to install %s press [>] or hit [Cancel] to quit.",
                                          "Если вы желаете установить %s на ваш компьютер, нажмите [>], для "
                                          "выхода [Cancel/Отмена]."),
                                g_setup.productName));
}

// Returns the result of guiJumpTo only for a fresh installation; the other ways out return FALSE,
// which names no page to jump to.
INT_PTR next(HWND page)
{
    ShowWindow(GetDlgItem(page, IDC_UNINSTALL), SW_HIDE); // the choice is fixed from here on
    // Leaves before guiUnpackAndFind, so a removal neither unpacks nor shows the waiting text.
    if (g_setup.uninstallChosen)
        return FALSE;
    SetDlgItemTextA(page, IDC_HOWTO,
                    Localized("Unpacking files - please wait ...", "Пожалуйста подождите - идет распаковка файлов ..."));
    ShowWindow(GetDlgItem(page, IDC_WORKING_ICON), SW_SHOWNORMAL);
    guiWaitCursor();
    // Unpacking runs inside this call, before control returns to the message loop, so the pending
    // repaint is forced now; otherwise the waiting text could stay unseen until the work is over.
    UpdateWindow(page);
    // The bar is published only while guiUnpackAndFind runs. It is cleared before the result is
    // tested, so a failure leaves no stale handle either.
    g_setup.progressBar = GetDlgItem(page, IDC_PROGRESS);
    int found;
    int unpacked = guiUnpackAndFind(&found);
    g_setup.progressBar = 0;
    guiArrowCursor();
    // Tested ahead of found, which has no initial value and is read only after a successful
    // unpack.
    if (!unpacked) {
        guiEndWizard(page);
        return FALSE;
    }
    if (!found)
        return guiJumpTo(page, IDD_DESTINATION);
    return FALSE;
}
void init(HWND page)
{
    guiSetSheetTitle(page, 1);
    guiSetTitleFont(page, IDC_TITLE);
    // Must come before the tests of g_setup.prevInstalled below, which decide whether the box is
    // shown and whether a preset removal counts.
    setupFindPrevInstallation();
    // Removal is offered only for an installation found before unpacking.
    SetDlgItemTextA(page, IDC_UNINSTALL, Localized("Uninstall software", "Деинсталляция продукта"));
    ShowWindow(GetDlgItem(page, IDC_UNINSTALL), g_setup.prevInstalled ? SW_SHOW : SW_HIDE);
    // The uninstall command of Windows' list of programs asks for the removal.
    if (g_setup.prevInstalled && g_setup.presetRemoval) {
        CheckDlgButton(page, IDC_UNINSTALL, BST_CHECKED);
        // CheckDlgButton sends no click notification, so command does not run and the flag has to
        // be set here to match the box.
        g_setup.uninstallChosen = 1;
    }
}

void command(HWND page, int control)
{
    if (control != IDC_UNINSTALL)
        return;
    // Takes the box's actual state instead of toggling the flag, and stores it first because
    // setWelcomeTexts chooses its wording from it.
    g_setup.uninstallChosen = IsDlgButtonChecked(page, IDC_UNINSTALL) == BST_CHECKED;
    setWelcomeTexts(page);
}

void activate(HWND page)
{
    // The page is a child of the wizard's sheet, so it is the parent that gets centred.
    guiCenterOnScreen(GetParent(page));
    setWelcomeTexts(page);
}

// Filled by position: init, command, activate and next must keep this order. Only the Next button
// is asked for.
const PageHandlers kWelcome = {PSWIZB_NEXT, init, command, activate, next, 0};
} // namespace

INT_PTR CALLBACK guiWelcomePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    return guiPageProcedure(kWelcome, page, message, wParam, lParam);
}

