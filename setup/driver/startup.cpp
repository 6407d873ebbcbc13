// The start-up sequence, a chain of checks and preparations each with its own
// failure and exception code, and the exit step that undoes the temporary
// unpack directory, closes the service manager and shows the code.
#include "driver/driver.h"
#include "description/description.h"
#include "engine/engine.h"
#include "engine/journal.h"
#include "base/paths.h"
#include "network/network.h"
#include "package/package.h"
#include "security/security.h"
#include "services/services.h"
#include "base/crc32.h"
#include "base/messages.h"
#include "engine/paths.h"
#include <objbase.h>

namespace {
int s_argc;
char** s_argv;

int parseOptions()
{
    for (int i = 0; i < s_argc; i++)
        setupParseOption(s_argv[i]);
    return 1;
}
int chooseLanguage() { return setupChooseLanguage(); }
int readTrademark() { setupReadTrademark(); return 1; }
int readProductNames() { setupReadProductNames(); return 1; }
int buildCrcTable() { setupBuildCrcTable(); return 1; }
int initializeCom() { CoInitialize(0); return 1; } // the result does not matter
int readRegBasePath() { setupReadRegBasePath(); return 1; }

int always() { return 1; }
int interactive() { return !g_setup.unattended; } // a run that shows no window needs no screen
int localMode() { return !g_setup.networkMode; }
int networkMode() { return g_setup.networkMode; }

struct StartupStep {
    int (*run)();
    int (*runsWhen)();
    int failureCode;   // 0: the step never fails
    int exceptionCode;
};

const StartupStep kSteps[] = {
    {parseOptions, always, 0, 48},
    {chooseLanguage, always, 0, 49},
    {readTrademark, always, 0, 50},
    {readProductNames, always, 0, 52},
    {0, always, 53, 0}, // kernel32 present: checked unguarded below
    {buildCrcTable, always, 0, 54},
    {setupCheckScreen, interactive, 101, 57},
    {secBuildTemplates, always, 97, 59},
    {setupSelectRemoteMachine, networkMode, 110, 111},
    {setupOpenRemoteServiceManager, networkMode, 114, 115},
    {setupConnectRemoteRegistry, networkMode, 112, 113},
    {setupCheckWindowsVersion, always, 102, 58},
    {lzInit, always, 103, 60},
    {setupCreateRunningEvent, localMode, 104, 61},
    {initializeCom, localMode, 0, 62},
    {setupCheckAdminRights, always, 105, 63},
    {setupOpenServiceManager, always, 107, 65},
    {setupRecoverInterruptedRun, always, 116, 67},
    {setupPrepareUnpackDir, always, 106, 64},
    {readRegBasePath, always, 0, 651},
    {setupRunInstprep, always, 108, 66},
};
} // namespace

int setupRecoverInterruptedRun()
{
    int found = 0;
    JournalRestored restored = {};
    int done = setupJournalRecover(0, &found, &restored);
    if (found == 1) {
        char text[SETUP_MESSAGE_CHARS + 1];
        wsprintfA(text,
                  Localized("The previous setup run did not end. The installation was restored: %u files, %u services.",
                            "Предыдущий запуск программы установки не был завершён. Установка восстановлена: "
                            "файлов %u, служб %u."),
                  restored.files, restored.services);
        ShowBox(text, AttentionCaption(), MB_OK | MB_ICONWARNING, BOX_UNOWNED);
    }
    return done;
}

int setupStartup(int argc, char** argv)
{
    s_argc = argc;
    s_argv = argv;
    for (const StartupStep& step : kSteps) {
        if (!step.runsWhen())
            continue;
        if (!step.run) {
            if (!GetModuleHandleA("kernel32.dll"))
                return step.failureCode;
            continue;
        }
        int result = 0;
        DWORD exception = 0;
        if (!setupRunGuarded(step.run, &result, &exception))
            return step.exceptionCode;
        if (step.failureCode && !result)
            return step.failureCode;
    }
    return 0;
}

void setupShutdown(int code, int showCode)
{
    if (g_setup.unpackDir[0]) {
        DeleteTree(g_setup.unpackDir);
        g_setup.unpackDir[0] = 0;
    }
    if (g_setup.installServices || setupJournalActive())
        setupRestoreOldServices();
    setupCloseServiceManager();
    if (code && showCode) {
        char text[128];
        wsprintfA(text, Localized("Setup error %d\n", "Ошибка программы установки %u"), code);
        ShowBox(text, "SETUP", MB_ICONERROR, BOX_UNOWNED);
    }
    setupReleaseRunLocks();
}
