// The standard CRC-32 (reflected polynomial 0xEDB88320), its table built at start-up.
#include "driver/driver.h"

// Checksums bytes through a table that setupBuildCrcTable must fill before either checksum
// function runs.
static DWORD s_crcTable[256];

void setupBuildCrcTable()
{
    for (DWORD i = 0; i < 256; i++) {
        DWORD c = i;
        for (int bit = 0; bit < 8; bit++)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        s_crcTable[i] = c;
    }
}

// Takes and returns the uninverted register, so data can be fed in blocks; the caller inverts the
// last result.
DWORD setupCrc32Update(DWORD crc, const void* data, size_t length)
{
    const unsigned char* p = (const unsigned char*)data;
    while (length--)
        crc = s_crcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return crc;
}

DWORD setupCrc32(const void* data, size_t length)
{
    // Empty input gives 0.
    return ~setupCrc32Update(0xFFFFFFFFu, data, length);
}
