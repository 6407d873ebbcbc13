// The command-line switches and the preparation tool that "-ip" runs at the
// end of start-up.
#include "driver/driver.h"
#include "base/messages.h"
#include "engine/engine.h"
#include <errno.h>
#include <process.h>
#include <string.h>

void setupParseOption(const char* argument)
{
    if (!argument)
        return;
    if (!_stricmp(argument, "-ip"))
        g_setup.runInstprep = 1;
    if (!_stricmp(argument, "-nc"))
        g_setup.noCopy = 1;
    if (!strncmp(argument, "-ni", 3)) { // letter case counts here
        g_setup.networkMode = 1;
        if (argument[3]) { // a bare "-ni" keeps a name given before
            strncpy(g_setup.remoteMachine, argument + 3, sizeof g_setup.remoteMachine - 1);
            g_setup.remoteMachine[sizeof g_setup.remoteMachine - 1] = 0;
        }
    }
    if (!_stricmp(argument, "-en"))
        g_setup.forceEnglish = 1;
    if (!_stricmp(argument, "-nr"))
        g_setup.removalEnabled = 0;
    if (!_stricmp(argument, SETUP_REMOVE_SWITCH))
        g_setup.presetRemoval = 1;
    if (!_strnicmp(argument, "-log=", 5))
        lstrcpynA(g_setup.logPath, argument + 5, sizeof g_setup.logPath);
}

int setupRunInstprep()
{
    if (!g_setup.runInstprep)
        return 1;
    const char* const args[] = {"instprep.exe", "-ni0", "-sy1", 0};
    // Started and awaited in two calls: a waiting spawn gives -1 both for a
    // tool that could not start and for one that returned -1.
    errno = 0;
    intptr_t process = _spawnvp(_P_NOWAIT, "instprep.exe", args);
    if (process == -1) {
        ReportError(setupFormat("Cannot start INSTPREP (errno=%d)!\n", errno));
        return 0;
    }
    DWORD code = 1;
    WaitForSingleObject((HANDLE)process, INFINITE);
    GetExitCodeProcess((HANDLE)process, &code);
    CloseHandle((HANDLE)process);
    if (code != 0) {
        ReportError(setupFormat("INSTPREP returned %d!\n", (int)code));
        return 0;
    }
    return 1;
}
