// One record at a time: reading it into a directory (or only checking it) through
// the block decoder, and appending one file to a container as a record.
#include "package/checksum.h"
#include "package/format.h"
#include "package/package.h"
#include "package/reader.h"
#include <stdlib.h>
#include <string.h>

using namespace lzreader;

// Starts the block reader on the record whose header was just read and takes
// this thread's decode buffer: 1, or 0 with the text set. lzEndBlocks
// releases the reader either way.
static int startRecord(LzBlockReader* reader, const char* containerPath, LzFile container, const LzRecordHeader& h,
                       LzProgress progress, void* context, unsigned char** out, char* error, size_t errorSize)
{
    *out = threadOut();
    if (!lzStartBlocks(reader, containerPath, container, h, progress, context, error, errorSize))
        return 0;
    if (*out)
        return 1;
    lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
    return 0;
}

int lzVerifyRecord(const char* containerPath, LzFile container, const LzRecordHeader& h, char* error,
                   size_t errorSize, LzProgress progress, void* context)
{
    LzBlockReader reader;
    unsigned char* target;
    int ok = startRecord(&reader, containerPath, container, h, progress, context, &target, error, errorSize);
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
    unsigned char* out;
    int ok = startRecord(&reader, containerPath, container, h, progress, context, &out, error, errorSize);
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
    // The times are covered by no checksum: one the system will not store
    // leaves the file with the time of its writing.
    if (ok)
        lzfSetTimes(file, h.creationTime, h.lastWriteTime);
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

const char* lzFileNameOf(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; p++)
        if (*p == LZ_SEPARATOR || *p == '/')
            name = p + 1;
    return name;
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
    LzFile source = lzfOpenPlain(sourcePath);
    if (source == LZ_NO_FILE) {
        lzSetError(error, errorSize, "Cannot open file %s as a plain file (%u)", sourcePath, lzfLastError());
        return 0;
    }
    int ok = 0;
    LzFileInfo info;
    LzRecordHeader h;
    uint64_t decoded = 0, stored = 0; // the header's sizes before they are cut to 32 bits
    int64_t size = lzfSize(source);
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
    // Sizes are 32-bit: a larger file would be stored with its size cut
    // short and be refused by every reader, so none is packed. The sums
    // below also catch a file that grows while it is read, and a stored form
    // (raw blocks add two bytes each) that passes the limit.
    if (size >= 0 && !lzFitsRecord((uint64_t)size)) {
        lzSetError(error, errorSize, "File %s is 4 GiB or larger: a record holds at most %u bytes", sourcePath,
                   (unsigned)LZ_RECORD_SIZE_MAX);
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
        decoded += got;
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
        stored += 2 + n;
        if (!lzFitsRecord(decoded) || !lzFitsRecord(stored)) {
            lzSetError(error, errorSize, "File %s does not fit a record: its %s size reaches 4 GiB (at most %u bytes)",
                       sourcePath, lzFitsRecord(decoded) ? "stored" : "decoded", (unsigned)LZ_RECORD_SIZE_MAX);
            goto out;
        }
        h.decodedSize = (uint32_t)decoded;
        h.storedSize = (uint32_t)stored;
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
