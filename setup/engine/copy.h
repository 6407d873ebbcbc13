// The file comparison of the copy step, shared with its tests.
#pragma once
#include <windows.h>

// 0 = same size and the same CRC-32; otherwise -1 or 1 as a or b is larger
// (by size, then by CRC value); -1 when a cannot be read, 1 when b cannot.
int setupCompareFiles(const char* a, const char* b);
// The CRC-32 register over the whole file, without the final complement.
DWORD setupFileCrc32(HANDLE file);
