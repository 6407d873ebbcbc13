// The command-line switches and the preparation tool that "-ip" runs at the
// end of start-up.
#include "driver/driver.h"
#include "base/messages.h"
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
    // --- provisional: the scripted run's few switches that its tests use,
    // until the switch table parses them all (and refuses what it does not know).
    if (!_stricmp(argument, "-silent"))
        g_setup.unattended = 1;
    if (!_strnicmp(argument, "-dir=", 5))
        lstrcpynA(g_setup.presetInstallDir, argument + 5, sizeof g_setup.presetInstallDir);
    if (!_stricmp(argument, "-remove"))
        g_setup.presetRemoval = 1;
    if (!_stricmp(argument, "-remove=full"))
        g_setup.presetRemoval = 2;
    if (!_strnicmp(argument, "-newer=", 7)) {
        const char* value = argument + 7;
        g_setup.answers[SETUP_ASK_NEWER_FILE] = !_stricmp(value, "yes")    ? SETUP_ANSWER_YES
                                                : !_stricmp(value, "no")   ? SETUP_ANSWER_NO
                                                : !_stricmp(value, "stop") ? SETUP_ANSWER_STOP
                                                                           : SETUP_ANSWER_DEFAULT;
    }
    // --- end of the provisional switches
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
