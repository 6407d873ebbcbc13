// Stand-in for the product's upgrade library. It converts nothing and sets
// no rights; it answers as a test chooses and records every call:
//   QZSUPGR_CHECK   result of setup_CheckUpdateId (default 1)
//   QZSUPGR_UPDATE  result of setup_UpdateData (default 1)
//   QZSUPGR_LOG     file that receives one line per call (default %TEMP%\qzsupgr.log)
#include "engine/upgrade_api.h"
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

// The process environment itself, not the run time's copy taken at start-up:
// the setup may set variables for the library while it runs.
static int answer(const char* variable)
{
    char value[32];
    DWORD n = GetEnvironmentVariableA(variable, value, sizeof value);
    return n && n < sizeof value ? atoi(value) : 1;
}

static void record(const char* format, ...)
{
    char path[MAX_PATH];
    DWORD n = GetEnvironmentVariableA("QZSUPGR_LOG", path, sizeof path);
    if (!n || n >= sizeof path) {
        GetTempPathA(sizeof path, path);
        lstrcatA(path, "qzsupgr.log");
    }
    FILE* out = fopen(path, "a");
    if (!out)
        return;
    va_list args;
    va_start(args, format);
    vfprintf(out, format, args);
    va_end(args);
    fputc('\n', out);
    fclose(out);
}

extern "C" {
__declspec(dllexport) void WINAPI setup_SetLangId(int english) { record("setup_SetLangId %d", english); }

__declspec(dllexport) int WINAPI setup_CheckUpdateId(HWND owner, const char* installDir, DWORD prevVersion,
                                                     DWORD newVersion)
{
    int result = answer("QZSUPGR_CHECK");
    record("setup_CheckUpdateId %s %s %08lX %08lX -> %d", owner ? "owner" : "noowner", installDir,
           (unsigned long)prevVersion, (unsigned long)newVersion, result);
    return result;
}

__declspec(dllexport) int WINAPI setup_UpdateData(HWND owner, const char* installDir, DWORD prevVersion,
                                                  DWORD newVersion)
{
    int result = answer("QZSUPGR_UPDATE");
    record("setup_UpdateData %s %s %08lX %08lX -> %d", owner ? "owner" : "noowner", installDir,
           (unsigned long)prevVersion, (unsigned long)newVersion, result);
    return result;
}

__declspec(dllexport) void WINAPI setup_SetFileSecurities(HWND owner, const char* installDir)
{
    record("setup_SetFileSecurities %s %s", owner ? "owner" : "noowner", installDir);
}
}
