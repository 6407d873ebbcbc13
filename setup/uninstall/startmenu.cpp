// The Start Menu step of the uninstallation: the shortcuts that the
// installed description lists, then the folder that the last of them named.
// A shortcut or folder that is already gone counts as removed, so that a
// removal stopped later can be run again. Only the installation's own
// shortcuts go (shell links into its directory); another file at an item's
// place stays, with a note, and a folder that holds what is not ours stays
// with it, named. Its check runs before the removal's first deletion: an
// item outside the allowed folders, a name leading out, or a link on the way
// or at the folder stops the removal.
#include "uninstall/uninstall.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "base/log.h"
#include "engine/journal.h"
#include "engine/shortcuts.h"
#include "description/description.h"
#include "base/paths.h"
#include <string.h>

namespace {
enum { kSectionBytes = 1024, kTextSize = SETUP_INI_TEXT_SIZE };

const char* cleanupCaption() { return Localized("Start meny cleanup", "Очистка Старт-меню"); }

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

void rememberFolder(const char* path, int csidl)
{
    const char* slash = strchr(path, '\\');
    if (!slash) {
        forgetFolder();
        return;
    }
    memcpy(s_folder.path, path, slash - path);
    s_folder.path[slash - path] = 0;
    s_folder.csidl = csidl;
}

// The item's shortcut file goes; with the removal's journal open it goes
// aside to a kept name in its special folder itself (the folder below, which
// the step removes, must be left empty). 1 = gone; 0 with *error.
int removeShortcut(const char* path, int csidl, const char* file, size_t folderLength, DWORD* error)
{
    if (!setupJournalActive())
        return shcDeleteItem(path, csidl, error, 0);
    char top[SETUP_PATH_SIZE], kept[SETUP_PATH_SIZE];
    lstrcpynA(top, file, sizeof top);
    char* slash = strchr(top + folderLength, '\\');
    if (slash)
        *slash = 0;
    if (GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES && setupJournalMoveAside(file, top, kept))
        return 1;
    *error = GetLastError();
    return 0;
}

int alreadyGone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// The shortcut of one [Start Menu] line: 1 when the line makes one.
int lineItem(const char* ini, const char* line, char path[kTextSize], int* csidl)
{
    const char* equals = strchr(line, '=');
    if (!equals)
        return 0;
    shcReadItem(ini, equals + 1, path, csidl);
    return *csidl != -1 && path[0];
}

const char* nothingRemoved() { return Localized("\nNothing has been removed.", "\nНичего не удалено."); }

int refuse(const char* text)
{
    uninstReportCleanup(text);
    return 0;
}

int refuseLink(const char* link)
{
    return refuse(setupFormat(Localized("%s is a link or junction: the setup deletes nothing through it!%s",
                                        "%s является ссылкой или точкой соединения: программа установки ничего не "
                                        "удаляет через неё!%s"),
                              link, nothingRemoved()));
}

// Whose the item's file is, as the removal decides it.
int ownerOf(const char* file, char target[SETUP_PATH_SIZE])
{
    return shcShortcutOwner(file, g_setup.prevInstallDir, target);
}

// A file at an item's place that is not the installation's stays.
void noteLeft(const char* file, const char* target)
{
    const char* text =
        target[0] ? setupFormat(Localized("The Start Menu item %s stays: it points to %s, outside the installation "
                                          "directory %s.",
                                          "Пункт StartMenu %s оставлен: он указывает на %s, вне каталога установки "
                                          "%s."),
                                file, target, g_setup.prevInstallDir)
                  : setupFormat(Localized("The Start Menu item %s stays: it cannot be read as a shortcut into the "
                                          "installation directory %s.",
                                          "Пункт StartMenu %s оставлен: его нельзя прочесть как ярлык в каталог "
                                          "установки %s."),
                                file, g_setup.prevInstallDir);
    ShowBox(text, cleanupCaption(), MB_ICONWARNING, BOX_OWNED, SETUP_SHORT_MESSAGE_CHARS);
}

// 1 when the entry named name in the folder at folder (its full path with a
// backslash) is the file of one of the record's shortcuts that the removal
// deletes.
int deletedByRemoval(const char* section, const char* folder, const char* name)
{
    char entry[SETUP_PATH_SIZE];
    if (!PathJoin(entry, sizeof entry, folder, name, 0))
        return 0;
    for (const char* line = section; *line; line += strlen(line) + 1) {
        char path[kTextSize], file[SETUP_PATH_SIZE], target[SETUP_PATH_SIZE];
        int csidl;
        size_t folderLength;
        if (lineItem(uninstListingIni(), line, path, &csidl) && csidl == s_folder.csidl &&
            shcItemFile(path, csidl, file, &folderLength) && !lstrcmpiA(file, entry) &&
            ownerOf(file, target) == SHC_OURS)
            return 1;
    }
    return 0;
}

// The remembered folder's path with its final backslash in folder: 1 =
// named; 0 when it cannot be named.
int folderPath(char folder[SETUP_PATH_SIZE])
{
    size_t folderLength;
    if (!shcItemFile(s_folder.path, s_folder.csidl, folder, &folderLength))
        return 0;
    strcpy(folder + strlen(folder) - 4, "\\"); // no ".lnk"
    return 1;
}

// The remembered folder can be named and is no link or junction, or is not there.
int folderIsSound(char folder[SETUP_PATH_SIZE])
{
    if (!folderPath(folder))
        return refuse(setupFormat(Localized("The Start Menu folder %s cannot be named.%s",
                                            "Подкаталог StartMenu %s не может быть назван.%s"),
                                  s_folder.path, nothingRemoved()));
    folder[strlen(folder) - 1] = 0;
    DWORD attributes = GetFileAttributesA(folder);
    return attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
           refuseLink(folder);
}

// What the folder (its path with a backslash) holds that the removal does
// not delete, named in the log and in kept ("A, B"); the number of entries.
int entriesNotOurs(const char* section, const char* folder, char* kept, size_t size)
{
    char pattern[SETUP_PATH_SIZE + 2];
    wsprintfA(pattern, "%s*", folder);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    int count = 0;
    kept[0] = 0;
    for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileA(find, &found)) {
        if (!strcmp(found.cFileName, ".") || !strcmp(found.cFileName, ".."))
            continue;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && deletedByRemoval(section, folder, found.cFileName))
            continue;
        setupLog("start menu: kept %s%s, not the installation's", folder, found.cFileName);
        if (strlen(kept) + strlen(found.cFileName) + 3 < size)
            wsprintfA(kept + strlen(kept), "%s%s", count ? ", " : "", found.cFileName);
        count++;
    }
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    return count;
}

// One item of the record, before anything is removed: 1 = sound.
int checkItem(const char* path, int csidl)
{
    if (!shcFolderAllowed(csidl))
        return refuse(setupFormat(Localized("The Start Menu item %s names the special folder %d, which is no Start "
                                            "Menu, Programs, Desktop or Startup folder.%s",
                                            "Пункт StartMenu %s указывает на специальную папку %d, не являющуюся "
                                            "папкой меню Пуск, Программы, Рабочий стол или Автозагрузка.%s"),
                                  path, csidl, nothingRemoved()));
    char file[SETUP_PATH_SIZE];
    size_t folderLength;
    if (!shcItemNameSound(path) || !shcItemFile(path, csidl, file, &folderLength))
        return refuse(setupFormat(Localized("The Start Menu item %s does not name a shortcut inside its folder.%s",
                                            "Пункт StartMenu %s не указывает на ярлык внутри своей папки.%s"),
                                  path, nothingRemoved()));
    // The folders below the special folder on the way to it: nothing is
    // deleted through a link.
    for (size_t i = folderLength; file[i]; i++) {
        if (file[i] != '\\')
            continue;
        file[i] = 0;
        DWORD attributes = GetFileAttributesA(file);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return refuseLink(file);
        file[i] = '\\';
    }
    return 1;
}
} // namespace

void uninstReportCleanup(const char* text)
{
    ShowBox(text, cleanupCaption(), MB_ICONERROR, BOX_OWNED, SETUP_SHORT_MESSAGE_CHARS);
}

int uninstDeleteShortcut(const char* ini, const char* line)
{
    char path[kTextSize];
    int csidl;
    if (!lineItem(ini, line, path, &csidl))
        return 1;
    rememberFolder(path, csidl);
    // The check has refused any other folder; this step keeps to the rule too.
    char file[SETUP_PATH_SIZE], target[SETUP_PATH_SIZE];
    size_t folderLength;
    DWORD error = ERROR_BAD_PATHNAME;
    if (shcFolderAllowed(csidl) && shcItemFile(path, csidl, file, &folderLength)) {
        int owner = ownerOf(file, target);
        if (owner == SHC_MISSING)
            return 1;
        if (owner == SHC_FOREIGN) {
            noteLeft(file, target);
            return 1;
        }
        if (!g_setup.removalEnabled || removeShortcut(path, csidl, file, folderLength, &error) || alreadyGone(error))
            return 1;
    }
    setupNextBoxError(error);
    uninstReportCleanup(setupFormat(Localized("Error deleting Start Menu item %s (%d)",
                                              "Невозможно удалить пункт StartMenu : %s (%d)"),
                                    path, (int)error));
    return 0;
}

int uninstCheckStartMenu()
{
    if (g_setup.networkMode)
        return 1;
    forgetFolder();
    char section[kSectionBytes] = "";
    shcReadStartMenu(uninstListingIni(), section, sizeof section);
    for (const char* line = section; *line; line += strlen(line) + 1) {
        char path[kTextSize];
        int csidl;
        if (!lineItem(uninstListingIni(), line, path, &csidl))
            continue;
        if (!checkItem(path, csidl))
            return 0;
        rememberFolder(path, csidl);
    }
    char folder[SETUP_PATH_SIZE];
    return s_folder.csidl == -1 || !s_folder.path[0] || folderIsSound(folder);
}

int uninstCleanStartMenu()
{
    if (g_setup.networkMode)
        return 1; // the installation made no shortcuts on this machine
    Sleep(SETUP_PAUSE_STATUS_MS);
    forgetFolder();
    char section[kSectionBytes] = "";
    shcReadStartMenu(uninstListingIni(), section, sizeof section);
    for (const char* line = section; *line; line += strlen(line) + 1)
        uninstDeleteShortcut(uninstListingIni(), line); // an item's failure is reported, the rest go on
    if (s_folder.csidl == -1 || !s_folder.path[0] || !g_setup.removalEnabled)
        return 1;
    DWORD error = 0;
    char folder[SETUP_PATH_SIZE], kept[SETUP_SHORT_MESSAGE_CHARS / 2];
    if (!folderPath(folder)) // refused by the check already
        return 0;
    if (GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES && entriesNotOurs(section, folder, kept, sizeof kept)) {
        // Someone else's entry keeps the folder: ours are gone, the rest stays.
        ShowBox(setupFormat(Localized("The Start Menu folder %s stays: it holds %s, which is not the installation's.",
                                      "Подкаталог StartMenu %s оставлен: он содержит %s, не принадлежащий "
                                      "установке."),
                            s_folder.path, kept),
                cleanupCaption(), MB_ICONWARNING, BOX_OWNED, SETUP_SHORT_MESSAGE_CHARS);
        return 1;
    }
    folder[strlen(folder) - 1] = 0; // the folder's own path
    if (setupJournalActive() && GetFileAttributesA(folder) != INVALID_FILE_ATTRIBUTES && !setupJournalRmdir(folder))
        return 0;
    if (shcDeleteItem(s_folder.path, s_folder.csidl, &error, 1) || alreadyGone(error))
        return 1;
    setupNextBoxError(error);
    uninstReportCleanup(setupFormat(Localized("Error deleting Start Menu directory %s (%d)",
                                              "Невозможно удалить подкаталог StartMenu : %s (%d)"),
                                    s_folder.path, (int)error));
    return 0;
}
