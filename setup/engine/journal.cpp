// The journal of a run: its entries, written and flushed before each change;
// the commit that ends a run well; the roll back that undoes a run newest
// entry first, at once when it stops or at the next start after a kill.
#include "engine/journal.h"
#include "engine/engine.h"
#include "engine/paths.h"
#include "base/crc32.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/paths.h"
#include "description/description.h"
#include "network/network.h"
#include "package/entries.h"
#include "services/services.h"
#include <aclapi.h>
#include <stdlib.h>
#include <string.h>

namespace {
HANDLE s_file = INVALID_HANDLE_VALUE;
char s_path[SETUP_PATH_SIZE];

const DWORD kMaxJournalBytes = 64u << 20;
const char kHex[] = "0123456789ABCDEF";

int escaped(unsigned char c) { return c < 0x20 || c == '%'; }

void reportJournal(const char* path, DWORD error)
{
    ReportError(setupFormat(Localized("Cannot write the setup journal %s (%u)!",
                                      "Невозможно записать журнал установки %s (%u)!"),
                            path, (unsigned)error));
}

// One entry: kind and count fields (sizes[i] bytes each; -1: up to the NUL).
int writeEntry(const char* kind, int count, const char* const* fields, const int* sizes)
{
    if (s_file == INVALID_HANDLE_VALUE)
        return 1;
    size_t length = strlen(kind) + 12;
    for (int i = 0; i < count; i++) {
        size_t n = sizes && sizes[i] >= 0 ? (size_t)sizes[i] : strlen(fields[i]);
        length += 1 + 3 * n;
    }
    char* line = (char*)malloc(length);
    if (!line) {
        reportJournal(s_path, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    size_t at = strlen(kind);
    memcpy(line, kind, at);
    for (int i = 0; i < count; i++) {
        line[at++] = '\t';
        size_t n = sizes && sizes[i] >= 0 ? (size_t)sizes[i] : strlen(fields[i]);
        for (size_t j = 0; j < n; j++) {
            unsigned char c = (unsigned char)fields[i][j];
            if (escaped(c)) {
                line[at++] = '%';
                line[at++] = kHex[c >> 4];
                line[at++] = kHex[c & 15];
            } else {
                line[at++] = (char)c;
            }
        }
    }
    DWORD crc = setupCrc32(line, at);
    wsprintfA(line + at, "*%08X\r\n", (unsigned)crc);
    at += 11;
    DWORD written = 0;
    int ok = WriteFile(s_file, line, (DWORD)at, &written, 0) && written == at && FlushFileBuffers(s_file);
    DWORD error = ok ? 0 : GetLastError();
    free(line);
    if (!ok)
        reportJournal(s_path, error ? error : ERROR_WRITE_FAULT);
    return ok;
}

int entry(const char* kind, const char* a, const char* b = 0, const char* c = 0)
{
    const char* fields[3] = {a, b, c};
    return writeEntry(kind, c ? 3 : b ? 2 : 1, fields, 0);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The field's text back in place; its length.
DWORD unescape(char* field)
{
    char* out = field;
    for (char* p = field; *p; p++) {
        int high, low;
        if (*p == '%' && (high = hexValue(p[1])) >= 0 && (low = hexValue(p[2])) >= 0) {
            *out++ = (char)(high << 4 | low);
            p += 2;
        } else {
            *out++ = *p;
        }
    }
    *out = 0;
    return (DWORD)(out - field);
}

// The line of count bytes is sound: "*" and 8 hex digits of its CRC at the end.
int soundLine(const char* line, size_t count)
{
    if (count < 9 || line[count - 9] != '*')
        return 0;
    DWORD crc = 0;
    for (size_t i = count - 8; i < count; i++) {
        int v = hexValue(line[i]);
        if (v < 0)
            return 0;
        crc = crc << 4 | (DWORD)v;
    }
    return setupCrc32(line, count - 9) == crc;
}

int isKind(const JournalEntry& e, const char* kind) { return e.count > 0 && !strcmp(e.fields[0], kind); }
const char* field(const JournalEntry& e, int i) { return i < e.count ? e.fields[i] : ""; }

int exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// Each service is counted once, whatever was undone of it.
struct Counted {
    const char* names[SETUP_MAX_SERVICES * 2];
    int count;
};
void countService(JournalRestored* restored, Counted* counted, const char* name)
{
    for (int i = 0; i < counted->count; i++)
        if (!lstrcmpiA(counted->names[i], name))
            return;
    if (counted->count < (int)(sizeof counted->names / sizeof counted->names[0]))
        counted->names[counted->count++] = name;
    restored->services++;
}

HKEY rootOf(const char* name)
{
    if (!strcmp(name, "target"))
        return g_setup.registryRoot;
    return (HKEY)(ULONG_PTR)strtoul(name, 0, 16);
}

void undoRegistryValue(const JournalEntry& e)
{
    HKEY key;
    LONG error = RegOpenKeyExA(rootOf(field(e, 1)), field(e, 2), 0, KEY_SET_VALUE, &key);
    if (error != ERROR_SUCCESS)
        return; // the key is gone: nothing of the run's value is left
    if (!strcmp(field(e, 4), "none")) {
        RegDeleteValueA(key, field(e, 3));
    } else {
        const char* hex = field(e, 6);
        size_t n = strlen(hex) / 2;
        BYTE* data = (BYTE*)malloc(n + 1);
        for (size_t i = 0; data && i < n; i++)
            data[i] = (BYTE)(hexValue(hex[2 * i]) << 4 | hexValue(hex[2 * i + 1]));
        if (data)
            RegSetValueExA(key, field(e, 3), 0, (DWORD)strtoul(field(e, 5), 0, 10), data, (DWORD)n);
        free(data);
    }
    RegCloseKey(key);
}

// A key that the run made goes only when nothing is left in it: what
// another program wrote there stays with it.
void undoMakeKey(const JournalEntry& e)
{
    HKEY root = rootOf(field(e, 1)), key;
    if (RegOpenKeyExA(root, field(e, 2), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return;
    DWORD subKeys = 1, values = 1;
    LONG error = RegQueryInfoKeyA(key, 0, 0, 0, &subKeys, 0, 0, &values, 0, 0, 0, 0);
    RegCloseKey(key);
    if (error == ERROR_SUCCESS && !subKeys && !values)
        RegDeleteKeyA(root, field(e, 2));
}

void undoRemoveKey(const JournalEntry& e)
{
    SECURITY_ATTRIBUTES* rule = g_setup.securityReady == 1 ? &g_setup.secReadForAll.attributes : 0;
    HKEY key;
    if (RegCreateKeyExA(rootOf(field(e, 1)), field(e, 2), 0, 0, REG_OPTION_NON_VOLATILE, KEY_QUERY_VALUE | WRITE_DAC,
                        rule, &key, 0) != ERROR_SUCCESS)
        return;
    if (rule) // not every system gives a new key the rule of its creation
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &g_setup.secReadForAll.descriptor);
    RegCloseKey(key);
}

// The owner and access rule that a directory of the installation had
// before the run mended them. The entry names a directory of the run's
// installation or one below it, else it is passed by.
void undoDirectoryRule(const JournalEntry& e, const char* installDir)
{
    const char* dir = field(e, 1);
    const char* hex = field(e, 2);
    size_t top = strlen(installDir), n = strlen(hex) / 2;
    char inside[SETUP_PATH_SIZE];
    lstrcpynA(inside, dir, sizeof inside);
    AppendBackslash(inside);
    int ours = top && strlen(inside) >= top && !strstr(inside, "\\..\\") &&
               CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, inside, (int)top, installDir, (int)top) ==
                   CSTR_EQUAL;
    if (!ours) {
        setupLog("roll back: %s is not the installation's: its access rule is left as it is", dir);
        return;
    }
    BYTE* sd = (BYTE*)malloc(n + 1);
    for (size_t i = 0; sd && i < n; i++)
        sd[i] = (BYTE)(hexValue(hex[2 * i]) << 4 | hexValue(hex[2 * i + 1]));
    PSID owner = 0;
    PACL dacl = 0;
    BOOL present = FALSE, defaulted = FALSE;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0, error = ERROR_INVALID_DATA;
    if (sd && n && IsValidSecurityDescriptor(sd) && GetSecurityDescriptorLength(sd) <= n &&
        GetSecurityDescriptorOwner(sd, &owner, &defaulted) && GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) &&
        GetSecurityDescriptorControl(sd, &control, &revision)) {
        SECURITY_INFORMATION what = (owner ? OWNER_SECURITY_INFORMATION : 0) |
                                    (present ? DACL_SECURITY_INFORMATION : 0) |
                                    (control & SE_DACL_PROTECTED ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                 : UNPROTECTED_DACL_SECURITY_INFORMATION);
        error = SetNamedSecurityInfoA((char*)dir, SE_FILE_OBJECT, what, owner, 0, dacl, 0);
    }
    free(sd);
    if (error == ERROR_SUCCESS)
        setupLog("roll back: the owner and access rule of %s are back as they were", dir);
    else
        setupLog("roll back: the owner and access rule of %s could not be put back (%u)", dir, (unsigned)error);
}

void undoFile(const JournalEntry& e, JournalRestored* restored)
{
    const char* target = field(e, 1);
    if (isKind(e, SETUP_JOURNAL_REPLACE)) {
        const char* kept = field(e, 2);
        if (!exists(kept))
            return; // cut before the old file was moved aside: it is still in place
        if (!lzwRemoveFileEntry(target) || !MoveFileExA(kept, target, 0)) {
            ReportError(setupFormat(Localized("Cannot put back file %s from %s (%u)!",
                                              "Невозможно восстановить файл %s из %s (%u)!"),
                                    target, kept, (unsigned)GetLastError()));
            return;
        }
        restored->files++;
    } else if (exists(target) && lzwRemoveFileEntry(target) && isKind(e, SETUP_JOURNAL_CREATE)) {
        restored->files++;
    }
}

int savedFromEntry(const JournalEntry& e, SavedService* saved)
{
    memset(saved, 0, sizeof *saved);
    if (e.count < 10 || e.sizes[1] >= sizeof saved->name || e.sizes[5] >= sizeof saved->binaryPath ||
        e.sizes[6] >= sizeof saved->displayName || e.sizes[7] > sizeof saved->dependencies ||
        e.sizes[8] >= sizeof saved->loadOrderGroup || e.sizes[9] >= sizeof saved->account)
        return 0;
    strcpy(saved->name, e.fields[1]);
    saved->serviceType = strtoul(e.fields[2], 0, 10);
    saved->startType = strtoul(e.fields[3], 0, 10);
    saved->errorControl = strtoul(e.fields[4], 0, 10);
    strcpy(saved->binaryPath, e.fields[5]);
    strcpy(saved->displayName, e.fields[6]);
    memcpy(saved->dependencies, e.fields[7], e.sizes[7]);
    saved->dependenciesSize = e.sizes[7];
    strcpy(saved->loadOrderGroup, e.fields[8]);
    strcpy(saved->account, e.fields[9]);
    return 1;
}

void undoService(const JournalEntry& e, const OwnServiceDirs* own, JournalRestored* restored, Counted* counted)
{
    const char* name = field(e, 1);
    if (isKind(e, SETUP_JOURNAL_SVC_CREATE)) {
        char binary[SETUP_PATH_SIZE];
        if (setupSvcIsOurs(name, own->dirs, own->count, binary, sizeof binary) != 1)
            return; // not created, or not the product's: left alone
        if (setupIsSvcRunningByName(name) == 1)
            setupStopSvcByName(name, own);
        if (setupRemoveSvcByName(name, own) == 1)
            countService(restored, counted, name);
    } else if (isKind(e, SETUP_JOURNAL_SVC_REMOVE)) {
        SavedService saved;
        if (setupSvcExistsByName(name) == 0 && savedFromEntry(e, &saved) && setupCreateSavedService(&saved))
            countService(restored, counted, name);
    } else if (setupSvcExistsByName(name) == 1 && setupIsSvcRunningByName(name) == 0 &&
               setupStartSvcByName(name, own)) {
        countService(restored, counted, name);
    }
}

// The entry was followed by a void one: it was not carried out.
int voided(const JournalContents& journal, int i)
{
    return i + 1 < journal.count && isKind(journal.entries[i + 1], SETUP_JOURNAL_VOID);
}

// Every entry undone, newest first.
void undoEntries(const JournalContents& journal, JournalRestored* restored)
{
    // The service operations test ownership against the run's directories.
    SetupTargets run = {};
    int removal = 0;
    for (int i = 0; i < journal.count; i++) {
        const JournalEntry& e = journal.entries[i];
        if (isKind(e, SETUP_JOURNAL_BEGIN)) {
            removal = !strcmp(field(e, 1), "removal");
            lstrcpynA(run.installDir, field(e, 2), SETUP_PATH_SIZE);
            lstrcpynA(run.previousDir, field(e, 3), SETUP_PATH_SIZE);
            lstrcpynA(run.registeredDir, field(e, 4), SETUP_PATH_SIZE);
            break;
        }
    }
    OwnServiceDirs own;
    setupOwnServiceDirs(&run, removal, &own);
    Counted counted = {};
    for (int i = journal.count - 1; i >= 0; i--) {
        const JournalEntry& e = journal.entries[i];
        if (voided(journal, i))
            continue;
        if (isKind(e, SETUP_JOURNAL_REPLACE) || isKind(e, SETUP_JOURNAL_CREATE) || isKind(e, SETUP_JOURNAL_TEMP))
            undoFile(e, restored);
        else if (isKind(e, SETUP_JOURNAL_MKDIR) || isKind(e, SETUP_JOURNAL_OWNDIR))
            RemoveDirectoryA(field(e, 1)); // only when empty
        else if (isKind(e, SETUP_JOURNAL_RMDIR))
            CreateDirectoryA(field(e, 1), 0); // before the kept entries go back into it
        else if (isKind(e, SETUP_JOURNAL_SVC_CREATE) || isKind(e, SETUP_JOURNAL_SVC_REMOVE) ||
                 isKind(e, SETUP_JOURNAL_SVC_STOP))
            undoService(e, &own, restored, &counted);
        else if (isKind(e, SETUP_JOURNAL_REGVALUE))
            undoRegistryValue(e);
        else if (isKind(e, SETUP_JOURNAL_MKKEY))
            undoMakeKey(e);
        else if (isKind(e, SETUP_JOURNAL_RMKEY))
            undoRemoveKey(e);
        else if (isKind(e, SETUP_JOURNAL_DIRRULE))
            undoDirectoryRule(e, run.installDir);
    }
}

// The kept old files go: one that a running program still holds goes at the
// next restart.
void deleteKeptFiles(const JournalContents& journal)
{
    for (int i = 0; i < journal.count; i++) {
        const JournalEntry& e = journal.entries[i];
        if (voided(journal, i))
            continue;
        const char* path = isKind(e, SETUP_JOURNAL_REPLACE) ? field(e, 2) : isKind(e, SETUP_JOURNAL_TEMP) ? field(e, 1) : 0;
        if (path)
            setupRemoveKeptFile(path);
    }
    // Then the directories of ours that held them; one that still holds a
    // file a running program keeps goes with it at the next restart.
    for (int i = journal.count - 1; i >= 0; i--) {
        const JournalEntry& e = journal.entries[i];
        if (!voided(journal, i) && isKind(e, SETUP_JOURNAL_OWNDIR) && !RemoveDirectoryA(field(e, 1)) &&
            GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND)
            MoveFileExA(field(e, 1), 0, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
}

int removeJournal(const char* path)
{
    if (DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND)
        return 1;
    ReportError(setupFormat(Localized("Cannot remove the setup journal %s (%u)!",
                                      "Невозможно удалить журнал установки %s (%u)!"),
                            path, (unsigned)GetLastError()));
    return 0;
}

// Reads the journal at path, then undoes it (ended 0) or finishes its
// cleanup (ended 1), and removes it.
int applyJournal(const char* path, int* ended, JournalRestored* restored)
{
    JournalContents journal;
    *ended = 0;
    if (!setupJournalRead(path, &journal))
        return removeJournal(path);
    *ended = journal.count > 0 && isKind(journal.entries[journal.count - 1], SETUP_JOURNAL_END);
    if (*ended)
        deleteKeptFiles(journal);
    else
        undoEntries(journal, restored);
    setupLog(*ended ? "journal: committed, %d entries"
                    : "journal: rolled back, %d entries: %u files and %u services restored",
             journal.count, restored->files, restored->services);
    setupJournalFree(&journal);
    return removeJournal(path);
}

void closeJournal()
{
    setupNoteNewDirectories(0);
    if (s_file != INVALID_HANDLE_VALUE)
        CloseHandle(s_file);
    s_file = INVALID_HANDLE_VALUE;
}
} // namespace

int setupJournalDirectory(char dir[SETUP_PATH_SIZE])
{
    char windows[SETUP_PATH_SIZE];
    int known = g_setup.networkMode ? setupNGetWindowsDirectory(windows, SETUP_PATH_SIZE)
                                    : (int)GetWindowsDirectoryA(windows, SETUP_PATH_SIZE);
    if (!known || (DWORD)known >= SETUP_PATH_SIZE)
        return 0;
    setupMakeAdminSharePath(windows);
    return PathJoin(dir, SETUP_PATH_SIZE, windows, SETUP_JOURNAL_DIR, 1);
}

int setupJournalBegin(const char* dir, int removal)
{
    closeJournal();
    setupOwnNumbersRestart();
    char own[SETUP_PATH_SIZE];
    if (!dir) {
        if (!setupJournalDirectory(own)) {
            reportJournal(SETUP_JOURNAL_DIR, ERROR_PATH_NOT_FOUND);
            return 0;
        }
        dir = own;
    }
    if (!setupPrepareOwnDirectory(dir))
        return 0;
    if (!PathJoin(s_path, sizeof s_path, dir, SETUP_JOURNAL_FILE, 0)) {
        reportJournal(s_path, ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    s_file = CreateFileA(s_path, GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, 0);
    if (s_file == INVALID_HANDLE_VALUE) {
        reportJournal(s_path, GetLastError());
        return 0;
    }
    const char* begin[] = {removal ? "removal" : "install", g_setup.installDir, g_setup.prevInstallDir,
                           g_setup.targets.registeredDir};
    if (!writeEntry(SETUP_JOURNAL_BEGIN, 4, begin, 0)) {
        closeJournal();
        DeleteFileA(s_path);
        return 0;
    }
    g_setup.journalBegun = 1;
    setupNoteNewDirectories(setupJournalMkdir); // every level a run makes is in its journal first
    return 1;
}

namespace {
int s_ownNumber;

// The change that the last entry announced failed with error: the entry is
// made void. 1 when the name was taken and the next one may be tried; else 0
// with the error (ERROR_WRITE_FAULT when the void entry fails) as the last error.
int voidedForAnotherName(DWORD error)
{
    if (!setupJournalVoid())
        error = ERROR_WRITE_FAULT;
    else if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
        return 1;
    SetLastError(error);
    return 0;
}
} // namespace

void setupOwnNumbersRestart() { s_ownNumber = 0; }

int setupOwnNameBeside(char out[SETUP_PATH_SIZE], const char* target, const char* kind)
{
    const char* slash = strrchr(target, '\\');
    char dir[SETUP_PATH_SIZE], name[24];
    lstrcpynA(dir, target, slash ? (int)(slash - target) + 2 : 1);
    wsprintfA(name, "~qz%05d.%.3s", ++s_ownNumber, kind);
    return PathJoin(out, SETUP_PATH_SIZE, dir, name, 0);
}

int setupJournalKeepCopy(const char* path)
{
    if (!setupJournalActive())
        return 1;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
        return setupJournalCreate(path);
    // The copy is written down as ours first, so that a cut while it is
    // made leaves nothing; the replacement only once it is whole.
    char kept[SETUP_PATH_SIZE] = "";
    DWORD error = ERROR_FILE_EXISTS; // every name of ours taken
    for (int tries = 0; tries < SETUP_OWN_NAME_TRIES; tries++) {
        if (!setupOwnNameBeside(kept, path, "old")) {
            error = ERROR_FILENAME_EXCED_RANGE;
            break;
        }
        if (exists(kept))
            continue;
        if (!setupJournalTemp(kept))
            return 0;
        if (!CopyFileA(path, kept, TRUE)) {
            error = GetLastError();
            if (error == ERROR_FILE_EXISTS)
                continue;
            break;
        }
        return setupJournalReplace(path, kept);
    }
    // The copy failed, not the journal: the file and the copy are named.
    ReportError(setupFormat(Localized("Cannot keep a copy of %s as %s (%u)!",
                                      "Невозможно сохранить копию файла %s как %s (%u)!"),
                            path, kept, (unsigned)error));
    return 0;
}

int setupJournalMoveAside(const char* target, const char* besideOf, char kept[SETUP_PATH_SIZE], const NameSet* names)
{
    for (int tries = 0; tries < SETUP_OWN_NAME_TRIES; tries++) {
        if (!setupOwnNameBeside(kept, besideOf ? besideOf : target, "old")) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        const char* slash = strrchr(kept, '\\');
        if (names ? setupDirNameTaken(names, slash ? slash + 1 : kept) : exists(kept))
            continue;
        if (!setupJournalReplace(target, kept)) {
            SetLastError(ERROR_WRITE_FAULT);
            return 0;
        }
        if (MoveFileExA(target, kept, 0))
            return 1;
        if (!voidedForAnotherName(GetLastError())) // the entry must not move anything back
            return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

int setupJournalRemoveFile(const char* path)
{
    if (!setupJournalActive())
        return lzwRemoveFileEntry(path);
    if (!exists(path) && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND))
        return 1;
    char kept[SETUP_PATH_SIZE];
    return setupJournalMoveAside(path, 0, kept);
}

void setupRemoveKeptFile(const char* path)
{
    // A kept file is an entry of ours: deleting it never reaches through a
    // link. A read-only one needs its attribute cleared first.
    if (DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
        return;
    if (!lzwRemoveFileEntry(path))
        MoveFileExA(path, 0, MOVEFILE_DELAY_UNTIL_REBOOT);
}

int setupJournalOwnDirectory(const char* dir, char out[SETUP_PATH_SIZE])
{
    char inside[SETUP_PATH_SIZE];
    if (!PathJoin(inside, sizeof inside, dir, "x", 0)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    for (int tries = 0; tries < SETUP_OWN_NAME_TRIES; tries++) {
        if (!setupOwnNameBeside(out, inside, "dir") || strlen(out) + 2 >= SETUP_PATH_SIZE) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return 0;
        }
        if (!entry(SETUP_JOURNAL_OWNDIR, out)) {
            SetLastError(ERROR_WRITE_FAULT);
            return 0;
        }
        SECURITY_ATTRIBUTES* rule = g_setup.securityReady == 1 ? &g_setup.secDirTree.attributes : 0;
        if (CreateDirectoryA(out, rule)) {
            strcat(out, "\\");
            return 1;
        }
        if (!voidedForAnotherName(GetLastError()))
            return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

void setupJournalClose() { closeJournal(); }

int setupJournalActive() { return s_file != INVALID_HANDLE_VALUE; }

int setupJournalReplace(const char* target, const char* kept) { return entry(SETUP_JOURNAL_REPLACE, target, kept); }
int setupJournalCreate(const char* path) { return entry(SETUP_JOURNAL_CREATE, path); }
int setupJournalTemp(const char* path) { return entry(SETUP_JOURNAL_TEMP, path); }
int setupJournalVoid() { return writeEntry(SETUP_JOURNAL_VOID, 0, 0, 0); }
int setupJournalMkdir(const char* dir) { return entry(SETUP_JOURNAL_MKDIR, dir); }
int setupJournalRmdir(const char* dir) { return entry(SETUP_JOURNAL_RMDIR, dir); }
int setupJournalServiceStop(const char* name) { return entry(SETUP_JOURNAL_SVC_STOP, name); }
int setupJournalServiceCreate(const char* name) { return entry(SETUP_JOURNAL_SVC_CREATE, name); }

int setupJournalServiceRemove(const SavedService* saved)
{
    char type[12], start[12], error[12];
    wsprintfA(type, "%u", (unsigned)saved->serviceType);
    wsprintfA(start, "%u", (unsigned)saved->startType);
    wsprintfA(error, "%u", (unsigned)saved->errorControl);
    const char* fields[] = {saved->name,        type,           start, error, saved->binaryPath, saved->displayName,
                            saved->dependencies, saved->loadOrderGroup, saved->account};
    const int sizes[] = {-1, -1, -1, -1, -1, -1, (int)saved->dependenciesSize, -1, -1};
    return writeEntry(SETUP_JOURNAL_SVC_REMOVE, 9, fields, sizes);
}

int setupJournalServiceConfig(const char* name)
{
    if (!setupJournalActive())
        return 1;
    SavedService saved;
    if (setupReadServiceConfig(name, &saved))
        return setupJournalServiceRemove(&saved);
    if (setupSvcExistsByName(name) == 0)
        return 1;
    ReportError(setupFormat(Localized("Cannot read the configuration of service '%s'!",
                                      "Невозможно прочитать конфигурацию службы '%s'!"),
                            name));
    return 0;
}

namespace {
// How an entry names its root: "target" for g_setup.registryRoot (in network
// mode a handle that the next start connects anew), else the predefined key.
void nameRoot(HKEY root, char rootName[12])
{
    if (root == g_setup.registryRoot)
        strcpy(rootName, "target");
    else
        wsprintfA(rootName, "%08X", (unsigned)(ULONG_PTR)root);
}

int keyEntry(const char* kind, HKEY root, const char* key)
{
    char rootName[12];
    nameRoot(root, rootName);
    return entry(kind, rootName, key);
}
} // namespace

int setupJournalMakeKey(HKEY root, const char* key) { return keyEntry(SETUP_JOURNAL_MKKEY, root, key); }
int setupJournalRemoveKey(HKEY root, const char* key) { return keyEntry(SETUP_JOURNAL_RMKEY, root, key); }

int setupJournalRegistryValue(HKEY root, const char* key, const char* name)
{
    if (!setupJournalActive())
        return 1;
    char rootName[12];
    nameRoot(root, rootName);
    HKEY opened;
    DWORD type = 0, size = 0;
    LONG error = RegOpenKeyExA(root, key, 0, KEY_QUERY_VALUE, &opened);
    if (error == ERROR_SUCCESS) {
        error = RegQueryValueExA(opened, name, 0, &type, 0, &size);
        if (error != ERROR_SUCCESS)
            RegCloseKey(opened);
    }
    if (error == ERROR_FILE_NOT_FOUND) {
        const char* fields[] = {rootName, key, name, "none"};
        return writeEntry(SETUP_JOURNAL_REGVALUE, 4, fields, 0);
    }
    BYTE* data = error == ERROR_SUCCESS ? (BYTE*)malloc(size + 1) : 0;
    char* hex = data ? (char*)malloc(2 * (size_t)size + 1) : 0;
    if (hex && RegQueryValueExA(opened, name, 0, &type, data, &size) == ERROR_SUCCESS) {
        for (DWORD i = 0; i < size; i++) {
            hex[2 * i] = kHex[data[i] >> 4];
            hex[2 * i + 1] = kHex[data[i] & 15];
        }
        hex[2 * size] = 0;
    } else if (hex) {
        free(hex);
        hex = 0;
    }
    if (error == ERROR_SUCCESS)
        RegCloseKey(opened);
    int written = 0;
    if (!hex) {
        ReportError(setupFormat(Localized("Cannot read registry value %s of %s (%u)!",
                                          "Невозможно прочитать значение реестра %s ключа %s (%u)!"),
                                name, key, (unsigned)(error ? error : ERROR_NOT_ENOUGH_MEMORY)));
    } else {
        char typeText[12];
        wsprintfA(typeText, "%u", (unsigned)type);
        const char* fields[] = {rootName, key, name, "value", typeText, hex};
        written = writeEntry(SETUP_JOURNAL_REGVALUE, 6, fields, 0);
    }
    free(hex);
    free(data);
    return written;
}

int setupJournalDirectoryRule(const char* dir, PSECURITY_DESCRIPTOR sd, DWORD size)
{
    if (!setupJournalActive())
        return 1;
    char* hex = (char*)malloc(2 * (size_t)size + 1);
    if (!hex) {
        reportJournal(s_path, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    for (DWORD i = 0; i < size; i++) {
        hex[2 * i] = kHex[((BYTE*)sd)[i] >> 4];
        hex[2 * i + 1] = kHex[((BYTE*)sd)[i] & 15];
    }
    hex[2 * size] = 0;
    int written = entry(SETUP_JOURNAL_DIRRULE, dir, hex);
    free(hex);
    return written;
}

int setupJournalCommit()
{
    if (!setupJournalActive())
        return 1;
    if (!entry(SETUP_JOURNAL_END, ""))
        return 0; // still open, for the roll back
    closeJournal();
    int ended;
    JournalRestored ignored = {};
    applyJournal(s_path, &ended, &ignored); // what is left goes at the next start
    return 1;
}

int setupJournalRollBack(JournalRestored* restored)
{
    JournalRestored ignored;
    restored = restored ? restored : &ignored;
    memset(restored, 0, sizeof *restored);
    if (!setupJournalActive())
        return 0;
    closeJournal();
    int ended;
    applyJournal(s_path, &ended, restored);
    return 1;
}

int setupJournalRecover(const char* dir, int* found, JournalRestored* restored)
{
    *found = 0;
    memset(restored, 0, sizeof *restored);
    char own[SETUP_PATH_SIZE], path[SETUP_PATH_SIZE];
    if (!dir) {
        if (!setupJournalDirectory(own))
            return 1; // no Windows directory to be told: no journal there either
        dir = own;
    }
    if (!PathJoin(path, sizeof path, dir, SETUP_JOURNAL_FILE, 0) || !exists(path))
        return 1;
    if (!setupPrepareOwnDirectory(dir)) // it exists: the journal is in it
        return 0;
    // A run that goes on (a network run against a machine whose own setup
    // runs) holds its journal open for writing: it is that run's.
    HANDLE live = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    if (live == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION)
        return 1;
    if (live != INVALID_HANDLE_VALUE)
        CloseHandle(live);
    JournalContents journal;
    if (setupJournalRead(path, &journal)) {
        if (journal.count)
            *found = 1;
        setupJournalFree(&journal);
    }
    int ended;
    int removed = applyJournal(path, &ended, restored);
    if (*found && ended)
        *found = 2;
    return removed;
}

int setupJournalRead(const char* path, JournalContents* contents)
{
    memset(contents, 0, sizeof *contents);
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD size = GetFileSize(file, 0), got = 0;
    char* text = size != INVALID_FILE_SIZE && size <= kMaxJournalBytes ? (char*)malloc(size + 1) : 0;
    int read = text && ReadFile(file, text, size, &got, 0) && got == size;
    CloseHandle(file);
    if (!read) {
        free(text);
        return 0;
    }
    text[size] = 0;
    int lines = 0;
    for (DWORD i = 0; i + 1 < size; i++)
        lines += text[i] == '\r' && text[i + 1] == '\n';
    contents->text = text;
    contents->entries = (JournalEntry*)calloc((size_t)lines + 1, sizeof(JournalEntry));
    if (!contents->entries) {
        setupJournalFree(contents);
        return 0;
    }
    char* p = text;
    for (char* end; (end = strstr(p, "\r\n")) != 0; p = end + 2) {
        size_t n = (size_t)(end - p);
        if (memchr(p, 0, n) || !soundLine(p, n))
            break; // a torn entry: it and what follows are not the run's
        p[n - 9] = 0;
        JournalEntry& e = contents->entries[contents->count++];
        for (char* f = p; f && e.count < SETUP_JOURNAL_MAX_FIELDS; e.count++) {
            char* tab = strchr(f, '\t');
            if (tab)
                *tab = 0;
            e.fields[e.count] = f;
            e.sizes[e.count] = unescape(f);
            f = tab ? tab + 1 : 0;
        }
    }
    return 1;
}

void setupJournalFree(JournalContents* contents)
{
    free(contents->entries);
    free(contents->text);
    memset(contents, 0, sizeof *contents);
}
