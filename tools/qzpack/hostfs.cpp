// Directory, temporary-directory, terminal and name-conversion calls of the
// package tool, in their Win32 (ANSI, as the package library uses) and POSIX forms.
#include "hostfs.h"
#include "package/fileio.h"
#include <algorithm>
#include <atomic>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include "package/entries.h"
#include <io.h>
#else
#include <dirent.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>
#endif

namespace {
int isSeparator(char c) { return c == '/' || c == LZ_SEPARATOR; }

#ifdef _WIN32
// The volume-relative name of what opens at a wide path (a directory too),
// links followed unless asked not to; empty when it cannot be read.
std::wstring openedName(const std::wstring& path, DWORD flags)
{
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           0, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, 0);
    if (h == INVALID_HANDLE_VALUE)
        return L"";
    WCHAR name[2048];
    int ok = lzwEntryName(h, name, sizeof name / sizeof name[0]);
    CloseHandle(h);
    return ok ? std::wstring(name) : std::wstring();
}

// 1 when the plain file at path opens as another entry than its own: its
// directory's name and its listed name do not make the name of what opened.
// Windows shows a link as a reparse point; Wine shows a link to a file as the
// file and opens the target, so only the names tell. Links further up (the
// directory itself) count for nothing here, and short names are listed long.
int opensElsewhere(const std::string& path)
{
    WCHAR wide[2048], full[2048];
    WCHAR* last = 0;
    if (!MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path.c_str(), -1, wide, 2048))
        return 0;
    DWORD n = GetFullPathNameW(wide, 2048, full, &last);
    WIN32_FIND_DATAW listed;
    HANDLE search = n && n < 2048 && last ? FindFirstFileW(full, &listed) : INVALID_HANDLE_VALUE;
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    FindClose(search);
    std::wstring directory(full, last - full);
    std::wstring parent = openedName(directory, 0), opened = openedName(full, FILE_FLAG_OPEN_REPARSE_POINT);
    if (parent.empty() || opened.empty())
        return 0; // cannot tell; the package library opens no link either
    if (parent.back() != L'\\')
        parent += L'\\';
    return lstrcmpiW((parent + listed.cFileName).c_str(), opened.c_str()) != 0;
}

int kindOf(const std::string& path, int followLinks)
{
    DWORD a = GetFileAttributesA(path.c_str());
    if (a == INVALID_FILE_ATTRIBUTES)
        return KIND_NONE;
    // A link's own attributes: followed, a linked directory counts as one.
    if (!followLinks && (a & FILE_ATTRIBUTE_REPARSE_POINT))
        return KIND_LINK;
    if (a & FILE_ATTRIBUTE_DIRECTORY)
        return KIND_DIR;
    if (a & FILE_ATTRIBUTE_DEVICE)
        return KIND_OTHER;
    return !followLinks && opensElsewhere(path) ? KIND_LINK : KIND_FILE;
}
#else
int kindOf(const std::string& path, int followLinks)
{
    struct stat st;
    if ((followLinks ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) != 0)
        return KIND_NONE;
    if (S_ISREG(st.st_mode))
        return KIND_FILE;
    if (S_ISLNK(st.st_mode))
        return KIND_LINK;
    return S_ISDIR(st.st_mode) ? KIND_DIR : KIND_OTHER;
}
#endif
} // namespace

int pathKind(const std::string& path) { return kindOf(path, 1); }
int entryKind(const std::string& path) { return kindOf(path, 0); }
int entryExists(const std::string& path) { return kindOf(path, 0) != KIND_NONE; }

int fileSize(const std::string& path, uint64_t* size)
{
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    *size = (uint64_t)data.nFileSizeHigh << 32 | data.nFileSizeLow;
#else
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return 0;
    *size = (uint64_t)st.st_size;
#endif
    return 1;
}

int listDirectory(const std::string& dir, std::vector<std::string>* names)
{
    names->clear();
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(joinPath(dir, "*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    do {
        if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
            names->push_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    int ok = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(search);
#else
    DIR* d = opendir(dir.c_str());
    if (!d)
        return 0;
    for (struct dirent* e; (e = readdir(d)) != 0;)
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names->push_back(e->d_name);
    int ok = 1;
    closedir(d);
#endif
    std::sort(names->begin(), names->end());
    return ok;
}

int makeTempDir(const std::string& parent, std::string* out)
{
#ifdef _WIN32
    static std::atomic<unsigned> counter; // workers make directories at once
    for (int attempt = 0; attempt < 1000; attempt++) {
        char name[40];
        snprintf(name, sizeof name, ".qzpack-%08lx", (unsigned long)(GetCurrentProcessId() * 7919u +
                                                                      GetTickCount() + counter++));
        std::string path = joinPath(parent, name);
        if (CreateDirectoryA(path.c_str(), 0)) {
            *out = path;
            return 1;
        }
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return 0;
    }
    return 0;
#else
    std::string pattern = joinPath(parent, ".qzpack-XXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        return 0;
    *out = buffer.data();
    return 1;
#endif
}

std::string systemTempDir()
{
#ifdef _WIN32
    char buffer[MAX_PATH + 1];
    DWORD n = GetTempPathA(sizeof buffer, buffer);
    return n && n < sizeof buffer ? std::string(buffer, n) : std::string(".");
#else
    const char* dir = getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
#endif
}

int makeDirectory(const std::string& path)
{
#ifdef _WIN32
    return CreateDirectoryA(path.c_str(), 0) != 0;
#else
    return mkdir(path.c_str(), 0777) == 0;
#endif
}

int removeDirectory(const std::string& path)
{
#ifdef _WIN32
    return RemoveDirectoryA(path.c_str()) != 0;
#else
    return rmdir(path.c_str()) == 0;
#endif
}

void removeTempTree(const std::string& path)
{
    std::vector<std::string> names;
    listDirectory(path, &names);
    for (const std::string& name : names) {
        std::string entry = joinPath(path, name);
        // Links are never followed: only what this program made here goes.
        if (kindOf(entry, 0) == KIND_DIR)
            removeTempTree(entry);
        else
            lzfDelete(entry.c_str());
    }
    removeDirectory(path);
}

int replaceFile(const std::string& from, const std::string& to)
{
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return rename(from.c_str(), to.c_str()) == 0;
#endif
}

int stderrIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stderr));
#else
    return isatty(STDERR_FILENO);
#endif
}

std::string joinPath(const std::string& dir, const std::string& name)
{
    if (dir.empty() || isSeparator(dir.back()))
        return dir + name;
    return dir + LZ_SEPARATOR + name;
}

std::string parentOf(const std::string& path)
{
    size_t at = path.size();
    while (at && !isSeparator(path[at - 1]))
        at--;
    if (!at)
        return ".";
    return at == 1 ? path.substr(0, 1) : path.substr(0, at - 1);
}

std::string lastComponent(const std::string& path)
{
    size_t at = path.size();
    while (at && !isSeparator(path[at - 1]))
        at--;
    return path.substr(at);
}

namespace {
const char kRecordEncoding[] = "Windows-1251";

int isAscii(const std::string& s)
{
    for (unsigned char c : s)
        if (c >= 0x80)
            return 0;
    return 1;
}

// Each byte beyond ASCII as \xNN: for a name that cannot be shown as it is.
std::string escapedBytes(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", c);
        out += c >= 0x80 ? std::string(hex) : std::string(1, (char)c);
    }
    return out;
}

void addMissing(std::string* missing, const std::string& what)
{
    std::string listed = ", " + *missing + ",";
    if (listed.find(", " + what + ",") != std::string::npos)
        return; // each character once
    if (!missing->empty())
        *missing += ", ";
    *missing += what;
}

#ifdef _WIN32
// Converts between code pages through UTF-16: 1 when every character has an
// exact form in the target (no best fit, no default character) and converts back unchanged.
int convertPage(UINT from, UINT to, const std::string& in, std::string* out)
{
    if (from == to || isAscii(in)) {
        *out = in;
        return 1;
    }
    int n = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in.data(), (int)in.size(), 0, 0);
    if (n <= 0)
        return 0;
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, in.data(), (int)in.size(), &wide[0], n);
    // UTF-8 takes neither flag nor default character, and misses no character.
    DWORD flags = to == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* used = to == CP_UTF8 ? 0 : &usedDefault;
    int m = WideCharToMultiByte(to, flags, wide.data(), n, 0, 0, 0, used);
    if (m <= 0 || usedDefault)
        return 0;
    std::string result(m, '\0');
    WideCharToMultiByte(to, flags, wide.data(), n, &result[0], m, 0, used);
    if (usedDefault)
        return 0;
    int k = MultiByteToWideChar(to, MB_ERR_INVALID_CHARS, result.data(), m, 0, 0);
    std::wstring back(k > 0 ? k : 0, L'\0');
    if (k <= 0 || !MultiByteToWideChar(to, MB_ERR_INVALID_CHARS, result.data(), m, &back[0], k) || back != wide)
        return 0;
    *out = result;
    return 1;
}

// The characters of a name (in code page from) that have no form in code page to.
std::string missingCharacters(UINT from, UINT to, const std::string& in)
{
    int n = MultiByteToWideChar(from, 0, in.data(), (int)in.size(), 0, 0);
    std::wstring wide(n > 0 ? n : 0, L'\0');
    if (n > 0)
        MultiByteToWideChar(from, 0, in.data(), (int)in.size(), &wide[0], n);
    std::string missing;
    for (size_t i = 0; i < wide.size(); i++) {
        size_t length = IS_HIGH_SURROGATE(wide[i]) && i + 1 < wide.size() ? 2 : 1;
        std::wstring one = wide.substr(i, length);
        i += length - 1;
        char shown[16];
        int m = WideCharToMultiByte(from, 0, one.data(), (int)one.size(), shown, sizeof shown - 1, 0, 0);
        std::string piece = m > 0 ? std::string(shown, m) : std::string("?"), ignored;
        if (!convertPage(from, to, piece, &ignored))
            addMissing(&missing, to == 1251 ? piece : escapedBytes(piece));
    }
    return missing;
}

std::string g_ansiName;
#else
const char* g_codeset = "UTF-8"; // what the names here are taken as
int g_asciiLocale = 1;          // the locale says ASCII: other bytes are read as UTF-8

// Converts by iconv: 1 when every character has a form in the target and
// converts back unchanged. Descriptors are kept per thread (extraction workers convert too).
struct Converters {
    iconv_t toRecord, toLocal;
    ~Converters()
    {
        if (toRecord != (iconv_t)-1)
            iconv_close(toRecord);
        if (toLocal != (iconv_t)-1)
            iconv_close(toLocal);
    }
};

Converters& converters()
{
    static thread_local Converters c = {iconv_open(kRecordEncoding, g_codeset), iconv_open(g_codeset, kRecordEncoding)};
    return c;
}

int iconvOnce(iconv_t cd, const std::string& in, std::string* out)
{
    if (cd == (iconv_t)-1)
        return 0;
    iconv(cd, 0, 0, 0, 0);
    std::string result(in.size() * 4 + 16, '\0');
    char* source = (char*)in.data();
    char* target = &result[0];
    size_t sourceLeft = in.size(), targetLeft = result.size();
    // Any irreversible step (a count above 0) is a refusal as well.
    if (iconv(cd, &source, &sourceLeft, &target, &targetLeft) != 0 || iconv(cd, 0, 0, &target, &targetLeft) != 0)
        return 0;
    result.resize(result.size() - targetLeft);
    *out = result;
    return 1;
}

int convertNames(int toRecord, const std::string& in, std::string* out)
{
    if (isAscii(in)) { // the same bytes in every encoding a name can be in here
        *out = in;
        return 1;
    }
    Converters& c = converters();
    std::string result, back;
    if (!iconvOnce(toRecord ? c.toRecord : c.toLocal, in, &result) ||
        !iconvOnce(toRecord ? c.toLocal : c.toRecord, result, &back) || back != in)
        return 0;
    *out = result;
    return 1;
}

// The length of the character at s in the local encoding; 0 when the bytes are none.
size_t characterLength(const char* s, size_t left)
{
    if (g_asciiLocale) { // UTF-8 by its bytes
        unsigned char c = (unsigned char)*s;
        size_t n = c < 0x80 ? 1 : c >= 0xF8 ? 0 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        if (n > left)
            return 0;
        for (size_t i = 1; i < n; i++)
            if (((unsigned char)s[i] & 0xC0) != 0x80)
                return 0;
        return n;
    }
    mbstate_t state;
    memset(&state, 0, sizeof state);
    size_t n = mbrlen(s, left, &state);
    return n == (size_t)-1 || n == (size_t)-2 ? 0 : n ? n : 1;
}

std::string missingCharacters(int toRecord, const std::string& in, std::string* invalid)
{
    std::string missing, ignored;
    for (size_t i = 0; i < in.size();) {
        size_t n = toRecord ? characterLength(in.data() + i, in.size() - i) : 1; // Windows-1251: one byte each
        std::string piece = in.substr(i, n ? n : 1);
        if (!n)
            *invalid = escapedBytes(piece);
        else if (!convertNames(toRecord, piece, &ignored))
            addMissing(&missing, toRecord ? piece : escapedBytes(piece));
        i += n ? n : 1;
    }
    return missing;
}
#endif
} // namespace

void initNames()
{
#ifdef _WIN32
    g_ansiName = "code page " + std::to_string(GetACP());
#else
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    g_asciiLocale = !codeset || !*codeset || !strcmp(codeset, "ANSI_X3.4-1968") || !strcmp(codeset, "ASCII") ||
                    !strcmp(codeset, "US-ASCII");
    g_codeset = g_asciiLocale ? "UTF-8" : strdup(codeset);
    if (!g_codeset)
        g_codeset = "UTF-8";
#endif
}

const char* localEncoding()
{
#ifdef _WIN32
    return g_ansiName.c_str();
#else
    return g_asciiLocale ? "UTF-8 (the locale is ASCII)" : g_codeset;
#endif
}

int toRecordName(const std::string& local, std::string* record, std::string* why)
{
#ifdef _WIN32
    if (convertPage(CP_ACP, 1251, local, record))
        return 1;
    std::string missing = missingCharacters(CP_ACP, 1251, local), invalid;
#else
    if (convertNames(1, local, record))
        return 1;
    std::string invalid, missing = missingCharacters(1, local, &invalid);
#endif
    if (!invalid.empty())
        *why = "its bytes are not " + std::string(localEncoding()) + " (" + invalid + ")";
    else if (!missing.empty())
        *why = missing + (missing.find(',') != std::string::npos ? " are" : " is") + " not in " + kRecordEncoding;
    else
        *why = "it does not convert to " + std::string(kRecordEncoding) + " and back unchanged";
    return 0;
}

int toLocalName(const std::string& record, std::string* local, std::string* why)
{
#ifdef _WIN32
    if (convertPage(1251, CP_ACP, record, local))
        return 1;
    std::string missing = missingCharacters(1251, CP_ACP, record);
#else
    if (convertNames(0, record, local))
        return 1;
    std::string invalid, missing = missingCharacters(0, record, &invalid);
#endif
    if (!missing.empty())
        *why = missing + (missing.find(',') != std::string::npos ? " have" : " has") + " no form in " +
               localEncoding();
    else
        *why = "it does not convert to " + std::string(localEncoding()) + " and back unchanged";
    return 0;
}

std::string shownBytes(const std::string& name) { return escapedBytes(name); }
