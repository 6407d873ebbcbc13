// The Start Menu step of the uninstallation: the shortcuts that the
// installed description lists, then the folder that the last of them named.
// A shortcut or folder that is already gone counts as removed, so that a
// removal stopped later can be run again.
#include "uninstall/uninstall.h"
#include "driver/driver.h"
#include "engine/shortcuts.h"
#include <string.h>

namespace {
enum { kSectionBytes = 1024, kTextSize = 260, kMessageChars = 511 };

// The folder to remove at the end: the first part of the path of the last
// shortcut entry, below its special folder. Every entry overwrites it.
struct RememberedFolder {
    char path[kTextSize];
    int csidl;
} s_folder;

void forgetFolder()
{
    s_folder.path[0] = 0;
    s_folder.csidl = -1;
}

int alreadyGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }
} // namespace

void uninstReportCleanup(const char* text)
{
    char cut[kMessageChars + 1];
    lstrcpynA(cut, text, sizeof cut);
    uninstShowError(Localized("Start meny cleanup", "Очистка Старт-меню"), cut);
}

int uninstDeleteShortcut(const char* ini, const char* line)
{
    const char* equals = strchr(line, '=');
    if (!equals)
        return 1;
    char path[kTextSize];
    int csidl;
    shcReadItem(ini, equals + 1, path, &csidl);
    if (csidl == -1 || !path[0])
        return 1;
    const char* slash = strchr(path, '\\');
    if (slash) {
        memcpy(s_folder.path, path, slash - path);
        s_folder.path[slash - path] = 0;
        s_folder.csidl = csidl;
    } else {
        forgetFolder();
    }
    if (!g_setup.removalEnabled)
        return 1;
    DWORD error = 0;
    if (shcDeleteItem(path, csidl, &error, 0) || alreadyGone(error))
        return 1;
    uninstReportCleanup(setupFormat(Localized("Error deleting Start Menu item %s (%d)",
                                              "Невозможно удалить пункт StartMenu : %s (%d)"),
                                    path, (int)error));
    return 0;
}

int uninstCleanStartMenu()
{
    if (g_setup.networkMode)
        return 1; // the installation made no shortcuts on this machine
    Sleep(300);
    forgetFolder();
    char section[kSectionBytes] = "";
    GetPrivateProfileSectionA("Start Menu", section, sizeof section, g_setup.prevInstallIni);
    for (const char* line = section; *line; line += strlen(line) + 1)
        uninstDeleteShortcut(g_setup.prevInstallIni, line); // an item's failure is reported, the rest go on
    if (s_folder.csidl == -1 || !s_folder.path[0] || !g_setup.removalEnabled)
        return 1;
    DWORD error = 0;
    if (shcDeleteItem(s_folder.path, s_folder.csidl, &error, 1) || alreadyGone(error))
        return 1;
    uninstReportCleanup(setupFormat(Localized("Error deleting Start Menu directory %s (%d)",
                                              "Невозможно удалить подкаталог StartMenu : %s (%d)"),
                                    s_folder.path, (int)error));
    return 0;
}
