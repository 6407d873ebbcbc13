// The installation's one registry trace: the product key, which every user
// may read but only administrators change, and the value that names the
// installation directory as the target machine itself sees it.
#include "engine/engine.h"
#include "engine/journal.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/log.h"
#include "base/paths.h"
#include <stdlib.h>
#include <string.h>

// Creates or opens every level of path under root, the root itself first.
// New levels get the read-for-all rule.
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
        LONG error = RegCreateKeyExA(root, work, 0, 0, REG_OPTION_NON_VOLATILE, MAXIMUM_ALLOWED, rule, &key, 0);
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

// A REG_SZ value of an existing key, its terminator stored with it.
static int setupSetRegString(HKEY root, const char* path, const char* name, const char* text)
{
    HKEY key;
    LONG error = RegOpenKeyExA(root, path, 0, MAXIMUM_ALLOWED, &key);
    if (error == ERROR_SUCCESS) {
        error = RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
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
    ShowStatus(Localized("Creating registry keys ...", "Создание ключей реестра ..."));
    Sleep(300);
    if (!setupCreateRegKeyPath(g_setup.registryRoot, SETUP_REG_KEY)) {
        ReportError("instSetupRegKeysAndAccesses(): cannot create key!");
        return 0;
    }
    if (g_setup.windowsNt && !setupSetRegKeySecurity(g_setup.registryRoot, SETUP_REG_KEY))
        ReportError(setupFormat("instSetupRegKeysAndAccesses(): cannot set key security (%u)!", GetLastError()));
    char dir[SETUP_PATH_SIZE];
    strcpy(dir, g_setup.installDir);
    if (g_setup.networkMode && !setupAdminShareToLocalPath(dir)) {
        ReportError("instSetupRegKeysAndAccesses(): wrong server path format!");
        return 0;
    }
    // The value as it was is in the journal before it changes.
    if (!setupJournalRegistryValue(g_setup.registryRoot, SETUP_REG_KEY, g_setup.regBasePath))
        return 0;
    if (!setupSetRegString(g_setup.registryRoot, SETUP_REG_KEY, g_setup.regBasePath, dir)) {
        ReportError("instSetupRegKeysAndAccesses(): cannot set server path value!");
        return 0;
    }
    setupLog("registry: written HKLM\\%s\\%s = %s", SETUP_REG_KEY, g_setup.regBasePath, dir);
    return 1;
}
