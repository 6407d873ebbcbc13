// Whole-container operations: extracting every record into a directory with
// all-or-nothing clean-up, and walking every record. Packing is writer.cpp.
#include "package/format.h"
#include "package/package.h"
#include <stdlib.h>
#include <string.h>

namespace {
// The list is a run of terminated paths closed by an empty one, "a\0b\0\0", so the walk stops at
// the first empty string. Deletes the files, then frees the list itself.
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
    return lzExtractAllAs(containerPath, directory, 0, error, errorSize, progress, context);
}

// On success the caller owns the returned heap list of written paths; on failure the result is
// null and the files listed so far are deleted.
char* lzExtractAllAs(const char* containerPath, const char* directory, const LzNameMap* names, char* error,
                     size_t errorSize, LzProgress progress, void* context)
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
    LzNameSet seen;
    lzNameSetInit(&seen);
    // used counts the closing terminator too, so with the zeroed buffer a container without
    // records yields a valid empty list.
    size_t used = 1, capacity = 4096;
    char* list = (char*)calloc(capacity, 1);
    if (!list) {
        lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
        goto fail;
    }
    for (;;) {
        char path[LZ_PATH_SIZE];
        int result = lzReadRecordAs(containerPath, container, directory, names, &seen, path, error, errorSize,
                                    progress, context);
        // -1 ends the records, 0 is a failure, and otherwise path names the file just written.
        if (result == -1)
            break;
        if (result == 0) {
            deleteListed(list);
            goto fail;
        }
        size_t length = strlen(path) + 1;
        if (used + length > capacity) {
            // Doubles, or takes the exact need if larger: 4096 with 4000 used and a 200-byte path
            // becomes 8192.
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
        // The path overwrites the old closing terminator and a new one follows: after "a", used is
        // 3; "b" is copied to offset 2, used becomes 5 and list[4] is zeroed.
        memcpy(list + used - 1, path, length);
        used += length;
        list[used - 1] = 0;
    }
    lzNameSetFree(&seen);
    lzfClose(container);
    return list;
// Each jump here comes with list already freed or never allocated, so only the name set and the
// container remain to release.
fail:
    lzNameSetFree(&seen);
    lzfClose(container);
    return 0;
}

int lzWalkContainer(const char* containerPath, const LzWalk* walk, char* error, size_t errorSize)
{
    LzFile container = lzOpenContainer(containerPath, error, errorSize);
    if (container == LZ_NO_FILE)
        return 0;
    LzNameSet seen;
    lzNameSetInit(&seen);
    int result;
    // Only 1 continues the walk; a negative result is the normal end and returns 1, while 0
    // returns failure.
    while ((result = lzWalkRecord(containerPath, container, &seen, walk, error, errorSize)) == 1) {
    }
    lzNameSetFree(&seen);
    lzfClose(container);
    return result < 0;
}
