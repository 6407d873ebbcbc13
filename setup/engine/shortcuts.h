// Start Menu shortcuts: the install step that creates them, the file of an
// item and whose it is, and the deletion of a shortcut or of its folder
// below a Windows special folder.
#pragma once
#include "base/state.h"
#include <windows.h>

// Step of the install sequence: every [Start Menu] entry of the description.
// 1 = all made or skipped; 0 = one failed (message shown).
int instCreateShortcuts();

// The full path of the item's .lnk file below its special folder, and the
// length of the folder's part of it (with its backslash). 0 when the folder
// is not found (its message shown) or the name is not sound.
int shcItemFile(const char* relative, int csidl, char path[SETUP_PATH_SIZE], size_t* folderLength);

enum ShcOwner { SHC_MISSING, SHC_OURS, SHC_FOREIGN };
// Whose the shortcut file at path is: SHC_OURS for a shell link whose target
// (as the shell starts it, variables expanded) lies inside dir; SHC_FOREIGN
// for a link pointing elsewhere, a file that is no shell link, or a link or
// junction of the file system standing at the path (never read through);
// SHC_MISSING when nothing stands there. target: the shell link's target,
// empty when none could be read. COM must be initialised.
int shcShortcutOwner(const char* path, const char* dir, char target[SETUP_PATH_SIZE]);

// Deletes the shortcut (kind 0) or the empty folder (kind nonzero) at a path
// relative to special folder csidl, never through a link. 1 = deleted; 0 =
// failed with the system error code in *error (when given), 0 when the
// special folder was not found (its message shown).
int shcDeleteItem(const char* relative, int csidl, DWORD* error, int kind);
