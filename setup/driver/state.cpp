// The setup state record and its initial values.
#include "driver/state.h"
#include <string.h>

SetupState g_setup;

void setupResetState()
{
    memset(&g_setup, 0, sizeof g_setup);
    g_setup.removalEnabled = 1;
    g_setup.registryRoot = HKEY_LOCAL_MACHINE;
    strcpy(g_setup.buildTime, "NONE");
    strcpy(g_setup.supportEmail, "-~");
    SecurityKind* kinds[] = {&g_setup.secAllAccess, &g_setup.secReadForAll, &g_setup.secDirTree};
    for (SecurityKind* k : kinds) {
        k->attributes.nLength = sizeof(SECURITY_ATTRIBUTES);
        k->attributes.lpSecurityDescriptor = &k->descriptor;
        k->attributes.bInheritHandle = FALSE;
    }
}

// The initial values are in place before WinMain runs.
static const int s_stateReady = (setupResetState(), 1);
