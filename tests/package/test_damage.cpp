// Every single-bit flip of a small container, extracted: each one must fail
// cleanly (a text, no file left) or read back every file exactly, and only
// bytes the format leaves unchecked (times, attributes, names, padding) may pass.
#include "fixture.h"
#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <thread>

namespace {
struct Original {
    const char* name;
    Bytes data;
};

struct RecordSpan {
    size_t header, stream, end; // offsets in the container
    size_t nameLength;
};

struct Flip {
    bool run; // flipped and extracted on this system (see swept())
    bool failed;
    bool clean;       // failure: a text, and nothing left in the directory
    bool exact;       // success: exactly the original files, byte for byte
    std::string note; // what went wrong, when something did
};

struct Sweep {
    std::vector<Original> files;
    Bytes container;
    std::vector<RecordSpan> records;
    std::string baselineError; // empty when the undamaged container reads back
    std::vector<Flip> flips;   // index: byte * 8 + bit
    size_t failed = 0, readBack = 0, skipped = 0;
    bool rawBlock = false, compressedBlock = false;
    double seconds = 0;
    std::string aborted; // the sweep could not go on (scratch directory stuck)
};

// A file name for a message, control bytes escaped.
std::string shown(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        char escaped[8];
        snprintf(escaped, sizeof escaped, "\\x%02X", c);
        out += c < 0x20 || c >= 0x7F ? std::string(escaped) : std::string(1, (char)c);
    }
    return out;
}

// The state of the directory after one extraction of the bytes c, judged against
// the originals; what the directory holds goes to present. No checksum covers a
// record's name, so each file is expected under the name its header holds in c.
Flip judge(const Sweep& s, const Bytes& c, const ScratchDir& out, const char* list, const char* error,
           std::vector<std::string>* present)
{
    Flip f = {true, list == 0, false, false, ""};
    *present = out.names();
    if (!list) {
        f.clean = error[0] && present->empty();
        if (!error[0])
            f.note = "failed without a text";
        else if (!present->empty())
            f.note = "failed but left " + shown(present->front());
        return f;
    }
    std::vector<std::string> listed, expected, names, stored;
    for (const char* p = list; *p; p += strlen(p) + 1)
        listed.push_back(p);
    for (const RecordSpan& r : s.records) {
        const char* field = (const char*)c.data() + r.header + 44;
        stored.push_back(std::string(field, strnlen(field, LZ_NAME_SIZE)));
        expected.push_back(out.at(stored.back()));
        names.push_back(stored.back());
    }
    std::sort(names.begin(), names.end());
    if (listed != expected) {
        f.note = "listed " + std::to_string(listed.size()) + " files";
        for (const std::string& p : listed)
            f.note += " '" + shown(p.substr(out.path.size() + 1)) + "'";
        return f;
    }
    if (*present != names) {
        f.note = "directory holds " + std::to_string(present->size()) + " files:";
        for (const std::string& name : *present)
            f.note += " '" + shown(name) + "'";
        return f;
    }
    for (size_t n = 0; n < s.files.size(); n++) {
        if (readFile(out.at(stored[n])) != s.files[n].data) {
            f.note = std::string("contents of ") + s.files[n].name + " differ";
            return f;
        }
    }
    f.exact = true;
    return f;
}

// Rewrites a file of the same length in place: truncating and writing it again
// would make the file system flush it on every close.
bool overwrite(const std::string& path, const Bytes& data)
{
    FILE* f = fopen(path.c_str(), "r+b");
    bool ok = f && fwrite(data.data(), 1, data.size(), f) == data.size();
    if (f)
        ok = fclose(f) == 0 && ok;
    return ok;
}

bool clear(const ScratchDir& out, const std::vector<std::string>& present)
{
    bool ok = true;
    for (const std::string& name : present)
        ok = lzfDelete(out.at(name).c_str()) && ok;
    return ok;
}

// Natively every bit of every byte is flipped. Under Windows (Wine), where creating
// a file costs about a millisecond, only the fields that reach the Win32 calls (times,
// attributes, the name) get every bit; of the rest, whose handling is the same code
// on both systems, every 16th byte. QZ_DAMAGE_ALL_BITS=1 flips all there too.
bool swept(const Sweep& s, size_t at)
{
#ifdef _WIN32
    static const bool all = getenv("QZ_DAMAGE_ALL_BITS") && !strcmp(getenv("QZ_DAMAGE_ALL_BITS"), "1");
    if (all || at % 16 == 0)
        return true;
    for (const RecordSpan& r : s.records)
        if (at >= r.header + 24 && at <= r.header + 44 + r.nameLength)
            return true;
    return false;
#else
    (void)s;
    (void)at;
    return true;
#endif
}

struct Worker {
    Sweep* s;
    std::string damaged;
    const ScratchDir* out;
    size_t from, to; // the bytes this worker flips
    std::string aborted;
};

void sweepBytes(Worker* w)
{
    const Bytes& c = w->s->container;
    char error[512];
    std::vector<std::string> present;
    for (size_t i = w->from; i < w->to && w->aborted.empty(); i++) {
        if (!swept(*w->s, i))
            continue;
        for (int bit = 0; bit < 8; bit++) {
            Bytes d = c;
            d[i] ^= (unsigned char)(1 << bit);
            if (!overwrite(w->damaged, d))
                w->aborted = "cannot write " + w->damaged;
            error[0] = 0;
            char* list = lzExtractAll(w->damaged.c_str(), w->out->path.c_str(), error, sizeof error, 0, 0);
            w->s->flips[i * 8 + bit] = judge(*w->s, d, *w->out, list, error, &present);
            free(list);
            if (!clear(*w->out, present))
                w->aborted = "cannot empty " + w->out->path + " after byte " + std::to_string(i);
        }
    }
}

void runSweep(Sweep* s)
{
    ScratchDir src, out;
    s->files = {
        {"empty.txt", Bytes()},
        {"readme.txt", textBytes("Server 3.1: restart the service after changing tags.\r\n")},
        {"tags.csv", compressibleBytes(20000)}, // two compressed blocks
        {"key.bin", randomBytes(1000, 42)},     // one raw block
    };
    std::vector<std::string> paths;
    for (const Original& o : s->files) {
        writeFile(src.at(o.name), o.data);
        paths.push_back(src.at(o.name));
    }
    std::string packed = src.at("good.pkf");
    char error[512] = "";
    if (!lzPackFiles(packed.c_str(), fileList(paths).c_str(), error, sizeof error)) {
        s->baselineError = std::string("packing failed: ") + error;
        return;
    }
    s->container = readFile(packed);
    const Bytes& c = s->container;
    for (size_t at = LZ_CONTAINER_HEADER_SIZE; at + LZ_RECORD_HEADER_SIZE <= c.size();) {
        LzRecordHeader h;
        lzDecodeRecordHeader(c.data() + at, &h);
        RecordSpan r = {at, at + LZ_RECORD_HEADER_SIZE, at + LZ_RECORD_HEADER_SIZE + h.storedSize,
                        strlen(h.name)};
        for (size_t b = r.stream; b + 2 <= r.end;) {
            uint32_t word = c[b] | c[b + 1] << 8;
            (word & LZ_BLOCK_COMPRESSED ? s->compressedBlock : s->rawBlock) = true;
            b += 2 + (word & 0x7FFF);
        }
        s->records.push_back(r);
        at = r.end;
    }
    std::vector<std::string> present;
    char* list = lzExtractAll(packed.c_str(), out.path.c_str(), error, sizeof error, 0, 0);
    Flip baseline = judge(*s, s->container, out, list, error, &present);
    free(list);
    clear(out, present);
    if (!baseline.exact) {
        s->baselineError = baseline.failed ? error : baseline.note;
        return;
    }

    // Flips run in a few threads, each with its own damaged copy and directory; the
    // library keeps no state between calls.
    auto start = std::chrono::steady_clock::now();
    s->flips.assign(c.size() * 8, Flip());
    unsigned workers = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<Worker> w(workers);
    std::vector<ScratchDir> dirs(workers);
    std::vector<std::thread> threads;
    for (unsigned n = 0; n < workers; n++) {
        w[n] = {s, src.at("damaged" + std::to_string(n) + ".pkf"), &dirs[n], c.size() * n / workers,
                c.size() * (n + 1) / workers, ""};
        writeFile(w[n].damaged, c);
        threads.emplace_back(sweepBytes, &w[n]);
    }
    for (unsigned n = 0; n < workers; n++) {
        threads[n].join();
        if (s->aborted.empty())
            s->aborted = w[n].aborted;
    }
    s->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const Flip& f : s->flips)
        (!f.run ? s->skipped : f.failed ? s->failed : s->readBack)++;
}

const Sweep& sweep()
{
    static Sweep s;
    static bool done = false;
    if (!done) {
        runSweep(&s);
        done = true;
    }
    return s;
}

// Where a byte of the container lies, for the failure messages.
std::string fieldAt(const Sweep& s, size_t at)
{
    if (at < 4)
        return "container magic";
    if (at < 8)
        return "container header size";
    if (at < 16)
        return "container creation time";
    if (at < LZ_CONTAINER_HEADER_SIZE)
        return "container padding";
    for (size_t n = 0; n < s.records.size(); n++) {
        const RecordSpan& r = s.records[n];
        if (at >= r.end)
            continue;
        std::string record = "record " + std::to_string(n + 1) + " (" + s.files[n].name + ") ";
        size_t o = at - r.header;
        static const struct {
            size_t end;
            const char* field;
        } fields[] = {{4, "magic"},      {8, "header size"}, {12, "decoded size"}, {16, "stored size"},
                      {20, "NC"},        {24, "CC"},         {40, "times"},        {44, "attributes"},
                      {305, "long-name flag"}, {512, "header padding"}};
        if (o >= LZ_RECORD_HEADER_SIZE)
            return record + "block stream";
        if (o >= 44 && o < 304)
            return record + (o - 44 < r.nameLength ? "name" : o - 44 == r.nameLength ? "name end" : "name padding");
        for (const auto& f : fields)
            if (o < f.end)
                return record + f.field;
    }
    return "beyond the records";
}

// Bytes no checksum or reader check covers: a flip there may read back.
bool unchecked(const Sweep& s, size_t at)
{
    if (at < LZ_CONTAINER_HEADER_SIZE)
        return at >= 8 && at < 16; // the creation time; readers want zeros after it
    for (const RecordSpan& r : s.records) {
        if (at < r.header || at >= r.stream)
            continue;
        size_t o = at - r.header;
        // Times, attributes, the name (read back under the changed name) and padding.
        return (o >= 24 && o < 304) || o >= 305;
    }
    return false;
}

// Collects the flips that break a rule and reports them per field, with the first case of each.
struct Breaches {
    std::map<std::string, std::pair<size_t, std::string>> byField;
    void add(const Sweep& s, size_t index, const std::string& what)
    {
        auto& e = byField[fieldAt(s, index / 8)];
        if (!e.first++)
            e.second = "byte " + std::to_string(index / 8) + " bit " + std::to_string(index % 8) + ": " + what;
    }
    void report(const char* rule) const
    {
        for (const auto& e : byField)
            ADD_FAILURE() << rule << ": " << e.second.first << " flips in " << e.first << ", first "
                          << e.second.second;
    }
};

testing::AssertionResult usable(const Sweep& s)
{
    if (!s.baselineError.empty())
        return testing::AssertionFailure() << "the undamaged container does not read back: " << s.baselineError;
    if (!s.aborted.empty())
        return testing::AssertionFailure() << s.aborted;
    return testing::AssertionSuccess();
}

TEST(Damage, SweepCoversBothBlockKindsAndBothOutcomes)
{
    const Sweep& s = sweep();
    ASSERT_TRUE(usable(s));
    EXPECT_EQ(s.records.size(), s.files.size());
    EXPECT_TRUE(s.rawBlock);
    EXPECT_TRUE(s.compressedBlock);
    EXPECT_EQ(s.records.back().end, s.container.size());
    // Both outcomes occur, so neither set of checks below runs empty.
    EXPECT_GT(s.failed, 0u);
    EXPECT_GT(s.readBack, 0u);
    printf("[ damage   ] %zu-byte container, %zu flips: %zu failed, %zu read back, %zu not run here, %.1f s\n",
           s.container.size(), s.flips.size(), s.failed, s.readBack, s.skipped, s.seconds);
    RecordProperty("container_bytes", (int)s.container.size());
    RecordProperty("flips_failed", (int)s.failed);
    RecordProperty("flips_read_back", (int)s.readBack);
}

TEST(Damage, FailuresSayWhyAndLeaveNoFile)
{
    const Sweep& s = sweep();
    ASSERT_TRUE(usable(s));
    Breaches b;
    for (size_t i = 0; i < s.flips.size(); i++)
        if (s.flips[i].run && s.flips[i].failed && !s.flips[i].clean)
            b.add(s, i, s.flips[i].note);
    b.report("unclean failure");
}

TEST(Damage, SuccessesReadBackEveryFileExactly)
{
    const Sweep& s = sweep();
    ASSERT_TRUE(usable(s));
    Breaches b;
    for (size_t i = 0; i < s.flips.size(); i++)
        if (s.flips[i].run && !s.flips[i].failed && !s.flips[i].exact)
            b.add(s, i, s.flips[i].note);
    b.report("success with wrong files");
}

TEST(Damage, OnlyUncheckedBytesMayReadBack)
{
    const Sweep& s = sweep();
    ASSERT_TRUE(usable(s));
    Breaches b;
    for (size_t i = 0; i < s.flips.size(); i++)
        if (s.flips[i].run && !s.flips[i].failed && !unchecked(s, i / 8))
            b.add(s, i, s.flips[i].exact ? "read back" : s.flips[i].note);
    b.report("damage went unnoticed");
}

TEST(Damage, BlockStreamFlipsAlwaysFail)
{
    const Sweep& s = sweep();
    ASSERT_TRUE(usable(s));
    Breaches b;
    for (size_t n = 0; n < s.records.size(); n++) {
        const RecordSpan& r = s.records[n];
        size_t run = 0;
        for (size_t i = r.stream * 8; i < r.end * 8; i++) {
            run += s.flips[i].run;
            if (s.flips[i].run && !s.flips[i].failed)
                b.add(s, i, s.flips[i].exact ? "read back" : s.flips[i].note);
        }
        EXPECT_EQ(run > 0, r.end > r.stream) << s.files[n].name; // the empty file has no stream
    }
    b.report("block stream damage not refused");
}
} // namespace
