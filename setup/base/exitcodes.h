// What each exit code of the setup means, in the words of the log's last
// line, and that line itself: what the run did, with its counts, and the code.
#pragma once
#include <stddef.h>

// The code's meaning (English, as the log is written); 0 for a code that the
// setup never ends with.
const char* setupExitMeaning(int code);

// What a run set out to do, as its summary names it once it has done it.
enum SetupRunKind { SETUP_RUN_INSTALL, SETUP_RUN_UPGRADE, SETUP_RUN_REMOVAL, SETUP_RUN_VERIFY };

// The counts of a run, as the summary names them.
struct SetupRunCounts {
    int filesCopied;
    int filesRemoved;
    int servicesCreated;
    int servicesRemoved;
    int questions;
};

// The summary line: "exit: code N (meaning) | DONE: ... files copied, ...",
// where DONE is installed, upgraded, removed, verified, partly removed (a
// removal that stopped after it had removed something) or nothing.
void setupExitSummary(char* out, size_t size, int code, SetupRunKind kind, const SetupRunCounts* counts);
