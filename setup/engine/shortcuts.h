// Start Menu shortcuts: the install step that creates them, the keys of a
// shortcut section that creation and uninstallation both read, and the
// deletion of a shortcut or of its folder below a Windows special folder.
#pragma once
#include <windows.h>

// Step of the install sequence: every [Start Menu] entry of the description.
// 1 = all made or skipped; 0 = one failed (message shown).
int instCreateShortcuts();

// The shortcut path below its special folder (without ".lnk", empty = none)
// and the CSIDL of that folder (-1 = none) of one shortcut section, under the
// keys that the language, the trademark and the Windows family choose.
void shcReadItem(const char* ini, const char* section, char path[260], int* csidl);

// Deletes the shortcut (kind 0) or the empty folder (kind nonzero) at a path
// relative to special folder csidl, never through a link. 1 = deleted; 0 =
// failed with the system error code in *error (when given), 0 when the
// special folder was not found (its message shown).
int shcDeleteItem(const char* relative, int csidl, DWORD* error, int kind);
