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
// Refuses the "-log=" of g_setup.logPath as one that names what is there
// (when no other refusal came first) and clears it: the log goes to the
// default place.
void setupRefuseLogThere();
// The kept refusal in the run's language, naming the switch; 0 when none.
const char* setupSwitchRefusal();
// The list of the switches in the run's language.
const char* setupSwitchHelp();
// When -? or -help was given: the list in a box (in the log when unattended)
// and 0, the run ends; else 1.
int setupAnswerHelp();
int setupRunInstprep();

// Answer files. "-answers=FILE" reads FILE's lines as switches before the
// command line's (which therefore wins); "-save-answers=FILE" writes the
// choices of an interactive run into the new file FILE at its end.
#define SETUP_ANSWERS_SWITCH "-answers"
#define SETUP_SAVE_ANSWERS_SWITCH "-save-answers"
enum { SETUP_ANSWER_FILE_BYTES = 64 * 1024 };
// The lines of an answer file's text (LF or CR LF): each one switch, taken
// as setupParseOption takes it; blank lines and those that begin with ';' or
// '#' are skipped. A line that is no switch, too long, or -answers= or
// -save-answers= is refused, as a text with a NUL byte or a UTF-8 mark; the
// refusal names g_setup.answersPath and the line. 1 = all taken.
int setupParseAnswerText(const char* text, size_t length);
// The answer switch of a question ("-newer"), 0 when it has none.
const char* setupAnswerSwitchName(SetupQuestion question);

// What a run chose, as the answer file writes it.
struct SetupChoices {
    int exitCode;
    int workReached;           // 0 the pages led to no work, 1 the installation, 2 the removal
    const char* installDir;    // with or without its backslash
    const ComponentRecord* components; // the list, ending with an empty name; null: none read
    int servicesOffered;
    int installServices;
    int fullRemoval;
    const unsigned char* userAnswers;       // SetupAnswer per question, SETUP_ANSWER_DEFAULT: not asked
    const unsigned char* userAnswersDiffer; // per question: answered both ways
    const char* product;       // the product's long name for the first line; null: none
    DWORD productVersion;      // the package's version
};
// The file's text, CR LF lines: comments on the run first, then the switches
// that replay its choices. 0 when it does not fit in size.
int setupComposeAnswers(const SetupChoices* choices, char* text, size_t size);
// The exit step's part: when -save-answers= was given and the wizard ran,
// the run's choices into that new file (no link followed; a fault shown and
// logged). 1 = written or nothing to write.
int setupSaveAnswers(int exitCode);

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
// g_setup.unpackDir is set only once this run has made it. A disk has
// SETUP_UNPACK_SLOTS places, each with its own lock: slot 0 ($QZSRVS$.TMP)
// is every local run's; a network run whose slot 0 is held takes the next
// free one ($QZSRVS$1.TMP, ...), so that runs onto several machines go on
// side by side.
enum { SETUP_UNPACK_SLOTS = 8, SETUP_UNPACK_LOCK_SIZE = 64 };
int setupPrepareUnpackDir();
// The names of a slot of a disk: its lock (in the global namespace from
// Windows 2000 on) and its directory.
void setupUnpackSlotNames(char disk, int slot, char lockName[SETUP_UNPACK_LOCK_SIZE], char path[SETUP_PATH_SIZE]);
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


// The run's log file. Its default place is the directory Logs in
// <Windows directory>\QzSetup of the machine that runs the setup (in network
// mode too), one new file a run; "-log=" (g_setup.logPath) names another.
// setupOpenLog is the start-up step that attaches it (base/log.h): a log that
// cannot be opened leaves its reason among the lines in memory and shows
// nothing; only a -log= file whose name is taken when it is created (what the
// switch's own check could not see: a link that leads nowhere, a file made
// since) fails it, refused as the switch (setupRefuseLogThere), with the log
// in the default place.
#define SETUP_LOG_DIR "Logs"
enum { SETUP_LOG_NAME_SIZE = 48 };
int setupOpenLog();
// The default directory, with its final backslash; 0 when it cannot be told.
int setupLogDirectory(char dir[SETUP_PATH_SIZE]);
// "setup-YYYYMMDD-HHMMSS-<pid>.log" for the run's start and its process:
// runs that start in the same second are different processes.
void setupLogFileName(char name[SETUP_LOG_NAME_SIZE], const SYSTEMTIME* start, DWORD pid);
// Creates the log's new file: path when given (a file that exists is refused,
// as a link on the way; its directory must exist and be the administrators'),
// else the default name in dir, which and the directory above it are made as
// the setup's own directories when missing (engine.h: setupPrepareOwnDirectory).
// The file is open for writing, opened names it; or INVALID_HANDLE_VALUE with
// the reason in reason (size bytes), no box shown.
HANDLE setupCreateLogFile(const char* path, const char* dir, const SYSTEMTIME* start, DWORD pid,
                          char opened[SETUP_PATH_SIZE], char* reason, size_t size);

// The head of the log, a start-up step right after the language is known,
// so that every log has it: the setup's path, its SHA-256 and signature, the
// Windows version, the machine, the account, the language (the command line
// is the log's first line). Never fails.
int setupWriteLogHead();
// The SHA-256 of the file's bytes (CryptoAPI) as 64 small hex digits; 0 with
// the last error when the file cannot be read or hashed.
int setupFileSha256(const char* path, char hex[65]);
// The file's Authenticode signature as the head names it: "signed by NAME",
// "signed by NAME, not trusted: error ...", "not signed", or why it cannot be
// read; checked offline, without a window.
void setupSignatureText(const char* path, char* out, size_t size);

// Start-up and shutdown
int setupStartup(int argc, char** argv);
// showCode: the code box for a start-up failure; a page that failed has
// already said why, so the wizard's codes are only the exit code.
void setupShutdown(int code, int showCode);
