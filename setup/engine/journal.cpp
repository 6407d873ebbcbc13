// The journal of a run: its entries, written and flushed before each change;
// the commit that ends a run well; the roll back that undoes a run newest
// entry first, at once when it stops or at the next start after a kill.
#include "engine/journal.h"
#include "engine/internal.h"
#include "engine/paths.h"
#include "base/crc32.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/paths.h"
#include "description/description.h"
#include "network/network.h"
#include "package/entries.h"
#include "package/format.h"
#include "engine/shortcuts.h"
#include "services/services.h"
#include <aclapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {
HANDLE s_file = INVALID_HANDLE_VALUE;
char s_path[SETUP_PATH_SIZE];
// A committed journal whose removal's tail the run is carrying out: held
// for reading, so that no other start takes it for a cut run's.
HANDLE s_held = INVALID_HANDLE_VALUE;

const char kHex[] = "0123456789ABCDEF";
const DWORD kStartMenuBytes = 32768; // room for any [Start Menu] section

// Tab, CR, LF and NUL are all below 0x20, so no raw field byte can pass for a separator or a line
// end. '%' is escaped because it starts an escape: a tab is written as %09 and a percent sign as
// %25. Bytes from 0x80 up go out as they are.
int escaped(unsigned char c) { return c < 0x20 || c == '%'; }

void reportJournal(const char* path, DWORD error)
{
    ReportSystemError(setupFormat(Localized("Cannot write the setup journal %s (%u)!",
                                            "Невозможно записать журнал установки %s (%u)!"),
                                  path, (unsigned)error),
                      error);
}

// One entry: kind and count fields (sizes[i] bytes each; -1: up to the NUL).
int writeEntry(const char* kind, int count, const char* const* fields, const int* sizes)
{
    // Without an open journal an entry counts as written, so the same calling code serves runs
    // with and without one.
    if (s_file == INVALID_HANDLE_VALUE)
        return 1;
    // The worst case is measured first: the 12 bytes are '*', 8 hex digits, CR, LF and the NUL
    // that wsprintfA adds, and a field byte takes at most three bytes when escaped, after one tab
    // for each field.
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
    // The CRC covers the escaped text from the kind up to, but not including, the '*'; soundLine
    // checks the same range.
    DWORD crc = setupCrc32(line, at);
    wsprintfA(line + at, "*%08X\r\n", (unsigned)crc);
    // '*', 8 digits, CR and LF make 11 bytes; the NUL after them stays out of the file.
    at += 11;
    DWORD written = 0;
    // The flush belongs to success: the caller makes its change right after a 1, and the entry
    // must outlive a power cut that comes during that change.
    int ok = WriteFile(s_file, line, (DWORD)at, &written, 0) && written == at && FlushFileBuffers(s_file);
    // The error is fetched before free can disturb it. A short write may leave no error code, and
    // then ERROR_WRITE_FAULT is reported.
    DWORD error = ok ? 0 : GetLastError();
    free(line);
    if (!ok)
        reportJournal(s_path, error ? error : ERROR_WRITE_FAULT);
    return ok;
}

// The first null among b and c ends the fields. An empty string is not null and still takes its
// place, so a begin entry without a previous directory keeps its field 3.
int entry(const char* kind, const char* a, const char* b = 0, const char* c = 0)
{
    const char* fields[3] = {a, b, c};
    return writeEntry(kind, c ? 3 : b ? 2 : 1, fields, 0);
}

// Takes capitals only, as kHex writes them; a lower-case digit gives -1 and makes a checksum
// unsound.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// size bytes as hex digits (a field of the registry and rule entries); null
// without memory.
char* hexOf(const BYTE* data, DWORD size)
{
    char* hex = (char*)malloc(2 * (size_t)size + 1);
    for (DWORD i = 0; hex && i < size; i++) {
        hex[2 * i] = kHex[data[i] >> 4];
        hex[2 * i + 1] = kHex[data[i] & 15];
    }
    if (hex)
        hex[2 * size] = 0;
    return hex;
}

// The bytes that hexOf wrote, *size of them (a NUL follows); null with
// *error: ERROR_INVALID_DATA when the text is no such field, else no memory.
BYTE* bytesOfHex(const char* hex, size_t* size, DWORD* error)
{
    size_t n = strlen(hex) / 2;
    BYTE* data = strlen(hex) % 2 ? 0 : (BYTE*)malloc(n + 1);
    *error = strlen(hex) % 2 ? ERROR_INVALID_DATA : ERROR_NOT_ENOUGH_MEMORY;
    for (size_t i = 0; data && i < n; i++) {
        int high = hexValue(hex[2 * i]), low = hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) {
            free(data);
            data = 0;
            *error = ERROR_INVALID_DATA;
        } else {
            data[i] = (BYTE)(high << 4 | low);
        }
    }
    if (data) {
        data[n] = 0;
        *size = n;
    }
    return data;
}

// The field's text back in place; its length.
DWORD unescape(char* field)
{
    // Decoding never lengthens the text, so out cannot overtake p. The returned length counts NULs
    // that came from %00, which strlen would stop at; a service's dependency list needs it.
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
    // The '*' is looked for only at its fixed place, 9 bytes before the end, so a '*' within a
    // field does no harm.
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
// A field that the entry lacks reads as an empty string, so the undo functions never meet a null
// pointer.
const char* field(const JournalEntry& e, int i) { return i < e.count ? e.fields[i] : ""; }

int exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

int ownName(const char* name);

// Each service is counted once, whatever was undone of it.
struct Counted {
    const char* names[SETUP_MAX_SERVICES * 2];
    int count;
};
// Compares without regard to case, as Windows does with service names. The stored pointers lead
// into the journal's text, so the list may not outlive it. Once the list is full, names are still
// counted but no longer remembered.
void countService(JournalRestored* restored, Counted* counted, const char* name)
{
    for (int i = 0; i < counted->count; i++)
        if (!lstrcmpiA(counted->names[i], name))
            return;
    if (counted->count < (int)(sizeof counted->names / sizeof counted->names[0]))
        counted->names[counted->count++] = name;
    restored->services++;
}

// The reverse of nameRoot: "target" stands for the registry root of the present process, anything
// else is the predefined key's value in hex.
HKEY rootOf(const char* name)
{
    if (!strcmp(name, "target"))
        return g_setup.registryRoot;
    return (HKEY)(ULONG_PTR)strtoul(name, 0, 16);
}

// What an undo came to. Every undo gives one, so that none drops its error:
// the roll back counts, logs and tells each that is not done or not needed.
enum UndoResult {
    UNDO_DONE,
    UNDO_NOTHING, // nothing of the run's change was left to undo
    UNDO_SKIPPED, // the entry names what is not the run's
    UNDO_FAILED,  // with the system's error
};
struct Undone {
    UndoResult result;
    DWORD error;
};
Undone undone(UndoResult result) { return {result, 0}; }
Undone failedWith(DWORD error) { return {UNDO_FAILED, error ? error : (DWORD)ERROR_GEN_FAILURE}; }
Undone byRegistry(LONG error) { return error == ERROR_SUCCESS ? undone(UNDO_DONE) : failedWith((DWORD)error); }

Undone undoRegistryValue(const JournalEntry& e)
{
    HKEY key;
    LONG error = RegOpenKeyExA(rootOf(field(e, 1)), field(e, 2), 0, KEY_SET_VALUE, &key);
    if (error == ERROR_FILE_NOT_FOUND)
        return undone(UNDO_NOTHING); // the key is gone: nothing of the run's value is left
    if (error != ERROR_SUCCESS)
        return failedWith((DWORD)error);
    if (!strcmp(field(e, 4), "none")) {
        error = RegDeleteValueA(key, field(e, 3));
        RegCloseKey(key);
        return error == ERROR_FILE_NOT_FOUND ? undone(UNDO_NOTHING) : byRegistry(error);
    }
    size_t n = 0;
    DWORD invalid = ERROR_INVALID_DATA;
    BYTE* data = strcmp(field(e, 4), "value") ? 0 : bytesOfHex(field(e, 6), &n, &invalid);
    error = data ? RegSetValueExA(key, field(e, 3), 0, (DWORD)strtoul(field(e, 5), 0, 10), data, (DWORD)n)
                 : (LONG)invalid;
    free(data);
    RegCloseKey(key);
    return byRegistry(error);
}

// A key that the run made goes only when nothing is left in it: what
// another program wrote there stays with it.
Undone undoMakeKey(const JournalEntry& e)
{
    HKEY root = rootOf(field(e, 1)), key;
    LONG error = RegOpenKeyExA(root, field(e, 2), 0, KEY_QUERY_VALUE, &key);
    if (error == ERROR_FILE_NOT_FOUND)
        return undone(UNDO_NOTHING);
    if (error != ERROR_SUCCESS)
        return failedWith((DWORD)error);
    DWORD subKeys = 1, values = 1;
    error = RegQueryInfoKeyA(key, 0, 0, 0, &subKeys, 0, 0, &values, 0, 0, 0, 0);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS)
        return failedWith((DWORD)error);
    if (subKeys || values)
        return undone(UNDO_NOTHING);
    error = RegDeleteKeyA(root, field(e, 2));
    return error == ERROR_FILE_NOT_FOUND ? undone(UNDO_NOTHING) : byRegistry(error);
}

Undone undoRemoveKey(const JournalEntry& e)
{
    SECURITY_ATTRIBUTES* rule = g_setup.securityReady == 1 ? &g_setup.secReadForAll.attributes : 0;
    HKEY key;
    LONG error = RegCreateKeyExA(rootOf(field(e, 1)), field(e, 2), 0, 0, REG_OPTION_NON_VOLATILE,
                                 KEY_QUERY_VALUE | WRITE_DAC, rule, &key, 0);
    if (error != ERROR_SUCCESS)
        return failedWith((DWORD)error);
    if (rule) // not every system gives a new key the rule of its creation
        error = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &g_setup.secReadForAll.descriptor);
    RegCloseKey(key);
    return byRegistry(error);
}

// The owner and access rule that a directory of the installation had
// before the run mended them (setupJournalEntryWithin: the installation
// directory of the begin entry or one below it).
Undone undoDirectoryRule(const JournalEntry& e)
{
    const char* dir = field(e, 1);
    size_t n = 0;
    DWORD error;
    BYTE* sd = bytesOfHex(field(e, 2), &n, &error);
    if (sd)
        error = ERROR_INVALID_DATA; // until the descriptor is set
    PSID owner = 0;
    PACL dacl = 0;
    BOOL present = FALSE, defaulted = FALSE;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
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
    if (error != ERROR_SUCCESS)
        return failedWith(error);
    setupLog("roll back: the owner and access rule of %s are back as they were", dir);
    return undone(UNDO_DONE);
}

Undone undoFile(const JournalEntry& e, JournalRestored* restored)
{
    const char* target = field(e, 1);
    if (isKind(e, SETUP_JOURNAL_REPLACE)) {
        const char* kept = field(e, 2);
        if (!exists(kept))
            return undone(UNDO_NOTHING); // cut before the old file was moved aside: it is still in place
        if (!lzwRemoveFileEntry(target) || !MoveFileExA(kept, target, 0))
            return failedWith(GetLastError());
        restored->files++;
        return undone(UNDO_DONE);
    }
    if (!exists(target))
        return undone(UNDO_NOTHING);
    if (!lzwRemoveFileEntry(target))
        return failedWith(GetLastError());
    if (isKind(e, SETUP_JOURNAL_CREATE))
        restored->files++;
    return undone(UNDO_DONE);
}

// A copy of ours that was to replace a file in use at the next restart: its
// pair leaves the system's list first, then the copy goes, so that a cut in
// between leaves nothing that would still happen.
Undone undoStaged(const JournalEntry& e, JournalRestored* restored)
{
    const char* staged = field(e, 1);
    int pending = setupRemovePendingRename(staged, field(e, 2));
    if (pending < 0)
        return failedWith(GetLastError());
    if (pending)
        setupLog("roll back: %s no longer replaces %s at the next restart", staged, field(e, 2));
    int there = exists(staged);
    if (there && !lzwRemoveFileEntry(staged))
        return failedWith(GetLastError());
    if (!pending)
        return undone(there ? UNDO_DONE : UNDO_NOTHING);
    restored->files++;
    return undone(UNDO_DONE);
}

// A directory that the run made goes only when it is empty: what others put there stays.
Undone undoMakeDir(const char* dir)
{
    if (RemoveDirectoryA(dir))
        return undone(UNDO_DONE);
    DWORD error = GetLastError();
    if (error == ERROR_DIR_NOT_EMPTY || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return undone(UNDO_NOTHING);
    return failedWith(error);
}

Undone undoRemoveDir(const char* dir)
{
    if (CreateDirectoryA(dir, 0))
        return undone(UNDO_DONE);
    DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS ? undone(UNDO_NOTHING) : failedWith(error);
}

int savedFromEntry(const JournalEntry& e, SavedService* saved)
{
    memset(saved, 0, sizeof *saved);
    // Ten fields are the kind and the nine that setupJournalServiceRemove writes, in the same
    // order. Strings must be shorter than their buffers to leave room for the NUL; the dependency
    // list may fill its buffer, since its recorded size already covers its own NULs.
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

Undone undoService(const JournalEntry& e, const OwnServiceDirs* own, int atStart, JournalRestored* restored,
                   Counted* counted)
{
    const char* name = field(e, 1);
    if (isKind(e, SETUP_JOURNAL_SVC_CREATE)) {
        char binary[SETUP_PATH_SIZE];
        int ours = setupSvcIsOurs(name, own->dirs, own->count, binary, sizeof binary);
        if (ours == 0)
            return undone(UNDO_NOTHING); // not created
        if (ours != 1) { // not the product's: left alone
            setupLog("journal: service %s is not the product's: its program is %s", name, binary[0] ? binary : "?");
            return undone(UNDO_SKIPPED);
        }
        if (setupIsSvcRunningByName(name) == 1)
            setupStopSvcByName(name, own);
        if (setupRemoveSvcByName(name, own) != 1)
            return failedWith(GetLastError());
    } else {
        int installed = setupSvcExistsByName(name);
        if (installed < 0)
            return failedWith(GetLastError());
        if (isKind(e, SETUP_JOURNAL_SVC_REMOVE)) {
            SavedService saved;
            if (installed)
                return undone(UNDO_NOTHING); // cut before its removal
            if (!savedFromEntry(e, &saved))
                return failedWith(ERROR_INVALID_DATA);
            if (!setupCreateSavedService(&saved))
                return failedWith(GetLastError());
        } else {
            // A run cut while it stopped the service may leave it still
            // stopping at the next start: it is started again once it has
            // stopped. A run's own roll back does not wait again for a stop
            // that has timed out already (and was told).
            int settled = installed && atStart ? setupWaitWhileStopping(name) : 1;
            if (settled <= 0)
                return failedWith(settled ? GetLastError() : (DWORD)ERROR_SERVICE_REQUEST_TIMEOUT);
            int running = installed ? setupIsSvcRunningByName(name) : 0;
            if (!installed || running == 1)
                return undone(UNDO_NOTHING); // gone (its removal's undo told why) or running again
            if (running < 0 || !setupStartSvcByName(name, own))
                return failedWith(GetLastError());
        }
    }
    countService(restored, counted, name);
    return undone(UNDO_DONE);
}

// The entry was followed by a void one: it was not carried out.
int voided(const JournalContents& journal, int i)
{
    // A void entry cancels just the one directly before it, so nothing may be journaled between an
    // announced change and the void that withdraws it.
    return i + 1 < journal.count && isKind(journal.entries[i + 1], SETUP_JOURNAL_VOID);
}

// The copy of an old file that a run keeps: "~qzNNNNN.old".
int keptCopyName(const char* path)
{
    const char* slash = strrchr(path, '\\');
    const char* name = slash ? slash + 1 : path;
    return ownName(name) && !lstrcmpiA(name + 8, ".old");
}

// The old file that the entry keeps, or null.
const char* keptCopyOf(const JournalEntry& e)
{
    if (isKind(e, SETUP_JOURNAL_REPLACE))
        return field(e, 2);
    if (isKind(e, SETUP_JOURNAL_TEMP) && keptCopyName(field(e, 1)))
        return field(e, 1);
    return 0;
}

// The entry in a few words, for the log and the box.
void describeEntry(const JournalEntry& e, char* out, size_t size)
{
    int registry = isKind(e, SETUP_JOURNAL_REGVALUE) || isKind(e, SETUP_JOURNAL_MKKEY) || isKind(e, SETUP_JOURNAL_RMKEY);
    int second = registry || isKind(e, SETUP_JOURNAL_REPLACE);
    _snprintf(out, size - 1, "%s %s%s%s%s%s", field(e, 0), field(e, 1), second && e.count > 2 ? " " : "",
              second ? field(e, 2) : "", registry && e.count > 3 ? " " : "", registry ? field(e, 3) : "");
    out[size - 1] = 0;
    for (char* p = out; *p; p++)
        if ((unsigned char)*p < 0x20)
            *p = ' ';
}

// One line of the box's list of what was not undone, while it has room.
void noteNotUndone(JournalRestored* restored, const char* text)
{
    size_t n = strlen(restored->first), m = strlen(text);
    if (n + m + 2 < sizeof restored->first) {
        memcpy(restored->first + n, text, m);
        restored->first[n + m] = '\n';
        restored->first[n + m + 1] = 0;
    }
}

void tally(const JournalEntry& e, Undone done, JournalRestored* restored)
{
    if (done.result == UNDO_DONE || done.result == UNDO_NOTHING)
        return;
    char what[300];
    describeEntry(e, what, sizeof what);
    if (done.result == UNDO_SKIPPED) {
        restored->skipped++;
        setupLog("journal: line %d: %s: skipped, not the run's", e.line, what);
        noteNotUndone(restored, setupFormat(Localized("line %d: %s (not the run's)", "строка %d: %s (не относится к установке)"),
                                            e.line, what));
    } else {
        restored->failed++;
        setupLog("journal: line %d: %s: failed (%s)", e.line, what, setupErrorText(done.error));
        noteNotUndone(restored, setupFormat(Localized("line %d: %s (error %u)", "строка %d: %s (ошибка %u)"), e.line, what,
                                            (unsigned)done.error));
    }
}

Undone undoEntry(const JournalContents& journal, const JournalEntry& e, const OwnServiceDirs* own, int atStart,
                 JournalRestored* restored, Counted* counted)
{
    if (isKind(e, SETUP_JOURNAL_TEMP) && journal.damaged && keptCopyName(field(e, 1)))
        return undone(UNDO_NOTHING); // a kept copy whose replacement may be the damaged line: it stays
    if (isKind(e, SETUP_JOURNAL_REPLACE) || isKind(e, SETUP_JOURNAL_CREATE) || isKind(e, SETUP_JOURNAL_TEMP))
        return undoFile(e, restored);
    if (isKind(e, SETUP_JOURNAL_RESTART))
        return undoStaged(e, restored);
    if (isKind(e, SETUP_JOURNAL_MKDIR) || isKind(e, SETUP_JOURNAL_OWNDIR))
        return undoMakeDir(field(e, 1));
    if (isKind(e, SETUP_JOURNAL_RMDIR))
        return undoRemoveDir(field(e, 1)); // before the kept entries go back into it
    if (isKind(e, SETUP_JOURNAL_SVC_CREATE) || isKind(e, SETUP_JOURNAL_SVC_REMOVE) || isKind(e, SETUP_JOURNAL_SVC_STOP))
        return undoService(e, own, atStart, restored, counted);
    if (isKind(e, SETUP_JOURNAL_REGVALUE))
        return undoRegistryValue(e);
    if (isKind(e, SETUP_JOURNAL_MKKEY))
        return undoMakeKey(e);
    if (isKind(e, SETUP_JOURNAL_RMKEY))
        return undoRemoveKey(e);
    if (isKind(e, SETUP_JOURNAL_DIRRULE))
        return undoDirectoryRule(e);
    return undone(UNDO_NOTHING); // begin, void, end
}

int tailEntry(const JournalEntry& e)
{
    return isKind(e, SETUP_JOURNAL_FINISH_TREE) || isKind(e, SETUP_JOURNAL_FINISH_EMPTY) ||
           isKind(e, SETUP_JOURNAL_FINISH_REGISTRATION);
}

int hasTail(const JournalContents& journal)
{
    for (int i = 0; i < journal.count; i++)
        if (tailEntry(journal.entries[i]))
            return 1;
    return 0;
}

// A tree of the removal's tail goes whole, as the removal deletes it: links
// inside go as links, never entered; one with a link above it is not the run's.
Undone finishTree(const char* dir, JournalRestored* restored)
{
    if (!exists(dir))
        return undone(UNDO_NOTHING);
    char parent[SETUP_PATH_SIZE], found[520];
    lstrcpynA(parent, dir, sizeof parent);
    char* slash = strrchr(parent, '\\');
    if (slash && !slash[1]) {
        *slash = 0;
        slash = strrchr(parent, '\\');
    }
    if (slash)
        *slash = 0;
    if (slash && FindLinkInPath(parent, found)) {
        setupLog("journal: %s has the link %s on its way: not deleted", dir, found);
        return undone(UNDO_SKIPPED);
    }
    char left[SETUP_PATH_SIZE] = "";
    DWORD error = 0;
    if (!DeleteTreeNoting(dir, left, &error)) {
        setupLog("journal: %s could not go whole: %s stays (%s)", dir, left[0] ? left : dir, setupErrorText(error));
        return failedWith(error);
    }
    setupLog("removal: removed %s with all it held", dir);
    restored->finished++;
    return undone(UNDO_DONE);
}

// A directory that goes only when nothing is left in it (never a link).
Undone finishEmpty(const char* dir, JournalRestored* restored)
{
    DWORD attributes = GetFileAttributesA(dir);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY) || !RemoveDirectoryA(dir))
        return undone(UNDO_NOTHING); // what stays in it is not the removal's to delete
    setupLog("removal: removed the empty directory %s", dir);
    restored->finished++;
    return undone(UNDO_DONE);
}

// The kept copy of the setup goes, or at the next restart when it is the
// one running.
DWORD deleteOrAtRestart(const char* path)
{
    if (DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
        return 0;
    DWORD error = GetLastError();
    if (!MoveFileExA(path, 0, MOVEFILE_DELAY_UNTIL_REBOOT))
        return error;
    setupNoteOwnCopyAtRestart(path, "is deleted");
    return 0;
}

// The registration that the removal deletes last: the product's registry
// value, its entry in the list of programs (the values, then the empty key)
// and the kept copy of the setup with its directory.
Undone finishRegistration(const JournalScope& scope, const char* setupDir)
{
    HKEY key;
    LONG error = RegOpenKeyExA(g_setup.registryRoot, scope.valueKey, 0, KEY_SET_VALUE, &key);
    if (error == ERROR_SUCCESS) {
        error = RegDeleteValueA(key, scope.value);
        RegCloseKey(key);
    }
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
        return failedWith((DWORD)error);
    error = RegOpenKeyExA(g_setup.registryRoot, scope.programsKey, 0, KEY_SET_VALUE | KEY_QUERY_VALUE, &key);
    if (error == ERROR_SUCCESS) {
        const char* name;
        for (int i = 0; (name = setupProgramsValueName(i)) != 0 && (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND); i++)
            error = RegDeleteValueA(key, name);
        DWORD subKeys = 1, values = 1;
        if (error == ERROR_SUCCESS || error == ERROR_FILE_NOT_FOUND)
            error = RegQueryInfoKeyA(key, 0, 0, 0, &subKeys, 0, 0, &values, 0, 0, 0, 0);
        RegCloseKey(key);
        if (error == ERROR_SUCCESS && !subKeys && !values)
            error = RegDeleteKeyA(g_setup.registryRoot, scope.programsKey);
    }
    if (error != ERROR_SUCCESS && error != ERROR_FILE_NOT_FOUND)
        return failedWith((DWORD)error);
    char name[SETUP_PROGRAMS_NAME_SIZE], dir[SETUP_PATH_SIZE], kept[SETUP_PATH_SIZE];
    setupProgramsEntryNameOf(scope.value, name);
    if (!setupDir || !PathJoin(dir, sizeof dir, setupDir, name, 0) ||
        !PathJoin(kept, sizeof kept, dir, SETUP_KEPT_SETUP, 0))
        return failedWith(ERROR_PATH_NOT_FOUND);
    DWORD attributes = GetFileAttributesA(dir);
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
            return undone(UNDO_SKIPPED);
        DWORD failed = deleteOrAtRestart(kept);
        if (failed)
            return failedWith(failed);
        if (!RemoveDirectoryA(dir) && GetLastError() == ERROR_DIR_NOT_EMPTY &&
            MoveFileExA(dir, 0, MOVEFILE_DELAY_UNTIL_REBOOT)) // after the copy that waits in it
            setupNoteOwnCopyAtRestart(dir, "is removed");
    }
    setupLog("removal: removed the registration %s, the entry %s and the kept setup %s", scope.value,
             scope.programsKey, kept);
    return undone(UNDO_DONE);
}

// The tail of a removal that ended, in its order; one that names what is
// not the run's (scope) is skipped.
void finishTail(const JournalContents& journal, const JournalScope& scope, const char* setupDir,
                JournalRestored* restored)
{
    for (int i = 0; i < journal.count; i++) {
        const JournalEntry& e = journal.entries[i];
        if (!tailEntry(e))
            continue;
        Undone done = undone(UNDO_SKIPPED);
        if (setupJournalEntryWithin(&scope, &e))
            done = isKind(e, SETUP_JOURNAL_FINISH_TREE)    ? finishTree(field(e, 1), restored)
                   : isKind(e, SETUP_JOURNAL_FINISH_EMPTY) ? finishEmpty(field(e, 1), restored)
                                                           : finishRegistration(scope, setupDir);
        tally(e, done, restored);
    }
}

// Every entry undone, newest first; one that names what is not the run's
// (scope) is skipped.
void undoEntries(const JournalContents& journal, const JournalEntry* begin, const JournalScope& scope, int atStart,
                 JournalRestored* restored)
{
    // The service operations test ownership against the run's directories.
    SetupTargets run = {};
    int removal = 0;
    if (begin) {
        removal = !strcmp(field(*begin, 1), "removal");
        lstrcpynA(run.installDir, field(*begin, 2), SETUP_PATH_SIZE);
        lstrcpynA(run.previousDir, field(*begin, 3), SETUP_PATH_SIZE);
        lstrcpynA(run.registeredDir, field(*begin, 7), SETUP_PATH_SIZE);
    }
    OwnServiceDirs own;
    setupOwnServiceDirs(&run, removal, &own);
    Counted counted = {};
    for (int i = journal.count - 1; i >= 0; i--) {
        const JournalEntry& e = journal.entries[i];
        if (voided(journal, i) || tailEntry(e))
            continue; // a tail is carried out only after the end, never undone
        tally(e,
              setupJournalEntryWithin(&scope, &e) ? undoEntry(journal, e, &own, atStart, restored, &counted)
                                                  : undone(UNDO_SKIPPED),
              restored);
    }
}

// 1 when path is where the running setup was started from: a removal run
// from the kept copy moves that copy aside, and it stays until the restart.
int isRunningSetup(const char* path)
{
    char self[SETUP_PATH_SIZE];
    DWORD n = GetModuleFileNameA(0, self, sizeof self);
    return n && n < sizeof self && !lstrcmpiA(self, path);
}

// A kept file of ours goes now, or is marked to go at the next restart when
// a program still holds it: 1 then. Deleting it never reaches through a
// link; a read-only one needs its attribute cleared first.
int keptLeftToRestart(const char* path)
{
    if (DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
        return 0;
    return !lzwRemoveFileEntry(path) && MoveFileExA(path, 0, MOVEFILE_DELAY_UNTIL_REBOOT);
}

// A new copy for a file in use, of a run that ended: the system is asked to
// put it in place at the next restart, once. A copy that is gone (the
// restart came first) or a pair already asked for (the roll forward runs
// again) adds nothing. One that cannot be asked for is told: that file
// would stay old.
void registerStaged(const JournalEntry& e)
{
    const char* staged = field(e, 1);
    const char* target = field(e, 2);
    if (!exists(staged))
        return;
    int pending = setupPendingRenameThere(staged, target);
    if (pending > 0) {
        setupLog("restart needed: %s already replaces %s at the next restart", staged, target);
        return;
    }
    if (!pending && MoveFileExA(staged, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT)) {
        setupNoteAtRestart(target, setupFormat("is replaced by %s", staged));
        return;
    }
    DWORD error = GetLastError();
    g_setup.failuresGoneOn++;
    ReportSystemError(setupFormat(Localized("Cannot have %s replaced by %s at the next restart (%u)!",
                                            "Невозможно назначить замену файла %s файлом %s при перезагрузке (%u)!"),
                                  target, staged, (unsigned)error),
                      error);
}

// The new copies for files in use are asked for, then the kept old files
// go: one that a running program still holds goes at the next restart.
void deleteKeptFiles(const JournalContents& journal)
{
    for (int i = 0; i < journal.count; i++)
        if (!voided(journal, i) && isKind(journal.entries[i], SETUP_JOURNAL_RESTART))
            registerStaged(journal.entries[i]);
    for (int i = 0; i < journal.count; i++) {
        const JournalEntry& e = journal.entries[i];
        if (voided(journal, i))
            continue;
        const char* path = isKind(e, SETUP_JOURNAL_REPLACE) ? field(e, 2) : isKind(e, SETUP_JOURNAL_TEMP) ? field(e, 1) : 0;
        if (!path || !keptLeftToRestart(path))
            continue;
        // The running setup's own copy, moved aside by a removal run from
        // it, needs no restart of the product.
        if (isKind(e, SETUP_JOURNAL_REPLACE) && isRunningSetup(field(e, 1)))
            setupNoteOwnCopyAtRestart(path, "is deleted");
        else
            setupNoteAtRestart(path, "is deleted");
    }
    // Then the directories of ours that held them; one that still holds a
    // file a running program keeps goes with it at the next restart.
    for (int i = journal.count - 1; i >= 0; i--) {
        const JournalEntry& e = journal.entries[i];
        if (!voided(journal, i) && isKind(e, SETUP_JOURNAL_OWNDIR) && !RemoveDirectoryA(field(e, 1)) &&
            GetLastError() != ERROR_FILE_NOT_FOUND && GetLastError() != ERROR_PATH_NOT_FOUND &&
            MoveFileExA(field(e, 1), 0, MOVEFILE_DELAY_UNTIL_REBOOT))
            setupNoteAtRestart(field(e, 1), "is removed");
    }
}

int removeJournal(const char* path)
{
    if (DeleteFileA(path) || GetLastError() == ERROR_FILE_NOT_FOUND)
        return 1;
    DWORD error = GetLastError();
    ReportSystemError(setupFormat(Localized("Cannot remove the setup journal %s (%u)!",
                                            "Невозможно удалить журнал установки %s (%u)!"),
                                  path, (unsigned)error),
                      error);
    return 0;
}

// The journal that could not be undone whole stays beside it under the
// first free damaged name, never over an earlier one; its kept copies stay
// too, each named in the log.
void noteKeptCopy(const char* kept, int line, JournalRestored* restored)
{
    setupLog("journal: kept copy %s stays (line %d)", kept, line);
    if (!restored->keptCopies[0]) {
        lstrcpynA(restored->keptCopies, kept, SETUP_PATH_SIZE);
        char* slash = strrchr(restored->keptCopies, '\\');
        if (slash)
            slash[1] = 0;
    }
}

int keepJournal(const char* path, const JournalContents& journal, JournalRestored* restored)
{
    for (int i = 0; i < journal.count; i++) {
        const char* kept = voided(journal, i) ? 0 : keptCopyOf(journal.entries[i]);
        if (kept && exists(kept))
            noteKeptCopy(kept, journal.entries[i].line, restored);
    }
    // A damaged line is never acted on, but a kept copy that it still names is told.
    for (int i = 0; journal.damagedText && i < journal.damaged; i++) {
        for (char* f = journal.damagedText[i]; f && *f;) {
            char* tab = strchr(f, '\t');
            char kept[SETUP_PATH_SIZE];
            lstrcpynA(kept, f, tab && tab - f < SETUP_PATH_SIZE ? (int)(tab - f) + 1 : SETUP_PATH_SIZE);
            char* star = strrchr(kept, '*');
            if (star && !tab)
                *star = 0;
            unescape(kept);
            if (keptCopyName(kept) && exists(kept))
                noteKeptCopy(kept, journal.damagedLines[i], restored);
            f = tab ? tab + 1 : 0;
        }
    }
    const char* slash = strrchr(path, '\\');
    char dir[SETUP_PATH_SIZE], name[40];
    lstrcpynA(dir, path, slash ? (int)(slash - path) + 2 : 1);
    DWORD error = ERROR_FILE_EXISTS;
    for (unsigned n = 1; n <= SETUP_JOURNAL_KEPT_TRIES; n++) {
        wsprintfA(name, SETUP_JOURNAL_DAMAGED_FORMAT, n);
        if (!PathJoin(restored->kept, SETUP_PATH_SIZE, dir, name, 0))
            break;
        if (MoveFileExA(path, restored->kept, 0)) {
            setupLog("journal: %u entries not undone: the journal is kept as %s", setupJournalNotUndone(restored),
                     restored->kept);
            return 1;
        }
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            break;
    }
    restored->kept[0] = 0;
    ReportSystemError(setupFormat(Localized("Cannot keep the setup journal %s (%u)!",
                                            "Невозможно сохранить журнал установки %s (%u)!"),
                                  path, (unsigned)error),
                      error);
    return 0;
}

// The damaged lines, logged and noted for the box.
void tallyDamaged(const char* path, const JournalContents& journal, JournalRestored* restored)
{
    restored->damaged = (unsigned)journal.damaged;
    for (int i = 0; i < journal.damaged; i++) {
        int line = journal.damagedLines[i];
        if (line)
            setupLog("journal: line %d is damaged: not undone", line);
        else
            setupLog("journal: %s is larger than %u bytes: damaged, not read", path, (unsigned)SETUP_JOURNAL_MAX_BYTES);
        noteNotUndone(restored, line ? setupFormat(Localized("line %d: damaged", "строка %d: повреждена"), line)
                                     : Localized("the whole journal: damaged", "весь журнал: повреждён"));
    }
}

// Reads the journal at path, then undoes it (ended 0) or finishes its
// Reads the journal at path, then undoes it (ended 0) or finishes its
// cleanup (ended 1; 2 when it names a removal's tail, carried out with tail
// set, else left to the run with the journal), and removes it; one that
// could not be undone whole, or is damaged, is kept (keepJournal). 0 when
// it can be neither removed nor kept. atStart: a journal that a cut run
// left, found at the next start.
int applyJournal(const char* path, int atStart, int* ended, JournalRestored* restored, int tail)
{
    JournalContents journal;
    *ended = 0;
    if (!setupJournalRead(path, &journal)) {
        setupLog("journal: %s cannot be read (%s)", path, setupErrorText(GetLastError()));
        memset(&journal, 0, sizeof journal);
        restored->damaged = 1;
        noteNotUndone(restored, Localized("the whole journal: cannot be read", "весь журнал: не читается"));
        return keepJournal(path, journal, restored);
    }
    tallyDamaged(path, journal, restored);
    const JournalEntry* begin =
        journal.count && journal.entries[0].line == 1 && isKind(journal.entries[0], SETUP_JOURNAL_BEGIN)
            ? &journal.entries[0]
            : 0;
    *ended = journal.count > 0 && isKind(journal.entries[journal.count - 1], SETUP_JOURNAL_END);
    if (*ended && hasTail(journal))
        *ended = 2;
    char setupDir[SETUP_PATH_SIZE];
    const char* setupDirOf = setupJournalDirectory(setupDir) ? setupDir : 0;
    JournalScope scope;
    if (*ended && !journal.damaged) {
        if (*ended == 2 && tail) {
            setupJournalScopeOf(begin, setupDirOf, g_setup.regBasePath, &scope);
            finishTail(journal, scope, setupDirOf, restored);
            setupJournalScopeFree(&scope);
            setupLog("journal: the removal's tail completed: %u directories deleted, %u entries not done",
                     restored->finished, setupJournalNotUndone(restored));
        }
        deleteKeptFiles(journal);
    } else if (!*ended) {
        setupJournalScopeOf(begin, setupDirOf, g_setup.regBasePath, &scope);
        undoEntries(journal, begin, scope, atStart, restored);
        setupJournalScopeFree(&scope);
    }
    if (*ended)
        setupLog(journal.damaged ? "journal: committed, %d entries, but damaged: its kept files stay"
                                 : "journal: committed, %d entries",
                 journal.count);
    else
        setupLog("journal: rolled back, %d entries: %u files and %u services restored, %u not undone", journal.count,
                 restored->files, restored->services, setupJournalNotUndone(restored));
    int done = setupJournalNotUndone(restored) ? keepJournal(path, journal, restored)
               : *ended == 2 && !tail            ? 1 // the run carries its tail out, then setupJournalFinished
                                                 : removeJournal(path);
    setupJournalFree(&journal);
    return done;
}

void closeJournal()
{
    setupNoteNewDirectories(0);
    if (s_held != INVALID_HANDLE_VALUE)
        CloseHandle(s_held); // a committed journal's tail is left to the next start
    s_held = INVALID_HANDLE_VALUE;
    if (s_file != INVALID_HANDLE_VALUE)
        CloseHandle(s_file);
    s_file = INVALID_HANDLE_VALUE;
}
} // namespace

namespace {
// A list field of the begin entry: names joined by SETUP_JOURNAL_LIST, each once.
struct NameList {
    char* text;
    size_t length, capacity;
};

void addName(NameList* list, const char* name)
{
    size_t n = strlen(name);
    if (!n || strchr(name, SETUP_JOURNAL_LIST))
        return;
    for (const char* p = list->text; p && *p;) {
        const char* bar = strchr(p, SETUP_JOURNAL_LIST);
        size_t m = bar ? (size_t)(bar - p) : strlen(p);
        if (m == n && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, p, (int)m, name, (int)n) == CSTR_EQUAL)
            return;
        p = bar ? bar + 1 : 0;
    }
    if (list->length + n + 2 > list->capacity) {
        size_t capacity = (list->capacity + n + 2) * 2;
        char* grown = (char*)realloc(list->text, capacity);
        if (!grown)
            return;
        list->text = grown;
        list->capacity = capacity;
    }
    if (list->length)
        list->text[list->length++] = SETUP_JOURNAL_LIST;
    memcpy(list->text + list->length, name, n + 1);
    list->length += n;
}

// The places of the shortcuts of ini's [Start Menu]: an item's first folder
// below its special folder, or the item's file when it stands in the special
// folder itself.
void addShortcutPlaces(NameList* places, const char* ini)
{
    if (!ini[0] || g_setup.networkMode) // a network run makes no shortcuts on the machine
        return;
    char* section = (char*)malloc(kStartMenuBytes);
    if (!section)
        return;
    section[0] = section[1] = 0;
    shcReadStartMenu(ini, section, kStartMenuBytes);
    for (const char* line = section; *line; line += strlen(line) + 1) {
        char key[128], item[SETUP_INI_TEXT_SIZE], file[SETUP_PATH_SIZE];
        const char* name = setupSplitIniLine(line, key);
        int csidl = -1;
        size_t folderLength = 0;
        if (!name)
            continue;
        shcReadItem(ini, name, item, &csidl);
        if (csidl == -1 || !item[0] || !shcFolderAllowed(csidl) || !shcItemFile(item, csidl, file, &folderLength))
            continue;
        char* slash = strchr(file + folderLength, '\\');
        if (slash)
            slash[1] = 0;
        addName(places, file);
    }
    free(section);
}

// The services of the installed record's list.
void addRecordServices(NameList* services, const char* ini)
{
    char section[SETUP_SERVICE_LIST_BYTES] = "";
    if (!ini[0])
        return;
    setupReadServiceList(ini, section);
    for (const char* line = section; *line; line += strlen(line) + 1) {
        RecordService* listed = (RecordService*)calloc(1, sizeof *listed);
        if (!listed)
            return;
        setupReadRecordService(ini, line, listed);
        addName(services, listed->name);
        free(listed);
    }
}

// The begin entry: what the run is, and what a roll back may touch.
int beginEntry(int removal)
{
    NameList places = {}, services = {};
    addShortcutPlaces(&places, g_setup.descriptionIni);
    addShortcutPlaces(&places, g_setup.prevInstallIni);
    for (int i = 0; i < SETUP_MAX_SERVICES && g_setup.serviceTable[i].description; i++)
        addName(&services, g_setup.serviceTable[i].description->name);
    addRecordServices(&services, g_setup.prevInstallIni);
    const char* fields[] = {removal ? "removal" : "install", g_setup.installDir,      g_setup.prevInstallDir,
                            g_setup.regBasePath,          places.text ? places.text : "", services.text ? services.text : "",
                            g_setup.targets.registeredDir};
    int written = writeEntry(SETUP_JOURNAL_BEGIN, 7, fields, 0);
    free(places.text);
    free(services.text);
    return written;
}
} // namespace

int setupJournalDirectory(char dir[SETUP_PATH_SIZE])
{
    char windows[SETUP_PATH_SIZE];
    int known = g_setup.networkMode ? setupNGetWindowsDirectory(windows, SETUP_PATH_SIZE)
                                    : (int)GetWindowsDirectoryA(windows, SETUP_PATH_SIZE);
    // GetWindowsDirectoryA returns 0 on failure and the size it needs when the buffer is too
    // small, so a result that reaches the buffer size is a failure too.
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
    if (!beginEntry(removal)) {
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

// For C:\App\a.dll and "old" the first name of a run is C:\App\~qz00001.old. The count for
// lstrcpynA is the slash's index 6 plus 2, which copies the 7 characters up to and including the
// slash plus the NUL. The number grows with each call, so a name that was taken is not tried
// again.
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
    ReportSystemError(setupFormat(Localized("Cannot keep a copy of %s as %s (%u)!",
                                            "Невозможно сохранить копию файла %s как %s (%u)!"),
                                  path, kept, (unsigned)error),
                      error);
    return 0;
}

// Renames target to a free name of ours in its own directory, or in that of besideOf, and returns
// that name in kept. With names given, the check for a free name asks that set instead of the disk
// and looks up the last path part only, so the set must describe the directory that kept goes
// into. 0 leaves the reason as the last error.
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

// With a journal the file is only moved aside; deleteKeptFiles deletes it once the run is
// committed. Without one it is deleted at once. A file that is already missing is a success and
// gets no entry.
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
    if (keptLeftToRestart(path))
        setupNoteAtRestart(path, "is deleted");
}

void setupNoteAtRestart(const char* path, const char* what)
{
    g_setup.restartFiles++;
    setupLog("restart needed: %s %s at the next restart", path, what);
}

void setupNoteOwnCopyAtRestart(const char* path, const char* what)
{
    setupLog("at the next restart: %s %s (the setup's own copy; the product needs no restart)", path, what);
}

int setupJournalOwnDirectory(const char* dir, char out[SETUP_PATH_SIZE])
{
    char inside[SETUP_PATH_SIZE];
    // setupOwnNameBeside works from a file's path, so the made-up name x stands in for a file
    // within dir.
    if (!PathJoin(inside, sizeof inside, dir, "x", 0)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    for (int tries = 0; tries < SETUP_OWN_NAME_TRIES; tries++) {
        // The 2 leaves room for the backslash added after success and for the NUL.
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
        // The void matters here: without it a roll back would remove an empty directory of the
        // same name that someone else made.
        if (!voidedForAnotherName(GetLastError()))
            return 0;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return 0;
}

HANDLE setupJournalStageBeside(const char* target, DWORD attributes, char staged[SETUP_PATH_SIZE])
{
    for (int tries = 0; tries < SETUP_OWN_NAME_TRIES; tries++) {
        if (!setupOwnNameBeside(staged, target, "new")) {
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return INVALID_HANDLE_VALUE;
        }
        if (exists(staged))
            continue;
        if (!entry(SETUP_JOURNAL_RESTART, staged, target)) {
            SetLastError(ERROR_WRITE_FAULT);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE to = CreateFileA(staged, GENERIC_WRITE | WRITE_DAC | DELETE, 0, 0, CREATE_NEW, attributes, 0);
        if (to != INVALID_HANDLE_VALUE)
            return to;
        if (!voidedForAnotherName(GetLastError()))
            return INVALID_HANDLE_VALUE;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

namespace {
const WCHAR kSessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const WCHAR kPendingRenames[] = L"PendingFileRenameOperations";

// A name of the list as the path it stands for: the "!" before a target that
// is replaced and the "\\??\\" of the system's form taken off.
const WCHAR* pendingPath(const WCHAR* name)
{
    if (name[0] == L'!')
        name++;
    return wcsncmp(name, L"\\??\\", 4) ? name : name + 4;
}

// The system's list of renames at the next restart as it was read: the key
// (open for access), the value's type, its names, and where they end; the
// list has NULs beyond its end. A value that is not there reads as no names.
struct PendingList {
    HKEY key;
    DWORD type;
    WCHAR* list;
    WCHAR* end;
};

// ERROR_SUCCESS or the error; the list is freed with freePending either way.
LONG readPending(REGSAM access, PendingList* pending)
{
    memset(pending, 0, sizeof *pending);
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManager, 0, access, &pending->key);
    if (error != ERROR_SUCCESS) {
        pending->key = 0;
        return error;
    }
    DWORD size = 0;
    error = RegQueryValueExW(pending->key, kPendingRenames, 0, &pending->type, 0, &size);
    if (error == ERROR_FILE_NOT_FOUND)
        size = 0;
    else if (error != ERROR_SUCCESS)
        return error;
    // Room for two NULs more, should the value lack its own.
    pending->list = (WCHAR*)calloc(size / sizeof(WCHAR) + 3, sizeof(WCHAR));
    if (!pending->list)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (size)
        error = RegQueryValueExW(pending->key, kPendingRenames, 0, &pending->type, (BYTE*)pending->list, &size);
    pending->end = pending->list + size / sizeof(WCHAR);
    return error == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : error;
}

void freePending(PendingList* pending)
{
    free(pending->list);
    if (pending->key)
        RegCloseKey(pending->key);
}

// The target of the pair whose source is at p; null for a name without its
// pair at the end of the list.
WCHAR* pairTarget(WCHAR* p, const WCHAR* end)
{
    WCHAR* target = p + wcslen(p) + 1;
    return target < end ? target : 0;
}

int isPair(const WCHAR* source, const WCHAR* target, const WCHAR* from, const WCHAR* to)
{
    return !lstrcmpiW(pendingPath(source), from) && !lstrcmpiW(pendingPath(target), to);
}

// The list without the pair (from, to), written back as it was read
// otherwise; no pair left: the value goes. 1 = taken out, 0 = not there.
int dropPendingPair(const PendingList& pending, const WCHAR* from, const WCHAR* to)
{
    WCHAR* const list = pending.list;
    WCHAR* out = list;
    int found = 0;
    for (WCHAR* p = list; p < pending.end && *p;) {
        WCHAR* source = p;
        WCHAR* target = pairTarget(p, pending.end);
        if (!target) { // a name without its pair: it stays as it is
            memmove(out, source, (size_t)(pending.end - source) * sizeof(WCHAR));
            out += pending.end - source;
            break;
        }
        p = target + wcslen(target) + 1;
        size_t length = (size_t)(p - source);
        if (!found && isPair(source, target, from, to)) {
            found = 1;
            continue;
        }
        memmove(out, source, length * sizeof(WCHAR));
        out += length;
    }
    if (!found)
        return 0;
    *out = 0;
    LONG error = out == list ? RegDeleteValueW(pending.key, kPendingRenames)
                             : RegSetValueExW(pending.key, kPendingRenames, 0, pending.type, (const BYTE*)list,
                                              (DWORD)((out - list + 1) * sizeof(WCHAR)));
    if (error != ERROR_SUCCESS) {
        SetLastError((DWORD)error);
        return -1;
    }
    return 1;
}

int pendingPairThere(const PendingList& pending, const WCHAR* from, const WCHAR* to)
{
    for (WCHAR* p = pending.list; p < pending.end && *p;) {
        WCHAR* target = pairTarget(p, pending.end);
        if (!target)
            return 0;
        if (isPair(p, target, from, to))
            return 1;
        p = target + wcslen(target) + 1;
    }
    return 0;
}

// The pair (from, to) looked for in the list, or taken out of it: 1, 0 as
// it was there or not, -1 with the error as the last error.
int withPendingPair(const char* from, const char* to, int drop)
{
    WCHAR wideFrom[SETUP_PATH_SIZE], wideTo[SETUP_PATH_SIZE];
    if (!MultiByteToWideChar(CP_ACP, 0, from, -1, wideFrom, SETUP_PATH_SIZE) ||
        !MultiByteToWideChar(CP_ACP, 0, to, -1, wideTo, SETUP_PATH_SIZE))
        return -1;
    PendingList pending;
    LONG error = readPending(drop ? KEY_QUERY_VALUE | KEY_SET_VALUE : KEY_QUERY_VALUE, &pending);
    int result = error != ERROR_SUCCESS ? -1
                 : drop                 ? dropPendingPair(pending, wideFrom, wideTo)
                                        : pendingPairThere(pending, wideFrom, wideTo);
    freePending(&pending);
    if (error != ERROR_SUCCESS)
        SetLastError((DWORD)error);
    return result;
}
} // namespace

int setupRemovePendingRename(const char* from, const char* to) { return withPendingPair(from, to, 1); }

int setupPendingRenameThere(const char* from, const char* to) { return withPendingPair(from, to, 0); }

char* setupPendingRenames(int* count)
{
    *count = 0;
    PendingList pending;
    LONG error = readPending(KEY_QUERY_VALUE, &pending);
    char* names = 0;
    if (error == ERROR_SUCCESS) {
        // Each name as the path it stands for; a name of no pair at the end is left out.
        size_t room = (size_t)(pending.end - pending.list) * 2 + 2, at = 0;
        names = (char*)calloc(room, 1);
        for (WCHAR* p = pending.list; names && p < pending.end && *p;) {
            WCHAR* target = pairTarget(p, pending.end);
            if (!target)
                break;
            const WCHAR* pair[] = {p, target};
            for (const WCHAR* name : pair) {
                int n = WideCharToMultiByte(CP_ACP, 0, pendingPath(name), -1, names + at, (int)(room - at - 1), 0, 0);
                at += n ? (size_t)n : 1;
            }
            *count += 2;
            p = target + wcslen(target) + 1;
        }
        error = names ? ERROR_SUCCESS : ERROR_NOT_ENOUGH_MEMORY;
    }
    freePending(&pending);
    if (error != ERROR_SUCCESS)
        SetLastError((DWORD)error);
    return names;
}

void setupJournalClose() { closeJournal(); }

int setupJournalActive() { return s_file != INVALID_HANDLE_VALUE; }

int setupJournalReplace(const char* target, const char* kept) { return entry(SETUP_JOURNAL_REPLACE, target, kept); }
int setupJournalCreate(const char* path) { return entry(SETUP_JOURNAL_CREATE, path); }
int setupJournalTemp(const char* path) { return entry(SETUP_JOURNAL_TEMP, path); }
int setupJournalVoid() { return writeEntry(SETUP_JOURNAL_VOID, 0, 0, 0); }
int setupJournalFinishTree(const char* dir) { return entry(SETUP_JOURNAL_FINISH_TREE, dir); }
int setupJournalFinishEmpty(const char* dir) { return entry(SETUP_JOURNAL_FINISH_EMPTY, dir); }
int setupJournalFinishRegistration() { return writeEntry(SETUP_JOURNAL_FINISH_REGISTRATION, 0, 0, 0); }
int setupJournalMkdir(const char* dir) { return entry(SETUP_JOURNAL_MKDIR, dir); }
int setupJournalRmdir(const char* dir) { return entry(SETUP_JOURNAL_RMDIR, dir); }
int setupJournalServiceStop(const char* name) { return entry(SETUP_JOURNAL_SVC_STOP, name); }
int setupJournalServiceCreate(const char* name) { return entry(SETUP_JOURNAL_SVC_CREATE, name); }

// The dependency list is several strings with a NUL after each, so its size is passed explicitly
// and its NULs travel as %00; -1 lets the other fields end at their NUL. A DWORD has at most 10
// decimal digits, which fit in 12 bytes.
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

// Records the whole configuration as a remove entry, from which undoService can create the service
// again if it is missing. A service that does not exist needs no entry; one that may exist but
// cannot be read stops the caller with 0, since it could not be brought back.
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
    char* hex = data && RegQueryValueExA(opened, name, 0, &type, data, &size) == ERROR_SUCCESS ? hexOf(data, size) : 0;
    if (error == ERROR_SUCCESS)
        RegCloseKey(opened);
    int written = 0;
    if (!hex) {
        DWORD failed = error ? (DWORD)error : (DWORD)ERROR_NOT_ENOUGH_MEMORY;
        ReportSystemError(setupFormat(Localized("Cannot read registry value %s of %s (%u)!",
                                                "Невозможно прочитать значение реестра %s ключа %s (%u)!"),
                                      name, key, (unsigned)failed),
                          failed);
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
    char* hex = hexOf((const BYTE*)sd, size);
    if (!hex) {
        reportJournal(s_path, ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    int written = entry(SETUP_JOURNAL_DIRRULE, dir, hex);
    free(hex);
    return written;
}

unsigned setupJournalNotUndone(const JournalRestored* restored)
{
    return restored->damaged + restored->skipped + restored->failed;
}

int setupJournalCommit()
{
    if (!setupJournalActive())
        return 1;
    if (!entry(SETUP_JOURNAL_END, ""))
        return 0; // still open, for the roll back
    closeJournal();
    setupFaultPoint("commit"); // ended, and nothing of the roll forward done yet
    int ended;
    JournalRestored ignored = {};
    applyJournal(s_path, 0, &ended, &ignored, 0); // what is left goes at the next start
    if (ended == 2 && exists(s_path))
        s_held = CreateFileA(s_path, GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    return 1;
}

void setupJournalFinished()
{
    if (s_held == INVALID_HANDLE_VALUE)
        return;
    CloseHandle(s_held);
    s_held = INVALID_HANDLE_VALUE;
    removeJournal(s_path);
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
    applyJournal(s_path, 0, &ended, restored, 1);
    if (setupJournalNotUndone(restored))
        ReportError(setupFormat(
            Localized("The roll back could not undo %u entries of the run's journal (the log names each):\n%s"
                      "The journal is kept as %s%s%s.",
                      "Откат не смог отменить записей журнала установки: %u (каждая названа в протоколе):\n%s"
                      "Журнал сохранён как %s%s%s."),
            setupJournalNotUndone(restored), restored->first, restored->kept[0] ? restored->kept : "?",
            restored->keptCopies[0] ? Localized("; kept copies of files stay, such as in ", "; сохранённые копии файлов остаются, например в ") : "",
            restored->keptCopies));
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
        if (journal.count || journal.damaged)
            *found = 1;
        setupJournalFree(&journal);
    } else {
        *found = 1; // there, but unreadable: kept and told
    }
    int ended;
    int done = applyJournal(path, 1, &ended, restored, 1);
    if (*found && ended && !setupJournalNotUndone(restored))
        *found = ended == 2 ? 3 : 2;
    return done;
}

namespace {
int sameText(const char* a, const char* b) { return !lstrcmpiA(a, b); }

// a and b name the same directory, a final backslash aside.
int sameDir(const char* a, const char* b)
{
    size_t n = strlen(a), m = strlen(b);
    if (n && a[n - 1] == '\\')
        n--;
    if (m && b[m - 1] == '\\')
        m--;
    return n == m && n && CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, a, (int)n, b, (int)m) == CSTR_EQUAL;
}

// A full path in one spelling only: "D:\" or "\\server\share\" and plain
// names below it (no empty part, ".", "..", trailing dot or blank, device
// name), a final backslash allowed; not the root itself. \\?\ and \\.\ forms
// are not.
int plainFullPath(const char* path)
{
    size_t n = strlen(path), root = 0;
    if (n >= SETUP_PATH_SIZE)
        return 0;
    if (!PathIsDeviceForm(path)) // a device namespace is no full path
        root = PathRootLength(path);
    if (!root || path[root - 1] != '\\')
        return 0;
    char rest[SETUP_PATH_SIZE];
    strcpy(rest, path + root);
    size_t m = strlen(rest);
    if (m && rest[m - 1] == '\\')
        rest[--m] = 0;
    if (!m)
        return 0;
    for (char* part = rest;;) {
        char* slash = strchr(part, '\\');
        if (slash)
            *slash = 0;
        if (!lzIsBareFileName(part))
            return 0;
        if (!slash)
            return 1;
        part = slash + 1;
    }
}

int isDirPlace(const char* place) { return place[0] && place[strlen(place) - 1] == '\\'; }

// A place that a roll back may act in: a plain full path that is neither the
// Windows directory nor below or above it.
int placeAllowed(const char* place, const char* windows)
{
    if (!plainFullPath(place))
        return 0;
    return !windows[0] || (!sameDir(place, windows) && !PathLiesInside(place, windows) &&
                           !PathLiesInside(windows, place));
}

void addPlace(JournalScope* scope, const char* place, const char* windows)
{
    if (!place[0] || scope->placeCount >= SETUP_JOURNAL_MAX_PLACES)
        return;
    if (!placeAllowed(place, windows)) {
        setupLog("journal: begin names %s: not a place of the run, left out", place);
        return;
    }
    scope->places[scope->placeCount++] = place;
}

// Copies field into text at *at (with its NUL) and returns the copy.
char* copyField(JournalScope* scope, size_t* at, const char* field, int asDir)
{
    char* copy = scope->text + *at;
    strcpy(copy, field);
    *at += strlen(field) + 1;
    if (asDir && copy[0] && copy[strlen(copy) - 1] != '\\') {
        strcat(copy, "\\");
        (*at)++;
    }
    return copy;
}

// path names one of the scope's places or something below a directory of them.
int inPlaces(const JournalScope* scope, const char* path)
{
    for (int i = 0; i < scope->placeCount; i++) {
        const char* place = scope->places[i];
        if (isDirPlace(place) ? PathLiesInside(path, place) : plainFullPath(path) && sameText(path, place))
            return 1;
    }
    return 0;
}

// A name of ours ("~qz", 5 digits, "." and 3 characters), as the kept files
// and directories beside a place have.
int ownName(const char* name)
{
    if (strncmp(name, "~qz", 3) || strlen(name) != 12 || name[8] != '.')
        return 0;
    for (int i = 3; i < 8; i++)
        if (name[i] < '0' || name[i] > '9')
            return 0;
    return lzIsBareFileName(name);
}

// A kept entry of ours: in a place, or a name of ours beside one (a
// shortcut's folder keeps its items beside it in its special folder).
int keptOfPlaces(const JournalScope* scope, const char* path)
{
    if (inPlaces(scope, path))
        return 1;
    const char* slash = strrchr(path, '\\');
    if (!slash || !ownName(slash + 1) || !plainFullPath(path))
        return 0;
    char dir[SETUP_PATH_SIZE];
    lstrcpynA(dir, path, (int)(slash - path) + 1);
    for (int i = 0; i < scope->placeCount; i++) {
        char parent[SETUP_PATH_SIZE];
        lstrcpynA(parent, scope->places[i], SETUP_PATH_SIZE);
        size_t n = strlen(parent);
        if (n && parent[n - 1] == '\\')
            parent[--n] = 0;
        char* up = strrchr(parent, '\\');
        if (up) {
            *up = 0;
            if (sameDir(dir, parent))
                return 1;
        }
    }
    return 0;
}

// path is a directory of the places itself, or (onTheWay) a level above one.
int placeItself(const JournalScope* scope, const char* path, int onTheWay = 0)
{
    if (!plainFullPath(path))
        return 0;
    for (int i = 0; i < scope->placeCount; i++)
        if (isDirPlace(scope->places[i]) &&
            (sameDir(path, scope->places[i]) || (onTheWay && PathLiesInside(scope->places[i], path))))
            return 1;
    return 0;
}

// A directory of the run: a place, below one, or a level on the way to one
// (a run makes every level it needs).
int dirOfPlaces(const JournalScope* scope, const char* path)
{
    return inPlaces(scope, path) || placeItself(scope, path, 1);
}

int serviceOfScope(const JournalScope* scope, const char* name)
{
    if (scope->serviceCount < 0)
        return name[0] != 0;
    for (int i = 0; i < scope->serviceCount; i++)
        if (sameText(scope->services[i], name))
            return 1;
    return 0;
}

// key is level below or at one of the product's keys.
int keyOnTheWay(const JournalScope* scope, const char* key)
{
    const char* owns[] = {scope->valueKey, scope->programsKey};
    for (const char* own : owns) {
        size_t n = strlen(key);
        if (own[0] && n && (sameText(key, own) ||
                            (n < strlen(own) && own[n] == '\\' &&
                             CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, key, (int)n, own, (int)n) == CSTR_EQUAL)))
            return 1;
    }
    return 0;
}
} // namespace

void setupJournalScopeOf(const JournalEntry* begin, const char* setupDir, const char* value, JournalScope* scope)
{
    memset(scope, 0, sizeof *scope);
    char windows[SETUP_PATH_SIZE] = "";
    if (setupDir && strlen(setupDir) < SETUP_PATH_SIZE) {
        strcpy(windows, setupDir);
        size_t n = strlen(windows);
        if (n && windows[n - 1] == '\\')
            windows[--n] = 0;
        char* up = strrchr(windows, '\\');
        if (up)
            *up = 0;
        else
            windows[0] = 0;
    }
    size_t bytes = (setupDir ? strlen(setupDir) : 0) + SETUP_PROGRAMS_NAME_SIZE + (value ? strlen(value) : 0) + 8;
    for (int i = 1; begin && i < begin->count; i++)
        bytes += begin->sizes[i] + 2;
    scope->text = (char*)calloc(bytes, 1);
    if (!scope->text)
        return; // nothing is the run's
    size_t at = 0;
    const char* beginValue = begin && begin->count > 4 ? begin->fields[4] : "";
    scope->value = copyField(scope, &at, beginValue[0] ? beginValue : value ? value : "", 0);
    if (strchr(scope->value, '\\')) // a value name, never a path
        scope->value = "";
    strcpy(scope->valueKey, SETUP_REG_KEY);
    char name[SETUP_PROGRAMS_NAME_SIZE];
    if (scope->value[0]) {
        setupProgramsEntryNameOf(scope->value, name);
        PathJoin(scope->programsKey, sizeof scope->programsKey, SETUP_PROGRAMS_KEY, name, 0);
    }
    if (!begin) // nothing can be told the run's by its places or services
        return;
    int removal = begin->count > 1 && !strcmp(begin->fields[1], "removal");
    for (int i = 2; i <= 3 && i < begin->count; i++) {
        char* dir = copyField(scope, &at, begin->fields[i], 1);
        int placed = scope->placeCount;
        addPlace(scope, dir, windows);
        if (scope->placeCount > placed && (i == 3 || !removal))
            scope->serviceDirs[scope->serviceDirCount++] = dir;
        if (scope->placeCount > placed && i == 2)
            scope->installDir = dir;
        if (scope->placeCount > placed && i == 3)
            scope->previousDir = dir;
    }
    // The registered directory of an installation that the run moves: its
    // services are the product's, its files are not the run's to touch.
    if (begin->count > 7 && begin->fields[7][0] && plainFullPath(begin->fields[7]) &&
        scope->serviceDirCount < (int)(sizeof scope->serviceDirs / sizeof scope->serviceDirs[0]))
        scope->serviceDirs[scope->serviceDirCount++] = copyField(scope, &at, begin->fields[7], 1);
    if (begin->count > 5) {
        char* list = copyField(scope, &at, begin->fields[5], 0);
        for (char* place = list; place && *place;) {
            char* bar = strchr(place, SETUP_JOURNAL_LIST);
            if (bar)
                *bar = 0;
            addPlace(scope, place, windows);
            place = bar ? bar + 1 : 0;
        }
    }
    // The setup's own: the directory of the setup's copy that the entry in
    // the list of programs starts, below the setup's directory.
    char kept[SETUP_PATH_SIZE];
    if (setupDir && scope->value[0] && plainFullPath(setupDir) && PathJoin(kept, sizeof kept, setupDir, name, 1) &&
        scope->placeCount < SETUP_JOURNAL_MAX_PLACES)
        scope->places[scope->placeCount++] = copyField(scope, &at, kept, 1);
    scope->serviceCount = -1;
    if (begin->count > 6) {
        scope->serviceCount = 0;
        char* list = copyField(scope, &at, begin->fields[6], 0);
        for (char* service = list; service && *service && scope->serviceCount < SETUP_MAX_SERVICES * 2;) {
            char* bar = strchr(service, SETUP_JOURNAL_LIST);
            if (bar)
                *bar = 0;
            scope->services[scope->serviceCount++] = service;
            service = bar ? bar + 1 : 0;
        }
    }
}

void setupJournalScopeFree(JournalScope* scope)
{
    free(scope->text);
    memset(scope, 0, sizeof *scope);
}

int setupJournalEntryWithin(const JournalScope* scope, const JournalEntry* e)
{
    const JournalEntry& entry = *e;
    const char* a = field(entry, 1);
    if (isKind(entry, SETUP_JOURNAL_BEGIN) || isKind(entry, SETUP_JOURNAL_VOID) || isKind(entry, SETUP_JOURNAL_END))
        return 1;
    if (isKind(entry, SETUP_JOURNAL_REPLACE))
        return inPlaces(scope, a) && keptOfPlaces(scope, field(entry, 2));
    if (isKind(entry, SETUP_JOURNAL_CREATE))
        return inPlaces(scope, a);
    if (isKind(entry, SETUP_JOURNAL_RMDIR)) // a shortcuts' folder of the run, or one below it
        return inPlaces(scope, a) || placeItself(scope, a);
    if (isKind(entry, SETUP_JOURNAL_TEMP) || isKind(entry, SETUP_JOURNAL_OWNDIR))
        return keptOfPlaces(scope, a);
    if (isKind(entry, SETUP_JOURNAL_RESTART)) { // a copy under a name of ours, for a file of the places
        const char* slash = strrchr(a, '\\');
        return slash && ownName(slash + 1) && inPlaces(scope, a) && inPlaces(scope, field(entry, 2));
    }
    if (isKind(entry, SETUP_JOURNAL_MKDIR))
        return dirOfPlaces(scope, a);
    if (isKind(entry, SETUP_JOURNAL_DIRRULE)) // the installation directory that the run mends, or one below it
        return scope->installDir && (PathLiesInside(a, scope->installDir) ||
                                     (plainFullPath(a) && sameDir(a, scope->installDir)));
    if (isKind(entry, SETUP_JOURNAL_FINISH_TREE) || isKind(entry, SETUP_JOURNAL_FINISH_EMPTY)) {
        // within the installation directory or the previous one, or one of them itself
        const char* dirs[] = {scope->installDir, scope->previousDir};
        for (const char* dir : dirs)
            if (dir && plainFullPath(a) && (PathLiesInside(a, dir) || sameDir(a, dir)))
                return 1;
        return 0;
    }
    if (isKind(entry, SETUP_JOURNAL_FINISH_REGISTRATION))
        return scope->value[0] && scope->programsKey[0];
    if (isKind(entry, SETUP_JOURNAL_SVC_STOP) || isKind(entry, SETUP_JOURNAL_SVC_CREATE))
        return serviceOfScope(scope, a);
    if (isKind(entry, SETUP_JOURNAL_SVC_REMOVE)) // and the service made again runs a program of the product's
        return serviceOfScope(scope, a) &&
               setupBinaryInsideDirs(field(entry, 5), (DWORD)strtoul(field(entry, 2), 0, 10), scope->serviceDirs,
                                     scope->serviceDirCount);
    if (strcmp(a, "target")) // the registry of the target only
        return 0;
    const char* key = field(entry, 2);
    if (isKind(entry, SETUP_JOURNAL_REGVALUE))
        return (sameText(key, scope->valueKey) && scope->value[0] && sameText(field(entry, 3), scope->value)) ||
               (scope->programsKey[0] && sameText(key, scope->programsKey));
    if (isKind(entry, SETUP_JOURNAL_MKKEY))
        return keyOnTheWay(scope, key);
    if (isKind(entry, SETUP_JOURNAL_RMKEY))
        return sameText(key, scope->valueKey) || (scope->programsKey[0] && sameText(key, scope->programsKey));
    return 0; // a kind this setup does not know
}

int setupEarlierRunWaits(const char* names, int count, const char* installDir, const char* registeredDir,
                         char first[SETUP_PATH_SIZE])
{
    int waiting = 0;
    for (int i = 0; i + 1 < count; i += 2) {
        const char* source = names;
        const char* target = source + strlen(source) + 1;
        names = target + strlen(target) + 1;
        const char* slash = strrchr(source, '\\');
        if (!slash || !ownName(slash + 1) || lstrcmpiA(slash + 9, ".new") || !target[0])
            continue;
        if (!(installDir[0] && PathLiesInside(target, installDir)) &&
            !(registeredDir[0] && PathLiesInside(target, registeredDir)))
            continue;
        if (!waiting++)
            lstrcpynA(first, target, SETUP_PATH_SIZE);
    }
    return waiting;
}

int setupRefuseEarlierRunWaiting()
{
    int count = 0;
    char* names = setupPendingRenames(&count);
    if (!names) {
        DWORD error = GetLastError();
        ReportSystemError(setupFormat(Localized("Cannot read the list of files that wait for the next restart (%u)!",
                                                "Невозможно прочитать список файлов, ожидающих перезагрузки (%u)!"),
                                      (unsigned)error),
                          error);
        return 1;
    }
    char first[SETUP_PATH_SIZE] = "";
    int waiting = setupEarlierRunWaits(names, count, g_setup.targets.installDir, g_setup.targets.registeredDir, first);
    free(names);
    if (!waiting)
        return 0;
    setupLog("refused: %d files of an earlier run wait for the next restart, the first %s", waiting, first);
    ReportError(setupFormat(Localized("Files of an earlier run of the setup wait for the next restart (%s%s). "
                                      "Restart the machine, then run the setup again.",
                                      "Файлы предыдущего запуска установки ожидают перезагрузки (%s%s). "
                                      "Перезагрузите компьютер, затем запустите установку снова."),
                            first, waiting > 1 ? "..." : ""));
    return 1;
}

namespace {
// What a cut leaves of the line it was writing: a part of the line (perhaps
// its CR), then perhaps NUL bytes where the file grew before its data came.
// Nothing below 0x20 but TAB, as every written line.
int tornTail(const char* p, size_t n)
{
    while (n && !p[n - 1])
        n--;
    if (n && p[n - 1] == '\r')
        n--;
    for (size_t i = 0; i < n; i++)
        if ((unsigned char)p[i] < 0x20 && p[i] != '\t')
            return 0;
    return 1;
}

// The next CR LF at or after p, before stop; null when none (NULs are looked past).
char* lineEnd(char* p, const char* stop)
{
    for (; p + 1 < stop; p++)
        if (p[0] == '\r' && p[1] == '\n')
            return p;
    return 0;
}

void readEntry(char* p, size_t n, int number, JournalEntry* e)
{
    p[n - 9] = 0;
    e->line = number;
    for (char* f = p; f && e->count < SETUP_JOURNAL_MAX_FIELDS; e->count++) {
        char* tab = strchr(f, '\t');
        if (tab)
            *tab = 0;
        e->fields[e->count] = f;
        e->sizes[e->count] = unescape(f);
        f = tab ? tab + 1 : 0;
    }
}
} // namespace

int setupJournalRead(const char* path, JournalContents* contents)
{
    memset(contents, 0, sizeof *contents);
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE_VALUE)
        return 0;
    DWORD high = 0, size = GetFileSize(file, &high), got = 0;
    if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
        CloseHandle(file);
        return 0;
    }
    contents->damagedLines = (int*)calloc(1, sizeof(int));
    if (high || size > (DWORD)SETUP_JOURNAL_MAX_BYTES) { // never read: the whole is damaged
        CloseHandle(file);
        if (!contents->damagedLines)
            return 0;
        contents->damaged = 1;
        return 1;
    }
    char* text = (char*)malloc(size + 1);
    int read = text && contents->damagedLines && ReadFile(file, text, size, &got, 0) && got == size;
    CloseHandle(file);
    contents->text = text;
    if (!read) {
        setupJournalFree(contents);
        return 0;
    }
    text[size] = 0;
    int lines = 1;
    for (DWORD i = 0; i + 1 < size; i++)
        lines += text[i] == '\r' && text[i + 1] == '\n';
    free(contents->damagedLines);
    contents->entries = (JournalEntry*)calloc((size_t)lines, sizeof(JournalEntry));
    contents->damagedLines = (int*)calloc((size_t)lines, sizeof(int));
    contents->damagedText = (char**)calloc((size_t)lines, sizeof(char*));
    if (!contents->entries || !contents->damagedLines || !contents->damagedText) {
        setupJournalFree(contents);
        return 0;
    }
    char* stop = text + size;
    int number = 0;
    for (char* p = text, *end; p < stop; p = end + 2) {
        number++;
        end = lineEnd(p, stop);
        if (!end) { // the last line without CR LF: torn by a cut, unless it is no part of a line
            if (!tornTail(p, (size_t)(stop - p))) {
                contents->damagedText[contents->damaged] = p;
                contents->damagedLines[contents->damaged++] = number;
            }
            break;
        }
        size_t n = (size_t)(end - p);
        if (memchr(p, 0, n) || !soundLine(p, n)) {
            *end = 0;
            contents->damagedText[contents->damaged] = p;
            contents->damagedLines[contents->damaged++] = number;
        } else
            readEntry(p, n, number, &contents->entries[contents->count++]);
    }
    return 1;
}

void setupJournalFree(JournalContents* contents)
{
    free(contents->damagedText);
    free(contents->damagedLines);
    free(contents->entries);
    free(contents->text);
    memset(contents, 0, sizeof *contents);
}
