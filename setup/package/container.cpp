// Whole-container operations: packing a list of files, extracting every
// record into a directory with all-or-nothing clean-up, and walking every record.
#include "package/format.h"
#include "package/package.h"
#include "package/reader.h"
#include <stdlib.h>
#include <string.h>
#include <vector>

using namespace lzreader;

uint64_t lzContainerTime()
{
    // SOURCE_DATE_EPOCH (seconds since 1970, the convention of reproducible
    // builds) when it is set to a number, so that the same inputs give the
    // same bytes; else now.
    const char* epoch = getenv("SOURCE_DATE_EPOCH");
    char* end = 0;
    unsigned long long seconds = epoch && *epoch ? strtoull(epoch, &end, 10) : 0;
    if (end && !*end && seconds <= 1833029933770ULL) // a FILETIME holds it
        return (uint64_t)(seconds + 11644473600ULL) * 10000000ULL;
    return lzfNow();
}

int lzPackFiles(const char* containerPath, const char* fileList, char* error, size_t errorSize)
{
    return lzPackFilesJobs(containerPath, fileList, 0, 1, error, errorSize);
}

int lzPackFilesNamed(const char* containerPath, const char* fileList, const char* nameList, char* error,
                     size_t errorSize)
{
    return lzPackFilesJobs(containerPath, fileList, nameList, 1, error, errorSize);
}

int lzPackFilesJobs(const char* containerPath, const char* fileList, const char* nameList, int jobs, char* error,
                    size_t errorSize)
{
    if (error && errorSize)
        error[0] = 0;
    std::vector<const char*> files, names;
    for (const char* p = fileList; p && *p; p += strlen(p) + 1) {
        if (!lzfExists(p)) {
            lzSetError(error, errorSize, "No access to file %s", p);
            return 0;
        }
        files.push_back(p);
    }
    // The files before the first without a name are packed; that one fails.
    size_t named = 0;
    for (const char* name = nameList; named < files.size() && (!nameList || *name); named++) {
        names.push_back(name);
        if (name)
            name += strlen(name) + 1;
    }
    LzFile container = lzfCreate(containerPath, 0);
    if (container == LZ_NO_FILE) {
        lzSetError(error, errorSize, "Cannot create file %s (%u)", containerPath, lzfLastError());
        return 0;
    }
    unsigned char header[LZ_CONTAINER_HEADER_SIZE];
    lzEncodeContainerHeader(header, lzContainerTime());
    int ok = lzfWrite(container, header, sizeof header);
    if (!ok)
        lzSetError(error, errorSize, "Error writing file %s (%u)", containerPath, lzfLastError());
    if (ok) {
        ok = appendFiles(containerPath, container, files.data(), names.data(), named, jobs, error, errorSize);
    }
    if (ok && named < files.size()) {
        lzSetError(error, errorSize, "No record name for file %s", files[named]);
        ok = 0;
    }
    lzfClose(container);
    if (!ok)
        lzfDelete(containerPath);
    return ok;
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
    return lzExtractAllAs(containerPath, directory, 0, error, errorSize, progress, context);
}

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
    lzNameSetFree(&seen);
    lzfClose(container);
    return list;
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
    while ((result = lzWalkRecord(containerPath, container, &seen, walk, error, errorSize)) == 1) {
    }
    lzNameSetFree(&seen);
    lzfClose(container);
    return result < 0;
}
