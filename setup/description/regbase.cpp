// The name of the registry value that holds the installation directory:
// from the package's description once it is known, before that from the
// setup's own resource "RBP", and "ServerPath" when neither names one.
#include "description/description.h"
#include "base/messages.h"
#include <string.h>

void setupReadRegBasePath()
{
    char* name = g_setup.regBasePath;
    const DWORD capacity = sizeof g_setup.regBasePath;
    name[0] = 0;
    if (g_setup.descriptionIni[0]) {
        GetPrivateProfileStringA("Info", "RegBasePath", "", name, capacity, g_setup.descriptionIni);
    } else if (setupReadIdentityText("RBP", name, capacity) && !strcmp(name, "RegBasePath")) {
        name[0] = 0; // the placeholder text of an unconfigured setup
    }
    if (!name[0])
        strcpy(name, "ServerPath");
}
