// Reading one record into a directory and appending one file as a record.
// Reading takes the block stream in large pieces (never past the record's
// stored size), decodes each block straight into an output buffer and folds
// both checksums over the block while it is in the cache.
#include "package/checksum.h"
#include "package/format.h"
#include "package/package.h"
#include <stdlib.h>
#include <string.h>

namespace {
const uint32_t kReadPiece = 256 * 1024;  // bytes of block stream per read
const uint32_t kWritePiece = 256 * 1024; // decoded bytes per write

const char kFormatError[] = "Wrong file format[6] (%s)";

struct Buffers {
    unsigned char* in;  // kReadPiece + one whole block
    unsigned char* out; // kWritePiece + one decoded block
    ~Buffers()
    {
        free(in);
        free(out);
    }
};

// The read buffers are taken once per thread and kept: allocating and freeing
// a quarter megabyte per record made the heap give memory back to the system
// and fetch it again for every file.
Buffers* readBuffers()
{
    static thread_local Buffers buffers = {0, 0};
    if (!buffers.in)
        buffers.in = (unsigned char*)malloc(kReadPiece + LZ_BLOCK_STORED_MAX + 2);
    if (!buffers.out)
        buffers.out = (unsigned char*)malloc(kWritePiece + LZ_DECODE_CAPACITY);
    return buffers.in && buffers.out ? &buffers : 0;
}

// The block stream of one record, read in large pieces but never past the
// stored size that the record header gives.
struct StreamReader {
    LzFile file;
    unsigned char* buffer;
    uint32_t have, at; // bytes in the buffer, bytes consumed
    uint64_t unread;   // bytes of the stream not read from the container yet

    // 1: need bytes stand at buffer + at; 0: a read failed; -1: the stream ends first.
    int ensure(uint32_t need)
    {
        while (have - at < need) {
            if (!unread)
                return -1;
            memmove(buffer, buffer + at, have - at);
            have -= at;
            at = 0;
            uint32_t want = unread < kReadPiece ? (uint32_t)unread : kReadPiece, got = 0;
            if (!lzfRead(file, buffer + have, want, &got))
                return 0;
            if (!got)
                return -1;
            have += got;
            unread -= got;
        }
        return 1;
    }
};

// Decodes the blocks of one record into the file (none: only checks) and computes NC and CC.
// 1 when the stream agrees with the header's sizes; else 0 with the text set.
int decodeBlocks(const char* containerPath, LzFile container, LzFile file, const char* filePath,
                 const LzRecordHeader& h, int64_t streamStart, Buffers* b, LzProgress progress, void* context,
                 uint32_t* ncOut, uint32_t* ccOut, char* error, size_t errorSize)
{
    StreamReader in = {container, b->in, 0, 0, h.storedSize};
    uint32_t nc = 0, cc = 0, stored = 0, decoded = 0, pending = 0;
    int ok = 1;
    while (h.decodedSize && ok) {
        if (progress)
            progress(context, (uint32_t)(streamStart + stored));
        int got = in.ensure(2);
        uint32_t lengthWord = got > 0 ? in.buffer[in.at] | in.buffer[in.at + 1] << 8 : 0;
        uint32_t n = lengthWord & 0x7FFF;
        if (got > 0 && n + 2 > 2 + LZ_BLOCK_STORED_MAX)
            got = -1;
        if (got > 0)
            got = in.ensure(2 + n);
        if (got <= 0 || (stored += 2 + n) > h.storedSize) {
            if (got == 0)
                lzSetError(error, errorSize, "Cannot read file %s (%u)", containerPath, lzfLastError());
            else
                lzSetError(error, errorSize, kFormatError, containerPath);
            return 0;
        }
        const unsigned char* block = in.buffer + in.at;
        in.at += 2 + n;
        cc = lzChecksum(cc, block, 2 + n);
        unsigned char* target = b->out + pending;
        uint32_t length = n;
        if (lengthWord & LZ_BLOCK_COMPRESSED) {
            length = LZ_DECODE_CAPACITY;
            if (lzDecompress(block + 2, n, target, &length) != 0 || length > LZ_BLOCK_DECODED_MAX) {
                lzSetError(error, errorSize, kFormatError, containerPath);
                return 0;
            }
        } else {
            memcpy(target, block + 2, n);
        }
        nc = lzChecksum(nc, target, length);
        decoded += length;
        pending += length;
        if (pending >= kWritePiece || stored == h.storedSize) {
            if (file != LZ_NO_FILE && !lzfWrite(file, b->out, pending)) {
                lzSetError(error, errorSize, "Cannot write file %s (%u)", filePath, lzfLastError());
                return 0;
            }
            pending = 0;
        }
        ok = stored != h.storedSize;
    }
    if (decoded != h.decodedSize || stored != h.storedSize) {
        lzSetError(error, errorSize, kFormatError, containerPath);
        return 0;
    }
    *ncOut = nc;
    *ccOut = cc;
    return 1;
}
} // namespace

int lzReadRecordHeader(const char* containerPath, LzFile container, LzRecordHeader* h, char* error,
                       size_t errorSize)
{
    unsigned char raw[LZ_RECORD_HEADER_SIZE];
    uint32_t got = 0;
    int readOk = lzfRead(container, raw, sizeof raw, &got);
    if (readOk && got == 0)
        return -1;
    if (!readOk || got < sizeof raw || !lzDecodeRecordHeader(raw, h)) {
        lzSetError(error, errorSize, "Wrong file format[5] (%s)", containerPath);
        return 0;
    }
    // A header that reaches past the container's end is damage, not the end
    // of the records: skipping it would silently drop what follows.
    if (h->headerSize < LZ_RECORD_HEADER_SIZE ||
        (h->headerSize > LZ_RECORD_HEADER_SIZE &&
         (lzfTell(container) + (int64_t)(h->headerSize - LZ_RECORD_HEADER_SIZE) > lzfSize(container) ||
          !lzfSkip(container, h->headerSize - LZ_RECORD_HEADER_SIZE)))) {
        lzSetError(error, errorSize, kFormatError, containerPath);
        return 0;
    }
    if (h->longName) {
        lzSetError(error, errorSize, "Too long filename found");
        return 0;
    }
    // A record names a bare file; anything that would reach outside the
    // destination directory is refused.
    if (!lzIsBareName(h->name)) {
        lzSetError(error, errorSize, "Wrong file name in %s", containerPath);
        return 0;
    }
    return 1;
}

int lzVerifyRecord(const char* containerPath, LzFile container, const LzRecordHeader& h, char* error,
                   size_t errorSize, LzProgress progress, void* context)
{
    Buffers* b = readBuffers();
    uint32_t nc = 0, cc = 0;
    int ok = b != 0;
    if (!ok)
        lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
    int64_t streamStart = progress ? lzfTell(container) : 0;
    ok = ok && decodeBlocks(containerPath, container, LZ_NO_FILE, h.name, h, streamStart, b, progress, context, &nc,
                            &cc, error, errorSize);
    if (ok && (cc != h.cc || nc != h.nc)) {
        lzSetError(error, errorSize, "Wrong file (%s) checksum  CC(%X,%X) NC(%X,%X)", h.name, cc, h.cc, nc, h.nc);
        ok = 0;
    }
    return ok;
}

int lzReadRecord(const char* containerPath, LzFile container, const char* directory, char* outPath,
                 char* error, size_t errorSize, LzProgress progress, void* context)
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
    char path[LZ_PATH_SIZE];
    strcpy(path, directory);
    if (path[dirLength - 1] != LZ_SEPARATOR && path[dirLength - 1] != '/')
        path[dirLength++] = LZ_SEPARATOR;
    size_t nameLength = strlen(h.name);
    if (dirLength + nameLength >= LZ_PATH_SIZE) {
        lzSetError(error, errorSize, "Too long filename found");
        return 0;
    }
    memcpy(path + dirLength, h.name, nameLength + 1);

    int64_t streamStart = progress ? lzfTell(container) : 0;
    LzFile file = lzfCreate(path, h.attributes);
    if (file == LZ_NO_FILE) {
        lzSetError(error, errorSize, "Cannot create file %s (%u)", path, lzfLastError());
        return 0;
    }
    Buffers* b = readBuffers();
    uint32_t nc = 0, cc = 0;
    int ok = b != 0;
    if (!ok)
        lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
    ok = ok && decodeBlocks(containerPath, container, file, path, h, streamStart, b, progress, context, &nc, &cc,
                            error, errorSize);
    if (ok && (cc != h.cc || nc != h.nc)) {
        lzSetError(error, errorSize, "Wrong file (%s) checksum  CC(%X,%X) NC(%X,%X)", path, cc, h.cc, nc, h.nc);
        ok = 0;
    }
    if (ok && !lzfSetTimes(file, h.creationTime, h.lastWriteTime)) {
        lzSetError(error, errorSize, "Cannot write file %s (%u)", path, lzfLastError());
        ok = 0;
    }
    lzfClose(file);
    if (!ok) {
        lzfDelete(path);
        return 0;
    }
    strcpy(outPath, path);
    return 1;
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
    // The bare name: what follows the last separator of this system.
    const char* name = sourcePath;
    for (const char* p = sourcePath; *p; p++)
        if (*p == LZ_SEPARATOR || *p == '/')
            name = p + 1;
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
        lzSetError(error, errorSize, "Too long filename %s", sourcePath);
        goto out;
    }
    memcpy(h.name, name, strlen(name));
    if (!lzIsBareName(h.name)) {
        lzSetError(error, errorSize, "Wrong file name %s", sourcePath);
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
