// The top of the setup: the command line, the environment checks, the
// start-up sequence and the exit step, which WinMain runs.
#pragma once
#include "base/state.h"

// Command line and preparation tool. One argument: 1 = taken (also what is
// no switch: no dash, ignored), 0 = refused; the first refusal since the
// last setupForgetSwitchRefusal is kept for its message.
int setupParseOption(const char* argument);
// The whole line (arguments[0], the program, is skipped), then the switches
// that do not go together; forgets an earlier refusal first. 1 = all taken.
int setupParseCommandLine(int count, char** arguments);
void setupForgetSwitchRefusal();
// The kept refusal in the run's language, naming the switch; 0 when none.
const char* setupSwitchRefusal();
// The list of the switches in the run's language.
const char* setupSwitchHelp();
// When -? or -help was given: the list in a box (in the log when unattended)
// and 0, the run ends; else 1.
int setupAnswerHelp();
int setupRunInstprep();

// Environment checks
int setupCheckScreen();
int setupCheckWindowsVersion();
// The named event that keeps a second local setup out: 1 = created, and held
// until setupReleaseRunLocks; 0 = another run holds it.
int setupCreateRunningEvent();
int setupCheckAdminRights();
int setupIsProcessAdmin();
// The compression library's start-up check; reports its own failure.
int lzInit();
int IsAdminsToken(HANDLE token);
// Locks the unpack directory of the chosen disk for this run (refused when
// another run holds it, before anything is touched), then makes it anew;
// g_setup.unpackDir is set only once this run has made it.
int setupPrepareUnpackDir();
// Gives up the running event and the unpack directory's lock: the last act of
// the exit step, once the unpack directory is gone.
void setupReleaseRunLocks();

// The start-up step after the service manager is open: a journal that a cut
// run left on the target is rolled back and the box tells what came back; one
// whose run ended only has its cleanup finished. 0 when it cannot be done.
int setupRecoverInterruptedRun();

// Structured-exception guard: runs step(); returns 1 with its result in
// *result, or 0 with the exception code in *exceptionCode when it raised.
int setupRunGuarded(int (*step)(), int* result, DWORD* exceptionCode);


// Start-up and shutdown
int setupStartup(int argc, char** argv);
// showCode: the code box for a start-up failure; a page that failed has
// already said why, so the wizard's codes are only the exit code.
void setupShutdown(int code, int showCode);
