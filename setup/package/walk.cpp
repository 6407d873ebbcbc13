// The walks that check a container's records without writing anything: a nested
// container is walked from the decoded blocks of the record that holds it, one
// level at a time, its texts naming each record by its place in the package.
#include "package/format.h"
#include "package/package.h"
#include "package/reader.h"
#include <stdlib.h>
#include <string.h>

using namespace lzreader;

namespace {
// One container being walked: where its bytes come from and how texts name it.
struct Level {
    const char* package;      // the file the walk started from
    const char* label;        // the container in texts: the package, or "PACKAGE: A/B"
    LzFile file;              // the package's file, or LZ_NO_FILE and:
    LzNested* nested;         // the decoded data of the record that holds it
    int64_t size;             // of the file
    const char* holders;      // names of the records around its records, each with '/'
    const char* shownHolders; // the same as texts show them
    unsigned depth;           // of its records: 0 at the top
    unsigned char* readBuffer; // kNestedBuffer bytes for its records' readers (nested only)
    unsigned char* scratch;    // LZ_DECODE_CAPACITY bytes, where blocks are decoded to check them
};

int walkRecordAt(const Level* L, LzNameSet* seen, const LzWalk* w, char* error, size_t errorSize);

// Steps over distance bytes of the container's data, refusing to pass its end.
int skipData(const Level* L, const char* name, uint32_t distance, char* error, size_t errorSize)
{
    uint32_t got = 0;
    int64_t at = L->nested ? 0 : lzfTell(L->file);
    if (L->nested ? distance > L->nested->left : at < 0 || at + (int64_t)distance > L->size) {
        lzSetError(error, errorSize, "Record %s%s in %s is cut short", L->shownHolders, name, L->package);
        return 0;
    }
    if (L->nested)
        return nestedRead(L->nested, 0, distance, &got, error, errorSize);
    if (!lzfSkip(L->file, distance)) {
        lzSetError(error, errorSize, "Cannot read file %s (%u)", L->label, lzfLastError());
        return 0;
    }
    return 1;
}

// Text storage of one nested level: its label and the two holder chains.
char* joined(const char* a, const char* b, const char* c)
{
    size_t la = strlen(a), lb = strlen(b), lc = strlen(c);
    char* out = (char*)malloc(la + lb + lc + 1);
    if (out) {
        memcpy(out, a, la);
        memcpy(out + la, b, lb);
        memcpy(out + la + lb, c, lc + 1);
    }
    return out;
}

// The record's sizes and checksums, named in a text by its place in the package.
int checkRecord(const Level* L, const LzBlockReader* reader, const char* name, char* error, size_t errorSize)
{
    if (!*L->shownHolders)
        return lzCheckBlocks(reader, name, error, errorSize);
    char* full = joined(L->shownHolders, name, "");
    int ok = lzCheckBlocks(reader, full ? full : name, error, errorSize);
    free(full);
    return ok;
}

// Walks the container that the record h holds, whose first eight bytes (start)
// have been taken from data; the record's stream has ended when this succeeds.
int walkInner(const Level* L, const LzRecordHeader& h, const char* name, LzNested* data, const unsigned char* start,
              uint32_t headerSize, const LzWalk* w, char* error, size_t errorSize)
{
    if (L->depth + 2 > LZ_NESTING_MAX) {
        lzSetError(error, errorSize, "Container %s%s in %s is nested more than %u levels deep", L->shownHolders,
                   name, L->package, (unsigned)LZ_NESTING_MAX);
        return 0;
    }
    Level inner = *L;
    inner.file = LZ_NO_FILE;
    inner.nested = data;
    inner.depth = L->depth + 1;
    char* chain = joined(L->shownHolders, name, "");
    char* label = chain ? joined(L->package, ": ", chain) : 0;
    char* shownHolders = chain ? joined(chain, "/", "") : 0;
    char* holders = joined(L->holders, h.name, "/");
    unsigned char* readBuffer = (unsigned char*)malloc(kNestedBuffer);
    unsigned char* scratch = (unsigned char*)malloc(LZ_DECODE_CAPACITY);
    unsigned char header[LZ_CONTAINER_HEADER_MAX];
    uint32_t got = 0;
    LzNameSet seen;
    lzNameSetInit(&seen);
    int ok = 0, result = 0;
    if (!label || !shownHolders || !holders || !readBuffer || !scratch) {
        lzSetError(error, errorSize, "Not enough memory (%s)", L->package);
        goto out;
    }
    inner.label = label;
    inner.holders = holders;
    inner.shownHolders = shownHolders;
    inner.readBuffer = readBuffer;
    inner.scratch = scratch;
    // The rest of the container header, zero after the creation time.
    memcpy(header, start, 8);
    if (!nestedRead(data, header + 8, headerSize - 8, &got, error, errorSize))
        goto out;
    if (got < headerSize - 8 || !paddingIsZero(header, headerSize)) {
        lzSetError(error, errorSize, "Wrong file format[7] (%s)", inner.label);
        goto out;
    }
    while ((result = walkRecordAt(&inner, &seen, w, error, errorSize)) == 1) {
    }
    ok = result < 0;
out:
    lzNameSetFree(&seen);
    free(chain);
    free(label);
    free(shownHolders);
    free(holders);
    free(readBuffer);
    free(scratch);
    return ok;
}

// Reads the record's data through its reader: a container there is walked
// from it; other data is checked, or, for a list, stepped over unchecked.
int walkData(const Level* L, LzBlockReader* reader, const LzRecordHeader& h, const char* name, const LzWalk* w,
             char* error, size_t errorSize)
{
    LzNested data = {reader, L->scratch, 0, 0, h.decodedSize};
    unsigned char start[8];
    uint32_t got = 0, headerSize = 0;
    if (!nestedRead(&data, start, sizeof start, &got, error, errorSize))
        return 0;
    if (got < sizeof start) { // the stream ended before the size its header gives
        lzSetError(error, errorSize, kFormatError, L->label);
        return 0;
    }
    int ok;
    if (lzDecodeContainerStart(start, &headerSize))
        ok = walkInner(L, h, name, &data, start, headerSize, w, error, errorSize);
    else if (w->flags & LZ_WALK_VERIFY)
        ok = drainBlocks(reader, L->scratch, error, errorSize);
    else
        return skipData(L, name, reader->unread, error, errorSize); // a list looks no further
    return ok && checkRecord(L, reader, name, error, errorSize);
}

int walkRecordAt(const Level* L, LzNameSet* seen, const LzWalk* w, char* error, size_t errorSize)
{
    LzRecordHeader h;
    int result = readHeader(L->label, L->file, L->nested, &h, error, errorSize);
    if (result <= 0)
        return result;
    if (seen && !lzNoteName(seen, L->label, h.name, w->names, error, errorSize))
        return 0;
    if (w->visit)
        w->visit(w->context, h, L->holders, L->depth);
    char shownName[LZ_PATH_SIZE];
    const char* name = shown(w->names, h.name, shownName);
    int nested = (w->flags & LZ_WALK_NESTED) && h.decodedSize >= LZ_CONTAINER_HEADER_MIN;
    if (!nested && !(w->flags & LZ_WALK_VERIFY))
        return skipData(L, name, h.storedSize, error, errorSize);
    if (!L->scratch) {
        lzSetError(error, errorSize, "Not enough memory (%s)", L->package);
        return 0;
    }
    LzBlockReader reader;
    int ok = 1;
    if (L->nested)
        startNestedReader(&reader, L->label, L->nested, h, L->readBuffer);
    else
        ok = lzStartBlocks(&reader, L->label, L->file, h, 0, 0, error, errorSize);
    if (ok && nested)
        ok = walkData(L, &reader, h, name, w, error, errorSize);
    else if (ok)
        ok = drainBlocks(&reader, L->scratch, error, errorSize) && checkRecord(L, &reader, name, error, errorSize);
    lzEndBlocks(&reader);
    return ok;
}
} // namespace

int lzWalkRecord(const char* containerPath, LzFile container, LzNameSet* seen, const LzWalk* walk, char* error,
                 size_t errorSize)
{
    Level top = {containerPath, containerPath, container, 0, lzfSize(container), "", "", 0, 0, threadOut()};
    return walkRecordAt(&top, seen, walk, error, errorSize);
}
