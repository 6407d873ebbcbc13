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

int lzIsBareName(const char name[LZ_NAME_SIZE])
{
    size_t n = strnlen(name, LZ_NAME_SIZE);
    if (n == 0 || n == LZ_NAME_SIZE || !strcmp(name, ".") || !strcmp(name, ".."))
        return 0;
    if (name[n - 1] == ' ' || name[n - 1] == '.') // Windows would drop them: another file than listed
        return 0;
    for (const unsigned char* p = (const unsigned char*)name; *p; p++)
        if (*p < 0x20 || strchr("\\/:<>\"|?*", *p)) // not in any Windows file name
            return 0;
    return 1;
}
