// The file of the run's log (base/log.h keeps its lines): one new file a run
// in <Windows directory>\QzSetup\Logs\ of the machine that runs the setup, or
// the file that "-log=" names. Only administrators can write either place;
// the file is always one this run creates, never one that stood there.
#include "driver/driver.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/paths.h"
#include "engine/engine.h"
#include "engine/journal.h"
#include "package/entries.h"
#include <string.h>

namespace {
int s_nameTaken; // the file's name was taken when it was to be created

void because(char* reason, size_t size, const char* text)
{
    if (!reason[0])
        lstrcpynA(reason, text, (int)size);
}

// The reason that names path, in the run's language; no file.
HANDLE refusedFor(const char* path, const char* english, const char* russian, char* reason, size_t size)
{
    because(reason, size, setupFormat(Localized(english, russian), path));
    return INVALID_HANDLE_VALUE;
}

// A new file at path, made by this run (CREATE_NEW: neither a file nor a link
// that stands there is taken), then the way to it looked at once more: a
// link put on the way meanwhile makes the new file go again.
HANDLE createNew(const char* path, char* reason, size_t size)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE | DELETE, FILE_SHARE_READ, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        s_nameTaken = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
        if (s_nameTaken)
            return refusedFor(path, "%s exists: the log is never written into a file that is there.",
                              "%s уже существует: журнал не пишется в имеющийся файл.", reason, size);
        because(reason, size,
                setupFormat(Localized("The log %s cannot be created (%s).", "Невозможно создать журнал %s (%s)."), path,
                            setupErrorText(error)));
        return INVALID_HANDLE_VALUE;
    }
    if (setupRefuseLinkedPath(path)) {
        lzwDeleteAndClose(file, FILE_ATTRIBUTE_NORMAL);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

// The file that "-log=" names: its directory exists, is the administrators'
// and has no link on the way.
HANDLE createNamed(const char* path, char opened[SETUP_PATH_SIZE], char* reason, size_t size)
{
    char* name = 0;
    DWORD n = GetFullPathNameA(path, SETUP_PATH_SIZE, opened, &name);
    if (!n || n >= SETUP_PATH_SIZE || !name || name == opened)
        return refusedFor(path, "The log's path %s is no file name.", "Путь журнала %s не является именем файла.",
                          reason, size);
    if (setupRefuseLinkedPath(opened))
        return INVALID_HANDLE_VALUE;
    char dir[SETUP_PATH_SIZE];
    lstrcpynA(dir, opened, (int)(name - opened) + 1);
    size_t length = strlen(dir);
    if (length > PathRootLength(dir) && dir[length - 1] == '\\')
        dir[length - 1] = 0;
    DWORD attributes = GetFileAttributesA(dir);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return refusedFor(dir, "The log's directory %s does not exist.", "Каталог журнала %s не существует.", reason,
                          size);
    if (setupRefuseForeignDirectory(dir))
        return INVALID_HANDLE_VALUE;
    return createNew(opened, reason, size);
}

// A new file of the default name in dir, which is made (and the directory
// above it) when missing.
HANDLE createInOwnPlace(const char* dir, const SYSTEMTIME* start, DWORD pid, char opened[SETUP_PATH_SIZE], char* reason,
                        size_t size)
{
    char above[SETUP_PATH_SIZE];
    lstrcpynA(above, dir, sizeof above);
    size_t n = strlen(above);
    while (n > PathRootLength(above) && above[n - 1] == '\\')
        above[--n] = 0;
    while (n > PathRootLength(above) && above[n - 1] != '\\')
        above[--n] = 0;
    if (n > PathRootLength(above) && !setupPrepareOwnDirectory(above))
        return INVALID_HANDLE_VALUE;
    if (!setupPrepareOwnDirectory(dir))
        return INVALID_HANDLE_VALUE;
    char name[SETUP_LOG_NAME_SIZE];
    setupLogFileName(name, start, pid);
    if (!PathJoin(opened, SETUP_PATH_SIZE, dir, name, 0))
        return refusedFor(dir, "The log's path in %s is too long.", "Путь журнала в %s слишком длинный.", reason, size);
    return createNew(opened, reason, size);
}
} // namespace

int setupLogDirectory(char dir[SETUP_PATH_SIZE])
{
    char windows[SETUP_PATH_SIZE];
    UINT n = GetWindowsDirectoryA(windows, SETUP_PATH_SIZE);
    return n && n < SETUP_PATH_SIZE && PathJoin(dir, SETUP_PATH_SIZE, windows, SETUP_JOURNAL_DIR "\\" SETUP_LOG_DIR, 1);
}

void setupLogFileName(char name[SETUP_LOG_NAME_SIZE], const SYSTEMTIME* start, DWORD pid)
{
    wsprintfA(name, "setup-%04u%02u%02u-%02u%02u%02u-%lu.log", start->wYear, start->wMonth, start->wDay, start->wHour,
              start->wMinute, start->wSecond, (unsigned long)pid);
}

HANDLE setupCreateLogFile(const char* path, const char* dir, const SYSTEMTIME* start, DWORD pid,
                          char opened[SETUP_PATH_SIZE], char* reason, size_t size)
{
    opened[0] = 0;
    setupQuietRefusals(reason, size);
    HANDLE file = path && path[0] ? createNamed(path, opened, reason, size)
                                  : createInOwnPlace(dir, start, pid, opened, reason, size);
    setupQuietRefusals(0, 0);
    if (file == INVALID_HANDLE_VALUE)
        because(reason, size, Localized("The log cannot be created.", "Невозможно создать журнал."));
    return file;
}

int setupOpenLog()
{
    s_nameTaken = 0;
    SYSTEMTIME start;
    GetLocalTime(&start);
    char dir[SETUP_PATH_SIZE] = "", opened[SETUP_PATH_SIZE], reason[SETUP_MESSAGE_CHARS + 1] = "";
    HANDLE file = INVALID_HANDLE_VALUE;
    if (!g_setup.logPath[0] && !setupLogDirectory(dir))
        because(reason, sizeof reason, "The Windows directory cannot be told.");
    else
        file = setupCreateLogFile(g_setup.logPath, dir, &start, GetCurrentProcessId(), opened, reason, sizeof reason);
    if (file == INVALID_HANDLE_VALUE && s_nameTaken && g_setup.logPath[0]) {
        // What -log= names came there after the switch was read (or is a
        // link that leads nowhere, which only its creation shows): refused as
        // the switch is, and this run's log goes to the default place.
        setupRefuseLogThere();
        setupLog("log: %s", reason);
        setupOpenLog();
        return 0;
    }
    if (file == INVALID_HANDLE_VALUE) {
        setupLog("log: no file, the lines stay in memory: %s", reason);
        return 1;
    }
    if (!setupLogAttach(file)) {
        setupLog("log: %s cannot be written (%s), the lines stay in memory", opened, setupErrorText(GetLastError()));
        setupLogClose();
        return 1;
    }
    setupLog("log: %s", opened);
    return 1;
}
