// Path helpers: trailing backslash, creating a directory with its parents
// under the directory-tree access rule, deleting a tree, free space.
#include "engine/paths.h"
#include "driver/state.h"
#include <string.h>

void AppendBackslash(char* path)
{
    size_t n = strlen(path);
    if (n && path[n - 1] != '\\') {
        path[n] = '\\';
        path[n + 1] = 0;
    }
}

// Length of the part of a path that is never created: "D:\" or
// "\\server\share\" (or "\\server\" without a share); 0 for any other path.
static size_t rootLength(const char* path)
{
    if (path[0] && path[1] == ':' && path[2] == '\\')
        return 3;
    if (path[0] != '\\' || path[1] != '\\')
        return 0;
    const char* server = strchr(path + 2, '\\');
    if (!server)
        return 0;
    const char* share = strchr(server + 1, '\\');
    return share ? (size_t)(share - path) + 1 : (size_t)(server - path) + 1;
}

int CreateDirectoryPath(const char* path)
{
    char work[SETUP_PATH_SIZE + 1];
    if (strlen(path) >= SETUP_PATH_SIZE) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    strcpy(work, path);
    AppendBackslash(work);
    size_t root = rootLength(work);
    if (!root) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (char* p = work + root; *p; p++) {
        if (*p != '\\')
            continue;
        *p = 0;
        BOOL made = CreateDirectoryA(work, &g_setup.secDirTree.attributes);
        DWORD error = made ? 0 : GetLastError();
        *p = '\\';
        if (!made && error != ERROR_ALREADY_EXISTS) {
            SetLastError(error);
            return 0;
        }
    }
    return 1;
}

int DeleteTree(const char* path)
{
    char dir[780];
    size_t n = strlen(path);
    if (!n || n >= sizeof dir)
        return 0;
    strcpy(dir, path);
    if (dir[n - 1] == '\\')
        dir[--n] = 0;

    char item[780 + MAX_PATH + 2];
    wsprintfA(item, "%s\\*.*", dir);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(item, &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            wsprintfA(item, "%s\\%s", dir, found.cFileName);
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                SetFileAttributesA(item, FILE_ATTRIBUTE_NORMAL);
                DeleteFileA(item);
            } else if (found.cFileName[0] != '.') {
                DeleteTree(item);
            }
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    return RemoveDirectoryA(dir);
}

DWORD setupGetFreeSpaceKB(const char* root)
{
    ULARGE_INTEGER available, total, totalFree;
    if (!GetDiskFreeSpaceExA(root, &available, &total, &totalFree))
        return 0;
    ULONGLONG kb = available.QuadPart / 1024;
    return kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)kb;
}
