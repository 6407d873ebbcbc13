// The service operations: thin, blocking wrappers over the service control
// manager with the setup's results, the errors that count as an answer, the
// bounded wait for a stop and an error box for every other failure; and the
// test of which installed services are the product's own, which every
// operation that acts on a service passes first.
#include "services/services.h"
#include "base/messages.h"
#include "base/log.h"
#include "base/paths.h"
#include "package/format.h"
#include "description/description.h"
#include <stdlib.h>
#include <string.h>

namespace {
const int kStopPolls = 600; // about 60 s
const DWORD kStopPollMs = 100;
const DWORD kConfigBufferSize = 1024;
const DWORD kOwnerConfigSize = 8192; // what the ownership test reads of a configuration
const size_t kBinaryChars = 1024;

// Every message names the service and the Win32 error, in the run's language.
void report(const char* english, const char* russian, const char* name, DWORD error)
{
    ReportSystemError(setupFormat(Localized(english, russian), name, (unsigned)error), error);
}

int managerOpen()
{
    if (g_setup.scManager)
        return 1;
    ReportError("Service Manager was not open first!");
    return 0;
}

// Null with the Win32 error left for the caller when it cannot be opened.
SC_HANDLE openService(const char* name) { return OpenServiceA(g_setup.scManager, name, MAXIMUM_ALLOWED); }

// The same, or the operation's "Cannot open service" message.
SC_HANDLE openOrReport(const char* name, const char* english, const char* russian)
{
    SC_HANDLE service = openService(name);
    if (!service)
        report(english, russian, name, GetLastError());
    return service;
}

const char* nameOf(const ServiceTableEntry* entry) { return entry->description->name; }

// Appends text to the path of size SETUP_PATH_SIZE; 0 when it does not fit.
int appendPart(char* path, const char* text)
{
    size_t used = strlen(path), length = strlen(text);
    if (used + length >= SETUP_PATH_SIZE)
        return 0;
    memcpy(path + used, text, length + 1);
    return 1;
}

int appendDirectory(char* path, const char* directory)
{
    if (!appendPart(path, directory))
        return 0;
    size_t used = strlen(path);
    return used && path[used - 1] == '\\' ? 1 : appendPart(path, "\\");
}

// The base directory, the description's subdirectory and the executable, in
// the form the target machine itself sees. A service program's path with a
// blank is quoted, so that the system cannot take its first part for the
// program (C:\Program.exe for C:\Program Files\...). 0 when it does not fit.
int composeBinaryPath(const ServiceDescription* d, const char* baseDir, char* path)
{
    path[0] = 0;
    if (!appendDirectory(path, baseDir))
        return 0;
    if (d->exeSubDir && d->exeSubDir[0] && !appendDirectory(path, d->exeSubDir))
        return 0;
    if (!appendPart(path, d->exeName ? d->exeName : ""))
        return 0;
    setupAdminShareToLocalPath(path);
    size_t length = strlen(path);
    if ((d->serviceType & SERVICE_WIN32) && strchr(path, ' ')) {
        if (length + 2 >= SETUP_PATH_SIZE)
            return 0;
        memmove(path + 1, path, length);
        path[0] = '"';
        path[length + 1] = '"';
        path[length + 2] = 0;
    }
    return 1;
}
} // namespace

int setupServiceBinaryPath(const ServiceDescription* d, const char* baseDir, char path[SETUP_PATH_SIZE])
{
    return setupServiceFilesInside(d->exeName, d->exeSubDir) && composeBinaryPath(d, baseDir, path);
}

namespace {
// The length of the root of a full path: "D:\" or "\\server\share\"; 0
// for any other start (relative, drive-relative, \\?\ or \\.\ forms).
size_t rootLength(const char* path) { return PathIsDeviceForm(path) ? 0 : PathFullRootLength(path); }

// 1 when text (length n) is one or more plain file names between single
// backslashes: no empty, "." or ".." part, no drive, device or changed name.
int plainParts(const char* text, size_t n)
{
    if (!n)
        return 0;
    for (size_t start = 0; start <= n;) {
        size_t end = start;
        while (end < n && text[end] != '\\')
            end++;
        char part[LZ_NAME_SIZE];
        if (end - start >= sizeof part)
            return 0;
        memcpy(part, text + start, end - start);
        part[end - start] = 0;
        if (!lzIsBareFileName(part))
            return 0;
        start = end + 1;
    }
    return 1;
}

// The executable that Windows takes from a registered binary path; 0 when
// the path leaves any doubt about which file that is.
int executableOf(const char* binaryPath, DWORD serviceType, char exe[kBinaryChars])
{
    const char* p = binaryPath;
    size_t n;
    if (serviceType & SERVICE_DRIVER) {
        if (!strncmp(p, "\\??\\", 4))
            p += 4;
        n = strlen(p);
    } else if (*p == '"') {
        const char* close = strchr(p + 1, '"');
        if (!close || (close[1] && close[1] != ' ' && close[1] != '\t'))
            return 0;
        n = (size_t)(close - p) - 1;
        p++;
    } else {
        // Unquoted with a blank, Windows tries each part before a blank as
        // the program: C:\QZ\Server\a b.exe may run C:\QZ\Server\a.exe.
        if (strpbrk(p, " \t"))
            return 0;
        n = strlen(p);
    }
    if (!n || n >= kBinaryChars || memchr(p, '%', n))
        return 0;
    memcpy(exe, p, n);
    exe[n] = 0;
    return 1;
}

// 1 when the full path exe lies inside dir, part by part (PathLiesInside).
int insideDir(const char* exe, const char* dir)
{
    char local[kBinaryChars];
    size_t n = strlen(dir);
    if (n >= sizeof local)
        return 0;
    memcpy(local, dir, n + 1);
    setupAdminShareToLocalPath(local);
    n = strlen(local);
    while (n && local[n - 1] == '\\')
        local[--n] = 0;
    size_t root = rootLength(local);
    // A drive or share root is no installation directory: everything on it
    // would be the product's.
    if (!root || n <= root || !plainParts(local + root, n - root))
        return 0;
    // Below it, no empty part either: the registered path is taken as written.
    return PathLiesInside(exe, local) && plainParts(exe + n + 1, strlen(exe) - n - 1);
}

// The registered binary path and type of an open service; 0 when they
// cannot be read or the path is longer than kBinaryChars - 1 (binary empty).
int queryBinary(SC_HANDLE service, char binary[kBinaryChars], DWORD* serviceType)
{
    binary[0] = 0;
    DWORD needed = 0;
    QueryServiceConfigA(service, 0, 0, &needed);
    if (!needed || needed > kOwnerConfigSize)
        return 0;
    union {
        QUERY_SERVICE_CONFIGA config;
        char bytes[kOwnerConfigSize];
    } buffer;
    if (!QueryServiceConfigA(service, &buffer.config, sizeof buffer, &needed) || !buffer.config.lpBinaryPathName ||
        strlen(buffer.config.lpBinaryPathName) >= kBinaryChars)
        return 0;
    strcpy(binary, buffer.config.lpBinaryPathName);
    *serviceType = buffer.config.dwServiceType;
    return 1;
}

// 1 when the open service is the product's; else its message, naming the
// operation, the service and its binary, is shown.
int actsOnOurs(SC_HANDLE service, const char* operation, const char* name, const OwnServiceDirs* own)
{
    char binary[kBinaryChars];
    DWORD type = 0;
    if (queryBinary(service, binary, &type) && own && setupBinaryInsideDirs(binary, type, own->dirs, own->count))
        return 1;
    ReportError(setupFormat(Localized("%s(): Service '%s' is not one of the product's: its program is %s!",
                                      "%s(): Служба '%s' не относится к продукту: её программа %s!"),
                            operation, name, binary[0] ? binary : Localized("(unknown)", "(неизвестна)")));
    return 0;
}
} // namespace

int setupBinaryInsideDirs(const char* binaryPath, DWORD serviceType, const char* const* dirs, int count)
{
    char exe[kBinaryChars];
    if (!binaryPath || !executableOf(binaryPath, serviceType, exe))
        return 0;
    for (int i = 0; i < count; i++)
        if (dirs[i] && insideDir(exe, dirs[i]))
            return 1;
    return 0;
}

void setupOwnServiceDirs(const SetupTargets* targets, int removal, OwnServiceDirs* own)
{
    own->count = 0;
    const char* candidates[] = {targets->registeredDir, targets->previousDir, removal ? "" : targets->installDir};
    for (const char* dir : candidates) {
        int known = !dir[0];
        for (int i = 0; !known && i < own->count; i++)
            known = !lstrcmpiA(own->dirs[i], dir);
        if (!known)
            own->dirs[own->count++] = dir;
    }
}

int setupSvcIsOurs(const char* name, const char* const* dirs, int count, char* binary, size_t size)
{
    if (size)
        binary[0] = 0;
    if (!g_setup.scManager)
        return -1;
    SC_HANDLE service = openService(name);
    if (!service)
        return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : -1;
    char registered[kBinaryChars];
    DWORD type = 0;
    int known = queryBinary(service, registered, &type);
    CloseServiceHandle(service);
    if (size)
        lstrcpynA(binary, registered, (int)size);
    return known && setupBinaryInsideDirs(registered, type, dirs, count) ? 1 : -1;
}

int setupSvcExistsByName(const char* name)
{
    if (!managerOpen())
        return -1;
    SC_HANDLE service = openService(name);
    if (service) {
        CloseServiceHandle(service);
        return 1;
    }
    return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : -1;
}

int setupServiceExists(const ServiceTableEntry* entry) { return setupSvcExistsByName(nameOf(entry)); }

int setupGetServiceStartType(const ServiceTableEntry* entry)
{
    if (!managerOpen())
        return -1;
    SC_HANDLE service = openService(nameOf(entry));
    if (!service)
        return -1;
    DWORD needed = 0;
    QueryServiceConfigA(service, 0, 0, &needed);
    int startType = -1;
    if (needed && needed <= kConfigBufferSize) {
        union {
            QUERY_SERVICE_CONFIGA config;
            char bytes[kConfigBufferSize];
        } buffer;
        if (QueryServiceConfigA(service, &buffer.config, sizeof buffer, &needed))
            startType = (int)buffer.config.dwStartType;
    }
    CloseServiceHandle(service);
    return startType;
}

namespace {
// The service's present state; 0 after the message when it cannot be told.
DWORD serviceState(const char* name)
{
    if (!managerOpen())
        return 0;
    SC_HANDLE service = openOrReport(name, "setupIsServiceRunning(): Cannot open service '%s' (%u)!",
                                     "setupIsServiceRunning(): Невозможно открыть службу '%s' (%u)!");
    if (!service)
        return 0;
    SERVICE_STATUS status;
    BOOL queried = QueryServiceStatus(service, &status);
    DWORD error = GetLastError();
    CloseServiceHandle(service);
    if (!queried) {
        report("setupIsServiceRunning(): Cannot query service '%s' (%u)!",
               "setupIsServiceRunning(): Невозможно запросить службу '%s' (%u)!", name, error);
        return 0;
    }
    return status.dwCurrentState;
}
} // namespace

int setupIsSvcRunningByName(const char* name)
{
    DWORD state = serviceState(name);
    return !state ? -1 : state == SERVICE_STOPPED ? 0 : 1;
}

int setupWaitWhileStopping(const char* name)
{
    for (int poll = 0; poll < kStopPolls; poll++) {
        DWORD state = serviceState(name);
        if (!state)
            return -1;
        if (state != SERVICE_STOP_PENDING)
            return 1;
        Sleep(kStopPollMs);
    }
    return 0;
}

int setupIsServiceRunning(const ServiceTableEntry* entry) { return setupIsSvcRunningByName(nameOf(entry)); }

int setupStopSvcByName(const char* name, const OwnServiceDirs* own)
{
    if (!managerOpen())
        return -1;
    SC_HANDLE service = openOrReport(name, "setupStopService(): Cannot open service '%s' (%u)!",
                                     "setupStopService(): Невозможно открыть службу '%s' (%u)!");
    if (!service)
        return -1;
    if (!actsOnOurs(service, "setupStopService", name, own)) {
        CloseServiceHandle(service);
        return -1;
    }
    SERVICE_STATUS status;
    BOOL sent = ControlService(service, SERVICE_CONTROL_STOP, &status);
    DWORD error = GetLastError();
    CloseServiceHandle(service);
    if (!sent) {
        if (error == ERROR_SERVICE_NOT_ACTIVE)
            return setupLog("service: %s was not running", name), 1;
        report("setupStopService(): Cannot control [stop] service '%s' (%u)!",
               "setupStopService(): Невозможно управлять [останов.] слубжой '%s' (%u)!", name, error);
        return -1;
    }
    // Stop pending counts as running; each poll opens the service anew.
    for (int poll = 0; poll < kStopPolls; poll++) {
        int running = setupIsSvcRunningByName(name);
        if (running == 0)
            return setupLog("service: stopped %s", name), 1;
        if (running < 0)
            return -1;
        Sleep(kStopPollMs);
    }
    ReportError(setupFormat(Localized("setupStopService(): Timeout while stopping service '%s'!",
                                      "setupStopService(): Таймаут при остановке службы  '%s'!"),
                            name));
    return -1;
}

int setupStopService(const ServiceTableEntry* entry, const OwnServiceDirs* own)
{
    return setupStopSvcByName(nameOf(entry), own);
}

namespace {
struct StartTexts {
    const char *operation, *openEnglish, *openRussian, *startEnglish, *startRussian;
};

// The two start operations differ in their messages and in whether a service
// that already runs counts as started.
int startService(const char* name, int runningIsStarted, const StartTexts& texts, const OwnServiceDirs* own)
{
    if (!managerOpen())
        return 0;
    SC_HANDLE service = openOrReport(name, texts.openEnglish, texts.openRussian);
    if (!service)
        return 0;
    if (!actsOnOurs(service, texts.operation, name, own)) {
        CloseServiceHandle(service);
        return 0;
    }
    BOOL started = StartServiceA(service, 0, 0);
    DWORD error = GetLastError();
    CloseServiceHandle(service);
    if (started || (runningIsStarted && error == ERROR_SERVICE_ALREADY_RUNNING))
        return setupLog(started ? "service: started %s" : "service: %s was running", name), 1;
    report(texts.startEnglish, texts.startRussian, name, error);
    return 0;
}
} // namespace

int setupStartService(const ServiceTableEntry* entry, const OwnServiceDirs* own)
{
    return startService(nameOf(entry), 0,
                        {"setupStartService", "setupStartService(): Cannot open service '%s' (%u)!",
                         "setupStartService(): Невозможно открыть службу '%s' (%u)!",
                         "setupStartService(): Cannot start service '%s' (%u)!",
                         "setupStartService(): Невозможно запустить службу '%s' (%u)!"},
                        own);
}

int setupStartSvcByName(const char* name, const OwnServiceDirs* own)
{
    return startService(name, 1,
                        {"setupStartSvcByName", "setupStartSvcByName(): Cannot open service '%s' (%u)!",
                         "setupStartSvcByName(): Невозможно открыть службу '%s' (%u)!",
                         "setupStartSvcByName(): Cannot start service '%s' (%u)!",
                         "setupStartSvcByName(): Невозможно запустить службу '%s' (%u)!"},
                        own);
}

int setupRemoveSvcByName(const char* name, const OwnServiceDirs* own)
{
    if (!managerOpen())
        return -1;
    SC_HANDLE service = openService(name);
    if (!service) {
        DWORD error = GetLastError();
        if (error == ERROR_SERVICE_DOES_NOT_EXIST)
            return setupLog("service: %s was not installed", name), 1;
        report("setupRemoveService(): Cannot open service '%s' (%u)!",
               "setupRemoveService(): Невозможно открыть службу '%s' (%u)!", name, error);
        return -1;
    }
    if (!actsOnOurs(service, "setupRemoveService", name, own)) {
        CloseServiceHandle(service);
        return -1;
    }
    BOOL deleted = DeleteService(service);
    DWORD error = GetLastError();
    CloseServiceHandle(service);
    if (deleted) {
        setupLogCount(SETUP_COUNT_SERVICES_REMOVED);
        return setupLog("service: removed %s", name), 1;
    }
    report("setupRemoveService(): Cannot delete service '%s' (%u)!",
           "setupRemoveService(): Невозможно удалить службу '%s' (%u)!", name, error);
    return -1;
}

int setupRemoveService(const ServiceTableEntry* entry, const OwnServiceDirs* own)
{
    return setupRemoveSvcByName(nameOf(entry), own);
}

namespace {
// A wide copy of count bytes of text (its terminators among them; -1: up to
// its NUL) in the ANSI code page, as the ANSI calls convert; null for null
// text or when it cannot be made.
WCHAR* wideCopy(const char* text, int count)
{
    if (!text)
        return 0;
    int n = MultiByteToWideChar(CP_ACP, 0, text, count, 0, 0);
    WCHAR* wide = n > 0 ? (WCHAR*)calloc((size_t)n, sizeof(WCHAR)) : 0;
    if (wide && MultiByteToWideChar(CP_ACP, 0, text, count, wide, n) != n) {
        free(wide);
        wide = 0;
    }
    return wide;
}

// The bytes of a multi-string: its names and the NUL that ends the list.
int multiStringBytes(const char* list)
{
    const char* p = list;
    while (*p)
        p += strlen(p) + 1;
    return (int)(p - list) + 1;
}

// The service is created through the wide call: Wine's ANSI one converts
// only the first name of a dependency list and stores whatever memory
// follows it as the rest (Wine 8). The texts are converted as the ANSI call
// would convert them.
SC_HANDLE createService(const ServiceTableEntry* entry, const char* path)
{
    const ServiceDescription* d = entry->description;
    const char* display = g_setup.english ? d->displayNameEn : d->displayNameRu;
    WCHAR* name = wideCopy(d->name, -1);
    WCHAR* displayName = wideCopy(display, -1);
    WCHAR* binary = wideCopy(path, -1);
    WCHAR* dependencies = entry->dependencies ? wideCopy(entry->dependencies, multiStringBytes(entry->dependencies)) : 0;
    SC_HANDLE service = 0;
    if (name && binary && (displayName || !display) && (dependencies || !entry->dependencies))
        service = CreateServiceW(g_setup.scManager, name, displayName, SERVICE_ALL_ACCESS, d->serviceType,
                                 entry->startType, SERVICE_ERROR_NORMAL, binary, 0, 0, dependencies, 0, 0);
    else
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    DWORD error = GetLastError();
    free(dependencies);
    free(binary);
    free(displayName);
    free(name);
    SetLastError(error);
    return service;
}
} // namespace

int setupInstallService(const ServiceTableEntry* entry, const char* baseDir)
{
    const ServiceDescription* d = entry->description;
    if (!managerOpen())
        return 0;
    char path[SETUP_PATH_SIZE];
    DWORD refusal = 0;
    if (!setupServiceFilesInside(d->exeName, d->exeSubDir))
        refusal = ERROR_BAD_PATHNAME;
    else if (!composeBinaryPath(d, baseDir, path))
        refusal = ERROR_FILENAME_EXCED_RANGE;
    else if (!setupBinaryInsideDirs(path, (DWORD)d->serviceType, &baseDir, 1))
        refusal = ERROR_BAD_PATHNAME;
    if (refusal) {
        report("setupInstallService(): Cannot install service '%s' (%u)!",
               "setupInstallService(): Невозможно инсталлировать службу '%s' (%u)!", d->name, refusal);
        return 0;
    }
    SC_HANDLE service = createService(entry, path);
    if (!service) {
        report("setupInstallService(): Cannot install service '%s' (%u)!",
               "setupInstallService(): Невозможно инсталлировать службу '%s' (%u)!", d->name, GetLastError());
        return 0;
    }
    CloseServiceHandle(service);
    setupLog("service: created %s (%s, start type %d)", d->name, path, entry->startType);
    setupLogCount(SETUP_COUNT_SERVICES_CREATED);
    return 1;
}

namespace {
// text (count wide characters, -1: up to its NUL) as UTF-8 into out of
// size bytes; 0 when it does not fit.
int toUtf8(const WCHAR* text, int count, char* out, int size, DWORD* written)
{
    if (!text || (count < 0 && !text[0])) {
        out[0] = 0;
        if (written)
            *written = 1;
        return 1;
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, text, count, out, size, 0, 0);
    if (written)
        *written = (DWORD)n;
    return n > 0;
}

// The bytes of a wide multi-string with the NUL that ends it, in characters.
int wideMultiStringChars(const WCHAR* list)
{
    const WCHAR* p = list;
    while (*p)
        p += wcslen(p) + 1;
    return (int)(p - list) + 1;
}

// A wide copy of UTF-8 text of count bytes (-1: up to its NUL); null for
// empty text when emptyIsNull.
WCHAR* fromUtf8(const char* text, int count, int emptyIsNull)
{
    if (emptyIsNull && (!text || !text[0]))
        return 0;
    int n = MultiByteToWideChar(CP_UTF8, 0, text, count, 0, 0);
    WCHAR* wide = n > 0 ? (WCHAR*)calloc((size_t)n + 1, sizeof(WCHAR)) : 0;
    if (wide)
        MultiByteToWideChar(CP_UTF8, 0, text, count, wide, n);
    return wide;
}
} // namespace

// The dependencies as the manager keeps them in the target's registry: the
// services of DependOnService, then the groups of DependOnGroup with their
// SC_GROUP_IDENTIFIER; a multi-string of wide characters in list (chars in
// all), its length with the final NUL, 0 when none is kept there. Wine's
// QueryServiceConfigW gives no dependencies back.
static int registryDependencies(const char* name, WCHAR* list, int chars)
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

int setupReadServiceConfig(const char* name, SavedService* saved)
{
    memset(saved, 0, sizeof *saved);
    if (!g_setup.scManager || strlen(name) >= sizeof saved->name)
        return 0;
    SC_HANDLE service = openService(name);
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
        int count = wideMultiStringChars(dependencies);
        if (count <= 1) {
            int fromRegistry = registryDependencies(name, kept, 1024);
            dependencies = kept;
            count = fromRegistry ? fromRegistry : 1;
        }
        read = toUtf8(config->lpBinaryPathName, -1, saved->binaryPath, sizeof saved->binaryPath, 0) &&
               toUtf8(config->lpDisplayName, -1, saved->displayName, sizeof saved->displayName, 0) &&
               toUtf8(dependencies, count, saved->dependencies, sizeof saved->dependencies,
                      &saved->dependenciesSize) &&
               toUtf8(config->lpLoadOrderGroup, -1, saved->loadOrderGroup, sizeof saved->loadOrderGroup, 0) &&
               toUtf8(config->lpServiceStartName, -1, saved->account, sizeof saved->account, 0);
    }
    free(config);
    return read;
}

int setupCreateSavedService(const SavedService* saved)
{
    if (!managerOpen())
        return 0;
    WCHAR* name = wideCopy(saved->name, -1);
    WCHAR* binary = fromUtf8(saved->binaryPath, -1, 0);
    WCHAR* display = fromUtf8(saved->displayName, -1, 1);
    WCHAR* group = fromUtf8(saved->loadOrderGroup, -1, 1);
    WCHAR* account = fromUtf8(saved->account, -1, 1);
    WCHAR* dependencies = saved->dependenciesSize > 1
                              ? fromUtf8(saved->dependencies, (int)saved->dependenciesSize, 0)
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
        report("setupInstallService(): Cannot install service '%s' (%u)!",
               "setupInstallService(): Невозможно инсталлировать службу '%s' (%u)!", saved->name, error);
        return 0;
    }
    CloseServiceHandle(service);
    // The account's name only: a password is never held, nor written anywhere.
    setupLog("service: created %s again as it was (start type %lu, account %s)", saved->name,
             (unsigned long)saved->startType, saved->account[0] ? saved->account : "LocalSystem");
    return 1;
}
