// The entry point: start-up, then (when it passed) the wizard and the
// post-install actions, or in an unattended run the wizard's work without
// its sheet, and in every case the exit step; the failure code is the
// process exit code.
#include "driver/driver.h"
#include "wizard/wizard.h"
#include "base/messages.h"
#include <stdlib.h>

static volatile int s_result;
static volatile int s_reached_wizard;

static int runSetup()
{
    s_result = setupStartup(__argc, __argv);
    if (s_result)
        return 0;
    if (g_setup.verifyOnly) {
        s_reached_wizard = 1;
        s_result = -1; // until the verification has ended normally
        s_result = guiRunVerify();
        return 0;
    }
    if (g_setup.unattended) {
        s_reached_wizard = 1;
        s_result = -1; // until the run has ended normally
        guiRunUnattended();
        s_result = g_setup.wizardResult;
        return 0;
    }
    s_result = guiBuildWizard();
    if (s_result)
        return 0;
    s_reached_wizard = 1;
    s_result = -1; // until the wizard has ended normally
    guiRunWizard();
    guiFreeWizard();
    guiRunAfterActions();
    // A page that failed has shown why; its code tells a script the rest.
    s_result = g_setup.wizardResult;
    return 0;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    g_setup.moduleInstance = instance;
    s_result = -1;
    int ignored;
    DWORD exception;
    if (!setupRunGuarded(runSetup, &ignored, &exception))
        ReportError("EXCEPTION in WinMain()!");
    setupShutdown(s_result, !s_reached_wizard);
    return s_result;
}
