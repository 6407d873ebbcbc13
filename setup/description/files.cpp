// The archive check of the install sequence: every selected component has its
// unpacked section directory, every listed file of the current trademark lies
// in one of them, every shortcut this run makes stands in an allowed folder
// under a name that stays there and points below the installation
// directory, every service's program is named as a file below the
// installation directory; on the way it adds up the selected components'
// file sizes.
#include "description/description.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "base/names.h"
#include "base/paths.h"
#include "package/format.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

const char* setupFindSectionDir(const ComponentRecord* component)
{
    char wanted[SETUP_PATH_SIZE];
    if (!PathJoin(wanted, sizeof wanted, g_setup.unpackDir, component->name, 0))
        return 0;
    for (const char* dir = g_setup.sectionDirs; dir && *dir; dir += strlen(dir) + 1)
        if (!lstrcmpiA(dir, wanted))
            return dir;
    return 0;
}

DWORD setupSumFileSizes(const char* dir)
{
    char pattern[SETUP_PATH_SIZE + 8];
    if (strlen(dir) >= SETUP_PATH_SIZE)
        return 0;
    wsprintfA(pattern, "%s\\*.*", dir);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    DWORD sum = 0;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            sum += found.nFileSizeLow;
    } while (FindNextFileA(find, &found));
    FindClose(find);
    return sum;
}

void setupReadSubDir(const char* ini, const char* name, char subDir[SETUP_INI_TEXT_SIZE])
{
    GetPrivateProfileStringA(name, "ASubDir", "", subDir, SETUP_INI_TEXT_SIZE, ini);
}

NameSet* setupReadFileSubDirs(const char* ini)
{
    for (DWORD size = 16384;; size *= 2) {
        char* names = (char*)malloc(size);
        if (!names)
            return 0;
        DWORD got = GetPrivateProfileSectionNamesA(names, size, ini);
        if (got < size - 2) { // else the names did not fit
            names[got] = 0;
            return setupNameSetOf(names);
        }
        free(names);
    }
}

void setupFileSubDir(const NameSet* sections, const char* ini, const char* name, char subDir[SETUP_INI_TEXT_SIZE])
{
    if (setupNameSetHas(sections, name) == 0)
        subDir[0] = 0; // no section of its own
    else
        setupReadSubDir(ini, name, subDir);
}

DWORD setupReadFileList(const char* ini, char* lines, DWORD size)
{
    return GetPrivateProfileSectionA("Files", lines, size, ini);
}

void setupReadFileEntry(const char* ini, const char* section, RecordFileEntry* entry)
{
    GetPrivateProfileStringA(section, "Type", "", entry->type, sizeof entry->type, ini);
    GetPrivateProfileStringA(section, "Dir", "", entry->dir, sizeof entry->dir, ini);
}

// "Utm" lists the trademarks an entry belongs to; a token counts only when it
// starts with a digit, and then by the number at its start.
static int appliesToTrademark(const char* utm)
{
    const char* token = utm;
    for (;;) {
        if (*token >= '0' && *token <= '9') {
            DWORD value = 0;
            for (const char* p = token; *p >= '0' && *p <= '9'; p++)
                value = value * 10 + (DWORD)(*p - '0');
            if (value == g_setup.trademark)
                return 1;
        }
        const char* comma = strchr(token, ',');
        if (!comma)
            return 0;
        token = comma + 1;
    }
}

// The archive check's one message for a file that the package cannot give.
static void reportNotInArchive(const char* file)
{
    ReportError(setupFormat(Localized("ERROR: File %s not present in the archive!\n",
                                      "ERROR: Файл %s отсутствует в архиве!\n"),
                            file));
}

int setupCheckFileEntry(const char* line)
{
    char entry[128];
    const char* file = setupSplitIniLine(line, entry);
    if (!file || !file[0])
        return 1;
    const char* ini = g_setup.descriptionIni;

    char value[128];
    GetPrivateProfileStringA(file, "Type", "", value, sizeof value, ini);
    if (!lstrcmpiA(value, "dir"))
        return 1;
    GetPrivateProfileStringA(file, "Utm", "", value, sizeof value, ini);
    if (value[0] && !appliesToTrademark(value))
        return 1;

    // A listed file lies directly in a section: a name that reaches elsewhere
    // ("..\..\windows\system32\kernel32.dll") is not in the archive.
    char path[SETUP_PATH_SIZE];
    for (const char* dir = g_setup.sectionDirs; lzIsBareFileName(file) && dir && *dir; dir += strlen(dir) + 1) {
        if (PathJoin(path, sizeof path, dir, file, 0) && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES)
            return 1;
    }
    reportNotInArchive(file);
    return 0;
}

// A service's program is one of the package's files below the installation
// directory: its "bin" and "ap" may name nothing else ("..\..\cmd.exe", a
// quote that would add arguments, a drive or a share).
static int checkServiceFiles()
{
    for (const ServiceDescription& d : g_setup.serviceDescriptions) {
        if (!d.name || setupServiceFilesInside(d.exeName, d.exeSubDir))
            continue;
        // Each value holds at most 1023 characters.
        char file[2 * 1024 + 2];
        const char* bin = d.exeName ? d.exeName : "";
        if (d.exeSubDir && d.exeSubDir[0])
            _snprintf(file, sizeof file - 1, "%s\\%s", d.exeSubDir, bin);
        else
            _snprintf(file, sizeof file - 1, "%s", bin);
        file[sizeof file - 1] = 0;
        reportNotInArchive(file);
        return 0;
    }
    return 1;
}

// Checks every line of one file-list section; 1 when all passed.
static int checkFileSection(const char* section, char* buffer, DWORD size)
{
    memset(buffer, 0, size);
    GetPrivateProfileSectionA(section, buffer, size, g_setup.descriptionIni);
    for (const char* line = buffer; *line; line += strlen(line) + 1)
        if (!setupCheckFileEntry(line))
            return 0;
    return 1;
}

// One [Start Menu] line of the description as this run would make it.
static int checkShortcutEntry(const char* line)
{
    char entry[128];
    const char* section = setupSplitIniLine(line, entry);
    if (!section)
        return 1;
    ShcItem item;
    shcReadShortcut(g_setup.descriptionIni, section, &item);
    const char* path = item.path;
    int csidl = item.csidl;
    if (csidl == -1 || !path[0])
        return 1;
    if (!shcFolderAllowed(csidl)) {
        ReportError(setupFormat(Localized("ERROR: Start Menu item %s names the special folder %d, which is no Start "
                                          "Menu, Programs, Desktop or Startup folder!\n",
                                          "ERROR: Пункт StartMenu %s указывает на специальную папку %d, не "
                                          "являющуюся папкой меню Пуск, Программы, Рабочий стол или "
                                          "Автозагрузка!\n"),
                                path, csidl));
        return 0;
    }
    if (!shcItemNameSound(path) || !RelativeStaysBelow(item.target)) {
        ReportError(setupFormat(Localized("ERROR: Start Menu item %s leads out of its folder or of the installation "
                                          "directory!\n",
                                          "ERROR: Пункт StartMenu %s выходит за пределы своей папки или каталога "
                                          "установки!\n"),
                                path));
        return 0;
    }
    return 1;
}

int instCheckInstFiles()
{
    ShowStatus(Localized(SETUP_STATUS_CHECK_ARCHIVE_EN, SETUP_STATUS_CHECK_ARCHIVE_RU));
    Sleep(SETUP_PAUSE_STATUS_MS);
    g_setup.componentBytes = 0;
    for (int i = 0; g_setup.components && i < g_setup.componentCount; i++) {
        const ComponentRecord* c = &g_setup.components[i];
        if (!c->selected)
            continue;
        const char* dir = setupFindSectionDir(c);
        if (!dir) {
            ReportError(setupFormat("ERROR: Section %s not present!\n", c->name));
            return 0;
        }
        g_setup.componentBytes += setupSumFileSizes(dir);
    }

    const DWORD size = SETUP_FILE_LIST_BYTES;
    char* buffer = (char*)calloc(size, 1);
    if (!buffer) {
        ReportError("instCheckInstFiles: no memory!\n");
        return 0;
    }
    int result = checkFileSection("Files", buffer, size) && checkFileSection("VolatileFiles", buffer, size);
    if (result) {
        memset(buffer, 0, size);
        shcReadStartMenu(g_setup.descriptionIni, buffer, size);
        for (const char* line = buffer; result && *line; line += strlen(line) + 1)
            result = checkShortcutEntry(line);
    }
    free(buffer);
    return result && checkServiceFiles();
}
