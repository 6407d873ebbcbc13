// The service operations: thin, blocking wrappers over the service control
// manager with the setup's results, the errors that count as an answer, the
// bounded wait for a stop and an error box for every other failure. Each one
// that acts on a service passes the ownership test (owned.cpp) first.
#include "services/services.h"
#include "services/control.h"
#include "base/wide.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "base/log.h"
#include "base/paths.h"
#include "package/format.h"
#include "description/description.h"
#include <stdlib.h>
#include <string.h>

namespace {
const DWORD kConfigBufferSize = 1024;

// svcOpen, or the operation's "Cannot open service" message.
SC_HANDLE openOrReport(const char* name, const char* english, const char* russian)
{
    SC_HANDLE service = svcOpen(name);
    if (!service)
        svcReport(english, russian, name, GetLastError());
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

int setupSvcExistsByName(const char* name)
{
    if (!svcManagerOpen())
        return -1;
    SC_HANDLE service = svcOpen(name);
    if (service) {
        CloseServiceHandle(service);
        return 1;
    }
    return GetLastError() == ERROR_SERVICE_DOES_NOT_EXIST ? 0 : -1;
}

int setupServiceExists(const ServiceTableEntry* entry) { return setupSvcExistsByName(nameOf(entry)); }

int setupGetServiceStartType(const ServiceTableEntry* entry)
{
    if (!svcManagerOpen())
        return -1;
    SC_HANDLE service = svcOpen(nameOf(entry));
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
    if (!svcManagerOpen())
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
        svcReport("setupIsServiceRunning(): Cannot query service '%s' (%u)!",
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
    for (int poll = 0; poll < SETUP_SERVICE_STOP_POLLS; poll++) {
        DWORD state = serviceState(name);
        if (!state)
            return -1;
        if (state != SERVICE_STOP_PENDING)
            return 1;
        Sleep(SETUP_SERVICE_STOP_POLL_MS);
    }
    return 0;
}

int setupIsServiceRunning(const ServiceTableEntry* entry) { return setupIsSvcRunningByName(nameOf(entry)); }

int setupStopSvcByName(const char* name, const OwnServiceDirs* own)
{
    if (!svcManagerOpen())
        return -1;
    SC_HANDLE service = openOrReport(name, "setupStopService(): Cannot open service '%s' (%u)!",
                                     "setupStopService(): Невозможно открыть службу '%s' (%u)!");
    if (!service)
        return -1;
    if (!svcActsOnOurs(service, "setupStopService", name, own)) {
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
        svcReport("setupStopService(): Cannot control [stop] service '%s' (%u)!",
               "setupStopService(): Невозможно управлять [останов.] слубжой '%s' (%u)!", name, error);
        return -1;
    }
    // Stop pending counts as running; each poll opens the service anew.
    for (int poll = 0; poll < SETUP_SERVICE_STOP_POLLS; poll++) {
        int running = setupIsSvcRunningByName(name);
        if (running == 0)
            return setupLog("service: stopped %s", name), 1;
        if (running < 0)
            return -1;
        Sleep(SETUP_SERVICE_STOP_POLL_MS);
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
    if (!svcManagerOpen())
        return 0;
    SC_HANDLE service = openOrReport(name, texts.openEnglish, texts.openRussian);
    if (!service)
        return 0;
    if (!svcActsOnOurs(service, texts.operation, name, own)) {
        CloseServiceHandle(service);
        return 0;
    }
    BOOL started = StartServiceA(service, 0, 0);
    DWORD error = GetLastError();
    CloseServiceHandle(service);
    if (started || (runningIsStarted && error == ERROR_SERVICE_ALREADY_RUNNING))
        return setupLog(started ? "service: started %s" : "service: %s was running", name), 1;
    svcReport(texts.startEnglish, texts.startRussian, name, error);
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
    if (!svcManagerOpen())
        return -1;
    SC_HANDLE service = svcOpen(name);
    if (!service) {
        DWORD error = GetLastError();
        if (error == ERROR_SERVICE_DOES_NOT_EXIST)
            return setupLog("service: %s was not installed", name), 1;
        svcReport("setupRemoveService(): Cannot open service '%s' (%u)!",
               "setupRemoveService(): Невозможно открыть службу '%s' (%u)!", name, error);
        return -1;
    }
    if (!svcActsOnOurs(service, "setupRemoveService", name, own)) {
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
    svcReport("setupRemoveService(): Cannot delete service '%s' (%u)!",
           "setupRemoveService(): Невозможно удалить службу '%s' (%u)!", name, error);
    return -1;
}

int setupRemoveService(const ServiceTableEntry* entry, const OwnServiceDirs* own)
{
    return setupRemoveSvcByName(nameOf(entry), own);
}

namespace {
// The service is created through the wide call: Wine's ANSI one converts
// only the first name of a dependency list and stores whatever memory
// follows it as the rest (Wine 8). The texts are converted as the ANSI call
// would convert them.
SC_HANDLE createService(const ServiceTableEntry* entry, const char* path)
{
    const ServiceDescription* d = entry->description;
    const char* display = g_setup.english ? d->displayNameEn : d->displayNameRu;
    WCHAR* name = WideCopy(d->name, -1);
    WCHAR* displayName = WideCopy(display, -1);
    WCHAR* binary = WideCopy(path, -1);
    WCHAR* dependencies = entry->dependencies ? WideCopy(entry->dependencies, MultiStringBytes(entry->dependencies)) : 0;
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
    if (!svcManagerOpen())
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
        svcReport("setupInstallService(): Cannot install service '%s' (%u)!",
               "setupInstallService(): Невозможно инсталлировать службу '%s' (%u)!", d->name, refusal);
        return 0;
    }
    SC_HANDLE service = createService(entry, path);
    if (!service) {
        svcReport("setupInstallService(): Cannot install service '%s' (%u)!",
               "setupInstallService(): Невозможно инсталлировать службу '%s' (%u)!", d->name, GetLastError());
        return 0;
    }
    CloseServiceHandle(service);
    setupLog("service: created %s (%s, start type %d)", d->name, path, entry->startType);
    setupLogCount(SETUP_COUNT_SERVICES_CREATED);
    return 1;
}

