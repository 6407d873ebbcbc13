// The engine's directory helpers: making a directory path, removing a tree
// without leaving it, a fresh directory, the free space of a disk.
#pragma once
#include "base/state.h"

// Makes path and every missing level above it under the directory-tree rule.
// Each level it is about to make goes first to the note that a caller set
// (the run's journal while it is open); a note that answers 0 stops it with
// ERROR_WRITE_FAULT.
int CreateDirectoryPath(const char* path);
typedef int (*DirectoryLevelNote)(const char* level);
void setupNoteNewDirectories(DirectoryLevelNote note); // 0: none
// CreateDirectoryPath of base + backslash + relative (an empty base adds none).
int CreateSubDirectory(const char* base, const char* relative);
// Every level that CreateDirectoryPath made in this process, in the order
// made (a level that was there already is not among them): NUL-terminated
// paths without a final backslash, ended by an empty one; never null.
const char* setupDirectoriesMade();
// Removes a directory with everything in it, or a link at the path as a link.
// It never leaves its tree: links inside are removed as links and never
// entered, names are taken as the system holds them (never through the ANSI
// code page), and an entry that can only be opened through to another place
// stays, so that its directory is reported as not removed. Nonzero = removed.
int DeleteTree(const char* path);
// DeleteTree that, when something stays, names the first entry that could
// not be removed (its path, cut to SETUP_PATH_SIZE) and its error.
int DeleteTreeNoting(const char* path, char left[SETUP_PATH_SIZE], DWORD* error);
// Makes a new, empty directory at path under the directory-tree access rule,
// removing (never following) whatever stands there first. 1 = made.
int CreateFreshDirectory(const char* path);
DWORD setupGetFreeSpaceKB(const char* root);

// The names in one directory as one enumeration found them. A name that was
// not there is a hint that it is free, which only a create that fails when
// the name is taken (CREATE_NEW, a move without replacing) may act on; the
// hint spares the look-up of a missing name, which some file systems answer
// only by reading the whole directory. Names are compared without letter
// case, as the system compares them.
struct NameSet;
// Null when the directory cannot be read (base/names.h frees the set).
NameSet* setupListDirNames(const char* dir);
// 1 when name was there, or cannot be told (no list); 0 when it was not.
int setupDirNameTaken(const NameSet* names, const char* name);
