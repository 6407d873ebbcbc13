// A stand-in for a machine's remote registry service, for the testbench.
// Wine connects a remote registry only for the machine's own computer name
// and has no such service; installed as "RemoteRegistry" with a name on its
// command line (remreg.exe NAME), this service makes that name the active
// computer name when it starts, so that the machine then answers registry
// connections to \\NAME, as a real machine does once its service runs.
// It appends "start NAME" and "stop" lines to remreg.log beside it.
#include <windows.h>
#include <stdio.h>
#include <string.h>

static SERVICE_STATUS_HANDLE g_statusHandle;
static SERVICE_STATUS g_status;
static HANDLE g_stopRequested;
static char g_name[64];
static char g_log[MAX_PATH + 16];

static void logLine(const char* text)
{
    if (FILE* out = fopen(g_log, "a")) {
        fprintf(out, "%s\n", text);
        fclose(out);
    }
}

static void report(DWORD state)
{
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    g_status.dwCheckPoint++;
    SetServiceStatus(g_statusHandle, &g_status);
}

static DWORD WINAPI control(DWORD code, DWORD, void*, void*)
{
    if (code == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING);
        SetEvent(g_stopRequested);
    }
    return NO_ERROR;
}

static void WINAPI serviceMain(DWORD, char** argv)
{
    g_statusHandle = RegisterServiceCtrlHandlerExA(argv && argv[0] ? argv[0] : "", control, 0);
    if (!g_statusHandle)
        return;
    g_stopRequested = CreateEventA(0, TRUE, FALSE, 0);
    HKEY key;
    if (g_name[0] &&
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName", 0,
                      KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegSetValueExA(key, "ComputerName", 0, REG_SZ, (const BYTE*)g_name, (DWORD)strlen(g_name) + 1);
        RegCloseKey(key);
    }
    char line[96];
    sprintf(line, "start %s", g_name);
    logLine(line);
    report(SERVICE_RUNNING);
    WaitForSingleObject(g_stopRequested, INFINITE);
    logLine("stop");
    report(SERVICE_STOPPED);
}

int main(int argc, char** argv)
{
    if (argc > 1)
        lstrcpynA(g_name, argv[1], sizeof g_name);
    GetModuleFileNameA(0, g_log, MAX_PATH);
    if (char* dot = strrchr(g_log, '.'))
        strcpy(dot, ".log");
    SERVICE_TABLE_ENTRYA table[] = {{(char*)"", serviceMain}, {0, 0}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
