// Where a removal learns the product's services and Start Menu items: the
// installed record while it is sound, else the setup's own description.
#include "uninstall/uninstall.h"
#include "base/messages.h"
#include "base/log.h"
#include "engine/unpack.h"

namespace {
// 1 when the installed record can be read as one: its file holds sections.
int recordSound()
{
    char names[64] = "";
    return GetPrivateProfileSectionNamesA(names, sizeof names, g_setup.prevInstallIni) > 0 && names[0];
}

// Decided once for a whole removal, before its steps move the record aside.
const char* s_listingIni;

const char* listingIni()
{
    return recordSound() || !g_setup.descriptionIni[0] ? g_setup.prevInstallIni : g_setup.descriptionIni;
}
} // namespace

// Without a sound record the removal learns the product's services and
// Start Menu items from the setup's own description: its package is
// unpacked for that (run from the kept copy, it is the installed version's).
// 0 when it cannot be (the unpacking has shown why).
int uninstReadOwnDescription()
{
    if (recordSound())
        return 1;
    setupLog("removal: the installed record %s is gone or damaged: the services and Start Menu items are the "
             "setup's own description's, those in %s",
             g_setup.prevInstallIni, g_setup.prevInstallDir);
    if (g_setup.descriptionIni[0] && GetFileAttributesA(g_setup.descriptionIni) != INVALID_FILE_ATTRIBUTES)
        return 1;
    g_setup.descriptionIni[0] = 0;
    ShowStatus(Localized("Unpacking files - please wait ...", "Пожалуйста подождите - идет распаковка файлов ..."));
    if (!setupUnpackPackage() || !g_setup.descriptionIni[0])
        return 0;
    setupLog("removal: the setup's own description is %s", g_setup.descriptionIni);
    return 1;
}

UninstListingFixed::UninstListingFixed() { s_listingIni = listingIni(); }
UninstListingFixed::~UninstListingFixed() { s_listingIni = 0; }

const char* uninstListingIni() { return s_listingIni ? s_listingIni : listingIni(); }
