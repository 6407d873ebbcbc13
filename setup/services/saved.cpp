// The saved configuration of a service: read before the service is removed
// (wide, kept as UTF-8 in the journal) and created again from it at roll back.
#include "services/services.h"
#include "services/control.h"
#include "base/log.h"
#include "base/wide.h"
#include <stdlib.h>
#include <string.h>

namespace {
// The dependencies as the manager keeps them in the target's registry: the
// services of DependOnService, then the groups of DependOnGroup with their
// SC_GROUP_IDENTIFIER; a multi-string of wide characters in list (chars in
// all), its length with the final NUL, 0 when none is kept there. Wine's
// QueryServiceConfigW gives no dependencies back.
int registryDependencies(const char* name, WCHAR* list, int chars)
{
    char path[300];
    if (strlen(name) >= sizeof path - 40)
        return 0;
    wsprintfA(path, "SYSTEM\\CurrentControlSet\\Services\\%s", name);
    HKEY key;
    if (RegOpenKeyExA(g_setup.registryRoot, path, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    int used = 0;
    static const WCHAR* const kValues[] = {L"DependOnService", L"DependOnGroup"};
    for (const WCHAR* value : kValues) {
        WCHAR text[1024];
        DWORD size = sizeof text - 2 * sizeof(WCHAR), type = 0;
        memset(text, 0, sizeof text);
        if (RegQueryValueExW(key, value, 0, &type, (BYTE*)text, &size) != ERROR_SUCCESS || type != REG_MULTI_SZ)
            continue;
        for (const WCHAR* d = text; *d; d += wcslen(d) + 1) {
            int group = value[9] == L'G';
            int n = (int)wcslen(d);
            if (used + group + n + 2 > chars)
                break;
            if (group)
                list[used++] = SC_GROUP_IDENTIFIERW;
            memcpy(list + used, d, (size_t)n * sizeof(WCHAR));
            used += n;
            list[used++] = 0;
        }
    }
    RegCloseKey(key);
    if (!used)
        return 0;
    list[used++] = 0;
    return used;
}
} // namespace

int setupReadServiceConfig(const char* name, SavedService* saved)
{
    memset(saved, 0, sizeof *saved);
    if (!g_setup.scManager || strlen(name) >= sizeof saved->name)
        return 0;
    SC_HANDLE service = svcOpen(name);
    if (!service)
        return 0;
    DWORD needed = 0;
    QueryServiceConfigW(service, 0, 0, &needed);
    QUERY_SERVICE_CONFIGW* config = needed ? (QUERY_SERVICE_CONFIGW*)calloc(needed, 1) : 0;
    int read = config && QueryServiceConfigW(service, config, needed, &needed);
    CloseServiceHandle(service);
    if (read) {
        strcpy(saved->name, name);
        saved->serviceType = config->dwServiceType;
        saved->startType = config->dwStartType;
        saved->errorControl = config->dwErrorControl;
        WCHAR kept[1024] = {0, 0};
        const WCHAR* dependencies = config->lpDependencies ? config->lpDependencies : kept;
        int count = WideMultiStringChars(dependencies);
        if (count <= 1) {
            int fromRegistry = registryDependencies(name, kept, 1024);
            dependencies = kept;
            count = fromRegistry ? fromRegistry : 1;
        }
        read = ToUtf8(config->lpBinaryPathName, -1, saved->binaryPath, sizeof saved->binaryPath, 0) &&
               ToUtf8(config->lpDisplayName, -1, saved->displayName, sizeof saved->displayName, 0) &&
               ToUtf8(dependencies, count, saved->dependencies, sizeof saved->dependencies,
                      &saved->dependenciesSize) &&
               ToUtf8(config->lpLoadOrderGroup, -1, saved->loadOrderGroup, sizeof saved->loadOrderGroup, 0) &&
               ToUtf8(config->lpServiceStartName, -1, saved->account, sizeof saved->account, 0);
    }
    free(config);
    return read;
}

int setupCreateSavedService(const SavedService* saved)
{
    if (!svcManagerOpen())
        return 0;
    WCHAR* name = WideCopy(saved->name, -1);
    WCHAR* binary = FromUtf8(saved->binaryPath, -1, 0);
    WCHAR* display = FromUtf8(saved->displayName, -1, 1);
    WCHAR* group = FromUtf8(saved->loadOrderGroup, -1, 1);
    WCHAR* account = FromUtf8(saved->account, -1, 1);
    WCHAR* dependencies = saved->dependenciesSize > 1
                              ? FromUtf8(saved->dependencies, (int)saved->dependenciesSize, 0)
                              : 0;
    SC_HANDLE service = 0;
    if (name && binary)
        service = CreateServiceW(g_setup.scManager, name, display, SERVICE_ALL_ACCESS, saved->serviceType,
                                 saved->startType, saved->errorControl, binary, group, 0, dependencies, account, 0);
    else
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    DWORD error = GetLastError();
    free(dependencies);
    free(account);
    free(group);
    free(display);
    free(binary);
    free(name);
    if (!service) {
        svcReport("setupInstallService(): Cannot install service '%s' (%u)!",
               "setupInstallService(): Невозможно инсталлировать службу '%s' (%u)!", saved->name, error);
        return 0;
    }
    CloseServiceHandle(service);
    // The account's name only: a password is never held, nor written anywhere.
    setupLog("service: created %s again as it was (start type %lu, account %s)", saved->name,
             (unsigned long)saved->startType, saved->account[0] ? saved->account : "LocalSystem");
    return 1;
}
