// Shared helpers of the Windows-side unit tests: a fresh setup state for each
// case, the folder the tests run from, the machine's name, fresh folders and
// files, what a path names, and the machine's services.
#pragma once
#include "base/state.h"
#include "engine/paths.h"
#include "security/security.h"
#include <gtest/gtest.h>
#include <shlobj.h>
#include <stdarg.h>
#include <algorithm>
#include <string>
#include <vector>

// Puts the setup state back to its initial values, keeping the module that
// the identity resources are loaded from.
inline void freshSetupState()
{
    HINSTANCE self = g_setup.moduleInstance;
    setupResetState();
    g_setup.moduleInstance = self;
}

// A fresh state for a step of an English run, with the access-rule
// templates that making directories and files applies; returns what
// building them returned (1: built).
inline int freshEnglishState()
{
    freshSetupState();
    g_setup.english = 1;
    return secBuildTemplates();
}

// The test program's folder, where the fixtures lie beside it.
inline std::string besideTests(const std::string& name)
{
    char path[MAX_PATH];
    GetModuleFileNameA(0, path, sizeof path);
    *strrchr(path, '\\') = 0;
    return name.empty() ? std::string(path) : std::string(path) + "\\" + name;
}

// This machine's own name, as a network name of it would carry it.
inline std::string computerName()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof name;
    GetComputerNameA(name, &size);
    return name;
}

// A message text with its values filled in, to compare with a shown message.
inline std::string formatted(const char* text, ...)
{
    char out[2048];
    va_list args;
    va_start(args, text);
    wvsprintfA(out, text, args);
    va_end(args);
    return out;
}

// The path of a name in the system's temporary folder.
inline std::string tempPath(const std::string& name)
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    return std::string(temp) + name;
}

// Empties the folder at path of what an earlier run left there, or makes it.
inline bool freshFolder(const std::string& path)
{
    DeleteTree(path.c_str());
    return CreateDirectoryA(path.c_str(), 0) != 0;
}

// An empty file with the given attributes, made anew over an old one.
inline void touch(const std::string& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, attributes, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    CloseHandle(h);
}

// A file's bytes (the first 256), "<none>" when it cannot be opened.
inline std::string contentOf(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    if (h == INVALID_HANDLE_VALUE)
        return "<none>";
    char buffer[256];
    DWORD read = 0;
    ReadFile(h, buffer, sizeof buffer, &read, 0);
    CloseHandle(h);
    return std::string(buffer, read);
}

// Everything a file holds, also while the setup keeps it open for writing;
// "<none>" when it cannot be opened.
inline std::string wholeContentOf(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0, OPEN_EXISTING, 0, 0);
    if (h == INVALID_HANDLE_VALUE)
        return "<none>";
    std::string out;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(h, buffer, sizeof buffer, &read, 0) && read)
        out.append(buffer, read);
    CloseHandle(h);
    return out;
}

// The strings of a list of zero-ended strings that an empty one ends; none
// for a null list.
inline std::vector<std::string> listOf(const char* list)
{
    std::vector<std::string> out;
    for (const char* p = list; p && *p; p += strlen(p) + 1)
        out.push_back(p);
    return out;
}

// A component as the description reader and the components page leave it:
// its name, its directory below the installation, chosen or not.
inline ComponentRecord componentRecord(const char* name, const char* subDir, int selected)
{
    ComponentRecord c = {};
    lstrcpynA(c.name, name, sizeof c.name);
    lstrcpynA(c.subDir, subDir, sizeof c.subDir);
    c.selectable = 1;
    c.selected = selected;
    return c;
}

// Writes text as the whole file at path; false when it could not.
inline bool writeText(const char* path, const std::string& text)
{
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    BOOL wrote = WriteFile(h, text.data(), (DWORD)text.size(), &written, 0);
    CloseHandle(h);
    return wrote && written == text.size();
}

// Writes an installation description file and makes the profile functions
// forget any copy of the old one they hold.
inline bool writeDescription(const char* path, const std::string& text)
{
    bool wrote = writeText(path, text);
    WritePrivateProfileStringA(0, 0, 0, path);
    return wrote;
}

inline bool isDir(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool isFile(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Everyone's rights on a file or directory as the file system reports them
// back (its access-allowed ACE for S-1-1-0); 0 when there is none.
inline DWORD everyoneMask(const char* path)
{
    DWORD needed = 0;
    GetFileSecurityA(path, DACL_SECURITY_INFORMATION, 0, 0, &needed);
    std::string buffer(needed ? needed : 1, '\0');
    if (!GetFileSecurityA(path, DACL_SECURITY_INFORMATION, &buffer[0], needed, &needed))
        return 0;
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = 0;
    if (!GetSecurityDescriptorDacl((PSECURITY_DESCRIPTOR)&buffer[0], &present, &acl, &defaulted) || !present)
        return 0;
    SID_IDENTIFIER_AUTHORITY world = {SECURITY_WORLD_SID_AUTHORITY};
    PSID everyone = 0;
    if (!AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone))
        return 0;
    DWORD mask = 0;
    for (DWORD i = 0; acl && i < acl->AceCount; i++) {
        ACCESS_ALLOWED_ACE* ace = 0;
        if (GetAce(acl, i, (void**)&ace) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            EqualSid(&ace->SidStart, everyone)) {
            mask = ace->Mask;
            break;
        }
    }
    FreeSid(everyone);
    return mask;
}

// Every name in a directory, "." and ".." left out, sorted.
inline std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> out;
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return out;
    do {
        if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
            out.push_back(found.cFileName);
    } while (FindNextFileA(find, &found));
    FindClose(find);
    std::sort(out.begin(), out.end());
    return out;
}

// What the manager holds for a service, read without the code under test.
struct ServiceConfig {
    bool found;
    std::string binaryPath, displayName;
    DWORD type, startType, state;
};

inline ServiceConfig readConfig(const char* name)
{
    ServiceConfig out = {false, "", "", 0, 0, 0};
    SC_HANDLE manager = OpenSCManagerA(0, 0, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = manager ? OpenServiceA(manager, name, SERVICE_ALL_ACCESS) : 0;
    if (service) {
        union {
            QUERY_SERVICE_CONFIGA config;
            char bytes[8192];
        } buffer;
        DWORD needed = 0;
        SERVICE_STATUS status = {};
        if (QueryServiceConfigA(service, &buffer.config, sizeof buffer, &needed) &&
            QueryServiceStatus(service, &status)) {
            out.found = true;
            out.binaryPath = buffer.config.lpBinaryPathName;
            out.displayName = buffer.config.lpDisplayName ? buffer.config.lpDisplayName : "";
            out.type = buffer.config.dwServiceType;
            out.startType = buffer.config.dwStartType;
            out.state = status.dwCurrentState;
        }
        CloseServiceHandle(service);
    }
    if (manager)
        CloseServiceHandle(manager);
    return out;
}

// Stops (without waiting long) and deletes a service left by a case.
inline void dropService(const char* name)
{
    SC_HANDLE manager = OpenSCManagerA(0, 0, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_ALL_ACCESS);
    if (service) {
        SERVICE_STATUS status;
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        for (int i = 0; i < 50 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED;
             i++)
            Sleep(100);
        DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
}

// A shell link at file pointing at target, made as any user could make one.
inline bool makeShellLink(const std::string& file, const std::string& target)
{
    IShellLinkA* link = 0;
    IPersistFile* persist = 0;
    WCHAR wide[MAX_PATH];
    if (!MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH) ||
        FAILED(CoCreateInstance(CLSID_ShellLink, 0, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link)))
        return false;
    bool saved = SUCCEEDED(link->SetPath(target.c_str())) &&
                 SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void**)&persist)) &&
                 SUCCEEDED(persist->Save(wide, TRUE));
    if (persist)
        persist->Release();
    link->Release();
    return saved;
}

// Unix symbolic links, made the way another user of the machine would make
// them. Wine offers no way from the Windows side (CreateSymbolicLinkA is a
// stub there, and deleting a link deletes its target), so these are the
// kernel's own symlink and unlink calls, made from the 32-bit process that
// Wine runs the tests in. false outside Wine.
inline char* unixName(const std::string& path)
{
    typedef char*(CDECL * UnixNameFn)(LPCWSTR);
    static UnixNameFn convert =
        (UnixNameFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name");
    WCHAR wide[MAX_PATH];
    if (!convert || !MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH))
        return 0;
    return convert(wide);
}

inline bool plantUnixLink(const std::string& target, const std::string& link)
{
    char* from = unixName(target);
    char* place = unixName(link);
    int result = -1;
    if (from && place)
        asm volatile("int $0x80" : "=a"(result) : "0"(83), "b"(from), "c"(place) : "memory");
    HeapFree(GetProcessHeap(), 0, from);
    HeapFree(GetProcessHeap(), 0, place);
    return result == 0;
}

inline bool removeUnixLink(const std::string& link)
{
    char* place = unixName(link);
    int result = -1;
    if (place)
        asm volatile("int $0x80" : "=a"(result) : "0"(10), "b"(place) : "memory");
    HeapFree(GetProcessHeap(), 0, place);
    return result == 0;
}

// A 32-bit top-down bitmap of the screen's kind to draw into and read back.
inline HBITMAP topDownBitmap(int width, int height)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = 0;
    HDC screen = GetDC(0);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, 0, 0);
    ReleaseDC(0, screen);
    return bitmap;
}

