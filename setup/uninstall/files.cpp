// The file step of the uninstallation: the files that [Files] of the
// installed description lists, deleted below the installation directory,
// then the installed description itself, and with full removal the data:
// the whole directory when the product made it, else the data directories
// and the directories it made, keeping (and naming) what else is there.
// Every path is formed and checked before the first deletion:
// one that would lead out of the directory, or that would have to be cut,
// stops the step with nothing deleted, and so does a link or junction on the
// way to a listed file or at its place. Nothing is deleted through a link.
#include "uninstall/uninstall.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/log.h"
#include "base/paths.h"
#include "base/textlist.h"
#include "package/entries.h"
#include "package/format.h"
#include "engine/engine.h"
#include "engine/journal.h"
#include "engine/paths.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {
const DWORD kSectionBytes = 0x100000;
enum {
    kLineChars = 259, // a [Files] line
    kPathChars = sizeof(RecordFileEntry::dir), // a file's path with its terminator, as long as a "Dir"
    kFormedChars = SETUP_PATH_SIZE + 2 * kPathChars, // room to show any path that was too long
};

void refuse(const char* text)
{
    uninstShowError(Localized("Installation file removal", "Удаление файлов установки"), text);
}

const char* nothingDeleted() { return Localized("\nNo file has been deleted.", "\nНи один файл не удалён."); }

// A full path below the root of a drive or share, named as the system names
// it: a relative path, a root, "..", a trailing point or a device would put
// every file (and a full removal) somewhere else.
int baseIsSound(const char* base)
{
    char full[SETUP_PATH_SIZE];
    DWORD n = GetFullPathNameA(base, sizeof full, full, 0);
    if (!n || n >= sizeof full || strcmp(full, base))
        return 0;
    size_t root = PathIsDeviceForm(base) ? 0 : PathFullRootLength(base);
    return root && base[root];
}

// base, then the parts of relative the way Windows takes them: empty parts
// and "." drop out, ".." takes back the part before it. 0 when a ".." would
// climb above base, when a part is no plain file name (a drive, a device, a
// name that Windows would change) or when nothing is left but base.
int resolveBelow(const char* base, const char* relative, char path[kPathChars])
{
    size_t n = strlen(base), floor = n;
    memcpy(path, base, n + 1);
    for (const char* p = relative;; p++) {
        size_t length = strcspn(p, "\\/");
        char part[kPathChars];
        memcpy(part, p, length);
        part[length] = 0;
        if (!strcmp(part, "..")) {
            if (n == floor)
                return 0;
            while (path[n - 1] != '\\')
                n--;
            path[--n] = 0;
        } else if (length && strcmp(part, ".")) {
            if (!lzIsBareFileName(part) || n + 1 + length >= kPathChars)
                return 0;
            path[n++] = '\\';
            memcpy(path + n, part, length + 1);
            n += length;
        }
        p += length;
        if (!*p)
            break;
    }
    return n > floor;
}

const size_t kListStart = 0x10000; // the first block of the file list

// One [Files] line: the path of its file joins the list. 1 = listed or
// passed over; 0 = refused (message shown).
int listLine(const char* ini, const char* base, const char* line, TextList* list)
{
    if (strlen(line) > kLineChars) { // a cut line would name another section
        refuse(setupFormat(Localized("The line %s of [Files] is longer than %u characters.%s",
                                     "Строка %s раздела [Files] длиннее %u символов.%s"),
                           line, (unsigned)kLineChars, nothingDeleted()));
        return 0;
    }
    const char* equals = strchr(line, '=');
    if (!equals)
        return 1;
    char name[kLineChars + 1];
    memcpy(name, line, equals - line);
    name[equals - line] = 0;
    RecordFileEntry entry;
    setupReadFileEntry(ini, equals + 1, &entry);
    if (!lstrcmpiA(entry.type, "dir"))
        return 1; // a directory entry, which stays
    char* dir = entry.dir;
    size_t d = strlen(dir);
    if (d && dir[d - 1] == '\\')
        dir[--d] = 0;
    const char* sub = dir[0] == '\\' ? dir + 1 : dir;
    char formed[kFormedChars], inside[kFormedChars], path[kPathChars];
    PathJoin(inside, sizeof inside, base, sub, 0);
    PathJoin(formed, sizeof formed, inside, name, 0); // a cut one is only shown
    if (strlen(formed) >= kPathChars) {
        refuse(setupFormat(Localized("The path %s is longer than %u characters.%s", "Путь %s длиннее %u символов.%s"),
                           formed, (unsigned)(kPathChars - 1), nothingDeleted()));
        return 0;
    }
    if (!resolveBelow(base, formed + strlen(base) + 1, path)) {
        refuse(setupFormat(Localized("The path %s does not name a file inside the installation directory %s.%s",
                                     "Путь %s не указывает на файл внутри каталога установки %s.%s"),
                           formed, base, nothingDeleted()));
        return 0;
    }
    if (!setupTextListAdd(list, path)) {
        refuse(Localized("File list: no memory!", "Список файлов: недостаточно памяти!"));
        return 0;
    }
    return 1;
}

// A path in the form that passes no part through the system's name rules
// (\\?\D:\... or \\?\UNC\server\...), and the volume-relative name that the
// entry opened there must have. 0 when the path is of neither form.
int longForm(const char* path, WCHAR wide[kPathChars + 8], const WCHAR** name)
{
    WCHAR full[kPathChars];
    if (!MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, full, kPathChars))
        return 0;
    const WCHAR* relative = lzwVolumeRelative(full);
    if (!relative)
        return 0;
    if (relative == full + 2)
        wsprintfW(wide, L"\\\\?\\%s", full);
    else
        wsprintfW(wide, L"\\\\?\\UNC\\%s", full + 2);
    *name = wide + lstrlenW(wide) - lstrlenW(relative);
    return 1;
}

// The first directory below base on the way to path (full and resolved)
// that is a link or junction, in found; 0 when there is none (or a part is
// missing, below which nothing exists). known: the directory of the last
// path found sound, whose parts need no second look.
int linkOnTheWay(const char* path, size_t baseLength, char known[kPathChars], char found[kPathChars])
{
    const char* last = strrchr(path, '\\');
    size_t dirLength = (size_t)(last - path);
    if (!strncmp(known, path, dirLength) && !known[dirLength])
        return 0;
    for (size_t i = baseLength + 1; i <= dirLength; i++) {
        if (path[i] != '\\')
            continue;
        memcpy(found, path, i);
        found[i] = 0;
        WCHAR wide[kPathChars + 8];
        const WCHAR* name;
        DWORD attributes = longForm(found, wide, &name) ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
        if (attributes == INVALID_FILE_ATTRIBUTES)
            return 0;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            return 1;
    }
    memcpy(known, path, dirLength);
    known[dirLength] = 0;
    return 0;
}

int refuseLink(const char* link)
{
    refuse(setupFormat(Localized("%s is a link or junction: the setup deletes nothing through it!%s",
                                 "%s является ссылкой или точкой соединения: программа установки ничего не "
                                 "удаляет через неё!%s"),
                       link, nothingDeleted()));
    return 0;
}

// A listed file that is itself a link or junction: 1 when one stands at
// path, as the entry says or (Wine, whose links report no reparse point)
// because it can only be opened through to another place.
int isLink(const char* path)
{
    WCHAR wide[kPathChars + 8];
    const WCHAR* name;
    DWORD attributes = 0;
    if (!longForm(path, wide, &name))
        return 0;
    HANDLE entry = lzwOpenEntry(wide, name, 0, &attributes);
    if (entry == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_CANT_ACCESS_FILE;
    CloseHandle(entry);
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// 1 when neither the installation directory nor a directory on the way to a
// listed file nor the file itself is a link or junction; else 0 (message
// shown). Wine can only reach a link's target, so a listed link found at its
// turn would stop the step after the files before it were gone.
int noLinksOnTheWay(const char* base, const char* list)
{
    char found[kPathChars], known[kPathChars] = "";
    if (FindLinkInPath(base, found))
        return refuseLink(found);
    for (const char* path = list; *path; path += strlen(path) + 1) {
        if (linkOnTheWay(path, strlen(base), known, found))
            return refuseLink(found);
        if (isLink(path))
            return refuseLink(path);
    }
    return 1;
}

// The installation directory without its trailing backslash.
void installationBase(char base[SETUP_PATH_SIZE])
{
    lstrcpynA(base, g_setup.prevInstallDir, SETUP_PATH_SIZE);
    size_t n = strlen(base);
    if (n && base[n - 1] == '\\')
        base[n - 1] = 0;
}

// The list of the record's files, every path and link check passed; null
// when refused (shown).
char* checkedList(const char* base)
{
    char* list = uninstListFiles(g_setup.prevInstallIni, base);
    if (list && !noLinksOnTheWay(base, list)) {
        free(list);
        return 0;
    }
    return list;
}

// Deletes the file at path as the entry that stands there, a read-only one
// too, a link as a link; 0 = deleted, else the system's error code.
DWORD deleteEntry(const char* path)
{
    WCHAR wide[kPathChars + 8];
    const WCHAR* name;
    if (!longForm(path, wide, &name))
        return ERROR_BAD_PATHNAME;
    DWORD attributes = 0;
    HANDLE entry = lzwOpenEntry(wide, name, 1, &attributes);
    if (entry == INVALID_HANDLE_VALUE)
        return GetLastError();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(entry);
        return ERROR_ACCESS_DENIED; // as DeleteFile answers for a directory
    }
    return lzwDeleteAndClose(entry, attributes) ? 0 : GetLastError();
}

// With the removal's journal open a listed file goes aside to a kept name of
// ours instead, for a roll back to put it back; the commit deletes it. A
// path whose kept name would not fit is deleted at once. 0 = moved, else
// the system's error code, as deleteEntry answers it.
DWORD moveListedAside(const char* path)
{
    WCHAR wide[kPathChars + 8];
    const WCHAR* name;
    if (!longForm(path, wide, &name))
        return ERROR_BAD_PATHNAME;
    DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return ERROR_ACCESS_DENIED; // as DeleteFile answers for a directory
    char kept[SETUP_PATH_SIZE];
    if (setupJournalMoveAside(path, 0, kept))
        return 0;
    DWORD error = GetLastError();
    return error == ERROR_FILENAME_EXCED_RANGE ? deleteEntry(path) : error;
}

// Every listed file in list order; a missing one is passed over.
int deleteListed(const char* list)
{
    int moved = 0;
    for (const char* path = list; *path; path += strlen(path) + 1) {
        int journaled = setupJournalActive();
        DWORD error = journaled ? moveListedAside(path) : deleteEntry(path);
        if (error && error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            setupNextBoxError(error);
            refuse(setupFormat(Localized("Cannot delete file '%s' - error %u", "Ошибка удаления файла %s (%u)"), path,
                               (unsigned)error));
            return 0;
        }
        if (!error) {
            setupLog("file: removed %s", path);
            setupLogCount(SETUP_COUNT_FILES_REMOVED);
        }
        if (journaled && !error) {
            char point[32];
            wsprintfA(point, "remove:%d", ++moved);
            setupFaultPoint(point);
        }
    }
    return 1;
}

// The full removal's plan: made by the file step while the record is
// there, carried out by uninstRemoveDirectory after the commit.
enum { kMaxSkeleton = 16, kShownKept = 8 };
struct FullRemovalPlan {
    RemovalTrees trees;
    TextList emptied; // without a list in the record: directories that go once empty, deepest first
    int made;
} s_plan;

void forgetPlan()
{
    free(s_plan.trees.trees);
    free(s_plan.emptied.text);
    memset(&s_plan, 0, sizeof s_plan);
}

// path and the directories above it up to base, each once.
int addWithParents(TextList* list, const char* base, const char* path)
{
    char dir[kPathChars];
    lstrcpynA(dir, path, sizeof dir);
    while (PathLiesInside(dir, base) || !lstrcmpiA(dir, base)) {
        if (!setupTextListAddOnce(list, dir))
            return 0;
        char* slash = strrchr(dir, '\\');
        if (!slash || !lstrcmpiA(dir, base))
            break;
        *slash = 0;
    }
    return 1;
}

int deeperFirst(const void* a, const void* b)
{
    size_t x = strlen(*(const char* const*)a), y = strlen(*(const char* const*)b);
    return x < y ? 1 : x > y ? -1 : 0;
}

// The plan from the record at base and the listed files (null: none).
int makePlan(const char* base, const char* listed)
{
    forgetPlan();
    char record[kPathChars];
    char* created = 0;
    if (PathJoin(record, sizeof record, base, setupRecordFile(SETUP_RECORD_CREATED), 0))
        setupReadCreatedDirs(record, &created);
    const char* skeleton[kMaxSkeleton + 1];
    int n = 0;
    for (; n < kMaxSkeleton && setupDataDirectory(n); n++)
        skeleton[n] = setupDataDirectory(n);
    skeleton[n] = 0;
    int planned = uninstPlanTrees(base, created, skeleton, &s_plan.trees);
    free(created);
    planned = planned && setupTextListStart(&s_plan.emptied);
    if (planned && s_plan.trees.byContent) {
        for (const char* path = listed; path && *path && planned; path += strlen(path) + 1) {
            char dir[kPathChars];
            lstrcpynA(dir, path, sizeof dir);
            *strrchr(dir, '\\') = 0;
            planned = addWithParents(&s_plan.emptied, base, dir);
        }
        for (const char* tree = s_plan.trees.trees; *tree && planned; tree += strlen(tree) + 1)
            planned = addWithParents(&s_plan.emptied, base, tree);
        planned = planned && addWithParents(&s_plan.emptied, base, base) &&
                  setupTextListSort(&s_plan.emptied, deeperFirst);
    }
    if (!planned) {
        forgetPlan();
        refuse(Localized("File list: no memory!", "Список файлов: недостаточно памяти!"));
        return 0;
    }
    s_plan.made = 1;
    return 1;
}

// No link or junction on the way down to a tree that goes whole: the tree
// itself may be one (it goes as a link), the levels above it may not.
int noLinksAboveTrees(const char* base)
{
    char found[kPathChars], parent[kPathChars];
    for (const char* tree = s_plan.trees.trees; *tree; tree += strlen(tree) + 1) {
        lstrcpynA(parent, tree, sizeof parent);
        char* slash = strrchr(parent, '\\');
        if (!lstrcmpiA(tree, base) || !slash)
            continue;
        *slash = 0;
        if (FindLinkInPath(parent, found))
            return refuseLink(found);
    }
    return 1;
}

int byName(const void* a, const void* b) { return lstrcmpiA(*(const char* const*)a, *(const char* const*)b); }

// What stays of the installation directory is named, by name: each entry in
// the log, the first ones in a box.
void nameWhatStays(const char* base)
{
    char pattern[kPathChars + 2], shown[SETUP_SHORT_MESSAGE_CHARS + 1] = "";
    wsprintfA(pattern, "%s\\*", base);
    TextList names = {0, 0, 0};
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileA(find, &found))
        if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
            setupTextListAdd(&names, found.cFileName); // without memory it is named in what the log lists
    if (find != INVALID_HANDLE_VALUE)
        FindClose(find);
    setupTextListSort(&names, byName);
    int count = 0;
    for (const char* name = names.text; names.used && *name; name += strlen(name) + 1, count++) {
        setupLog("removal: kept %s\\%s", base, name);
        if (count < kShownKept && strlen(shown) + strlen(name) + 2 < sizeof shown)
            wsprintfA(shown + strlen(shown), "\n%s", name);
    }
    if (count > kShownKept)
        wsprintfA(shown + strlen(shown), Localized("\n(%d in all)", "\n(всего %d)"), count);
    free(names.text);
    setupLog("removal: kept the directory %s (%s)", base,
             s_plan.trees.byContent ? "what it holds is not in the record" : "not made by the setup");
    const char* text;
    if (s_plan.trees.byContent)
        text = setupFormat(Localized("The full removal kept the directory %s: the installation record does not name "
                                     "what stays in it, and the setup deletes nothing it does not know:%s",
                                     "Полное удаление оставило каталог %s: запись об установке не называет того, "
                                     "что в нём осталось, а программа установки не удаляет неизвестного:%s"),
                           base, shown);
    else if (count)
        text = setupFormat(Localized("The full removal kept the directory %s: the setup did not make it, and deletes "
                                     "only the product's own files and data there. What stays in it:%s",
                                     "Полное удаление оставило каталог %s: его создала не программа установки, и "
                                     "она удаляет в нём только файлы и данные продукта. В нём осталось:%s"),
                           base, shown);
    else
        text = setupFormat(Localized("The full removal kept the directory %s: the setup did not make it.",
                                     "Полное удаление оставило каталог %s: его создала не программа установки."),
                           base);
    ShowBox(text, Localized("Installation file removal", "Удаление файлов установки"), MB_ICONINFORMATION, BOX_OWNED);
}
} // namespace

int uninstPlanTrees(const char* base, const char* created, const char* const* skeleton, RemovalTrees* plan)
{
    memset(plan, 0, sizeof *plan);
    plan->byContent = created == 0;
    for (const char* dir = created; dir && *dir; dir += strlen(dir) + 1)
        if (!strcmp(dir, "."))
            plan->baseMade = 1;
    TextList candidates = {0, 0, 0}, trees = {0, 0, 0};
    char path[kPathChars];
    int listed = setupTextListStart(&trees) && setupTextListStart(&candidates);
    if (listed && plan->baseMade)
        listed = setupTextListAdd(&candidates, base);
    for (int i = 0; listed && !plan->baseMade && skeleton && skeleton[i]; i++)
        if (RelativeStaysBelow(skeleton[i]) && PathJoin(path, sizeof path, base, skeleton[i], 0))
            listed = setupTextListAddOnce(&candidates, path);
    for (const char* dir = created; listed && !plan->baseMade && dir && *dir; dir += strlen(dir) + 1)
        if (RelativeStaysBelow(dir) && PathJoin(path, sizeof path, base, dir, 0))
            listed = setupTextListAddOnce(&candidates, path);
    // Only the topmost: a tree inside another goes with it.
    for (const char* tree = candidates.text; listed && *tree; tree += strlen(tree) + 1) {
        int inside = 0;
        for (const char* other = candidates.text; *other && !inside; other += strlen(other) + 1)
            inside = PathLiesInside(tree, other);
        if (!inside)
            listed = setupTextListAdd(&trees, tree);
    }
    free(candidates.text);
    if (!listed) {
        free(trees.text);
        return 0;
    }
    plan->trees = trees.text;
    return 1;
}

char* uninstListFiles(const char* ini, const char* base)
{
    if (!baseIsSound(base)) {
        refuse(setupFormat(Localized("The installation directory %s is not a full path below the root of a drive or "
                                     "share.%s",
                                     "Каталог установки %s не является полным путём ниже корня диска или общего "
                                     "ресурса.%s"),
                           base, nothingDeleted()));
        return 0;
    }
    char* section = (char*)calloc(kSectionBytes, 1);
    if (!section) {
        refuse(Localized("Out of memory!", "Недостаточно памяти!"));
        return 0;
    }
    TextList list = {(char*)malloc(kListStart), 0, kListStart};
    int listed = list.text != 0;
    if (!listed)
        refuse(Localized("File list: no memory!", "Список файлов: недостаточно памяти!"));
    else
        list.text[0] = 0;
    if (listed && setupReadFileList(ini, section, kSectionBytes) >= kSectionBytes - 2) {
        // The section did not fit: its last line may be cut, the lines after it are missing.
        refuse(setupFormat(Localized("The section [Files] of %s does not fit into %u bytes.%s",
                                     "Раздел [Files] файла %s не помещается в %u байт.%s"),
                           ini, (unsigned)kSectionBytes, nothingDeleted()));
        listed = 0;
    }
    for (const char* line = section; listed && *line; line += strlen(line) + 1)
        listed = listLine(ini, base, line, &list);
    free(section);
    if (!listed) {
        free(list.text);
        return 0;
    }
    return list.text;
}

int uninstCheckFiles()
{
    char base[SETUP_PATH_SIZE];
    installationBase(base);
    char* list = checkedList(base);
    int passed = list != 0 && (!g_setup.fullRemoval || (makePlan(base, list) && noLinksAboveTrees(base)));
    free(list);
    forgetPlan();
    return passed;
}

int uninstRemoveFiles()
{
    char base[SETUP_PATH_SIZE];
    installationBase(base);
    char* list = checkedList(base);
    if (!list)
        return 0;
    // What a full removal may delete whole is read while the record is there.
    int removed = (!g_setup.fullRemoval || (makePlan(base, list) && noLinksAboveTrees(base))) &&
                  (!g_setup.removalEnabled || deleteListed(list));
    free(list);
    if (!removed)
        return 0;
    char made[kPathChars];
    if (g_setup.removalEnabled)
        setupJournalRemoveFile(g_setup.prevInstallIni);
    // A removal that keeps the data keeps the list of the directories made,
    // for the installation that comes back into them.
    if (g_setup.removalEnabled && g_setup.fullRemoval &&
        PathJoin(made, sizeof made, base, setupRecordFile(SETUP_RECORD_CREATED), 0))
        setupJournalRemoveFile(made);
    // Within the removal's journal the whole directory waits for its commit.
    if (g_setup.fullRemoval && g_setup.removalEnabled && !setupJournalActive())
        return uninstRemoveDirectory();
    return 1;
}

int uninstJournalTail()
{
    for (const char* tree = s_plan.trees.trees; tree && *tree; tree += strlen(tree) + 1)
        if (!setupJournalFinishTree(tree))
            return 0;
    for (const char* dir = s_plan.emptied.text; dir && *dir; dir += strlen(dir) + 1)
        if (!setupJournalFinishEmpty(dir))
            return 0;
    return setupJournalFinishRegistration();
}

int uninstRemoveDirectory()
{
    char base[SETUP_PATH_SIZE];
    installationBase(base);
    if (!s_plan.made && !makePlan(base, 0))
        return 0;
    // Each tree with the user's data; links inside go as links, never
    // entered, so nothing outside it goes with them. What stays is named by
    // its first entry.
    for (const char* tree = s_plan.trees.trees; *tree; tree += strlen(tree) + 1) {
        char left[SETUP_PATH_SIZE];
        DWORD error = 0;
        if (GetFileAttributesA(tree) == INVALID_FILE_ATTRIBUTES)
            continue;
        if (!DeleteTreeNoting(tree, left, &error)) {
            setupNextBoxError(error);
            refuse(setupFormat(Localized("Cannot remove '%s' - error %u", "Невозможно удалить '%s' - ошибка %u"),
                               left[0] ? left : tree, (unsigned)error));
            forgetPlan();
            return 0;
        }
        setupLog("removal: removed %s with all it held", tree);
    }
    // Without the record's list a directory goes only when nothing is left in it.
    for (const char* dir = s_plan.emptied.text; *dir; dir += strlen(dir) + 1) {
        DWORD attributes = GetFileAttributesA(dir);
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
            RemoveDirectoryA(dir))
            setupLog("removal: removed the empty directory %s", dir);
    }
    if (GetFileAttributesA(base) != INVALID_FILE_ATTRIBUTES)
        nameWhatStays(base);
    forgetPlan();
    return 1;
}
