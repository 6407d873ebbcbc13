// The target check of the install sequence. Another user may have prepared
// the destination: a link on the way would send what the run writes to
// another place, a directory of theirs would let them replace the programs
// that run as LocalSystem. Everything the run writes is looked at here,
// before the first step that changes anything; the steps that write look
// at the links once more just before they write.
#include "engine/internal.h"
#include "engine/paths.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/paths.h"
#include "base/log.h"
#include "security/security.h"
#include "services/services.h"
#include <aclapi.h>
#include <string.h>

namespace {
// The ANSI file functions take fewer than MAX_PATH characters; a directory
// must leave room for an 8.3 name in it (CreateDirectoryA).
const size_t kFileLimit = MAX_PATH - 1;
const size_t kDirectoryLimit = MAX_PATH - 12 - 1;

const char* const kNothingThere[] = {"the setup installs nothing there.",
                                     "программа установки ничего туда не устанавливает."};

// Where a refusal goes: a box, or while setupQuietRefusals holds a place, the
// first refusal's text there.
char* s_quietReason;
size_t s_quietSize;

void refuse(const char* text)
{
    if (!s_quietReason)
        ReportError(text);
    else if (!s_quietReason[0])
        lstrcpynA(s_quietReason, text, (int)s_quietSize);
}

int refuseTooLong(const char* path)
{
    refuse(setupFormat(Localized("The path %s is too long: the setup writes nothing there.",
                                      "Путь %s слишком длинный: программа установки ничего туда не пишет."),
                            path));
    return 1;
}

// The path's length without one final backslash.
size_t lengthOf(const char* path)
{
    size_t n = strlen(path);
    return n && path[n - 1] == '\\' ? n - 1 : n;
}

// The account of this process (its token's user), read once.
PSID runningUser()
{
    static union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } buffer;
    static int read = 0;
    if (!read) {
        HANDLE token;
        DWORD size = 0;
        read = -1;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            if (GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &size))
                read = 1;
            CloseHandle(token);
        }
    }
    return read == 1 ? buffer.user.User.Sid : 0;
}

// One existing directory; 1 after the message when it is refused. A
// directory to mend (see secJudgeDirectory) joins the run's mends instead.
int refuseForeignDirectory(const char* dir, const SecDirectoryFacts* facts = 0)
{
    PSID owner = 0, offender = 0;
    PACL dacl = 0;
    PSECURITY_DESCRIPTOR sd = 0;
    DWORD error = GetNamedSecurityInfoA((char*)dir, SE_FILE_OBJECT,
                                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, 0, &dacl, 0,
                                        &sd);
    if (error && facts && facts->place == SEC_PLACE_BELOW)
        return 0; // below an installation only what can be read is mended
    if (error) {
        refuse(setupFormat(Localized("The access rule of directory %s cannot be read (%u): %s",
                                          "Невозможно прочитать права доступа каталога %s (%u): %s"),
                                dir, (unsigned)error, Localized(kNothingThere[0], kNothingThere[1])));
        return 1;
    }
    int verdict = SEC_OWNERSHIP_OK;
    int decision = secJudgeDirectory(sd, runningUser(), facts, &verdict, &offender);
    char account[256];
    secAccountName(offender, account, sizeof account);
    LocalFree(sd);
    if (decision == SEC_DIRECTORY_MEND && setupMendLater(dir, account))
        return 0;
    if (decision == SEC_DIRECTORY_ACCEPT)
        return 0;
    const char* text = verdict == SEC_OWNERSHIP_OWNER
                           ? Localized("The directory %s belongs to %s, not to the administrators: %s",
                                       "Каталог %s принадлежит учётной записи %s, а не администраторам: %s")
                           : Localized("The directory %s lets %s change it: %s",
                                       "Каталог %s доступен для изменения учётной записи %s: %s");
    refuse(setupFormat(text, dir, account, Localized(kNothingThere[0], kNothingThere[1])));
    return 1;
}

// 1 after the message when an existing directory from below the root of dir
// down to dir is refused; dir itself is judged with facts (null: on the way).
int refuseOnTheWay(const char* dir, const SecDirectoryFacts* facts);

// What proves the installation directory to be the product's own: its
// record, the directory that the registry value names (registered, "" for
// none) and the product's services that are installed.
void proveInstallation(const char* install, const char* registered, SecDirectoryFacts* facts)
{
    char path[SETUP_PATH_SIZE], version[16];
    DWORD installed = 0;
    facts->recordThere = PathJoin(path, sizeof path, install, setupRecordFile(0), 0) &&
                         setupReadInstalledVersion(path, &installed) &&
                         PathJoin(path, sizeof path, install, setupRecordFile(1), 0) &&
                         GetPrivateProfileStringA("Main", "Version", "", version, sizeof version, path) > 0;
    facts->registeredThere = registered[0] && lengthOf(registered) == lengthOf(install) &&
                             CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, registered,
                                            (int)lengthOf(install), install, (int)lengthOf(install)) == CSTR_EQUAL;
    facts->servicesThere = 1;
    for (int i = 0; g_setup.windowsNt && i < SETUP_MAX_SERVICES && g_setup.serviceTable[i].description; i++) {
        char binary[SETUP_PATH_SIZE];
        if (setupSvcIsOurs(g_setup.serviceTable[i].description->name, &install, 1, binary, sizeof binary) < 0)
            facts->servicesThere = 0;
    }
}

// Where dir lies from the installation directory: 0 elsewhere, 1 there, 2 below it.
int placeOf(const char* dir)
{
    const char* install = g_setup.installDir;
    size_t top = lengthOf(install), n = lengthOf(dir);
    if (n < top || (n > top && dir[top] != '\\') ||
        CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, dir, (int)top, install, (int)top) != CSTR_EQUAL)
        return 0;
    return n == top ? 1 : 2;
}

// A directory the run writes: within the limit, no link on the way, every
// existing directory on the way the administrators'. Below the directory of
// an installation that is there, the access rules are the product's own (its
// library sets them), unless they came down from an installation directory
// that is mended; the trial run's directory is a temporary one, whose copies
// go again. top: the facts of the installation directory. 1 = may be written.
int directoryMayBeWritten(const char* dir, const SecDirectoryFacts* top)
{
    if (lengthOf(dir) > kDirectoryLimit)
        return !refuseTooLong(dir);
    if (setupRefuseLinkedPath(dir))
        return 0;
    int place = placeOf(dir);
    if (place == 2 && g_setup.prevInstalled) {
        SecDirectoryFacts below = *top;
        below.place = SEC_PLACE_BELOW;
        DWORD attributes = GetFileAttributesA(dir);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            refuseForeignDirectory(dir, &below); // never refused there; what came down is mended
        return 1; // the way to the installation directory is looked at by itself
    }
    if (place == 0 && g_setup.noCopy)
        return 1;
    return !refuseOnTheWay(dir, place == 1 ? top : 0);
}

// The files of a component mostly share a directory: each directory is
// looked at once in a row, not once for every file in it.
struct CopyCheck {
    char last[SETUP_PATH_SIZE];
    const SecDirectoryFacts* top;
};
int checkCopyTarget(const char* dir, const char* file, void* context)
{
    CopyCheck* check = (CopyCheck*)context;
    if (lstrcmpiA(dir, check->last)) {
        if (!directoryMayBeWritten(dir, check->top))
            return 0;
        lstrcpynA(check->last, dir, SETUP_PATH_SIZE);
    }
    // A link at the file itself is removed as an entry by the copy.
    return !file || strlen(file) <= kFileLimit || !refuseTooLong(file);
}

// dir + relative below it, or 0 after the message when it does not fit.
int below(char out[SETUP_PATH_SIZE], const char* dir, const char* relative)
{
    if (PathJoin(out, SETUP_PATH_SIZE, dir, relative, 0))
        return 1;
    refuseTooLong(dir);
    return 0;
}

int checkTargets(const SecDirectoryFacts* top)
{
    const char* install = g_setup.installDir;
    if (!directoryMayBeWritten(install, top))
        return 0;
    char path[SETUP_PATH_SIZE];
    for (int i = 0; setupDataDirectory(i); i++)
        if (!below(path, install, setupDataDirectory(i)) || !directoryMayBeWritten(path, top))
            return 0;
    // The record is written by name, through whatever stands there.
    for (int i = 0; setupRecordFile(i); i++) {
        if (!below(path, install, setupRecordFile(i)))
            return 0;
        if (strlen(path) > kFileLimit)
            return !refuseTooLong(path);
        if (setupRefuseLinkedPath(path))
            return 0;
    }
    CopyCheck check = {"", top};
    return instVisitCopyTargets(checkCopyTarget, &check);
}
} // namespace

int setupRefuseLinkedPath(const char* path)
{
    char link[SETUP_PATH_SIZE];
    if (strlen(path) >= SETUP_PATH_SIZE)
        return refuseTooLong(path);
    if (!FindLinkInPath(path, link))
        return 0;
    refuse(setupFormat(Localized("%s is a link or junction: the setup writes nothing through it!",
                                      "%s является ссылкой или точкой соединения: программа установки "
                                      "не пишет через неё!"),
                            link));
    return 1;
}

int setupRefuseForeignDirectory(const char* dir) { return refuseForeignDirectory(dir); }

void setupQuietRefusals(char* reason, size_t size)
{
    s_quietReason = reason && size ? reason : 0;
    s_quietSize = size;
    if (s_quietReason)
        reason[0] = 0;
}

int setupPrepareOwnDirectory(const char* path)
{
    char dir[SETUP_PATH_SIZE];
    if (strlen(path) >= sizeof dir)
        return !refuseTooLong(path);
    strcpy(dir, path);
    size_t n = strlen(dir);
    if (n > PathRootLength(dir) && dir[n - 1] == '\\')
        dir[n - 1] = 0; // the messages name the directory as the system does
    if (setupRefuseLinkedPath(dir))
        return 0;
    if (GetFileAttributesA(dir) != INVALID_FILE_ATTRIBUTES)
        return !refuseForeignDirectory(dir);
    if (!CreateDirectoryPath(dir)) {
        refuse(setupFormat("Cannot create directory (%s)!", dir));
        return 0;
    }
    return !setupRefuseLinkedPath(dir); // a link put there while it was made
}

namespace {
int refuseOnTheWay(const char* dir, const SecDirectoryFacts* facts)
{
    size_t length = lengthOf(dir);
    if (length >= SETUP_PATH_SIZE)
        return refuseTooLong(dir);
    char part[SETUP_PATH_SIZE];
    memcpy(part, dir, length);
    part[length] = 0;
    // The drive root or the share is not the installation's: below it, each
    // level that exists; nothing exists below one that does not.
    for (size_t i = PathRootLength(part); i && i <= length; i++) {
        if (part[i] != '\\' && part[i])
            continue;
        if (part[i - 1] == '\\')
            continue;
        char kept = part[i];
        part[i] = 0;
        DWORD attributes = GetFileAttributesA(part);
        // What cannot be looked at for another reason than its absence is
        // judged by its descriptor, or refused when that cannot be read either.
        DWORD error = attributes == INVALID_FILE_ATTRIBUTES ? GetLastError() : 0;
        int missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        int judged = !missing && (error || (attributes & FILE_ATTRIBUTE_DIRECTORY));
        int refused = judged && refuseForeignDirectory(part, i == length ? facts : 0);
        part[i] = kept;
        if (refused)
            return 1;
        if (!judged)
            return 0; // nothing exists below what is missing; a file makes the creation fail
    }
    return 0;
}
} // namespace

int setupRefuseForeignDirectories(const char* dir) { return refuseOnTheWay(dir, 0); }

int instCheckTargets()
{
    ShowStatus(Localized("Checking target directories ...", "Проверка каталогов установки ..."));
    setupForgetMends();
    if (!g_setup.installDir[0])
        return 1; // the destination page lets no empty directory through
    char registered[SETUP_PATH_SIZE];
    setupReadRegisteredDir(registered);
    SecDirectoryFacts top = {SEC_PLACE_TOP, 0, 0, 0};
    proveInstallation(g_setup.installDir, registered, &top);
    setupLog("targets: %s: the record %s, the registry value %s, the services %s", g_setup.installDir,
             top.recordThere ? "is there" : "is not there", top.registeredThere ? "names it" : "names another",
             top.servicesThere ? "are there or none" : "are elsewhere");
    int passed = checkTargets(&top);
    if (!passed) {
        setupForgetMends();
        g_setup.refusedBeforeChange = 1;
    }
    return passed;
}
