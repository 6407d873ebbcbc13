// The setup state record and its initial values.
#include "base/state.h"
#include <string.h>

SetupState g_setup;

void setupResetState()
{
    // Pointers and handles held in the record are overwritten here, not freed or closed.
    memset(&g_setup, 0, sizeof g_setup);
    g_setup.removalEnabled = 1;
    g_setup.presetServices = -1;
    g_setup.registryRoot = HKEY_LOCAL_MACHINE;
    strcpy(g_setup.buildTime, "NONE");
    strcpy(g_setup.supportEmail, "-~");
    SecurityKind* kinds[] = {&g_setup.secAllAccess, &g_setup.secReadForAll, &g_setup.secDirTree};
    for (SecurityKind* k : kinds) {
        k->attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
        // Points into g_setup itself, so a copy of the record would still refer to the descriptors
        // of the original.
        k->attributes.lpSecurityDescriptor = &k->descriptor;
        k->attributes.bInheritHandle = FALSE;
    }
}

// The initial values are in place before WinMain runs.
static const int s_stateReady = (setupResetState(), 1);

int setupIsWow64()
{
    typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
    // Looked up at run time, so that the program still loads on a Windows whose kernel32 lacks
    // this function; it then counts as not WOW64.
    IsWow64ProcessFn isWow64 =
        (IsWow64ProcessFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "IsWow64Process");
    BOOL wow64 = FALSE;
    if (!isWow64 || !isWow64(GetCurrentProcess(), &wow64))
        return 0;
    return wow64 ? 1 : 0;
}

void setupFaultPoint(const char* point)
{
    static char s_point[128];
    static int s_read;
    if (!s_read) {
        s_read = 1;
        DWORD n = GetEnvironmentVariableA("QZ_FAULT_POINT", s_point, sizeof s_point);
        // For a value that does not fit, the call returns the size needed and leaves the buffer
        // undefined. An unset variable leaves the point empty, which matches nothing.
        if (n >= sizeof s_point)
            s_point[0] = 0; // longer than any point
    }
    if (s_point[0] && point && !strcmp(point, s_point))
        TerminateProcess(GetCurrentProcess(), 99);
}
