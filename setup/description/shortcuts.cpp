// The shortcut entries of a description or of the installed record: the
// [Start Menu] section, the keys of an item, the special folders an item may
// stand in, the names that stay below their folder.
#include "description/description.h"
#include "base/paths.h"
#include <shlobj.h>
#include <string.h>

namespace {
// Where a shortcut may stand; CSIDL_DESKTOP (0) is the shell's namespace
// root, not a folder of files, and none of the product's descriptions uses it.
const int kAllowedFolders[] = {
    CSIDL_STARTMENU,        CSIDL_PROGRAMS,        CSIDL_DESKTOPDIRECTORY,        CSIDL_STARTUP,
    CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_STARTUP,
};

int nameSound(const char* trimmed)
{
    const char* last = strrchr(trimmed, '\\');
    return RelativeStaysBelow(trimmed) && *(last ? last + 1 : trimmed);
}
} // namespace

void shcTrimBlanks(char* text)
{
    size_t n = strlen(text), start = 0;
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        n--;
    while (start < n && (text[start] == ' ' || text[start] == '\t'))
        start++;
    memmove(text, text + start, n - start);
    text[n - start] = 0;
}

void shcReadItem(const char* ini, const char* section, char path[260], int* csidl)
{
    char key[32];
    wsprintfA(key, g_setup.english ? "elnk%u" : "lnk%u", (unsigned)g_setup.trademark);
    GetPrivateProfileStringA(section, key, "", path, SETUP_INI_TEXT_SIZE, ini);
    *csidl = (int)GetPrivateProfileIntA(section, g_setup.windowsNt ? "spf" : "spf95", -1, ini);
}

void shcReadShortcut(const char* ini, const char* section, ShcItem* item)
{
    shcReadItem(ini, section, item->path, &item->csidl);
    GetPrivateProfileStringA(section, "trg", section, item->target, sizeof item->target, ini);
    GetPrivateProfileStringA(section, g_setup.english ? "edsc" : "dsc", "", item->description,
                             sizeof item->description, ini);
    GetPrivateProfileStringA(section, "arg", "", item->arguments, sizeof item->arguments, ini);
}

void shcReadStartMenu(const char* ini, char* lines, DWORD size)
{
    GetPrivateProfileSectionA("Start Menu", lines, size, ini);
}

int shcFolderAllowed(int csidl)
{
    for (int allowed : kAllowedFolders)
        if (csidl == allowed)
            return 1;
    return 0;
}

int shcItemNameSound(const char* relative)
{
    char work[SETUP_INI_TEXT_SIZE];
    if (strlen(relative) >= sizeof work)
        return 0;
    strcpy(work, relative);
    shcTrimBlanks(work);
    return nameSound(work);
}
