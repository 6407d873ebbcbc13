// The install sequence: the steps of the installation proper in their
// order, each with the condition under which it runs and whether its failure
// stops the installation. Nothing an earlier step did is undone here.
#include "engine/engine.h"
#include "description/description.h"
#include "base/messages.h"
#include "engine/shortcuts.h"

namespace {
int always() { return 1; }
int localMode() { return !g_setup.networkMode; }
int servicesChosen() { return g_setup.installServices; }

struct InstallStep {
    int (*run)();
    int (*runsWhen)();
    int stopsOnFailure;
    int clearsStatus; // the second security stage keeps the first one's status
};

const InstallStep kInstallSteps[] = {
    {instCheckPrevInstVersion, always, 1, 1},
    {instCheckInstFiles, always, 1, 1},
    {instCheckServices, always, 1, 1},
    {instCheckTargets, always, 1, 1},
    {instCheckDiskSpace, always, 1, 1},
    {instStopServices, always, 1, 1},
    {instCreatePaths, always, 1, 1},
    {instCopyFiles, always, 1, 1},
    {instSetupRegKeysAndAccesses, always, 1, 1},
    {instUpgradePrevInstVersion, always, 1, 1},
    {instCreateShortcuts, localMode, 1, 1},
    {instInstallServices, servicesChosen, 1, 1},
    {instSecurityObjects1, always, 0, 1},
    {instSecurityObjects2, always, 0, 0},
    {instWriteInstRecord, always, 1, 1},
    {instStartDrivers, servicesChosen, 0, 1},
};

const DWORD kFirstSupportedVersion = 0x00010003; // 1.3
} // namespace

int instRunInstallSequence()
{
    g_setup.refusedBeforeChange = 0;
    ShowStatus("");
    // Both texts are English in every run.
    if (!g_setup.packageVersion) {
        ReportError(setupFormat("FATAL ERROR: No %s file in archive!\n", "velmserv.ini"));
        return 0;
    }
    if (g_setup.packageVersion < kFirstSupportedVersion) {
        ReportError(setupFormat("FATAL ERROR: %s file - wrong version!\n", "velmserv.ini"));
        return 0;
    }
    for (const InstallStep& step : kInstallSteps) {
        if (!step.runsWhen())
            continue;
        if (step.clearsStatus)
            ShowStatus("");
        if (!step.run() && step.stopsOnFailure)
            return 0;
    }
    Sleep(300);
    ShowStatus("");
    return 1;
}
