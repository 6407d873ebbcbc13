// libFuzzer target for the container reader: each input is extracted into a
// private directory and walked header by header, and the two must agree; a
// failure must leave no file behind, a success exactly the files it lists.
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

void removeRoot()
{
    unlink(g_input.c_str());
    rmdir(g_output.c_str());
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
    atexit(removeRoot);
    return 1;
}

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

// What the header-by-header walk saw: the record names (and decoded sizes) in order.
struct Walk {
    int ok;
    std::vector<std::string> names;
    std::vector<uint32_t> sizes;
    char error[512];
};

void walk(Walk* w)
{
    w->ok = 0;
    w->error[0] = 0;
    LzFile container = lzOpenContainer(g_input.c_str(), w->error, sizeof w->error);
    if (container == LZ_NO_FILE)
        return;
    for (;;) {
        LzRecordHeader h;
        int result = lzReadRecordHeader(g_input.c_str(), container, &h, w->error, sizeof w->error);
        if (result == -1) {
            w->ok = 1;
            break;
        }
        if (result == 0)
            break;
        w->names.push_back(h.name);
        w->sizes.push_back(h.decodedSize);
        if (!lzVerifyRecord(g_input.c_str(), container, h, w->error, sizeof w->error, 0, 0))
            break;
    }
    lzfClose(container);
}

// Progress runs too, though its positions are not judged: a header may skip past the end.
void countProgress(void* context, uint32_t) { ++*(unsigned*)context; }

int startsWith(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }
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

    Walk w;
    walk(&w);
    if (!w.ok && !w.error[0])
        fail("walk failed without a text", "");

    char error[512] = "";
    unsigned calls = 0;
    char* list = lzExtractAll(g_input.c_str(), g_output.c_str(), error, sizeof error, countProgress, &calls);
    std::vector<std::string> left = entries(g_output);
    if (!list) {
        if (!error[0])
            fail("extraction failed without a text", "");
        if (!left.empty() || entries(g_root).size() != 2)
            fail("failed extraction left a file behind", left.empty() ? g_root : left[0]);
        // The walk writes nothing, so only the file system can refuse what it accepted
        // (a name too long for it, a time it cannot store).
        if (w.ok && !startsWith(error, "Cannot create file ") && !startsWith(error, "Cannot write file "))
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
    std::map<std::string, uint32_t> expected; // a later record of the same name replaces the file
    for (size_t i = 0; i < listed.size(); i++) {
        const std::string& path = listed[i];
        const std::string& name = w.names[i];
        if (name.find('/') != std::string::npos || name == "." || name == "..")
            fail("a record wrote outside the directory", path);
        if (path != g_output + "/" + name)
            fail("listed path is not the record's name in the directory", path);
        expected[w.names[i]] = w.sizes[i];
    }
    for (const auto& e : expected) {
        struct stat st;
        std::string path = g_output + "/" + e.first;
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            fail("listed file missing or not a plain file", path);
        if ((uint64_t)st.st_size != e.second)
            fail("extracted file size differs from the record's", path);
        if (unlink(path.c_str()) != 0)
            fail("cannot delete an extracted file", path);
    }
    left = entries(g_output);
    if (!left.empty())
        fail("extraction left a file it did not list", left[0]);
    if (entries(g_root).size() != 2) // the input and the output directory
        fail("a file appeared beside the output directory", g_root);
    return 0;
}
