// Entries opened without following links, checked by the name of what was
// opened. A handle opened with FILE_FLAG_OPEN_REPARSE_POINT is the link itself
// on Windows; where a system can only open the target (Wine reports a linked
// directory as a reparse point but opens, renames and deletes the target, and
// shows a linked file as a plain file), the handle's name gives it away.
// The file-information calls of ntdll are used because they exist from
// Windows 2000 on; their kernel32 wrappers arrived with Vista.
#include "package/entries.h"
#include <string.h>

namespace {
struct IoStatus {
    union {
        LONG status;
        PVOID pointer;
    };
    ULONG_PTR information;
};
struct BasicInformation {
    LARGE_INTEGER creation, lastAccess, lastWrite, change; // 0: unchanged
    ULONG attributes;
};
enum { kFileBasicInformation = 4, kFileNameInformation = 9, kFileDispositionInformation = 13 };
enum { kNameChars = 2048 };

typedef LONG(WINAPI* FileInformationFn)(HANDLE, IoStatus*, PVOID, ULONG, int);

FileInformationFn ntdll(const char* name)
{
    return (FileInformationFn)(void*)GetProcAddress(GetModuleHandleA("ntdll.dll"), name);
}

// 1 = set; else 0 with the status as the last error.
int setInformation(HANDLE entry, void* data, ULONG size, int kind)
{
    static FileInformationFn set = ntdll("NtSetInformationFile");
    typedef ULONG(WINAPI * ToErrorFn)(LONG);
    static ToErrorFn toError =
        (ToErrorFn)(void*)GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlNtStatusToDosError");
    IoStatus io;
    LONG status = set ? set(entry, &io, data, size, kind) : -1;
    if (status >= 0)
        return 1;
    SetLastError(set && toError ? toError(status) : ERROR_NOT_SUPPORTED);
    return 0;
}
} // namespace

const WCHAR* lzwVolumeRelative(const WCHAR* full)
{
    if (full[0] && full[1] == L':' && full[2] == L'\\')
        return full + 2;
    if (full[0] == L'\\' && full[1] == L'\\' && full[2] != L'?' && full[2] != L'.')
        return full + 1;
    return 0;
}

int lzwEntryName(HANDLE entry, WCHAR* name, DWORD size)
{
    static FileInformationFn query = ntdll("NtQueryInformationFile");
    struct {
        ULONG length; // in bytes, no terminator
        WCHAR text[kNameChars];
    } info;
    IoStatus io;
    if (!query || query(entry, &io, &info, sizeof info, kFileNameInformation) < 0 ||
        info.length / sizeof(WCHAR) >= size)
        return 0;
    memcpy(name, info.text, info.length);
    name[info.length / sizeof(WCHAR)] = 0;
    return 1;
}

namespace {
// \\server\share\... or \\?\UNC\server\share\...
bool uncPath(const WCHAR* path)
{
    if (!wcsncmp(path, L"\\\\?\\UNC\\", 8))
        return true;
    return path[0] == L'\\' && path[1] == L'\\' && path[2] != L'?' && path[2] != L'.';
}

// An entry reached through a share may name itself as the share's volume
// does (below its root: "\dir\name") rather than with the share
// ("\server\share\dir\name"): Wine does so for a share that is a link to a
// drive. Either name is the asked-for one; a link on the way still gives a
// third one.
bool sameEntryName(const WCHAR* opened, const WCHAR* expected, bool throughShare)
{
    if (!lstrcmpiW(opened, expected))
        return true;
    if (!throughShare || expected[0] != L'\\')
        return false;
    const WCHAR* share = wcschr(expected + 1, L'\\');
    const WCHAR* below = share ? wcschr(share + 1, L'\\') : 0;
    return below && !lstrcmpiW(opened, below);
}
} // namespace

HANDLE lzwOpenEntry(const WCHAR* path, const WCHAR* expectedName, int forDeletion, DWORD* attributes)
{
    WCHAR full[kNameChars];
    if (!expectedName) {
        DWORD n = GetFullPathNameW(path, kNameChars, full, 0);
        if (!n || n >= kNameChars || !(expectedName = lzwVolumeRelative(full))) {
            SetLastError(ERROR_BAD_PATHNAME);
            return INVALID_HANDLE_VALUE;
        }
    }
    // No FILE_SHARE_DELETE: while the handle is open nobody renames the entry
    // or swaps a link in at its place. A handle that only holds asks for no
    // delete access, so the directory can still be listed (a listing does not
    // share delete access).
    DWORD access = forDeletion ? DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE
                               : FILE_READ_ATTRIBUTES | SYNCHRONIZE;
    HANDLE entry = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, 0);
    if (entry == INVALID_HANDLE_VALUE)
        return entry;
    // The attributes by the basic information alone: the whole file
    // information also asks the volume, which costs more than the open.
    static FileInformationFn query = ntdll("NtQueryInformationFile");
    WCHAR opened[kNameChars];
    BasicInformation basic;
    IoStatus io;
    if (!lzwEntryName(entry, opened, kNameChars) || !sameEntryName(opened, expectedName, uncPath(path)) || !query ||
        query(entry, &io, &basic, sizeof basic, kFileBasicInformation) < 0) {
        CloseHandle(entry);
        SetLastError(ERROR_CANT_ACCESS_FILE);
        return INVALID_HANDLE_VALUE;
    }
    *attributes = basic.attributes;
    return entry;
}

int lzwDeleteAndClose(HANDLE entry, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_READONLY) {
        BasicInformation basic;
        memset(&basic, 0, sizeof basic);
        basic.attributes = (attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                          FILE_ATTRIBUTE_DIRECTORY)) |
                           FILE_ATTRIBUTE_NORMAL;
        setInformation(entry, &basic, sizeof basic, kFileBasicInformation);
    }
    BOOLEAN remove = TRUE;
    int marked = setInformation(entry, &remove, sizeof remove, kFileDispositionInformation);
    DWORD error = GetLastError();
    CloseHandle(entry);
    SetLastError(error);
    return marked;
}

int lzwRemoveFileEntry(const char* path)
{
    WCHAR wide[kNameChars];
    if (!MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, kNameChars))
        return 0;
    DWORD attributes = 0;
    HANDLE entry = lzwOpenEntry(wide, 0, 1, &attributes);
    if (entry == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(entry); // a real directory is not a file's place to clear
        SetLastError(ERROR_DIRECTORY);
        return 0;
    }
    return lzwDeleteAndClose(entry, attributes);
}
