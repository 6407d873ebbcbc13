// What the setup driver offers the rest of the setup: the message primitives
// and language, the command line, the environment checks, the start-up
// sequence and the exit step.
#pragma once
#include "driver/state.h"

// Messages and language
const char* Localized(const char* english, const char* russian);

// How much text a message holds: the shared message text of setupFormat, and
// the shorter cut of the removal's Start Menu notes.
enum { SETUP_MESSAGE_CHARS = 1023, SETUP_SHORT_MESSAGE_CHARS = 511 };
// The window a box belongs to: g_setup.ownerWindow (the wizard's page that
// shows; none while no page does), or none whatever shows.
enum BoxOwner { BOX_OWNED, BOX_UNOWNED };
// The one door of every message box of the setup: the text, cut to maxChars
// characters when maxChars is 1..SETUP_MESSAGE_CHARS (0: as it is), under
// caption, with the MessageBox flags; returns the button pressed.
int ShowBox(const char* text, const char* caption, UINT flags, BoxOwner owner, int maxChars = 0);
// An error of the installation, owned, under the caption that names the product.
void ReportError(const char* text);
// An owned box; returns the button pressed.
int AskUser(const char* text, const char* caption, UINT flags);
const char* AttentionCaption();
const char* NetworkCaption();
// printf-style formatting into the shared message text (SETUP_MESSAGE_CHARS, cut beyond).
const char* setupFormat(const char* format, ...);

// What the long steps ask and show while the wizard runs. The question with
// Yes, No and Yes to all is the wizard's, which hands it over when it starts:
// 1 = Yes, 0 = No, -1 = Yes to all; with no handler the answer is No.
typedef int (*SetupQuestionHandler)(const char* caption, const char* question);
void setupSetQuestionHandler(SetupQuestionHandler ask);
int AskYesNoAll(const char* caption, const char* question);
// The progress bar and the status line are the windows that the wizard's
// pages put into g_setup.progressBar and g_setup.statusLine while they show;
// without one these do nothing. ShowProgress: range 0..100 at 0, shown.
void ShowProgress();
void SetProgress(DWORD position); // modulo 101
void HideProgress();
void ShowStatus(const char* text);
int setupChooseLanguage();
void setupReadTrademark();
void setupReadProductNames();
// Copies the text of identity resource NAME (type "TM"): up to its NUL, its
// size and capacity - 1 characters. 0 when the resource is missing.
int setupReadIdentityText(const char* name, char* target, DWORD capacity);

// Command line and preparation tool
void setupParseOption(const char* argument);
int setupRunInstprep();

// Environment checks
void setupBuildCrcTable();
DWORD setupCrc32Update(DWORD crc, const void* data, size_t length); // register in, register out
DWORD setupCrc32(const void* data, size_t length);                 // the standard value
int setupCheckScreen();
int setupCheckWindowsVersion();
int setupIsWow64();
// The named event that keeps a second local setup out: 1 = created, and held
// until setupReleaseRunLocks; 0 = another run holds it.
int setupCreateRunningEvent();
int setupCheckAdminRights();
int setupIsProcessAdmin();
int IsAdminsToken(HANDLE token);
// Locks the unpack directory of the chosen disk for this run (refused when
// another run holds it, before anything is touched), then makes it anew;
// g_setup.unpackDir is set only once this run has made it.
int setupPrepareUnpackDir();
// Gives up the running event and the unpack directory's lock: the last act of
// the exit step, once the unpack directory is gone.
void setupReleaseRunLocks();

// Structured-exception guard: runs step(); returns 1 with its result in
// *result, or 0 with the exception code in *exceptionCode when it raised.
int setupRunGuarded(int (*step)(), int* result, DWORD* exceptionCode);

// Exit codes of a run that reached the wizard, besides 0 (installed, or
// cancelled before any work) and the wizard's own 10001 (no page).
enum {
    SETUP_EXIT_UNPACK_FAILED = 201,       // the package could not be unpacked
    SETUP_EXIT_INSTALL_STOPPED = 210,     // the install sequence stopped (error or No)
    SETUP_EXIT_DESTINATION_REFUSED = 211, // the installation directory cannot be written
    SETUP_EXIT_UNINSTALL_STOPPED = 212,   // the removal stopped or was not confirmed
    SETUP_EXIT_INSTALL_REFUSED = 213,     // the installation was refused before it changed anything
};

// Start-up and shutdown
int setupStartup(int argc, char** argv);
// showCode: the code box for a start-up failure; a page that failed has
// already said why, so the wizard's codes are only the exit code.
void setupShutdown(int code, int showCode);
