// The install step that writes the installation record (its values are the
// description's to write) once its files are known to lie on no link, with
// the directories that this and the earlier installations made; stale
// *.ch and *.prp files of the old version go.
#include "engine/internal.h"
#include "engine/journal.h"
#include "engine/paths.h"
#include "description/description.h"
#include "base/paths.h"
#include "base/textlist.h"
#include "base/log.h"
#include "package/entries.h"
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

// '*' and '?' against the long name alone: the search also matches 8.3
// short names, so "*.prp" would find "x.prpx" through its "X~1.PRP".
static int maskMatches(const char* mask, const char* name)
{
    for (; *mask; mask++, name++) {
        if (*mask == '*') {
            while (mask[1] == '*')
                mask++;
            if (!mask[1])
                return 1;
            for (; *name; name++)
                if (maskMatches(mask + 1, name))
                    return 1;
            return 0;
        }
        if (!*name)
            return 0;
        if (*mask != '?' && toupper((unsigned char)*mask) != toupper((unsigned char)*name))
            return 0;
    }
    return !*name;
}

void setupDeleteByMask(const char* dir, const char* mask)
{
    if (!dir || !dir[0] || !mask)
        return;
    char path[SETUP_PATH_SIZE + MAX_PATH + 2];
    size_t length = strlen(dir);
    if (length >= SETUP_PATH_SIZE || strlen(mask) >= MAX_PATH)
        return;
    strcpy(path, dir);
    AppendBackslash(path);
    size_t base = strlen(path);
    strcpy(path + base, mask);

    // One pass over the matches: a matching directory or a file that cannot
    // be deleted is passed over instead of blocking the files after it.
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(path, &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) ||
            !maskMatches(mask, found.cFileName))
            continue;
        // A name that the ANSI code page could not hold comes back in a
        // best-fit form ("x＼..＼y.ch" with real backslashes) naming another
        // file; a link goes as a link, never its target.
        if (strpbrk(found.cFileName, "\\/?"))
            continue;
        strcpy(path + base, found.cFileName);
        if (setupJournalRemoveFile(path)) // kept aside for a roll back
            setupLog("file: removed %s (stale)", path);
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

namespace {
// What the record in the installation directory said the earlier
// installations made, read before the copy step replaces anything there.
// Unread, or an earlier record without the list: not known, and a full
// removal then judges by what the directory holds.
struct EarlierDirectories {
    char* list;
    int known;
} s_earlier;

// The installation directory without its final backslash.
void installationBase(char base[SETUP_PATH_SIZE])
{
    lstrcpynA(base, g_setup.installDir, SETUP_PATH_SIZE);
    size_t n = strlen(base);
    if (n && base[n - 1] == '\\')
        base[n - 1] = 0;
}

// A directory of the list, relative to the installation directory; one that
// would lead out is no directory of the installation's.
int addRelative(TextList* list, const char* dir)
{
    return (strcmp(dir, ".") && !RelativeStaysBelow(dir)) || setupTextListAddOnce(list, dir);
}

// The record's list: the earlier installations' directories, then the ones
// this run made at or below the installation directory, relative to it.
int writeCreatedDirs(const char* dir)
{
    char base[SETUP_PATH_SIZE], path[SETUP_PATH_SIZE];
    installationBase(base);
    if (!PathJoin(path, sizeof path, dir, setupRecordFile(SETUP_RECORD_CREATED), 0))
        return 1;
    TextList list = {0, 0, 0};
    int listed = setupTextListStart(&list);
    for (const char* earlier = s_earlier.list; listed && earlier && *earlier; earlier += strlen(earlier) + 1)
        listed = addRelative(&list, earlier);
    for (const char* made = setupDirectoriesMade(); listed && *made; made += strlen(made) + 1) {
        if (!lstrcmpiA(made, base))
            listed = addRelative(&list, ".");
        else if (PathLiesInside(made, base))
            listed = addRelative(&list, made + strlen(base) + 1);
    }
    // Without memory for the list nothing counts as made: a removal keeps more.
    int written = setupWriteCreatedDirs(path, listed ? list.text : "", listed && s_earlier.known);
    free(list.text);
    return written;
}
} // namespace

void instReadEarlierDirectories()
{
    free(s_earlier.list);
    s_earlier.list = 0;
    s_earlier.known = 1;
    char dir[SETUP_PATH_SIZE + 1], path[SETUP_PATH_SIZE], made[40];
    lstrcpynA(dir, g_setup.installDir, SETUP_PATH_SIZE);
    AppendBackslash(dir);
    if (PathJoin(path, sizeof path, dir, setupRecordFile(SETUP_RECORD_CREATED), 0) &&
        GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) {
        s_earlier.known = setupReadCreatedDirs(path, &s_earlier.list);
        return;
    }
    // An installation's record from before the list: what it made cannot be told.
    if (!PathJoin(path, sizeof path, dir, setupRecordFile(0), 0) ||
        GetPrivateProfileStringA("Info", "InstTime", "", made, sizeof made, path))
        s_earlier.known = 0;
}

int instWriteInstRecord()
{
    // Without a directory the relative names below would land in the
    // current or the Windows directory.
    if (!g_setup.installDir[0] || strlen(g_setup.installDir) >= SETUP_PATH_SIZE)
        return 1;
    char dir[SETUP_PATH_SIZE + 1];
    strcpy(dir, g_setup.installDir);
    AppendBackslash(dir);
    char path[SETUP_PATH_SIZE];
    // The profile functions write through a link at the file or on its way;
    // the target check refused those before the first change, and this is
    // the second look, just before writing.
    // The files as they were are kept for a roll back before they change.
    for (int i = 0; setupRecordFile(i); i++) {
        if (!PathJoin(path, sizeof path, dir, setupRecordFile(i), 0) || setupRefuseLinkedPath(path) ||
            !setupJournalKeepCopy(path))
            return 0;
    }
    SYSTEMTIME now;
    GetLocalTime(&now);
    if (!setupWriteRecordValues(dir, &now) || !writeCreatedDirs(dir))
        return 0;
    for (int i = 0; setupRecordFile(i); i++)
        setupLog("record: written %s%s", dir, setupRecordFile(i));

    setupDeleteByMask(dir, "*.ch");
    setupDeleteByMask(dir, "*.prp");
    return 1;
}
