// Byte layout of the package container: container header, record header and
// the block stream. All integers little-endian; nothing here touches files.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum : uint32_t {
    LZ_CONTAINER_HEADER_SIZE = 256,  // as written
    LZ_CONTAINER_HEADER_MIN = 8,     // accepted by readers
    LZ_CONTAINER_HEADER_MAX = 4096,
    LZ_RECORD_HEADER_SIZE = 512,
    LZ_NAME_SIZE = 260,
    LZ_BLOCK_INPUT = 0x4000,         // file bytes per block as written
    LZ_BLOCK_STORED_MAX = 0x4300,    // stored bytes per block accepted
    LZ_BLOCK_DECODED_MAX = 0x4000,
    LZ_DECODE_CAPACITY = 0x4302,
    LZ_BLOCK_COMPRESSED = 0x8000,    // bit 15 of the length word
    LZ_COMPRESS_WORST = LZ_BLOCK_INPUT + LZ_BLOCK_INPUT / 16 + 64 + 3,
    LZ_RECORD_SIZE_MAX = 0xFFFFFFFFu, // decoded and stored sizes of a record: 32-bit fields
};

struct LzRecordHeader {
    uint32_t headerSize;
    uint32_t decodedSize;
    uint32_t storedSize;
    uint32_t nc;
    uint32_t cc;
    uint64_t lastWriteTime;
    uint64_t creationTime;
    uint32_t attributes;
    char name[LZ_NAME_SIZE]; // NUL-padded
    uint8_t longName;
};

// 1 when a record header can hold this size (decoded or stored): below 4 GiB.
inline int lzFitsRecord(uint64_t size) { return size <= LZ_RECORD_SIZE_MAX; }

inline uint32_t lzGet32(const unsigned char* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }
inline uint64_t lzGet64(const unsigned char* p) { return lzGet32(p) | (uint64_t)lzGet32(p + 4) << 32; }
inline void lzPut32(unsigned char* p, uint32_t v)
{
    p[0] = (unsigned char)v;
    p[1] = (unsigned char)(v >> 8);
    p[2] = (unsigned char)(v >> 16);
    p[3] = (unsigned char)(v >> 24);
}
inline void lzPut64(unsigned char* p, uint64_t v)
{
    lzPut32(p, (uint32_t)v);
    lzPut32(p + 4, (uint32_t)(v >> 32));
}

// The 256-byte container header as written at creation time.
void lzEncodeContainerHeader(unsigned char out[LZ_CONTAINER_HEADER_SIZE], uint64_t creationTime);
// 1 when the first 8 bytes start a container; its header size in *headerSize.
int lzDecodeContainerStart(const unsigned char in[8], uint32_t* headerSize);

void lzEncodeRecordHeader(unsigned char out[LZ_RECORD_HEADER_SIZE], const LzRecordHeader& header);
// 1 when the 512 bytes carry the record magic (the other fields are not judged).
int lzDecodeRecordHeader(const unsigned char in[LZ_RECORD_HEADER_SIZE], LzRecordHeader* header);
// 1 when the record's name is a bare file name that can be created in the
// destination directory on any system: terminated, not empty, not . or .., none
// of the characters that Windows file names cannot hold (separators, drive
// colon, controls), and no reserved device name (NUL, CON, COM1, aux.txt ...)
int lzIsBareName(const char name[LZ_NAME_SIZE]);
// The same test for a name of any length (shorter than LZ_NAME_SIZE to pass).
int lzIsBareFileName(const char* name);
// The name with letters folded the way Windows ignores case, for names in the
// package's code page (Windows-1251; ASCII alike): two names that fold alike
// are one file on Windows. out has room for strlen(name) + 1 bytes.
void lzFoldName(const char* name, char* out);
