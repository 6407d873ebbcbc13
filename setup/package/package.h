// The package library: containers of LZO1X-compressed file records ("QZPK"
// container, "FBEG" records), read and written block by block with two
// checksums per record. Error texts go into the caller's buffer; nothing here
// talks to the user.
#pragma once
#include "package/fileio.h"
#include "package/format.h"
#include <stddef.h>
#include <stdint.h>

enum { LZ_PATH_SIZE = 780 }; // path buffers of the record reader

// Called with the caller's context and the current position in the container.
typedef void (*LzProgress)(void* context, uint32_t position);

// 1: the record was written (its full path in outPath, LZ_PATH_SIZE bytes);
// 0: failure (text in error); -1: the container ends here.
int lzReadRecord(const char* containerPath, LzFile container, const char* directory, char* outPath,
                 char* error, size_t errorSize, LzProgress progress, void* context);
int lzAppendFile(const char* containerPath, LzFile container, const char* sourcePath, char* error,
                 size_t errorSize);
// fileList: NUL-separated paths ended by an empty entry; null is an empty list.
int lzPackFiles(const char* containerPath, const char* fileList, char* error, size_t errorSize);
// A file list (NUL-separated full paths, one more NUL at the end) that the
// caller frees with free(), or null on failure; a failure leaves no file of
// this extraction behind.
char* lzExtractAll(const char* containerPath, const char* directory, char* error, size_t errorSize,
                   LzProgress progress, void* context);

// Opens a container and checks its header; the handle stands at the first
// record. LZ_NO_FILE on failure (text in error).
LzFile lzOpenContainer(const char* containerPath, char* error, size_t errorSize);
// Reads the next record header and steps over its extra bytes: 1 read,
// 0 failure (text in error), -1 the container ends here. The name is checked
// to be a bare file name.
int lzReadRecordHeader(const char* containerPath, LzFile container, LzRecordHeader* header, char* error,
                       size_t errorSize);
// Decodes the block stream of the record whose header was just read and checks
// its sizes and checksums without writing anything: 1 sound, 0 damaged.
int lzVerifyRecord(const char* containerPath, LzFile container, const LzRecordHeader& header, char* error,
                   size_t errorSize, LzProgress progress, void* context);

// 0 = compressed; else the LZO1X-1 result (-2: no work memory).
int lzCompress(const unsigned char* source, uint32_t length, unsigned char* out, uint32_t* storedLength);
// 0 = decoded (*length in: capacity, out: decoded length); else the LZO result.
int lzDecompress(const unsigned char* stored, uint32_t storedLength, unsigned char* out, uint32_t* length);
// The library was built for the sizes of this program's types.
int lzLibraryMatches();
// The setup's start-up check of the library; reports its own failure.
int lzInit();

// Formats an error text into the caller's buffer (cut to its size, always terminated).
void lzSetError(char* error, size_t errorSize, const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 3, 4)))
#endif
    ;
