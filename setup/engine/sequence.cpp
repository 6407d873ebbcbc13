// The install sequence: the steps of the installation proper in their
// order, each with the condition under which it runs and whether its failure
// stops the installation. From the first change on the run keeps a journal:
// a run that stops is undone from it at once, one that ends well commits it.
#include "engine/internal.h"
#include "engine/journal.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "base/log.h"
#include "engine/shortcuts.h"

namespace {
int always() { return 1; }
int localMode() { return !g_setup.networkMode; }
int servicesChosen() { return g_setup.installServices; }

// A new copy that an earlier run left for the next restart would overwrite
// at the restart what this run installs: the run is refused before it begins.
int instCheckEarlierRestart()
{
    if (!setupRefuseEarlierRunWaiting())
        return 1;
    g_setup.refusedBeforeChange = 1;
    return 0;
}

struct InstallStep {
    const char* name; // the function, for the point where a test may cut the run
    int (*run)();
    int (*runsWhen)();
    int stopsOnFailure;
    int clearsStatus; // the second security stage keeps the first one's status
};

const InstallStep kInstallSteps[] = {
    {"instCheckPrevInstVersion", instCheckPrevInstVersion, always, 1, 1},
    {"instCheckInstFiles", instCheckInstFiles, always, 1, 1},
    {"instCheckServices", instCheckServices, always, 1, 1},
    {"instCheckTargets", instCheckTargets, always, 1, 1},
    {"instCheckEarlierRestart", instCheckEarlierRestart, always, 1, 1},
    {"instBeginJournal", instBeginJournal, always, 1, 0},
    {"instMendTargets", instMendTargets, always, 1, 1},
    {"instCheckDiskSpace", instCheckDiskSpace, always, 1, 1},
    {"instStopServices", instStopServices, always, 1, 1},
    {"instCreatePaths", instCreatePaths, always, 1, 1},
    {"instCopyFiles", instCopyFiles, always, 1, 1},
    {"instSetupRegKeysAndAccesses", instSetupRegKeysAndAccesses, always, 1, 1},
    {"instUpgradePrevInstVersion", instUpgradePrevInstVersion, always, 1, 1},
    {"instCreateShortcuts", instCreateShortcuts, localMode, 1, 1},
    {"instInstallServices", instInstallServices, servicesChosen, 1, 1},
    {"instSecurityObjects1", instSecurityObjects1, always, 0, 1},
    {"instSecurityObjects2", instSecurityObjects2, always, 0, 0},
    {"instWriteInstRecord", instWriteInstRecord, always, 1, 1},
    {"instRegisterProgram", instRegisterProgram, always, 1, 1},
    {"instStartDrivers", instStartDrivers, servicesChosen, 0, 1},
};

const DWORD kFirstSupportedVersion = 0x00010003; // 1.3
} // namespace

int instRunInstallSequence()
{
    g_setup.refusedBeforeChange = 0;
    g_setup.downgradeRefused = 0;
    g_setup.failuresGoneOn = 0;
    ShowStatus("");
    // Both texts are English in every run.
    if (!g_setup.packageVersion) {
        ReportError(setupFormat("FATAL ERROR: No %s file in archive!\n", SETUP_DESCRIPTION_FILE));
        return 0;
    }
    if (g_setup.packageVersion < kFirstSupportedVersion) {
        ReportError(setupFormat("FATAL ERROR: %s file - wrong version!\n", SETUP_DESCRIPTION_FILE));
        return 0;
    }
    setupLog("install: into %s (version %u.%u over %s)", g_setup.installDir, (unsigned)HIWORD(g_setup.packageVersion),
             (unsigned)LOWORD(g_setup.packageVersion), g_setup.prevInstalled ? g_setup.prevInstallDir : "nothing");
    const SetupTargets& targets = g_setup.targets;
    if (targets.registeredDir[0] && lstrcmpiA(targets.registeredDir, targets.installDir))
        setupLog("install: the installation moves from %s to %s: its services are created anew there, the registry "
                 "value names the new directory, and the files in %s stay where they are",
                 targets.registeredDir, targets.installDir, targets.registeredDir);
    for (const InstallStep& step : kInstallSteps) {
        if (!step.runsWhen()) {
            setupLog("install: %s: not in this run", step.name);
            continue;
        }
        if (step.clearsStatus)
            ShowStatus("");
        DWORD began = GetTickCount();
        int failedBefore = g_setup.failuresGoneOn;
        int done = step.run();
        if (!done && !step.stopsOnFailure)
            g_setup.failuresGoneOn++;
        // A step may also note a failure of its own that lets it go on.
        int wentOn = g_setup.failuresGoneOn > failedBefore;
        setupLog("install: %s: %s, %lu ms", step.name,
                 !done && step.stopsOnFailure ? "failed, the run stops" : wentOn ? "failed, the run goes on" : "done",
                 (unsigned long)(GetTickCount() - began));
        char point[64];
        wsprintfA(point, "step:%s", step.name);
        setupFaultPoint(point);
        // A question left unanswered stops the installation, whatever its step made of the No.
        if ((!done && step.stopsOnFailure) || g_setup.unanswered) {
            setupJournalRollBack(0);
            return 0;
        }
    }
    if (!setupJournalCommit()) {
        setupJournalRollBack(0);
        return 0;
    }
    Sleep(SETUP_PAUSE_STATUS_MS);
    ShowStatus("");
    return 1;
}

int instBeginJournal()
{
    if (setupJournalBegin(0, 0))
        return 1;
    g_setup.refusedBeforeChange = 1;
    return 0;
}
