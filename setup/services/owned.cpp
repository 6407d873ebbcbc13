// The test of which installed services are the product's own: the program
// a registered binary path starts, and whether it lies inside one of the
// product's directories. Every operation that acts on a service passes it.
#include "services/services.h"
#include "services/control.h"
#include "base/messages.h"
#include "base/paths.h"
#include "package/format.h"
#include <string.h>

namespace {
const DWORD kOwnerConfigSize = 8192; // what the ownership test reads of a configuration
const size_t kBinaryChars = 1024;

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

} // namespace

int svcActsOnOurs(SC_HANDLE service, const char* operation, const char* name, const OwnServiceDirs* own)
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
    SC_HANDLE service = svcOpen(name);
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

