// Checks and preparations of start-up: screen, Windows version and WOW64,
// the compression library, the named event that keeps a second setup out,
// administrator rights, and the temporary unpack directory.
#include "driver/driver.h"
#include "base/log.h"
#include "base/paths.h"
#include "network/network.h"
#include "package/entries.h"
#include "package/package.h"
#include "base/messages.h"
#include "engine/paths.h"
#include <string.h>

int setupCheckScreen()
{
    if (GetSystemMetrics(SM_CXSCREEN) >= 800 && GetSystemMetrics(SM_CYSCREEN) >= 600)
        return 1;
    AskUser(Localized("No enough screen resolution!\nYou should have at least 800x600 to run setup.",
                      "Недостаточное разрешение экрана!\nДля установки нужно не менее 800x600."),
            AttentionCaption(), MB_ICONERROR);
    return 0;
}

int setupCheckWindowsVersion()
{
    // Network mode takes the version of the target from its registry, which
    // also tells its major version and whether it is 64-bit.
    DWORD version;
    if (g_setup.networkMode) {
        if (!setupNGetWindowsVersion(&version))
            return 0;
    } else {
        version = GetVersion();
        g_setup.winMajor = version & 0xFF;
        g_setup.target64Bit = setupIsWow64();
    }
    if (!(version & 0x80000000u)) {
        g_setup.windowsNt = 1;
        if (g_setup.winMajor >= 4)
            return 1;
        ReportError(Localized("Windows NT 4.0 or newer required for installation!",
                              "Для установки требуется Windows NT 4.0 или новее!"));
        return 0;
    }
    if (g_setup.winMajor >= 4)
        return 1;
    ReportError(Localized("Program can not be run under WIN32S!", "Исполнение под WIN32S не поддерживается!"));
    return 0;
}

namespace {
// Held from the step that takes them until the exit step has undone the run:
// a second setup started meanwhile is told so by the system, not by a file.
HANDLE s_runningEvent;
HANDLE s_unpackLock;
} // namespace

int setupCreateRunningEvent()
{
    SetLastError(0);
    HANDLE event = CreateEventA(&g_setup.secAllAccess.attributes, FALSE, FALSE, "QzServerSetupRunning");
    if (!event) {
        ReportError("Cannot create event!\n");
        return 0;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(event); // another run's
        return 0;
    }
    if (s_runningEvent)
        CloseHandle(s_runningEvent);
    s_runningEvent = event;
    return 1;
}

void setupReleaseRunLocks()
{
    HANDLE* held[] = {&s_unpackLock, &s_runningEvent};
    for (HANDLE* h : held) {
        if (*h)
            CloseHandle(*h);
        *h = 0;
    }
}

// The token's integrity level as the system reports it for itself. Windows
// lists the same label among the groups; some implementations keep it only
// here, so the level counts wherever it is found.
static int hasHighIntegrityLevel(HANDLE token)
{
    union {
        TOKEN_MANDATORY_LABEL label;
        BYTE bytes[64];
    } level;
    DWORD needed = 0;
    if (!GetTokenInformation(token, TokenIntegrityLevel, &level, sizeof level, &needed) ||
        !IsValidSid(level.label.Label.Sid))
        return 0;
    UCHAR count = *GetSidSubAuthorityCount(level.label.Label.Sid);
    return count && *GetSidSubAuthority(level.label.Label.Sid, count - 1) >= 0x3000;
}

int IsAdminsToken(HANDLE token)
{
    DWORD needed = 0;
    GetTokenInformation(token, TokenGroups, 0, 0, &needed);
    if (!needed) {
        AskUser("IsAdminsToken(): GetTokenInformation() failed!", "ATTENTION", MB_SYSTEMMODAL | MB_ICONERROR);
        return 0;
    }
    TOKEN_GROUPS* groups = (TOKEN_GROUPS*)LocalAlloc(LPTR, needed);
    if (!groups) {
        AskUser("IsAdminsToken(): no memory!", "ATTENTION", MB_SYSTEMMODAL | MB_ICONERROR);
        return 0;
    }
    if (!GetTokenInformation(token, TokenGroups, groups, needed, &needed)) {
        LocalFree(groups);
        return 0;
    }
    SID_IDENTIFIER_AUTHORITY ntAuthority = {SECURITY_NT_AUTHORITY};
    SID_IDENTIFIER_AUTHORITY labelAuthority = {{0, 0, 0, 0, 0, 16}}; // mandatory label authority
    PSID admins = 0, highLabel = 0;
    AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0,
                             0, 0, &admins);
    AllocateAndInitializeSid(&labelAuthority, 1, 0x3000 /* high mandatory level */, 0, 0, 0, 0, 0, 0, 0,
                             &highLabel);
    int member = 0, elevated = (GetVersion() & 0xFF) < 6;
    for (DWORD i = 0; i < groups->GroupCount; i++) {
        if (admins && EqualSid(groups->Groups[i].Sid, admins))
            member = 1;
        if (highLabel && EqualSid(groups->Groups[i].Sid, highLabel))
            elevated = 1;
    }
    if (admins)
        FreeSid(admins);
    if (highLabel)
        FreeSid(highLabel);
    LocalFree(groups);
    if (member && !elevated)
        elevated = hasHighIntegrityLevel(token);
    return member && elevated;
}

int setupIsProcessAdmin()
{
    if (!g_setup.windowsNt)
        return 1;
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_READ, &token))
        return 0;
    int admin = IsAdminsToken(token);
    CloseHandle(token);
    return admin;
}

int setupCheckAdminRights()
{
    if (!g_setup.windowsNt || setupIsProcessAdmin())
        return 1;
    if (g_setup.winMajor >= 6)
        ReportError(Localized(
            "You don't have administrative rights on this system, or did not \nexecute setup program at "
            "admin's level (Windows Vista or newer).\nSetup will be  aborted!",
            "Вы не обладаете правами администратора системы! \nВ этой версии Windows программу установки "
            "необходимо \nзапускать 'от имени администратора' (прав. клавиша мыши). \nИнсталляция будет "
            "прервана!"));
    else
        ReportError(Localized("You don't have administrative rights on this system!\nSetup will be  aborted!",
                              "Вы не обладаете правами Администратора системы!\nУстановка будет прервана!"));
    return 0;
}

void setupUnpackSlotNames(char disk, int slot, char lockName[SETUP_UNPACK_LOCK_SIZE], char path[SETUP_PATH_SIZE])
{
    // The name is in the global namespace (Windows 2000 on; NT 4.0 has no
    // namespaces) so that runs in other sessions see it too; the lock is of
    // this machine, whatever the target of network mode.
    const char* global = (GetVersion() & 0xFF) >= 5 ? "Global\\" : "";
    if (slot) {
        wsprintfA(lockName, "%sQzServerSetupUnpackDir%c%d", global, disk, slot);
        wsprintfA(path, "%c:\\$QZSRVS$%d.TMP", disk, slot);
    } else {
        wsprintfA(lockName, "%sQzServerSetupUnpackDir%c", global, disk);
        wsprintfA(path, "%c:\\$QZSRVS$.TMP", disk);
    }
}

// The lock of a slot when nobody holds it; 0 when another run does (or the
// name is taken by an object this run may not open).
static HANDLE takeUnpackLock(const char* name)
{
    SetLastError(0);
    HANDLE lock = CreateMutexA(0, FALSE, name); // the default rule: administrators and the system only
    if (lock && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(lock);
        return 0;
    }
    return lock;
}

// A run that was cut (killed, a power cut) left its unpack directory; the
// next run makes its own anew, but on the disk that has the most free space
// then, which need not be the same. So every place of every fixed disk that
// no run holds is cleared as well (under its lock, which no run can take
// meanwhile); what cannot be removed stays, and is logged.
static void removeLeftUnpackDirs(const char* roots, const char* ours)
{
    for (const char* root = roots; *root; root += strlen(root) + 1) {
        if (GetDriveTypeA(root) != DRIVE_FIXED)
            continue;
        for (int slot = 0; slot < SETUP_UNPACK_SLOTS; slot++) {
            char lockName[SETUP_UNPACK_LOCK_SIZE], path[SETUP_PATH_SIZE];
            setupUnpackSlotNames(root[0], slot, lockName, path);
            if (!lstrcmpiA(path, ours) || GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)
                continue;
            HANDLE lock = takeUnpackLock(lockName);
            if (!lock)
                continue; // another run's
            int removed = DeleteTree(path) || lzwRemoveFileEntry(path);
            DWORD error = GetLastError();
            CloseHandle(lock);
            if (removed)
                setupLog("unpack: removed %s, left by an earlier run", path);
            else
                setupLog("unpack: %s, left by an earlier run, cannot be removed: %s", path, setupErrorText(error));
        }
    }
}

int setupPrepareUnpackDir()
{
    char roots[520];
    memset(roots, 0, sizeof roots);
    if (!GetLogicalDriveStringsA(sizeof roots, roots)) {
        ReportError("GetLogicalDriveStrings() failed!\n");
        return 0;
    }
    char chosen = 0;
    DWORD bestKB = 0;
    for (const char* root = roots; *root; root += strlen(root) + 1) {
        if (GetDriveTypeA(root) != DRIVE_FIXED)
            continue;
        DWORD freeKB = setupGetFreeSpaceKB(root);
        if (freeKB > bestKB) { // strictly larger: the first of equal disks wins
            bestKB = freeKB;
            chosen = root[0];
        }
    }
    if (!chosen) {
        ReportError(Localized("No fixed disks present on this computer!",
                              "На машине отсутсвуют несъемные накопители - установка невозможна!"));
        return 0;
    }
    // Network mode never asks for the running event, so every run takes the
    // lock of its unpack directory before it touches the directory: a second
    // run, local or network, never clears a first one's files. A local run
    // has the first slot or none; a network run goes on to the next free
    // slot, as runs onto several machines from one workstation do.
    const int slots = g_setup.networkMode ? SETUP_UNPACK_SLOTS : 1;
    char lockName[SETUP_UNPACK_LOCK_SIZE], path[SETUP_PATH_SIZE];
    HANDLE lock = 0;
    for (int slot = 0; slot < slots && !lock; slot++) {
        setupUnpackSlotNames(chosen, slot, lockName, path);
        lock = takeUnpackLock(lockName);
    }
    if (!lock) {
        ReportError(Localized("Cannot create temporary directories!", "Невозможно создать временные каталоги!"));
        return 0;
    }
    if (s_unpackLock)
        CloseHandle(s_unpackLock);
    s_unpackLock = lock;
    // Any user may have prepared this place: nothing found there is used.
    // The exit step removes only what this run has made, so the path is
    // kept only once the directory is made.
    if (!CreateFreshDirectory(path)) {
        ReportError(Localized("Cannot create temporary directories!", "Невозможно создать временные каталоги!"));
        return 0;
    }
    lstrcpyA(g_setup.unpackDir, path);
    setupLog("unpack: directory %s", path);
    removeLeftUnpackDirs(roots, path);
    return 1;
}
