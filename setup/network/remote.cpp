// The remote target of network mode: the machine's name, its service
// manager, its registry (starting its remote registry service when the first
// connection fails), and what its registry says about its Windows.
#include "network/network.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "base/paths.h"
#include <stdio.h>
#include <string.h>

namespace {
const char kCurrentVersionKey[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";
const char kRemoteRegistryService[] = "RemoteRegistry";

void showError(const char* text) { AskUser(text, NetworkCaption(), MB_ICONERROR); }
// The machine is chosen at start-up, before any window of the setup: its
// boxes belong to none.
void refuseMachine(const char* text) { ShowBox(text, NetworkCaption(), MB_ICONERROR, BOX_UNOWNED); }
const char* notSelected() { return Localized("Computer name not selected!", "Имя компьютера не выбрано!"); }

// A text value into text (capacity bytes, always terminated); the error of
// the read, or ERROR_SUCCESS.
LONG readText(HKEY key, const char* name, char* text, DWORD capacity)
{
    DWORD type = 0, size = capacity - 1;
    LONG result = RegQueryValueExA(key, name, 0, &type, (BYTE*)text, &size);
    text[result == ERROR_SUCCESS && size < capacity ? size : 0] = 0;
    return result;
}
} // namespace

int setupIsPlainMachineName(const char* name)
{
    if (!name || name[0] != '\\' || name[1] != '\\')
        return 0;
    const char* computer = name + 2;
    size_t length = strlen(computer);
    if (length < 1 || length > 15 || computer[0] == '.')
        return 0;
    for (const char* p = computer; *p; p++) {
        unsigned char c = (unsigned char)*p;
        int allowed =
            c >= 0x80 ? IsCharAlphaA((CHAR)c) != 0 : IsAsciiLetterOrDigit(c) || c == '-' || c == '_' || c == '.';
        if (!allowed)
            return 0;
    }
    return 1;
}

namespace {
int isDnsName(const char* name)
{
    size_t length = strlen(name);
    if (length < 1 || length > 253)
        return 0;
    const char* label = name;
    for (;;) {
        size_t labelLength = 0;
        int allDigits = 1;
        for (; label[labelLength] && label[labelLength] != '.'; labelLength++) {
            unsigned char c = (unsigned char)label[labelLength];
            if (!IsAsciiLetterOrDigit(c) && c != '-')
                return 0;
            if (c < '0' || c > '9')
                allDigits = 0;
        }
        if (labelLength < 1 || labelLength > 63 || label[0] == '-' || label[labelLength - 1] == '-')
            return 0;
        if (!label[labelLength])
            return !allDigits; // a last label of digits only is an address's, not a name's
        label += labelLength + 1;
    }
}

} // namespace

int setupIsCommandLineMachineName(const char* name)
{
    // An IPv4 address has at most 15 characters: the plain rule takes it.
    if (setupIsPlainMachineName(name))
        return 1;
    return name && name[0] == '\\' && name[1] == '\\' && isDnsName(name + 2);
}

int setupSelectRemoteMachine()
{
    char* name = g_setup.remoteMachine;
    const size_t capacity = sizeof g_setup.remoteMachine;
    // A name of the command line may be a DNS name or an address; what the
    // dialog gives is a plain computer name.
    int (*acceptable)(const char*) = name[0] ? setupIsCommandLineMachineName : setupIsPlainMachineName;
    if (!name[0]) {
        // An unattended run shows no dialog: without a name on its command line none is chosen.
        if (g_setup.unattended) {
            refuseMachine(notSelected());
            return 0;
        }
        if (!guiSelectMachine(name, capacity))
            return 0;
        if (!name[0]) {
            refuseMachine(notSelected());
            return 0;
        }
    }
    // The name goes into share paths and remote calls: only \\ and a machine's
    // name pass, whatever the command line or the dialog gave.
    char full[sizeof g_setup.remoteMachine + 2];
    _snprintf(full, sizeof full - 1, "%s%s", name[0] == '\\' ? "" : "\\\\", name);
    full[sizeof full - 1] = 0;
    if (!acceptable(full)) {
        if (!strcmp(full, "\\\\"))
            refuseMachine(notSelected());
        else
            refuseMachine(
                setupFormat(Localized("Wrong computer name '%s'!", "Недопустимое имя компьютера '%s'!"), name));
        return 0;
    }
    lstrcpynA(name, full, (int)capacity);
    return 1;
}

int setupOpenRemoteServiceManager()
{
    g_setup.remoteScManager = OpenSCManagerA(g_setup.remoteMachine, 0, MAXIMUM_ALLOWED);
    if (g_setup.remoteScManager)
        return 1;
    showError(setupFormat(Localized("Cannot open remote service manager ( %s, %u)!",
                                    "Невозможно отрыть удаленный менеджер служб ( %s, %u)!"),
                          g_setup.remoteMachine, (unsigned)GetLastError()));
    return 0;
}

int setupConnectRemoteRegistry()
{
    HKEY root = 0;
    if (RegConnectRegistryA(g_setup.remoteMachine, HKEY_LOCAL_MACHINE, &root) == ERROR_SUCCESS) {
        g_setup.registryRoot = root;
        return 1;
    }
    // The first failure is not shown: the machine's remote registry service
    // may only be stopped.
    SC_HANDLE service = OpenServiceA(g_setup.remoteScManager, kRemoteRegistryService, MAXIMUM_ALLOWED);
    if (!service) {
        showError(setupFormat(Localized("Cannot open remote Remote Registry Service ( %s, %u)!",
                                        "Невозможно отрыть Службу Удаленного Реестра ( %s, %u)!"),
                              g_setup.remoteMachine, (unsigned)GetLastError()));
        return 0;
    }
    SERVICE_STATUS status;
    if (!QueryServiceStatus(service, &status)) {
        DWORD error = GetLastError();
        CloseServiceHandle(service);
        showError(setupFormat(
            Localized("Cannot query remote service '%s' (%u)!", "Невозможно запросить удаленную службу '%s' (%u)!"),
            kRemoteRegistryService, (unsigned)error));
        return 0;
    }
    if (status.dwCurrentState == SERVICE_STOPPED) {
        if (!StartServiceA(service, 0, 0)) {
            DWORD error = GetLastError();
            if (error != ERROR_SERVICE_ALREADY_RUNNING) {
                CloseServiceHandle(service);
                showError(setupFormat(Localized("Cannot start remote service '%s' (%u)!",
                                                "Невозможно запустить удаленную службу '%s' (%u)!"),
                                      kRemoteRegistryService, (unsigned)error));
                return 0;
            }
        }
        Sleep(SETUP_REMOTE_REGISTRY_START_MS);
    }
    CloseServiceHandle(service);
    LONG result = RegConnectRegistryA(g_setup.remoteMachine, HKEY_LOCAL_MACHINE, &root);
    if (result == ERROR_SUCCESS) {
        g_setup.registryRoot = root;
        return 1;
    }
    showError(setupFormat(
        Localized("Cannot connect remote registry ( %s, %u)!", "Невозможно отрыть удаленный реестр ( %s, %u)!"),
        g_setup.remoteMachine, (unsigned)result));
    return 0;
}

int setupNGetWindowsVersion(DWORD* version)
{
    HKEY key;
    LONG result = RegOpenKeyExA(g_setup.registryRoot, kCurrentVersionKey, 0, KEY_QUERY_VALUE, &key);
    if (result != ERROR_SUCCESS) {
        showError(setupFormat(Localized("Cannot open remote registry key ( %s, %u)!",
                                        "Невозможно отрыть удаленный ключ реестра ( %s, %u)!"),
                              kCurrentVersionKey, (unsigned)result));
        return 0;
    }
    char text[129]; // the value's 128 bytes and a terminator
    unsigned major = 0, minor = 0, build = 0;
    DWORD error = readText(key, "CurrentVersion", text, sizeof text);
    if (error == ERROR_SUCCESS && sscanf(text, "%u.%u", &major, &minor) != 2)
        error = ERROR_INVALID_PARAMETER;
    if (error == ERROR_SUCCESS) {
        // An absent build number counts as one that does not read as a number.
        error = readText(key, "CurrentBuildNumber", text, sizeof text);
        if (error == ERROR_FILE_NOT_FOUND || (error == ERROR_SUCCESS && sscanf(text, "%u", &build) != 1))
            error = ERROR_INVALID_PARAMETER;
    }
    RegCloseKey(key);
    if (error != ERROR_SUCCESS) {
        showError(setupFormat(Localized("Cannot query remote Windows NT version ( %s, %u)!",
                                        "Невозможно удаленно определить версию Windows NT ( %s, %u)!"),
                              g_setup.remoteMachine, (unsigned)error));
        return 0;
    }
    HKEY wow;
    g_setup.target64Bit =
        RegOpenKeyExA(g_setup.registryRoot, "Software\\WOW6432Node", 0, KEY_QUERY_VALUE, &wow) == ERROR_SUCCESS;
    if (g_setup.target64Bit)
        RegCloseKey(wow);
    g_setup.winMajor = major & 0xFF;
    *version = (build & 0x7FFF) << 16 | (minor & 0xFF) << 8 | (major & 0xFF);
    return 1;
}

int setupNGetWindowsDirectory(char* buffer, DWORD size)
{
    HKEY key;
    LONG result = RegOpenKeyExA(g_setup.registryRoot, kCurrentVersionKey, 0, KEY_QUERY_VALUE, &key);
    if (result != ERROR_SUCCESS) {
        showError(setupFormat(Localized("setupNGetWindowsDirectory(): Cannot open remote registry key ( %s, %u)!",
                                        "setupNGetWindowsDirectory(): Невозможно отрыть удаленный ключ реестра ( %s, "
                                        "%u)!"),
                              kCurrentVersionKey, (unsigned)result));
        return 0;
    }
    char text[261]; // the value's 260 bytes and a terminator
    result = readText(key, "SystemRoot", text, sizeof text);
    text[259] = 0;
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        showError(setupFormat(Localized("Cannot query remote Windows directory ( %s, %u)!",
                                        "Невозможно удаленно определить версию Windows directory ( %s, %u)!"),
                              g_setup.remoteMachine, (unsigned)result));
        return 0;
    }
    if (buffer && size)
        lstrcpynA(buffer, text, (int)size);
    return (int)strlen(text) + 1;
}
