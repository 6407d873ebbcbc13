// Directory helpers: creating a directory with its parents
// (or one below a base) under the directory-tree access rule, deleting a
// tree, a fresh directory, free space.
#include "engine/paths.h"
#include "base/names.h"
#include "base/paths.h"
#include "base/state.h"
#include "base/textlist.h"
#include "package/entries.h"
#include "package/format.h"
#include <stdlib.h>
#include <string.h>

namespace {
DirectoryLevelNote s_levelNote;

// The levels made so far; the installation record keeps them, so that a
// full removal deletes as a tree only what the product made. Without memory
// a level counts as not made: a removal then keeps it.
TextList s_made;
} // namespace

const char* setupDirectoriesMade() { return s_made.used ? s_made.text : ""; }

void setupNoteNewDirectories(DirectoryLevelNote note) { s_levelNote = note; }

int CreateDirectoryPath(const char* path)
{
    char work[SETUP_PATH_SIZE + 1];
    if (strlen(path) >= SETUP_PATH_SIZE) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    strcpy(work, path);
    AppendBackslash(work);
    size_t root = PathRootLength(work);
    if (!root) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    for (char* p = work + root; *p; p++) {
        if (*p != '\\')
            continue;
        *p = 0;
        if (s_levelNote && GetFileAttributesA(work) == INVALID_FILE_ATTRIBUTES && !s_levelNote(work)) {
            SetLastError(ERROR_WRITE_FAULT);
            return 0;
        }
        BOOL made = CreateDirectoryA(work, &g_setup.secDirTree.attributes);
        DWORD error = made ? 0 : GetLastError();
        if (made)
            setupTextListAdd(&s_made, work);
        // A file at the last level is no directory; above it the next level fails by itself.
        if (error == ERROR_ALREADY_EXISTS && !p[1] && !(GetFileAttributesA(work) & FILE_ATTRIBUTE_DIRECTORY))
            error = ERROR_FILE_EXISTS;
        *p = '\\';
        if (!made && error != ERROR_ALREADY_EXISTS) {
            SetLastError(error);
            return 0;
        }
    }
    return 1;
}

int CreateSubDirectory(const char* base, const char* relative)
{
    char work[SETUP_PATH_SIZE];
    size_t n = strlen(base);
    if (n + 1 + strlen(relative) >= sizeof work) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    strcpy(work, base);
    AppendBackslash(work);
    strcat(work, relative);
    return CreateDirectoryPath(work);
}

namespace {
// Paths of a tree walk, wide and with the \\?\ form, so that no name is
// mapped to another on its way through the ANSI code page ("x＼..＼y" would
// come back from FindFirstFileA with real backslashes).
enum { kTreeChars = 1100 };
struct TreeWalk {
    WCHAR path[kTreeChars]; // the entry's full path
    WCHAR name[kTreeChars]; // the volume-relative name it must have
    WCHAR left[kTreeChars]; // the first entry that stayed, and why
    DWORD leftError;
};

// Notes the entry at w->path as the first that stays, unless one was; 0.
int stays(TreeWalk* w, DWORD error)
{
    if (!w->left[0]) {
        lstrcpynW(w->left, w->path, kTreeChars);
        w->leftError = error ? error : ERROR_DIR_NOT_EMPTY;
    }
    return 0;
}

int removeEntry(TreeWalk* w, size_t pathLength, size_t nameLength, DWORD listed);

// Removes everything inside the directory at w->path; 1 when all went.
int removeChildren(TreeWalk* w, size_t pathLength, size_t nameLength)
{
    if (pathLength + 3 > kTreeChars)
        return 0;
    lstrcpyW(w->path + pathLength, L"\\*");
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(w->path, &found);
    if (find == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        w->path[pathLength] = 0;
        return stays(w, error);
    }
    int all = 1;
    do {
        if (!lstrcmpW(found.cFileName, L".") || !lstrcmpW(found.cFileName, L".."))
            continue;
        size_t n = lstrlenW(found.cFileName);
        if (pathLength + 1 + n >= kTreeChars || nameLength + 1 + n >= kTreeChars) {
            all = stays(w, ERROR_FILENAME_EXCED_RANGE);
            continue;
        }
        w->path[pathLength] = L'\\';
        lstrcpyW(w->path + pathLength + 1, found.cFileName);
        w->name[nameLength] = L'\\';
        lstrcpyW(w->name + nameLength + 1, found.cFileName);
        if (!removeEntry(w, pathLength + 1 + n, nameLength + 1 + n, found.dwFileAttributes))
            all = 0;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    w->path[pathLength] = 0;
    w->name[nameLength] = 0;
    return all;
}

// A link is removed as a link and never entered; an entry that can only be
// opened through to somewhere else is left, and so is its directory. A
// directory (as listed) is held while its entries go, then opened again for
// its own removal and checked once more.
int removeEntry(TreeWalk* w, size_t pathLength, size_t nameLength, DWORD listed)
{
    DWORD attributes = 0;
    HANDLE entry;
    if ((listed & FILE_ATTRIBUTE_DIRECTORY) && !(listed & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if ((entry = lzwOpenEntry(w->path, w->name, 0, &attributes)) == INVALID_HANDLE_VALUE)
            return stays(w, GetLastError());
        int emptied = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) || removeChildren(w, pathLength, nameLength);
        CloseHandle(entry);
        if (!emptied)
            return stays(w, 0);
    }
    if ((entry = lzwOpenEntry(w->path, w->name, 1, &attributes)) == INVALID_HANDLE_VALUE)
        return stays(w, GetLastError());
    return lzwDeleteAndClose(entry, attributes) || stays(w, GetLastError());
}
} // namespace

int DeleteTree(const char* path) { return DeleteTreeNoting(path, 0, 0); }

int DeleteTreeNoting(const char* path, char left[SETUP_PATH_SIZE], DWORD* error)
{
    if (left)
        left[0] = 0;
    if (error)
        *error = 0;
    size_t n = strlen(path);
    if (!n || n >= 780)
        return 0;
    WCHAR wide[780], full[780];
    if (!MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, 780))
        return 0;
    DWORD length = GetFullPathNameW(wide, 780, full, 0);
    if (!length || length >= 780)
        return 0;
    if (full[length - 1] == L'\\')
        full[--length] = 0;
    // The top must be a directory or a link; a plain file is no tree.
    DWORD attributes = GetFileAttributesW(full);
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return 0;
    const WCHAR* name = lzwVolumeRelative(full);
    if (!name)
        return 0;
    TreeWalk walk;
    if (name == full + 2)
        wsprintfW(walk.path, L"\\\\?\\%s", full);
    else
        wsprintfW(walk.path, L"\\\\?\\UNC\\%s", full + 2);
    lstrcpyW(walk.name, name);
    walk.left[0] = 0;
    walk.leftError = 0;
    if (removeEntry(&walk, lstrlenW(walk.path), lstrlenW(walk.name), attributes))
        return 1;
    if (left) { // the entry as its ANSI path names it: \\?\ and \\?\UNC\ go
        const WCHAR* shown = walk.left;
        WCHAR unc[kTreeChars];
        if (!wcsncmp(shown, L"\\\\?\\UNC\\", 8)) {
            wsprintfW(unc, L"\\%s", shown + 7);
            shown = unc;
        } else if (!wcsncmp(shown, L"\\\\?\\", 4)) {
            shown += 4;
        }
        if (!WideCharToMultiByte(CP_ACP, 0, shown, -1, left, SETUP_PATH_SIZE, 0, 0))
            left[SETUP_PATH_SIZE - 1] = 0;
    }
    if (error)
        *error = walk.leftError;
    return 0;
}

int CreateFreshDirectory(const char* path)
{
    // Whatever stands at the place was made by someone else: it goes (a link
    // as a link), and the directory is made anew so that only this rule holds.
    for (int attempt = 0; attempt < 3; attempt++) {
        if (CreateDirectoryA(path, &g_setup.secDirTree.attributes))
            return 1;
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return 0;
        if (!DeleteTree(path) && !lzwRemoveFileEntry(path))
            return 0;
    }
    return 0;
}

DWORD setupGetFreeSpaceKB(const char* root)
{
    ULARGE_INTEGER available, total, totalFree;
    if (!GetDiskFreeSpaceExA(root, &available, &total, &totalFree))
        return 0;
    ULONGLONG kb = available.QuadPart / 1024;
    return kb > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)kb;
}

NameSet* setupListDirNames(const char* dir)
{
    char pattern[SETUP_PATH_SIZE];
    if (!PathJoin(pattern, sizeof pattern, dir, "*", 0))
        return 0;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? setupNameSetOf((char*)calloc(1, 1)) : 0;
    char* text = 0;
    size_t used = 0, capacity = 0;
    int ok = 1;
    do {
        size_t n = strlen(found.cFileName) + 1;
        if (used + n + 1 > capacity) {
            capacity = (used + n + 1) * 2 + 4096;
            char* grown = (char*)realloc(text, capacity);
            if (!grown) {
                ok = 0;
                break;
            }
            text = grown;
        }
        memcpy(text + used, found.cFileName, n);
        used += n;
    } while (FindNextFileA(find, &found));
    DWORD error = GetLastError();
    FindClose(find);
    if (!ok || error != ERROR_NO_MORE_FILES) {
        free(text);
        return 0;
    }
    text[used] = 0; // after the last name
    return setupNameSetOf(text);
}

int setupDirNameTaken(const NameSet* names, const char* name) { return setupNameSetHas(names, name) != 0; }
