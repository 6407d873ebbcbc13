// Reading records: the block decoder, record headers, extraction of one
// record, the walks that check records (nested containers streamed from their
// holder's decoded blocks), the names met in a container; and appending one
// file as a record. Reading takes the block stream in large pieces (never
// past the record's stored size), decodes each block straight into the
// caller's buffer and folds both checksums over the block while it is in the cache.
#include "package/checksum.h"
#include "package/format.h"
#include "package/package.h"
#include <stdlib.h>
#include <string.h>

namespace {
const uint32_t kReadPiece = 256 * 1024;  // bytes of block stream per read from a file
const uint32_t kWritePiece = 256 * 1024; // decoded bytes per write
// A nested container's records are read a block at a time from the decoded
// data around them: their readers need room for one block and the rest of
// the one before.
const uint32_t kNestedPiece = 2 + LZ_BLOCK_STORED_MAX;
const uint32_t kNestedBuffer = 2 * kNestedPiece;

const char kFormatError[] = "Wrong file format[6] (%s)";

// The read buffers are taken once per thread and kept: allocating and freeing
// a quarter megabyte per record made the heap give memory back to the system
// and fetch it again for every file.
struct Buffers {
    unsigned char* in;  // kReadPiece + one whole block
    unsigned char* out; // kWritePiece + one decoded block
    int inBusy;         // a reader holds in
    ~Buffers()
    {
        free(in);
        free(out);
    }
};

// Both checksums of a full raw block in one pass over its bytes. The checksum
// is linear: over data from v it is M^L(v) ^ (the checksum of data from 0), so
// one pass gives D = the latter, and NC and CC each need M^L of their value,
// looked up bytewise in tables made once from the library's combine step.
struct FullBlockPower {
    uint32_t byte[4][256]; // byte[j][b] = M^LZ_BLOCK_INPUT(b << 8j)
    FullBlockPower()
    {
        uint32_t column[32];
        for (int i = 0; i < 32; i++)
            column[i] = lzChecksumCombine(1u << i, 0, LZ_BLOCK_INPUT);
        for (int j = 0; j < 4; j++)
            for (uint32_t b = 0; b < 256; b++) {
                uint32_t v = 0;
                for (int i = 0; i < 8; i++)
                    if (b >> i & 1)
                        v ^= column[8 * j + i];
                byte[j][b] = v;
            }
    }
    uint32_t apply(uint32_t v) const
    {
        return byte[0][v & 0xFF] ^ byte[1][(v >> 8) & 0xFF] ^ byte[2][(v >> 16) & 0xFF] ^ byte[3][v >> 24];
    }
};

const FullBlockPower& fullBlockPower()
{
    static const FullBlockPower power;
    return power;
}

Buffers& threadBuffers()
{
    static thread_local Buffers buffers = {0, 0, 0};
    return buffers;
}

unsigned char* threadOut()
{
    Buffers& b = threadBuffers();
    if (!b.out)
        b.out = (unsigned char*)malloc(kWritePiece + LZ_DECODE_CAPACITY);
    return b.out;
}
} // namespace

// The decoded data of a record being read as the bytes of the container it holds.
struct LzNested {
    LzBlockReader* holder;
    unsigned char* data; // the holder's current decoded block (LZ_DECODE_CAPACITY bytes)
    uint32_t length, at; // bytes in data, bytes taken
    uint32_t left;       // bytes of the container the holder's header still promises
};

namespace {
// Takes size bytes of a nested container into buffer (null: steps over them):
// 1 with *got == size, or fewer where the container ends; 0 the holder is
// damaged or cannot be read (its text in error).
int nestedRead(LzNested* n, unsigned char* buffer, uint32_t size, uint32_t* got, char* error, size_t errorSize)
{
    *got = 0;
    while (*got < size) {
        if (n->at == n->length) {
            n->at = n->length = 0;
            int result = lzNextBlock(n->holder, n->data, &n->length, error, errorSize);
            if (result == 0)
                return 0;
            if (result < 0)
                break;
            continue;
        }
        uint32_t take = n->length - n->at < size - *got ? n->length - n->at : size - *got;
        if (buffer)
            memcpy(buffer + *got, n->data + n->at, take);
        n->at += take;
        n->left -= take;
        *got += take;
    }
    return 1;
}

// 1: need bytes stand at in + at; 0: a read failed (text set); -1: the stream ends first.
int ensure(LzBlockReader* r, uint32_t need, char* error, size_t errorSize)
{
    while (r->have - r->at < need) {
        if (!r->unread)
            return -1;
        memmove(r->in, r->in + r->at, r->have - r->at);
        r->have -= r->at;
        r->at = 0;
        uint32_t want = r->unread < r->piece ? r->unread : r->piece, got = 0;
        if (r->nested) {
            if (!nestedRead(r->nested, r->in + r->have, want, &got, error, errorSize))
                return 0;
        } else if (!lzfRead(r->file, r->in + r->have, want, &got)) {
            lzSetError(error, errorSize, "Cannot read file %s (%u)", r->containerPath, lzfLastError());
            return 0;
        }
        if (!got)
            return -1;
        r->have += got;
        r->unread -= got;
    }
    return 1;
}

void startReader(LzBlockReader* r, const char* containerPath, const LzRecordHeader& h)
{
    memset(r, 0, sizeof *r);
    r->containerPath = containerPath;
    r->file = LZ_NO_FILE;
    r->storedSize = h.storedSize;
    r->decodedSize = h.decodedSize;
    r->expectNc = h.nc;
    r->expectCc = h.cc;
    r->unread = h.storedSize;
}

// A reader of a record inside a nested container; buffer: kNestedBuffer bytes, the caller's.
void startNestedReader(LzBlockReader* r, const char* label, LzNested* source, const LzRecordHeader& h,
                       unsigned char* buffer)
{
    startReader(r, label, h);
    r->nested = source;
    r->in = buffer;
    r->piece = kNestedPiece;
}

// Decodes the rest of the stream into target: 1 it ended as its header says.
int drainBlocks(LzBlockReader* r, unsigned char* target, char* error, size_t errorSize)
{
    uint32_t length = 0;
    int result;
    while ((result = lzNextBlock(r, target, &length, error, errorSize)) == 1) {
    }
    return result < 0;
}

// Writers leave the container header zero after its creation time. Anything
// else there is damage, most likely a changed header size that would make the
// reader skip a record without noticing.
int paddingIsZero(const unsigned char* header, uint32_t headerSize)
{
    for (uint32_t i = 16; i < headerSize; i++)
        if (header[i])
            return 0;
    return 1;
}

// Reads a record header from the container's file or from a nested container.
int readHeader(const char* containerPath, LzFile file, LzNested* nested, LzRecordHeader* h, char* error,
               size_t errorSize)
{
    unsigned char raw[LZ_RECORD_HEADER_SIZE];
    uint32_t got = 0;
    int readOk = nested ? nestedRead(nested, raw, sizeof raw, &got, error, errorSize)
                        : lzfRead(file, raw, sizeof raw, &got);
    if (!readOk && nested)
        return 0; // the text of the record around it
    if (readOk && got == 0)
        return -1;
    if (!readOk || got < sizeof raw || !lzDecodeRecordHeader(raw, h)) {
        lzSetError(error, errorSize, "Wrong file format[5] (%s)", containerPath);
        return 0;
    }
    // A header that reaches past the container's end is damage, not the end
    // of the records: skipping it would silently drop what follows.
    uint32_t extra = h->headerSize > LZ_RECORD_HEADER_SIZE ? h->headerSize - LZ_RECORD_HEADER_SIZE : 0;
    int fits;
    if (h->headerSize < LZ_RECORD_HEADER_SIZE)
        fits = 0;
    else if (!extra)
        fits = 1;
    else if (!nested)
        fits = lzfTell(file) + (int64_t)extra <= lzfSize(file) && lzfSkip(file, extra);
    else if (extra > nested->left)
        fits = 0;
    else if (!nestedRead(nested, 0, extra, &got, error, errorSize))
        return 0; // the text of the record around it
    else
        fits = got == extra;
    if (!fits) {
        lzSetError(error, errorSize, kFormatError, containerPath);
        return 0;
    }
    if (h->longName) {
        lzSetError(error, errorSize, "Too long filename found");
        return 0;
    }
    // A record names a bare file; anything that would reach outside the
    // destination directory, or name a device, is refused.
    if (!lzIsBareName(h->name)) {
        lzSetError(error, errorSize, "Wrong file name in %s", containerPath);
        return 0;
    }
    return 1;
}

// The name as texts show it: its local form when names gives one.
const char* shown(const LzNameMap* names, const char* name, char out[LZ_PATH_SIZE])
{
    char ignored[8];
    if (names && names->local && names->local(names->context, name, out, LZ_PATH_SIZE, ignored, sizeof ignored))
        return out;
    return name;
}

size_t hashName(const char* s)
{
    size_t h = 2166136261u;
    for (; *s; s++)
        h = (h ^ (unsigned char)*s) * 16777619u;
    return h;
}

int growSlots(LzNameSet* s)
{
    size_t count = s->slotCount ? s->slotCount * 2 : 64;
    size_t* slots = (size_t*)calloc(count, sizeof *slots);
    if (!slots)
        return 0;
    for (size_t i = 0; i < s->slotCount; i++) {
        if (!s->slots[i])
            continue;
        size_t at = hashName(s->names + s->slots[i] - 1) & (count - 1);
        while (slots[at])
            at = (at + 1) & (count - 1);
        slots[at] = s->slots[i];
    }
    free(s->slots);
    s->slots = slots;
    s->slotCount = count;
    return 1;
}
} // namespace

const char* lzFileNameOf(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == LZ_SEPARATOR || *p == '/')
            name = p + 1;
    return name;
}

void lzNameSetInit(LzNameSet* set) { memset(set, 0, sizeof *set); }

void lzNameSetFree(LzNameSet* set)
{
    free(set->names);
    free(set->slots);
    lzNameSetInit(set);
}

int lzNoteName(LzNameSet* s, const char* containerPath, const char* name, const LzNameMap* names, char* error,
               size_t errorSize)
{
    // Each entry holds the folded name, then the name as it came (for the text).
    size_t length = strlen(name);
    if (length >= LZ_NAME_SIZE) {
        lzSetError(error, errorSize, "Too long filename %s", name);
        return 0;
    }
    char folded[LZ_NAME_SIZE];
    lzFoldName(name, folded);
    if ((s->count + 1) * 2 > s->slotCount && !growSlots(s)) {
        lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
        return 0;
    }
    size_t at = hashName(folded) & (s->slotCount - 1);
    for (; s->slots[at]; at = (at + 1) & (s->slotCount - 1)) {
        const char* earlier = s->names + s->slots[at] - 1;
        if (!strcmp(earlier, folded)) {
            char first[LZ_PATH_SIZE], second[LZ_PATH_SIZE];
            lzSetError(error, errorSize, "Second file named %s in %s: Windows ignores case, and %s comes before it",
                       shown(names, name, second), containerPath,
                       shown(names, earlier + strlen(earlier) + 1, first));
            return 0;
        }
    }
    size_t need = 2 * (length + 1);
    if (s->used + need > s->capacity) {
        size_t capacity = s->capacity ? s->capacity * 2 : 4096;
        while (capacity < s->used + need)
            capacity *= 2;
        char* bigger = (char*)realloc(s->names, capacity);
        if (!bigger) {
            lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
            return 0;
        }
        s->names = bigger;
        s->capacity = capacity;
    }
    memcpy(s->names + s->used, folded, length + 1);
    memcpy(s->names + s->used + length + 1, name, length + 1);
    s->slots[at] = s->used + 1;
    s->used += need;
    s->count++;
    return 1;
}

int lzStartBlocks(LzBlockReader* r, const char* containerPath, LzFile container, const LzRecordHeader& h,
                  LzProgress progress, void* context, char* error, size_t errorSize)
{
    startReader(r, containerPath, h);
    r->file = container;
    r->piece = kReadPiece;
    r->progress = progress;
    r->context = context;
    r->streamStart = progress ? lzfTell(container) : 0;
    Buffers& b = threadBuffers();
    if (!b.in)
        b.in = (unsigned char*)malloc(kReadPiece + LZ_BLOCK_STORED_MAX + 2);
    if (b.in && !b.inBusy) {
        r->in = b.in;
        b.inBusy = 1;
    } else { // a second reader on this thread
        r->in = (unsigned char*)malloc(kReadPiece + LZ_BLOCK_STORED_MAX + 2);
        r->ownsIn = 1;
    }
    if (!r->in) {
        lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
        return 0;
    }
    return 1;
}

int lzNextBlock(LzBlockReader* r, unsigned char* target, uint32_t* length, char* error, size_t errorSize)
{
    *length = 0;
    if (r->stored == r->storedSize || !r->decodedSize) {
        if (r->stored == r->storedSize && r->decoded == r->decodedSize)
            return -1;
        lzSetError(error, errorSize, kFormatError, r->containerPath);
        return 0;
    }
    if (r->progress)
        r->progress(r->context, (uint32_t)(r->streamStart + r->stored));
    int got = ensure(r, 2, error, errorSize);
    uint32_t lengthWord = got > 0 ? r->in[r->at] | r->in[r->at + 1] << 8 : 0;
    uint32_t n = lengthWord & 0x7FFF;
    if (got > 0 && n > LZ_BLOCK_STORED_MAX)
        got = -1;
    if (got > 0)
        got = ensure(r, 2 + n, error, errorSize);
    if (got == 0)
        return 0;
    if (got < 0 || (uint64_t)r->stored + 2 + n > r->storedSize) {
        lzSetError(error, errorSize, kFormatError, r->containerPath);
        return 0;
    }
    const unsigned char* block = r->in + r->at;
    r->at += 2 + n;
    r->stored += 2 + n;
    uint32_t decoded = n;
    // More than the header promises is damage now: a nested container's reader
    // counts on the promised size.
    if (!(lengthWord & LZ_BLOCK_COMPRESSED) && n > r->decodedSize - r->decoded) {
        lzSetError(error, errorSize, kFormatError, r->containerPath);
        return 0;
    }
    if (lengthWord & LZ_BLOCK_COMPRESSED) {
        r->cc = lzChecksum(r->cc, block, 2 + n);
        decoded = LZ_DECODE_CAPACITY;
        if (lzDecompress(block + 2, n, target, &decoded) != 0 || decoded > LZ_BLOCK_DECODED_MAX ||
            decoded > r->decodedSize - r->decoded) {
            lzSetError(error, errorSize, kFormatError, r->containerPath);
            return 0;
        }
        r->nc = lzChecksum(r->nc, target, decoded);
    } else if (n == LZ_BLOCK_INPUT) { // as the writer stores data that does not compress
        memcpy(target, block + 2, n);
        const FullBlockPower& power = fullBlockPower();
        uint32_t data = lzChecksum(0, target, n);
        r->cc = power.apply(lzChecksum(r->cc, block, 2)) ^ data;
        r->nc = power.apply(r->nc) ^ data;
    } else {
        r->cc = lzChecksum(r->cc, block, 2 + n);
        memcpy(target, block + 2, n);
        r->nc = lzChecksum(r->nc, target, n);
    }
    r->decoded += decoded;
    *length = decoded;
    return 1;
}

int lzCheckBlocks(const LzBlockReader* r, const char* name, char* error, size_t errorSize)
{
    if (r->cc == r->expectCc && r->nc == r->expectNc)
        return 1;
    lzSetError(error, errorSize, "Wrong file (%s) checksum  CC(%X,%X) NC(%X,%X)", name, r->cc, r->expectCc, r->nc,
               r->expectNc);
    return 0;
}

void lzEndBlocks(LzBlockReader* r)
{
    if (r->ownsIn)
        free(r->in);
    else if (r->in && r->in == threadBuffers().in)
        threadBuffers().inBusy = 0;
    r->in = 0;
    r->ownsIn = 0;
}

LzFile lzOpenContainer(const char* containerPath, char* error, size_t errorSize)
{
    LzFile container = lzfOpenRead(containerPath, 0);
    if (container == LZ_NO_FILE) {
        lzSetError(error, errorSize, "Cannot open file %s (%u)", containerPath, lzfLastError());
        return LZ_NO_FILE;
    }
    unsigned char header[LZ_CONTAINER_HEADER_MAX];
    uint32_t got = 0, headerSize = 0;
    if (!lzfRead(container, header, 8, &got)) {
        lzSetError(error, errorSize, "Error reading file %s (%u)", containerPath, lzfLastError());
    } else if (got < 8 || !lzDecodeContainerStart(header, &headerSize)) {
        lzSetError(error, errorSize, "Wrong file format[7] (%s)", containerPath);
    } else if (!lzfSeek(container, 0) || !lzfRead(container, header, headerSize, &got)) {
        lzSetError(error, errorSize, "Error reading file %s (%u)", containerPath, lzfLastError());
    } else if (got < headerSize || !paddingIsZero(header, headerSize)) {
        lzSetError(error, errorSize, "Wrong file format[7] (%s)", containerPath);
    } else {
        return container; // standing at the first record
    }
    lzfClose(container);
    return LZ_NO_FILE;
}

int lzReadRecordHeader(const char* containerPath, LzFile container, LzRecordHeader* h, char* error,
                       size_t errorSize)
{
    return readHeader(containerPath, container, 0, h, error, errorSize);
}

int lzVerifyRecord(const char* containerPath, LzFile container, const LzRecordHeader& h, char* error,
                   size_t errorSize, LzProgress progress, void* context)
{
    LzBlockReader reader;
    unsigned char* target = threadOut();
    int ok = lzStartBlocks(&reader, containerPath, container, h, progress, context, error, errorSize);
    if (ok && !target) {
        lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
        ok = 0;
    }
    ok = ok && drainBlocks(&reader, target, error, errorSize) && lzCheckBlocks(&reader, h.name, error, errorSize);
    lzEndBlocks(&reader);
    return ok;
}

int lzReadRecord(const char* containerPath, LzFile container, const char* directory, char* outPath,
                 char* error, size_t errorSize, LzProgress progress, void* context)
{
    return lzReadRecordAs(containerPath, container, directory, 0, 0, outPath, error, errorSize, progress, context);
}

int lzReadRecordAs(const char* containerPath, LzFile container, const char* directory, const LzNameMap* names,
                   LzNameSet* seen, char* outPath, char* error, size_t errorSize, LzProgress progress,
                   void* context)
{
    size_t dirLength = directory ? strlen(directory) : 0;
    if (!dirLength || dirLength > LZ_PATH_SIZE - 3) {
        lzSetError(error, errorSize, "Wrong dirname (%s)", directory ? directory : "");
        return 0;
    }
    if (progress)
        progress(context, (uint32_t)lzfTell(container));
    LzRecordHeader h;
    int header = lzReadRecordHeader(containerPath, container, &h, error, errorSize);
    if (header <= 0)
        return header;
    if (seen && !lzNoteName(seen, containerPath, h.name, names, error, errorSize))
        return 0;
    char mapped[LZ_PATH_SIZE];
    const char* name = h.name;
    if (names && names->local) {
        if (!names->local(names->context, h.name, mapped, sizeof mapped, error, errorSize))
            return 0;
        // The local form must be as bare as the record name it stands for.
        if (!lzIsBareFileName(mapped)) {
            lzSetError(error, errorSize, "Wrong file name %s in %s", mapped, containerPath);
            return 0;
        }
        name = mapped;
    }
    char path[LZ_PATH_SIZE];
    strcpy(path, directory);
    if (path[dirLength - 1] != LZ_SEPARATOR && path[dirLength - 1] != '/')
        path[dirLength++] = LZ_SEPARATOR;
    size_t nameLength = strlen(name);
    if (dirLength + nameLength >= LZ_PATH_SIZE) {
        lzSetError(error, errorSize, "Too long filename found");
        return 0;
    }
    memcpy(path + dirLength, name, nameLength + 1);

    LzBlockReader reader;
    unsigned char* out = threadOut();
    int ok = lzStartBlocks(&reader, containerPath, container, h, progress, context, error, errorSize);
    if (ok && !out) {
        lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
        ok = 0;
    }
    LzFile file = ok ? lzfCreate(path, h.attributes) : LZ_NO_FILE;
    if (ok && file == LZ_NO_FILE) {
        lzSetError(error, errorSize, "Cannot create file %s (%u)", path, lzfLastError());
        lzEndBlocks(&reader);
        return 0;
    }
    // Blocks are decoded one after the other into the write buffer, which goes
    // out when full and at the end: a record that fits is one write.
    uint32_t pending = 0, length = 0;
    int result = ok ? 1 : 0;
    while (result == 1) {
        result = lzNextBlock(&reader, out + pending, &length, error, errorSize);
        pending += length;
        if ((pending >= kWritePiece || (result < 0 && pending)) && !lzfWrite(file, out, pending)) {
            lzSetError(error, errorSize, "Cannot write file %s (%u)", path, lzfLastError());
            result = 0;
        }
        if (pending >= kWritePiece)
            pending = 0;
    }
    ok = result < 0 && lzCheckBlocks(&reader, path, error, errorSize);
    if (ok && !lzfSetTimes(file, h.creationTime, h.lastWriteTime)) {
        lzSetError(error, errorSize, "Cannot write file %s (%u)", path, lzfLastError());
        ok = 0;
    }
    lzEndBlocks(&reader);
    if (file != LZ_NO_FILE) {
        lzfClose(file);
        if (!ok)
            lzfDelete(path);
    }
    if (!ok)
        return 0;
    strcpy(outPath, path);
    return 1;
}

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

// Writes the gathered part of a record. The header goes out in front of the
// first piece; only a record too large for one piece needs it rewritten later.
static int flushRecord(LzFile container, unsigned char* output, uint32_t* pending, int64_t* headerAt)
{
    if (*headerAt < 0 && (*headerAt = lzfTell(container)) < 0)
        return 0;
    int ok = lzfWrite(container, output, *pending);
    *pending = 0;
    return ok;
}

int lzAppendFile(const char* containerPath, LzFile container, const char* sourcePath, char* error,
                 size_t errorSize)
{
    return lzAppendFileAs(containerPath, container, sourcePath, 0, error, errorSize);
}

int lzAppendFileAs(const char* containerPath, LzFile container, const char* sourcePath, const char* recordName,
                   char* error, size_t errorSize)
{
    LzFile source = lzfOpenRead(sourcePath, 1);
    if (source == LZ_NO_FILE) {
        lzSetError(error, errorSize, "Cannot open file %s (%u)", sourcePath, lzfLastError());
        return 0;
    }
    int ok = 0;
    LzFileInfo info;
    LzRecordHeader h;
    unsigned char* input = (unsigned char*)malloc(LZ_BLOCK_INPUT);
    // The record header, then the block stream, gathered up to a write piece.
    unsigned char* output = (unsigned char*)malloc(LZ_RECORD_HEADER_SIZE + kWritePiece + 2 + LZ_COMPRESS_WORST);
    int64_t headerAt = -1, endAt; // known once the first piece is written
    const char* name = recordName ? recordName : lzFileNameOf(sourcePath);
    uint32_t pending = LZ_RECORD_HEADER_SIZE;

    if (!input || !output) {
        lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
        goto out;
    }
    if (!lzfGetInfo(source, &info)) {
        lzSetError(error, errorSize, "GetFileInformationByHandle(%s) failed (%u)", sourcePath, lzfLastError());
        goto out;
    }
    memset(&h, 0, sizeof h);
    h.headerSize = LZ_RECORD_HEADER_SIZE;
    h.lastWriteTime = info.lastWriteTime;
    h.creationTime = info.creationTime;
    h.attributes = info.attributes;
    // Write no record that readers would refuse: the name needs its terminator
    // within the field and must be a bare name (a Linux file may be called a:b).
    if (strlen(name) >= LZ_NAME_SIZE) {
        lzSetError(error, errorSize, "Too long filename %s", recordName ? recordName : sourcePath);
        goto out;
    }
    memcpy(h.name, name, strlen(name));
    if (!lzIsBareName(h.name)) {
        lzSetError(error, errorSize, "Wrong file name %s", recordName ? recordName : sourcePath);
        goto out;
    }
    lzEncodeRecordHeader(output, h); // sizes and checksums still 0
    for (;;) {
        uint32_t got = 0;
        if (!lzfRead(source, input, LZ_BLOCK_INPUT, &got)) {
            lzSetError(error, errorSize, "Error reading file %s (%u)", sourcePath, lzfLastError());
            goto out;
        }
        if (!got)
            break;
        h.decodedSize += got;
        h.nc = lzChecksum(h.nc, input, got);
        unsigned char* block = output + pending;
        uint32_t n = 0;
        if (lzCompress(input, got, block + 2, &n) != 0 || n > got) {
            memcpy(block + 2, input, got); // raw: compression would not pay
            n = got;
            block[0] = (unsigned char)n;
            block[1] = (unsigned char)(n >> 8);
        } else {
            block[0] = (unsigned char)n;
            block[1] = (unsigned char)((n >> 8) | 0x80);
        }
        h.cc = lzChecksum(h.cc, block, 2 + n);
        h.storedSize += 2 + n;
        pending += 2 + n;
        if (pending >= kWritePiece && !flushRecord(container, output, &pending, &headerAt)) {
            lzSetError(error, errorSize, "Error writing file %s (%u)", containerPath, lzfLastError());
            goto out;
        }
        if (got < LZ_BLOCK_INPUT)
            break;
    }
    if (headerAt < 0) { // the whole record is still here: one write with the final header
        lzEncodeRecordHeader(output, h);
        if (!flushRecord(container, output, &pending, &headerAt)) {
            lzSetError(error, errorSize, "Error writing file %s (%u)", containerPath, lzfLastError());
            goto out;
        }
    } else {
        if (pending && !flushRecord(container, output, &pending, &headerAt)) {
            lzSetError(error, errorSize, "Error writing file %s (%u)", containerPath, lzfLastError());
            goto out;
        }
        unsigned char raw[LZ_RECORD_HEADER_SIZE];
        endAt = lzfTell(container);
        lzEncodeRecordHeader(raw, h);
        if (endAt < 0 || !lzfSeek(container, headerAt) || !lzfWrite(container, raw, sizeof raw) ||
            !lzfSeek(container, endAt)) {
            lzSetError(error, errorSize, "Error writing file %s (%u)", containerPath, lzfLastError());
            goto out;
        }
    }
    ok = 1;
out:
    free(input);
    free(output);
    lzfClose(source);
    return ok;
}
