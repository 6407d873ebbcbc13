// What the setup driver offers the rest of the setup: the message primitives
// and language, the command line, the environment checks, the start-up
// sequence and the exit step.
#pragma once
#include "driver/state.h"

// Messages and language
const char* Localized(const char* english, const char* russian);
void ReportError(const char* text);
int AskUser(const char* text, const char* caption, UINT flags);
const char* AttentionCaption();
const char* NetworkCaption();
void ShowStatus(const char* text);
void SetProgress(DWORD position);
// printf-style formatting into the shared message text (1023 characters, cut beyond).
const char* setupFormat(const char* format, ...);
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
