// The installation record that a later run recognises: the version entry of
// Data\Main\brimlet.ini and the time and trademark in the installed
// velmserv.ini; the version and trademark that a later run reads back.
#include "description/description.h"
#include "base/paths.h"
#include <string.h>

const char* setupRecordFile(int index)
{
    static const char* const kFiles[] = {"velmserv.ini", "Data\\Main\\brimlet.ini"};
    return index >= 0 && index < (int)(sizeof kFiles / sizeof kFiles[0]) ? kFiles[index] : 0;
}

void setupWriteRecordValues(const char* dir, const SYSTEMTIME* now)
{
    char path[SETUP_PATH_SIZE], value[40];
    if (g_setup.packageVersion && PathJoin(path, sizeof path, dir, setupRecordFile(1), 0)) {
        wsprintfA(value, "%08X", (unsigned)g_setup.packageVersion);
        WritePrivateProfileStringA("Main", "Version", value, path);
    }
    if (!PathJoin(path, sizeof path, dir, setupRecordFile(0), 0))
        return;
    setupFormatDateTime(value, now);
    WritePrivateProfileStringA("Info", "InstTime", value, path);
    wsprintfA(value, "%u", (unsigned)g_setup.trademark);
    WritePrivateProfileStringA("Info", "Cprt", value, path);
}

int setupReadInstalledVersion(const char* ini, DWORD* version)
{
    char text[128];
    GetPrivateProfileStringA("Info", "Version", "", text, sizeof text, ini);
    return setupParseVersion(text, version);
}

DWORD setupReadRecordTrademark(const char* ini)
{
    return GetPrivateProfileIntA("Info", "Cprt", 0, ini);
}
