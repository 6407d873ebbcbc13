// Path and text primitives of the whole setup: drive paths (D:\Prog\) and
// administrative-share paths (\\machine\D$\Prog\), at most 519 characters.
#include "base/paths.h"
#include "base/messages.h"
#include "base/state.h"
#include "package/format.h"
#include <stdio.h>
#include <string.h>

// Tests, takes apart and rewrites paths held as plain char strings in the caller's buffers; no
// state is shared. Small tests of the first characters decide between drive and share form, and
// the root lengths, the fault check and the share conversion build on them. Joining and
// containment work on text alone, while the link search asks the file system about one part after
// another. Functions that lengthen a path in place rely on the caller for room: the appended
// backslash needs one spare byte.
void AppendBackslash(char* path)
{
    size_t n = strlen(path);
    if (n && path[n - 1] != '\\') {
        path[n] = '\\';
        path[n + 1] = 0;
    }
}

int PathJoin(char* out, size_t size, const char* dir, const char* part, int asDir)
{
    const char* between = dir[0] && dir[strlen(dir) - 1] != '\\' ? "\\" : "";
    const char* end = asDir && part[0] ? "\\" : "";
    // _snprintf returns a negative number when the text is cut, and exactly size when the text
    // fits but its NUL does not. The forced NUL and the test n < size cover both: with size 4,
    // "C:\" and "a" give n = 4, so out keeps "C:\" and the result is 0. size must be at least 1.
    int n = _snprintf(out, size, "%s%s%s%s", dir, between, part, end);
    out[size - 1] = 0;
    return n >= 0 && (size_t)n < size;
}

int IsAsciiLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

int IsAsciiLetterOrDigit(int c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

// Each && stops at the first mismatch, so an empty or one-character path is never read past its
// NUL.
int PathHasDriveLetter(const char* path) { return IsAsciiLetter((unsigned char)path[0]) && path[1] == ':'; }

int PathIsDriveForm(const char* path) { return PathHasDriveLetter(path) && path[2] == '\\'; }

int PathIsShareForm(const char* path) { return path[0] == '\\' && path[1] == '\\' && path[2] && path[2] != '\\'; }

int PathIsDeviceForm(const char* path) { return PathIsShareForm(path) && (path[2] == '?' || path[2] == '.'); }

size_t PathAdminShareLength(const char* path)
{
    const char* share = path[0] == '\\' && path[1] == '\\' ? strchr(path + 2, '\\') : 0;
    // For \\srv\D$\Prog the second separator is at index 5, and 5 + 3 gives 8, the length of
    // \\srv\D$.
    return share && IsAsciiLetter((unsigned char)share[1]) && share[2] == '$' ? (size_t)(share - path) + 3 : 0;
}

size_t PathFullRootLength(const char* path)
{
    if (PathIsDriveForm(path))
        return 3;
    const char* server = PathIsShareForm(path) ? strchr(path + 2, '\\') : 0;
    const char* share = server && server[1] != '\\' ? strchr(server + 1, '\\') : 0;
    // Both separators must be present: \\srv\pub\x gives 10, but \\srv\pub without its final
    // backslash gives 0.
    return share ? (size_t)(share - path) + 1 : 0;
}

// Every caller holds a path of the accepted form; a start that is neither
// (1:\, \\\x) has no root.
size_t PathRootLength(const char* path)
{
    if (PathIsDriveForm(path))
        return 3;
    if (!PathIsShareForm(path))
        return 0;
    const char* server = strchr(path + 2, '\\');
    if (!server)
        return 0;
    const char* share = strchr(server + 1, '\\');
    // Without a backslash after the share name the root ends behind the server: \\srv\pub gives 6.
    return share ? (size_t)(share - path) + 1 : (size_t)(server - path) + 1;
}

namespace {
// One step between backslashes, not empty.
PathFault stepFault(const char* step, size_t length)
{
    // Must come before the test for a final dot, which would otherwise report these two steps as
    // PATH_FAULT_TRAILING.
    if ((length == 1 && step[0] == '.') || (length == 2 && step[0] == '.' && step[1] == '.'))
        return PATH_FAULT_DOT_STEP;
    if (step[length - 1] == '.' || step[length - 1] == ' ')
        return PATH_FAULT_TRAILING;
    // The characters are judged already: a short step that is no bare file
    // name is a device's (a long one never is).
    char name[LZ_NAME_SIZE];
    if (length < sizeof name) {
        memcpy(name, step, length);
        name[length] = 0;
        if (!lzIsBareFileName(name))
            return PATH_FAULT_DEVICE;
    }
    return PATH_FAULT_NONE;
}
} // namespace

PathFault PathFormFault(const char* path)
{
    if (!path[0])
        return PATH_FAULT_EMPTY;
    // A device form is judged by its characters and steps below, with their text.
    int drive = PathIsDriveForm(path);
    int share = PathIsShareForm(path);
    if (!drive && !share)
        return PATH_FAULT_NOT_FULL;
    const char* rest = path + (drive ? 3 : 2);
    for (const unsigned char* p = (const unsigned char*)rest; *p; p++)
        if (*p < 0x20 || strchr("<>:\"|?*/", *p))
            return PATH_FAULT_CHARACTER;
    PathFault found = PATH_FAULT_NONE;
    for (const char* step = rest; *step && found == PATH_FAULT_NONE;) {
        size_t length = strcspn(step, "\\");
        if (!length) // a backslash right after the root or after another one
            return PATH_FAULT_DOUBLED;
        found = stepFault(step, length);
        step += length;
        if (*step)
            step++; // a final backslash ends the path
    }
    // Looked for last, so a faulty step is reported in preference to a '%'.
    if (found == PATH_FAULT_NONE && strchr(rest, '%'))
        found = PATH_FAULT_VARIABLE;
    return found;
}

const char* PathFaultText(PathFault fault)
{
    switch (fault) {
    case PATH_FAULT_NONE:
        return "";
    case PATH_FAULT_EMPTY:
        return Localized("no path is given", "путь не указан");
    case PATH_FAULT_NOT_FULL:
        return Localized("it is no full path (C:\\... or \\\\server\\share\\...)",
                         "это не полный путь (C:\\... или \\\\сервер\\ресурс\\...)");
    case PATH_FAULT_CHARACTER:
        return Localized("it holds a character that no file name holds (* ? \" < > | / : or a control)",
                         "в нём есть символ, недопустимый в имени файла (* ? \" < > | / : или управляющий)");
    case PATH_FAULT_DOT_STEP:
        return Localized("it holds a step . or ..", "в нём есть шаг . или ..");
    case PATH_FAULT_TRAILING:
        return Localized("a name in it ends with a dot or a blank, which Windows drops",
                         "имя в нём оканчивается точкой или пробелом, которые Windows отбрасывает");
    case PATH_FAULT_DEVICE:
        return Localized("a name in it is a device's (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, also with "
                         "an extension)",
                         "имя в нём - имя устройства (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, также с "
                         "расширением)");
    case PATH_FAULT_VARIABLE:
        return Localized("it holds a '%', which is not replaced by an environment variable here",
                         "в нём есть знак '%', переменные окружения здесь не подставляются");
    case PATH_FAULT_DOUBLED:
        return Localized("it holds two backslashes in a row", "в нём две обратные косые черты подряд");
    }
    return "";
}

int FindLinkInPath(const char* path, char found[520])
{
    size_t length = strlen(path), start = 3;
    if (length >= 520)
        return 0;
    if (path[0] == '\\' && path[1] == '\\' && !(start = PathFullRootLength(path)))
        return 0; // past \\server\share\ only
    // i runs up to and including the NUL, so the last part is tested too: C:\a\b asks for C:\a,
    // then C:\a\b.
    for (size_t i = start; i <= length; i++) {
        if (path[i] != '\\' && path[i])
            continue;
        // No new part ends here: this is the root itself, a doubled backslash or the end after a
        // final one.
        if (i == start || path[i - 1] == '\\')
            continue;
        memcpy(found, path, i);
        found[i] = 0;
        DWORD attributes = GetFileAttributesA(found);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return 0; // nothing exists below a missing part
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return 1;
    }
    return 0;
}

// Doubled backslashes make empty parts, which Windows passes over.
int RelativeStaysBelow(const char* relative)
{
    if (relative[0] == '\\')
        return 0;
    for (const char* p = relative;;) {
        const char* end = strchr(p, '\\');
        size_t n = end ? (size_t)(end - p) : strlen(p);
        char part[260];
        if (n >= sizeof part)
            return 0;
        memcpy(part, p, n);
        part[n] = 0;
        // Only non-empty parts are judged, so an empty relative path and a final backslash are
        // accepted.
        if (n && !lzIsBareFileName(part))
            return 0;
        if (!end)
            return 1;
        p = end + 1;
    }
}

int PathLiesInside(const char* path, const char* dir)
{
    char folded[SETUP_PATH_SIZE], foldedDir[SETUP_PATH_SIZE];
    size_t n = strlen(dir), length = strlen(path);
    if (n && dir[n - 1] == '\\')
        n--;
    if (!n || n >= sizeof foldedDir || length >= sizeof folded || length <= n + 1 || path[n] != '\\')
        return 0;
    memcpy(folded, path, n);
    memcpy(foldedDir, dir, n);
    // Copies are folded, so the caller's strings keep their case; the lengths are passed because
    // the copies have no NUL.
    CharUpperBuffA(folded, (DWORD)n);
    CharUpperBuffA(foldedDir, (DWORD)n);
    return !memcmp(folded, foldedDir, n) && RelativeStaysBelow(path + n + 1);
}

int setupAdminShareToLocalPath(char* path)
{
    if (path[0] != '\\' || path[1] != '\\')
        return 1;
    size_t drive = PathAdminShareLength(path);
    if (!drive || path[drive] != '\\')
        return 0;
    // The ranges overlap, hence memmove; the + 1 takes the NUL along. In \\srv\D$\Prog drive is 8,
    // so the text from index 6, D$\Prog, moves to the front, and the '$' then becomes ':'.
    memmove(path, path + drive - 2, strlen(path + drive - 2) + 1);
    path[1] = ':';
    return 1;
}
