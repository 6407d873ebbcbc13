// The installation's registry traces: the product key, which every user may
// read but only administrators change, with the value that names the
// installation directory as the target machine itself sees it; and the
// product's entry in Windows' list of installed programs, whose uninstall
// command starts a copy of this setup kept where only administrators write.
// Every level of a key the run makes and every value it sets is in the
// journal first.
#include "engine/internal.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "base/log.h"
#include "base/paths.h"
#include "engine/journal.h"
#include "engine/paths.h"
#include <stdlib.h>
#include <string.h>

// Creates or opens every level of path under root, the root itself first.
// New levels get the read-for-all rule; each is in the journal before it is made.
static int setupCreateRegKeyPath(HKEY root, const char* path)
{
    char* work = _strdup(path);
    if (!work) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    SECURITY_ATTRIBUTES* rule = g_setup.securityReady == 1 ? &g_setup.secReadForAll.attributes : 0;
    int result = 0;
    size_t n = 0;
    for (;;) {
        char kept = work[n];
        work[n] = 0;
        HKEY key;
        LONG error = RegOpenKeyExA(root, work, 0, KEY_QUERY_VALUE, &key);
        if (error == ERROR_SUCCESS)
            RegCloseKey(key);
        if (error == ERROR_FILE_NOT_FOUND && !setupJournalMakeKey(root, work))
            error = ERROR_WRITE_FAULT;
        else
            error = RegCreateKeyExA(root, work, 0, 0, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED, rule, &key, 0);
        work[n] = kept;
        if (error != ERROR_SUCCESS) {
            SetLastError(error);
            break;
        }
        RegCloseKey(key);
        while (work[n] == '\\')
            n++;
        if (!work[n]) {
            result = 1;
            break;
        }
        while (work[n] && work[n] != '\\')
            n++;
    }
    free(work);
    return result;
}

// Puts the read-for-all rule on the key, also on one that an earlier version
// left open to everyone: with write access any user could point the next
// upgrade or removal, which runs as administrator, at a directory of their choice.
static int setupSetRegKeySecurity(HKEY root, const char* path)
{
    if (!g_setup.windowsNt || g_setup.securityReady != 1)
        return 1;
    HKEY key;
    LONG error = RegOpenKeyExA(root, path, 0, MAXIMUM_ALLOWED, &key);
    if (error == ERROR_SUCCESS) {
        error = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &g_setup.secReadForAll.descriptor);
        RegCloseKey(key);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    return 1;
}

// A value of an existing key; a REG_SZ text with its terminator stored with it.
static int setupSetRegValue(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key;
    LONG error = RegOpenKeyExA(root, path, 0, MAXIMUM_ALLOWED, &key);
    if (error == ERROR_SUCCESS) {
        error = RegSetValueExA(key, name, 0, type, (const BYTE*)data, size);
        RegCloseKey(key);
    }
    if (error != ERROR_SUCCESS) {
        SetLastError(error);
        return 0;
    }
    return 1;
}

int instSetupRegKeysAndAccesses()
{
    ShowStatus(Localized(SETUP_STATUS_REGISTRY_KEYS_EN, SETUP_STATUS_REGISTRY_KEYS_RU));
    Sleep(SETUP_PAUSE_STATUS_MS);
    if (!setupCreateRegKeyPath(g_setup.registryRoot, SETUP_REG_KEY)) {
        ReportError("instSetupRegKeysAndAccesses(): cannot create key!");
        return 0;
    }
    if (g_setup.windowsNt && !setupSetRegKeySecurity(g_setup.registryRoot, SETUP_REG_KEY)) {
        DWORD error = GetLastError();
        ReportSystemError(setupFormat("instSetupRegKeysAndAccesses(): cannot set key security (%u)!", (unsigned)error),
                          error);
    }
    char dir[SETUP_PATH_SIZE];
    strcpy(dir, g_setup.installDir);
    if (g_setup.networkMode && !setupAdminShareToLocalPath(dir)) {
        ReportError("instSetupRegKeysAndAccesses(): wrong server path format!");
        return 0;
    }
    // The value as it was is in the journal before it changes.
    if (!setupJournalRegistryValue(g_setup.registryRoot, SETUP_REG_KEY, g_setup.regBasePath))
        return 0;
    if (!setupSetRegValue(g_setup.registryRoot, SETUP_REG_KEY, g_setup.regBasePath, REG_SZ, dir,
                          (DWORD)strlen(dir) + 1)) {
        ReportError("instSetupRegKeysAndAccesses(): cannot set server path value!");
        return 0;
    }
    setupLog("registry: written HKLM\\%s\\%s = %s", SETUP_REG_KEY, g_setup.regBasePath, dir);
    return 1;
}

namespace {
// The texts and numbers of the entry, in the order of setupProgramsValueName.
struct ProgramsEntry {
    char text[7][SETUP_PATH_SIZE + 24];
    DWORD number[3];
};

// 1 when a and b are the same file (the setup runs from its kept copy).
int sameFile(const char* a, const char* b)
{
    HANDLE first = CreateFileA(a, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, 0);
    if (first == INVALID_HANDLE_VALUE)
        return 0;
    HANDLE second = CreateFileA(b, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, 0);
    BY_HANDLE_FILE_INFORMATION x, y;
    int same = second != INVALID_HANDLE_VALUE && GetFileInformationByHandle(first, &x) &&
               GetFileInformationByHandle(second, &y) && x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
               x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
    if (second != INVALID_HANDLE_VALUE)
        CloseHandle(second);
    CloseHandle(first);
    return same;
}

// The copy of the running setup at path, in dir: neither reached through a
// link, dir the administrators' when it exists, else made under the
// directory-tree rule. 0 after the message.
int keepSetupCopy(const char* dir, const char* path)
{
    if (setupRefuseLinkedPath(dir))
        return 0;
    if (GetFileAttributesA(dir) != INVALID_FILE_ATTRIBUTES && setupRefuseForeignDirectory(dir))
        return 0;
    if (!CreateDirectoryPath(dir)) {
        ReportError(setupFormat("Cannot create directory (%s)!", dir));
        return 0;
    }
    if (setupRefuseLinkedPath(dir))
        return 0;
    char self[SETUP_PATH_SIZE];
    DWORD n = GetModuleFileNameA(0, self, SETUP_PATH_SIZE), error = ERROR_FILENAME_EXCED_RANGE;
    if (n && n < SETUP_PATH_SIZE) {
        if (sameFile(self, path) || setupPlaceFileCopy(self, path))
            return 1;
        error = GetLastError();
    }
    ReportSystemError(setupFormat(Localized("Cannot keep a copy of the setup at %s (%u)!",
                                            "Невозможно сохранить копию программы установки в %s (%u)!"),
                                  path, (unsigned)error),
                      error);
    return 0;
}

// The entry's values as this run gives them; paths as the target sees them.
int programsEntry(const char* keptPath, ProgramsEntry* entry)
{
    char kept[SETUP_PATH_SIZE], location[SETUP_PATH_SIZE];
    lstrcpynA(kept, keptPath, sizeof kept);
    lstrcpynA(location, g_setup.installDir, sizeof location);
    if (g_setup.networkMode && (!setupAdminShareToLocalPath(kept) || !setupAdminShareToLocalPath(location)))
        return 0;
    lstrcpynA(entry->text[0], g_setup.productLongName, sizeof entry->text[0]);
    wsprintfA(entry->text[1], "%u.%u", (unsigned)HIWORD(g_setup.packageVersion),
              (unsigned)LOWORD(g_setup.packageVersion));
    setupReadPublisher(entry->text[2]);
    lstrcpyA(entry->text[3], location);
    wsprintfA(entry->text[4], "%s,0", kept);
    wsprintfA(entry->text[5], "\"%s\" %s", kept, SETUP_REMOVE_SWITCH);
    // What a deployment tool runs: the same removal without a window.
    wsprintfA(entry->text[6], "\"%s\" %s %s", kept, SETUP_SILENT_SWITCH, SETUP_REMOVE_SWITCH);
    entry->number[0] = (DWORD)(((ULONGLONG)g_setup.componentBytes + 1023) / 1024);
    entry->number[1] = 1;
    entry->number[2] = 1;
    return 1;
}
} // namespace

int setupKeptSetupPaths(char dir[SETUP_PATH_SIZE], char path[SETUP_PATH_SIZE])
{
    char journal[SETUP_PATH_SIZE], name[SETUP_PROGRAMS_NAME_SIZE];
    setupProgramsEntryName(name);
    return setupJournalDirectory(journal) && PathJoin(dir, SETUP_PATH_SIZE, journal, name, 0) &&
           PathJoin(path, SETUP_PATH_SIZE, dir, SETUP_KEPT_SETUP, 0);
}

int instRegisterProgram()
{
    ShowStatus(Localized("Registering the program ...", "Регистрация программы ..."));
    char key[SETUP_PATH_SIZE], dir[SETUP_PATH_SIZE], kept[SETUP_PATH_SIZE];
    ProgramsEntry entry;
    if (!setupProgramsEntryKey(key) || !setupKeptSetupPaths(dir, kept) || !programsEntry(kept, &entry)) {
        ReportError("instRegisterProgram(): wrong path format!");
        return 0;
    }
    if (!keepSetupCopy(dir, kept))
        return 0;
    if (!setupCreateRegKeyPath(g_setup.registryRoot, key)) {
        DWORD error = GetLastError();
        ReportSystemError(setupFormat("instRegisterProgram(): cannot create key (%u)!", (unsigned)error), error);
        return 0;
    }
    // Whoever may change the uninstall command has it run by the next administrator.
    if (g_setup.windowsNt && !setupSetRegKeySecurity(g_setup.registryRoot, key)) {
        DWORD error = GetLastError();
        ReportSystemError(setupFormat("instRegisterProgram(): cannot set key security (%u)!", (unsigned)error), error);
        return 0;
    }
    int texts = 0, numbers = 0;
    const char* name;
    for (int i = 0; (name = setupProgramsValueName(i)) != 0; i++) {
        const void* data;
        DWORD type, size;
        if (!setupProgramsValueIsNumber(i)) {
            data = entry.text[texts];
            type = REG_SZ;
            size = (DWORD)strlen(entry.text[texts++]) + 1;
        } else {
            data = &entry.number[numbers++];
            type = REG_DWORD;
            size = sizeof(DWORD);
        }
        if (!setupJournalRegistryValue(g_setup.registryRoot, key, name))
            return 0;
        if (!setupSetRegValue(g_setup.registryRoot, key, name, type, data, size)) {
            DWORD error = GetLastError();
            ReportSystemError(setupFormat("instRegisterProgram(): cannot set value %s (%u)!", name, (unsigned)error),
                              error);
            return 0;
        }
    }
    return 1;
}
