// POSIX file layer of the package library. Attributes map to the read-only
// bit of the mode; FILETIME values to and from the modification time (Linux
// has no settable creation time, so it reads back as the modification time).
#include "package/fileio.h"
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {
const uint64_t kEpochDifference = 11644473600ull; // seconds from 1601 to 1970

uint64_t toFiletime(const struct timespec& t)
{
    return ((uint64_t)t.tv_sec + kEpochDifference) * 10000000ull + (uint64_t)t.tv_nsec / 100;
}

struct timespec fromFiletime(uint64_t t)
{
    struct timespec out;
    int64_t ticks = (int64_t)(t - kEpochDifference * 10000000ull);
    out.tv_sec = ticks / 10000000;
    out.tv_nsec = (ticks % 10000000) * 100;
    if (out.tv_nsec < 0) {
        out.tv_sec -= 1;
        out.tv_nsec += 1000000000;
    }
    return out;
}
} // namespace

LzFile lzfOpenRead(const char* path, int) { return open(path, O_RDONLY | O_CLOEXEC); }

LzFile lzfOpenPlain(const char* path)
{
    // O_NONBLOCK: a FIFO there must not hold the open until a writer comes.
    int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        close(fd);
        errno = EINVAL;
        return LZ_NO_FILE;
    }
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd < 0 ? LZ_NO_FILE : fd;
}

LzFile lzfCreate(const char* path, uint32_t attributes)
{
    // Whatever stands at the path (a file, a link, a dangling link) is removed,
    // never followed, and the file is made anew: opening a link for writing
    // would change its target, which may lie outside the directory. A
    // directory there stays and the call fails. The descriptor stays writable
    // even when the mode is read-only.
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const mode_t mode = (attributes & LZ_ATTR_READONLY) ? 0444 : 0666;
    int fd = open(path, flags, mode);
    for (int attempt = 0; fd < 0 && errno == EEXIST && attempt < 3; attempt++) { // another may recreate it
        if (unlink(path) != 0 && errno != ENOENT)
            return LZ_NO_FILE;
        fd = open(path, flags, mode);
    }
    return fd < 0 ? LZ_NO_FILE : fd;
}

int lzfRead(LzFile file, void* buffer, uint32_t size, uint32_t* got)
{
    *got = 0;
    while (*got < size) {
        ssize_t n = read((int)file, (char*)buffer + *got, size - *got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return 0;
        if (n == 0)
            break;
        *got += (uint32_t)n;
    }
    return 1;
}

int lzfWrite(LzFile file, const void* data, uint32_t size)
{
    const char* p = (const char*)data;
    while (size) {
        ssize_t n = write((int)file, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = ENOSPC;
            return 0;
        }
        p += n;
        size -= (uint32_t)n;
    }
    return 1;
}

int lzfSeek(LzFile file, int64_t position) { return lseek((int)file, position, SEEK_SET) >= 0; }
int lzfSkip(LzFile file, int64_t distance) { return lseek((int)file, distance, SEEK_CUR) >= 0; }
int64_t lzfTell(LzFile file) { return lseek((int)file, 0, SEEK_CUR); }

int64_t lzfSize(LzFile file)
{
    struct stat st;
    return fstat((int)file, &st) == 0 ? (int64_t)st.st_size : -1;
}

int lzfGetInfo(LzFile file, LzFileInfo* info)
{
    struct stat st;
    if (fstat((int)file, &st) != 0)
        return 0;
    info->lastWriteTime = toFiletime(st.st_mtim);
    info->creationTime = info->lastWriteTime;
    info->attributes = LZ_ATTR_ARCHIVE | ((st.st_mode & S_IWUSR) ? 0u : (uint32_t)LZ_ATTR_READONLY);
    return 1;
}

int lzfSetTimes(LzFile file, uint64_t, uint64_t lastWriteTime)
{
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // last access stays
    times[1] = fromFiletime(lastWriteTime);
    return futimens((int)file, times) == 0;
}

void lzfClose(LzFile file) { close((int)file); }
int lzfDelete(const char* path) { return unlink(path) == 0; } // a link goes, its target stays as it is
int lzfExists(const char* path) { return access(path, F_OK) == 0; }
uint32_t lzfLastError() { return (uint32_t)errno; }

uint64_t lzfNow()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return toFiletime(now);
}
