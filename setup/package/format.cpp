// Encoding and decoding of the container and record headers.
#include "package/format.h"
#include <string.h>

void lzEncodeContainerHeader(unsigned char out[LZ_CONTAINER_HEADER_SIZE], uint64_t creationTime)
{
    memset(out, 0, LZ_CONTAINER_HEADER_SIZE);
    memcpy(out, "QZPK", 4);
    lzPut32(out + 4, LZ_CONTAINER_HEADER_SIZE);
    lzPut64(out + 8, creationTime);
}

int lzDecodeContainerStart(const unsigned char in[8], uint32_t* headerSize)
{
    *headerSize = lzGet32(in + 4);
    return memcmp(in, "QZPK", 4) == 0 && *headerSize >= LZ_CONTAINER_HEADER_MIN &&
           *headerSize <= LZ_CONTAINER_HEADER_MAX;
}

void lzEncodeRecordHeader(unsigned char out[LZ_RECORD_HEADER_SIZE], const LzRecordHeader& h)
{
    memset(out, 0, LZ_RECORD_HEADER_SIZE);
    memcpy(out, "FBEG", 4);
    lzPut32(out + 4, h.headerSize);
    lzPut32(out + 8, h.decodedSize);
    lzPut32(out + 12, h.storedSize);
    lzPut32(out + 16, h.nc);
    lzPut32(out + 20, h.cc);
    lzPut64(out + 24, h.lastWriteTime);
    lzPut64(out + 32, h.creationTime);
    lzPut32(out + 40, h.attributes);
    memcpy(out + 44, h.name, LZ_NAME_SIZE);
    out[304] = h.longName;
}

int lzDecodeRecordHeader(const unsigned char in[LZ_RECORD_HEADER_SIZE], LzRecordHeader* h)
{
    h->headerSize = lzGet32(in + 4);
    h->decodedSize = lzGet32(in + 8);
    h->storedSize = lzGet32(in + 12);
    h->nc = lzGet32(in + 16);
    h->cc = lzGet32(in + 20);
    h->lastWriteTime = lzGet64(in + 24);
    h->creationTime = lzGet64(in + 32);
    h->attributes = lzGet32(in + 40);
    memcpy(h->name, in + 44, LZ_NAME_SIZE);
    h->longName = in[304];
    return memcmp(in, "FBEG", 4) == 0;
}

namespace {
// Windows opens these devices whatever the extension: "nul", "AUX.txt" and
// "com1 .log" all name a device, never a file in the directory.
int isDeviceName(const char* name)
{
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    size_t n = 0;
    while (name[n] && name[n] != '.')
        n++;
    while (n && name[n - 1] == ' ')
        n--;
    char base[8];
    if (n == 0 || n >= sizeof base)
        return 0;
    for (size_t i = 0; i < n; i++)
        base[i] = (char)(name[i] >= 'a' && name[i] <= 'z' ? name[i] - 32 : name[i]);
    base[n] = 0;
    for (const char* device : kDevices)
        if (!strcmp(base, device))
            return 1;
    // COM1 to COM9 and LPT1 to LPT9, also with the superscript digits of the
    // Western code page (B9, B2, B3), which Windows counts as well.
    unsigned char last = (unsigned char)base[3];
    return n == 4 && (!strncmp(base, "COM", 3) || !strncmp(base, "LPT", 3)) &&
           ((last >= '1' && last <= '9') || last == 0xB9 || last == 0xB2 || last == 0xB3);
}

// Upper and lower case pairs of Windows-1251 outside ASCII and the
// А..я block (0xC0..0xDF / 0xE0..0xFF).
const unsigned char kCasePairs[][2] = {{0x80, 0x90}, {0x81, 0x83}, {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8D, 0x9D},
                                       {0x8E, 0x9E}, {0x8F, 0x9F}, {0xA1, 0xA2}, {0xA3, 0xBC}, {0xA5, 0xB4},
                                       {0xA8, 0xB8}, {0xAA, 0xBA}, {0xAF, 0xBF}, {0xB2, 0xB3}, {0xBD, 0xBE}};
} // namespace

int lzIsBareFileName(const char* name)
{
    size_t n = strlen(name);
    if (n == 0 || n >= LZ_NAME_SIZE || !strcmp(name, ".") || !strcmp(name, ".."))
        return 0;
    if (name[n - 1] == ' ' || name[n - 1] == '.') // Windows would drop them: another file than listed
        return 0;
    for (const unsigned char* p = (const unsigned char*)name; *p; p++)
        if (*p < 0x20 || strchr("\\/:<>\"|?*", *p)) // not in any Windows file name
            return 0;
    return !isDeviceName(name);
}

int lzIsBareName(const char name[LZ_NAME_SIZE])
{
    return strnlen(name, LZ_NAME_SIZE) < LZ_NAME_SIZE && lzIsBareFileName(name);
}

void lzFoldName(const char* name, char* out)
{
    for (;; name++, out++) {
        unsigned char c = (unsigned char)*name;
        if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDF))
            c = (unsigned char)(c + 32);
        for (const auto& pair : kCasePairs)
            if (c == pair[0])
                c = pair[1];
        *out = (char)c;
        if (!c)
            return;
    }
}
