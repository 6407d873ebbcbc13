// The removal's part of the entry in Windows' list of installed programs:
// its values and key, and the kept copy of the setup that its uninstall
// command starts (which may be this very program: then it goes at the next
// restart, and its directory with it).
#include "uninstall/uninstall.h"
#include "base/messages.h"
#include "engine/engine.h"
#include "engine/journal.h"
#include "package/entries.h"
#include <string.h>

namespace {
void reportEntry(const char* key, const char* name, LONG error)
{
    setupNextBoxError((DWORD)error);
    uninstReportCleanup(setupFormat(Localized("Cannot delete registry value HKLM\\%s\\%s (%u)",
                                              "Невозможно удалить значение из реестра HKLM\\%s\\%s (%u)"),
                                    key, name, (unsigned)error));
}

// Our values go, each in the journal first; the key then goes when nothing
// else is left in it.
void removeEntry(const char* path)
{
    HKEY key;
    LONG result = RegOpenKeyExA(g_setup.registryRoot, path, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key);
    if (result == ERROR_FILE_NOT_FOUND)
        return; // an installation of a version that made none
    if (result != ERROR_SUCCESS) {
        setupNextBoxError((DWORD)result);
        uninstReportCleanup(setupFormat(Localized("Cannot open registry key HKLM\\%s (%u)",
                                                  "Невозможно открыть ключ реестра HKLM\\%s (%u)"),
                                        path, (unsigned)result));
        return;
    }
    const char* name;
    for (int i = 0; (name = setupProgramsValueName(i)) != 0; i++) {
        if (!setupJournalRegistryValue(g_setup.registryRoot, path, name))
            break;
        result = RegDeleteValueA(key, name);
        if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) {
            reportEntry(path, name, result);
            break;
        }
    }
    DWORD subKeys = 1, values = 1;
    result = RegQueryInfoKeyA(key, 0, 0, 0, &subKeys, 0, 0, &values, 0, 0, 0, 0);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || subKeys || values || !setupJournalRemoveKey(g_setup.registryRoot, path))
        return;
    result = RegDeleteKeyA(g_setup.registryRoot, path);
    if (result != ERROR_SUCCESS) {
        setupNextBoxError((DWORD)result);
        uninstReportCleanup(setupFormat(Localized("Cannot delete registry key HKLM\\%s (%u)",
                                                  "Невозможно удалить ключ реестра HKLM\\%s (%u)"),
                                        path, (unsigned)result));
    }
}
} // namespace

void uninstRemoveProgramsEntry()
{
    if (!g_setup.removalEnabled)
        return;
    char key[SETUP_PATH_SIZE], dir[SETUP_PATH_SIZE], kept[SETUP_PATH_SIZE];
    if (setupProgramsEntryKey(key))
        removeEntry(key);
    if (!setupKeptSetupPaths(dir, kept) || GetFileAttributesA(dir) == INVALID_FILE_ATTRIBUTES)
        return;
    if (setupRefuseLinkedPath(dir) || setupRefuseForeignDirectory(dir))
        return;
    // Within the journal the copy goes aside and the commit deletes it; a
    // full removal, past its commit, deletes it at once. A running program's
    // file waits for the next restart either way.
    if (setupJournalActive() ? setupJournalRemoveFile(kept) : lzwRemoveFileEntry(kept))
        return;
    DWORD error = GetLastError();
    if (!setupJournalActive() && GetFileAttributesA(kept) != INVALID_FILE_ATTRIBUTES &&
        MoveFileExA(kept, 0, MOVEFILE_DELAY_UNTIL_REBOOT)) {
        setupNoteOwnCopyAtRestart(kept, "is deleted");
        return;
    }
    setupNextBoxError(error);
    uninstReportCleanup(setupFormat(Localized("Cannot delete file %s (%u)", "Невозможно удалить файл %s (%u)"), kept,
                                    (unsigned)error));
}

void uninstRemoveKeptSetupDir()
{
    char dir[SETUP_PATH_SIZE], kept[SETUP_PATH_SIZE];
    if (!g_setup.removalEnabled || !setupKeptSetupPaths(dir, kept))
        return;
    DWORD attributes = GetFileAttributesA(dir);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return;
    // What still waits in it for the next restart goes first, then the directory.
    if (!RemoveDirectoryA(dir) && GetLastError() == ERROR_DIR_NOT_EMPTY &&
        MoveFileExA(dir, 0, MOVEFILE_DELAY_UNTIL_REBOOT))
        setupNoteOwnCopyAtRestart(dir, "is removed");
}
