// A service program of the sample product. It does no work; how it starts
// and stops is set in "<program>.ini" beside it, so tests can make it slow,
// stubborn or broken:
//   [Service] Starts=0         end at once, before it reaches the service manager
//                              (read at the program's start; default 1)
//             StopDelayMs=N    time between the stop request and STOPPED (default 0)
//             Stops=0          never leave STOP_PENDING (default 1)
// The two stop settings are read when the stop request comes, so they can be
// changed while the service runs. It appends a line to "<program>.log" for
// each thing it does ("start", "stop", "stuck", "refused"), with the system
// time in milliseconds.
#include <windows.h>
#include <stdio.h>
#include <string.h>

static SERVICE_STATUS_HANDLE g_statusHandle;
static SERVICE_STATUS g_status;
static HANDLE g_stopRequested;
static char g_base[MAX_PATH]; // program path without ".exe"

static void logLine(const char* text)
{
    char path[MAX_PATH + 8];
    wsprintfA(path, "%s.log", g_base);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    unsigned long long ms = (((unsigned long long)now.dwHighDateTime << 32) | now.dwLowDateTime) / 10000;
    if (FILE* out = fopen(path, "a")) {
        fprintf(out, "%s %llu\n", text, ms);
        fclose(out);
    }
}

static int setting(const char* name, int defaultValue)
{
    char ini[MAX_PATH + 8];
    wsprintfA(ini, "%s.ini", g_base);
    return GetPrivateProfileIntA("Service", name, defaultValue, ini);
}

static void report(DWORD state, DWORD waitHint)
{
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP : 0;
    g_status.dwWaitHint = waitHint;
    g_status.dwCheckPoint = state == SERVICE_STOP_PENDING ? g_status.dwCheckPoint + 1 : 0;
    SetServiceStatus(g_statusHandle, &g_status);
}

static DWORD WINAPI control(DWORD code, DWORD, void*, void*)
{
    if (code == SERVICE_CONTROL_STOP) {
        report(SERVICE_STOP_PENDING, 1000);
        SetEvent(g_stopRequested);
    } else if (code == SERVICE_CONTROL_INTERROGATE) {
        SetServiceStatus(g_statusHandle, &g_status);
    }
    return NO_ERROR;
}

static void WINAPI serviceMain(DWORD, char** argv)
{
    g_stopRequested = CreateEventA(0, TRUE, FALSE, 0);
    g_statusHandle = RegisterServiceCtrlHandlerExA(argv && argv[0] ? argv[0] : "", control, 0);
    if (!g_statusHandle)
        return;
    logLine("start");
    report(SERVICE_RUNNING, 0);
    WaitForSingleObject(g_stopRequested, INFINITE);
    int delay = setting("StopDelayMs", 0);
    if (!setting("Stops", 1)) {
        logLine("stuck");
        for (;;) { // pending for good, but alive: its checkpoints still move
            Sleep(1000);
            report(SERVICE_STOP_PENDING, 1000);
        }
    }
    for (int waited = 0; waited < delay; waited += 100) {
        Sleep(100);
        report(SERVICE_STOP_PENDING, 1000);
    }
    logLine("stop");
    report(SERVICE_STOPPED, 0);
}

int main()
{
    GetModuleFileNameA(0, g_base, MAX_PATH);
    if (char* dot = strrchr(g_base, '.'))
        *dot = 0;
    if (!setting("Starts", 1)) {
        logLine("refused");
        return 3;
    }
    SERVICE_TABLE_ENTRYA table[] = {{(char*)"", serviceMain}, {0, 0}};
    return StartServiceCtrlDispatcherA(table) ? 0 : 1;
}
