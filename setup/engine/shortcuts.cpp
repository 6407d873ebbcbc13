// Start Menu shortcuts below a Windows special folder, made through the
// Shell's ShellLink COM object, and their deletion for the uninstallation.
// Paths come from the installation description: a part that would reach out
// of the special folder or the installation directory is refused.
#include "engine/shortcuts.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "base/paths.h"
#include "package/entries.h"
#include "engine/journal.h"
#include "engine/paths.h"
#include "engine/engine.h"
#include "base/log.h"
#include <shlobj.h>
#include <string.h>

namespace {
const GUID kClsidShellLink = {0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kIidShellLinkA = {0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const GUID kIidPersistFile = {0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};


// The shell-link routines report in English, without owner, under their own name.
void shellError(const char* caption, const char* text)
{
    ShowBox(text, caption, MB_ICONERROR, BOX_UNOWNED);
}

// path = folder (ending in a backslash) and the non-empty parts of relative,
// blanks at its ends trimmed; room is left for ".lnk". 0 with the last error
// set when relative reaches elsewhere, ends without a name or is too long.
int joinBelow(const char* folder, const char* relative, char path[SETUP_PATH_SIZE])
{
    char work[SETUP_INI_TEXT_SIZE];
    if (strlen(relative) >= sizeof work) { // never a cut name: that would be another item
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    strcpy(work, relative);
    shcTrimBlanks(work);
    if (!shcItemNameSound(work)) {
        SetLastError(ERROR_BAD_PATHNAME);
        return 0;
    }
    size_t n = strlen(folder);
    if (n + strlen(work) + 4 >= SETUP_PATH_SIZE) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return 0;
    }
    strcpy(path, folder);
    for (const char* p = work; *p; p++)
        if (*p != '\\' || path[n - 1] != '\\')
            path[n++] = *p;
    path[n] = 0;
    return 1;
}

int GetSpecialFolder(int csidl, char path[SETUP_PATH_SIZE])
{
    LPITEMIDLIST list = 0;
    HRESULT hr = SHGetSpecialFolderLocation(0, csidl, &list);
    if (FAILED(hr)) {
        shellError("GetSpecialFolder", setupFormat("SHGetSpecialFolderLocation() failed (%u,%u)\n",
                                                   (unsigned)csidl, (unsigned)hr));
        return 0;
    }
    char found[MAX_PATH];
    int got = SHGetPathFromIDListA(list, found) != 0;
    if (!got)
        shellError("GetSpecialFolder", setupFormat("SHGetPathFromIDList() failed (%u,%u)\n", (unsigned)csidl,
                                                   (unsigned)GetLastError()));
    IMalloc* shellMalloc = 0;
    if (SUCCEEDED(SHGetMalloc(&shellMalloc))) {
        shellMalloc->Free(list);
        shellMalloc->Release();
    }
    if (!got)
        return 0;
    strcpy(path, found);
    AppendBackslash(path);
    return 1;
}

// Creates the folders that path names after its first folderLength
// characters, each reported with its trailing backslash. A link or a file
// standing at a folder's place is not gone through.
int createFoldersBelow(char* path, size_t folderLength)
{
    for (char* p = path + folderLength; *p; p++) {
        if (*p != '\\')
            continue;
        char next = p[1];
        p[1] = 0;
        DWORD error = 0;
        if (!CreateDirectoryPath(path) && GetLastError() != ERROR_ALREADY_EXISTS)
            error = GetLastError();
        else {
            DWORD attributes = GetFileAttributesA(path);
            if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
                (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
                error = ERROR_ALREADY_EXISTS;
        }
        if (error)
            shellError("shcCreateShortCut", setupFormat("CreateDirectory(%s) failed (%u)\n", path, (unsigned)error));
        p[1] = next;
        if (error)
            return 0;
    }
    return 1;
}

int shcCreateShortCut(const char* target, const char* shortcut, int csidl, const char* description,
                      const char* arguments, const char* iconFile, int iconIndex, SECURITY_DESCRIPTOR* security)
{
    char folder[SETUP_PATH_SIZE], file[SETUP_PATH_SIZE];
    if (!GetSpecialFolder(csidl, folder))
        return 0;
    if (!joinBelow(folder, shortcut, file) || !createFoldersBelow(file, strlen(folder)))
        return 0;
    strcat(file, ".lnk");

    IShellLinkA* link = 0;
    IPersistFile* persist = 0;
    WCHAR wide[MAX_PATH];
    int result = 0;
    HRESULT hr = CoCreateInstance(kClsidShellLink, 0, CLSCTX_INPROC_SERVER, kIidShellLinkA, (void**)&link);
    if (FAILED(hr)) {
        shellError("shcCreateShortCut", setupFormat("CoCreateInstance() failed (%u)\n", (unsigned)hr));
        return 0;
    }
    link->SetPath(target);
    link->SetDescription(description);
    link->SetArguments(arguments ? arguments : "");
    hr = link->QueryInterface(kIidPersistFile, (void**)&persist);
    if (FAILED(hr)) {
        shellError("shcCreateShortCut", setupFormat("QueryInterface() failed (%u)\n", (unsigned)hr));
        persist = 0;
        goto out;
    }
    if (!MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED | MB_ERR_INVALID_CHARS, file, -1, wide, MAX_PATH))
        goto out;
    if (iconFile && iconFile[0] && FAILED(hr = link->SetIconLocation(iconFile, iconIndex)))
        shellError("shcCreateShortCut", setupFormat("SetIconLocation() failed (%u)\n", (unsigned)hr));
    // The file is written anew: whatever stands at its name goes first (aside
    // to a kept name for a roll back), a link as a link, so that the save
    // cannot write through it. A file that stood there comes back by itself
    // on a roll back; a new one is written down as created.
    {
        int stood = GetFileAttributesA(file) != INVALID_FILE_ATTRIBUTES;
        if (!setupJournalRemoveFile(file) || (!stood && !setupJournalCreate(file)))
            goto out;
    }
    hr = persist->Save(wide, TRUE);
    if (FAILED(hr)) {
        shellError("shcCreateShortCut", setupFormat("Save() failed (%u)\n", (unsigned)hr));
        goto out;
    }
    SetFileSecurityA(file, DACL_SECURITY_INFORMATION, security);
    result = 1;
out:
    if (persist)
        persist->Release();
    link->Release();
    return result;
}

// A target below the installation directory: "trg" may not reach out of it.
int composeTarget(const char* trg, char target[SETUP_PATH_SIZE])
{
    return RelativeStaysBelow(trg) && PathJoin(target, SETUP_PATH_SIZE, g_setup.installDir, trg, 0);
}

int setupCreateShortcutEntry(const char* ini, const char* line)
{
    char key[128];
    const char* section = setupSplitIniLine(line, key);
    if (!section)
        return 1;
    ShcItem item;
    shcReadShortcut(ini, section, &item);
    if (item.csidl == -1 || !item.path[0])
        return 1;
    char target[SETUP_PATH_SIZE];
    int composed = composeTarget(item.target, target);
    // A shortcut to a file of a component left out would point nowhere.
    if (composed && setupRunTargetSource(target) == SETUP_TARGET_MISSING) {
        setupLog("shortcut: left out %s (its target %s is in no chosen component and not installed)", item.path,
                 target);
        return 1;
    }
    if (composed &&
        shcCreateShortCut(target, item.path, item.csidl, item.description, item.arguments, 0, 0,
                          &g_setup.secReadForAll.descriptor))
        return 1;
    ReportError(setupFormat(Localized("Error creating Start Menu item : %s! ", "Невозможно создать пункт StartMenu : %s! "),
                            item.path));
    return 0;
}

// Removes the folder at path when it is a real, empty directory; a link is
// not removed through (Wine would remove its target).
int removeFolder(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    WCHAR wide[SETUP_PATH_SIZE];
    if (!MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, SETUP_PATH_SIZE))
        return 0;
    HANDLE entry = INVALID_HANDLE_VALUE;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        entry = lzwOpenEntry(wide, 0, 1, &attributes);
    else
        SetLastError(ERROR_CANT_ACCESS_FILE);
    if (entry == INVALID_HANDLE_VALUE)
        return 0;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        CloseHandle(entry);
        SetLastError(attributes & FILE_ATTRIBUTE_REPARSE_POINT ? ERROR_CANT_ACCESS_FILE : ERROR_DIRECTORY);
        return 0;
    }
    return lzwDeleteAndClose(entry, attributes); // refused while not empty
}
} // namespace

int instCreateShortcuts()
{
    ShowStatus(Localized(SETUP_STATUS_START_MENU_EN, SETUP_STATUS_START_MENU_RU));
    Sleep(SETUP_PAUSE_STATUS_MS);
    char section[1024];
    section[0] = 0;
    shcReadStartMenu(g_setup.descriptionIni, section, sizeof section);
    for (const char* line = section; *line; line += strlen(line) + 1)
        if (!setupCreateShortcutEntry(g_setup.descriptionIni, line))
            return 0;
    return 1;
}

int shcDeleteItem(const char* relative, int csidl, DWORD* error, int kind)
{
    if (error)
        *error = 0;
    char folder[SETUP_PATH_SIZE], path[SETUP_PATH_SIZE];
    if (!GetSpecialFolder(csidl, folder))
        return 0;
    int deleted = 0;
    if (joinBelow(folder, relative, path)) {
        if (kind)
            deleted = removeFolder(path);
        else {
            // lzwRemoveFileEntry counts a missing entry as removed; here it is a failure.
            strcat(path, ".lnk");
            deleted = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES && lzwRemoveFileEntry(path);
        }
    }
    if (!deleted && error)
        *error = GetLastError();
    return deleted;
}

int shcItemFile(const char* relative, int csidl, char path[SETUP_PATH_SIZE], size_t* folderLength)
{
    char folder[SETUP_PATH_SIZE];
    if (!GetSpecialFolder(csidl, folder) || !joinBelow(folder, relative, path))
        return 0;
    *folderLength = strlen(folder);
    strcat(path, ".lnk");
    return 1;
}

int shcShortcutOwner(const char* path, const char* dir, char target[SETUP_PATH_SIZE])
{
    target[0] = 0;
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? SHC_MISSING : SHC_FOREIGN;
    }
    // Loading would read what a link of the file system points at; Wine's
    // links report no reparse point, but open only as their target.
    WCHAR wide[SETUP_PATH_SIZE];
    if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
        !MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, wide, SETUP_PATH_SIZE))
        return SHC_FOREIGN;
    HANDLE entry = lzwOpenEntry(wide, 0, 0, &attributes);
    if (entry == INVALID_HANDLE_VALUE)
        return SHC_FOREIGN;
    CloseHandle(entry);
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return SHC_FOREIGN;
    IShellLinkA* link = 0;
    IPersistFile* persist = 0;
    if (FAILED(CoCreateInstance(kClsidShellLink, 0, CLSCTX_INPROC_SERVER, kIidShellLinkA, (void**)&link)))
        return SHC_FOREIGN;
    // No raw path: the target as the shell would start it, with its
    // variables expanded; "%X%\\..." could name any place before that.
    char found[MAX_PATH] = "";
    if (SUCCEEDED(link->QueryInterface(kIidPersistFile, (void**)&persist)) &&
        SUCCEEDED(persist->Load(wide, STGM_READ)) && link->GetPath(found, MAX_PATH, 0, 0) == S_OK)
        lstrcpynA(target, found, SETUP_PATH_SIZE);
    if (persist)
        persist->Release();
    link->Release();
    return target[0] && PathLiesInside(target, dir) ? SHC_OURS : SHC_FOREIGN;
}
