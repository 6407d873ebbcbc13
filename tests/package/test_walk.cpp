// Walks that check a container without writing anything: nested containers
// read from the decoded blocks of the record that holds them, damage at any
// level, the nesting limit; and the block decoder used on its own.
#include "fixture.h"
#include <gtest/gtest.h>
#include <string.h>

namespace {
// Builds containers in memory, writes them to a scratch directory and runs lzWalkContainer over
// them through walk(), which gathers the result, the error text and the list of visited records.
// The helpers nest: goodSection gives an inner container, packageAround puts it in a record
// between two plain ones, and tests damage bytes at offsets worked out from that layout. The last
// tests turn to the blocks of single records. One drives the block reader by hand, in the order
// start, next until it ends, check, end; the other goes through walk() again.
struct Visit {
    std::string name; // holders and name
    // 0 for a record of the outermost container, and one more for each container around it.
    unsigned depth;
    // Needed to compare whole vectors of visits, so order and depth count as well as names.
    bool operator==(const Visit& o) const { return name == o.name && depth == o.depth; }
};
// Lets GoogleTest print a visit readably in a failure, such as sec/a.txt@1.
std::ostream& operator<<(std::ostream& out, const Visit& v) { return out << v.name << "@" << v.depth; }

// context is the vector that walk() passes in. holders already ends in a slash, or is empty at the
// top, so joining is enough: "sec/" and "a.txt" give sec/a.txt.
void noteVisit(void* context, const LzRecordHeader& h, const char* holders, unsigned depth)
{
    ((std::vector<Visit>*)context)->push_back({std::string(holders) + h.name, depth});
}

// The visits are kept on failure too; tests use them to see how far a walk came.
struct Walked {
    int ok;
    std::string error;
    std::vector<Visit> visits;
};

Walked walk(const std::string& path, int flags, const LzNameMap* names = 0)
{
    Walked w = {0, "", {}};
    char error[1024] = "";
    // Points into w, so w has to exist before the call and stay in place until the walk returns.
    LzWalk how = {flags, names, noteVisit, &w.visits};
    w.ok = lzWalkContainer(path.c_str(), &how, error, sizeof error);
    w.error = error;
    return w;
}

// A record over data whose first block is compressed and the rest raw, as a
// nested container's holder may be.
Bytes holderRecord(const std::string& name, const Bytes& data)
{
    // The stored bytes of a raw block are the data itself, so compressing them below gives a block
    // that decodes to the same contents.
    std::vector<Block> blocks = rawBlocks(data);
    // Data without a single block has no first element to replace.
    if (!blocks.empty())
        blocks[0] = compressedBlock(blocks[0].stored);
    return makeRecord(name, blocks);
}

Bytes sectionWith(const std::vector<Bytes>& records) { return makeContainer(records); }

// Holds one compressed record and one of several raw blocks: 40000 bytes do not fit the 32767 a
// block can hold. Tests compute offsets from this layout and rebuild a.txt to learn its size, so a
// change here must be made there too.
Bytes goodSection()
{
    return sectionWith({makeRecord("a.txt", {compressedBlock(compressibleBytes(9000))}),
                        makeRecord("b.bin", rawBlocks(randomBytes(40000, 3)))});
}

// The nested container sits in the middle: first.txt shows that a walk began, and last.txt appears
// only when it got past the section. makeRecord runs on the section as given, so a section damaged
// beforehand still gets a sound holder.
Bytes packageAround(const Bytes& section)
{
    return makeContainer({makeRecord("first.txt", {rawBlock(textBytes("first"))}), holderRecord("sec", section),
                          makeRecord("last.txt", {rawBlock(textBytes("last"))})});
}

TEST(Walk, NestedContainersAreWalkedAtEveryLevel)
{
    ScratchDir dir;
    Bytes inner = makeContainer({makeRecord("x.txt", {rawBlock(textBytes("x"))})});
    Bytes section = sectionWith({makeRecord("a.txt", {compressedBlock(compressibleBytes(9000))}),
                                 holderRecord("inner.qz", inner)});
    std::string path = dir.at("p.pkf");
    writeFile(path, packageAround(section));
    const std::vector<Visit> top = {{"first.txt", 0}, {"sec", 0}, {"last.txt", 0}};
    // Contents follow their holder at once, before the next record of the outer container. The
    // holder sec has no extension and is still entered.
    const std::vector<Visit> all = {{"first.txt", 0},   {"sec", 0},
                                    {"sec/a.txt", 1},   {"sec/inner.qz", 1},
                                    {"sec/inner.qz/x.txt", 2}, {"last.txt", 0}};
    // LZ_WALK_VERIFY must not change which records are visited; only LZ_WALK_NESTED does.
    struct {
        int flags;
        const std::vector<Visit>* visits;
    } cases[] = {{0, &top}, {LZ_WALK_VERIFY, &top}, {LZ_WALK_NESTED, &all}, {LZ_WALK_VERIFY | LZ_WALK_NESTED, &all}};
    for (const auto& c : cases) {
        Walked w = walk(path, c.flags);
        EXPECT_TRUE(w.ok) << c.flags << ": " << w.error;
        EXPECT_EQ(w.visits, *c.visits) << c.flags;
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"p.pkf"}); // nothing written beside it
}

// Damage inside a nested container: the holding record is sound, so only a
// nested walk sees it, and says where.
TEST(Walk, DamageInsideANestedContainerIsFoundWhereItIs)
{
    ScratchDir dir;
    std::string path = dir.at("p.pkf"), label = path + ": sec";
    Bytes good = goodSection();
    // Where the header of b.bin starts within the section: 256 bytes of container header, 512 of
    // a.txt's record header, then its blocks, which are its record size less 512.
    const size_t second = 256 + 512 + (makeRecord("a.txt", {compressedBlock(compressibleBytes(9000))}).size() - 512);
    struct Case {
        const char* what;
        Bytes section;
        std::string error; // the start of the text; the walk without LZ_WALK_NESTED passes
    };
    std::vector<Case> cases;
    Bytes b = good;
    // Steps over the record header (512) and the block's length field (2) to byte 1000 of the
    // data.
    b[second + 512 + 2 + 1000] ^= 0x08; // data of b.bin's first raw block
    cases.push_back({"checksum", b, "Wrong file (sec/b.bin) checksum  CC("});
    b = good;
    b[second] ^= 0x01;
    cases.push_back({"record magic", b, "Wrong file format[5] (" + label + ")"});
    b = good;
    // The container header takes 256 bytes, of which those from 16 on are padding that readers
    // want to be zero.
    b[100] = 1;
    cases.push_back({"container padding", b, "Wrong file format[7] (" + label + ")"});
    b = good;
    // About 40000 bytes of blocks really follow, so a header claiming 50000 reaches past the end
    // of the section, though the package around it has the right size.
    lzPut32(b.data() + second + REC_HEADER_SIZE, 512 + 50000);
    cases.push_back({"header past the end", b, "Wrong file format[6] (" + label + ")"});
    b = good;
    // Ten bytes are too few for a record header. They must be reported and not passed over as a
    // tail.
    b.insert(b.end(), 10, 0);
    cases.push_back({"bytes after the last record", b, "Wrong file format[5] (" + label + ")"});
    cases.push_back({"device name", sectionWith({makeRecord("Com3.log", {rawBlock(textBytes("x"))})}),
                     "Wrong file name in " + label});
    cases.push_back({"case duplicate",
                     sectionWith({makeRecord("a.txt", {rawBlock(textBytes("1"))}),
                                  makeRecord("A.TXT", {rawBlock(textBytes("2"))})}),
                     "Second file named A.TXT in " + label + ": Windows ignores case, and a.txt comes before it"});
    for (const Case& c : cases) {
        writeFile(path, packageAround(c.section));
        // Shows that the holder is sound, so the failures below can come only from looking inside
        // it.
        Walked flat = walk(path, LZ_WALK_VERIFY);
        EXPECT_TRUE(flat.ok) << c.what << ": " << flat.error;
        // A braced list needs one element type, hence the cast of the single flag to the int of
        // the combined ones.
        for (int flags : {LZ_WALK_NESTED | LZ_WALK_VERIFY, (int)LZ_WALK_NESTED}) {
            if (c.error.find("checksum") != std::string::npos && !(flags & LZ_WALK_VERIFY))
                continue; // a list does not check records that hold no container
            Walked w = walk(path, flags);
            EXPECT_FALSE(w.ok) << c.what;
            EXPECT_EQ(w.error.substr(0, c.error.size()), c.error) << c.what << " (" << flags << "): " << w.error;
            // back() needs at least one visit, which first.txt gives, since it lies ahead of the
            // damage.
            EXPECT_NE(w.visits.back().name, "last.txt") << c.what; // the walk stopped there
        }
    }
}

// Damage to the holding record itself fails both walks; a list that reads a
// nested container checks its holder to the end as well.
TEST(Walk, DamageToTheHolderFailsEveryWalk)
{
    ScratchDir dir;
    std::string path = dir.at("p.pkf");
    Bytes package = packageAround(goodSection());
    const size_t holder = 256 + makeRecord("first.txt", {rawBlock(textBytes("first"))}).size();
    LzRecordHeader h;
    // The true values are read first, so that the wrong ones derived from them are sure to differ.
    lzDecodeRecordHeader(package.data() + holder, &h);
    struct {
        const char* what;
        size_t offset;
        uint32_t value; // a 32-bit field, or a bit to flip at a stream offset
        // True writes value over the whole field; false flips its bits in the single byte at
        // offset. The stream case counts back from the end of the blocks: they start at holder +
        // 512 and take storedSize bytes, so the byte hit is the seventh from the end.
        bool field;
    } cases[] = {
        {"decoded size", holder + REC_DECODED, h.decodedSize + 1, true},
        {"NC", holder + REC_NC, h.nc ^ 4, true},
        {"last raw block", holder + 512 + h.storedSize - 7, 0x10, false},
    };
    for (const auto& c : cases) {
        Bytes damaged = package;
        if (c.field)
            lzPut32(damaged.data() + c.offset, c.value);
        else
            damaged[c.offset] ^= (unsigned char)c.value;
        writeFile(path, damaged);
        // The list without LZ_WALK_VERIFY must fail as well: it decodes the holder to read the
        // container inside, and so has to check it.
        for (int flags : {(int)LZ_WALK_VERIFY, LZ_WALK_VERIFY | LZ_WALK_NESTED, (int)LZ_WALK_NESTED}) {
            Walked w = walk(path, flags);
            EXPECT_FALSE(w.ok) << c.what << " (" << flags << ")";
            EXPECT_FALSE(w.error.empty()) << c.what;
        }
    }
}

// n containers one inside another, each the only record of the next.
Bytes nest(unsigned n)
{
    Bytes level = makeContainer({makeRecord("core.txt", {rawBlock(textBytes("core"))})});
    // Starts at 1 because the container around core.txt already counts: nest(8) wraps it seven
    // times.
    for (unsigned i = 1; i < n; i++)
        level = makeContainer({holderRecord("n", level)});
    return level;
}

TEST(Walk, NestingLimit)
{
    ScratchDir dir;
    std::string path = dir.at("deep.pkf");
    writeFile(path, nest(LZ_NESTING_MAX));
    Walked w = walk(path, LZ_WALK_VERIFY | LZ_WALK_NESTED);
    EXPECT_TRUE(w.ok) << w.error;
    ASSERT_EQ(w.visits.size(), (size_t)LZ_NESTING_MAX);
    // Eight containers give seven holders and then core.txt at depth 7. The paths and the text
    // below are spelled out for a limit of 8 and must change with it.
    EXPECT_EQ(w.visits.back(), (Visit{"n/n/n/n/n/n/n/core.txt", LZ_NESTING_MAX - 1}));

    writeFile(path, nest(LZ_NESTING_MAX + 1));
    for (int flags : {(int)LZ_WALK_NESTED, LZ_WALK_VERIFY | LZ_WALK_NESTED}) {
        w = walk(path, flags);
        EXPECT_FALSE(w.ok);
        EXPECT_EQ(w.error, "Container n/n/n/n/n/n/n/n in " + path + " is nested more than 8 levels deep");
        // Of the nine containers, eight are read and give one visit each, to a record named n. The
        // ninth, with core.txt, is refused before its record is visited.
        EXPECT_EQ(w.visits.size(), (size_t)LZ_NESTING_MAX); // nothing below the limit is read
    }
    // A flat walk does not enter the holder, so the depth below it does not matter.
    EXPECT_TRUE(walk(path, LZ_WALK_VERIFY).ok);
}

// A map that refuses nothing, so it leaves the context and the error buffer alone. Only ASCII
// letters change, by 32: b (98) becomes B (66).
int upperName(void*, const char* record, char* out, size_t outSize, char*, size_t)
{
    snprintf(out, outSize, "%s", record);
    for (char* p = out; *p; p++)
        if (*p >= 'a' && *p <= 'z')
            *p -= 32;
    return 1;
}

TEST(Walk, TextsNameRecordsAsTheMapShowsThem)
{
    ScratchDir dir;
    std::string path = dir.at("p.pkf");
    Bytes section = goodSection();
    // The last record's data runs to the end of the section, so the fifth byte from the end lies
    // in it and not in a header.
    section[section.size() - 5] ^= 0x40; // the end of b.bin's data
    writeFile(path, packageAround(section));
    LzNameMap names = {upperName, 0};
    Walked w = walk(path, LZ_WALK_VERIFY | LZ_WALK_NESTED, &names);
    // A position of 0 means that the text starts with these words.
    EXPECT_EQ(w.error.find("Wrong file (SEC/B.BIN) checksum"), 0u) << w.error;
    EXPECT_EQ(w.visits.back().name, "sec/b.bin"); // visits get the record names
}

// Two readers at once on one thread (the first holds the thread's buffer).
TEST(BlockReader, TwoAtOnceDecodeTheirOwnStreams)
{
    ScratchDir dir;
    // Stream A has three full blocks and one of 5 bytes, stream B has five, so A ends first and B
    // must carry on alone.
    Bytes dataA = randomBytes(3 * LZ_BLOCK_INPUT + 5, 8), dataB = compressibleBytes(5 * LZ_BLOCK_INPUT);
    std::vector<Block> blocksB;
    // Works without a shorter last piece only because dataB is an exact multiple of
    // LZ_BLOCK_INPUT.
    for (size_t at = 0; at < dataB.size(); at += LZ_BLOCK_INPUT)
        blocksB.push_back(compressedBlock(Bytes(dataB.begin() + at, dataB.begin() + at + LZ_BLOCK_INPUT)));
    writeFile(dir.at("a.pkf"), makeContainer({makeRecord("a.bin", rawBlocks(dataA))}));
    writeFile(dir.at("b.pkf"), makeContainer({makeRecord("b.txt", blocksB)}));
    char error[512] = "";
    std::string paths[2] = {dir.at("a.pkf"), dir.at("b.pkf")};
    LzFile files[2];
    LzRecordHeader headers[2];
    LzBlockReader readers[2];
    Bytes decoded[2];
    for (int i = 0; i < 2; i++) {
        files[i] = lzOpenContainer(paths[i].c_str(), error, sizeof error);
        ASSERT_NE(files[i], LZ_NO_FILE) << error;
        // Has to come before lzStartBlocks, which takes the decoded header and reads on from the
        // same open file.
        ASSERT_EQ(lzReadRecordHeader(paths[i].c_str(), files[i], &headers[i], error, sizeof error), 1) << error;
        ASSERT_EQ(lzStartBlocks(&readers[i], paths[i].c_str(), files[i], headers[i], 0, 0, error, sizeof error), 1);
    }
    int results[2] = {1, 1};
    // Shared by both readers, so each block must be copied out before the other reader's turn
    // overwrites it.
    unsigned char target[LZ_DECODE_CAPACITY];
    while (results[0] == 1 || results[1] == 1) {
        for (int i = 0; i < 2; i++) {
            uint32_t length = 0;
            // A reader that has ended is skipped. Otherwise its result is updated, and data is
            // appended only on 1, which means a block was delivered.
            if (results[i] == 1 && (results[i] = lzNextBlock(&readers[i], target, &length, error, sizeof error)) == 1)
                decoded[i].insert(decoded[i].end(), target, target + length);
        }
    }
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(results[i], -1) << error;
        // Set to a value other than zero, so that the check below proves the call itself cleared
        // it.
        uint32_t length = 7;
        EXPECT_EQ(lzNextBlock(&readers[i], target, &length, error, sizeof error), -1); // stays ended
        EXPECT_EQ(length, 0u);
        // The checksums cover the whole stream, so they are judged after the last block has been
        // read.
        EXPECT_EQ(lzCheckBlocks(&readers[i], headers[i].name, error, sizeof error), 1) << error;
        lzEndBlocks(&readers[i]);
        lzfClose(files[i]);
    }
    EXPECT_EQ(decoded[0], dataA);
    EXPECT_EQ(decoded[1], dataB);
}

// Full raw blocks have both checksums folded in one pass; each must still be judged.
TEST(BlockReader, ChecksumsOfFullRawBlocks)
{
    // Two full blocks and one of 100 bytes, so a record goes through the path for full blocks and
    // the one for a short rest.
    Bytes data = randomBytes(2 * LZ_BLOCK_INPUT + 100, 5);
    Bytes good = makeRecord("r.bin", rawBlocks(data));
    struct {
        const char* what;
        size_t offset;
        // The sound case has 0 here, and XOR with 0 leaves the record as it was.
        unsigned char bit;
        bool sound;
    } cases[] = {
        {"sound", 0, 0, true},
        {"NC", REC_NC + 3, 0x01, false},
        {"CC", REC_CC, 0x80, false},
        {"first block data", 512 + 2 + 9, 0x04, false},
        {"second block data", 512 + (2 + LZ_BLOCK_INPUT) + 2 + 1, 0x20, false},
    };
    // Each case damages one place in a fresh copy. The second block's data starts at 512 + (2 +
    // LZ_BLOCK_INPUT) + 2, past the record header, the whole first block and its own length field.
    for (const auto& c : cases) {
        ScratchDir dir;
        Bytes record = good;
        record[c.offset] ^= c.bit;
        std::string path = dir.at("r.pkf");
        writeFile(path, makeContainer({record}));
        Walked w = walk(path, LZ_WALK_VERIFY);
        EXPECT_EQ(w.ok != 0, c.sound) << c.what << ": " << w.error;
        if (!c.sound) {
            // The text is the same whichever of the two checksums disagrees, so only its start is
            // compared.
            EXPECT_EQ(w.error.find("Wrong file (r.bin) checksum"), 0u) << c.what << ": " << w.error;
        }
    }
}
} // namespace
