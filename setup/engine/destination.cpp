// The destination check: a path of the wrong form, a drive root and the
// system's folders are refused before anything is changed. The folders are
// the target machine's own, read from its registry (local or remote) and,
// on this machine, from the shell and the environment as well.
#include "engine/destination.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/paths.h"
#include "description/description.h"
#include "network/network.h"
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

namespace {
// The form compared: an administrative share as its drive path, no final
// backslash, upper case. 0 when it does not fit.
int comparable(const char* path, char out[SETUP_PATH_SIZE])
{
    // A path of SETUP_PATH_SIZE characters or more leaves no room for the terminator, and out is
    // then left unwritten, so callers must test the result first.
    if (strlen(path) >= SETUP_PATH_SIZE)
        return 0;
    strcpy(out, path);
    size_t drive = PathAdminShareLength(out);
    // The share prefix counts only when it ends the path or a backslash follows. "\\pc\c$\Windows"
    // gives 7, the letter is at index 5, and the tail from index 7 moves to index 2: "c:\Windows".
    // The letter is read first because the move may overwrite it.
    if (drive && (out[drive] == '\\' || !out[drive])) {
        char letter = out[drive - 2];
        memmove(out + 2, out + drive, strlen(out + drive) + 1);
        out[0] = letter;
        out[1] = ':';
    }
    size_t n = strlen(out);
    // "C:\" becomes "C:", the form that isRoot expects, and "C:\Windows\" becomes equal to
    // "C:\Windows".
    while (n && out[n - 1] == '\\')
        out[--n] = 0;
    // Upper case on both sides lets the later tests be plain strcmp and memcmp.
    CharUpperBuffA(out, (DWORD)n);
    return 1;
}

// "C:" or "\\server" or "\\server\share", in the comparable form.
int isRoot(const char* path)
{
    if (PathHasDriveLetter(path) && !path[2])
        return 1;
    if (path[0] != '\\' || path[1] != '\\')
        return 0;
    // The search starts after the two leading backslashes. "\\server\share" has one more and is a
    // root; "\\server\share\dir" has two more and is not.
    const char* server = strchr(path + 2, '\\');
    return !server || !strchr(server + 1, '\\');
}

// 1 when inner lies below outer, both comparable.
int below(const char* inner, const char* outer)
{
    size_t n = strlen(outer);
    // The backslash test keeps "C:\WINDOWS.OLD" from counting as below "C:\WINDOWS". The length
    // test makes inner[n] a valid character to read and excludes equal paths; an empty outer holds
    // nothing.
    return n && strlen(inner) > n && inner[n] == '\\' && !memcmp(inner, outer, n);
}

// Programs belong in subfolders of the programs' folder, so only that kind lets a destination lie
// inside it. The folder itself and anything that holds it are still refused.
int wholeTreeIsTheSystems(SystemFolderKind kind) { return kind != SYSTEM_FOLDER_PROGRAM_FILES; }
} // namespace

// Candidates that are null, empty, too long or beyond the table's capacity are dropped without a
// message, so the readers below can pass on whatever they obtained.
void setupAddSystemFolder(SystemFolders* folders, SystemFolderKind kind, const char* path)
{
    if (!path || !path[0] || strlen(path) >= SETUP_PATH_SIZE || folders->count >= SETUP_SYSTEM_FOLDERS)
        return;
    // The same path is kept once for each kind, ignoring case. Under two kinds it stays twice,
    // because the kind decides whether a folder inside it is refused.
    for (int i = 0; i < folders->count; i++)
        if (folders->folder[i].kind == kind && !lstrcmpiA(folders->folder[i].path, path))
            return;
    SystemFolder& folder = folders->folder[folders->count++];
    folder.kind = kind;
    strcpy(folder.path, path);
}

// The folder in the verdict points into the caller's table, so that table must stay alive and
// unchanged for as long as the verdict is used.
DestinationVerdict setupJudgeDestination(const char* dir, const SystemFolders* folders)
{
    DestinationVerdict verdict = {DESTINATION_ALLOWED, 0};
    char path[SETUP_PATH_SIZE], folder[SETUP_PATH_SIZE];
    if (!comparable(dir, path))
        return verdict; // the form check refuses what does not fit
    // A root is settled before the table is looked at. "C:\" would otherwise be reported as
    // holding the Windows directory; here the verdict's folder stays 0.
    if (isRoot(path)) {
        verdict.refusal = DESTINATION_ROOT;
        return verdict;
    }
    // The folder itself or a tree of the system's first; that a folder lies
    // below the destination only when neither is the case.
    const DestinationRefusal order[] = {DESTINATION_IS, DESTINATION_INSIDE, DESTINATION_HOLDS};
    // The kind of refusal is the outer loop, so an exact match late in the table wins over a
    // looser one early in it. With the profiles in "C:\Documents and Settings" and the shared data
    // below it, naming the shared data's folder reports that folder and not the profiles.
    for (DestinationRefusal refusal : order) {
        for (int i = 0; i < folders->count; i++) {
            const SystemFolder& f = folders->folder[i];
            // A system folder recorded as a root is passed over: with "D:" as the profiles'
            // folder, every directory on that drive would count as inside it.
            if (!comparable(f.path, folder) || isRoot(folder))
                continue;
            // "C:\Program Files\App" meets neither of the first two tests, the second because of
            // its kind, and is refused only if another listed folder lies below it.
            int met = refusal == DESTINATION_IS       ? !strcmp(path, folder)
                      : refusal == DESTINATION_INSIDE ? wholeTreeIsTheSystems(f.kind) && below(path, folder)
                                                      : below(folder, path);
            if (met) {
                verdict.refusal = refusal;
                verdict.folder = &f;
                return verdict;
            }
        }
    }
    return verdict;
}

const char* setupDestinationRefusalText(const char* dir, DestinationVerdict verdict)
{
    // Indexed by SystemFolderKind: the rows must stay in the order of that enumeration, and a new
    // kind needs a row here.
    static const char* const kFolders[][2] = {
        {"the Windows directory", "каталог Windows"},
        {"the folder of the programs", "папка программ"},
        {"the folder of the data that all users share", "папка общих данных всех пользователей"},
        {"the folder of the user profiles", "папка профилей пользователей"},
    };
    char reason[SETUP_PATH_SIZE + 256];
    // Only a root has no folder, and its text uses neither the name nor the path.
    const char* name = verdict.folder ? Localized(kFolders[verdict.folder->kind][0], kFolders[verdict.folder->kind][1])
                                      : "";
    const char* path = verdict.folder ? verdict.folder->path : "";
    switch (verdict.refusal) {
    case DESTINATION_ALLOWED:
        return "";
    case DESTINATION_ROOT:
        lstrcpynA(reason, Localized("it is the root of a drive or share", "это корень диска или общего ресурса"),
                  sizeof reason);
        break;
    case DESTINATION_IS:
        _snprintf(reason, sizeof reason, Localized("it is %s %s", "это %s %s"), name, path);
        break;
    case DESTINATION_INSIDE:
        _snprintf(reason, sizeof reason, Localized("it lies in %s %s", "он находится внутри: %s %s"), name, path);
        break;
    case DESTINATION_HOLDS:
        _snprintf(reason, sizeof reason, Localized("it holds %s %s", "в нём находится: %s %s"), name, path);
        break;
    }
    // _snprintf writes no terminator when the text fills the buffer.
    reason[sizeof reason - 1] = 0;
    return setupFormat(Localized("The setup does not install into %s: %s.\nOther programs and the users keep "
                                 "their files there, and a full removal would delete them. Choose a directory "
                                 "of its own, such as a folder in the folder of the programs.",
                                 "Программа установки не устанавливает ПО в %s: %s.\nТам хранят файлы другие "
                                 "программы и пользователи, а полное удаление удалило бы их. Выберите отдельный "
                                 "каталог, например папку внутри папки программ."),
                       dir, reason);
}

namespace {
// What the target's registry and this machine tell; the Windows directory
// gives %SystemRoot% and %SystemDrive%, the ProgramData value %ProgramData%.
struct Reading {
    SystemFolders* folders;
    // Must be filled before any registry value is expanded. The two texts below stay empty until
    // their values are read, and an empty text counts as unknown.
    char windows[SETUP_PATH_SIZE];
    char profiles[SETUP_PATH_SIZE];
    char programData[SETUP_PATH_SIZE];
};

// A text of the target's registry with the variables that the target's own
// folders give replaced; 0 for a variable that only the target could expand.
int expandOnTarget(const Reading& r, const char* text, char out[SETUP_PATH_SIZE])
{
    struct Variable {
        const char* name;
        const char* value;
        // Kept apart from the value because %SystemDrive% is only the first two characters of the
        // Windows directory.
        size_t length;
    };
    const Variable variables[] = {{"%SystemRoot%", r.windows, strlen(r.windows)},
                                  {"%windir%", r.windows, strlen(r.windows)},
                                  {"%SystemDrive%", r.windows, 2},
                                  {"%ProgramData%", r.programData, strlen(r.programData)},
                                  {"%ALLUSERSPROFILE%", r.programData, strlen(r.programData)}};
    size_t at = 0;
    // Each turn copies one variable's value or one plain character. With Windows in "C:\Windows",
    // "%SystemDrive%\ProgramData" yields "C:" and then the rest letter by letter. Inserted values
    // are not expanded again.
    for (const char* p = text; *p;) {
        const Variable* found = 0;
        for (const Variable& v : variables)
            if (!_strnicmp(p, v.name, strlen(v.name)) && v.length)
                found = &v;
        // This also stops at a known variable whose value is still empty, and at a lone percent
        // sign, so a half-expanded path never enters the table.
        if (!found && *p == '%')
            return 0;
        const char* piece = found ? found->value : p;
        size_t length = found ? found->length : 1;
        // Reaching the full size is already too much, since the terminator is still to come.
        if (at + length >= SETUP_PATH_SIZE)
            return 0;
        memcpy(out + at, piece, length);
        at += length;
        p += found ? strlen(found->name) : 1;
    }
    out[at] = 0;
    return 1;
}

int readValue(const Reading& r, HKEY key, const char* name, char out[SETUP_PATH_SIZE])
{
    char text[SETUP_PATH_SIZE];
    // One byte is held back because registry text may be stored without a terminator; text[size]
    // below is then always inside the buffer. A longer value makes the query fail and counts as
    // absent.
    DWORD type = 0, size = sizeof text - 1;
    if (RegQueryValueExA(key, name, 0, &type, (BYTE*)text, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return 0;
    text[size] = 0;
    // Plain REG_SZ text is expanded as well, so a percent sign in either type is treated alike.
    // After a 0 out may be partly written.
    return text[0] && expandOnTarget(r, text, out);
}

void addValue(Reading& r, HKEY key, const char* name, SystemFolderKind kind, char* keep = 0)
{
    // The value goes through a local buffer because keep may be the very text that the expansion
    // reads. keep changes only on success, so a failure in the second view does not erase what the
    // first one gave.
    char path[SETUP_PATH_SIZE];
    if (!readValue(r, key, name, path))
        return;
    setupAddSystemFolder(r.folders, kind, path);
    if (keep)
        strcpy(keep, path);
}

// Both views of a 64-bit target's registry: a 32-bit program sees the
// 32-bit programs' folder in its own.
void readRegistry(Reading& r)
{
    // 0 is the program's own view. Folders that both views name are dropped as duplicates, and a
    // key that cannot be opened is simply skipped.
    const REGSAM views[] = {0, KEY_WOW64_64KEY};
    for (REGSAM view : views) {
        HKEY key;
        if (RegOpenKeyExA(g_setup.registryRoot, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", 0,
                          KEY_QUERY_VALUE | view, &key) == ERROR_SUCCESS) {
            // The order matters: this value supplies %ProgramData% for those read after it, and
            // the profiles' folder must be known before the All Users name is joined to it.
            addValue(r, key, "ProgramData", SYSTEM_FOLDER_COMMON_DATA, r.programData);
            addValue(r, key, "ProfilesDirectory", SYSTEM_FOLDER_PROFILES, r.profiles);
            // On version 5 the name of the All Users profile in the profiles' folder.
            char allUsers[SETUP_PATH_SIZE], joined[SETUP_PATH_SIZE];
            if (readValue(r, key, "AllUsersProfile", allUsers)) {
                // A value with a backslash is taken as a full path. A bare "All Users" is joined
                // to "C:\Documents and Settings", and is ignored when the profiles' folder is
                // unknown.
                if (strchr(allUsers, '\\'))
                    setupAddSystemFolder(r.folders, SYSTEM_FOLDER_COMMON_DATA, allUsers);
                else if (r.profiles[0] && PathJoin(joined, sizeof joined, r.profiles, allUsers, 0))
                    setupAddSystemFolder(r.folders, SYSTEM_FOLDER_COMMON_DATA, joined);
            }
            RegCloseKey(key);
        }
        if (RegOpenKeyExA(g_setup.registryRoot, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", 0,
                          KEY_QUERY_VALUE | view, &key) == ERROR_SUCCESS) {
            addValue(r, key, "ProgramFilesDir", SYSTEM_FOLDER_PROGRAM_FILES);
            addValue(r, key, "ProgramFilesDir (x86)", SYSTEM_FOLDER_PROGRAM_FILES);
            addValue(r, key, "ProgramW6432Dir", SYSTEM_FOLDER_PROGRAM_FILES);
            RegCloseKey(key);
        }
        if (RegOpenKeyExA(g_setup.registryRoot, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                          0, KEY_QUERY_VALUE | view, &key) == ERROR_SUCCESS) {
            // Gives the shared data folder even where ProfileList has no ProgramData value; it is
            // not kept for %ProgramData%.
            addValue(r, key, "Common AppData", SYSTEM_FOLDER_COMMON_DATA);
            RegCloseKey(key);
        }
    }
}

// This machine's shell and environment, which may know more than its registry.
void readThisMachine(Reading& r)
{
    const struct {
        int csidl;
        SystemFolderKind kind;
    } shell[] = {{CSIDL_WINDOWS, SYSTEM_FOLDER_WINDOWS},
                 {CSIDL_PROGRAM_FILES, SYSTEM_FOLDER_PROGRAM_FILES},
                 {CSIDL_PROGRAM_FILESX86, SYSTEM_FOLDER_PROGRAM_FILES},
                 {CSIDL_COMMON_APPDATA, SYSTEM_FOLDER_COMMON_DATA}};
    char path[MAX_PATH + 1];
    // A folder that this Windows does not have, such as the x86 one on a 32-bit system, fails here
    // and is left out.
    for (const auto& s : shell)
        if (SUCCEEDED(SHGetFolderPathA(0, s.csidl, 0, SHGFP_TYPE_CURRENT, path)))
            setupAddSystemFolder(r.folders, s.kind, path);
    // One comparison covers both failures. A result of 0 wraps to the largest unsigned number, and
    // a too small buffer returns the size needed, at least 261, so that 260 is not below 260. The
    // same test serves the environment below.
    if (GetSystemWindowsDirectoryA(path, sizeof path) - 1 < sizeof path - 1)
        setupAddSystemFolder(r.folders, SYSTEM_FOLDER_WINDOWS, path);
    const struct {
        const char* name;
        SystemFolderKind kind;
    } environment[] = {{"SystemRoot", SYSTEM_FOLDER_WINDOWS},        {"windir", SYSTEM_FOLDER_WINDOWS},
                       {"ProgramFiles", SYSTEM_FOLDER_PROGRAM_FILES}, {"ProgramFiles(x86)", SYSTEM_FOLDER_PROGRAM_FILES},
                       {"ProgramW6432", SYSTEM_FOLDER_PROGRAM_FILES}, {"ProgramData", SYSTEM_FOLDER_COMMON_DATA},
                       {"ALLUSERSPROFILE", SYSTEM_FOLDER_COMMON_DATA}};
    for (const auto& e : environment)
        if (GetEnvironmentVariableA(e.name, path, sizeof path) - 1 < sizeof path - 1)
            setupAddSystemFolder(r.folders, e.kind, path);
}

// The path as this process reaches it: network mode goes through the
// target's administrative share.
int reachable(const char* path, char out[SETUP_PATH_SIZE])
{
    if (strlen(path) >= SETUP_PATH_SIZE)
        return 0;
    strcpy(out, path);
    setupMakeAdminSharePath(out);
    return 1;
}

// The long and the short form of each folder read, where they differ.
void addOtherForms(SystemFolders* folders)
{
    // The count is fixed first because the loop appends to the same table; the forms it adds are
    // not processed again.
    int read = folders->count;
    for (int i = 0; i < read; i++) {
        char path[SETUP_PATH_SIZE], other[SETUP_PATH_SIZE];
        if (!reachable(folders->folder[i].path, path))
            continue;
        // The call needs an existing path and returns 0 otherwise; a result of the buffer's size
        // or more means it did not fit. The answer is turned back into the target's local path,
        // the form in which the table holds its folders.
        DWORD n = GetLongPathNameA(path, other, sizeof other);
        if (n && n < sizeof other && setupAdminShareToLocalPath(other))
            setupAddSystemFolder(folders, folders->folder[i].kind, other);
        n = GetShortPathNameA(path, other, sizeof other);
        if (n && n < sizeof other && setupAdminShareToLocalPath(other))
            setupAddSystemFolder(folders, folders->folder[i].kind, other);
    }
}

// dir with its existing first levels in their long form (an 8.3 name
// such as PROGRA~1 becomes the name it stands for); 0 when nothing of it
// exists below its root.
int longForm(const char* dir, char out[SETUP_PATH_SIZE])
{
    char part[SETUP_PATH_SIZE];
    if (strlen(dir) >= sizeof part)
        return 0;
    strcpy(part, dir);
    size_t n = strlen(part);
    // The path is cut one level shorter until a part exists. For "C:\PROGRA~1\App\Bin" with no App
    // yet, the third try finds "C:\PROGRA~1", and the result is "C:\Program Files\App\Bin".
    while (n > PathRootLength(dir)) {
        char kept = part[n];
        part[n] = 0;
        DWORD length = GetLongPathNameA(part, out, SETUP_PATH_SIZE);
        part[n] = kept;
        // The long name can be longer than the short one, so the sum with the untouched rest,
        // which starts with its backslash, is checked before joining.
        if (length && length < SETUP_PATH_SIZE && length + strlen(dir + n) < SETUP_PATH_SIZE) {
            strcat(out, dir + n);
            return 1;
        }
        while (n && part[n - 1] != '\\')
            n--;
        if (n)
            n--; // before that backslash
    }
    return 0;
}
} // namespace

int setupReadSystemFolders(SystemFolders* folders)
{
    Reading r;
    // Makes all three texts empty, which the expansion and the joining of All Users rely on.
    memset(&r, 0, sizeof r);
    r.folders = folders;
    folders->count = 0;
    int known = g_setup.networkMode ? setupNGetWindowsDirectory(r.windows, sizeof r.windows)
                                    : (int)GetWindowsDirectoryA(r.windows, sizeof r.windows);
    // The minimum of three characters also guarantees the two that %SystemDrive% takes.
    if (!known || known >= (int)sizeof r.windows || strlen(r.windows) < 3) {
        if (!g_setup.networkMode) {
            // Saved before the message is formatted, since later calls may change it.
            DWORD error = GetLastError();
            ReportSystemError(setupFormat("Cannot read the Windows directory (%u)!", (unsigned)error), error);
        }
        return 0;
    }
    setupAddSystemFolder(folders, SYSTEM_FOLDER_WINDOWS, r.windows);
    readRegistry(r);
    // In network mode the shell and environment would describe the wrong machine.
    if (!g_setup.networkMode)
        readThisMachine(r);
    // Must come last, as it derives further forms only from folders already in the table.
    addOtherForms(folders);
    return 1;
}

// Returns 1 when the directory must not be used, also when the system folders could not be read,
// and 0 when it may be.
int setupRefuseDestination(const char* dir)
{
    // Has to precede the judgement, which lets a path that is too long pass as allowed.
    PathFault fault = PathFormFault(dir);
    if (fault != PATH_FAULT_NONE) {
        ReportError(setupFormat(Localized("The directory %s cannot be used: %s.", "Каталог %s недопустим: %s."), dir,
                                PathFaultText(fault)));
        return 1;
    }
    // The verdict points into this table until the text is made. It is shared by all calls, so two
    // must not run at once.
    static SystemFolders folders;
    if (!setupReadSystemFolders(&folders))
        return 1;
    char other[SETUP_PATH_SIZE];
    DestinationVerdict verdict = setupJudgeDestination(dir, &folders);
    // The path is judged as given first, then in its long form, so that "C:\PROGRA~1" is
    // recognised as the programs' folder. When nothing of it exists, the first verdict stands.
    if (verdict.refusal == DESTINATION_ALLOWED && longForm(dir, other))
        verdict = setupJudgeDestination(other, &folders);
    if (verdict.refusal == DESTINATION_ALLOWED)
        return 0;
    setupLog("destination: refused %s (%s)", dir, verdict.folder ? verdict.folder->path : "a root");
    // The message shows the directory as it was given, even when its long form caused the refusal.
    ReportError(setupDestinationRefusalText(dir, verdict));
    return 1;
}
