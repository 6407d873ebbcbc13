// What an installation left behind, read back through the system's own
// calls for the end-to-end tests: shell links, access rules of files and
// registry keys, registry strings, special folders, services and the
// machine's name.
//
// usage: readback OUT.json QUERY...   one JSON object per query, one a line, UTF-8
//   link PATH            {"target","arguments","description","workdir"} (IShellLinkA)
//   fileacl PATH         {"aces":[{type,flags,mask,sid}]} of the file's DACL
//   keyacl KEY           the same of HKLM\KEY
//   regsz KEY NAME       {"type","size","text"} of a value of HKLM\KEY
//   folder CSIDL         {"path"} of a special folder
//   computer             {"name"} the machine's computer name (GetComputerNameA)
//   service NAME         {"binary","start","type"} of an installed service (QueryServiceConfigA)
// A query that fails gives {"error":..., "code":N}.
#include "jsontext.h"
#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace {
std::string utf8FromAnsi(const char* text) { return utf8(wide(text, CP_ACP).c_str()); }

std::string failure(const char* what, DWORD code)
{
    return "{\"error\":" + json(what) + ",\"code\":" + std::to_string(code) + "}";
}

std::string link(const wchar_t* path)
{
    IShellLinkA* shell = 0;
    IPersistFile* file = 0;
    std::string out;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, 0, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&shell);
    if (SUCCEEDED(hr))
        hr = shell->QueryInterface(IID_IPersistFile, (void**)&file);
    if (SUCCEEDED(hr))
        hr = file->Load(path, STGM_READ);
    if (SUCCEEDED(hr)) {
        char target[MAX_PATH] = "", arguments[1024] = "", description[1024] = "", workdir[MAX_PATH] = "";
        shell->GetPath(target, sizeof target, 0, SLGP_RAWPATH);
        shell->GetArguments(arguments, sizeof arguments);
        shell->GetDescription(description, sizeof description);
        shell->GetWorkingDirectory(workdir, sizeof workdir);
        out = "{\"target\":" + json(utf8FromAnsi(target)) + ",\"arguments\":" + json(utf8FromAnsi(arguments)) +
              ",\"description\":" + json(utf8FromAnsi(description)) + ",\"workdir\":" + json(utf8FromAnsi(workdir)) +
              "}";
    } else {
        out = failure("cannot load the link", (DWORD)hr);
    }
    if (file)
        file->Release();
    if (shell)
        shell->Release();
    return out;
}

std::string aces(PSECURITY_DESCRIPTOR descriptor)
{
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = 0;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted))
        return failure("no DACL", GetLastError());
    if (!present || !acl)
        return "{\"aces\":null}";
    std::string list;
    for (DWORD i = 0; i < acl->AceCount; i++) {
        ACCESS_ALLOWED_ACE* ace = 0;
        if (!GetAce(acl, i, (void**)&ace))
            return failure("unreadable ACE", GetLastError());
        char* sid = 0;
        std::string sidText = "?";
        if ((ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE || ace->Header.AceType == ACCESS_DENIED_ACE_TYPE) &&
            ConvertSidToStringSidA(&ace->SidStart, &sid)) {
            sidText = sid;
            LocalFree(sid);
        }
        char mask[16];
        sprintf(mask, "0x%08lX", (unsigned long)ace->Mask);
        list += std::string(list.empty() ? "" : ",") + "{\"type\":" + std::to_string(ace->Header.AceType) +
                ",\"flags\":" + std::to_string(ace->Header.AceFlags) + ",\"mask\":" + json(mask) +
                ",\"sid\":" + json(sidText) + "}";
    }
    return "{\"aces\":[" + list + "]}";
}

std::string fileAcl(const wchar_t* path)
{
    DWORD needed = 0;
    GetFileSecurityW(path, DACL_SECURITY_INFORMATION, 0, 0, &needed);
    if (!needed)
        return failure("no security descriptor", GetLastError());
    std::vector<BYTE> buffer(needed);
    if (!GetFileSecurityW(path, DACL_SECURITY_INFORMATION, buffer.data(), needed, &needed))
        return failure("no security descriptor", GetLastError());
    return aces(buffer.data());
}

std::string keyAcl(const wchar_t* path)
{
    HKEY key;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, READ_CONTROL, &key);
    if (error != ERROR_SUCCESS)
        return failure("cannot open the key", error);
    DWORD size = 0;
    RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, 0, &size);
    std::vector<BYTE> buffer(size ? size : 1);
    error = RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, buffer.data(), &size);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS)
        return failure("no security descriptor", error);
    return aces(buffer.data());
}

std::string regString(const wchar_t* path, const wchar_t* name)
{
    HKEY key;
    LONG error = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE, &key);
    if (error != ERROR_SUCCESS)
        return failure("cannot open the key", error);
    // The ANSI call, as the setup wrote it: the size counts its bytes.
    char nameA[256];
    WideCharToMultiByte(CP_ACP, 0, name, -1, nameA, sizeof nameA, 0, 0);
    char data[2048];
    DWORD type = 0, size = sizeof data - 1;
    error = RegQueryValueExA(key, nameA, 0, &type, (BYTE*)data, &size);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS)
        return failure("no such value", error);
    data[size] = 0;
    return "{\"type\":" + std::to_string(type) + ",\"size\":" + std::to_string(size) +
           ",\"text\":" + json(utf8FromAnsi(data)) + "}";
}

std::string folder(const wchar_t* csidl)
{
    char path[MAX_PATH] = "";
    if (!SHGetSpecialFolderPathA(0, path, _wtoi(csidl), FALSE))
        return failure("unknown folder", GetLastError());
    return "{\"path\":" + json(utf8FromAnsi(path)) + "}";
}
std::string computer()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size))
        return failure("no computer name", GetLastError());
    return "{\"name\":" + json(utf8FromAnsi(name)) + "}";
}

std::string service(const wchar_t* name)
{
    SC_HANDLE manager = OpenSCManagerW(0, 0, SC_MANAGER_CONNECT);
    SC_HANDLE handle = manager ? OpenServiceW(manager, name, SERVICE_QUERY_CONFIG) : 0;
    std::string out;
    if (!handle) {
        out = failure("cannot open the service", GetLastError());
    } else {
        std::vector<BYTE> buffer(8192);
        DWORD needed = 0;
        QUERY_SERVICE_CONFIGA* config = (QUERY_SERVICE_CONFIGA*)buffer.data();
        if (QueryServiceConfigA(handle, config, (DWORD)buffer.size(), &needed))
            out = "{\"binary\":" + json(utf8FromAnsi(config->lpBinaryPathName ? config->lpBinaryPathName : "")) +
                  ",\"start\":" + std::to_string(config->dwStartType) +
                  ",\"type\":" + std::to_string(config->dwServiceType) + "}";
        else
            out = failure("cannot query the service", GetLastError());
        CloseServiceHandle(handle);
    }
    if (manager)
        CloseServiceHandle(manager);
    return out;
}
} // namespace

int main()
{
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        fprintf(stderr, "usage: readback OUT.json QUERY...\n");
        return 2;
    }
    CoInitialize(0);
    std::string lines;
    int i = 2, bad = 0;
    while (i < argc) {
        std::wstring query = argv[i];
        int rest = argc - i - 1;
        if (query == L"link" && rest >= 1)
            lines += link(argv[i + 1]), i += 2;
        else if (query == L"fileacl" && rest >= 1)
            lines += fileAcl(argv[i + 1]), i += 2;
        else if (query == L"keyacl" && rest >= 1)
            lines += keyAcl(argv[i + 1]), i += 2;
        else if (query == L"regsz" && rest >= 2)
            lines += regString(argv[i + 1], argv[i + 2]), i += 3;
        else if (query == L"folder" && rest >= 1)
            lines += folder(argv[i + 1]), i += 2;
        else if (query == L"computer")
            lines += computer(), i += 1;
        else if (query == L"service" && rest >= 1)
            lines += service(argv[i + 1]), i += 2;
        else {
            lines += failure("unknown query", 0), i = argc, bad = 1;
        }
        lines += "\n";
    }
    CoUninitialize();
    FILE* out = _wfopen(argv[1], L"wb");
    int written = out && fwrite(lines.data(), 1, lines.size(), out) == lines.size();
    if (out)
        written = fclose(out) == 0 && written;
    LocalFree(argv);
    return written ? bad : 1;
}
