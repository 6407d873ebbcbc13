// The uninstallation: removes the installation that the registry names, as
// its installed description (g_setup.prevInstallIni) lists it: services,
// running programs, Start Menu items, files, the registration value. With
// g_setup.removalEnabled clear it is a dry run that deletes nothing.
#pragma once
#include "driver/state.h"

// The whole sequence, as the maintenance page runs it: 1 = removed (also
// when the registry step reported an error); 0 = stopped or not confirmed
// (the step that stopped has shown why).
int setupUninstall();

// Its steps in their order. Each shows its own messages.
int uninstCheckServices();   // 1 = every listed service installed is the installation's own
int uninstRemoveServices();  // 1 = every listed service gone or skipped
int uninstWaitForPrograms(); // 1 = no program of the product runs; 0 = the user gave up
int uninstCleanStartMenu();  // 0 only when the Start Menu folder could not be removed
int uninstRemoveFiles();     // 1 = files removed; 0 = stopped
void uninstCleanRegistry();

// One [Start Menu] line of the installed description ini: its shortcut is
// deleted (a missing one counts as deleted) and its folder remembered for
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
