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

// Containers a walk enters one inside another, the outermost counted: a setup
// payload is two deep (the package of section containers of files), and a
// package may carry a package or two of its own.
enum { LZ_NESTING_MAX = 8 };

// Called with the caller's context and the current position in the container.
typedef void (*LzProgress)(void* context, uint32_t position);

// How a reader names what it meets: record names are in the package's code
// page (Windows-1251); local turns one into the name of this system (into
// out, outSize bytes): 1 done, 0 it has no form here (text in error). Readers
// given no map take record names as they are.
typedef int (*LzLocalName)(void* context, const char* recordName, char* out, size_t outSize, char* error,
                           size_t errorSize);
struct LzNameMap {
    LzLocalName local;
    void* context;
};

// The record names of one container met so far, folded as Windows compares
// names (lzFoldName): two that fold alike would be one file there.
struct LzNameSet {
    char* names;   // the folded names, each ended by NUL
    size_t used, capacity;
    size_t* slots; // open addressing: offset in names + 1, 0 when free
    size_t slotCount, count;
};
void lzNameSetInit(LzNameSet* set);
void lzNameSetFree(LzNameSet* set);
// 1: no earlier name of the set folds like name, which is now in it; 0: one
// does, or no memory (text in error, naming the record through names if given).
int lzNoteName(LzNameSet* set, const char* containerPath, const char* name, const LzNameMap* names, char* error,
               size_t errorSize);

// 1: the record was written (its full path in outPath, LZ_PATH_SIZE bytes);
// 0: failure (text in error); -1: the container ends here.
int lzReadRecord(const char* containerPath, LzFile container, const char* directory, char* outPath,
                 char* error, size_t errorSize, LzProgress progress, void* context);
// lzReadRecord writing the record under its local name (names; null: the
// record name) and refusing it when seen (if given) holds a name that folds alike.
int lzReadRecordAs(const char* containerPath, LzFile container, const char* directory, const LzNameMap* names,
                   LzNameSet* seen, char* outPath, char* error, size_t errorSize, LzProgress progress,
                   void* context);
int lzAppendFile(const char* containerPath, LzFile container, const char* sourcePath, char* error,
                 size_t errorSize);
// lzAppendFile with the record named recordName (null: the source's file name).
int lzAppendFileAs(const char* containerPath, LzFile container, const char* sourcePath, const char* recordName,
                   char* error, size_t errorSize);
// The file name part of a path: what follows its last separator.
const char* lzFileNameOf(const char* path);
// fileList: NUL-separated paths ended by an empty entry; null is an empty list.
// Two files whose names fold alike are refused.
int lzPackFiles(const char* containerPath, const char* fileList, char* error, size_t errorSize);
// lzPackFiles with the records named by nameList (the same form, one name per
// file, in order; null: the files' own names).
int lzPackFilesNamed(const char* containerPath, const char* fileList, const char* nameList, char* error,
                     size_t errorSize);
// lzPackFilesNamed on jobs threads: the files are read and the container
// written on this one, their blocks compressed and checksummed on jobs
// workers (1: none, all on this thread). The bytes do not depend on jobs.
int lzPackFilesJobs(const char* containerPath, const char* fileList, const char* nameList, int jobs, char* error,
                    size_t errorSize);
// SOURCE_DATE_EPOCH, the convention of reproducible builds: 1 with *time (a
// FILETIME) when it is set to a whole number of seconds since 1970; 0 when it
// is unset or empty; -1 when it holds anything else, and then the writers
// refuse to pack. While it is set, a record's times later than it are
// recorded as it, so that fresh copies of the same files give the same bytes.
int lzSourceDateEpoch(uint64_t* time);
// 1 when SOURCE_DATE_EPOCH is unset, empty or a number; else 0 with the text.
int lzCheckSourceDateEpoch(char* error, size_t errorSize);
// The creation time a container made now records: SOURCE_DATE_EPOCH when it
// is set, else the current time. A FILETIME.
uint64_t lzContainerTime();
// A file list (NUL-separated full paths, one more NUL at the end) that the
// caller frees with free(), or null on failure; a failure leaves no file of
// this extraction behind. A record whose name folds like an earlier one's is
// a failure: on Windows the two would be one file.
char* lzExtractAll(const char* containerPath, const char* directory, char* error, size_t errorSize,
                   LzProgress progress, void* context);
// lzExtractAll writing each record under its local name (names; null: as they are).
char* lzExtractAllAs(const char* containerPath, const char* directory, const LzNameMap* names, char* error,
                     size_t errorSize, LzProgress progress, void* context);

// Opens a container and checks its header; the handle stands at the first
// record. LZ_NO_FILE on failure (text in error).
LzFile lzOpenContainer(const char* containerPath, char* error, size_t errorSize);
// Reads the next record header and steps over its extra bytes: 1 read,
// 0 failure (text in error), -1 the container ends here. The name is checked
// to be a bare file name.
int lzReadRecordHeader(const char* containerPath, LzFile container, LzRecordHeader* header, char* error,
                       size_t errorSize);

// The block stream of one record, decoded one block at a time: the one
// decoder behind extraction, verification and the walks. The stored bytes come
// from the container's file, or, for a container held in a record, from the
// decoded data of that record (nested; reader internals).
struct LzNested;
struct LzBlockReader {
    const char* containerPath; // names the container in texts
    LzFile file;               // the container's file, or LZ_NO_FILE and:
    LzNested* nested;          // the container held in a record being decoded
    uint32_t storedSize, decodedSize, expectNc, expectCc; // from the record header
    uint32_t stored, decoded, nc, cc;                     // so far
    unsigned char* in;      // stored bytes read ahead, never past the record
    uint32_t have, at;      // bytes in it, bytes used
    uint32_t piece, unread; // bytes per read; stored bytes not read from the container yet
    int ownsIn;             // in was allocated for this reader
    LzProgress progress;
    void* context;
    int64_t streamStart; // the stream's position in the container, for progress
};
// Starts on the record whose header was just read from the container's file:
// 1, or 0 (no memory; text in error). lzEndBlocks releases it either way.
int lzStartBlocks(LzBlockReader* reader, const char* containerPath, LzFile container, const LzRecordHeader& header,
                  LzProgress progress, void* context, char* error, size_t errorSize);
// Decodes the next block into target (LZ_DECODE_CAPACITY bytes), its length
// in *length, folding both checksums over it: 1 a block, 0 damage or a read
// failure (text in error), -1 the stream has ended as the header says.
int lzNextBlock(LzBlockReader* reader, unsigned char* target, uint32_t* length, char* error, size_t errorSize);
// After the end: 1 when both checksums are those of the header; else 0 with a
// text naming the record as name.
int lzCheckBlocks(const LzBlockReader* reader, const char* name, char* error, size_t errorSize);
void lzEndBlocks(LzBlockReader* reader);

// Walks of a container's records without writing anything. Each record's
// header is read and checked (bare name, no name folding like an earlier
// one's); with LZ_WALK_VERIFY its blocks are decoded and both checksums
// checked; with LZ_WALK_NESTED a record whose data is itself a container is
// walked in turn, from its decoded blocks as they come (nothing is written,
// memory stays bounded per level), at most LZ_NESTING_MAX containers deep,
// and the record's own sizes and checksums are checked as well.
enum { LZ_WALK_VERIFY = 1, LZ_WALK_NESTED = 2 };
// Called for each record met, before its data is read: its header, the names
// of the records that hold it ("A/B/"; "" at the top) and its depth (0 at the top).
typedef void (*LzVisit)(void* context, const LzRecordHeader& header, const char* holders, unsigned depth);
struct LzWalk {
    int flags;
    const LzNameMap* names; // names in texts (null: record names as they are)
    LzVisit visit;          // may be null
    void* context;
};
// Walks the record whose header is next in the container file; seen (if
// given) holds the names met before it in that container. 1 done, 0 failure
// (text in error), -1 the container ends here.
int lzWalkRecord(const char* containerPath, LzFile container, LzNameSet* seen, const LzWalk* walk, char* error,
                 size_t errorSize);
// Opens the container and walks all its records: 1 all sound, 0 failure (text in error).
int lzWalkContainer(const char* containerPath, const LzWalk* walk, char* error, size_t errorSize);

// 0 = compressed; else the LZO1X-1 result (-2: no work memory).
int lzCompress(const unsigned char* source, uint32_t length, unsigned char* out, uint32_t* storedLength);
// 0 = decoded (*length in: capacity, out: decoded length); else the LZO result.
int lzDecompress(const unsigned char* stored, uint32_t storedLength, unsigned char* out, uint32_t* length);
// The library was built for the sizes of this program's types.
int lzLibraryMatches();

// Formats an error text into the caller's buffer (cut to its size, always terminated).
void lzSetError(char* error, size_t errorSize, const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 3, 4)))
#endif
    ;
