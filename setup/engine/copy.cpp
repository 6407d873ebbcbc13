// The copy step of the installation: the plain files of every selected
// component's section go into its target directory under the component's
// overwrite rules, a file in use can be retried, and every copy is made anew
// under the read-for-all rule.
#include "engine/copy.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "base/names.h"
#include "base/log.h"
#include "engine/internal.h"
#include "base/paths.h"
#include "package/entries.h"
#include "package/format.h"
#include "base/crc32.h"
#include "engine/paths.h"
#include "engine/journal.h"
#include <stdio.h>
#include <string.h>

namespace {
// The attributes a copy takes over from its source.
const DWORD kAttributeBits = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// Times are compared at the precision of DOS times (2 seconds): the package
// keeps them no finer. A time that has no DOS form stays as it is.
void setupRoundFileTime(FILETIME* time)
{
    WORD date, dosTime;
    FILETIME rounded;
    if (FileTimeToDosDateTime(time, &date, &dosTime) && DosDateTimeToFileTime(date, dosTime, &rounded))
        *time = rounded;
}

void setupFileTimeToLocal(const FILETIME* time, SYSTEMTIME* local)
{
    FILETIME localTime;
    if (!FileTimeToLocalFileTime(time, &localTime))
        localTime = *time;
    if (!FileTimeToSystemTime(&localTime, local))
        memset(local, 0, sizeof *local);
}

// The package's description (SETUP_DESCRIPTION_FILE) replaces the installed
// one whatever the component's rules, unless the previous installation runs
// in master-stop mode.
int instAlwaysReplace(const char* name) { return !lstrcmpiA(name, SETUP_DESCRIPTION_FILE) && !g_setup.masterStop; }

// The directory of the installation below install that a component's files go to.
int componentDirectory(const char* install, const ComponentRecord* component, char dir[SETUP_PATH_SIZE])
{
    return PathJoin(dir, SETUP_PATH_SIZE, install, component->subDir, 1) &&
           (!component->subDir[0] || RelativeStaysBelow(component->subDir));
}

// The directory a component's files go to. With "-nc" it is a trial
// directory on the target's drive (D:\TEMP\, or \\machine\D$\TEMP\ in network
// mode) and the component's own subdirectory is not used.
int targetDirectory(const ComponentRecord* component, char dir[SETUP_PATH_SIZE])
{
    const char* install = g_setup.installDir;
    if (!g_setup.noCopy)
        return componentDirectory(install, component, dir);
    char root[SETUP_PATH_SIZE] = "";
    if (g_setup.networkMode) { // \\machine\D$\ , without a root no trial directory
        size_t n = PathIsShareForm(install) ? PathFullRootLength(install) : 0;
        if (n)
            lstrcpynA(root, install, (int)n + 1);
    } else if (install[0]) {
        wsprintfA(root, "%c:\\", install[0]);
    }
    return PathJoin(dir, SETUP_PATH_SIZE, root, "TEMP", 1);
}

// A directory that the copy step writes into, as it was listed, and the
// directories of ours that its replacements use (made on the first one).
struct Listing {
    char dir[SETUP_PATH_SIZE];
    NameSet* names;
    int sideDirs;                      // 1 made, -1 none (not needed or not possible), 0 not yet
    char newInside[SETUP_PATH_SIZE];   // a path inside the directory for new copies
    char keptInside[SETUP_PATH_SIZE];  // a path inside the directory for kept files
    NameSet* keptNames;               // what that one held: nothing
    int keptCount;                     // the files kept in it so far
};

// A new directory of ours for kept files: each holds a bounded number, so
// that a look-up in it stays cheap however many files are replaced.
int newKeptDir(Listing* at)
{
    char keptDir[SETUP_PATH_SIZE];
    NameSet* names;
    if (!setupJournalOwnDirectory(at->dir, keptDir) || !PathJoin(at->keptInside, SETUP_PATH_SIZE, keptDir, "x", 0) ||
        !(names = setupListDirNames(keptDir)))
        return 0;
    setupFreeNameSet(at->keptNames);
    at->keptNames = names;
    at->keptCount = 0;
    return 1;
}

// 1 when the replacements in at's directory go through directories of ours.
int useSideDirs(Listing* at)
{
    if (at && at->sideDirs > 0 && at->keptCount >= SETUP_SIDE_DIR_ENTRIES && !newKeptDir(at))
        at->sideDirs = -1; // the files from here on are kept beside their targets
    if (!at || at->sideDirs)
        return at && at->sideDirs > 0;
    at->sideDirs = -1;
    char newDir[SETUP_PATH_SIZE];
    if (!setupJournalActive() || setupNameSetCount(at->names) < SETUP_SIDE_DIR_ENTRIES ||
        !setupJournalOwnDirectory(at->dir, newDir) || !PathJoin(at->newInside, SETUP_PATH_SIZE, newDir, "x", 0) ||
        !newKeptDir(at))
        return 0; // what was made is ours in the journal, and goes at its end
    at->sideDirs = 1;
    return 1;
}

// 1 when a running program holds the file: it cannot be opened for writing
// for a sharing violation (a file open without sharing, a loaded library).
int inUse(const char* target)
{
    HANDLE probe = CreateFileA(target, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, 0);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return 0;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// A file that a running program has loaded cannot be deleted or moved
// (access denied) although it can be opened; opening it for writing, as
// overwriting it would, tells whether it is in use.
DWORD removalError(const char* target)
{
    DWORD error = GetLastError();
    return error == ERROR_ACCESS_DENIED && inUse(target) ? ERROR_SHARING_VIOLATION : error;
}

int copyData(HANDLE from, HANDLE to)
{
    static char block[65536];
    for (;;) {
        DWORD got = 0, put = 0;
        if (!ReadFile(from, block, sizeof block, &got, 0))
            return 0;
        if (!got)
            return 1;
        if (!WriteFile(to, block, got, &put, 0))
            return 0;
        if (put != got) {
            SetLastError(ERROR_WRITE_FAULT);
            return 0;
        }
    }
}

// The copy through its handle: the data, the source's last-write time, the
// read-for-all rule, flushed to the disk and closed. A part copy does not
// stay. 1 = written; else 0 with the error as the last error.
int writeCopy(HANDLE from, HANDLE to, const WIN32_FIND_DATAA* info)
{
    int written = copyData(from, to) && SetFileTime(to, 0, 0, &info->ftLastWriteTime);
    if (written && g_setup.securityReady == 1)
        SetKernelObjectSecurity(to, DACL_SECURITY_INFORMATION, &g_setup.secReadForAll.descriptor);
    if (!written || !FlushFileBuffers(to)) {
        DWORD error = GetLastError();
        lzwDeleteAndClose(to, info->dwFileAttributes);
        SetLastError(error);
        return 0;
    }
    CloseHandle(to);
    return 1;
}

// The copy as the trial run (-nc) makes it, at its place: whatever stands at
// target is removed as an entry first (a link as a link, never written
// through) and the copy is created anew.
int copyInPlace(HANDLE from, const WIN32_FIND_DATAA* info, const char* target)
{
    if (!lzwRemoveFileEntry(target)) {
        SetLastError(removalError(target));
        return 0;
    }
    HANDLE to = CreateFileA(target, GENERIC_WRITE | WRITE_DAC | DELETE, 0, 0, CREATE_NEW,
                            info->dwFileAttributes & kAttributeBits, 0);
    return to != INVALID_HANDLE_VALUE && writeCopy(from, to, info);
}

// What stands at target: 1 an entry of its own (a file, or a link the
// system opens as such), 0 nothing; -1 with the last error when it cannot
// be taken aside: a real directory, or a link that only opens through to
// another place (ERROR_CANT_ACCESS_FILE).
int entryAt(const char* target)
{
    WCHAR wide[SETUP_PATH_SIZE];
    if (!MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, target, -1, wide, SETUP_PATH_SIZE))
        return -1;
    DWORD attributes = 0;
    HANDLE entry = lzwOpenEntry(wide, 0, 0, &attributes);
    if (entry == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? 0 : -1;
    }
    CloseHandle(entry);
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        SetLastError(ERROR_DIRECTORY);
        return -1;
    }
    return 1;
}

// A new file of ours beside target (CREATE_NEW: never through a link, and
// another name when one is taken), in the journal before anything is written
// into it.
HANDLE createBeside(const char* target, DWORD attributes, char temp[SETUP_PATH_SIZE])
{
    for (int tries = 0; tries < SETUP_OWN_NAME_TRIES; tries++) {
        if (!setupOwnNameBeside(temp, target, "new")) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE to = CreateFileA(temp, GENERIC_WRITE | WRITE_DAC | DELETE, 0, 0, CREATE_NEW, attributes, 0);
        if (to != INVALID_HANDLE_VALUE) {
            if (setupJournalTemp(temp))
                return to;
            lzwDeleteAndClose(to, attributes);
            SetLastError(ERROR_WRITE_FAULT);
            return INVALID_HANDLE_VALUE;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// Moves the old target aside to a kept name of ours, in the journal first.
// 1 = moved, kept names it; else 0 with the error (ERROR_SHARING_VIOLATION
// for a file in use).
int moveAside(const char* target, char kept[SETUP_PATH_SIZE], const char* besideOf, const NameSet* names)
{
    if (setupJournalMoveAside(target, besideOf, kept, names))
        return 1;
    DWORD error = GetLastError();
    if (error != ERROR_FILENAME_EXCED_RANGE && error != ERROR_WRITE_FAULT && error != ERROR_FILE_EXISTS)
        SetLastError(removalError(target));
    return 0;
}

// The new copy of a file that exists: written beside it, then the old one
// goes aside to a kept name and the new one takes its place, so that the old
// file is whole at every moment until the run has ended well. Without a
// journal the kept file has nothing to wait for and goes at once.
int replaceBeside(HANDLE from, const WIN32_FIND_DATAA* info, const char* target, Listing* at)
{
    char temp[SETUP_PATH_SIZE], kept[SETUP_PATH_SIZE];
    int side = useSideDirs(at);
    const char* keptBeside = side ? at->keptInside : 0;
    const NameSet* names = side ? at->keptNames : at ? at->names : 0;
    HANDLE to = createBeside(side ? at->newInside : target, info->dwFileAttributes & kAttributeBits, temp);
    if (to == INVALID_HANDLE_VALUE || !writeCopy(from, to, info))
        return 0;
    DWORD error = 0;
    if (inUse(target))
        error = ERROR_SHARING_VIOLATION;
    else if (!moveAside(target, kept, keptBeside, names))
        error = GetLastError();
    else if (!MoveFileExA(temp, target, 0)) {
        error = GetLastError();
        MoveFileExA(kept, target, 0); // the old file back at its place
    }
    if (error) {
        lzwRemoveFileEntry(temp);
        SetLastError(error);
        return 0;
    }
    if (!setupJournalActive())
        setupRemoveKeptFile(kept);
    else if (side)
        at->keptCount++;
    return 1;
}

HANDLE openSource(const char* source)
{
    return CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, 0);
}

// The new copy of a file that a running program holds, left for the next
// restart: written whole beside it under a name of ours (never in a
// directory of ours, which the commit removes). The commit asks the system
// to put it in place at the restart, once the run has ended well. 1 =
// written; else 0 with the error as the last error, and no copy left.
int stageForRestart(const char* source, const WIN32_FIND_DATAA* info, const char* target)
{
    HANDLE from = openSource(source);
    if (from == INVALID_HANDLE_VALUE)
        return 0;
    char staged[SETUP_PATH_SIZE];
    HANDLE to = setupJournalStageBeside(target, info->dwFileAttributes & kAttributeBits, staged);
    int written = to != INVALID_HANDLE_VALUE && writeCopy(from, to, info); // writeCopy closes it
    DWORD error = written ? 0 : GetLastError();
    CloseHandle(from);
    if (!written) {
        SetLastError(error);
        return 0;
    }
    setupLog("file: %s waits beside %s for the end of the run", staged, target);
    return 1;
}

// A file that is not there yet is made at its place, in the journal first:
// the create itself tells whether the name is free. 1 = made; 0 when the
// name is taken (the entry is void then) or the copy failed, with the error
// as the last error.
int createAt(HANDLE from, const WIN32_FIND_DATAA* info, const char* target)
{
    if (!setupJournalCreate(target)) {
        SetLastError(ERROR_WRITE_FAULT);
        return 0;
    }
    HANDLE to = CreateFileA(target, GENERIC_WRITE | WRITE_DAC | DELETE, 0, 0, CREATE_NEW,
                            info->dwFileAttributes & kAttributeBits, 0);
    if (to != INVALID_HANDLE_VALUE)
        return writeCopy(from, to, info);
    // Whatever the error, a name that is taken is not ours to remove.
    DWORD error = GetLastError();
    int taken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
                GetFileAttributesA(target) != INVALID_FILE_ATTRIBUTES;
    if (taken && !setupJournalVoid())
        error = ERROR_WRITE_FAULT;
    SetLastError(error);
    return 0;
}

// Puts a new copy of source (info: its entry as the section's listing found
// it) at target. The installation directory may have been prepared by
// another user: a link at target is taken aside as an entry, never written
// through, and the copy is created anew, so that only the read-for-all rule
// holds on it. The copy keeps the source's last-write time. 1 = copied; else
// 0 with the error as the last error (ERROR_SHARING_VIOLATION for a file in
// use). at: the target's directory as listed (may be null); a trial copy
// (-nc) is made at its place.
int copyFresh(const char* source, const WIN32_FIND_DATAA* info, const char* target, Listing* at, int trial)
{
    HANDLE from = openSource(source);
    if (from == INVALID_HANDLE_VALUE)
        return 0;
    int copied = 0, present;
    if (trial) {
        copied = copyInPlace(from, info, target);
    } else if ((present = entryAt(target)) > 0) {
        copied = replaceBeside(from, info, target, at);
    } else if (present == 0) {
        copied = createAt(from, info, target);
    }
    DWORD error = copied ? 0 : GetLastError();
    CloseHandle(from);
    SetLastError(error);
    return copied;
}

// The first try at a target that was not in its directory's listing: the
// copy created at once, without looking the name up first. 1 = made; 0 when
// the ordinary way must decide (the name turned out taken, or any failure,
// which the ordinary way meets again and reports as it always has).
int copyNew(const char* source, const WIN32_FIND_DATAA* info, const char* target)
{
    HANDLE from = openSource(source);
    if (from == INVALID_HANDLE_VALUE)
        return 0;
    int copied = createAt(from, info, target);
    CloseHandle(from);
    return copied;
}

// 1 when the file at target stays: the component keeps existing files, or
// the target is newer than the package's and really differs and the user
// answered No. Yes to all holds for the rest of the step.
int keepTarget(const ComponentRecord* component, const char* name, const char* source, const char* target,
               const FILETIME* sourceTime)
{
    WIN32_FILE_ATTRIBUTE_DATA existing;
    if (instAlwaysReplace(name) || !GetFileAttributesExA(target, GetFileExInfoStandard, &existing))
        return 0;
    if (component->keepExisting) {
        setupLog("file: kept %s (component keeps existing files)", target);
        return 1;
    }
    FILETIME targetTime = existing.ftLastWriteTime;
    setupRoundFileTime(&targetTime);
    if (!component->askIfNewer || CompareFileTime(&targetTime, sourceTime) <= 0 ||
        !setupCompareFiles(source, target) || g_setup.overwriteAll)
        return 0;
    SYSTEMTIME local;
    char targetText[36], sourceText[36];
    setupFileTimeToLocal(&targetTime, &local);
    setupFormatDateTime(targetText, &local);
    setupFileTimeToLocal(sourceTime, &local);
    setupFormatDateTime(sourceText, &local);
    int answer = AskYesNoAll(
        SETUP_ASK_NEWER_FILE, AttentionCaption(),
        setupFormat(Localized("File %s already exists and is newer than the  source one\n(%s > %s ). Overwrite it?\n"
                              "Is you answer <no> current copy remains.",
                              "Файл %s уже существует и имеет более позднюю дату, чем \nисходный ( %s > %s ). "
                              "Перезаписать его?  \nЕсли ответите <нет>, будет сохранена текущая копия."),
                    target, targetText, sourceText));
    if (answer == -1)
        g_setup.overwriteAll = 1;
    if (answer == 0)
        setupLog("file: kept %s (newer, answered No)", target);
    return answer == 0;
}

void reportCopyError(const char* source, const char* target, DWORD error)
{
    ReportSystemError(setupFormat(Localized("Error copying file %s\nto %s. Error code is %u.",
                                            "Невозможно копировать файл %s \nв %s. Код ошибки %u. \n"),
                                  source, target, (unsigned)error),
                      error);
}

// Where one plain file of a section directory goes: the directory (the
// target directory, or the file's own ASubDir below it, which must stay
// there) and the target. 0 = the paths; else the error that stops its copy
// (every path is still made, for the message).
DWORD fileTarget(const NameSet* subDirs, const char* ini, const char* sourceDir, const char* targetDir,
                 const char* name, char source[SETUP_PATH_SIZE], char dir[SETUP_PATH_SIZE],
                 char target[SETUP_PATH_SIZE])
{
    char subDir[SETUP_INI_TEXT_SIZE];
    setupFileSubDir(subDirs, ini, name, subDir);
    if (!PathJoin(source, SETUP_PATH_SIZE, sourceDir, name, 0) | !PathJoin(dir, SETUP_PATH_SIZE, targetDir, subDir, 1) |
        !PathJoin(target, SETUP_PATH_SIZE, dir, name, 0))
        return ERROR_FILENAME_EXCED_RANGE;
    if (!lzIsBareFileName(name)) // a name that did not survive the code page
        return ERROR_INVALID_NAME;
    if (subDir[0] && !RelativeStaysBelow(subDir))
        return ERROR_BAD_PATHNAME;
    return 0;
}

// The component's target directory and the paths of its section, or 0
// after the message of the copy step.
int componentPaths(const ComponentRecord* component, char targetDir[SETUP_PATH_SIZE], char sourceDir[SETUP_PATH_SIZE],
                   char pattern[SETUP_PATH_SIZE])
{
    if (!targetDirectory(component, targetDir)) {
        ReportError(setupFormat("Cannot create directory (%s)!", targetDir));
        return 0;
    }
    if (!PathJoin(sourceDir, SETUP_PATH_SIZE, g_setup.unpackDir, component->name, 1) | !PathJoin(pattern, SETUP_PATH_SIZE, sourceDir, "*.*", 0)) {
        reportCopyError(sourceDir, targetDir, ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    return 1;
}

int s_placed;  // files put in place in this step
int s_waiting; // files left to take their place at the next restart

// What the copy step reads once: the description's per-file sections, and
// the listings of the directories it writes into (a few kept at a time).
enum { kListedDirs = 8 };
struct CopyStep {
    NameSet* subDirs;
    Listing listed[kListedDirs];
    int next; // the slot that the next listing takes
};
CopyStep s_step;

void freeListing(Listing* at)
{
    setupFreeNameSet(at->names);
    setupFreeNameSet(at->keptNames);
    memset(at, 0, sizeof *at);
}

// The listing of dir, made on its first use (null when it cannot be read).
Listing* listingOf(const char* dir)
{
    for (int i = 0; i < kListedDirs; i++)
        if (s_step.listed[i].names && !lstrcmpiA(s_step.listed[i].dir, dir))
            return &s_step.listed[i];
    NameSet* names = setupListDirNames(dir);
    if (!names)
        return 0;
    Listing* at = &s_step.listed[s_step.next++ % kListedDirs];
    freeListing(at);
    lstrcpynA(at->dir, dir, SETUP_PATH_SIZE);
    at->names = names;
    return at;
}

void endCopyStep()
{
    setupFreeNameSet(s_step.subDirs);
    for (int i = 0; i < kListedDirs; i++)
        freeListing(&s_step.listed[i]);
    memset(&s_step, 0, sizeof s_step);
}

void showCopying(const char* name)
{
    ShowStatus(setupFormat(Localized(SETUP_STATUS_COPYING_EN, SETUP_STATUS_COPYING_RU), name));
}

// One plain file of a section directory; 1 = copied or kept, 0 = the step stops.
int copyOne(const ComponentRecord* component, const char* sourceDir, const char* targetDir,
            const WIN32_FIND_DATAA* found)
{
    const char* name = found->cFileName;
    FILETIME sourceTime = found->ftLastWriteTime;
    setupRoundFileTime(&sourceTime);
    char dir[SETUP_PATH_SIZE], source[SETUP_PATH_SIZE], target[SETUP_PATH_SIZE];
    DWORD error = fileTarget(s_step.subDirs, g_setup.descriptionIni, sourceDir, targetDir, name, source, dir, target);
    if (error) {
        reportCopyError(source, target, error);
        return 0;
    }
    // The target check has found no link before the first change; this is
    // the second look, before and after making what is missing.
    if (strcmp(dir, targetDir)) {
        if (setupRefuseLinkedPath(dir))
            return 0;
        CreateDirectoryPath(dir); // a failure shows when the copy cannot be made
        if (setupRefuseLinkedPath(dir))
            return 0;
    }
    // A name that its directory did not hold is created at once; only a name
    // that is taken meets the component's rules and the replacement.
    Listing* at = g_setup.noCopy ? 0 : listingOf(dir);
    int fresh = at && !setupDirNameTaken(at->names, name);
    if (fresh)
        showCopying(name);
    int placed = fresh && copyNew(source, found, target);
    int kept = !placed && keepTarget(component, name, source, target, &sourceTime);
    if (g_setup.unanswered) // the question's No keeps the file, but no answer stops the step
        return 0;
    int waits = 0; // the new copy takes its place at the next restart
    if (!placed && !kept) {
        if (!fresh)
            showCopying(name);
        SetupAnswer chosen = g_setup.unattended ? (SetupAnswer)g_setup.answers[SETUP_ASK_IN_USE] : SETUP_ANSWER_DEFAULT;
        while (!copyFresh(source, found, target, at, g_setup.noCopy)) {
            error = GetLastError();
            int retry = error == ERROR_SHARING_VIOLATION &&
                        AskQuestion(SETUP_ASK_IN_USE,
                                    setupFormat(Localized("File %s is in use by some application.\nRetry overwriting?",
                                                          "Файл %s открыт другой задачей. \nПовторить попытку?"),
                                                target),
                                    AttentionCaption(), MB_YESNO | MB_ICONSTOP) == IDYES;
            InUseAction action = setupInUseAction(chosen, retry, error, !g_setup.networkMode && !g_setup.noCopy);
            if (action == IN_USE_RETRY)
                continue;
            if (action == IN_USE_AT_RESTART && (waits = stageForRestart(source, found, target)) != 0)
                break;
            reportCopyError(source, target, action == IN_USE_AT_RESTART ? GetLastError() : error);
            return 0;
        }
        placed = 1;
    }
    if (placed) {
        setupLog(waits ? "file: waits for the next restart %s" : "file: written %s", target);
        setupLogCount(SETUP_COUNT_FILES_COPIED);
        char point[24];
        wsprintfA(point, waits ? "restart:%d" : "copy:%d", waits ? ++s_waiting : ++s_placed);
        setupFaultPoint(point);
        Sleep(SETUP_PAUSE_PER_FILE_MS);
        g_setup.copiedBytes += found->nFileSizeLow;
        if (g_setup.componentBytes)
            SetProgress((DWORD)(((ULONGLONG)g_setup.copiedBytes * 100 + g_setup.componentBytes / 2) /
                                g_setup.componentBytes));
    }
    if (g_setup.noCopy)
        lzwRemoveFileEntry(target); // a trial copy does not stay
    return 1;
}

// The plain files directly in the component's section directory; its
// subdirectories are not copied.
int instCopyComponent(const ComponentRecord* component)
{
    if (!component->name[0] || !component->selected)
        return 1;
    char sourceDir[SETUP_PATH_SIZE], targetDir[SETUP_PATH_SIZE], pattern[SETUP_PATH_SIZE];
    if (!componentPaths(component, targetDir, sourceDir, pattern) || setupRefuseLinkedPath(targetDir))
        return 0;
    if (!CreateDirectoryPath(targetDir)) {
        ReportError(setupFormat("Cannot create directory (%s)!", targetDir));
        return 0;
    }
    if (setupRefuseLinkedPath(targetDir))
        return 0;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return 1;
    int result = 1;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            result = copyOne(component, sourceDir, targetDir, &found);
    } while (result && FindNextFileA(find, &found));
    FindClose(find);
    return result;
}

int visitCopyTargets(const NameSet* subDirs, int (*visit)(const char* dir, const char* file, void* context),
                     void* context)
{
    for (int i = 0; g_setup.components && i < g_setup.componentCount; i++) {
        const ComponentRecord* component = &g_setup.components[i];
        if (!component->name[0] || !component->selected)
            continue;
        char sourceDir[SETUP_PATH_SIZE], targetDir[SETUP_PATH_SIZE], pattern[SETUP_PATH_SIZE];
        if (!componentPaths(component, targetDir, sourceDir, pattern) || !visit(targetDir, 0, context))
            return 0;
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA(pattern, &found);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        int result = 1;
        do {
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                continue;
            char dir[SETUP_PATH_SIZE], source[SETUP_PATH_SIZE], target[SETUP_PATH_SIZE];
            DWORD error = fileTarget(subDirs, g_setup.descriptionIni, sourceDir, targetDir, found.cFileName, source,
                                     dir, target);
            if (error)
                reportCopyError(source, target, error);
            result = !error && visit(dir, target, context);
        } while (result && FindNextFileA(find, &found));
        FindClose(find);
        if (!result)
            return 0;
    }
    return 1;
}
} // namespace

InUseAction setupInUseAction(SetupAnswer chosen, int retry, DWORD error, int canWait)
{
    if (error != ERROR_SHARING_VIOLATION)
        return IN_USE_FAIL;
    if (retry)
        return IN_USE_RETRY;
    return chosen == SETUP_ANSWER_RESTART && canWait ? IN_USE_AT_RESTART : IN_USE_FAIL;
}

DWORD setupFileCrc32(HANDLE file)
{
    DWORD crc = 0xFFFFFFFFu;
    if (SetFilePointer(file, 0, 0, FILE_BEGIN) != 0)
        return crc;
    static unsigned char block[4096];
    DWORD got = 0;
    while (ReadFile(file, block, sizeof block, &got, 0)) {
        crc = setupCrc32Update(crc, block, got);
        if (got < sizeof block)
            break;
    }
    return crc;
}

int setupCompareFiles(const char* a, const char* b)
{
    HANDLE first = CreateFileA(a, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    if (first == INVALID_HANDLE_VALUE)
        return -1;
    HANDLE second = CreateFileA(b, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    if (second == INVALID_HANDLE_VALUE) {
        CloseHandle(first);
        return 1;
    }
    DWORD valueA = GetFileSize(first, 0), valueB = GetFileSize(second, 0);
    if (valueA == valueB) { // the same size: the contents decide
        valueA = setupFileCrc32(first);
        valueB = setupFileCrc32(second);
    }
    CloseHandle(second);
    CloseHandle(first);
    return valueA > valueB ? 1 : valueA < valueB ? -1 : 0;
}

int instVisitCopyTargets(int (*visit)(const char* dir, const char* file, void* context), void* context)
{
    NameSet* subDirs = setupReadFileSubDirs(g_setup.descriptionIni);
    int visited = visitCopyTargets(subDirs, visit, context);
    setupFreeNameSet(subDirs);
    return visited;
}

int setupPlaceFileCopy(const char* source, const char* target)
{
    WIN32_FIND_DATAA info;
    HANDLE find = FindFirstFileA(source, &info);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(find);
    return copyFresh(source, &info, target, 0, 0);
}

int instCopyFiles()
{
    ShowProgress();
    if (setupRefuseLinkedPath(g_setup.installDir))
        return 0; // its rights would be set on the place the link names
    if (g_setup.securityReady == 1)
        SetFileSecurityA(g_setup.installDir, DACL_SECURITY_INFORMATION, &g_setup.secDirTree.descriptor);
    g_setup.copiedBytes = 0;
    g_setup.overwriteAll = 0;
    s_placed = s_waiting = 0;
    setupOwnNumbersRestart();
    s_step.subDirs = setupReadFileSubDirs(g_setup.descriptionIni);
    int copied = 1;
    for (int i = 0; copied && g_setup.components && i < g_setup.componentCount; i++)
        copied = instCopyComponent(&g_setup.components[i]);
    endCopyStep();
    if (copied)
        HideProgress(); // after a failure the progress bar stays as it was left
    return copied;
}

namespace {
// A file of its own at path: neither a directory nor a link or junction
// (whatever that would name is not the installation's file).
int plainFileAt(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// The two paths name one file: letter case and doubled backslashes aside.
int samePath(const char* a, const char* b)
{
    char left[SETUP_PATH_SIZE], right[SETUP_PATH_SIZE];
    char* sides[2] = {left, right};
    const char* paths[2] = {a, b};
    for (int i = 0; i < 2; i++) {
        size_t n = 0;
        for (const char* p = paths[i]; *p; p++) {
            if (n + 1 >= SETUP_PATH_SIZE)
                return 0;
            if (*p != '\\' || !n || sides[i][n - 1] != '\\' || n <= PathRootLength(paths[i]))
                sides[i][n++] = *p;
        }
        sides[i][n] = 0;
    }
    return !lstrcmpiA(left, right);
}
} // namespace

int setupTargetSource(const SetupRunFiles* run, const char* target)
{
    const char* slash = strrchr(target, '\\');
    const char* name = slash ? slash + 1 : target;
    for (int i = 0; name[0] && i < run->count; i++) {
        const ComponentRecord* component = &run->components[i];
        if (!component->name[0] || !component->selected)
            continue;
        char targetDir[SETUP_PATH_SIZE], sourceDir[SETUP_PATH_SIZE];
        char source[SETUP_PATH_SIZE], dir[SETUP_PATH_SIZE], placed[SETUP_PATH_SIZE];
        if (componentDirectory(run->installDir, component, targetDir) &&
            PathJoin(sourceDir, SETUP_PATH_SIZE, run->unpackDir, component->name, 1) &&
            !fileTarget(0, run->ini, sourceDir, targetDir, name, source, dir, placed) && plainFileAt(source) &&
            samePath(placed, target))
            return SETUP_TARGET_THIS_RUN;
    }
    return plainFileAt(target) ? SETUP_TARGET_FROM_BEFORE : SETUP_TARGET_MISSING;
}

int setupCopyTargetOf(const char* installDir, const ComponentRecord* component, const char* ini, const char* name,
                      char target[SETUP_PATH_SIZE])
{
    char targetDir[SETUP_PATH_SIZE], source[SETUP_PATH_SIZE], dir[SETUP_PATH_SIZE];
    return componentDirectory(installDir, component, targetDir) &&
           !fileTarget(0, ini, installDir, targetDir, name, source, dir, target);
}

int setupRunTargetSource(const char* target)
{
    const SetupRunFiles run = {g_setup.components, g_setup.components ? g_setup.componentCount : 0,
                               g_setup.installDir, g_setup.unpackDir, g_setup.descriptionIni};
    return setupTargetSource(&run, target);
}

int setupServiceProgramSource(const ServiceDescription* d, char program[SETUP_PATH_SIZE])
{
    char dir[SETUP_PATH_SIZE];
    program[0] = 0;
    if (!setupServiceFilesInside(d->exeName, d->exeSubDir) ||
        !PathJoin(dir, SETUP_PATH_SIZE, g_setup.installDir, d->exeSubDir ? d->exeSubDir : "", 1) ||
        !PathJoin(program, SETUP_PATH_SIZE, dir, d->exeName, 0))
        return -1;
    return setupRunTargetSource(program);
}
