// Records and containers: round trips, the limits readers check, and the
// clean-up rules (a failed record or extraction leaves no file behind).
#include "fixture.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <string.h>
#ifndef _WIN32
#include <unistd.h>
#endif

namespace {
struct Extraction {
    char* list = 0;
    char error[512] = "";
    ~Extraction() { free(list); }
    std::vector<std::string> paths() const
    {
        std::vector<std::string> out;
        for (const char* p = list; p && *p; p += strlen(p) + 1)
            out.push_back(p);
        return out;
    }
};

void extract(const std::string& container, const std::string& dir, Extraction* x, LzProgress progress = 0,
             void* context = 0)
{
    x->list = lzExtractAll(container.c_str(), dir.c_str(), x->error, sizeof x->error, progress, context);
}

std::string containerWith(const ScratchDir& dir, const Bytes& bytes, const char* name = "test.pkf")
{
    writeFile(dir.at(name), bytes);
    return dir.at(name);
}

// The records of a container as the reader sees them, with their stream offsets.
struct RecordView {
    LzRecordHeader header;
    Bytes stream;
};
std::vector<RecordView> records(const std::string& container)
{
    std::vector<RecordView> out;
    char error[256];
    LzFile f = lzOpenContainer(container.c_str(), error, sizeof error);
    EXPECT_NE(f, LZ_NO_FILE) << error;
    RecordView r;
    while (f != LZ_NO_FILE && lzReadRecordHeader(container.c_str(), f, &r.header, error, sizeof error) == 1) {
        r.stream.resize(r.header.storedSize);
        uint32_t got = 0;
        lzfRead(f, r.stream.data(), r.header.storedSize, &got);
        out.push_back(r);
    }
    if (f != LZ_NO_FILE)
        lzfClose(f);
    return out;
}

// Finds data whose LZO1X-1 form is exactly as long as the data itself.
Bytes equalLengthData()
{
    for (size_t length = 2000; length < 0x4000; length += 97) {
        Bytes data = randomBytes(length, (uint32_t)length);
        for (size_t zeros = 0; zeros < length / 2; zeros++) {
            data[zeros] = 0;
            if (compressedBlock(data).stored.size() == length)
                return data;
        }
    }
    return Bytes();
}

TEST(Container, RoundTripOfTypicalFiles)
{
    ScratchDir src, out;
    struct {
        const char* name;
        Bytes data;
    } files[] = {
        {"empty.txt", Bytes()},
        {"one.bin", textBytes("x")},
        {"block.bin", compressibleBytes(0x4000)},
        {"block1.bin", compressibleBytes(0x4001)},
        {"server.cfg", compressibleBytes(300000)},
        {"random.dat", randomBytes(50000, 1)},
    };
    std::vector<std::string> paths;
    for (const auto& f : files) {
        writeFile(src.at(f.name), f.data);
        paths.push_back(src.at(f.name));
    }
    char error[256] = "x";
    std::string container = src.at("all.pkf");
    ASSERT_EQ(lzPackFiles(container.c_str(), fileList(paths).c_str(), error, sizeof error), 1) << error;
    EXPECT_STREQ(error, "");

    Extraction x;
    extract(container, out.path, &x);
    ASSERT_TRUE(x.list) << x.error;
    std::vector<std::string> expected;
    for (const auto& f : files)
        expected.push_back(out.at(f.name));
    EXPECT_EQ(x.paths(), expected); // full paths, in record order
    for (const auto& f : files)
        EXPECT_EQ(readFile(out.at(f.name)), f.data) << f.name;

    std::vector<RecordView> rv = records(container);
    ASSERT_EQ(rv.size(), 6u);
    EXPECT_EQ(rv[0].header.storedSize, 0u); // empty file: no blocks
    // Exactly one block for 0x4000 bytes, two for 0x4001.
    uint32_t first = rv[2].stream[0] | rv[2].stream[1] << 8;
    EXPECT_EQ(2 + (first & 0x7FFF), rv[2].header.storedSize);
    EXPECT_EQ(rv[3].header.decodedSize, 0x4001u);
    // Random data is stored raw: every length word has bit 15 clear and all of it is there.
    const Bytes& s = rv[5].stream;
    for (size_t at = 0; at < s.size();) {
        uint32_t word = s[at] | s[at + 1] << 8;
        EXPECT_EQ(word & 0x8000, 0u);
        at += 2 + (word & 0x7FFF);
    }
    EXPECT_EQ(rv[5].header.storedSize, 50000u + 2 * 4);
}

// The stream a writer must give for data: a block per LZ_BLOCK_INPUT bytes,
// LZO1X-1 where that is not longer, raw where it is.
Bytes expectedStream(const Bytes& data)
{
    Bytes stream;
    for (size_t at = 0; at < data.size(); at += LZ_BLOCK_INPUT) {
        Bytes part(data.begin() + at, data.begin() + std::min(data.size(), at + (size_t)LZ_BLOCK_INPUT));
        Block b = compressedBlock(part);
        if (b.stored.size() > part.size())
            b = rawBlock(part);
        uint32_t word = (uint32_t)b.stored.size() | (b.compressed ? (uint32_t)LZ_BLOCK_COMPRESSED : 0u);
        stream.push_back((unsigned char)word);
        stream.push_back((unsigned char)(word >> 8));
        stream.insert(stream.end(), b.stored.begin(), b.stored.end());
    }
    return stream;
}

// Files are read in chunks of whole blocks, many small ones to a chunk and a
// large one over several, and compressed on workers: the sizes around the
// block and chunk boundaries, raw and compressed, must come out as one
// thread writes them, byte for byte whatever the number of jobs.
TEST(Container, PackingOnThreadsGivesTheBytesOfOne)
{
    ScratchDir src;
    const size_t block = LZ_BLOCK_INPUT, chunk = 16 * block; // the writer's chunk
    struct {
        std::string name;
        Bytes data;
    } files[] = {
        {"empty", Bytes()},
        {"block", randomBytes(block, 2)},
        {"chunk-less-1", compressibleBytes(chunk - 1)},
        {"chunk", randomBytes(chunk, 3)},
        {"chunk+1", compressibleBytes(chunk + 1)},
        {"empty-after", Bytes()},
        {"three-chunks", randomBytes(3 * chunk, 4)},
        {"mixed", compressibleBytes(2 * chunk + block / 2)},
        {"large", randomBytes(1 << 20, 5)},
    };
    std::vector<std::string> paths;
    std::vector<Bytes> contents;
    for (const auto& f : files) {
        writeFile(src.at(f.name), f.data);
        paths.push_back(src.at(f.name));
        contents.push_back(f.data);
    }
    for (int i = 0; i < 40; i++) { // small files, many to a chunk, a raw one between compressible ones
        std::string name = "small" + std::to_string(i);
        Bytes data = i % 5 == 2 ? randomBytes(3000 + 37 * i, 10 + i) : compressibleBytes(1000 + 911 * i);
        writeFile(src.at(name), data);
        paths.push_back(src.at(name));
        contents.push_back(data);
    }
    char error[256];
    std::string one = src.at("one.pkf");
    ASSERT_EQ(lzPackFilesJobs(one.c_str(), fileList(paths).c_str(), 0, 1, error, sizeof error), 1) << error;
    std::vector<RecordView> rv = records(one);
    ASSERT_EQ(rv.size(), paths.size());
    for (size_t i = 0; i < rv.size(); i++) {
        EXPECT_EQ(rv[i].header.name, std::string(lzFileNameOf(paths[i].c_str())));
        EXPECT_EQ(rv[i].header.decodedSize, contents[i].size()) << i;
        EXPECT_EQ(rv[i].stream, expectedStream(contents[i])) << rv[i].header.name;
        EXPECT_EQ(rv[i].header.nc, lzChecksumBytewise(0, contents[i].data(), contents[i].size())) << i;
        EXPECT_EQ(rv[i].header.cc, lzChecksumBytewise(0, rv[i].stream.data(), rv[i].stream.size())) << i;
    }
    Bytes expected = readFile(one);
    for (int jobs : {2, 3, 8}) {
        std::string many = src.at("jobs" + std::to_string(jobs) + ".pkf");
        ASSERT_EQ(lzPackFilesJobs(many.c_str(), fileList(paths).c_str(), 0, jobs, error, sizeof error), 1) << error;
        Bytes got = readFile(many);
        // The container headers hold their times of creation.
        ASSERT_EQ(got.size(), expected.size()) << jobs;
        EXPECT_TRUE(std::equal(got.begin() + 16, got.end(), expected.begin() + 16)) << jobs;
    }
}

// A file that fails on the way (here a directory in the list, which no
// plain-file open takes) fails the packing as one thread fails it, after
// the files before it were read and with more to come: the same text, no
// container left.
TEST(Container, PackingOnThreadsFailsAsOneThreadDoes)
{
    ScratchDir src;
    std::vector<std::string> paths;
    for (int i = 0; i < 30; i++) {
        paths.push_back(src.at("f" + std::to_string(i)));
        writeFile(paths.back(), i % 2 ? randomBytes(70000, i) : compressibleBytes(5000 + 1000 * i));
    }
    ScratchDir inTheWay;
    paths.insert(paths.begin() + 17, inTheWay.path);
    std::string texts[4];
    int jobs[] = {1, 2, 4, 8};
    for (int i = 0; i < 4; i++) {
        std::string container = src.at("out.pkf");
        char error[256] = "";
        EXPECT_EQ(lzPackFilesJobs(container.c_str(), fileList(paths).c_str(), 0, jobs[i], error, sizeof error), 0);
        texts[i] = error;
        EXPECT_FALSE(fileExists(container)) << jobs[i];
        EXPECT_EQ(texts[i], texts[0]) << jobs[i];
    }
    EXPECT_EQ(texts[0].find("Cannot open file " + inTheWay.path + " as a plain file"), 0u) << texts[0];
}

TEST(Container, CompressedFormKeptWhenNotLonger)
{
    Bytes data = equalLengthData();
    ASSERT_FALSE(data.empty()) << "no data with an equal-length compressed form found";
    ScratchDir dir;
    writeFile(dir.at("equal.bin"), data);
    char error[256];
    std::string container = dir.at("c.pkf");
    ASSERT_EQ(lzPackFiles(container.c_str(), fileList({dir.at("equal.bin")}).c_str(), error, sizeof error), 1);
    std::vector<RecordView> rv = records(container);
    ASSERT_EQ(rv.size(), 1u);
    uint32_t word = rv[0].stream[0] | rv[0].stream[1] << 8;
    EXPECT_EQ(word, 0x8000u | (uint32_t)data.size());
}

TEST(Container, TimesAndAttributesRestored)
{
    ScratchDir src, out;
    writeFile(src.at("ro.ini"), textBytes("[Main]\r\nVersion=1.3\r\n"));
    LzFile f = lzfOpenRead(src.at("ro.ini").c_str(), 0);
    LzFileInfo before;
    ASSERT_TRUE(lzfGetInfo(f, &before));
    lzfClose(f);
    Bytes record = makeRecord("ro.ini", {rawBlock(textBytes("[Main]\r\n"))}, 512, LZ_ATTR_READONLY | LZ_ATTR_ARCHIVE);
    Extraction x;
    extract(containerWith(src, makeContainer({record})), out.path, &x);
    ASSERT_TRUE(x.list) << x.error;
    f = lzfOpenRead(out.at("ro.ini").c_str(), 0);
    LzFileInfo after;
    ASSERT_TRUE(lzfGetInfo(f, &after));
    lzfClose(f);
    EXPECT_EQ(after.lastWriteTime, 0x01D9000000000000ull);
    EXPECT_NE(after.attributes & LZ_ATTR_READONLY, 0u);
    EXPECT_NE(before.lastWriteTime, after.lastWriteTime);
}

// Times are covered by no checksum: one the system will not store is passed
// over and the file is still extracted. Windows refuses a FILETIME with the
// top bit set; Linux stores it.
TEST(Container, TimeTheSystemRefusesIsPassedOver)
{
    const uint64_t refused = 0x8000000000000000ull;
#ifdef _WIN32
    ScratchDir probe;
    LzFile f = lzfCreate(probe.at("probe").c_str(), 0);
    ASSERT_NE(f, LZ_NO_FILE);
    EXPECT_EQ(lzfSetTimes(f, refused, refused), 0); // else this test shows nothing here
    lzfClose(f);
#endif
    ScratchDir src, out;
    Bytes record = makeRecord("t.txt", {rawBlock(textBytes("timeless"))});
    for (int i = 0; i < 8; i++)
        record[24 + i] = record[32 + i] = (unsigned char)(refused >> (8 * i));
    Extraction x;
    extract(containerWith(src, makeContainer({record})), out.path, &x);
    ASSERT_TRUE(x.list) << x.error;
    EXPECT_EQ(readFile(out.at("t.txt")), textBytes("timeless"));
}

TEST(Container, EmptyContainerGivesEmptyList)
{
    ScratchDir dir, out;
    char error[256];
    std::string container = dir.at("empty.pkf");
    ASSERT_EQ(lzPackFiles(container.c_str(), 0, error, sizeof error), 1);
    EXPECT_EQ(readFile(container).size(), 256u);
    Extraction x;
    extract(container, out.path, &x);
    ASSERT_TRUE(x.list) << x.error;
    EXPECT_EQ(x.list[0], 0);
    EXPECT_TRUE(out.names().empty());
    LzFile f = lzOpenContainer(container.c_str(), error, sizeof error);
    char path[LZ_PATH_SIZE];
    EXPECT_EQ(lzReadRecord(container.c_str(), f, out.path.c_str(), path, error, sizeof error, 0, 0), -1);
    lzfClose(f);
}

TEST(Container, HeaderSizes)
{
    struct {
        uint32_t containerHeader, recordHeader;
        bool accepted;
        const char* error; // start of the text
    } cases[] = {
        {7, 512, false, "Wrong file format[7]"},
        {8, 512, true, ""},
        {256, 512, true, ""},
        {4096, 512, true, ""},
        {4097, 512, false, "Wrong file format[7]"},
        {256, 600, true, ""},
        {256, 500, false, "Wrong file format[6]"},
    };
    for (const auto& c : cases) {
        ScratchDir dir, out;
        Bytes r = makeRecord("a.txt", {rawBlock(textBytes("alpha"))}, c.recordHeader);
        if (c.recordHeader == 600) // the 88 extra bytes are skipped unread, whatever they hold
            memset(r.data() + 512, 0xEE, 88);
        Extraction x;
        extract(containerWith(dir, makeContainer({r}, c.containerHeader)), out.path, &x);
        std::string label = std::to_string(c.containerHeader) + "/" + std::to_string(c.recordHeader);
        EXPECT_EQ(x.list != 0, c.accepted) << label << ": " << x.error;
        EXPECT_EQ(std::string(x.error).substr(0, strlen(c.error)), c.error) << label;
        EXPECT_EQ(out.names(), c.accepted ? std::vector<std::string>{"a.txt"} : std::vector<std::string>{}) << label;
        if (c.accepted) {
            EXPECT_EQ(readFile(out.at("a.txt")), textBytes("alpha")) << label;
        }
    }
}

TEST(Container, BlockLimits)
{
    Bytes big = randomBytes(0x4300, 9);
    Bytes tooLong = compressibleBytes(0x4001);
    Bytes stored = randomBytes(0x4301, 3);
    struct {
        const char* label;
        std::vector<Block> blocks;
        bool accepted;
    } cases[] = {
        {"raw block of 0x4300 bytes", {rawBlock(big)}, true},
        {"raw block of 0x4301 bytes", {rawBlock(stored)}, false},
        {"compressed block decoding to 0x4000", {compressedBlock(compressibleBytes(0x4000))}, true},
        {"compressed block decoding to 0x4001", {compressedBlock(tooLong)}, false},
        {"compressed block of garbage", {{randomBytes(100, 5), true}}, false},
        {"empty compressed block", {{Bytes(), true}}, false},
    };
    for (const auto& c : cases) {
        ScratchDir dir, out;
        Extraction x;
        extract(containerWith(dir, makeContainer({makeRecord("b.bin", c.blocks)})), out.path, &x);
        EXPECT_EQ(x.list != 0, c.accepted) << c.label << ": " << x.error;
        if (!c.accepted) {
            EXPECT_STREQ(x.error, ("Wrong file format[6] (" + dir.at("test.pkf") + ")").c_str()) << c.label;
        }
        EXPECT_EQ(out.names().size(), c.accepted ? 1u : 0u) << c.label;
    }
}

TEST(Container, ThirdRecordFailingItsChecksumTakesBackTheFirstTwo)
{
    ScratchDir dir, out;
    Bytes third = makeRecord("c.bin", {rawBlock(randomBytes(1000, 7))}, 512, LZ_ATTR_READONLY);
    third[512 + 2 + 500] ^= 0x10; // one bit of a stored byte of a raw block
    Bytes container = makeContainer({makeRecord("a.txt", {rawBlock(textBytes("first"))}),
                                     makeRecord("b.txt", {compressedBlock(compressibleBytes(9000))}), third});
    Extraction x;
    extract(containerWith(dir, container), out.path, &x);
    EXPECT_EQ(x.list, nullptr);
    EXPECT_TRUE(out.names().empty()); // the read-only partial file too
    LzRecordHeader h;
    lzDecodeRecordHeader(third.data(), &h);
    std::string text = x.error;
    EXPECT_EQ(text.find("Wrong file (" + out.at("c.bin") + ") checksum  CC("), 0u) << text;
    char expectedTail[64];
    snprintf(expectedTail, sizeof expectedTail, ",%X) NC(", h.cc);
    EXPECT_NE(text.find(expectedTail), std::string::npos) << text;
    // Both checksums differ from the stored ones.
    unsigned cc = 0, storedCc = 0, nc = 0, storedNc = 0;
    ASSERT_EQ(sscanf(text.c_str() + text.find("CC("), "CC(%X,%X) NC(%X,%X)", &cc, &storedCc, &nc, &storedNc), 4);
    EXPECT_NE(cc, storedCc);
    EXPECT_NE(nc, storedNc);
}

TEST(Container, DamagedRecordHeaders)
{
    Bytes good = makeRecord("a.txt", {rawBlock(textBytes("alpha"))});
    struct {
        const char* label;
        size_t offset;
        uint32_t value; // written as 32 bits, or one byte at REC_LONG_NAME
        const char* error;
    } cases[] = {
        {"magic", 0, 0x47454246 ^ 1, "Wrong file format[5]"},
        {"decoded size", REC_DECODED, 6, "Wrong file format[6]"},
        {"stored size short", REC_STORED, 3, "Wrong file format[6]"},
        {"stored size long", REC_STORED, 8, "Wrong file format[6]"},
        {"long-name flag", REC_LONG_NAME, 1, "Too long filename found"},
        {"NC", REC_NC, 1, "Wrong file ("},
    };
    for (const auto& c : cases) {
        ScratchDir dir, out;
        Bytes r = good;
        if (c.offset == REC_LONG_NAME)
            r[c.offset] = (unsigned char)c.value;
        else
            lzPut32(r.data() + c.offset, c.value);
        Extraction x;
        extract(containerWith(dir, makeContainer({r})), out.path, &x);
        EXPECT_EQ(x.list, nullptr) << c.label;
        EXPECT_EQ(std::string(x.error).substr(0, strlen(c.error)), c.error) << c.label << ": " << x.error;
        EXPECT_TRUE(out.names().empty()) << c.label;
    }
    // A container cut inside a record's header or block stream.
    for (size_t cut : {256u + 100u, 256u + 512u + 3u}) {
        ScratchDir dir, out;
        Bytes c = makeContainer({good});
        c.resize(cut);
        Extraction x;
        extract(containerWith(dir, c), out.path, &x);
        EXPECT_EQ(x.list, nullptr) << cut;
        EXPECT_TRUE(out.names().empty()) << cut;
    }
}

TEST(Container, NamesThatLeaveTheDirectoryAreRefused)
{
    for (const char* name :
         {"..", ".", "", "..\\escape.txt", "../escape.txt", "sub/x.txt", "C:evil.txt", "a\x01b", "*.dll", "x?", "name.", "name "}) {
        ScratchDir dir, out;
        Extraction x;
        extract(containerWith(dir, makeContainer({makeRecord(name, {rawBlock(textBytes("x"))})})), out.path, &x);
        EXPECT_EQ(x.list, nullptr) << name;
        EXPECT_EQ(std::string(x.error).find("Wrong file name"), 0u) << name << ": " << x.error;
        EXPECT_TRUE(out.names().empty()) << name;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"test.pkf"}) << name;
    }
}

TEST(Container, DirectoryArguments)
{
    ScratchDir dir, out;
    std::string container = containerWith(dir, makeContainer({makeRecord("a.txt", {rawBlock(textBytes("a"))})}));
    Extraction plain, trailing, none, empty, tooLong;
    extract(container, out.path, &plain);
    ASSERT_TRUE(plain.list) << plain.error;
    extract(container, out.path + LZ_SEPARATOR, &trailing);
    ASSERT_TRUE(trailing.list) << trailing.error;
    EXPECT_EQ(plain.paths(), trailing.paths());
    none.list = lzExtractAll(container.c_str(), 0, none.error, sizeof none.error, 0, 0);
    EXPECT_STREQ(none.error, "No directory given");
    extract(container, "", &empty);
    EXPECT_STREQ(empty.error, "No directory given");
    extract(container, std::string(521, 'd'), &tooLong);
    EXPECT_STREQ(tooLong.error, "Wrong dirname given");

    char path[LZ_PATH_SIZE], error[1024];
    LzFile f = lzOpenContainer(container.c_str(), error, sizeof error);
    std::string longDir(778, 'd');
    EXPECT_EQ(lzReadRecord(container.c_str(), f, longDir.c_str(), path, error, sizeof error, 0, 0), 0);
    EXPECT_STREQ(error, ("Wrong dirname (" + longDir + ")").c_str());
    lzfClose(f);

    Extraction missing;
    extract(dir.at("missing.pkf"), out.path, &missing);
    EXPECT_EQ(std::string(missing.error).find("Cannot open file " + dir.at("missing.pkf") + " ("), 0u);
}

TEST(Container, HeaderDamageThatWouldDropRecordsIsCaught)
{
    Bytes records[] = {makeRecord("a.txt", {rawBlock(textBytes("alpha"))}),
                       makeRecord("b.txt", {rawBlock(textBytes("beta"))})};
    struct {
        const char* label;
        size_t offset; // in the container
        uint32_t value;
    } cases[] = {
        // A container header of 768 bytes would swallow the first record.
        {"container header size", 4, 256 + 512 + 5 + 2},
        // A record header reaching past the end would end the container early.
        {"record header size", 256 + REC_HEADER_SIZE, 0x1200},
    };
    for (const auto& c : cases) {
        ScratchDir dir, out;
        Bytes container = makeContainer({records[0], records[1]});
        lzPut32(container.data() + c.offset, c.value);
        Extraction x;
        extract(containerWith(dir, container), out.path, &x);
        EXPECT_EQ(x.list, nullptr) << c.label;
        EXPECT_EQ(std::string(x.error).find("Wrong file format["), 0u) << c.label << ": " << x.error;
        EXPECT_TRUE(out.names().empty()) << c.label;
    }
}

#ifndef _WIN32 // Windows file names cannot hold a colon
TEST(Container, PackingRefusesNamesThatNoReaderTakes)
{
    ScratchDir dir;
    writeFile(dir.at("a:b"), textBytes("x"));
    char error[256];
    std::string container = dir.at("out.pkf");
    EXPECT_EQ(lzPackFiles(container.c_str(), fileList({dir.at("a:b")}).c_str(), error, sizeof error), 0);
    EXPECT_STREQ(error, ("Wrong file name " + dir.at("a:b")).c_str());
    EXPECT_FALSE(fileExists(container));
}
#endif

TEST(Container, PackingRefusesMissingFilesFirst)
{
    ScratchDir dir;
    writeFile(dir.at("a.txt"), textBytes("a"));
    char error[256];
    std::string container = dir.at("out.pkf");
    EXPECT_EQ(lzPackFiles(container.c_str(), fileList({dir.at("a.txt"), dir.at("gone.txt")}).c_str(), error,
                          sizeof error),
              0);
    EXPECT_STREQ(error, ("No access to file " + dir.at("gone.txt")).c_str());
    EXPECT_FALSE(fileExists(container));
    // A short error buffer gets a cut, terminated text.
    char tiny[8];
    lzPackFiles(container.c_str(), fileList({dir.at("gone.txt")}).c_str(), tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "No acce");
}

// Record sizes are 32-bit: 4 GiB - 1 is the largest a header holds.
TEST(Container, RecordSizeLimit)
{
    const struct {
        uint64_t size;
        int fits;
    } cases[] = {{0, 1}, {0xFFFFFFFFull, 1}, {0x100000000ull, 0}, {0x10000000Aull, 0}, {~0ull, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(lzFitsRecord(c.size), c.fits) << c.size;
}

// A file past the limit is refused before a byte of it is read, and no
// container is left; without the check its size would be stored cut short.
TEST(Container, PackingRefusesFilesOf4GiBOrMore)
{
    ScratchDir dir;
    std::string big = dir.at("big.bin"), container = dir.at("out.pkf");
    LzFile f = lzfCreate(big.c_str(), 0);
    ASSERT_NE(f, LZ_NO_FILE);
    ASSERT_TRUE(lzfSeek(f, (int64_t)LZ_RECORD_SIZE_MAX + 10) && lzfWrite(f, "x", 1)); // sparse where it can be
    lzfClose(f);
    writeFile(dir.at("a.txt"), textBytes("a"));
    char error[256];
    EXPECT_EQ(lzPackFiles(container.c_str(), fileList({dir.at("a.txt"), big}).c_str(), error, sizeof error), 0);
    EXPECT_STREQ(error, ("File " + big + " is 4 GiB or larger: a record holds at most " +
                         std::to_string((unsigned long)LZ_RECORD_SIZE_MAX) + " bytes").c_str());
    EXPECT_FALSE(fileExists(container));
}

#ifndef _WIN32 // the tool's own tests try links on Windows
TEST(Container, PackingOpensNoLink)
{
    ScratchDir dir;
    writeFile(dir.at("target.txt"), textBytes("somebody else's"));
    ASSERT_EQ(symlink(dir.at("target.txt").c_str(), dir.at("link.txt").c_str()), 0);
    char error[256];
    std::string container = dir.at("out.pkf");
    EXPECT_EQ(lzPackFiles(container.c_str(), fileList({dir.at("link.txt")}).c_str(), error, sizeof error), 0);
    EXPECT_EQ(std::string(error).find("Cannot open file " + dir.at("link.txt") + " as a plain file"), 0u) << error;
    EXPECT_FALSE(fileExists(container));
}
#endif

struct ProgressLog {
    std::vector<uint32_t> positions;
};
void logProgress(void* context, uint32_t position) { ((ProgressLog*)context)->positions.push_back(position); }

TEST(Container, ProgressRunsFromFirstRecordToAlmostTheEnd)
{
    ScratchDir src, out;
    writeFile(src.at("a.bin"), compressibleBytes(70000));
    writeFile(src.at("b.bin"), randomBytes(20000, 4));
    char error[256];
    std::string container = src.at("p.pkf");
    ASSERT_EQ(lzPackFiles(container.c_str(), fileList({src.at("a.bin"), src.at("b.bin")}).c_str(), error,
                          sizeof error),
              1);
    ProgressLog log;
    Extraction x;
    extract(container, out.path, &x, logProgress, &log);
    ASSERT_TRUE(x.list) << x.error;
    uint32_t size = (uint32_t)readFile(container).size();
    ASSERT_GE(log.positions.size(), 2u + 5 + 2); // two headers, five and two blocks, one probe of the end
    EXPECT_EQ(log.positions.front(), 256u);
    for (size_t i = 1; i < log.positions.size(); i++)
        EXPECT_GT(log.positions[i], log.positions[i - 1]);
    // The last call is the probe for a further record, at the container's end.
    EXPECT_EQ(log.positions.back(), size);
    EXPECT_LT(log.positions[log.positions.size() - 2], size);
}
} // namespace
