// Writes the fuzz target's seed containers (made by the library's own packer,
// and a few by hand that readers must refuse) into the directory given, and
// checks that each one extracts again or is refused as it should be.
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

// Writes a seed that no writer would make (bytes put together by hand) and
// checks that readers refuse it with the text expected.
int writeRefused(const std::string& dir, const char* name, const Bytes& bytes, const std::string& check,
                 const char* expected, int nested)
{
    std::string container = dir + "/" + name;
    writeFile(container, bytes);
    char error[512] = "";
    LzWalk walk = {LZ_WALK_VERIFY | LZ_WALK_NESTED, 0, 0, 0};
    char* list = nested ? 0 : lzExtractAll(container.c_str(), check.c_str(), error, sizeof error, 0, 0);
    if (nested && lzWalkContainer(container.c_str(), &walk, error, sizeof error))
        error[0] = 0;
    free(list);
    if (!list && !strncmp(error, expected, strlen(expected)))
        return 1;
    fprintf(stderr, "make_seeds: %s: expected \"%s\", got \"%s\"\n", name, expected, error);
    return 0;
}

// levels containers one inside another (each the only record of the next), made by the packer.
int packNest(const std::string& dir, const std::string& scratch, const char* name, unsigned levels)
{
    std::string inner = scratch + "/core.txt";
    writeFile(inner, text(300));
    for (unsigned i = 1; i <= levels; i++) {
        std::string level = i == levels ? dir + "/" + name : scratch + "/n" + std::to_string(i);
        char error[512] = "";
        if (!lzPackFiles(level.c_str(), fileList({inner}).c_str(), error, sizeof error)) {
            fprintf(stderr, "make_seeds: %s: %s\n", name, error);
            return 0;
        }
        inner = level;
    }
    return 1;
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
    // A nest at the walks' limit and one beyond it; a device name; two names Windows takes for one.
    ok = ok && packNest(out, src.path, "deep-limit.qzpk", LZ_NESTING_MAX) &&
         packNest(out, src.path, "deep-beyond.qzpk", LZ_NESTING_MAX + 1);
    std::string beyond = out + "/deep-beyond.qzpk";
    ok = ok && writeRefused(out, "deep-beyond.qzpk", readFile(beyond), check.path, "Container ", 1) &&
         writeRefused(out, "device-name.qzpk",
                      makeContainer({makeRecord("first.txt", {rawBlock(text(100))}),
                                     makeRecord("Aux.log", {compressedBlock(text(2000))})}),
                      check.path, "Wrong file name in ", 0) &&
         writeRefused(out, "case-twins.qzpk",
                      makeContainer({makeRecord("Trend.log", {rawBlock(text(100))}),
                                     makeRecord("TREND.LOG", {rawBlock(text(50))})}),
                      check.path, "Second file named TREND.LOG", 0);
    if (!ok) {
        fprintf(stderr, "make_seeds: failed\n");
        return 1;
    }
    printf("make_seeds: %zu seeds in %s\n", seeds.size() + 4, out.c_str());
    return 0;
}
