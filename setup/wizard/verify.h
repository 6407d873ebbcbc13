// The verification of -verify: what the installation on the target holds,
// set beside what this setup would install there, as plain facts; the
// decision which of them differ takes only these facts.
#pragma once
#include "base/state.h"
#include "base/textlist.h"
#include "services/services.h"

// What stands at a path of the target as the verification read it.
enum VerifyPresence { VERIFY_ABSENT, VERIFY_PRESENT, VERIFY_UNREADABLE };
struct VerifyRead {
    int presence;
    DWORD size, sum; // of a file present: its size and the package's checksum over its bytes
    DWORD error;     // of one unreadable: the system's error
};

// A file of the package where this setup puts it.
struct VerifyPackageFile {
    char target[SETUP_PATH_SIZE];
    DWORD size, sum; // the package's: the decoded size and checksum its record holds
    int component;   // the component (section) it comes with: an index into the components
    int written;     // the record step writes into it after the copy: its bytes are not the package's
    VerifyRead found;
};

// A service of the description's table, with what the manager holds of it.
struct VerifyService {
    const char* name;
    char program[SETUP_PATH_SIZE]; // where the setup installs its program (as the setup reaches it)
    char binary[SETUP_PATH_SIZE];  // the binary path it registers
    int startType;
    const char* dependencies; // a multi-string, or null for none
    int installed;            // 1 read into found; 0 not installed; -1 installed, not readable
    SavedService found;
};

// A shortcut of the description's Start Menu and the target of the file there.
enum { VERIFY_LINK_MISSING, VERIFY_LINK_READ, VERIFY_LINK_UNREADABLE };
struct VerifyShortcut {
    char file[SETUP_PATH_SIZE];   // the .lnk file
    char target[SETUP_PATH_SIZE]; // where this setup points it
    int state;
    char found[SETUP_PATH_SIZE];  // the target read from the file
};

struct VerifyFacts {
    const char* installDir;  // the directory the product's registry value names; null: no value
    int recordFound;         // its installed record is there (velmserv.ini with a version)
    const char* journal;     // a journal that a run which did not end left on the target; null: none
    const char* recordFiles; // the files the record lists (NUL-separated, an empty one last); null: unreadable
    const VerifyPackageFile* files;
    int fileCount;
    const int* selectable; // per component: 1 when the components page lets it be left out
    int componentCount;
    const VerifyService* services;
    int serviceCount;
    const VerifyShortcut* shortcuts;
    int shortcutCount;
    DWORD packageVersion, recordVersion, dataVersion; // the data version: brimlet.ini [Main] Version
    DWORD trademark, recordTrademark;
};

// Every difference between the facts' installation and what this setup
// installs, one text each in the run's language, added to differences (a
// started list). A component that the page lets choose counts as installed
// when one of its files stands at its place; the files, services and
// shortcuts of one left out are not looked for. Returns the number added.
int verifyDifferences(const VerifyFacts* facts, TextList* differences);
