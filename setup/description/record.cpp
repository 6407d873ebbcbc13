// The installation record that a later run recognises: the version entry of
// Data\Main\brimlet.ini and the time and trademark in the installed
// velmserv.ini; the version and trademark that a later run reads back; the
// directories that the installations made, which a full removal may delete.
#include "description/description.h"
#include "base/messages.h"
#include "base/paths.h"
#include <stdlib.h>
#include <string.h>

const char* setupRecordFile(int index)
{
    static const char* const kFiles[] = {SETUP_DESCRIPTION_FILE, "Data\\Main\\brimlet.ini", SETUP_RECORD_CREATED_FILE};
    return index >= 0 && index < (int)(sizeof kFiles / sizeof kFiles[0]) ? kFiles[index] : 0;
}

namespace {
int reportUnwritten(const char* path, DWORD error)
{
    ReportSystemError(setupFormat(Localized("Cannot write the installation record %s (%u)!",
                                            "Невозможно записать файл установки %s (%u)!"),
                                  path, (unsigned)error),
                      error);
    return 0;
}

// One value; 0 after the message naming the file and the error.
int writeValue(const char* section, const char* key, const char* value, const char* path)
{
    return WritePrivateProfileStringA(section, key, value, path) || reportUnwritten(path, GetLastError());
}

const char kCreatedSection[] = "Created";
enum { kMaxCreated = 4096 }; // more directories than any package makes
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

void setupReadInstalledVersionText(const char* ini, char text[SETUP_VERSION_TEXT_SIZE])
{
    GetPrivateProfileStringA("Info", "Version", "", text, SETUP_VERSION_TEXT_SIZE, ini);
}

int setupReadInstalledVersion(const char* ini, DWORD* version)
{
    char text[SETUP_VERSION_TEXT_SIZE];
    setupReadInstalledVersionText(ini, text);
    return setupParseVersion(text, version);
}

DWORD setupReadRecordTrademark(const char* ini)
{
    return GetPrivateProfileIntA("Info", "Cprt", 0, ini);
}

int setupWriteCreatedDirs(const char* path, const char* list, int known)
{
    // The whole section at once, so that no line of an earlier one (or of
    // a file that a package put at the name) stays.
    size_t size = 64;
    int count = 0;
    for (const char* dir = list; known && *dir && count < kMaxCreated; dir += strlen(dir) + 1, count++)
        size += strlen(dir) + 16;
    char* section = (char*)malloc(size);
    if (!section) {
        ReportError(Localized("Out of memory!", "Недостаточно памяти!"));
        return 0;
    }
    char* at = section + wsprintfA(section, "Known=%d", known ? 1 : 0) + 1;
    if (known) {
        at += wsprintfA(at, "Count=%d", count) + 1;
        int i = 0;
        for (const char* dir = list; i < count; dir += strlen(dir) + 1)
            at += wsprintfA(at, "%d=%s", ++i, dir) + 1;
    }
    *at = 0;
    BOOL written = WritePrivateProfileSectionA(kCreatedSection, section, path);
    DWORD error = GetLastError();
    free(section);
    return written || reportUnwritten(path, error);
}

int setupReadCreatedDirs(const char* path, char** list)
{
    *list = 0;
    if (GetPrivateProfileIntA(kCreatedSection, "Known", 0, path) != 1)
        return 0;
    int count = (int)GetPrivateProfileIntA(kCreatedSection, "Count", 0, path);
    if (count < 0 || count > kMaxCreated)
        return 0;
    char* text = (char*)malloc((size_t)count * SETUP_PATH_SIZE + 1);
    if (!text)
        return 0;
    size_t used = 0;
    for (int i = 1; i <= count; i++) {
        char key[16];
        wsprintfA(key, "%d", i);
        DWORD n = GetPrivateProfileStringA(kCreatedSection, key, "", text + used, SETUP_PATH_SIZE, path);
        if (n && n < SETUP_PATH_SIZE - 1) // a cut one would name another directory
            used += n + 1;
    }
    text[used] = 0;
    *list = text;
    return 1;
}
