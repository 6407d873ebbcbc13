// Service control: every operation on Windows services goes through the one
// manager handle g_setup.scManager, opened at start-up and closed at exit.
// Each operation blocks until it is done, shows its own error box for every
// failure it does not tolerate, and closes every service handle it opened.
//
// Two families: the entry operations take a service table entry and use its
// description; the name operations take a bare service name. A name operation
// behaves as its entry twin and shows the same messages.
#pragma once
#include "driver/state.h"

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

// 1 = stopped, or was not running; -1 = failed or timed out (shown). Waits
// up to 600 polls of 100 ms for the service to report stopped.
int setupStopService(const ServiceTableEntry* entry);
int setupStopSvcByName(const char* name);

// 1 = started; 0 = failed (shown). The entry operation fails on a service
// that already runs; the name operation counts that as started.
int setupStartService(const ServiceTableEntry* entry);
int setupStartSvcByName(const char* name);

// 1 = deleted (marked for deletion), or was not installed; -1 = failed (shown).
int setupRemoveService(const ServiceTableEntry* entry);
int setupRemoveSvcByName(const char* name);

// Creates the entry's service with its binary under baseDir (an installation
// directory, local or an administrative share of the target): 1 = created,
// 0 = failed (shown).
int setupInstallService(const ServiceTableEntry* entry, const char* baseDir);
