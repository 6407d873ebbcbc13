// The product's services and drivers from the installation description: the
// descriptions of [ISvcs] / [Svc.<key>] and the service table of the machine
// configuration that applies to the target ([ISvcs0] to [ISvcs3]); the
// services that the installed record lists, for their removal.
#include "description/description.h"
#include "base/messages.h"
#include "base/paths.h"
#include "package/format.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void releaseDescription(ServiceDescription* d)
{
    free(d->name);
    free(d->exeName);
    free(d->exeSubDir);
    free(d->displayNameEn);
    free(d->displayNameRu);
    memset(d, 0, sizeof *d);
}

// Both tables start empty again; what a previous reading allocated goes, so
// reading the description anew costs no memory.
static void clearServiceTables()
{
    for (int i = 0; i < SETUP_MAX_SERVICES; i++) {
        releaseDescription(&g_setup.serviceDescriptions[i]);
        free(g_setup.serviceTable[i].dependencies);
        memset(&g_setup.serviceTable[i], 0, sizeof g_setup.serviceTable[i]);
    }
}

int setupReadAndAllocIniStr(const char* ini, const char* section, const char* key, char** result)
{
    char value[SETUP_SERVICE_VALUE_SIZE];
    *result = 0;
    GetPrivateProfileStringA(section, key, "", value, sizeof value, ini);
    if (!value[0])
        return 1;
    size_t length = strlen(value);
    char* copy = (char*)calloc(length + 1, 1);
    if (!copy) {
        ReportError("setupReadAndAllocIniStr(): NO MEMORY!");
        return 0;
    }
    memcpy(copy, value, length);
    *result = copy;
    return 1;
}

void setupReadServiceDesc(const char* ini, const char* key)
{
    char section[140];
    wsprintfA(section, "Svc.%.127s", key);
    ServiceDescription* d = 0;
    for (int i = 0; i < SETUP_MAX_SERVICES && !d; i++)
        if (!g_setup.serviceDescriptions[i].name)
            d = &g_setup.serviceDescriptions[i];
    if (!d)
        return;
    if (setupReadAndAllocIniStr(ini, section, "bin", &d->exeName) &&
        setupReadAndAllocIniStr(ini, section, "ap", &d->exeSubDir) &&
        setupReadAndAllocIniStr(ini, section, "dne", &d->displayNameEn) &&
        setupReadAndAllocIniStr(ini, section, "dnr", &d->displayNameRu)) {
        d->serviceType = GetPrivateProfileIntA(section, "t", 0, ini);
        if (d->serviceType)
            setupReadAndAllocIniStr(ini, section, "n", &d->name);
    }
    // Without a name the slot stays free for the next description: drop
    // what this one left in it.
    if (!d->name)
        releaseDescription(d);
}

int setupAppendDependencies(char* list, size_t capacity, const char* value)
{
    size_t used = 0;
    while (used < capacity && list[used])
        used += strlen(list + used) + 1;
    if (used >= capacity)
        return 0; // no multi-string in the buffer: left alone
    int allFit = 1;
    for (const char* p = value; *p;) {
        size_t length = strcspn(p, "`");
        // An empty name (doubled or leading separators) is left out: in a
        // multi-string it would end the list and lose the names after it.
        if (length && used + length + 2 <= capacity) {
            memcpy(list + used, p, length);
            used += length;
            list[used++] = 0;
        } else if (length) {
            allFit = 0;
        }
        p += length;
        if (*p)
            p++;
    }
    list[used] = 0;
    return allFit;
}

// The "d" value of a settings section: the services it depends on.
static void readDependencyValue(const char* ini, const char* settings, char value[SETUP_DEPENDENCY_VALUE_SIZE])
{
    GetPrivateProfileStringA(settings, "d", "", value, SETUP_DEPENDENCY_VALUE_SIZE, ini);
}

void setupReadServiceEnv(const char* ini, const char* key, const char* settingsName)
{
    char section[140], name[256];
    wsprintfA(section, "Svc.%.127s", key);
    GetPrivateProfileStringA(section, "n", "", name, sizeof name, ini);
    if (!name[0])
        return;
    ServiceDescription* d = 0;
    for (int i = 0; i < SETUP_MAX_SERVICES && !d; i++) {
        const char* known = g_setup.serviceDescriptions[i].name;
        if (known && !strcmp(known, name))
            d = &g_setup.serviceDescriptions[i];
    }
    if (!d)
        return;
    ServiceTableEntry* e = 0;
    for (int i = 0; i < SETUP_MAX_SERVICES && !e; i++)
        if (!g_setup.serviceTable[i].description)
            e = &g_setup.serviceTable[i];
    if (!e)
        return;

    char settings[140], value[SETUP_DEPENDENCY_VALUE_SIZE];
    wsprintfA(settings, "Svcenv.%.127s", settingsName);
    readDependencyValue(ini, settings, value);
    e->dependencies = 0;
    if (value[0]) {
        // Each separator becomes a name's NUL; one more ends the list.
        size_t capacity = strlen(value) + 2;
        char* list = (char*)malloc(capacity);
        if (!list)
            return;
        list[0] = 0;
        setupAppendDependencies(list, capacity, value);
        if (list[0])
            e->dependencies = list;
        else
            free(list);
    }
    e->startType = GetPrivateProfileIntA(settings, "s", 0, ini);
    e->startAfterInstall = GetPrivateProfileIntA(settings, "sts", 0, ini);
    e->state = 0;
    e->description = d;
}

DWORD setupReadServiceList(const char* ini, char lines[SETUP_SERVICE_LIST_BYTES])
{
    return GetPrivateProfileSectionA("ISvcs", lines, SETUP_SERVICE_LIST_BYTES, ini);
}

int setupReadServices(const char* ini)
{
    clearServiceTables();

    char lines[SETUP_SERVICE_LIST_BYTES];
    lines[0] = 0;
    if (!setupReadServiceList(ini, lines) || !lines[0])
        return 0;
    for (const char* line = lines; *line; line += strlen(line) + 1) {
        char key[128];
        if (setupSplitIniLine(line, key))
            setupReadServiceDesc(ini, key);
    }

    unsigned configuration = (g_setup.masterStop ? 1 : 0) + (g_setup.target64Bit ? 2 : 0);
    char section[32];
    wsprintfA(section, "ISvcs%u", configuration);
    lines[0] = 0;
    if (!GetPrivateProfileSectionA(section, lines, sizeof lines, ini) || !lines[0])
        return 0;
    int counted = 0;
    for (const char* line = lines; *line; line += strlen(line) + 1) {
        char key[128];
        const char* settings = setupSplitIniLine(line, key);
        if (!settings)
            continue;
        setupReadServiceEnv(ini, key, settings);
        counted++;
    }
    if (!counted)
        AskUser("No services in configuration!", AttentionCaption(), MB_YESNO | MB_ICONSTOP);
    return 1;
}

void setupReadRecordService(const char* ini, const char* line, RecordService* service)
{
    char key[SETUP_INI_TEXT_SIZE];
    _snprintf(key, sizeof key - 1, "Svc.%.*s", (int)strcspn(line, "="), line);
    key[sizeof key - 1] = 0;
    GetPrivateProfileStringA(key, "n", "", service->name, sizeof service->name, ini);
    service->dependencies[0] = 0;
    if (!service->name[0])
        return;
    // A dependent has to stop first in whichever configuration was installed.
    const char* entryKey = key + 4;
    for (int n = 0; n < 4; n++) {
        char section[16], settings[SETUP_INI_TEXT_SIZE], envSection[SETUP_INI_TEXT_SIZE + 8], value[SETUP_DEPENDENCY_VALUE_SIZE];
        wsprintfA(section, "ISvcs%d", n);
        GetPrivateProfileStringA(section, entryKey, "", settings, sizeof settings, ini);
        if (!settings[0])
            continue;
        wsprintfA(envSection, "Svcenv.%s", settings);
        readDependencyValue(ini, envSection, value);
        setupAppendDependencies(service->dependencies, sizeof service->dependencies, value);
    }
}

int setupHasServices()
{
    return g_setup.serviceTable[0].description ? 1 : 0;
}

int setupServiceFilesInside(const char* exeName, const char* exeSubDir)
{
    if (!exeName || !lzIsBareFileName(exeName) || strchr(exeName, '%'))
        return 0;
    return !exeSubDir || !exeSubDir[0] || (RelativeStaysBelow(exeSubDir) && !strchr(exeSubDir, '%'));
}
