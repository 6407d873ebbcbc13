// Win32 file layer of the package library.
#include "package/fileio.h"
#include "package/entries.h"
#include <windows.h>
#include <io.h>

// Wraps Win32 file handles as LzFile values, so callers see LZ_NO_FILE, 0 or -1 on failure and
// fetch the reason with lzfLastError. That reason is the thread's last error, which a later system
// call can replace, so it has to be read at once. Reads, writes, seeks and skips on one handle
// share its file pointer, so their order matters. Replacing an existing file and deleting one both
// go through lzwRemoveFileEntry.
LzFile lzfOpenRead(const char* path, int shareWrite)
{
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | (shareWrite ? FILE_SHARE_WRITE : 0), 0,
                           OPEN_EXISTING, 0, 0);
    return h == INVALID_HANDLE_VALUE ? LZ_NO_FILE : (LzFile)h;
}

LzFile lzfOpenPlain(const char* path)
{
    // The link itself opens, not its target, and then fails the test below.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, 0);
    if (h == INVALID_HANDLE_VALUE)
        return LZ_NO_FILE;
    BY_HANDLE_FILE_INFORMATION info;
    // The tests run left to right, so info is examined only after the call has filled it.
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        CloseHandle(h);
        // Set after CloseHandle, so that closing cannot overwrite the code the caller will read.
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return LZ_NO_FILE;
    }
    return (LzFile)h;
}

LzFile lzfCreate(const char* path, uint32_t attributes)
{
    // Only attribute bits: the same word also carries flags such as
    // FILE_FLAG_DELETE_ON_CLOSE, which a damaged record must not reach.
    const DWORD kAttributeBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_TEMPORARY |
                                 FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    // Created anew, never opened where it stands: whatever is at the place
    // (a file, a link to somewhere else) is removed as such first.
    HANDLE h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_NEW,
                           attributes & kAttributeBits, 0);
    // Saved before lzwRemoveFileEntry can change it; if the removal fails, the caller still gets
    // the reason the creation failed.
    DWORD error = GetLastError();
    if (h == INVALID_HANDLE_VALUE && (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)) {
        if (lzwRemoveFileEntry(path))
            h = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_NEW,
                            attributes & kAttributeBits, 0);
        else
            SetLastError(error);
    }
    return h == INVALID_HANDLE_VALUE ? LZ_NO_FILE : (LzFile)h;
}

int lzfRead(LzFile file, void* buffer, uint32_t size, uint32_t* got)
{
    *got = 0;
    // Reaching the end of the file is not a failure: with size 512 and 100 bytes left, the second
    // pass reads 0 and the result is 1 with *got at 100. Callers must compare *got with size.
    while (*got < size) {
        DWORD n = 0;
        if (!ReadFile((HANDLE)file, (char*)buffer + *got, size - *got, &n, 0))
            return 0;
        if (!n)
            break;
        *got += n;
    }
    return 1;
}

// A full disk may take part of a write and report success: the rest is
// written again, so that the failure comes with the system's own code, and
// a write that takes nothing at all counts as a full disk.
int lzfWrite(LzFile file, const void* data, uint32_t size)
{
    const char* p = (const char*)data;
    while (size) {
        DWORD n = 0;
        if (!WriteFile((HANDLE)file, p, size, &n, 0))
            return 0;
        if (!n) {
            SetLastError(ERROR_DISK_FULL);
            return 0;
        }
        p += n;
        size -= n;
    }
    return 1;
}

// Returns the new absolute position, or -1. Position 0 is a success, hence the >= 0 tests in the
// callers.
static int64_t move(LzFile file, int64_t distance, DWORD method)
{
    LARGE_INTEGER d, now;
    d.QuadPart = distance;
    return SetFilePointerEx((HANDLE)file, d, &now, method) ? now.QuadPart : -1;
}

int lzfSeek(LzFile file, int64_t position) { return move(file, position, FILE_BEGIN) >= 0; }
// Moving past the end succeeds; only a later read shows that the bytes are absent.
int lzfSkip(LzFile file, int64_t distance) { return move(file, distance, FILE_CURRENT) >= 0; }
int64_t lzfTell(LzFile file) { return move(file, 0, FILE_CURRENT); }

int64_t lzfSize(LzFile file)
{
    LARGE_INTEGER size;
    return GetFileSizeEx((HANDLE)file, &size) ? size.QuadPart : -1;
}

// The cast comes before the shift because dwHighDateTime has only 32 bits: high 1, low 2 gives
// 0x100000002.
static uint64_t fromFiletime(FILETIME t) { return (uint64_t)t.dwHighDateTime << 32 | t.dwLowDateTime; }

static FILETIME toFiletime(uint64_t t)
{
    FILETIME f;
    f.dwLowDateTime = (DWORD)t;
    f.dwHighDateTime = (DWORD)(t >> 32);
    return f;
}

int lzfGetInfo(LzFile file, LzFileInfo* info)
{
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle((HANDLE)file, &fi))
        return 0;
    info->lastWriteTime = fromFiletime(fi.ftLastWriteTime);
    info->creationTime = fromFiletime(fi.ftCreationTime);
    info->attributes = fi.dwFileAttributes;
    return 1;
}

int lzfSetTimes(LzFile file, uint64_t creationTime, uint64_t lastWriteTime)
{
    FILETIME c = toFiletime(creationTime), w = toFiletime(lastWriteTime);
    // The null leaves the last access time as it is.
    return SetFileTime((HANDLE)file, &c, 0, &w) != 0;
}

void lzfClose(LzFile file) { CloseHandle((HANDLE)file); }

// A handle from lzfCreate does not share deletion, so it must be closed first.
int lzfDelete(const char* path)
{
    // Disposition, not DeleteFileA: on some systems that deletes a link's target.
    return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES && lzwRemoveFileEntry(path);
}

// Mode 0 tests existence only, so a directory counts too.
int lzfExists(const char* path) { return _access(path, 0) == 0; }
uint32_t lzfLastError() { return GetLastError(); }

uint64_t lzfNow()
{
    SYSTEMTIME now;
    FILETIME t;
    GetSystemTime(&now);
    SystemTimeToFileTime(&now, &t);
    return fromFiletime(t);
}
