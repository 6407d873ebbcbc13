// The package's components as the installation description lists them in
// [ISections] and [Sec.<name>]: target subdirectory, overwrite rules and the
// initial state of each component's check box on the components page.
#include "description/description.h"
#include "base/messages.h"
#include <stdlib.h>
#include <string.h>

ComponentRecord* setupLoadComponents()
{
    if (!setupReadComponents(g_setup.descriptionIni) || !g_setup.componentCount)
        return 0;
    for (ComponentRecord* c = g_setup.components; c->name[0]; c++) {
        c->checkBoxId = 0;
        c->initiallyChecked = g_setup.prevInstalled ? c->preselectOnUpgrade : 1;
        c->selected = c->selectable ? 0 : 1;
    }
    return g_setup.components;
}

int setupReadComponents(const char* ini)
{
    free(g_setup.components);
    g_setup.components = 0;
    g_setup.componentCount = 0;

    char section[4096];
    section[0] = 0;
    if (!GetPrivateProfileSectionA("ISections", section, sizeof section, ini) || !section[0]) {
        ReportError("ISections not defined!");
        return 0;
    }
    for (const char* line = section; *line; line += strlen(line) + 1) {
        char name[128];
        if (!setupSplitIniLine(line, name))
            continue;
        // An empty name would end the list early while still being counted.
        if (name[0])
            setup_Prep1Sec(ini, name);
    }
    return 1;
}

int setup_Prep1Sec(const char* ini, const char* name)
{
    char section[140];
    wsprintfA(section, "Sec.%.127s", name);

    ComponentRecord read;
    memset(&read, 0, sizeof read);
    lstrcpynA(read.name, name, sizeof read.name);
    read.selectable = GetPrivateProfileIntA(section, "au", 0, ini);
    read.keepExisting = GetPrivateProfileIntA(section, "se", 0, ini);
    read.preselectOnUpgrade = GetPrivateProfileIntA(section, "snf", 1, ini);
    read.askIfNewer = GetPrivateProfileIntA(section, "anp", 1, ini);
    GetPrivateProfileStringA(section, g_setup.english ? "une" : "un", read.name, read.displayName,
                             sizeof read.displayName, ini);
    GetPrivateProfileStringA(section, "d", "", read.subDir, sizeof read.subDir, ini);

    // One more record than the count: the empty-name record that ends the list.
    size_t records = (size_t)g_setup.componentCount + 2;
    ComponentRecord* grown = (ComponentRecord*)realloc(g_setup.components, records * sizeof(ComponentRecord));
    if (!grown) {
        ReportError("setup_Prep1Sec(): NO MEMORY!");
        return 0;
    }
    g_setup.components = grown;
    grown[g_setup.componentCount] = read;
    memset(&grown[g_setup.componentCount + 1], 0, sizeof(ComponentRecord));
    g_setup.componentCount++;
    return 1;
}
