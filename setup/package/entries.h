// Directory entries opened where they stand, never through a link: the setup
// deletes and replaces files in places other users may have prepared (a drive
// root, an installation directory), so an entry is only acted on through a
// handle whose own name is the name that was asked for. Windows only.
#pragma once
#include <windows.h>

// Opens the entry at path (a full wide path) without following a final link,
// for deletion or (forDeletion 0) only to hold it: either way nobody else may
// rename or delete it while the handle is open. expectedName: the
// volume-relative name the entry must have ("\dir\name"); null takes it from
// the path. A link whose target the system opens instead (there is no other
// way to open it) has another name and is refused with ERROR_CANT_ACCESS_FILE.
// attributes: those of what was opened.
HANDLE lzwOpenEntry(const WCHAR* path, const WCHAR* expectedName, int forDeletion, DWORD* attributes);
// The volume-relative name that a full path opens: "\dir\name" for
// "D:\dir\name", "\server\share\dir" for "\\server\share\dir"; null for other forms.
const WCHAR* lzwVolumeRelative(const WCHAR* full);
// The volume-relative name of an open entry, at most size characters with the
// terminator; 0 when it cannot be read or is longer.
int lzwEntryName(HANDLE entry, WCHAR* name, DWORD size);
// Deletes the entry behind the handle (clearing a read-only attribute first)
// when the handle is closed, and closes it. 1 = marked for deletion.
int lzwDeleteAndClose(HANDLE entry, DWORD attributes);
// Removes whatever stands at an ANSI path without following a link there: a
// file or a link is deleted as such (a link that can only be opened through
// to its target is left alone and counts as a failure). 1 = nothing remains.
int lzwRemoveFileEntry(const char* path);
