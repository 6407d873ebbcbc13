// The file comparison of the copy step, shared with its tests.
#pragma once
#include <windows.h>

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
