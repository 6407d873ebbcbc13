// The one process-wide record of the setup: run mode, target system, package
// and description values, previous installation, the user's choices and the
// wizard's handles. Single thread, no locks; operations read and write it directly.
#pragma once
#include <windows.h>

#define SETUP_PATH_SIZE 520 // 519 characters and the NUL

// One prepared access rule: a security descriptor with its DACL, and the
// SECURITY_ATTRIBUTES that point at it (the link is fixed before start-up).
struct SecurityKind {
    SECURITY_DESCRIPTOR descriptor;
    SECURITY_ATTRIBUTES attributes;
};

// One component of the package (a section of it) as the description lists it.
struct ComponentRecord {
    char name[128];
    char displayName[128];
    char subDir[128];
    int selectable;
    int keepExisting;
    int askIfNewer;
    int preselectOnUpgrade;
    int checkBoxId;
    int initiallyChecked;
    int selected;
};

// A service that the package knows; texts are allocated copies or null.
struct ServiceDescription {
    char* name;
    char* exeName;
    char* exeSubDir;
    char* displayNameEn;
    char* displayNameRu;
    int serviceType;
};

// A service of the active configuration with its install settings and state bits.
struct ServiceTableEntry {
    ServiceDescription* description;
    char* dependencies; // multi-string, or null
    int startType;
    int startAfterInstall;
    unsigned state;
};

// An offer of the finish page.
struct PostInstallEntry {
    char caption[256];
    char command[256];
    int selected;
};

enum { SETUP_MAX_SERVICES = 32, SETUP_MAX_RUN_AFTER = 8 };

// What a run acts on, filled once when its destination is accepted (or its
// removal begins) and handed to what decides: the chosen directory, the
// earlier installation in it, the directory that the registry value names,
// and the machine they are on. Directory paths end with a backslash and are
// in the form the setup reaches them (an administrative share in network
// mode); "" where there is none.
struct SetupTargets {
    char installDir[SETUP_PATH_SIZE];    // where this run installs ("" in a removal)
    char previousDir[SETUP_PATH_SIZE];   // the chosen directory when it holds an installed record
    char registeredDir[SETUP_PATH_SIZE]; // the installation the registry value names
    char machine[260];                   // "" the local machine, else \\name
    int shareForm;                       // the paths are administrative shares of machine
    HKEY registryRoot;                   // where the product's key is
};

// The questions that a run may ask. An unattended run shows none: each is
// answered by the run's answer policy (its documented default, or what a
// switch chose for it).
enum SetupQuestion {
    SETUP_ASK_UPGRADE,       // go on with the upgrade from an older version
    SETUP_ASK_DATA,          // the upgrade library's question about the product's data
    SETUP_ASK_STOP_SERVICES, // stop the product's running services now
    SETUP_ASK_STOP_RETRY,    // the services did not stop: try again
    SETUP_ASK_PROGRAMS,      // the product's programs still run: look again
    SETUP_ASK_CREATE_DIR,    // create the installation directory
    SETUP_ASK_NEWER_FILE,    // overwrite an installed file that is newer than the package's
    SETUP_ASK_IN_USE,        // a file is in use by a program: try again
    SETUP_ASK_RENAME_RETRY,  // the unpacking could not rename a file: try again
    SETUP_ASK_FULL_REMOVAL,  // remove the product's data along with it
    SETUP_QUESTION_COUNT
};
// What the policy gives for a question: its default, Yes, No, or nothing
// (the question ends the run with SETUP_EXIT_UNANSWERED, its changes undone).
// SETUP_ANSWER_RESTART (the in-use question only): try again as Yes does, and
// once the tries are spent leave the new file to take its place at the next
// restart.
enum SetupAnswer { SETUP_ANSWER_DEFAULT, SETUP_ANSWER_YES, SETUP_ANSWER_NO, SETUP_ANSWER_STOP, SETUP_ANSWER_RESTART };

struct SetupState {
    // Run mode and language
    HINSTANCE moduleInstance;
    int networkMode;
    char remoteMachine[260];
    int forceEnglish;
    int runInstprep;
    int noCopy;
    int removalEnabled;
    int english;
    DWORD trademark;

    // Scripted runs: what the switches chose
    int unattended;                     // no window at all; questions go to the answer policy
    int helpAsked;                      // show the switches and end
    char logPath[SETUP_PATH_SIZE];      // the log's file ("": the default place)
    char presetInstallDir[SETUP_PATH_SIZE]; // the destination ("": the wizard's default)
    char presetComponents[1024];        // section names, comma-separated ("": the wizard's choice)
    int presetServices;                 // the services box: -1 as the wizard offers it, 0 off, 1 on
    int presetRemoval;                  // over an installation: 0 upgrade, 1 removal, 2 full removal
    int presetDowngrade;                // unattended: go on over a newer installed version (-downgrade=yes)
    int verifyOnly;                     // -verify: compare the installation with the package, change nothing
    unsigned char answers[SETUP_QUESTION_COUNT]; // SetupAnswer per question
    int unanswered;                     // a question that the policy left unanswered ended the run
    char answersPath[SETUP_PATH_SIZE];  // -answers=: the file whose lines come before the command line
    char saveAnswersPath[SETUP_PATH_SIZE]; // -save-answers=: where the run's choices are written at its end
    unsigned char userAnswers[SETUP_QUESTION_COUNT]; // the user's last answer per question (SetupAnswer)
    unsigned char userAnswersDiffer[SETUP_QUESTION_COUNT]; // the user gave that question both answers
    int workReached; // what the pages led to: 0 nothing yet, 1 the install sequence, 2 the removal

    // Target system
    int windowsNt;
    DWORD winMajor;
    int target64Bit;
    HKEY registryRoot;
    SC_HANDLE remoteScManager;
    SC_HANDLE scManager;
    int securityReady;
    SecurityKind secAllAccess;
    SecurityKind secReadForAll;
    SecurityKind secDirTree;

    // Package and installation description
    char unpackDir[SETUP_PATH_SIZE];
    char* sectionDirs;
    char descriptionIni[SETUP_PATH_SIZE];
    DWORD packageVersion;
    char buildTime[50];
    char productName[256];
    char productLongName[256];
    char supportEmail[100];
    char defaultInstallDir[SETUP_PATH_SIZE];
    char upgradeDllPath[SETUP_PATH_SIZE];
    char regBasePath[260];
    ComponentRecord* components;
    int componentCount;
    ServiceDescription serviceDescriptions[SETUP_MAX_SERVICES];
    ServiceTableEntry serviceTable[SETUP_MAX_SERVICES];
    DWORD componentBytes;

    // Previous installation
    int prevInstalled;
    char prevInstallDir[SETUP_PATH_SIZE];
    char prevInstallIni[SETUP_PATH_SIZE + 16]; // the directory and "velmserv.ini"
    DWORD prevVersion;
    int masterStop;

    // The user's choices and the progress of the run
    int uninstallChosen;
    int fullRemoval;
    char installDir[SETUP_PATH_SIZE];
    int installServices;
    int servicesInstalled;
    DWORD copiedBytes;
    int overwriteAll;
    int refusedBeforeChange; // a check of the install sequence refused: nothing was changed yet
    int downgradeRefused;    // unattended: the installed version is newer; refused before any change
    int journalBegun;        // the run keeps a journal: undoing what it changed is the journal's
    int failuresGoneOn;      // failures of the install sequence after which the run went on
    int restartFiles;        // files this run left to be replaced or deleted at the next restart
    SetupTargets targets;    // what this run acts on
    PostInstallEntry runAfter[SETUP_MAX_RUN_AFTER];

    // Wizard
    int wizardResult; // exit code of a run that reached the wizard: 0 when the work was done
    HWND ownerWindow;
    HWND progressBar;
    HWND statusLine;
    HFONT titleFont;
};

extern SetupState g_setup;

// Puts every field back to its initial value; the record starts that way
// before WinMain, and tests use this to start each case from a clean state.
void setupResetState();

// 1 when the setup runs as a 32-bit program on 64-bit Windows.
int setupIsWow64();

// A place where a test may cut the run short: when the environment variable
// QZ_FAULT_POINT (read once) equals point, the process ends at once with
// exit code 99, as a power cut would end it; nothing is cleaned up.
void setupFaultPoint(const char* point);

// Exit codes of the command line, before anything else is done.
enum {
    SETUP_EXIT_SWITCH_REFUSED = 120, // an unknown switch, a bad value, another installer's silent switch
    SETUP_EXIT_HELP_SHOWN = 121,     // the switches were shown; nothing else was done
};

// Exit code of the start-up beside its steps' own: the journal that a cut
// run left could not be undone whole (damaged lines, entries skipped or
// failed); what read sound was undone, the journal and its kept copies stay.
enum { SETUP_EXIT_JOURNAL_NOT_UNDONE = 117 };

// Exit codes of a run that reached the wizard, besides 0 (installed,
// upgraded or removed) and the wizard's own 10001 (no page).
enum {
    SETUP_EXIT_UNPACK_FAILED = 201,       // the package could not be unpacked
    SETUP_EXIT_CANCELLED = 202,           // the user cancelled the wizard (what the run changed is undone)
    SETUP_EXIT_INSTALL_STOPPED = 210,     // the install sequence stopped (error or No)
    SETUP_EXIT_DESTINATION_REFUSED = 211, // the installation directory cannot be written
    SETUP_EXIT_UNINSTALL_STOPPED = 212,   // the removal stopped or was not confirmed
    SETUP_EXIT_INSTALL_REFUSED = 213,     // the installation was refused before it changed anything
    SETUP_EXIT_UNANSWERED = 214,          // unattended: a question the answers do not cover (changes undone)
    SETUP_EXIT_INSTALLED_WITH_ERRORS = 215, // unattended: installed, but a step failed and the run went on
    SETUP_EXIT_DOWNGRADE_REFUSED = 216,   // unattended: the installed version is newer than the package
    SETUP_EXIT_VERIFY_DIFFERS = 217,      // -verify: the installation differs from what this setup installs
    SETUP_EXIT_RESTART_NEEDED = 3010,     // unattended: installed, some files take their place at the next restart
};
