// The standard CRC-32 (reflected polynomial 0xEDB88320) of the setup.
#pragma once
#include <stddef.h>
#include <windows.h>

void setupBuildCrcTable();
DWORD setupCrc32Update(DWORD crc, const void* data, size_t length); // register in, register out
DWORD setupCrc32(const void* data, size_t length);                 // the standard value
