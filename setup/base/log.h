// The log of a run: one line an event, "YYYY-MM-DD HH:MM:SS.mmm " (local
// time) and the text, in UTF-8. Texts come in the ANSI code page, as every
// text of the setup; a line break inside a text is written as "\n" so that an
// event stays one line. Until a file is attached the lines wait in memory, so
// that what start-up did before the log's place was known is not lost.
#pragma once
#include <windows.h>

// printf-style (wsprintf's forms); the line is cut at SETUP_LOG_LINE_CHARS.
void setupLog(const char* format, ...);
enum { SETUP_LOG_LINE_CHARS = 2047 };

// From now on lines go to file (opened for writing by the caller, which owns
// the checks of its place); the lines that waited are written first. The log
// owns the handle from here. 0 when they cannot be written.
int setupLogAttach(HANDLE file);
// 1 while a file is attached.
int setupLogAttached();
// Flushes and closes the file; lines after it wait in memory again.
void setupLogClose();
// The lines that wait in memory (for tests and for a run that never attaches
// a file): their text, NUL-terminated, or "".
const char* setupLogPending();
// The button a box answered with (IDOK ...) as the log names it: "OK",
// "Cancel", "Yes", "No", ...; "none" for 0 (no box could be shown).
const char* setupLogButtonName(int button);
// Forgets every line and the counts, and lets go of the file without
// flushing (tests).
void setupLogReset();

// A Win32 error as every log line names it: "error 5 (Access is denied.)",
// the system's own text in the system's language (its line break cut);
// "error 0x800B0100 (...)" for an HRESULT; "error N" when the system has no
// text. The text lives until the fourth call after this one, so that a line
// may name up to four errors.
const char* setupErrorText(DWORD error);

// What the run did, counted where it is done, for the summary of the log's
// last line (base/exitcodes.h).
enum SetupLogCount {
    SETUP_COUNT_FILES_COPIED,
    SETUP_COUNT_FILES_REMOVED,
    SETUP_COUNT_SERVICES_CREATED,
    SETUP_COUNT_SERVICES_REMOVED,
    SETUP_COUNT_QUESTIONS,
    SETUP_COUNT_KINDS
};
void setupLogCount(SetupLogCount what);
int setupLogCounted(SetupLogCount what);
