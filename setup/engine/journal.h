// The journal of a run: every change that an installation makes to the
// target is written down, and flushed, before it is made, so that a run that
// stops (a failed step, a No, a kill or a power cut) can be undone, at once
// or at the next start.
//
// The journal is a text file of ours, SETUP_JOURNAL_FILE in
// <Windows directory of the target>\QzSetup\ (in network mode reached through
// the administrative share). Each entry is one line: its fields separated by
// TAB, then "*", the CRC-32 of what stands before the "*" in 8 hex digits,
// and CR LF. A byte below 0x20 or a "%" in a field is written as "%" and two
// hex digits. A reader reads every line: one without its "*" and CRC, or
// with a wrong one, is damaged; only a last line without CR LF (NUL bytes
// after it aside) is where a run was cut while it wrote an entry, whose
// change was never made. A journal larger than SETUP_JOURNAL_MAX_BYTES is
// damaged as a whole and never read.
#pragma once
#include "base/messages.h"
#include "base/state.h"

#define SETUP_JOURNAL_DIR "QzSetup"
#define SETUP_JOURNAL_FILE "journal.log"

// The first field of an entry, its kind; the fields after it:
#define SETUP_JOURNAL_BEGIN "begin"     // "install" or "removal", installation dir, previous installation dir,
                                        // the product's registry value, the run's other places ("|" between
                                        // them: a directory with its final backslash, a file without), the
                                        // product's services ("|" between them), the registered dir
#define SETUP_JOURNAL_REPLACE "replace" // target, where the old file is kept
#define SETUP_JOURNAL_CREATE "create"   // a file that did not exist
#define SETUP_JOURNAL_TEMP "temp"       // a new file under a temporary name of ours
#define SETUP_JOURNAL_MKDIR "mkdir"     // a directory that did not exist
#define SETUP_JOURNAL_RMDIR "rmdir"     // an empty directory that the run removes
#define SETUP_JOURNAL_SVC_STOP "svc-stop"     // a service that ran and is stopped
#define SETUP_JOURNAL_SVC_REMOVE "svc-remove" // name, type, start type, error control, binary path,
                                              // display name, dependencies, load order group, account
#define SETUP_JOURNAL_SVC_CREATE "svc-create" // a service that the run creates
#define SETUP_JOURNAL_REGVALUE "regvalue"     // root, key, value name, "none" or type and data in hex
#define SETUP_JOURNAL_MKKEY "mkkey"           // root, a registry key that did not exist
#define SETUP_JOURNAL_RMKEY "rmkey"           // root, an empty registry key that the run removes
#define SETUP_JOURNAL_OWNDIR "owndir"         // a directory of ours for kept and new files, gone at the end
#define SETUP_JOURNAL_DIRRULE "dirrule"       // a directory whose owner and rule the run mends, the old
                                              // descriptor (self-relative, owner and DACL) in hex
#define SETUP_JOURNAL_RESTART "restart"       // a new copy of ours beside a file in use, the file it
                                              // replaces at the next restart
#define SETUP_JOURNAL_VOID "void"             // the entry before it was not carried out
#define SETUP_JOURNAL_END "end"               // the run ended well
// A full removal's tail, written before its end and carried out after it:
// the journal goes once the tail is done, and a start that finds an ended
// journal still holding these completes them.
#define SETUP_JOURNAL_FINISH_TREE "finish-tree"   // a tree deleted whole (its links as links)
#define SETUP_JOURNAL_FINISH_EMPTY "finish-empty" // a directory removed once empty
#define SETUP_JOURNAL_FINISH_REGISTRATION "finish-registration" // the registry value, the entry in
                                                                // the list of programs, the kept setup
#define SETUP_JOURNAL_LIST '|'                // between the names of a list field (in no file or service name)
// The largest journal a reader takes; a larger one is damaged.
enum { SETUP_JOURNAL_MAX_BYTES = 64 << 20 };
// A damaged journal is kept beside the journal as "journal-damaged-<n>.log",
// n the first number free (up to SETUP_JOURNAL_KEPT_TRIES).
#define SETUP_JOURNAL_DAMAGED_FORMAT "journal-damaged-%u.log"
enum { SETUP_JOURNAL_KEPT_TRIES = 1000 };

// <Windows directory of the target>\QzSetup\; 0 when it cannot be told.
int setupJournalDirectory(char dir[SETUP_PATH_SIZE]);

// Begins the journal of this run in dir (a directory path with its final
// backslash; null: setupJournalDirectory). The directory is made under the
// directory-tree rule; one that exists must have no link on the way and
// belong to the administrators. 1 = the journal is open; 0 after the message
// (the run must not change anything). Sets g_setup.journalBegun.
int setupJournalBegin(const char* dir, int removal);
// 1 while this run's journal is open.
int setupJournalActive();
// Lets go of the open journal and leaves it where it is, as a run that is
// cut short leaves it for the next start.
void setupJournalClose();

// Entries. Each is written and flushed before the change it describes; 1 =
// written, or no journal is open; 0 after the message: the change must not
// be made.
int setupJournalReplace(const char* target, const char* kept);
int setupJournalCreate(const char* path);
int setupJournalTemp(const char* path);
// The last entry was not carried out (its create found the name taken): a
// roll back and the commit pass it by.
int setupJournalVoid();
int setupJournalMkdir(const char* dir);
int setupJournalRmdir(const char* dir);
int setupJournalServiceStop(const char* name);
struct SavedService;
int setupJournalServiceRemove(const SavedService* saved);
int setupJournalServiceCreate(const char* name);
// The installed service's whole configuration, read from the service
// manager, before the run removes it (one that is not installed needs none).
int setupJournalServiceConfig(const char* name);
// The value's present state (its type and data, or that there is none) is
// read and written down; root is g_setup.registryRoot or a predefined key.
int setupJournalRegistryValue(HKEY root, const char* key, const char* name);
// A key that the run is about to make (a roll back removes it once it holds
// neither values nor subkeys), and an empty key that it is about to remove
// (a roll back makes it again, before the values go back into it).
int setupJournalMakeKey(HKEY root, const char* key);
int setupJournalRemoveKey(HKEY root, const char* key);
// A directory's owner and access rule (sd, self-relative, size bytes), before
// the run mends them: a roll back puts them back (only for the installation
// directory of the journal's begin or a directory below it).
int setupJournalDirectoryRule(const char* dir, PSECURITY_DESCRIPTOR sd, DWORD size);

// The full removal's tail (before the commit): a tree it deletes whole, a
// directory it removes once empty, then its registration.
int setupJournalFinishTree(const char* dir);
int setupJournalFinishEmpty(const char* dir);
int setupJournalFinishRegistration();
// The run has carried out the tail that its committed journal names (or
// shown why not): the journal goes. Nothing when no such journal waits.
void setupJournalFinished();

// The next name of ours beside a target: "~qz<number>.<kind>" in its
// directory ("new" for a copy before it goes into place, "old" for the old
// file kept until the run has ended well). The numbers count on through a
// run (from 1 again after setupOwnNumbersRestart), so that thousands of kept
// files in one directory each find a free name at the first or a few tries;
// a caller gives up after SETUP_OWN_NAME_TRIES names in a row that are taken.
// 0 when it does not fit.
int setupOwnNameBeside(char out[SETUP_PATH_SIZE], const char* target, const char* kind);
void setupOwnNumbersRestart();
enum { SETUP_OWN_NAME_TRIES = 1000 };
// A new directory of ours in dir (a path with its final backslash), made
// under the directory-tree rule and written down first: the roll back and the
// commit remove it once the files in it are gone. out: its path with the
// final backslash. 1 = made; else 0 with the error as the last error.
int setupJournalOwnDirectory(const char* dir, char out[SETUP_PATH_SIZE]);
// Before a file is changed in place: a copy of it is kept beside it (a file
// that is not there is written down as created). 1 = kept, or no journal is
// open; 0 after the message.
int setupJournalKeepCopy(const char* path);

// Moves the entry at target (a link as a link) aside to a kept name of ours
// beside besideOf (null: beside target), in the journal first, so that a
// roll back puts it back and the commit deletes it. names (may be null) are
// the names of that directory as listed before: a name of ours that was not
// there is taken at once, without looking it up. 1 = moved, kept names it;
// else 0 with the error as the last error.
struct NameSet;
int setupJournalMoveAside(const char* target, const char* besideOf, char kept[SETUP_PATH_SIZE],
                          const NameSet* names = 0);
// Removes the entry at path (a missing one counts as removed): with a
// journal open it goes aside to a kept name; without one it is deleted.
// 1 = gone; else 0 with the error as the last error.
int setupJournalRemoveFile(const char* path);

// Deletes a kept old file, or, when a running program still holds it, marks
// it to go at the next restart.
void setupRemoveKeptFile(const char* path);

// A new file of ours beside target, for a file in use that it replaces at
// the next restart: the journal names both (SETUP_JOURNAL_RESTART) before
// the file is created (CREATE_NEW, never through a link; another name when
// one is taken). The commit leaves it; a roll back deletes it and takes its
// pair out of the system's list of renames at the restart. staged: its path.
// INVALID_HANDLE_VALUE with the error as the last error.
HANDLE setupJournalStageBeside(const char* target, DWORD attributes, char staged[SETUP_PATH_SIZE]);
// Takes exactly the pair (from, to) out of the list of renames that the
// system carries out at the next restart (PendingFileRenameOperations),
// every other pair staying as it is. 1 when it was there and is gone, 0 when
// it was not there, -1 with the error as the last error.
int setupRemovePendingRename(const char* from, const char* to);
// The run leaves path to the next restart (what: the log's words, "is
// replaced", "is deleted"): counted in g_setup.restartFiles and logged.
void setupNoteAtRestart(const char* path, const char* what);
// The kept copy of the setup (or its directory) that a removal could only
// leave to the next restart: the running setup itself, as a removal from it
// always is. Logged only: the product needs no restart for it, so it makes
// no run end with the restart code.
void setupNoteOwnCopyAtRestart(const char* path, const char* what);

// What a roll back put back, and what it could not undo: each of the latter
// is logged by its line.
struct JournalRestored {
    unsigned files;    // files back from their kept copies, created files removed
    unsigned services; // services removed, created again or started again
    unsigned damaged;  // damaged lines (a journal that cannot be read at all counts 1)
    unsigned skipped;  // sound entries that name what is not the run's
    unsigned failed;   // sound entries whose undo failed
    unsigned finished; // entries of a full removal's tail completed
    char kept[SETUP_PATH_SIZE];     // the damaged journal kept under this name; empty: none
    char keptCopies[SETUP_PATH_SIZE]; // a directory that still holds kept copies; empty: none
    char first[SETUP_SHORT_MESSAGE_CHARS + 1]; // the first entries not undone, one a line, for the box
};
// Entries not undone in all.
unsigned setupJournalNotUndone(const JournalRestored* restored);
// The run ended well: the end entry, then the kept old files are deleted (one
// still loaded by a running program at the next restart), then the journal
// goes (one with a removal's tail stays, held, until setupJournalFinished). 1 = done or no journal open; 0 when the end entry cannot be written
// (shown): the journal stays open for the roll back.
int setupJournalCommit();
// Undoes the open journal of this run, newest entry first, and removes it.
// One that could not be undone whole is kept (SETUP_JOURNAL_DAMAGED_FORMAT)
// with every kept copy, and a box says what was left. 1 = rolled back; 0
// when no journal was open.
int setupJournalRollBack(JournalRestored* restored);

// At start-up: a journal left behind in dir (null: setupJournalDirectory) by
// a run that did not end is rolled back; one whose run ended (cut while it
// deleted the kept copies) only finishes that, and the tail of a full
// removal that it still names (the trees only within begin's installation
// or previous directory) is carried out. A damaged journal has what
// reads sound undone and is kept with its kept copies; so is one with an
// entry skipped or failed (setupJournalNotUndone). *found: 0 none, 1 rolled
// back, 2 finished, 3 a removal's tail completed. 1 = done (also when there was none); 0 after the message
// when the directory is refused or the journal can be neither removed nor kept.
int setupJournalRecover(const char* dir, int* found, JournalRestored* restored);

// A journal as a reader finds it: every sound entry, and the lines that are damaged.
enum { SETUP_JOURNAL_MAX_FIELDS = 12 };
struct JournalEntry {
    int count; // fields, the kind among them
    char* fields[SETUP_JOURNAL_MAX_FIELDS];
    DWORD sizes[SETUP_JOURNAL_MAX_FIELDS]; // bytes of each field (a field may hold NULs)
    int line;                              // its line in the journal, from 1
};
struct JournalContents {
    char* text;
    int count;
    JournalEntry* entries;
    int damaged;      // damaged lines (the whole of a journal too large counts 1)
    int* damagedLines; // their numbers, from 1 (0: the whole journal)
    char** damagedText; // each damaged line's text (up to its CR LF), or null
};
// 1 = read (count and damaged may be 0); 0 when the file cannot be read.
int setupJournalRead(const char* path, JournalContents* contents);
void setupJournalFree(JournalContents* contents);

// What a roll back may touch, from the journal's begin entry: the places of
// the run (the installation directory and the previous one, the other
// places that begin lists, the directory of the setup's kept copy), the
// product's services and its registry value. A place refused here (not a
// full path of plain names, a drive root, the Windows directory, below it or
// above it) is left out. begin: null when the begin entry is damaged
// (nothing is then the run's but the product's registry value). setupDir:
// <Windows directory>\QzSetup\ of the target (setupJournalDirectory; null:
// none). value: the product's registry value when begin names none (a
// journal of an earlier version).
enum { SETUP_JOURNAL_MAX_PLACES = 64 };
struct JournalScope {
    const char* places[SETUP_JOURNAL_MAX_PLACES]; // a directory ends in a backslash, a file does not
    int placeCount;
    const char* installDir;     // the installation directory (its access rule the run may mend); null: none
    const char* previousDir;    // the previous one (a removal's); null: none
    const char* serviceDirs[3]; // the installation directories and the registered one, for the services' programs
    int serviceDirCount;
    const char* services[SETUP_MAX_SERVICES * 2];
    int serviceCount; // -1: begin lists none (an earlier version): the programs decide alone
    const char* value;
    char valueKey[SETUP_PATH_SIZE];    // SETUP_REG_KEY
    char programsKey[SETUP_PATH_SIZE]; // the product's entry in the list of installed programs
    char* text; // the copies the lists point into
};
void setupJournalScopeOf(const JournalEntry* begin, const char* setupDir, const char* value, JournalScope* scope);
void setupJournalScopeFree(JournalScope* scope);
// 1 when the entry names only things of the scope (an entry that changes
// nothing counts as within); 0 when its undo must be skipped.
int setupJournalEntryWithin(const JournalScope* scope, const JournalEntry* entry);
