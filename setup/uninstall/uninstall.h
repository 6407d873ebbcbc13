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
// under a sound name, no link on the way, and the folder to remove left
// empty once the installation's own shortcuts are gone.
int uninstCheckStartMenu();

// The description that the removal reads the product's services and Start
// Menu items from: the installed record, or, when that is gone or damaged,
// the setup's own description (unpacked for it by setupUninstall).
const char* uninstListingIni();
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
// A full removal's last part, the whole installation directory with the
// user's data: no roll back brings it back, so within the removal's journal
// it runs after the commit. 1 = gone; 0 = what stays is shown.
int uninstRemoveDirectory();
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
