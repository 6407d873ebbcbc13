// The block decoder and the headers it starts from. A record's block stream is
// read in large pieces (never past its stored size), each block decoded straight
// into the caller's buffer and both checksums folded over it while it is in the cache.
#include "package/checksum.h"
#include "package/format.h"
#include "package/package.h"
#include "package/reader.h"
#include <stdlib.h>
#include <string.h>

using namespace lzreader;

namespace {
const uint32_t kReadPiece = 256 * 1024; // bytes of block stream per read from a file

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


Buffers& threadBuffers()
{
    static thread_local Buffers buffers = {0, 0, 0};
    return buffers;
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
} // namespace

namespace lzreader {
uint32_t fullBlockShift(uint32_t v)
{
    static const FullBlockPower power;
    return power.apply(v);
}

unsigned char* threadOut()
{
    Buffers& b = threadBuffers();
    if (!b.out)
        b.out = (unsigned char*)malloc(kWritePiece + LZ_DECODE_CAPACITY);
    return b.out;
}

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
} // namespace lzreader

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
        uint32_t data = lzChecksum(0, target, n);
        r->cc = fullBlockShift(lzChecksum(r->cc, block, 2)) ^ data;
        r->nc = fullBlockShift(r->nc) ^ data;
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
