// The sample product's stand-ins do what later tests rely on: the upgrade
// library answers as told and records its calls, and the service program
// runs under the real service control manager and stops as configured.
#include "support.h"
#include "engine/upgrade_api.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace {
// Exercises a DLL and a service program through their real Windows interfaces and checks them
// against their settings and logs. The DLL test sets the environment before loading, calls four
// looked-up exports and compares the whole log after unloading. The service test rewrites an INI
// file for each table row, then registers, starts, stops and deletes the service, polling its
// state between steps. Both read logs through one line reader, which returns an empty list when
// the file cannot be opened.
std::vector<std::string> lines(const std::string& path)
{
    std::vector<std::string> out;
    FILE* f = fopen(path.c_str(), "r");
    char line[512];
    while (f && fgets(line, sizeof line, f)) {
        // Cuts at the first CR or LF. A last line without either is left whole, because the index
        // then lands on its terminating NUL.
        line[strcspn(line, "\r\n")] = 0;
        out.push_back(line);
    }
    if (f)
        fclose(f);
    return out;
}

TEST(SampleUpgradeLibrary, AnswersAsToldAndRecordsEveryCall)
{
    std::string log = besideTests("qzsupgr-test.log");
    // The comparison below covers the whole file, so a log left by an interrupted run must go
    // first.
    DeleteFileA(log.c_str());
    SetEnvironmentVariableA("QZSUPGR_LOG", log.c_str());
    SetEnvironmentVariableA("QZSUPGR_CHECK", "0");
    // A null value removes the variable, so a setting inherited from the caller's environment
    // cannot change the answer expected from the update call.
    SetEnvironmentVariableA("QZSUPGR_UPDATE", 0);
    HMODULE dll = LoadLibraryA(besideTests("qzsupgr.dll").c_str());
    ASSERT_TRUE(dll);
    auto setLang = (SetupSetLangIdFn)(void*)GetProcAddress(dll, "setup_SetLangId");
    auto check = (SetupCheckUpdateIdFn)(void*)GetProcAddress(dll, "setup_CheckUpdateId");
    auto update = (SetupUpdateDataFn)(void*)GetProcAddress(dll, "setup_UpdateData");
    auto secure = (SetupSetFileSecuritiesFn)(void*)GetProcAddress(dll, "setup_SetFileSecurities");
    ASSERT_TRUE(setLang && check && update && secure);
    setLang(1);
    EXPECT_EQ(check(0, "D:\\Prog", 0x00020001, 0x00020003), 0);
    EXPECT_EQ(update(0, "D:\\Prog", 0, 0x00020003), 1);
    secure(0, "D:\\Prog\\");
    FreeLibrary(dll);
    SetEnvironmentVariableA("QZSUPGR_LOG", 0);
    SetEnvironmentVariableA("QZSUPGR_CHECK", 0);
    // Order counts as well as content: one line per call, with a null window as "noowner",
    // versions as eight hex digits and the result after the arrow.
    EXPECT_EQ(lines(log), (std::vector<std::string>{"setup_SetLangId 1",
                                                    "setup_CheckUpdateId noowner D:\\Prog 00020001 00020003 -> 0",
                                                    "setup_UpdateData noowner D:\\Prog 00000000 00020003 -> 1",
                                                    "setup_SetFileSecurities noowner D:\\Prog\\"}));
    DeleteFileA(log.c_str());
}

DWORD stateOf(SC_HANDLE service)
{
    // Zeroed so that a failed query yields 0, which is no service state; waitFor then simply keeps
    // polling.
    SERVICE_STATUS status = {};
    QueryServiceStatus(service, &status);
    return status.dwCurrentState;
}

bool waitFor(SC_HANDLE service, DWORD state, DWORD milliseconds)
{
    // Counts only the sleeps, so the real wait can be longer. The bound is included: 3000 gives 61
    // polls, at 0, 50 and so on up to 3000.
    for (DWORD waited = 0; waited <= milliseconds; waited += 50) {
        if (stateOf(service) == state)
            return true;
        Sleep(50);
    }
    return false;
}

TEST(SampleService, StopsAfterItsConfiguredDelayOrNever)
{
    std::string exe = besideTests("qzsvc.exe"), ini = besideTests("qzsvc.ini");
    SC_HANDLE manager = OpenSCManagerA(0, 0, SC_MANAGER_ALL_ACCESS);
    ASSERT_TRUE(manager);
    struct {
        const char* delay;
        const char* stops;
        // Milliseconds the stop must take at least; it also stretches the wait, so 1500 allows
        // 4500.
        DWORD atLeast;
        bool stopped;
    } cases[] = {{"0", "1", 0, true}, {"1500", "1", 1500, true}, {"0", "0", 0, false}};
    for (const auto& c : cases) {
        WritePrivateProfileStringA("Service", "StopDelayMs", c.delay, ini.c_str());
        WritePrivateProfileStringA("Service", "Stops", c.stops, ini.c_str());
        // Three nulls flush the cached INI file, so that the service, a separate process, reads
        // the new values.
        WritePrivateProfileStringA(0, 0, 0, ini.c_str());
        SC_HANDLE service = CreateServiceA(manager, "QzSampleTest", "QZ sample test", SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                           exe.c_str(), 0, 0, 0, 0, 0);
        ASSERT_TRUE(service) << GetLastError();
        ASSERT_TRUE(StartServiceA(service, 0, 0)) << GetLastError();
        EXPECT_TRUE(waitFor(service, SERVICE_RUNNING, 5000));
        SERVICE_STATUS status;
        DWORD start = GetTickCount();
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        bool stopped = waitFor(service, SERVICE_STOPPED, c.atLeast + 3000);
        EXPECT_EQ(stopped, c.stopped) << c.delay << "/" << c.stops;
        // The 100 ms allow for the coarse tick counter: a delay of 1500 passes from 1400 measured.
        if (stopped)
            EXPECT_GE(GetTickCount() - start + 100, c.atLeast) << c.delay;
        else
            EXPECT_EQ(stateOf(service), (DWORD)SERVICE_STOP_PENDING);
        if (!stopped) { // end the stubborn one by hand
            SERVICE_STATUS_PROCESS process;
            DWORD needed;
            QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE*)&process, sizeof process, &needed);
            HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, process.dwProcessId);
            if (h) {
                TerminateProcess(h, 0);
                CloseHandle(h);
            }
            waitFor(service, SERVICE_STOPPED, 3000);
        }
        // Only marks the service for deletion. It disappears once it has stopped and its last
        // handle is closed, and the next pass needs the same name free.
        DeleteService(service);
        CloseServiceHandle(service);
        Sleep(200);
    }
    CloseServiceHandle(manager);
    std::vector<std::string> log = lines(besideTests("qzsvc.log"));
    EXPECT_GE(log.size(), 5u); // three starts, two stops
    DeleteFileA(ini.c_str());
}
} // namespace
