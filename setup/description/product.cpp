// Product identity from the installation description: version, build time,
// names, support address, default directory and upgrade library, taken from
// the branding section that the trademark number selects; and the previous
// installation found through the registry; the settings beside the setup
// that point to a newer package.
#include "description/description.h"
#include "base/messages.h"
#include "base/log.h"
#include "base/paths.h"
#include "network/network.h"
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char s_cprtValue[SETUP_BRANDING_VALUE_SIZE];

// "2.5" gives 0x00020005. Text after the second number is ignored, and *version stays untouched on
// failure.
int setupParseVersion(const char* text, DWORD* version)
{
    unsigned major, minor;
    if (sscanf(text, "%u.%u", &major, &minor) != 2)
        return 0;
    *version = (major << 16) + minor;
    return 1;
}

const char* setupSplitIniLine(const char* line, char entry[128])
{
    lstrcpynA(entry, line, 128);
    char* equals = strchr(entry, '=');
    if (!equals)
        return 0;
    *equals = 0;
    // The value points into entry, not into line, so it lasts only as long as the caller's buffer
    // and shares its 127-character limit.
    return equals + 1;
}

const char* setupGetCprtString(const char* key)
{
    s_cprtValue[0] = 0;
    char section[32];
    wsprintfA(section, "Cprt%u", (unsigned)g_setup.trademark);
    const char* ini = g_setup.descriptionIni;
    if (key[0] >= '0' && key[0] <= '9') {
        GetPrivateProfileStringA(section, key, "", s_cprtValue, sizeof s_cprtValue, ini);
        return s_cprtValue;
    }
    char names[SETUP_BRANDING_VALUE_SIZE];
    GetPrivateProfileStringA(section, "6", "", names, sizeof names, ini);
    if (!names[0])
        return s_cprtValue;
    names[127] = 0; // the name section's name is at most 127 characters
    GetPrivateProfileStringA(names, key, "", s_cprtValue, sizeof s_cprtValue, ini);
    return s_cprtValue;
}

// Cuts text to size - 1 characters and always terminates it. size must be at least 1, and the two
// buffers must not overlap.
static void copyCut(char* target, size_t size, const char* text)
{
    size_t n = strlen(text);
    if (n > size - 1)
        n = size - 1;
    memcpy(target, text, n);
    target[n] = 0;
}

void setupReadPublisher(char publisher[256])
{
    const char* own = setupGetCprtString("Publisher");
    if (!own[0])
        own = strrchr(SETUP_REG_KEY, '\\') + 1;
    copyCut(publisher, 256, own);
}

void setupReadProductInfo(const char* sectionDir)
{
    if (!sectionDir || !sectionDir[0])
        return;
    char ini[SETUP_PATH_SIZE + 32];
    copyCut(ini, SETUP_PATH_SIZE, sectionDir);
    AppendBackslash(ini);
    size_t base = strlen(ini);
    strcpy(ini + base, SETUP_DESCRIPTION_FILE);

    char version[100];
    DWORD packageVersion;
    GetPrivateProfileStringA("Info", "Version", "", version, sizeof version, ini);
    if (setupParseVersion(version, &packageVersion)) {
        g_setup.packageVersion = packageVersion;
        copyCut(g_setup.descriptionIni, sizeof g_setup.descriptionIni, ini);
        GetPrivateProfileStringA("Info", "BuildTime", "", g_setup.buildTime, sizeof g_setup.buildTime, ini);
        setupLog("package: version %u.%u, built %s", (unsigned)HIWORD(packageVersion),
                 (unsigned)LOWORD(packageVersion), g_setup.buildTime);
        copyCut(g_setup.productLongName, sizeof g_setup.productLongName,
                setupGetCprtString(g_setup.english ? "ProductLongName" : "ProductLongNameR"));
        copyCut(g_setup.productName, sizeof g_setup.productName,
                setupGetCprtString(g_setup.english ? "ProductName" : "ProductNameR"));
        copyCut(g_setup.supportEmail, sizeof g_setup.supportEmail, setupGetCprtString("E-Mail"));
        // The target's Windows directory gives the drive letter.
        int known = g_setup.networkMode ? setupNGetWindowsDirectory(g_setup.defaultInstallDir, SETUP_PATH_SIZE)
                                        : (int)GetWindowsDirectoryA(g_setup.defaultInstallDir, SETUP_PATH_SIZE);
        if (!known)
            g_setup.defaultInstallDir[0] = 'c';
        const char* tail = setupGetCprtString(setupIsWow64() ? "0DefaultInstDir64" : "0DefaultInstDir");
        copyCut(g_setup.defaultInstallDir + 1, SETUP_PATH_SIZE - 1, tail);
        setupMakeAdminSharePath(g_setup.defaultInstallDir);
    }
    strcpy(ini + base, "qzsupgr.dll");
    if (_access(ini, 0) == 0)
        copyCut(g_setup.upgradeDllPath, sizeof g_setup.upgradeDllPath, ini);
}

int setupReadNewerPackage(char newDir[SETUP_PATH_SIZE], char prefix[SETUP_INI_TEXT_SIZE])
{
    char ini[SETUP_PATH_SIZE + 16];
    DWORD n = GetModuleFileNameA(0, ini, SETUP_PATH_SIZE);
    char* slash = n ? strrchr(ini, '\\') : 0;
    if (!slash)
        return 0;
    strcpy(slash + 1, SETUP_DESCRIPTION_FILE);
    if (!GetPrivateProfileStringA("Info", "NewInstDir", "", newDir, SETUP_PATH_SIZE, ini))
        return 0;
    char section[32];
    wsprintfA(section, "Cprt%u", (unsigned)g_setup.trademark);
    return GetPrivateProfileStringA(section, "SetupExePfx", "", prefix, SETUP_INI_TEXT_SIZE, ini) != 0;
}

// With remoteMachine "\\HOST", "C:\App" becomes "\\HOST\C$\App". Outside network mode, or without
// a drive letter, the path stays as it is. The buffer must hold SETUP_PATH_SIZE bytes.
void setupMakeAdminSharePath(char* path)
{
    if (!g_setup.networkMode || !path[0] || path[1] != ':')
        return;
    char rewritten[SETUP_PATH_SIZE * 2];
    _snprintf(rewritten, sizeof rewritten, "%s\\%c$%s", g_setup.remoteMachine, path[0], path + 2);
    // _snprintf leaves a cut result unterminated.
    rewritten[sizeof rewritten - 1] = 0;
    // A path that would not fit keeps its drive form rather than being cut.
    if (strlen(rewritten) < SETUP_PATH_SIZE)
        strcpy(path, rewritten);
}

int setupParseIniNumber(const char* text, int defaultValue)
{
    if (!text || !text[0])
        return defaultValue;
    if (!strncmp(text, "00000004:", 9))
        text += 9;
    char* end;
    long value;
    if ((text[0] == '0') && (text[1] == 'x' || text[1] == 'X')) {
        // strtoul takes the full 32 bits, so "0xFFFFFFFF" gives -1, whereas strtol below stops at
        // 2147483647 for larger decimals. A bare "0x" yields the default.
        value = (long)strtoul(text + 2, &end, 16);
        if (end == text + 2)
            return defaultValue;
    } else {
        value = strtol(text, &end, 10);
        if (end == text)
            return defaultValue;
    }
    return (int)value;
}

int setupReadRegisteredDir(char dir[SETUP_PATH_SIZE])
{
    HKEY key;
    dir[0] = 0;
    if (RegOpenKeyExA(g_setup.registryRoot, SETUP_REG_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    char value[SETUP_PATH_SIZE + 1];
    DWORD type = 0, size = SETUP_PATH_SIZE;
    LONG result = RegQueryValueExA(key, g_setup.regBasePath, 0, &type, (BYTE*)value, &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ || size == 0)
        return 0;
    value[size] = 0; // the stored text need not carry its terminator
    if (!value[0])
        return 0;
    setupMakeAdminSharePath(value);
    // A directory path holds at most 519 characters with its backslash.
    size_t length = strlen(value);
    if (length + (value[length - 1] != '\\') >= SETUP_PATH_SIZE)
        return 0;
    AppendBackslash(value);
    strcpy(dir, value);
    return 1;
}

int setupFindPrevInstallation()
{
    char dir[SETUP_PATH_SIZE];
    if (!setupReadRegisteredDir(dir))
        return 0;
    strcpy(g_setup.prevInstallDir, dir);
    wsprintfA(g_setup.prevInstallIni, "%s" SETUP_DESCRIPTION_FILE, dir);
    char version[50];
    GetPrivateProfileStringA("Info", "Version", "", version, sizeof version, g_setup.prevInstallIni);
    DWORD prevVersion;
    if (!setupParseVersion(version, &prevVersion))
        prevVersion = 0x00010000;
    g_setup.prevInstalled = 1;
    g_setup.prevVersion = prevVersion;
    char brimlet[SETUP_PATH_SIZE + 32], stop[50];
    wsprintfA(brimlet, "%sData\\Main\\brimlet.ini", dir);
    GetPrivateProfileStringA("Common", "MasterStopBrimlet", "", stop, sizeof stop, brimlet);
    g_setup.masterStop = setupParseIniNumber(stop, 0);
    return 1;
}
