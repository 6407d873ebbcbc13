// Writes the fuzz target's seed containers (made by the library's own packer)
// into the directory given, and checks that each one extracts again.
// usage: make_seeds DIR
#include "fixture.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
Bytes text(size_t length)
{
    const char* line = "tag PUMP_%03u.pressure alarm high 4.5 bar, trend 1s\r\n";
    Bytes out;
    char buffer[128];
    for (unsigned i = 0; out.size() < length; i++) {
        int n = snprintf(buffer, sizeof buffer, line, i % 1000);
        out.insert(out.end(), buffer, buffer + n);
    }
    out.resize(length);
    return out;
}

// Packs the sources, in order, into DIR/name.
int pack(const std::string& dir, const char* name, const std::vector<std::string>& sources)
{
    std::string container = dir + "/" + name;
    char error[512] = "";
    if (!lzPackFiles(container.c_str(), fileList(sources).c_str(), error, sizeof error)) {
        fprintf(stderr, "make_seeds: %s: %s\n", name, error);
        return 0;
    }
    return 1;
}

// Extracts DIR/name into check/ and deletes what came out; 1 when all records did.
int extractsAgain(const std::string& dir, const char* name, const std::string& check, size_t records)
{
    char error[512] = "";
    std::string container = dir + "/" + name;
    char* list = lzExtractAll(container.c_str(), check.c_str(), error, sizeof error, 0, 0);
    if (!list) {
        fprintf(stderr, "make_seeds: %s does not extract: %s\n", name, error);
        return 0;
    }
    size_t count = 0;
    for (const char* p = list; *p; p += strlen(p) + 1, count++)
        unlink(p);
    free(list);
    if (count != records)
        fprintf(stderr, "make_seeds: %s gave %zu files, not %zu\n", name, count, records);
    return count == records;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    std::string out = argv[1];
    if (mkdir(out.c_str(), 0755) != 0 && !lzfExists(out.c_str())) {
        fprintf(stderr, "make_seeds: cannot create %s\n", out.c_str());
        return 1;
    }
    ScratchDir src, check; // removed with what they hold
    if (src.path.empty() || check.path.empty()) {
        fprintf(stderr, "make_seeds: no scratch directory\n");
        return 1;
    }
    const struct {
        const char* name;
        Bytes data;
    } files[] = {
        {"empty.txt", Bytes()},
        {"server.cfg", text(900)},
        {"noise.bin", randomBytes(3000, 1)},   // does not compress: raw blocks
        {"block.dat", text(LZ_BLOCK_INPUT)},   // exactly one full block
        {"trend.log", text(LZ_BLOCK_INPUT + 700)},
    };
    struct Seed {
        const char* name;
        std::vector<std::string> sources;
    };
    std::vector<Seed> seeds = {
        {"empty.qzpk", {}},
        {"empty-file.qzpk", {src.at("empty.txt")}},
        {"text.qzpk", {src.at("server.cfg")}},
        {"random.qzpk", {src.at("noise.bin")}},
        {"one-block.qzpk", {src.at("block.dat")}},
        {"two-records.qzpk", {src.at("trend.log"), src.at("noise.bin")}},
        {"nested.qzpk", {out + "/text.qzpk"}}, // a seed of this list as a record
    };
    for (const auto& f : files)
        writeFile(src.at(f.name), f.data);
    // Empty files with long names: their paths overflow the extraction's first list buffer.
    std::vector<std::string> longNames;
    for (int i = 0; i < 24; i++) {
        longNames.push_back(src.at(std::string(200, (char)('a' + i)) + ".txt"));
        writeFile(longNames.back(), Bytes());
    }
    seeds.push_back({"long-names.qzpk", longNames});
    int ok = 1;
    for (const auto& s : seeds)
        ok = ok && pack(out, s.name, s.sources) && extractsAgain(out, s.name, check.path, s.sources.size());
    if (!ok) {
        fprintf(stderr, "make_seeds: failed\n");
        return 1;
    }
    printf("make_seeds: %zu seeds in %s\n", seeds.size(), out.c_str());
    return 0;
}
