// POSIX host calls of the package tool: what an entry is, directories,
// replacing a file, the terminal, and names between the locale's encoding
// and the records' code page (by iconv).
#include "hostfs.h"
#include "hostfs_system.h"
#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wchar.h>

namespace {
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
    static thread_local Converters c = {iconv_open(hostfs::kRecordEncoding, g_codeset),
                                        iconv_open(g_codeset, hostfs::kRecordEncoding)};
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
    if (hostfs::isAscii(in)) { // the same bytes in every encoding a name can be in here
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
            *invalid = hostfs::escapedBytes(piece);
        else if (!convertNames(toRecord, piece, &ignored))
            hostfs::addMissing(&missing, toRecord ? piece : hostfs::escapedBytes(piece));
        i += n ? n : 1;
    }
    return missing;
}
} // namespace

int pathKind(const std::string& path) { return kindOf(path, 1); }
int entryKind(const std::string& path) { return kindOf(path, 0); }

int fileSize(const std::string& path, uint64_t* size)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return 0;
    *size = (uint64_t)st.st_size;
    return 1;
}

int listDirectory(const std::string& dir, std::vector<std::string>* names)
{
    names->clear();
    DIR* d = opendir(dir.c_str());
    if (!d)
        return 0;
    for (struct dirent* e; (e = readdir(d)) != 0;)
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            names->push_back(e->d_name);
    int ok = 1;
    closedir(d);
    std::sort(names->begin(), names->end());
    return ok;
}

int makeTempDir(const std::string& parent, std::string* out)
{
    std::string pattern = joinPath(parent, ".qzpack-XXXXXX");
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        return 0;
    *out = buffer.data();
    return 1;
}

std::string systemTempDir()
{
    const char* dir = getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

int makeDirectory(const std::string& path) { return mkdir(path.c_str(), 0777) == 0; }

int removeDirectory(const std::string& path) { return rmdir(path.c_str()) == 0; }

int setFileTime(const std::string& path, uint64_t filetime)
{
    const uint64_t ticks = filetime - 11644473600ull * 10000000ull; // since 1970
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT; // last access stays
    times[1].tv_sec = (time_t)(ticks / 10000000u);
    times[1].tv_nsec = (long)(ticks % 10000000u) * 100;
    return utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

int replaceFile(const std::string& from, const std::string& to) { return rename(from.c_str(), to.c_str()) == 0; }

int stderrIsTerminal() { return isatty(STDERR_FILENO); }

void initNames()
{
    setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    g_asciiLocale = !codeset || !*codeset || !strcmp(codeset, "ANSI_X3.4-1968") || !strcmp(codeset, "ASCII") ||
                    !strcmp(codeset, "US-ASCII");
    g_codeset = g_asciiLocale ? "UTF-8" : strdup(codeset);
    if (!g_codeset)
        g_codeset = "UTF-8";
}

const char* localEncoding() { return g_asciiLocale ? "UTF-8 (the locale is ASCII)" : g_codeset; }

int hostfs::convertToRecord(const std::string& local, std::string* record) { return convertNames(1, local, record); }

int hostfs::convertToLocal(const std::string& record, std::string* local) { return convertNames(0, record, local); }

std::string hostfs::missingInRecord(const std::string& local, std::string* invalid)
{
    return missingCharacters(1, local, invalid);
}

std::string hostfs::missingInLocal(const std::string& record)
{
    std::string invalid; // a record name is read byte by byte: none is invalid
    return missingCharacters(0, record, &invalid);
}
