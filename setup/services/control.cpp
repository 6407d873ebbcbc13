// The service operations: thin, blocking wrappers over the service control
// manager with the setup's results, the errors that count as an answer, the
// bounded wait for a stop and an error box for every other failure.
#include "services/services.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include <string.h>

namespace {
const int kStopPolls = 600; // about 60 s
const DWORD kStopPollMs = 100;
const DWORD kConfigBufferSize = 1024;

// Every message names the service and the Win32 error, in the run's language.
void report(const char* english, const char* russian, const char* name, DWORD error)
{
    ReportError(setupFormat(Localized(english, russian), name, (unsigned)error));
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

int setupIsSvcRunningByName(const char* name)
{
    if (!managerOpen())
        return -1;
    SC_HANDLE service = openOrReport(name, "setupIsServiceRunning(): Cannot open service '%s' (%u)!",
                                     "setupIsServiceRunning(): Невозможно открыть службу '%s' (%u)!");
    if (!service)
        return -1;
    SERVICE_STATUS status;
    BOOL queried = QueryServiceStatus(service, &status);
    DWORD error = GetLastError();
    CloseServiceHandle(service);
    if (!queried) {
        report("setupIsServiceRunning(): Cannot query service '%s' (%u)!",
               "setupIsServiceRunning(): Невозможно запросить службу '%s' (%u)!", name, error);
        return -1;
    }
    return status.dwCurrentState == SERVICE_STOPPED ? 0 : 1;
}

int setupIsServiceRunning(const ServiceTableEntry* entry) { return setupIsSvcRunningByName(nameOf(entry)); }

int setupStopSvcByName(const char* name)
{
    if (!managerOpen())
        return -1;
    SC_HANDLE service = openOrReport(name, "setupStopService(): Cannot open service '%s' (%u)!",
                                     "setupStopService(): Невозможно открыть службу '%s' (%u)!");
    if (!service)
        return -1;
    SERVICE_STATUS status;
    BOOL sent = ControlService(service, SERVICE_CONTROL_STOP, &status);
    DWORD error = GetLastError();
    CloseServiceHandle(service);
    if (!sent) {
        if (error == ERROR_SERVICE_NOT_ACTIVE)
            return 1;
        report("setupStopService(): Cannot control [stop] service '%s' (%u)!",
               "setupStopService(): Невозможно управлять [останов.] слубжой '%s' (%u)!", name, error);
        return -1;
    }
    // Stop pending counts as running; each poll opens the service anew.
    for (int poll = 0; poll < kStopPolls; poll++) {
        int running = setupIsSvcRunningByName(name);
        if (running <= 0)
            return running == 0 ? 1 : -1;
        Sleep(kStopPollMs);
    }
    ReportError(setupFormat(Localized("setupStopService(): Timeout while stopping service '%s'!",
                                      "setupStopService(): Таймаут при остановке службы  '%s'!"),
                            name));
    return -1;
}

int setupStopService(const ServiceTableEntry* entry) { return setupStopSvcByName(nameOf(entry)); }

namespace {
struct StartTexts {
    const char *openEnglish, *openRussian, *startEnglish, *startRussian;
};

// The two start operations differ in their messages and in whether a service
// that already runs counts as started.
int startService(const char* name, int runningIsStarted, const StartTexts& texts)
{
    if (!managerOpen())
        return 0;
    SC_HANDLE service = openOrReport(name, texts.openEnglish, texts.openRussian);
    if (!service)
        return 0;
    BOOL started = StartServiceA(service, 0, 0);
    DWORD error = GetLastError();
    CloseServiceHandle(service);
    if (started || (runningIsStarted && error == ERROR_SERVICE_ALREADY_RUNNING))
        return 1;
    report(texts.startEnglish, texts.startRussian, name, error);
    return 0;
}
} // namespace

int setupStartService(const ServiceTableEntry* entry)
{
    return startService(nameOf(entry), 0,
                        {"setupStartService(): Cannot open service '%s' (%u)!",
                         "setupStartService(): Невозможно открыть службу '%s' (%u)!",
                         "setupStartService(): Cannot start service '%s' (%u)!",
                         "setupStartService(): Невозможно запустить службу '%s' (%u)!"});
}

int setupStartSvcByName(const char* name)
{
    return startService(name, 1,
                        {"setupStartSvcByName(): Cannot open service '%s' (%u)!",
                         "setupStartSvcByName(): Невозможно открыть службу '%s' (%u)!",
                         "setupStartSvcByName(): Cannot start service '%s' (%u)!",
                         "setupStartSvcByName(): Невозможно запустить службу '%s' (%u)!"});
}

int setupRemoveSvcByName(const char* name)
{
    if (!managerOpen())
        return -1;
    SC_HANDLE service = openService(name);
    if (!service) {
        DWORD error = GetLastError();
        if (error == ERROR_SERVICE_DOES_NOT_EXIST)
            return 1;
        report("setupRemoveService(): Cannot open service '%s' (%u)!",
               "setupRemoveService(): Невозможно открыть службу '%s' (%u)!", name, error);
        return -1;
    }
    BOOL deleted = DeleteService(service);
    DWORD error = GetLastError();
    CloseServiceHandle(service);
    if (deleted)
        return 1;
    report("setupRemoveService(): Cannot delete service '%s' (%u)!",
           "setupRemoveService(): Невозможно удалить службу '%s' (%u)!", name, error);
    return -1;
}

int setupRemoveService(const ServiceTableEntry* entry) { return setupRemoveSvcByName(nameOf(entry)); }

int setupInstallService(const ServiceTableEntry* entry, const char* baseDir)
{
    const ServiceDescription* d = entry->description;
    if (!managerOpen())
        return 0;
    char path[SETUP_PATH_SIZE];
    if (!composeBinaryPath(d, baseDir, path)) {
        report("setupInstallService(): Cannot install service '%s' (%u)!",
               "setupInstallService(): Невозможно инсталлировать службу '%s' (%u)!", d->name,
               ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    SC_HANDLE service = CreateServiceA(g_setup.scManager, d->name, g_setup.english ? d->displayNameEn : d->displayNameRu,
                                       SERVICE_ALL_ACCESS, d->serviceType, entry->startType, SERVICE_ERROR_NORMAL,
                                       path, 0, 0, entry->dependencies, 0, 0);
    if (!service) {
        report("setupInstallService(): Cannot install service '%s' (%u)!",
               "setupInstallService(): Невозможно инсталлировать службу '%s' (%u)!", d->name, GetLastError());
        return 0;
    }
    CloseServiceHandle(service);
    return 1;
}
