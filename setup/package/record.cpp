// One record at a time: reading it into a directory through the block
// decoder. The writer is writer.cpp.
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
