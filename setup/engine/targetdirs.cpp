// The target of an installation: the write probe of the destination page,
// the free-space check with the confirmation of the installation directory,
// and the directory skeleton below it.
#include "engine/internal.h"
#include "description/description.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "base/paths.h"
#include "engine/paths.h"
#include <string.h>

// "D:\" for D:... (drive-relative too), "\\server\share\" for a share path;
// 0 for any other form, also for the device namespaces, which name no machine.
// A drive-relative D:x counts: the probe only needs the drive.
static int probeRoot(const char* path, char* root, size_t size)
{
    if (PathHasDriveLetter(path)) {
        wsprintfA(root, "%c:\\", path[0]);
        return 1;
    }
    size_t n = PathIsDeviceForm(path) ? 0 : PathFullRootLength(path);
    if (!n || n >= size)
        return 0;
    memcpy(root, path, n);
    root[n] = 0;
    return 1;
}

// The free space of dir's volume in the log, once the run knows its target:
// what the administrator looks at first when a copy fails.
static void logFreeSpace(const char* dir)
{
    char root[SETUP_PATH_SIZE];
    ULARGE_INTEGER free = {}, total = {};
    if (!dir[0] || !probeRoot(dir, root, sizeof root))
        return;
    if (GetDiskFreeSpaceExA(root, &free, &total, 0))
        setupLog("target: %s, free space on %s: %lu MB of %lu MB", dir, root, (unsigned long)(free.QuadPart >> 20),
                 (unsigned long)(total.QuadPart >> 20));
    else
        setupLog("target: %s, free space on %s cannot be told: %s", dir, root, setupErrorText(GetLastError()));
}

// dir with its backslash into out, or "" when it does not fit.
static void copyDirectory(char out[SETUP_PATH_SIZE], const char* dir)
{
    size_t n = strlen(dir);
    out[0] = 0;
    if (n && n + (dir[n - 1] != '\\') < SETUP_PATH_SIZE) {
        strcpy(out, dir);
        AppendBackslash(out);
    }
}

void setupFillTargets(SetupTargets* targets, const char* installDir, const char* registeredDir)
{
    memset(targets, 0, sizeof *targets);
    copyDirectory(targets->installDir, installDir);
    copyDirectory(targets->registeredDir, registeredDir);
    char record[SETUP_PATH_SIZE + 16];
    wsprintfA(record, "%s" SETUP_DESCRIPTION_FILE, targets->installDir);
    if (targets->installDir[0] && GetFileAttributesA(record) != INVALID_FILE_ATTRIBUTES)
        strcpy(targets->previousDir, targets->installDir);
    if (g_setup.networkMode)
        lstrcpynA(targets->machine, g_setup.remoteMachine, sizeof targets->machine);
    targets->shareForm = g_setup.networkMode;
    targets->registryRoot = g_setup.registryRoot;
    logFreeSpace(targets->installDir[0] ? targets->installDir : targets->registeredDir);
}

int setupCanWriteTo(const char* path)
{
    char root[SETUP_PATH_SIZE];
    if (!path || !probeRoot(path, root, sizeof root))
        return 0;
    // Anyone may have put something at the probe's name (a file, a link):
    // it is never opened. The root then counts as writable only when a new
    // file of another name can be made there.
    char probe[SETUP_PATH_SIZE + 32];
    for (DWORD attempt = 0; attempt < 4; attempt++) {
        if (!attempt)
            wsprintfA(probe, "%s__qzstp.temp", root);
        else
            wsprintfA(probe, "%s__qzstp%08lX.temp", root, GetTickCount() ^ (GetCurrentProcessId() << 12) ^ attempt);
        HANDLE file = CreateFileA(probe, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  0, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, 0);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file); // the file goes with its handle
            return 1;
        }
        DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS &&
            GetFileAttributesA(probe) == INVALID_FILE_ATTRIBUTES)
            return 0; // nothing stands there: the root takes no files
    }
    return 0;
}

// 1 = the installation directory exists, after the user agreed to its creation.
static int instConfirmInstallDir()
{
    const char* dir = g_setup.installDir;
    if (GetFileAttributesA(dir) == INVALID_FILE_ATTRIBUTES &&
        AskQuestion(SETUP_ASK_CREATE_DIR,
                    setupFormat(Localized("Directory %s does not exist.\nCreate?", "Каталог '%s' не существует.\nСоздать?"),
                                dir),
                    AttentionCaption(), MB_YESNO | MB_ICONSTOP) != IDYES)
        return 0;
    // What did not exist at the target check is made now, owned by the
    // administrators; a level that someone else made in between is found
    // here, before services or files are touched.
    if (CreateDirectoryPath(dir))
        return !setupRefuseLinkedPath(dir) && !setupRefuseForeignDirectories(dir);
    DWORD error = GetLastError();
    ReportSystemError(
        setupFormat(Localized("Error creating directory  '%s' (%u)!", "Невозможно создать каталог '%s' (%u)!"), dir, error),
        error);
    return 0;
}

int instCheckDiskSpace()
{
    ShowStatus(Localized(SETUP_STATUS_DISK_SPACE_EN, SETUP_STATUS_DISK_SPACE_RU));
    Sleep(SETUP_PAUSE_STATUS_MS);
    const char* dir = g_setup.installDir;
    char root[SETUP_PATH_SIZE], query[SETUP_PATH_SIZE + 1];
    if (g_setup.networkMode) {
        // \\machine\D$ of \\machine\D$\Prog\ (the whole path without such a backslash)
        strcpy(root, dir);
        char* server = root[0] && root[1] ? strchr(root + 2, '\\') : 0;
        char* share = server ? strchr(server + 1, '\\') : 0;
        if (share)
            *share = 0;
    } else {
        wsprintfA(root, "%c:\\", dir[0]);
    }
    // The query names a directory, so a share root is asked for with its backslash.
    strcpy(query, root);
    AppendBackslash(query);
    DWORD required = g_setup.componentBytes / 1024 + (g_setup.prevInstalled ? 10240 : 40960);
    if (setupGetFreeSpaceKB(query) >= required)
        return instConfirmInstallDir();
    ReportError(setupFormat(Localized("At least %u free MB needed on drive %s to\ncomplete the installation!\n"
                                      "Free some space and try again.",
                                      "Необходимо иметь как минимум %u свободных мегабайт \nна диске %s для "
                                      "продолжения установки. Освободите \nпространство и попробуйте снова."),
                            (required + 1023) / 1024, root));
    return 0;
}

const char* setupDataDirectory(int index)
{
    static const char* const kDataDirs[] = {"Data\\Main", "Data\\Servers", "Data\\Protected", "Data\\Wksta"};
    return index >= 0 && index < (int)(sizeof kDataDirs / sizeof kDataDirs[0]) ? kDataDirs[index] : 0;
}

int instCreatePaths()
{
    // The target check found no link before the first change; each level
    // is looked at again before anything is made below it.
    char dir[SETUP_PATH_SIZE + 32];
    lstrcpynA(dir, g_setup.installDir, SETUP_PATH_SIZE);
    AppendBackslash(dir);
    size_t base = strlen(dir);
    if (setupRefuseLinkedPath(g_setup.installDir))
        return 0;
    instReadEarlierDirectories(); // before any file of the directory is replaced
    int made = CreateSubDirectory("", g_setup.installDir);
    const char* sub;
    for (int i = 0; made && (sub = setupDataDirectory(i)) != 0; i++) {
        strcpy(dir + base, sub);
        if (setupRefuseLinkedPath(dir))
            return 0;
        made = CreateSubDirectory(g_setup.installDir, sub);
    }
    if (!made)
        ReportError("instCreatePaths(): cannot create 1.3 paths!\n");
    return made;
}
