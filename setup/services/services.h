// Service control: every operation on Windows services goes through the one
// manager handle g_setup.scManager, opened at start-up and closed at exit.
// Each operation blocks until it is done, shows its own error box for every
// failure it does not tolerate, and closes every service handle it opened.
//
// Two families: the entry operations take a service table entry and use its
// description; the name operations take a bare service name. A name operation
// behaves as its entry twin and shows the same messages.
#pragma once
#include "base/state.h"

// The directories whose services are the product's in one run (see
// setupOwnServiceDirs below); the pointers are the caller's.
struct OwnServiceDirs {
    const char* dirs[3];
    int count;
};

int setupOpenServiceManager();
void setupCloseServiceManager();

// 1 = installed; 0 = not installed; -1 = cannot tell. Nothing is shown.
int setupServiceExists(const ServiceTableEntry* entry);
int setupSvcExistsByName(const char* name);

// The start type the installed service has; -1 when it cannot be read.
int setupGetServiceStartType(const ServiceTableEntry* entry);

// 1 = in any state but stopped; 0 = stopped; -1 = error (shown).
int setupIsServiceRunning(const ServiceTableEntry* entry);
int setupIsSvcRunningByName(const char* name);
// A service that is stopping (a run was cut while it stopped it): waits as
// the stop does, up to 600 polls of 100 ms, until it is no longer stopping.
// 1 = not stopping (any more); 0 = still stopping; -1 = cannot tell (shown).
int setupWaitWhileStopping(const char* name);

// The stop, start and remove operations act only on a service whose program
// lies in one of own's directories (setupBinaryInsideDirs); another one is
// refused with a message naming it and its binary.
//
// 1 = stopped, or was not running; -1 = failed or timed out (shown). Waits
// up to 600 polls of 100 ms for the service to report stopped.
int setupStopService(const ServiceTableEntry* entry, const OwnServiceDirs* own);
int setupStopSvcByName(const char* name, const OwnServiceDirs* own);

// 1 = started; 0 = failed (shown). The entry operation fails on a service
// that already runs; the name operation counts that as started.
int setupStartService(const ServiceTableEntry* entry, const OwnServiceDirs* own);
int setupStartSvcByName(const char* name, const OwnServiceDirs* own);

// 1 = deleted (marked for deletion), or was not installed; -1 = failed (shown).
int setupRemoveService(const ServiceTableEntry* entry, const OwnServiceDirs* own);
int setupRemoveSvcByName(const char* name, const OwnServiceDirs* own);

// Creates the entry's service with its binary under baseDir (an installation
// directory, local or an administrative share of the target): 1 = created,
// 0 = failed (shown), also for a description whose values would put the
// binary elsewhere.
int setupInstallService(const ServiceTableEntry* entry, const char* baseDir);
// The binary path that setupInstallService registers for the description's
// service under baseDir, as the target sees it (quoted when it holds a
// blank): 1 = made; 0 when the description names no file below baseDir or
// the path does not fit.
int setupServiceBinaryPath(const ServiceDescription* d, const char* baseDir, char path[SETUP_PATH_SIZE]);

// What the manager holds of an installed service, enough to create it again
// as it was: the name as the table names it, the texts as UTF-8, the
// dependencies a multi-string (a lone NUL for none) of dependenciesSize bytes.
// A password is never held, so an account that needs one is not recreated
// with it.
struct SavedService {
    char name[256];
    DWORD serviceType, startType, errorControl;
    char binaryPath[3072];
    char displayName[768];
    char dependencies[3072];
    DWORD dependenciesSize;
    char loadOrderGroup[768];
    char account[768];
};
// Reads the configuration of the installed service (QueryServiceConfigW):
// 1 = read; 0 = not installed or not readable (nothing is shown).
int setupReadServiceConfig(const char* name, SavedService* saved);
// Creates the service again from its saved configuration: 1 = created,
// 0 = failed (shown).
int setupCreateSavedService(const SavedService* saved);

// Only the product's own services are stopped, started or deleted: those
// whose registered binary lies inside one of its installation directories.
// Every operation above that acts on an installed service refuses (with a
// message naming the service and its binary) one that is not, and so does
// the check of a run before its first change.
//
// 1 when the executable of binaryPath, as the service manager holds it for
// a service of serviceType, lies inside one of the count directories. Only
// a form that Windows cannot take another way counts: a driver's whole path
// ("\??\" before it dropped), a service program's path in quotes (arguments
// after a blank) or without quotes and without any blank. The executable's
// parts below the directory are plain file names ("." and ".." are not);
// "%" (expanded by the system) is never inside; letter case is folded.
// Each directory is a full path below a drive root or a share, in the form
// the target sees it: \\machine\D$\dir counts as D:\dir.
int setupBinaryInsideDirs(const char* binaryPath, DWORD serviceType, const char* const* dirs, int count);
// The directories whose services are the product's in a run on targets:
// the one the registry value names, the earlier installation in the chosen
// directory and, unless the run removes the product, the chosen one; each
// once, none that is empty. Decided on its arguments alone; own points into
// targets.
void setupOwnServiceDirs(const SetupTargets* targets, int removal, OwnServiceDirs* own);
// 1 = installed, its binary inside one of dirs; 0 = not installed; -1 =
// installed with its binary elsewhere, or its configuration cannot be read.
// binary gets the registered path (empty when unknown), cut to size.
// Nothing is shown.
int setupSvcIsOurs(const char* name, const char* const* dirs, int count, char* binary, size_t size);
