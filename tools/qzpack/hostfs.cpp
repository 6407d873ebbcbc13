// Directory, temporary-directory and terminal calls of the package tool, in
// their Win32 (ANSI, as the package library uses) and POSIX forms.
#include "hostfs.h"
#include "package/fileio.h"
#include <algorithm>
#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <io.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
int isSeparator(char c) { return c == '/' || c == LZ_SEPARATOR; }

#ifdef _WIN32
int kindOf(const std::string& path, int)
{
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return KIND_NONE;
    if (a & FILE_ATTRIBUTE_DIRECTORY)
        return KIND_DIR;
    return (a & FILE_ATTRIBUTE_DEVICE) ? KIND_OTHER : KIND_FILE;
}
#else
int kindOf(const std::string& path, int followLinks)
{
    struct stat st;
    if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0)
        return KIND_NONE;
    if (S_ISREG(st.st_mode))
        return KIND_FILE;
    return S_ISDIR(st.st_mode) ? KIND_DIR : KIND_OTHER;
}
#endif
} // namespace

int pathKind(const std::string& path) { return kindOf(path, 1); }
int entryExists(const std::string& path) { return kindOf(path, 0) != KIND_NONE; }

int listDirectory(const std::string& dir, std::vector<std::string>* names)
{
    names->clear();
#ifdef _WIN32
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
#else
    DIR* d = opendir(dir.c_str());
    if (!d)
        return 0;
    for (struct dirent* e; (e = readdir(d)) != 0;)
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names->push_back(e->d_name);
    int ok = 1;
    closedir(d);
#endif
    std::sort(names->begin(), names->end());
    return ok;
}

int makeTempDir(const std::string& parent, std::string* out)
{
#ifdef _WIN32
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
#else
    std::string pattern = joinPath(parent, ".qzpack-XXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        return 0;
    *out = buffer.data();
    return 1;
#endif
}

std::string systemTempDir()
{
#ifdef _WIN32
    char buffer[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof buffer, buffer);
    return n && n < sizeof buffer ? std::string(buffer, n) : std::string(".");
#else
    const char* dir = getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
#endif
}

int makeDirectory(const std::string& path)
{
#ifdef _WIN32
    return CreateDirectoryA(path.c_str(), 0) != 0;
#else
    return mkdir(path.c_str(), 0777) == 0;
#endif
}

int removeDirectory(const std::string& path)
{
#ifdef _WIN32
    return RemoveDirectoryA(path.c_str()) != 0;
#else
    return rmdir(path.c_str()) == 0;
#endif
}

void removeTempTree(const std::string& path)
{
    std::vector<std::string> names;
    listDirectory(path, &names);
    for (const std::string& name : names) {
        std::string entry = joinPath(path, name);
        // Links are never followed: only what this program made here goes.
        if (kindOf(entry, 0) == KIND_DIR)
            removeTempTree(entry);
        else
            lzfDelete(entry.c_str());
    }
    removeDirectory(path);
}

int replaceFile(const std::string& from, const std::string& to)
{
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return rename(from.c_str(), to.c_str()) == 0;
#endif
}

int stderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr));
#else
    return isatty(STDERR_FILENO);
#endif
}

std::string joinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty() || isSeparator(dir.back()))
        return dir + name;
    return dir + LZ_SEPARATOR + name;
}

std::string parentOf(const std::string& path)
{
    size_t at = path.size();
    while (at && !isSeparator(path[at - 1]))
        at--;
    if (!at)
        return ".";
    return at == 1 ? path.substr(0, 1) : path.substr(0, at - 1);
}

std::string lastComponent(const std::string& path)
{
    size_t at = path.size();
    while (at && !isSeparator(path[at - 1]))
        at--;
    return path.substr(at);
}
