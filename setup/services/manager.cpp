// Opening and closing the service control manager of the target, and what
// the operations, the ownership test and the saved configuration share on
// it: a service opened, the manager checked open, the message of a failure.
#include "services/services.h"
#include "services/control.h"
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

void svcReport(const char* english, const char* russian, const char* name, DWORD error)
{
    ReportSystemError(setupFormat(Localized(english, russian), name, (unsigned)error), error);
}

int svcManagerOpen()
{
    if (g_setup.scManager)
        return 1;
    ReportError("Service Manager was not open first!");
    return 0;
}

SC_HANDLE svcOpen(const char* name) { return OpenServiceA(g_setup.scManager, name, MAXIMUM_ALLOWED); }
