// The package tool's few calls that differ between Windows (ANSI Win32, like
// the package library) and POSIX: directory listing and temporary
// directories, replacing a file, whether standard error is a terminal, and
// the conversion of names between this system and packages.
#pragma once
#include <stdint.h>
#include <string>
#include <vector>

enum PathKind { KIND_NONE, KIND_FILE, KIND_DIR, KIND_LINK, KIND_OTHER };

// What the path names, following links: nothing, a plain file, a directory, or something else.
int pathKind(const std::string& path);
// What the entry at the path is itself, a link never followed: KIND_LINK for
// a symbolic link, and on Windows for any reparse point (a junction, a mount
// point) and a file that opens as another one (how Wine shows a linked file).
int entryKind(const std::string& path);
// The size of the plain file at the path; 0 when it cannot be read.
int fileSize(const std::string& path, uint64_t* size);
// Whether a directory entry of this name is there, a dangling link included.
int entryExists(const std::string& path);
// The entries of a directory (not . and ..) sorted by their bytes; 0 when it cannot be read.
int listDirectory(const std::string& dir, std::vector<std::string>* names);
// Creates a new empty directory with a unique name inside parent; its path in *out.
int makeTempDir(const std::string& parent, std::string* out);
// $TMPDIR or /tmp; %TEMP% on Windows.
std::string systemTempDir();
int makeDirectory(const std::string& path);
int removeDirectory(const std::string& path); // only an empty one
// Deletes a directory made by makeTempDir with everything in it.
void removeTempTree(const std::string& path);
// Sets the last write (and, where the system keeps one, creation) time of
// the file at path, a FILETIME; a link there is not followed.
int setFileTime(const std::string& path, uint64_t filetime);
// Renames from onto to, replacing a file already there.
int replaceFile(const std::string& from, const std::string& to);
int stderrIsTerminal();

// dir + separator + name (no second separator when dir ends with one).
std::string joinPath(const std::string& dir, const std::string& name);
// The directory part of a path ("." when there is none) and the last component.
std::string parentOf(const std::string& path);
std::string lastComponent(const std::string& path);

// Record names are in Windows-1251, the code page the setup creates files
// with. File names here are in the locale's encoding natively (set from the
// environment by initNames; in the C and POSIX locales, bytes beyond ASCII
// count as UTF-8 where they are UTF-8) and in the ANSI code page on Windows.
void initNames();
const char* localEncoding(); // its name, for messages
// 1: the record name of a local file name; 0: it has none (*why says what is missing).
int toRecordName(const std::string& local, std::string* record, std::string* why);
// 1: the local name of a record name; 0: it has none here (*why says what is missing).
int toLocalName(const std::string& record, std::string* local, std::string* why);
// The name with each byte beyond ASCII as \xNN, for one that has no local form.
std::string shownBytes(const std::string& name);
