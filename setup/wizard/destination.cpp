// The destination page: what is being installed, and the installation
// directory, typed or chosen; Next accepts it once its root can be written.
#include "wizard/wizard.h"
#include "wizard/pages.h"
#include "base/messages.h"
#include "engine/engine.h"
#include "base/paths.h"
#include "resources/resource.h"
#include <stdio.h>

namespace {
void showDetails(HWND page)
{
    char details[4096] = "";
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
    const char* dir = g_setup.installDir[0]      ? g_setup.installDir
                      : g_setup.prevInstallDir[0] ? g_setup.prevInstallDir
                                                  : g_setup.defaultInstallDir;
    SetDlgItemTextA(page, IDC_DEST_HEADING, Localized("Installation details:", "Данные об устанавливаемом ПО:"));
    SetDlgItemTextA(page, IDC_HOWTO,
                    Localized("Installation files will be copied to the direcory below. Press [Browse] if you want "
                              "to change the destination path.",
                              "Файлы, необходимые для работы комплекса будут установлены в каталог, указанный "
                              "ниже. Если вы хотите устновить ПО в другой каталог, нажмите на кнопку [Browse]."));
    SetDlgItemTextA(page, IDC_DEST_DIR, dir);
    SendDlgItemMessageA(page, IDC_DEST_DIR, EM_SETSEL, (WPARAM)-1, 0);
    showDetails(page);
}

void browse(HWND page)
{
    char path[SETUP_PATH_SIZE] = "";
    GetDlgItemTextA(page, IDC_DEST_DIR, path, sizeof path);
    char title[256];
    _snprintf(title, sizeof title - 1, Localized("%s installation", "Установка %s"), g_setup.productLongName);
    title[sizeof title - 1] = 0;
    if (guiChooseDirectory(g_setup.moduleInstance, page, 0, path, title,
                           Localized("Choose installation path.", "Выберите путь для установки ПО.")))
        SetDlgItemTextA(page, IDC_DEST_DIR, path);
}

void refuse(HWND page)
{
    AskUser(Localized("Chosen media/path is write protected!\nInstallation will be aborted..",
                      "Выбранный для установки путь недоступен для записи!\nУстановка ПО будет прервана.."),
            "", MB_ICONERROR);
    g_setup.wizardResult = SETUP_EXIT_DESTINATION_REFUSED;
    guiEndWizard(page);
}

INT_PTR next(HWND page)
{
    char dir[SETUP_PATH_SIZE + 1] = "";
    // One character more than a directory may hold tells a text that is too long.
    int length = GetDlgItemTextA(page, IDC_DEST_DIR, dir, sizeof dir);
    if (length + (length && dir[length - 1] != '\\') >= SETUP_PATH_SIZE) {
        refuse(page);
        return FALSE;
    }
    strcpy(g_setup.installDir, dir);
    AppendBackslash(g_setup.installDir);
    if (!setupCanWriteTo(g_setup.installDir))
        refuse(page);
    return FALSE;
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

