// Fixtures of the package tests: scratch directories, files, and containers
// put together byte by byte where the writer would never produce them.
#pragma once
#include "package/checksum.h"
#include "package/format.h"
#include "package/package.h"
#include <stdint.h>
#include <string>
#include <vector>

typedef std::vector<unsigned char> Bytes;

// A fresh empty directory, removed with everything in it on destruction.
struct ScratchDir {
    ScratchDir();
    ~ScratchDir();
    std::string path;
    std::string at(const std::string& name) const { return path + LZ_SEPARATOR + name; }
    std::vector<std::string> names() const; // sorted plain names of what it holds
};

void writeFile(const std::string& path, const Bytes& data);
Bytes readFile(const std::string& path); // empty when missing
bool fileExists(const std::string& path);
Bytes textBytes(const std::string& text);
Bytes randomBytes(size_t length, uint32_t seed);
Bytes compressibleBytes(size_t length);
std::string fileList(const std::vector<std::string>& paths); // NUL-separated, ended by an empty entry

// One block of a hand-made record: stored bytes and whether they are compressed.
struct Block {
    Bytes stored;
    bool compressed;
};
Block rawBlock(const Bytes& data);
Block compressedBlock(const Bytes& data); // LZO1X-1, whatever the length
std::vector<Block> rawBlocks(const Bytes& data); // as many raw blocks of LZ_BLOCK_INPUT as it takes
// A record with correct sizes and checksums over the given blocks.
Bytes makeRecord(const std::string& name, const std::vector<Block>& blocks, uint32_t headerSize = 512,
                 uint32_t attributes = LZ_ATTR_ARCHIVE);
Bytes makeContainer(const std::vector<Bytes>& records, uint32_t headerSize = 256);
// Record header field offsets, for damaging on purpose.
enum { REC_HEADER_SIZE = 4, REC_DECODED = 8, REC_STORED = 12, REC_NC = 16, REC_CC = 20, REC_LONG_NAME = 304 };
