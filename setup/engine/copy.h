// The file comparison of the copy step, shared with its tests.
#pragma once
#include "base/state.h"

// 0 = same size and the same CRC-32; otherwise -1 or 1 as a or b is larger
// (by size, then by CRC value); -1 when a cannot be read, 1 when b cannot.
int setupCompareFiles(const char* a, const char* b);
// The CRC-32 register over the whole file, without the final complement.
DWORD setupFileCrc32(HANDLE file);

// A directory that held this many entries or more gets directories of ours
// while its files are replaced, one for the new copies and, for each this
// many old files, one for the old files kept until the run has ended: every
// name that a replacement makes is then looked up in a small directory
// instead of a large one.
enum { SETUP_SIDE_DIR_ENTRIES = 256 };

// What the copy step does when it cannot put a file in place. error: the
// copy's error (ERROR_SHARING_VIOLATION: a running program holds the file,
// also when it was only "access denied" to a file in use); retry: the in-use
// question was answered Yes; chosen: the in-use answer that the switches gave
// an unattended run (SETUP_ANSWER_DEFAULT in an interactive one); canWait: a
// replacement at the next restart can be made here (the local machine, not
// the trial copy). Only a file in use, after its tries, waits for the
// restart, and only when -inuse=restart chose so; any other error stops.
enum InUseAction { IN_USE_FAIL, IN_USE_RETRY, IN_USE_AT_RESTART };
InUseAction setupInUseAction(SetupAnswer chosen, int retry, DWORD error, int canWait);
