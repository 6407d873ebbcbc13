// The destinations that the setup never installs into: a drive or share
// root and the folders of the system that other programs and the users
// keep their things in (a full removal deletes the directory it installed
// into). The decision works on folder lists given to it; the lists come from
// the target machine, local or remote.
#pragma once
#include "base/state.h"

enum SystemFolderKind {
    SYSTEM_FOLDER_WINDOWS,       // the Windows directory: it and below it
    SYSTEM_FOLDER_PROGRAM_FILES, // Program Files, Program Files (x86): only the folder itself
    SYSTEM_FOLDER_COMMON_DATA,   // ProgramData, All Users, the common application data: it and below it
    SYSTEM_FOLDER_PROFILES,      // the folder of the user profiles (Documents and Settings, Users): it and below it
};

struct SystemFolder {
    SystemFolderKind kind;
    char path[SETUP_PATH_SIZE]; // a drive path (C:\Windows) or a share path, with or without its backslash
};

enum { SETUP_SYSTEM_FOLDERS = 96 };
struct SystemFolders {
    int count;
    SystemFolder folder[SETUP_SYSTEM_FOLDERS];
};

enum DestinationRefusal {
    DESTINATION_ALLOWED,
    DESTINATION_ROOT,   // a drive root or a share itself
    DESTINATION_IS,     // one of the folders itself
    DESTINATION_INSIDE, // below a folder whose whole tree is the system's
    DESTINATION_HOLDS,  // a folder lies below it
};

struct DestinationVerdict {
    DestinationRefusal refusal;
    const SystemFolder* folder; // the folder concerned; null when allowed or a root
};

// Adds a folder (ignored when empty, too long, listed already or when the list is full).
void setupAddSystemFolder(SystemFolders* folders, SystemFolderKind kind, const char* path);

// The decision on dir (a full path, with or without its backslash) against
// the folders. Letter case and a final backslash do not count, and an
// administrative share \\machine\C$\rest counts as C:\rest, so that a path
// of network mode meets the folders as the target names them.
DestinationVerdict setupJudgeDestination(const char* dir, const SystemFolders* folders);

// The refusal's text in the run's language, naming dir and the folder.
const char* setupDestinationRefusalText(const char* dir, DestinationVerdict verdict);

// The target's folders (network mode: the remote machine's, read through its
// registry and its administrative shares), each also in its long and short
// (8.3) form where the file system tells them. 0 when the target's Windows
// directory cannot be read (shown).
int setupReadSystemFolders(SystemFolders* folders);

// The destination check of the destination page and the unattended run:
// dir's form (base/paths.h) and the target's folders, dir also judged in its
// long form where its first levels exist. 1 after the message when dir is
// refused; the page then stays, nothing has been changed.
int setupRefuseDestination(const char* dir);
