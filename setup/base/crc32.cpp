// The standard CRC-32 (reflected polynomial 0xEDB88320) of the setup; its
// tables are built at start-up and shared with the package library.
#include "base/crc32.h"
#include "package/checksum.h"

void setupBuildCrcTable() { crc32Table(); }

DWORD setupCrc32Update(DWORD crc, const void* data, size_t length) { return crc32Update(crc, data, length); }

DWORD setupCrc32(const void* data, size_t length) { return ~setupCrc32Update(0xFFFFFFFFu, data, length); }
