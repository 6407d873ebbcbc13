// Win32 host calls of the package tool (ANSI, as the package library uses):
// what an entry is, directories, replacing a file, the terminal, and names
// between the ANSI code page and the records' code page.
#include "hostfs.h"
#include "hostfs_system.h"
#include <algorithm>
#include <atomic>
#include <stdio.h>
#include <string.h>
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include "package/entries.h"
#include <io.h>

namespace {
// The volume-relative name of what opens at a wide path (a directory too),
// links followed unless asked not to; empty when it cannot be read.
std::wstring openedName(const std::wstring& path, DWORD flags)
{
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, 0);
    if (h == INVALID_HANDLE_VALUE)
        return L"";
    WCHAR name[2048];
    int ok = lzwEntryName(h, name, sizeof name / sizeof name[0]);
    CloseHandle(h);
    return ok ? std::wstring(name) : std::wstring();
}

// 1 when the plain file at path opens as another entry than its own: its
// directory's name and its listed name do not make the name of what opened.
// Windows shows a link as a reparse point; Wine shows a link to a file as the
// file and opens the target, so only the names tell. Links further up (the
// directory itself) count for nothing here, and short names are listed long.
int opensElsewhere(const std::string& path)
{
    WCHAR wide[2048], full[2048];
    WCHAR* last = 0;
    if (!MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide, 2048))
        return 0;
    DWORD n = GetFullPathNameW(wide, 2048, full, &last);
    WIN32_FIND_DATAW listed;
    HANDLE search = n && n < 2048 && last ? FindFirstFileW(full, &listed) : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(search);
    std::wstring directory(full, last - full);
    std::wstring parent = openedName(directory, 0), opened = openedName(full, FILE_FLAG_OPEN_REPARSE_POINT);
    if (parent.empty() || opened.empty())
        return 0; // cannot tell; the package library opens no link either
    if (parent.back() != L'\\')
        parent += L'\\';
    return lstrcmpiW((parent + listed.cFileName).c_str(), opened.c_str()) != 0;
}

int kindOf(const std::string& path, int followLinks)
{
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return KIND_NONE;
    // A link's own attributes: followed, a linked directory counts as one.
    if (!followLinks && (a & FILE_ATTRIBUTE_REPARSE_POINT))
        return KIND_LINK;
    if (a & FILE_ATTRIBUTE_DIRECTORY)
        return KIND_DIR;
    if (a & FILE_ATTRIBUTE_DEVICE)
        return KIND_OTHER;
    return !followLinks && opensElsewhere(path) ? KIND_LINK : KIND_FILE;
}

// Converts between code pages through UTF-16: 1 when every character has an
// exact form in the target (no best fit, no default character) and converts back unchanged.
int convertPage(UINT from, UINT to, const std::string& in, std::string* out)
{
    if (from == to || hostfs::isAscii(in)) {
        *out = in;
        return 1;
    }
    int n = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in.data(), (int)in.size(), 0, 0);
    if (n <= 0)
        return 0;
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in.data(), (int)in.size(), &wide[0], n);
    // UTF-8 takes neither flag nor default character, and misses no character.
    DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* used = to == CP_UTF8 ? 0 : &usedDefault;
    int m = WideCharToMultiByte(to, flags, wide.data(), n, 0, 0, 0, used);
    if (m <= 0 || usedDefault)
        return 0;
    std::string result(m, '\0');
    WideCharToMultiByte(to, flags, wide.data(), n, &result[0], m, 0, used);
    if (usedDefault)
        return 0;
    int k = MultiByteToWideChar(to, MB_ERR_INVALID_CHARS, result.data(), m, 0, 0);
    std::wstring back(k > 0 ? k : 0, L'\0');
    if (k <= 0 || !MultiByteToWideChar(to, MB_ERR_INVALID_CHARS, result.data(), m, &back[0], k) || back != wide)
        return 0;
    *out = result;
    return 1;
}

// The characters of a name (in code page from) that have no form in code page to.
std::string missingCharacters(UINT from, UINT to, const std::string& in)
{
    int n = MultiByteToWideChar(from, 0, in.data(), (int)in.size(), 0, 0);
    std::wstring wide(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(from, 0, in.data(), (int)in.size(), &wide[0], n);
    std::string missing;
    for (size_t i = 0; i < wide.size(); i++) {
        size_t length = IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() ? 2 : 1;
        std::wstring one = wide.substr(i, length);
        i += length - 1;
        char shown[16];
        int m = WideCharToMultiByte(from, 0, one.data(), (int)one.size(), shown, sizeof shown - 1, 0, 0);
        std::string piece = m > 0 ? std::string(shown, m) : std::string("?"), ignored;
        if (!convertPage(from, to, piece, &ignored))
            hostfs::addMissing(&missing, to == 1251 ? piece : hostfs::escapedBytes(piece));
    }
    return missing;
}

std::string g_ansiName;
} // namespace

int pathKind(const std::string& path) { return kindOf(path, 1); }
int entryKind(const std::string& path) { return kindOf(path, 0); }

int fileSize(const std::string& path, uint64_t* size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    *size = (uint64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow;
    return 1;
}

int listDirectory(const std::string& dir, std::vector<std::string>* names)
{
    names->clear();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(joinPath(dir, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
            names->push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    int ok = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
    std::sort(names->begin(), names->end());
    return ok;
}

int makeTempDir(const std::string& parent, std::string* out)
{
    static std::atomic<unsigned> counter; // workers make directories at once
    for (int attempt = 0; attempt < 1000; attempt++) {
        char name[40];
        snprintf(name, sizeof name, ".qzpack-%08lx", (unsigned long)(GetCurrentProcessId() * 7919u +
                                                                      GetTickCount() + counter++));
        std::string path = joinPath(parent, name);
        if (CreateDirectoryA(path.c_str(), 0)) {
            *out = path;
            return 1;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return 0;
    }
    return 0;
}

std::string systemTempDir()
{
    char buffer[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof buffer, buffer);
    return n && n < sizeof buffer ? std::string(buffer, n) : std::string(".");
}

int makeDirectory(const std::string& path) { return CreateDirectoryA(path.c_str(), 0) != 0; }

int removeDirectory(const std::string& path) { return RemoveDirectoryA(path.c_str()) != 0; }

int setFileTime(const std::string& path, uint64_t filetime)
{
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, 0);
    if (h == INVALID_HANDLE_VALUE)
        return 0;
    FILETIME t;
    t.dwLowDateTime = (DWORD)filetime;
    t.dwHighDateTime = (DWORD)(filetime >> 32);
    int ok = SetFileTime(h, &t, 0, &t) != 0;
    CloseHandle(h);
    return ok;
}

int replaceFile(const std::string& from, const std::string& to)
{
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

int stderrIsTerminal() { return _isatty(_fileno(stderr)); }

void initNames() { g_ansiName = "code page " + std::to_string(GetACP()); }

const char* localEncoding() { return g_ansiName.c_str(); }

int hostfs::convertToRecord(const std::string& local, std::string* record)
{
    return convertPage(CP_ACP, 1251, local, record);
}

int hostfs::convertToLocal(const std::string& record, std::string* local)
{
    return convertPage(1251, CP_ACP, record, local);
}

// *invalid stays empty: the code page conversions here do not tell such bytes apart.
std::string hostfs::missingInRecord(const std::string& local, std::string*)
{
    return missingCharacters(CP_ACP, 1251, local);
}

std::string hostfs::missingInLocal(const std::string& record) { return missingCharacters(1251, CP_ACP, record); }
