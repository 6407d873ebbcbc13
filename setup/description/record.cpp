// The installation record that a later run recognises: the version entry of
// Data\Main\brimlet.ini and the time and trademark in the installed
// velmserv.ini.
#include "description/description.h"
#include "base/messages.h"
#include "base/paths.h"
#include <string.h>

const char* setupRecordFile(int index)
{
    static const char* const kFiles[] = {"velmserv.ini", "Data\\Main\\brimlet.ini"};
    return index >= 0 && index < (int)(sizeof kFiles / sizeof kFiles[0]) ? kFiles[index] : 0;
}

namespace {
// One value; 0 after the message naming the file and the error.
int writeValue(const char* section, const char* key, const char* value, const char* path)
{
    if (WritePrivateProfileStringA(section, key, value, path))
        return 1;
    ReportError(setupFormat(Localized("Cannot write the installation record %s (%u)!",
                                      "Невозможно записать файл установки %s (%u)!"),
                            path, (unsigned)GetLastError()));
    return 0;
}
} // namespace

int setupWriteRecordValues(const char* dir, const SYSTEMTIME* now)
{
    char path[SETUP_PATH_SIZE], value[40];
    int written = 0; // files written so far
    if (g_setup.packageVersion && PathJoin(path, sizeof path, dir, setupRecordFile(1), 0)) {
        wsprintfA(value, "%08X", (unsigned)g_setup.packageVersion);
        if (!writeValue("Main", "Version", value, path))
            return 0;
        if (!written++)
            setupFaultPoint("record");
    }
    if (!PathJoin(path, sizeof path, dir, setupRecordFile(0), 0))
        return 1;
    setupFormatDateTime(value, now);
    if (!writeValue("Info", "InstTime", value, path))
        return 0;
    wsprintfA(value, "%u", (unsigned)g_setup.trademark);
    if (!writeValue("Info", "Cprt", value, path))
        return 0;
    if (!written++)
        setupFaultPoint("record");
    return 1;
}
