// libFuzzer target for the container reader: each input is extracted into a
// private directory and walked record by record, and the two must agree; a
// failure must leave no file behind, a success exactly the files it lists.
// The nested walk, which reads containers held in records from their decoded
// blocks, must agree with walking the extracted files level by level.
#include "package/package.h"
#include <dirent.h>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
std::string g_root, g_input, g_output; // made once per process
std::string g_levels[LZ_NESTING_MAX + 1]; // where the files of a nested container at each level are extracted

void removeRoot()
{
    unlink(g_input.c_str());
    rmdir(g_output.c_str());
    for (const std::string& level : g_levels)
        if (!level.empty())
            rmdir(level.c_str());
    rmdir(g_root.c_str());
}

int makeRoot()
{
    const char* temp = getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/qzfuzz_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    if (!mkdtemp(buffer.data()))
        return 0;
    g_root = buffer.data();
    g_input = g_root + "/input.qzpk";
    g_output = g_root + "/out";
    if (mkdir(g_output.c_str(), 0700) != 0)
        return 0;
    for (unsigned level = 2; level <= LZ_NESTING_MAX; level++) {
        g_levels[level] = g_root + "/level" + std::to_string(level);
        if (mkdir(g_levels[level].c_str(), 0700) != 0)
            return 0;
    }
    atexit(removeRoot);
    return 1;
}

// The input, the output directory and one directory per nested level.
const size_t kRootEntries = 2 + (LZ_NESTING_MAX - 1);

void fail(const char* what, const std::string& detail)
{
    fprintf(stderr, "invariant broken: %s: %s\n", what, detail.c_str());
    abort();
}

std::vector<std::string> entries(const std::string& path)
{
    std::vector<std::string> out;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        fail("scratch directory unreadable", path);
    while (dirent* e = readdir(dir))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            out.push_back(e->d_name);
    closedir(dir);
    return out;
}

// What a walk saw: the record names (and decoded sizes) in order, at the top
// level, and how many records at every level.
struct Walk {
    int ok;
    std::vector<std::string> names;
    std::vector<uint32_t> sizes;
    size_t allRecords;
    char error[512];
};

void noteRecord(void* context, const LzRecordHeader& h, const char*, unsigned depth)
{
    Walk* w = (Walk*)context;
    w->allRecords++;
    if (!depth) {
        w->names.push_back(h.name);
        w->sizes.push_back(h.decodedSize);
    }
}

void walk(const std::string& path, int flags, Walk* w)
{
    w->error[0] = 0;
    w->allRecords = 0;
    LzWalk how = {flags, 0, noteRecord, w};
    w->ok = lzWalkContainer(path.c_str(), &how, w->error, sizeof w->error);
}

int startsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

// Only the file system may refuse what a walk accepted: a name too long for
// it, a disk that is full.
int fileSystemRefusal(const char* error)
{
    return startsWith(error, "Cannot create file ") || startsWith(error, "Cannot write file ");
}

int holdsContainer(const std::string& path)
{
    unsigned char start[8];
    uint32_t headerSize = 0;
    FILE* f = fopen(path.c_str(), "rb");
    size_t got = f ? fread(start, 1, sizeof start, f) : 0;
    if (f)
        fclose(f);
    return got == sizeof start && lzDecodeContainerStart(start, &headerSize);
}

enum Outcome { SOUND, DAMAGED, UNKNOWN };

// The nested walk done the long way, on the files extracted from a container
// at the given level (the input is level 1): each file that is a container is
// walked and extracted in turn. *records counts the records met below.
Outcome walkExtracted(const std::vector<std::string>& files, unsigned level, size_t* records)
{
    for (const std::string& file : files) {
        if (!holdsContainer(file))
            continue;
        if (level + 1 > LZ_NESTING_MAX)
            return DAMAGED;
        Walk w;
        walk(file, LZ_WALK_VERIFY, &w);
        if (!w.ok)
            return DAMAGED;
        *records += w.allRecords;
        char error[512] = "";
        char* list = lzExtractAll(file.c_str(), g_levels[level + 1].c_str(), error, sizeof error, 0, 0);
        if (!list) {
            if (!fileSystemRefusal(error))
                fail("extraction of a nested container refused what its walk accepted", error);
            return UNKNOWN;
        }
        std::vector<std::string> inner;
        for (const char* p = list; *p; p += strlen(p) + 1)
            inner.push_back(p);
        free(list);
        Outcome below = walkExtracted(inner, level + 1, records);
        for (const std::string& path : inner)
            unlink(path.c_str());
        if (below != SOUND)
            return below;
    }
    return SOUND;
}

// Progress runs too, though its positions are not judged: a header may skip past the end.
void countProgress(void* context, uint32_t) { ++*(unsigned*)context; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int ready = makeRoot();
    if (!ready)
        fail("no scratch directory", g_root);

    LzFile input = lzfCreate(g_input.c_str(), 0);
    if (input == LZ_NO_FILE || !lzfWrite(input, data, (uint32_t)size))
        fail("cannot write the input file", g_input);
    lzfClose(input);

    Walk w, nested;
    walk(g_input, LZ_WALK_VERIFY, &w);
    if (!w.ok && !w.error[0])
        fail("walk failed without a text", "");
    walk(g_input, LZ_WALK_VERIFY | LZ_WALK_NESTED, &nested);
    if (!nested.ok && !nested.error[0])
        fail("nested walk failed without a text", "");
    if (nested.ok && !w.ok)
        fail("nested walk accepted what the walk refused", w.error);
    if (entries(g_root).size() != kRootEntries)
        fail("a walk wrote a file", g_root);

    char error[512] = "";
    unsigned calls = 0;
    char* list = lzExtractAll(g_input.c_str(), g_output.c_str(), error, sizeof error, countProgress, &calls);
    std::vector<std::string> left = entries(g_output);
    if (!list) {
        if (!error[0])
            fail("extraction failed without a text", "");
        if (!left.empty() || entries(g_root).size() != kRootEntries)
            fail("failed extraction left a file behind", left.empty() ? g_root : left[0]);
        if (w.ok && !fileSystemRefusal(error))
            fail("walk accepted what extraction refused", error);
        return 0;
    }
    if (!w.ok)
        fail("extraction accepted what the walk refused", w.error);

    std::vector<std::string> listed;
    for (const char* p = list; *p; p += strlen(p) + 1)
        listed.push_back(p);
    free(list);
    if (listed.size() != w.names.size())
        fail("extraction and walk disagree on the record count", std::to_string(listed.size()));
    std::map<std::string, uint32_t> expected;
    for (size_t i = 0; i < listed.size(); i++) {
        const std::string& path = listed[i];
        const std::string& name = w.names[i];
        if (name.find('/') != std::string::npos || name == "." || name == "..")
            fail("a record wrote outside the directory", path);
        if (path != g_output + "/" + name)
            fail("listed path is not the record's name in the directory", path);
        if (!expected.insert({name, w.sizes[i]}).second)
            fail("two records of one name extracted", path);
    }
    for (const auto& e : expected) {
        struct stat st;
        std::string path = g_output + "/" + e.first;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            fail("listed file missing or not a plain file", path);
        if ((uint64_t)st.st_size != e.second)
            fail("extracted file size differs from the record's", path);
    }
    size_t records = listed.size();
    Outcome reference = walkExtracted(listed, 1, &records);
    if (reference != UNKNOWN && (reference == SOUND) != (nested.ok != 0))
        fail(nested.ok ? "nested walk accepted damage inside a nested container" : "nested walk refused what the files hold",
             nested.error);
    if (reference == SOUND && records != nested.allRecords)
        fail("nested walk and extracted files disagree on the record count", std::to_string(nested.allRecords));
    for (const std::string& path : listed)
        if (unlink(path.c_str()) != 0)
            fail("cannot delete an extracted file", path);
    left = entries(g_output);
    if (!left.empty())
        fail("extraction left a file it did not list", left[0]);
    if (entries(g_root).size() != kRootEntries)
        fail("a file appeared beside the output directory", g_root);
    for (unsigned level = 2; level <= LZ_NESTING_MAX; level++)
        if (!entries(g_levels[level]).empty())
            fail("a nested extraction left a file", g_levels[level]);
    return 0;
}
