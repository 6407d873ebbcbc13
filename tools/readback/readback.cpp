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
//   service NAME         {"binary","start","display","dependencies":[...],"type","state","pid"}:
//                        the service's configuration as the service manager holds it,
//                        its current state and process id (QueryServiceConfigW,
//                        QueryServiceStatusEx). Wine's manager leaves the dependencies
//                        of the configuration empty; they are then read from the
//                        manager's own key, System\CurrentControlSet\Services\NAME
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
// The ANSI calls below return text in the system's ANSI code page; it goes through UTF-16 to reach
// the UTF-8 of the output.
std::string utf8FromAnsi(const char* text) { return utf8(wide(text, CP_ACP).c_str()); }

// The code is printed as an unsigned decimal, so an HRESULT such as 0x80070002 appears as
// 2147942402. Callers pass a code they already hold or read GetLastError right at the failing
// call.
std::string failure(const char* what, DWORD code)
{
    return "{\"error\":" + json(what) + ",\"code\":" + std::to_string(code) + "}";
}

// Needs COM initialised on this thread, which main does before the first query. Each step runs
// only if the one before succeeded, so hr ends up holding the first failure.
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
        // The getters' results are not examined; starting from empty strings makes a field that is
        // not filled in come out as "".
        char target[MAX_PATH] = "", arguments[1024] = "", description[1024] = "", workdir[MAX_PATH] = "";
        // SLGP_RAWPATH returns the target as stored, with environment variables such as %windir%
        // left unexpanded.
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
    // Both pointers start at 0, so this cleanup serves a failure at any step above.
    if (file)
        file->Release();
    if (shell)
        shell->Release();
    return out;
}

// Shared by fileAcl and keyAcl. The ACL found here points into the descriptor, so the caller's
// buffer must stay alive until the text is built.
std::string aces(PSECURITY_DESCRIPTOR descriptor)
{
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = 0;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted))
        return failure("no DACL", GetLastError());
    // A missing or null DACL grants everyone access, while a DACL with no entries grants nobody
    // any. They are kept apart as null and [].
    if (!present || !acl)
        return "{\"aces\":null}";
    std::string list;
    for (DWORD i = 0; i < acl->AceCount; i++) {
        ACCESS_ALLOWED_ACE* ace = 0;
        if (!GetAce(acl, i, (void**)&ace))
            return failure("unreadable ACE", GetLastError());
        char* sid = 0;
        std::string sidText = "?";
        // In these two types the SID directly follows the mask. Object ACEs, for one, have flags
        // and GUIDs there, so other types keep "?" as their SID.
        if ((ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE || ace->Header.AceType == ACCESS_DENIED_ACE_TYPE) &&
            ConvertSidToStringSidA(&ace->SidStart, &sid)) {
            sidText = sid;
            // The string was allocated by the conversion and is ours to free, once sidText has its
            // copy.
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
    // The first call has no buffer and is expected to fail; it is made for the size it stores in
    // needed. Only a size still at zero means that the descriptor cannot be read.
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
    // Registry calls return their error instead of setting the last error, so it is kept in a
    // variable and survives RegCloseKey. As with files, the first call only asks for the size; the
    // second one's result decides.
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
    // One byte is held back for the terminator written below: at most 2047 bytes are read, so
    // data[size] is at worst data[2047]. A longer value fails with ERROR_MORE_DATA.
    DWORD type = 0, size = sizeof data - 1;
    error = RegQueryValueExA(key, nameA, 0, &type, (BYTE*)data, &size);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS)
        return failure("no such value", error);
    data[size] = 0;
    // The type is reported, not checked. The size includes a stored terminator, so "abc" written
    // with its NUL gives size 4; the text stops at the first NUL.
    return "{\"type\":" + std::to_string(type) + ",\"size\":" + std::to_string(size) +
           ",\"text\":" + json(utf8FromAnsi(data)) + "}";
}

std::string folder(const wchar_t* csidl)
{
    char path[MAX_PATH] = "";
    // The CSIDL is given in decimal, and text that is no number counts as 0, the desktop. FALSE
    // keeps the query from creating a folder that does not exist.
    if (!SHGetSpecialFolderPathA(0, path, _wtoi(csidl), FALSE))
        return failure("unknown folder", GetLastError());
    return "{\"path\":" + json(utf8FromAnsi(path)) + "}";
}
// The names of a list of NUL-ended names, ended by an empty one, as JSON
// strings; at most end.
std::string nameList(const wchar_t* names, const wchar_t* end)
{
    std::string list;
    // For A, NUL, BC, NUL, NUL the steps are 2 and 3 characters, landing on the empty name. The
    // end is tested only where a name starts, so each name itself must be NUL-ended.
    for (const wchar_t* d = names; d && d < end && *d; d += lstrlenW(d) + 1)
        list += (list.empty() ? "" : ",") + json(utf8(d));
    return list;
}

// Any failure gives an empty string, which the caller turns into an empty array and not an error.
std::string registryDependencies(const wchar_t* name)
{
    std::wstring path = std::wstring(L"System\\CurrentControlSet\\Services\\") + name;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "";
    // The buffer is zeroed and its last two characters are withheld from the read, so even a value
    // stored without its terminators ends properly.
    std::vector<wchar_t> value(8192, 0);
    DWORD type = 0, size = (DWORD)(value.size() - 2) * sizeof(wchar_t);
    LONG error = RegQueryValueExW(key, L"DependOnService", 0, &type, (BYTE*)value.data(), &size);
    RegCloseKey(key);
    if (error != ERROR_SUCCESS || type != REG_MULTI_SZ)
        return "";
    // The size is in bytes: A, NUL, B, NUL, NUL is 10 bytes, so the end lies 5 characters in.
    return nameList(value.data(), value.data() + size / sizeof(wchar_t));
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
    if (!manager)
        return failure("cannot open the service manager", GetLastError());
    SC_HANDLE handle = OpenServiceW(manager, name, SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
    // Saved at once, before other calls can change the last error; it means something only if the
    // handle is null.
    DWORD error = GetLastError();
    std::string out;
    if (!handle) {
        out = failure("cannot open the service", error);
    } else {
        DWORD needed = 0;
        QueryServiceConfigW(handle, 0, 0, &needed);
        std::vector<BYTE> buffer(needed ? needed : 1);
        // The configuration's strings lie in the same buffer behind the structure, so it must
        // outlive every use of config.
        QUERY_SERVICE_CONFIGW* config = (QUERY_SERVICE_CONFIGW*)buffer.data();
        SERVICE_STATUS_PROCESS status;
        if (!QueryServiceConfigW(handle, config, needed, &needed)) {
            out = failure("cannot read the configuration", GetLastError());
        } else if (!QueryServiceStatusEx(handle, SC_STATUS_PROCESS_INFO, (BYTE*)&status, sizeof status, &needed)) {
            out = failure("cannot query the status", GetLastError());
        } else {
            // The status call has reused needed by now, so the end is taken from the buffer's own
            // size.
            std::string dependencies = nameList(config->lpDependencies, (const wchar_t*)(buffer.data() + buffer.size()));
            // A service that truly has no dependencies comes through here too and stays empty.
            if (dependencies.empty())
                dependencies = registryDependencies(name);
            out = "{\"binary\":" + json(utf8(config->lpBinaryPathName ? config->lpBinaryPathName : L"")) +
                  ",\"start\":" + std::to_string(config->dwStartType) +
                  ",\"display\":" + json(utf8(config->lpDisplayName ? config->lpDisplayName : L"")) +
                  ",\"dependencies\":[" + dependencies + "],\"type\":" + std::to_string(config->dwServiceType) +
                  ",\"state\":" + std::to_string(status.dwCurrentState) +
                  ",\"pid\":" + std::to_string(status.dwProcessId) + "}";
        }
        CloseServiceHandle(handle);
    }
    CloseServiceHandle(manager);
    return out;
}
} // namespace

int main()
{
    int argc = 0;
    // The arguments are taken as UTF-16, so paths and names outside the ANSI code page arrive
    // intact.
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
        // The arguments left after the query word. For "readback out.json regsz K N", argc is 5
        // and i is 2, so rest is 2, just enough.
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
            // Also reached when a known query lacks arguments. Where the next query would start is
            // then unclear, so the loop ends; earlier results are still written, and the exit code
            // becomes 1. A query that merely fails leaves the exit code alone.
            lines += failure("unknown query", 0), i = argc, bad = 1;
        }
        lines += "\n";
    }
    CoUninitialize();
    // Binary mode keeps each line end a single "\n". The file is opened only after the queries
    // have run, so they see the system without its changes.
    FILE* out = _wfopen(argv[1], L"wb");
    int written = out && fwrite(lines.data(), 1, lines.size(), out) == lines.size();
    // fclose flushes what is still buffered and can fail too; it stands first in the condition so
    // that the file is closed even after a short write.
    if (out)
        written = fclose(out) == 0 && written;
    // One block holds the array and its strings, and argv[1] was needed until the file was opened.
    LocalFree(argv);
    return written ? bad : 1;
}
