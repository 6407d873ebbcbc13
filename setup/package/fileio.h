// The thin file layer under the package library: the Win32 calls on Windows,
// their nearest POSIX counterparts elsewhere, so the same format code builds
// for the setup and for the product makers' Linux tools.
#pragma once
#include <stddef.h>
#include <stdint.h>

typedef intptr_t LzFile; // a HANDLE on Windows, a descriptor elsewhere
#define LZ_NO_FILE ((LzFile)-1)

#ifdef _WIN32
#define LZ_SEPARATOR '\\'
#else
#define LZ_SEPARATOR '/'
#endif

struct LzFileInfo {
    uint64_t lastWriteTime; // FILETIME: 100 ns units since 1601-01-01 UTC
    uint64_t creationTime;
    uint32_t attributes;    // FILE_ATTRIBUTE_ bits
};

enum : uint32_t { LZ_ATTR_READONLY = 0x01, LZ_ATTR_ARCHIVE = 0x20 };

// Open for reading, sharing read access (and write access when asked).
LzFile lzfOpenRead(const char* path, int shareWrite);
// Open a plain file for reading, sharing read and write access, never through
// a link at its place: a link (a reparse point on Windows), a directory or a
// device there fails.
LzFile lzfOpenPlain(const char* path);
// Create or replace for reading and writing with the given attributes. An
// entry already at the path (a file, a link, a dangling link) is removed as
// such first, never followed; the new file is created exclusively, so nothing
// is ever written through a link.
LzFile lzfCreate(const char* path, uint32_t attributes);
// Reads until size bytes or the end of the file; 0 on failure.
int lzfRead(LzFile file, void* buffer, uint32_t size, uint32_t* got);
int lzfWrite(LzFile file, const void* data, uint32_t size);
int lzfSeek(LzFile file, int64_t position);       // absolute
int lzfSkip(LzFile file, int64_t distance);       // relative
int64_t lzfTell(LzFile file);                     // -1 on failure
int64_t lzfSize(LzFile file);                     // -1 on failure
int lzfGetInfo(LzFile file, LzFileInfo* info);
int lzfSetTimes(LzFile file, uint64_t creationTime, uint64_t lastWriteTime);
void lzfClose(LzFile file);
int lzfDelete(const char* path); // also a read-only file; a link goes, never its target
int lzfExists(const char* path);
uint32_t lzfLastError();         // GetLastError() or errno
uint64_t lzfNow();               // the current time as FILETIME (UTC)
