// Internal to the package library (setup/package), included by its sources
// only: what the block decoder, the names of a container, the walks and the
// record reader and writer share. package.h stays the library's interface.
#pragma once
#include "package/format.h"
#include "package/package.h"
#include <stddef.h>
#include <stdint.h>

// The decoded data of a record being read as the bytes of the container it holds.
struct LzNested {
    LzBlockReader* holder;
    unsigned char* data; // the holder's current decoded block (LZ_DECODE_CAPACITY bytes)
    uint32_t length, at; // bytes in data, bytes taken
    uint32_t left;       // bytes of the container the holder's header still promises
};

// The helpers have external linkage to be shared; their namespace keeps the
// short names out of the programs that link the library.
namespace lzreader {
const uint32_t kWritePiece = 256 * 1024; // decoded bytes per write
// A nested container's records are read a block at a time from the decoded
// data around them: their readers need room for one block and the rest of
// the one before.
const uint32_t kNestedPiece = 2 + LZ_BLOCK_STORED_MAX;
const uint32_t kNestedBuffer = 2 * kNestedPiece;

const char kFormatError[] = "Wrong file format[6] (%s)";

// blocks.cpp: the decoder's buffers, the nested read and the header readers.
unsigned char* threadOut(); // this thread's kWritePiece + one decoded block; null: no memory
int nestedRead(LzNested* n, unsigned char* buffer, uint32_t size, uint32_t* got, char* error, size_t errorSize);
void startNestedReader(LzBlockReader* r, const char* label, LzNested* source, const LzRecordHeader& h,
                       unsigned char* buffer);
int drainBlocks(LzBlockReader* r, unsigned char* target, char* error, size_t errorSize);
int paddingIsZero(const unsigned char* header, uint32_t headerSize);
int readHeader(const char* containerPath, LzFile file, LzNested* nested, LzRecordHeader* h, char* error,
               size_t errorSize);

// The checksum over a full block of data from v is M^LZ_BLOCK_INPUT(v) ^
// (the checksum over that block from 0): the first part, looked up bytewise
// in tables made once, for readers and writers that take full raw blocks in one pass.
uint32_t fullBlockShift(uint32_t v);

// codec.cpp: LZO1X-1 with the caller's work memory (kCompressWork bytes;
// null: no memory, the block is stored raw), so that a thread that compresses
// block after block takes it once.
const uint32_t kCompressWork = 16384 * sizeof(void*);
int compressWith(const unsigned char* source, uint32_t length, unsigned char* out, uint32_t* storedLength,
                 void* work);

// names.cpp
const char* shown(const LzNameMap* names, const char* name, char out[LZ_PATH_SIZE]);
} // namespace lzreader
