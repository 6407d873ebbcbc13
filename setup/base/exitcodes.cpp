// The meanings of the exit codes, one table beside the codes of base/state.h
// (the start-up steps' own codes by number, as their table in the driver
// gives them), and the summary that the log ends with.
#include "base/exitcodes.h"
#include "base/state.h"
#include <stdio.h>

namespace {
struct ExitMeaning {
    int first, last; // a range of codes, or one code twice
    const char* text;
};

const ExitMeaning kMeanings[] = {
    {0, 0, "done: installed, upgraded or removed"},
    {-1, -1, "an unexpected exception ended the setup"},
    {53, 53, "kernel32 is not loaded"},
    {48, 67, "an exception inside a start-up step"},
    {651, 651, "an exception inside a start-up step"},
    {97, 97, "the access rules could not be prepared"},
    {101, 101, "the screen is smaller than 800 x 600"},
    {102, 102, "the Windows version is not supported"},
    {103, 103, "the compression library could not start"},
    {104, 104, "another setup is running"},
    {105, 105, "no administrator rights"},
    {106, 106, "no unpack directory: no fixed disk can hold it, another run holds it, or what is left there cannot "
               "be removed"},
    {107, 107, "the service control manager cannot be opened"},
    {108, 108, "the preparation tool failed"},
    {110, 110, "network mode: no machine chosen, or a name that is no computer name"},
    {111, 111, "network mode: an exception while the machine was chosen"},
    {112, 112, "network mode: the machine's registry cannot be connected"},
    {113, 113, "network mode: an exception while the machine's registry was connected"},
    {114, 114, "network mode: the machine's service manager cannot be opened"},
    {115, 115, "network mode: an exception while the machine's service manager was opened"},
    {116, 116, "the journal that an earlier run left cannot be used"},
    {SETUP_EXIT_JOURNAL_NOT_UNDONE, SETUP_EXIT_JOURNAL_NOT_UNDONE,
     "the journal that an earlier run left could not be undone whole"},
    {SETUP_EXIT_SWITCH_REFUSED, SETUP_EXIT_SWITCH_REFUSED, "a switch was refused; nothing was done"},
    {SETUP_EXIT_HELP_SHOWN, SETUP_EXIT_HELP_SHOWN, "the switches were shown; nothing else was done"},
    {SETUP_EXIT_UNPACK_FAILED, SETUP_EXIT_UNPACK_FAILED, "the package could not be unpacked"},
    {SETUP_EXIT_CANCELLED, SETUP_EXIT_CANCELLED, "the wizard was cancelled; what the run changed is undone"},
    {SETUP_EXIT_INSTALL_STOPPED, SETUP_EXIT_INSTALL_STOPPED,
     "the installation stopped at a step or on a No; what it changed is rolled back"},
    {SETUP_EXIT_DESTINATION_REFUSED, SETUP_EXIT_DESTINATION_REFUSED,
     "the installation directory cannot be written; nothing installed"},
    {SETUP_EXIT_UNINSTALL_STOPPED, SETUP_EXIT_UNINSTALL_STOPPED,
     "the removal stopped or was refused; what it removed stays removed"},
    {SETUP_EXIT_INSTALL_REFUSED, SETUP_EXIT_INSTALL_REFUSED, "the installation was refused before any change"},
    {SETUP_EXIT_UNANSWERED, SETUP_EXIT_UNANSWERED,
     "a question answered stop ended the run; what it changed is rolled back"},
    {SETUP_EXIT_INSTALLED_WITH_ERRORS, SETUP_EXIT_INSTALLED_WITH_ERRORS,
     "installed, with errors: a step failed and the run went on"},
    {SETUP_EXIT_DOWNGRADE_REFUSED, SETUP_EXIT_DOWNGRADE_REFUSED,
     "the installed version is newer than the package; nothing changed"},
    {SETUP_EXIT_VERIFY_DIFFERS, SETUP_EXIT_VERIFY_DIFFERS,
     "the installation differs from what this setup installs"},
    {SETUP_EXIT_RESTART_NEEDED, SETUP_EXIT_RESTART_NEEDED,
     "installed; some files take their place at the next restart"},
    {10001, 10001, "the wizard could not be built"},
};

// A code after which the installation stands as this run made it.
int standsDone(int code)
{
    return code == 0 || code == SETUP_EXIT_INSTALLED_WITH_ERRORS || code == SETUP_EXIT_RESTART_NEEDED;
}

const char* doneWord(int code, SetupRunKind kind, const SetupRunCounts* counts)
{
    if (kind == SETUP_RUN_VERIFY && (code == 0 || code == SETUP_EXIT_VERIFY_DIFFERS))
        return "verified";
    if (standsDone(code))
        return kind == SETUP_RUN_REMOVAL ? "removed" : kind == SETUP_RUN_UPGRADE ? "upgraded" : "installed";
    if (kind == SETUP_RUN_REMOVAL && code == SETUP_EXIT_UNINSTALL_STOPPED &&
        (counts->filesRemoved || counts->servicesRemoved))
        return "partly removed";
    return "nothing";
}
} // namespace

const char* setupExitMeaning(int code)
{
    for (const ExitMeaning& m : kMeanings)
        if (code >= m.first && code <= m.last)
            return m.text;
    return 0;
}

void setupExitSummary(char* out, size_t size, int code, SetupRunKind kind, const SetupRunCounts* counts)
{
    const char* meaning = setupExitMeaning(code);
    int n = _snprintf(out, size - 1,
                      "exit: code %d (%s) | %s: %d files copied, %d files removed, %d services created, "
                      "%d services removed, %d questions",
                      code, meaning ? meaning : "unknown code", doneWord(code, kind, counts), counts->filesCopied,
                      counts->filesRemoved, counts->servicesCreated, counts->servicesRemoved, counts->questions);
    if (n < 0)
        out[size - 1] = 0;
}
