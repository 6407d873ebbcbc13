// The installation engine as the rest of the setup calls it: the install
// sequence and its steps, the checks and helpers that the driver, the wizard
// and the removal share (what only the engine's files share is internal.h).
#pragma once
#include "base/state.h"

// The whole installation, as the progress page runs it: 1 = installed,
// 0 = stopped (the failing step has shown why) and what the run changed
// undone from its journal.
int instRunInstallSequence();

// Target check, before the first step that changes anything: every
// directory the run writes and every file it writes by name is within the
// path limits, reached through no link or junction, and every existing
// directory on the way belongs to the administrators. 0 = refused (the
// message named the path), with g_setup.refusedBeforeChange set.
int instCheckTargets();
// 1 after the message when a part of path is a link or junction.
int setupRefuseLinkedPath(const char* path);
// 1 after the message when the one existing directory dir does not belong
// to the administrators (security/security.h).
int setupRefuseForeignDirectory(const char* dir);
// How many directories the target check found to mend: proven to be the
// product's own installation (or the product's, below it) while their rule
// lets others write (security/security.h, secJudgeDirectory).
int setupMendCount();
// The step after the journal is begun: each directory's owner and rule are
// written in the journal, then made Administrators and the protected
// directory-tree rule; the files beside the programs that neither the record
// nor the package knows are named (box and log) and left as they are. 1 =
// mended (or nothing to mend); 0 after the message.
int instMendTargets();
// A directory of the setup's own (the journal's, the logs'): one that is
// missing is made under the directory-tree rule, one that exists must be
// the administrators' (setupRefuseForeignDirectory), and no link stands on
// the way, before or after it is made. 1 = usable; 0 after the message.
int setupPrepareOwnDirectory(const char* dir);
// From here on the refusals above show no box: the first one's text goes
// to reason (size bytes, emptied here) instead; null: boxes again.
void setupQuietRefusals(char* reason, size_t size);
// The data skeleton that instCreatePaths makes below the installation
// directory; null past the last.
const char* setupDataDirectory(int index);

// The run's targets, filled once: when the destination is accepted
// (installDir the chosen directory, registeredDir the one the registry value
// names) or when the removal begins (installDir "", registeredDir the
// installation it removes). previousDir is installDir when its installed
// record is there. A directory that does not fit is left "".
void setupFillTargets(SetupTargets* targets, const char* installDir, const char* registeredDir);

// Target directories and disk space
// 1 = a new file can be made in the root of path ("D:\" or "\\server\share\").
int setupCanWriteTo(const char* path);
int instCheckDiskSpace();
int instCreatePaths();

// Registry key
int instSetupRegKeysAndAccesses();

// The entry of Windows' list of installed programs: the key
// SETUP_PROGRAMS_KEY\<name> under g_setup.registryRoot, where <name> is
// SETUP_PROGRAMS_PREFIX and the description's registry value name (its
// first 64 characters, any but a letter, a digit, '-' or '_' as '_'); and
// the copy of the setup that its uninstall command starts, kept as
// SETUP_KEPT_SETUP in <name> beside the journal (setupJournalDirectory).
#define SETUP_PROGRAMS_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
#define SETUP_PROGRAMS_PREFIX "QzSetup_"
#define SETUP_KEPT_SETUP "setup.exe"
#define SETUP_REMOVE_SWITCH "-remove"
#define SETUP_SILENT_SWITCH "-silent"
enum { SETUP_PROGRAMS_NAME_SIZE = 80 };
void setupProgramsEntryName(char name[SETUP_PROGRAMS_NAME_SIZE]);
// The entry's key below the root; 0 when it does not fit.
int setupProgramsEntryKey(char key[SETUP_PATH_SIZE]);
// The kept copy's directory (no final backslash) and the copy itself, in
// network mode through the administrative share; 0 when they cannot be told.
int setupKeptSetupPaths(char dir[SETUP_PATH_SIZE], char path[SETUP_PATH_SIZE]);
// The entry's value names in the order the step writes them; null past the last.
const char* setupProgramsValueName(int index);
// The step that keeps the copy of the setup and writes the entry, each in
// the journal first: 1 = registered; 0 after the message.
int instRegisterProgram();

// Upgrade library hooks (qzsupgr.dll): the previous version in the chosen
// directory with the upgrade question and the library's veto, the data
// conversion, the access rights of the installed files, the closing status.
int instCheckPrevInstVersion();
// Whether a run goes on over the version installed where it acts.
// installed: the record's version as written there ("" or null: nothing
// installed); package: the package's version; unattended: no window;
// downgradeAllowed: -downgrade=yes; newerSwitch: what -newer= gave
// (SETUP_ANSWER_DEFAULT when not given). An installed version newer than the
// package, or one that does not read as a version (it may be newer: a later
// setup's form), is a downgrade. Unattended, a downgrade is refused unless
// allowed; allowed, the newer-file questions get Yes, unless -newer= chose
// (the explicit switch wins). An interactive run goes on as ever: the
// upgrade library decides there.
struct SetupVersionVerdict {
    int refused;            // end the run before any change (SETUP_EXIT_DOWNGRADE_REFUSED)
    int downgrade;          // the installed version is newer than the package, or unreadable
    SetupAnswer newerFiles; // the answer policy's choice for the newer-file questions from here on
};
SetupVersionVerdict setupJudgeVersion(const char* installed, DWORD package, int unattended, int downgradeAllowed,
                                      SetupAnswer newerSwitch);
int instUpgradePrevInstVersion();
int instSecurityObjects1();
int instSecurityObjects2();

// File copying: the files of every selected component into their target
// directories under the component's overwrite rules.
int instCopyFiles();

// Where the file that an item of the installation points at comes from (a
// service's program, a shortcut's target, an offer's file). An item whose
// file is missing belongs to a component left out: it is not made.
enum SetupTargetSource {
    SETUP_TARGET_MISSING,     // no chosen component installs it, and none stands there
    SETUP_TARGET_THIS_RUN,    // a chosen component installs it
    SETUP_TARGET_FROM_BEFORE, // no chosen component installs it, but a file stands there already
};
// What decides where a run's files go.
struct SetupRunFiles {
    const ComponentRecord* components; // count records; those with selected set are installed
    int count;
    const char* installDir; // the installation directory
    const char* unpackDir;  // each component's section unpacked below it, in a directory of its name
    const char* ini;        // the description: each file's ASubDir
};
// The source of the file at target (a full path; letter case and doubled
// backslashes aside): a chosen component's file that the copy step puts
// there (a trial run of -nc counts as copying), else a plain file that
// stands there (no directory, link or junction), else none.
int setupTargetSource(const SetupRunFiles* run, const char* target);
// The same for this run: g_setup's components, directories and description.
int setupRunTargetSource(const char* target);
// Where the copy step puts the file name of component's section in an
// installation into installDir (ini: the description, for the file's
// ASubDir): 1 = target made; 0 when the copy step would refuse the file.
int setupCopyTargetOf(const char* installDir, const ComponentRecord* component, const char* ini, const char* name,
                      char target[SETUP_PATH_SIZE]);
// The source of a service's program below the installation directory, its
// path in program; -1 when its values name no file there (the creation
// refuses it then).
int setupServiceProgramSource(const ServiceDescription* d, char program[SETUP_PATH_SIZE]);

// Services and running programs. Step 4 stops the product's services (after
// asking), waits for its programs and removes the old services: 1 = go on,
// 0 = stop. Step 10 creates the services of the table; step 14 starts the
// created ones marked for it (0 when one failed; the sequence goes on).
int instStopServices();
// Before any change: every service of the table that is installed on the
// target is the product's (setupSvcIsOurs with setupOwnServiceDirs), else
// the installation is refused (shown; refusedBeforeChange set). 1 = go on.
int instCheckServices();
int instInstallServices();
int instStartDrivers();
// At exit: a run whose journal is still open is rolled back from it;
// without a journal, the old services that this run removed come back,
// pointing at the previous installation directory, when the new ones were
// not created.
void setupRestoreOldServices();
// 1 when some service of the table is installed, or cannot be tested.
int setupAnyServiceExists();
// 1 = no program of the product runs: the named mutex that its programs hold
// is free (this machine), or the installation's brimlet.dll is not in use.
int setupProgramsMutexFree();
int setupProgramsFileFree();
// Which of count services to stop next: a pending one that no other pending
// one depends on (dependencies[i]: service i's multi-string list, or null);
// the first pending one when they depend on each other in a circle; -1 when
// none is pending.
int setupNextServiceToStop(int count, const char* const* names, const char* const* dependencies, const bool* pending);
// Probes up to five times, 1 s apart, until the probe answers free; after
// five busy probes asks the question (Yes: five more). 1 = free, 0 = No.
int setupAwaitPrograms(int (*probe)(), const char* question);

// Installation record: the step that writes it, and the removal of stale
// files of the old version (a name mask, '*' and '?', against long names).
int instWriteInstRecord();
void setupDeleteByMask(const char* dir, const char* mask);
