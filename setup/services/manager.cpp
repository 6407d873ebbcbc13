// Opening and closing the service control manager of the target.
#include "services/services.h"
#include "base/messages.h"

int setupOpenServiceManager()
{
    if (!g_setup.windowsNt)
        return 1; // no services outside the NT family
    if (g_setup.networkMode) {
        // The remote machine's manager was opened (and any failure reported) earlier.
        g_setup.scManager = g_setup.remoteScManager;
        return g_setup.scManager ? 1 : 0;
    }
    if (g_setup.scManager)
        return 1;
    g_setup.scManager = OpenSCManagerA(0, 0, MAXIMUM_ALLOWED);
    if (g_setup.scManager)
        return 1;
    DWORD error = GetLastError();
    ReportSystemError(setupFormat("Cannot open Service Manager (%u)!", (unsigned)error), error);
    return 0;
}

void setupCloseServiceManager()
{
    if (g_setup.windowsNt && g_setup.scManager) {
        CloseServiceHandle(g_setup.scManager);
        g_setup.scManager = 0;
    }
}
