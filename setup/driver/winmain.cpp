// The entry point: start-up, then (when it passed) the wizard, and in every
// case the exit step; the failure code is the process exit code.
#include "driver/driver.h"
#include <stdlib.h>

static volatile int s_result;

static int runSetup()
{
    s_result = setupStartup(__argc, __argv);
    if (s_result)
        return 0;
    // The wizard and the post-install actions run here once they exist; a
    // start-up that passed ends the run successfully.
    s_result = 0;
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
    setupShutdown(s_result);
    return s_result;
}
