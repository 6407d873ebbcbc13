// Whole-container operations: packing a list of files, and extracting every
// record into a directory with all-or-nothing clean-up.
#include "package/format.h"
#include "package/package.h"
#include <stdlib.h>
#include <string.h>

int lzPackFiles(const char* containerPath, const char* fileList, char* error, size_t errorSize)
{
    if (error && errorSize)
        error[0] = 0;
    for (const char* p = fileList; p && *p; p += strlen(p) + 1) {
        if (!lzfExists(p)) {
            lzSetError(error, errorSize, "No access to file %s", p);
            return 0;
        }
    }
    LzFile container = lzfCreate(containerPath, 0);
    if (container == LZ_NO_FILE) {
        lzSetError(error, errorSize, "Cannot create file %s (%u)", containerPath, lzfLastError());
        return 0;
    }
    unsigned char header[LZ_CONTAINER_HEADER_SIZE];
    lzEncodeContainerHeader(header, lzfNow());
    int ok = lzfWrite(container, header, sizeof header);
    if (!ok)
        lzSetError(error, errorSize, "Error writing file %s (%u)", containerPath, lzfLastError());
    for (const char* p = fileList; ok && p && *p; p += strlen(p) + 1)
        ok = lzAppendFile(containerPath, container, p, error, errorSize);
    lzfClose(container);
    if (!ok)
        lzfDelete(containerPath);
    return ok;
}

// Writers leave the header zero after its creation time. Anything else there
// is damage, most likely a changed header size that would make the reader
// skip a record without noticing.
static int paddingIsZero(const unsigned char* header, uint32_t headerSize)
{
    for (uint32_t i = 16; i < headerSize; i++)
        if (header[i])
            return 0;
    return 1;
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

namespace {
void deleteListed(char* list)
{
    for (const char* p = list; *p; p += strlen(p) + 1)
        lzfDelete(p);
    free(list);
}
} // namespace

char* lzExtractAll(const char* containerPath, const char* directory, char* error, size_t errorSize,
                   LzProgress progress, void* context)
{
    if (!directory || !*directory) {
        lzSetError(error, errorSize, "No directory given");
        return 0;
    }
    if (strlen(directory) > 520) {
        lzSetError(error, errorSize, "Wrong dirname given");
        return 0;
    }
    LzFile container = lzOpenContainer(containerPath, error, errorSize);
    if (container == LZ_NO_FILE)
        return 0;
    size_t used = 1, capacity = 4096;
    char* list = (char*)calloc(capacity, 1);
    if (!list) {
        lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
        goto fail;
    }
    for (;;) {
        char path[LZ_PATH_SIZE];
        int result = lzReadRecord(containerPath, container, directory, path, error, errorSize, progress, context);
        if (result == -1)
            break;
        if (result == 0) {
            deleteListed(list);
            goto fail;
        }
        size_t length = strlen(path) + 1;
        if (used + length > capacity) {
            size_t grown = capacity * 2 > used + length ? capacity * 2 : used + length;
            char* bigger = (char*)realloc(list, grown);
            if (!bigger) {
                lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
                lzfDelete(path); // written, but not in the list yet
                deleteListed(list);
                goto fail;
            }
            memset(bigger + capacity, 0, grown - capacity);
            list = bigger;
            capacity = grown;
        }
        memcpy(list + used - 1, path, length);
        used += length;
        list[used - 1] = 0;
    }
    lzfClose(container);
    return list;
fail:
    lzfClose(container);
    return 0;
}
