// The destination page: what is being installed, and the installation
// directory, typed or chosen; Next accepts it once its root can be written.
// A directory the setup never installs into is refused and the page stays.
#include "wizard/wizard.h"
#include "wizard/pages.h"
#include "wizard/choices.h"
#include "base/messages.h"
#include "resources/resource.h"
#include <stdio.h>

namespace {
// Each wsprintfA call writes at most 1024 bytes, so the three pieces together stay within the
// 4096-byte buffer.
void showDetails(HWND page)
{
    char details[4096] = "";
    // The version packs its major part in the high word and its minor part in the low one:
    // 0x00020005 shows as 2.5. The returned length leaves out the NUL, so the next piece
    // overwrites it and continues the text.
    int n = wsprintfA(details, Localized("Version:     %u.%u\n", "Версия:     %u.%u\n"),
                      (unsigned)HIWORD(g_setup.packageVersion), (unsigned)LOWORD(g_setup.packageVersion));
    n += wsprintfA(details + n, Localized("Build date:     %s\n", "Дата компоновки:     %s\n"), g_setup.buildTime);
    if (g_setup.trademark == 0)
        wsprintfA(details + n, Localized("E-mail for tech .support: %s\n", "E-mail для поддержки:   %s\n"),
                  g_setup.supportEmail);
    SetDlgItemTextA(page, IDC_DEST_DETAILS, details);
    guiSetTitleFont(page, IDC_DEST_DETAILS);
}

void activate(HWND page)
{
    const char* dir = guiOfferedInstallDir();
    SetDlgItemTextA(page, IDC_DEST_HEADING, Localized("Installation details:", "Данные об устанавливаемом ПО:"));
    SetDlgItemTextA(page, IDC_HOWTO,
                    Localized("Installation files will be copied to the direcory below. Press [Browse] if you want "
                              "to change the destination path.",
                              "Файлы, необходимые для работы комплекса будут установлены в каталог, указанный "
                              "ниже. Если вы хотите устновить ПО в другой каталог, нажмите на кнопку [Browse]."));
    SetDlgItemTextA(page, IDC_DEST_DIR, dir);
    // A start of -1 removes the selection, so that a key press does not replace the whole path.
    SendDlgItemMessageA(page, IDC_DEST_DIR, EM_SETSEL, (WPARAM)-1, 0);
    showDetails(page);
}

void browse(HWND page)
{
    // The buffer serves both ways: the chooser starts from the typed path and, on OK, copies its
    // own SETUP_PATH_SIZE buffer back. After a cancel the box keeps its text.
    char path[SETUP_PATH_SIZE] = "";
    GetDlgItemTextA(page, IDC_DEST_DIR, path, sizeof path);
    char title[256];
    _snprintf(title, sizeof title - 1, Localized("%s installation", "Установка %s"), g_setup.productLongName);
    // _snprintf writes no NUL when the text is cut, so the last byte is set here.
    title[sizeof title - 1] = 0;
    // A mask of 0 admits all seven drive types; a path starting with two backslashes limits the
    // chooser to that machine's shares.
    if (guiChooseDirectory(g_setup.moduleInstance, page, 0, path, title,
                           Localized("Choose installation path.", "Выберите путь для установки ПО.")))
        SetDlgItemTextA(page, IDC_DEST_DIR, path);
}

INT_PTR next(HWND page)
{
    char dir[SETUP_PATH_SIZE + 1] = "";
    // One character more than a directory may hold tells a text that is too long.
    GetDlgItemTextA(page, IDC_DEST_DIR, dir, sizeof dir);
    if (guiAcceptInstallDir(dir))
        return FALSE;
    if (g_setup.wizardResult != SETUP_EXIT_INSTALL_REFUSED) {
        guiEndWizard(page);
        return FALSE;
    }
    // Another directory may be chosen; a Cancel from here ends as any Cancel.
    g_setup.wizardResult = SETUP_EXIT_CANCELLED;
    return guiJumpTo(page, -1);
}
void init(HWND page) { guiSetSheetTitle(page, 0); }

void command(HWND page, int control)
{
    if (control == IDC_DEST_BROWSE)
        browse(page);
}

const PageHandlers kDestination = {PSWIZB_NEXT, init, command, activate, next, 0};
} // namespace

INT_PTR CALLBACK guiDestinationPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    return guiPageProcedure(kDestination, page, message, wParam, lParam);
}

