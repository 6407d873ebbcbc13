// The uninstallation: removes the installation that the registry names, as
// its installed description (g_setup.prevInstallIni) lists it: services,
// running programs, Start Menu items, files, the registration value. With
// g_setup.removalEnabled clear it is a dry run that deletes nothing.
#pragma once
#include "base/state.h"

// The whole sequence, as the maintenance page runs it: 1 = removed (also
// when the registry step reported an error); 0 = stopped or not confirmed
// (the step that stopped has shown why).
int setupUninstall();

// The removal's checks, all made before its first deletion (the steps check
// again at their turn): 1 = go on; 0 = refused (shown), nothing changed.
int uninstCheckAll();
// The file list: every path below the installation directory, no link or
// junction on the way to a listed file nor at its place.
int uninstCheckFiles();
// The Start Menu items: each in an allowed special folder (shcFolderAllowed)
// under a sound name, no link on the way nor at the folder to remove.
int uninstCheckStartMenu();

// The description that the removal reads the product's services and Start
// Menu items from: the installed record, or, when that is gone or damaged,
// the setup's own description (unpacked for it by setupUninstall).
const char* uninstListingIni();
// Without a sound record the setup's package is unpacked for its
// description; 0 when it cannot be (the unpacking has shown why).
int uninstReadOwnDescription();
// Fixes uninstListingIni for the whole of one removal, before its steps move
// the record aside.
struct UninstListingFixed {
    UninstListingFixed();
    ~UninstListingFixed();
};
// What the removal does with an installed service of a name that its list
// gives (fromRecord: the installed record's list, else the setup's own
// description's); ours as setupSvcIsOurs gives it for the registered
// directory (1 ours, 0 not installed, -1 elsewhere or unreadable);
// binaryKnown: its program could be read. Decided on its arguments alone.
enum { UNINST_SVC_PASS, UNINST_SVC_REMOVE, UNINST_SVC_REFUSE };
int uninstServiceVerdict(int fromRecord, int ours, int binaryKnown);

// Its steps in their order. Each shows its own messages.
int uninstCheckServices();   // 1 = every listed service installed is the installation's own
int uninstRemoveServices();  // 1 = every listed service gone or skipped
int uninstWaitForPrograms(); // 1 = no program of the product runs; 0 = the user gave up
int uninstCleanStartMenu();  // 0 only when the Start Menu folder could not be removed
int uninstRemoveFiles();     // 1 = files removed; 0 = stopped
// A full removal's last part, the user's data: no roll back brings it back,
// so within the removal's journal it runs after the commit. The trees that
// uninstPlanTrees allows go whole; what stays of the installation directory
// is named (a box, and the log). 1 = done; 0 = a tree that could not go
// whole is shown.
int uninstRemoveDirectory();
// Before the commit: the journal names what uninstRemoveDirectory and the
// registry step will delete after it (SETUP_JOURNAL_FINISH_*). 1 = written.
int uninstJournalTail();
// Which directories a full removal deletes as whole trees. base: the
// installation directory without its final backslash; created: the record's
// list of the directories that the installations made, relative to base
// ("." base itself), NUL-terminated and ended by an empty one, or null when
// the record predates the list; skeleton: the description's data directories
// relative to base, ended by a null. Base alone when it was made; else every
// data directory and every made directory below base, only the topmost of
// those inside one another. A listed path that leads out is passed over.
struct RemovalTrees {
    char* trees; // full paths, NUL-terminated, ended by an empty one; free()
    int baseMade; // the installations made base: it goes with all it holds
    int byContent; // no list: base goes only when nothing else is left in it
};
int uninstPlanTrees(const char* base, const char* created, const char* const* skeleton, RemovalTrees* plan);
void uninstCleanRegistry();
// The entry in Windows' list of installed programs and the kept copy of the
// setup (engine.h): the values and then the empty key, in the journal first;
// the copy aside within the journal, else deleted, or at the next restart
// when a program runs it. Failures are shown; nothing else depends on them.
void uninstRemoveProgramsEntry();
// After the commit: the kept copy's directory, at the next restart when the
// copy waits for it there.
void uninstRemoveKeptSetupDir();

// One [Start Menu] line of the installed description ini: its shortcut is
// deleted when it is the installation's own (a missing one counts as
// deleted; another file stays, with a note) and its folder remembered for
// uninstCleanStartMenu. 1 = done or nothing to do; 0 = failed (shown).
int uninstDeleteShortcut(const char* ini, const char* line);

// The files that [Files] of ini lists below base (a directory without its
// trailing backslash), resolved and checked, in list order: NUL-terminated
// paths ended by an empty one, released with free(). Null when the list
// cannot be made or a path is refused; nothing is deleted either way.
char* uninstListFiles(const char* ini, const char* base);

// An error box of the steps: MB_ICONERROR, owned by g_setup.ownerWindow.
void uninstShowError(const char* caption, const char* text);
// The same for the Start Menu and registry messages: their caption, the
// text cut to 511 characters.
void uninstReportCleanup(const char* text);
