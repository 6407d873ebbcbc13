// The mend of an installation that an earlier version left open to others:
// the target check finds the directories proven to be the product's own whose
// rule lets others write, and this step, once every check has passed, gives
// them back to the administrators and names what lies beside the programs.
#include "engine/internal.h"
#include "engine/journal.h"
#include "description/description.h"
#include "security/security.h"
#include "base/messages.h"
#include "base/log.h"
#include "base/names.h"
#include "base/paths.h"
#include "base/textlist.h"
#include <aclapi.h>
#include <stdlib.h>
#include <string.h>

namespace {
// The installation directory and the product's directories below it: a few.
enum { kMaxMends = 64 };
struct Mend {
    char dir[SETUP_PATH_SIZE];
    char account[256]; // who else could change it
};
Mend s_mends[kMaxMends];
int s_mendCount;

// A directory named as the system names it: no final backslash but a root's.
void cutFinalBackslash(char* dir)
{
    size_t n = strlen(dir);
    if (n > PathRootLength(dir) && dir[n - 1] == '\\')
        dir[n - 1] = 0;
}

// What the package writes: its files (known) and the directories they go into.
struct PackageTargets {
    TextList known, dirs;
};

int notePackageTarget(const char* dir, const char* file, void* context)
{
    PackageTargets* targets = (PackageTargets*)context;
    if (file && !setupTextListAdd(&targets->known, file))
        return 0;
    char named[SETUP_PATH_SIZE];
    lstrcpynA(named, dir, sizeof named);
    AppendBackslash(named);
    return setupTextListAddOnce(&targets->dirs, named);
}

// The record's files and the files that its [Files] lists, below install.
int noteRecordFiles(const char* install, TextList* known)
{
    char path[SETUP_PATH_SIZE];
    for (int i = 0; setupRecordFile(i); i++)
        if (PathJoin(path, sizeof path, install, setupRecordFile(i), 0) && !setupTextListAdd(known, path))
            return 0;
    char ini[SETUP_PATH_SIZE];
    if (!PathJoin(ini, sizeof ini, install, setupRecordFile(0), 0))
        return 1;
    const DWORD size = 0x100000;
    char* lines = (char*)malloc(size);
    if (!lines)
        return 0;
    setupReadFileList(ini, lines, size);
    int noted = 1;
    for (const char* line = lines; noted && *line; line += strlen(line) + 1) {
        const char* equals = strchr(line, '=');
        if (!equals || equals - line >= MAX_PATH)
            continue;
        char name[MAX_PATH], inside[SETUP_PATH_SIZE];
        memcpy(name, line, equals - line);
        name[equals - line] = 0;
        RecordFileEntry entry;
        setupReadFileEntry(ini, equals + 1, &entry);
        const char* sub = entry.dir[0] == '\\' ? entry.dir + 1 : entry.dir;
        if (PathJoin(inside, sizeof inside, install, sub, 1) && PathJoin(path, sizeof path, inside, name, 0))
            noted = setupTextListAdd(known, path);
    }
    free(lines);
    return noted;
}

// The files beside the programs that neither the record nor the package
// knows, named in the log and in one box; they stay as they are.
void nameUnknownFiles(const char* install)
{
    PackageTargets targets = {};
    if (!instVisitCopyTargets(notePackageTarget, &targets) || !noteRecordFiles(install, &targets.known)) {
        setupLog("mend: the files beside the programs could not be listed");
        free(targets.known.text);
        free(targets.dirs.text);
        return;
    }
    NameSet* known = setupNameSetOf(targets.known.text); // takes the text over
    TextList unknown = {};
    for (const char* dir = targets.dirs.text; dir && *dir; dir += strlen(dir) + 1) {
        char pattern[SETUP_PATH_SIZE], path[SETUP_PATH_SIZE];
        if (!PathJoin(pattern, sizeof pattern, dir, "*", 0))
            continue;
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA(pattern, &found);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
                !PathJoin(path, sizeof path, dir, found.cFileName, 0) || setupNameSetHas(known, path) == 1)
                continue;
            setupLog("mend: neither the product's nor the package's, left as it is: %s", path);
            setupTextListAdd(&unknown, path);
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    setupFreeNameSet(known);
    free(targets.dirs.text);
    if (!unknown.text)
        return;
    char list[SETUP_MESSAGE_CHARS + 1] = "";
    for (const char* p = unknown.text; *p; p += strlen(p) + 1)
        if (strlen(list) + strlen(p) + 2 < sizeof list)
            lstrcatA(lstrcatA(list, "\n"), p);
    free(unknown.text);
    char dir[SETUP_PATH_SIZE];
    lstrcpynA(dir, install, sizeof dir);
    cutFinalBackslash(dir);
    ShowBox(setupFormat(Localized("The directory %s was open to other accounts; the setup has given it back to the "
                                  "administrators.\nThese files in it are neither the product's nor the package's. "
                                  "The setup leaves them as they are; an administrator should look at them:%s",
                                  "Каталог %s был доступен другим учётным записям; программа установки вернула его "
                                  "администраторам.\nЭти файлы в нём не относятся ни к продукту, ни к пакету. "
                                  "Программа установки оставляет их как есть; их следует проверить "
                                  "администратору:%s"),
                        dir, list),
            AttentionCaption(), MB_OK | MB_ICONWARNING, BOX_OWNED, SETUP_MESSAGE_CHARS);
}

// One directory: its descriptor in the journal, then owner Administrators and
// the protected directory-tree rule. 1 = mended; 0 after the message.
int mendDirectory(const Mend& mend)
{
    PSID owner = 0, admins = 0;
    PACL dacl = 0, rule = 0;
    PSECURITY_DESCRIPTOR old = 0;
    DWORD error = GetNamedSecurityInfoA((char*)mend.dir, SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, 0, &dacl, 0,
                                        &old);
    if (!error && !secDirTreeOwnerAndDacl(&admins, &rule))
        error = ERROR_INVALID_SECURITY_DESCR;
    if (!error && !setupJournalDirectoryRule(mend.dir, old, GetSecurityDescriptorLength(old))) {
        LocalFree(old);
        return 0; // the journal has told why
    }
    LocalFree(old);
    if (!error)
        error = SetNamedSecurityInfoA((char*)mend.dir, SE_FILE_OBJECT,
                                      OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                          PROTECTED_DACL_SECURITY_INFORMATION,
                                      admins, 0, rule, 0);
    if (error) {
        ReportSystemError(setupFormat(Localized("The access rule of directory %s cannot be mended (%u)!",
                                                "Невозможно исправить права доступа каталога %s (%u)!"),
                                      mend.dir, (unsigned)error),
                          error);
        return 0;
    }
    setupLog("mend: %s: it let %s change it; now owned by Administrators under the protected directory rule",
             mend.dir, mend.account);
    return 1;
}
} // namespace

void setupForgetMends() { s_mendCount = 0; }

int setupMendLater(const char* dir, const char* account)
{
    char named[SETUP_PATH_SIZE];
    if (strlen(dir) >= sizeof named)
        return 0;
    strcpy(named, dir);
    cutFinalBackslash(named); // each directory once
    for (int i = 0; i < s_mendCount; i++)
        if (!lstrcmpiA(s_mends[i].dir, named))
            return 1;
    if (s_mendCount == kMaxMends)
        return 0;
    strcpy(s_mends[s_mendCount].dir, named);
    lstrcpynA(s_mends[s_mendCount].account, account, sizeof s_mends[0].account);
    s_mendCount++;
    return 1;
}

int setupMendCount() { return s_mendCount; }

int instMendTargets()
{
    if (!s_mendCount)
        return 1;
    ShowStatus(Localized("Mending the access rules of the installation ...",
                         "Исправление прав доступа установки ..."));
    for (int i = 0; i < s_mendCount; i++)
        if (!mendDirectory(s_mends[i]))
            return 0;
    nameUnknownFiles(g_setup.installDir);
    return 1;
}
