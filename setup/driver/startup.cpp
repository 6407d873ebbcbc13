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
#include "base/exitcodes.h"
#include "base/log.h"
#include "base/messages.h"
#include "engine/paths.h"
#include <objbase.h>
#include <stdio.h>

namespace {
int s_argc;
char** s_argv;

// A refused switch is told once the language is known (the language's
// switch may come after it), before anything is looked at or changed.
int parseOptions()
{
    setupParseCommandLine(s_argc, s_argv);
    return 1;
}
int chooseLanguage() { return setupChooseLanguage(); }
int acceptSwitches() { return !setupSwitchRefusal(); }
int readTrademark() { setupReadTrademark(); return 1; }
int readProductNames() { setupReadProductNames(); return 1; }
int buildCrcTable() { setupBuildCrcTable(); return 1; }
int initializeCom() { CoInitialize(0); return 1; } // the result does not matter
int readRegBasePath() { setupReadRegBasePath(); return 1; }

int s_logStepRan; // a run that ends before the log's step opens its log at the exit
int openLog()
{
    s_logStepRan = 1;
    return setupOpenLog();
}

int s_notUndone; // entries that the recovery of a cut run's journal could not undo
int journalUndoneWhole() { return !s_notUndone; }

// What the run set out to do, for the summary: a verification, a removal
// once it was chosen, an upgrade over an installed record in the chosen
// directory.
SetupRunKind runKind()
{
    if (g_setup.verifyOnly)
        return SETUP_RUN_VERIFY;
    if (g_setup.uninstallChosen)
        return SETUP_RUN_REMOVAL;
    return g_setup.targets.previousDir[0] ? SETUP_RUN_UPGRADE : SETUP_RUN_INSTALL;
}

int always() { return 1; }
int interactive() { return !g_setup.unattended; } // a run that shows no window needs no screen
int localMode() { return !g_setup.networkMode; }
int networkMode() { return g_setup.networkMode; }
// -verify changes nothing: a journal that a cut run left stays for the next
// run that changes the installation, and the verification names it.
int changesTarget() { return !g_setup.verifyOnly; }

struct StartupStep {
    const char* name; // for the log
    int (*run)();
    int (*runsWhen)();
    int failureCode;   // 0: the step never fails
    int exceptionCode;
};

const StartupStep kSteps[] = {
    {"parseOptions", parseOptions, always, 0, 48},
    {"chooseLanguage", chooseLanguage, always, 0, 49},
    {"setupWriteLogHead", setupWriteLogHead, always, 0, 68}, // before a refusal can end the run
    {"acceptSwitches", acceptSwitches, always, SETUP_EXIT_SWITCH_REFUSED, 51},
    {"setupAnswerHelp", setupAnswerHelp, always, SETUP_EXIT_HELP_SHOWN, 56},
    {"readTrademark", readTrademark, always, 0, 50},
    {"readProductNames", readProductNames, always, 0, 52},
    {"kernel32", 0, always, 53, 0}, // kernel32 present: checked unguarded below
    {"buildCrcTable", buildCrcTable, always, 0, 54},
    {"setupCheckScreen", setupCheckScreen, interactive, 101, 57},
    {"secBuildTemplates", secBuildTemplates, always, 97, 59},
    // The log's directory is made under the templates' rule.
    {"setupOpenLog", openLog, always, SETUP_EXIT_SWITCH_REFUSED, 55},
    {"setupSelectRemoteMachine", setupSelectRemoteMachine, networkMode, 110, 111},
    {"setupOpenRemoteServiceManager", setupOpenRemoteServiceManager, networkMode, 114, 115},
    {"setupConnectRemoteRegistry", setupConnectRemoteRegistry, networkMode, 112, 113},
    {"setupCheckWindowsVersion", setupCheckWindowsVersion, always, 102, 58},
    {"lzInit", lzInit, always, 103, 60},
    {"setupCreateRunningEvent", setupCreateRunningEvent, localMode, 104, 61},
    {"initializeCom", initializeCom, localMode, 0, 62},
    {"setupCheckAdminRights", setupCheckAdminRights, always, 105, 63},
    {"setupOpenServiceManager", setupOpenServiceManager, always, 107, 65},
    // The product's registry value (from the setup's resources) names what
    // a journal of an earlier version left unnamed.
    {"readRegBasePath", readRegBasePath, always, 0, 651},
    {"setupRecoverInterruptedRun", setupRecoverInterruptedRun, changesTarget, 116, 67},
    {"journalUndoneWhole", journalUndoneWhole, changesTarget, SETUP_EXIT_JOURNAL_NOT_UNDONE, 67},
    {"setupPrepareUnpackDir", setupPrepareUnpackDir, always, 106, 64},
    {"setupRunInstprep", setupRunInstprep, always, 108, 66},
};
} // namespace

int setupRecoverInterruptedRun()
{
    int found = 0;
    JournalRestored restored = {};
    int done = setupJournalRecover(0, &found, &restored);
    s_notUndone = (int)setupJournalNotUndone(&restored);
    if (s_notUndone) {
        char text[SETUP_MESSAGE_CHARS + 1];
        _snprintf(text, sizeof text - 1,
                  Localized("The previous setup run did not end, and its journal could not be undone whole: %u "
                            "entries could not be undone (the log names each):\n%s"
                            "What read sound was undone: %u files, %u services.\nThe journal is kept as %s%s%s.",
                            "Предыдущий запуск программы установки не был завершён, и его журнал не удалось "
                            "отменить целиком: не отменено записей: %u (каждая названа в протоколе):\n%s"
                            "Отменено то, что прочитано целым: файлов %u, служб %u.\nЖурнал сохранён как %s%s%s."),
                  (unsigned)s_notUndone, restored.first, restored.files, restored.services,
                  restored.kept[0] ? restored.kept : "?",
                  restored.keptCopies[0] ? Localized("; the kept copies of the files stay, such as in ",
                                                     "; сохранённые копии файлов остаются, например в ")
                                         : "",
                  restored.keptCopies);
        text[sizeof text - 1] = 0;
        ShowBox(text, AttentionCaption(), MB_OK | MB_ICONWARNING, BOX_UNOWNED);
    } else if (found == 3) {
        char text[SETUP_MESSAGE_CHARS + 1];
        wsprintfA(text,
                  Localized("The previous full removal did not end. It was completed: %u directories deleted, the "
                            "registry value, the entry in the list of programs and the kept setup removed.",
                            "Предыдущее полное удаление не было завершено. Оно доведено до конца: удалено "
                            "каталогов: %u, удалены значение реестра, запись в списке программ и сохранённая копия "
                            "программы установки."),
                  restored.finished);
        ShowBox(text, AttentionCaption(), MB_OK | MB_ICONWARNING, BOX_UNOWNED);
    } else if (found == 1) {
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
    s_logStepRan = 0;
    setupLog("setup: started, command line: %s", GetCommandLineA());
    for (const StartupStep& step : kSteps) {
        if (!step.runsWhen()) {
            setupLog("startup: %s: not in this mode", step.name);
            continue;
        }
        if (!step.run) {
            if (!GetModuleHandleA("kernel32.dll")) {
                setupLog("startup: %s: failed, code %d", step.name, step.failureCode);
                return step.failureCode;
            }
            setupLog("startup: %s: ok", step.name);
            continue;
        }
        int result = 0;
        DWORD exception = 0;
        if (!setupRunGuarded(step.run, &result, &exception)) {
            setupLog("startup: %s: exception 0x%08X, code %d", step.name, (unsigned)exception, step.exceptionCode);
            return step.exceptionCode;
        }
        if (step.failureCode && !result) {
            setupLog("startup: %s: failed, code %d", step.name, step.failureCode);
            return step.failureCode;
        }
        setupLog("startup: %s: ok (%d)", step.name, result);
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
    // The help box was the one window of its run. A refused switch is named
    // in the code's box; with -silent the text goes to the log instead.
    if (code && showCode && code != SETUP_EXIT_HELP_SHOWN) {
        char text[SETUP_MESSAGE_CHARS + 1];
        int used = wsprintfA(text, Localized("Setup error %d\n", "Ошибка программы установки %u"), code);
        const char* refusal = code == SETUP_EXIT_SWITCH_REFUSED ? setupSwitchRefusal() : 0;
        if (refusal)
            _snprintf(text + used, sizeof text - used - 1, "%s%s", g_setup.english ? "" : "\n", refusal);
        text[sizeof text - 1] = 0;
        if (refusal)
            setupLog("%s", text);
        if (!g_setup.unattended)
            ShowBox(text, "SETUP", MB_ICONERROR, BOX_UNOWNED);
    }
    // The choices of a run that showed its pages, whatever its end.
    if (!showCode)
        setupSaveAnswers(code);
    setupReleaseRunLocks();
    if (!s_logStepRan && secBuildTemplates())
        openLog();
    char summary[512];
    SetupRunCounts counts = {setupLogCounted(SETUP_COUNT_FILES_COPIED), setupLogCounted(SETUP_COUNT_FILES_REMOVED),
                             setupLogCounted(SETUP_COUNT_SERVICES_CREATED),
                             setupLogCounted(SETUP_COUNT_SERVICES_REMOVED), setupLogCounted(SETUP_COUNT_QUESTIONS)};
    setupExitSummary(summary, sizeof summary, code, runKind(), &counts);
    setupLog("%s", summary);
    setupLogClose();
}
