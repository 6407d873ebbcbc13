// Writes the nested packages of the package tool's tests, which Python cannot
// make (it has no LZO), without holding what they decode to:
//   make_nested big PACKAGE [DAMAGED]   one record "big.qz" whose data is a
//       container of 8 records of 256 MiB of zeros each (raw blocks), all of
//       it compressed at the outer level: about 2 GiB behind 13 MB. DAMAGED:
//       the same, with one byte near the end of the last inner record changed
//       after its checksums were taken (the outer record is sound).
//   make_nested deep PACKAGE LEVELS     LEVELS containers one inside another,
//       each the only record ("n.qz") of the next; the innermost holds "core.txt".
#include "package/checksum.h"
#include "package/format.h"
#include "package/package.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <vector>

namespace {
typedef std::vector<unsigned char> Bytes;

const uint64_t kTime = 0x01DA000000000000ull;
const unsigned kInnerRecords = 8;
const uint32_t kBlocksPerRecord = 16384; // 256 MiB of zeros in blocks of LZ_BLOCK_INPUT

Bytes containerHeader()
{
    Bytes out(LZ_CONTAINER_HEADER_SIZE);
    lzEncodeContainerHeader(out.data(), kTime);
    return out;
}

Bytes recordHeader(const char* name, uint32_t decoded, uint32_t stored, uint32_t nc, uint32_t cc)
{
    LzRecordHeader h = {};
    h.headerSize = LZ_RECORD_HEADER_SIZE;
    h.decodedSize = decoded;
    h.storedSize = stored;
    h.nc = nc;
    h.cc = cc;
    h.lastWriteTime = h.creationTime = kTime;
    h.attributes = LZ_ATTR_ARCHIVE;
    snprintf(h.name, sizeof h.name, "%s", name);
    Bytes out(LZ_RECORD_HEADER_SIZE);
    lzEncodeRecordHeader(out.data(), h);
    return out;
}

// Appends one block of data to the stream, compressed when that pays, and folds CC over it.
void appendBlock(const unsigned char* data, uint32_t length, int tryCompress, Bytes* stream, uint32_t* cc)
{
    size_t at = stream->size();
    stream->resize(at + 2 + LZ_COMPRESS_WORST);
    unsigned char* block = stream->data() + at;
    uint32_t n = 0;
    int compressed = tryCompress && lzCompress(data, length, block + 2, &n) == 0 && n <= length;
    if (!compressed) {
        memcpy(block + 2, data, length);
        n = length;
    }
    block[0] = (unsigned char)n;
    block[1] = (unsigned char)((n >> 8) | (compressed ? 0x80 : 0));
    stream->resize(at + 2 + n);
    *cc = lzChecksum(*cc, stream->data() + at, 2 + n);
}

// The inner container of "big", produced piece by piece in order.
struct ZeroContainer {
    Bytes header, block;             // container header; one raw block of zeros
    std::vector<Bytes> records;      // record headers
    uint64_t size, position;         // total bytes, bytes produced
    uint64_t recordSpan;             // record header and stream

    void fill(unsigned char* out, uint32_t n)
    {
        for (uint32_t i = 0; i < n;) {
            uint64_t p = position + i;
            const unsigned char* from;
            uint64_t left;
            if (p < header.size()) {
                from = header.data() + p;
                left = header.size() - p;
            } else {
                uint64_t inRecord = (p - header.size()) % recordSpan;
                const Bytes& rh = records[(p - header.size()) / recordSpan];
                if (inRecord < rh.size()) {
                    from = rh.data() + inRecord;
                    left = rh.size() - inRecord;
                } else {
                    uint64_t inBlock = (inRecord - rh.size()) % block.size();
                    from = block.data() + inBlock;
                    left = block.size() - inBlock;
                }
            }
            uint32_t take = left < n - i ? (uint32_t)left : n - i;
            memcpy(out + i, from, take);
            i += take;
        }
        position += n;
    }
};

int writeAll(FILE* f, const void* data, size_t n) { return fwrite(data, 1, n, f) == n; }

// One outer package over the inner container, as it is written out.
struct Outer {
    FILE* file;
    uint32_t nc, cc;
    uint64_t stored;
};

int startOuter(Outer* o, const char* path)
{
    o->file = path ? fopen(path, "wb") : 0;
    o->nc = o->cc = 0;
    o->stored = 0;
    Bytes top = containerHeader();
    return o->file && writeAll(o->file, top.data(), top.size()) &&
           writeAll(o->file, recordHeader("big.qz", 0, 0, 0, 0).data(), LZ_RECORD_HEADER_SIZE);
}

// Compresses one chunk of the inner container into *block and writes it.
int addChunk(Outer* o, const unsigned char* chunk, uint32_t n, Bytes* block)
{
    block->clear();
    appendBlock(chunk, n, 1, block, &o->cc);
    o->stored += block->size();
    return writeAll(o->file, block->data(), block->size());
}

// Writes a block made for the other package.
int addBlock(Outer* o, const Bytes& block)
{
    o->cc = lzChecksum(o->cc, block.data(), block.size());
    o->stored += block.size();
    return writeAll(o->file, block.data(), block.size());
}

int finishOuter(Outer* o, uint32_t innerSize)
{
    if (!o->file)
        return 0;
    Bytes header = recordHeader("big.qz", innerSize, (uint32_t)o->stored, o->nc, o->cc);
    int ok = fseek(o->file, LZ_CONTAINER_HEADER_SIZE, SEEK_SET) == 0 && writeAll(o->file, header.data(), header.size());
    return fclose(o->file) == 0 && ok;
}

// The sound package and, when damagedPath is given, the damaged one in the same pass.
int makeBig(const char* path, const char* damagedPath)
{
    ZeroContainer inner;
    inner.header = containerHeader();
    inner.block.assign(2 + LZ_BLOCK_INPUT, 0);
    inner.block[1] = LZ_BLOCK_INPUT >> 8; // raw block of 0x4000 bytes
    uint32_t stored = kBlocksPerRecord * (uint32_t)inner.block.size();
    // NC of zeros is 0; CC of the record's identical blocks by doubling.
    uint32_t cc = lzChecksum(0, inner.block.data(), inner.block.size());
    uint64_t span = inner.block.size();
    for (uint32_t blocks = 1; blocks < kBlocksPerRecord; blocks *= 2, span *= 2)
        cc = lzChecksumCombine(cc, cc, span);
    for (unsigned r = 0; r < kInnerRecords; r++) {
        char name[32];
        snprintf(name, sizeof name, "zeros%u.bin", r + 1);
        inner.records.push_back(recordHeader(name, kBlocksPerRecord * LZ_BLOCK_INPUT, stored, 0, cc));
    }
    inner.recordSpan = LZ_RECORD_HEADER_SIZE + (uint64_t)stored;
    inner.size = inner.header.size() + kInnerRecords * inner.recordSpan;
    inner.position = 0;
    const uint64_t damageAt = inner.size - 100; // in the data of the last record
    if (inner.size > 0xFFFFFFFFull)
        return 0;

    Outer sound = {0, 0, 0, 0}, damaged = {0, 0, 0, 0};
    int ok = startOuter(&sound, path) && (!damagedPath || startOuter(&damaged, damagedPath));
    Bytes chunk(LZ_BLOCK_INPUT), changed, stream, changedStream;
    uint32_t difference = 0; // NC of the damaged package ^ NC of the sound one, after the damaged chunk
    uint64_t after = 0;      // inner bytes after that chunk
    while (ok && inner.position < inner.size) {
        uint64_t at = inner.position;
        uint32_t n = inner.size - at < LZ_BLOCK_INPUT ? (uint32_t)(inner.size - at) : LZ_BLOCK_INPUT;
        inner.fill(chunk.data(), n);
        uint32_t before = sound.nc;
        sound.nc = lzChecksum(sound.nc, chunk.data(), n);
        ok = addChunk(&sound, chunk.data(), n, &stream);
        if (ok && damagedPath && damageAt >= at && damageAt < at + n) {
            changed.assign(chunk.begin(), chunk.begin() + n);
            changed[damageAt - at] ^= 0x20;
            difference = lzChecksum(before, changed.data(), n) ^ sound.nc;
            after = inner.size - at - n;
            ok = addChunk(&damaged, changed.data(), n, &changedStream);
        } else if (ok && damagedPath) {
            ok = addBlock(&damaged, stream);
        }
    }
    // The checksum is linear: the difference made in one chunk carries on
    // through the identical rest as M^after of itself.
    damaged.nc = sound.nc ^ lzChecksumCombine(difference, 0, after);
    ok = finishOuter(&sound, (uint32_t)inner.size) && ok;
    if (damagedPath)
        ok = finishOuter(&damaged, (uint32_t)inner.size) && ok;
    return ok;
}

// The container holding one record named name over data, as bytes; *cc: the
// record's CC. dataCc: when data is such a container itself, its record's CC,
// from which NC follows without another pass over data (the checksum is
// linear: over the headers, then over the stream that CC covers).
Bytes wrap(const char* name, const Bytes& data, const uint32_t* dataCc, uint32_t* cc)
{
    Bytes stream;
    stream.reserve(data.size() + 2 * (data.size() / LZ_BLOCK_INPUT + 1) + LZ_COMPRESS_WORST);
    *cc = 0;
    // The first block holds the headers of the level below and compresses;
    // the rest is that level's stream, which does not: stored raw, as the writer would.
    for (size_t at = 0; at < data.size(); at += LZ_BLOCK_INPUT) {
        uint32_t n = data.size() - at < LZ_BLOCK_INPUT ? (uint32_t)(data.size() - at) : LZ_BLOCK_INPUT;
        appendBlock(data.data() + at, n, at == 0, &stream, cc);
    }
    const size_t headers = LZ_CONTAINER_HEADER_SIZE + LZ_RECORD_HEADER_SIZE;
    uint32_t nc = dataCc ? lzChecksumCombine(lzChecksum(0, data.data(), headers), *dataCc, data.size() - headers)
                         : lzChecksum(0, data.data(), data.size());
    Bytes out = containerHeader();
    Bytes h = recordHeader(name, (uint32_t)data.size(), (uint32_t)stream.size(), nc, *cc);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

int makeDeep(const char* path, unsigned levels)
{
    const char text[] = "the innermost file\r\n";
    uint32_t cc = 0, innerCc = 0;
    Bytes level = wrap("core.txt", Bytes(text, text + sizeof text - 1), 0, &cc);
    for (unsigned i = 1; i < levels; i++) {
        innerCc = cc;
        level = wrap("n.qz", level, &innerCc, &cc);
    }
    FILE* f = fopen(path, "wb");
    if (!f)
        return 0;
    int ok = writeAll(f, level.data(), level.size());
    return fclose(f) == 0 && ok;
}
} // namespace

int main(int argc, char** argv)
{
    int ok = 0;
    if (argc >= 3 && argc <= 4 && !strcmp(argv[1], "big"))
        ok = makeBig(argv[2], argc == 4 ? argv[3] : 0);
    else if (argc == 4 && !strcmp(argv[1], "deep") && atoi(argv[3]) >= 1)
        ok = makeDeep(argv[2], (unsigned)atoi(argv[3]));
    else {
        fprintf(stderr, "usage: make_nested big PACKAGE [DAMAGED] | deep PACKAGE LEVELS\n");
        return 2;
    }
    if (!ok)
        fprintf(stderr, "make_nested: cannot write %s\n", argv[2]);
    return ok ? 0 : 1;
}
