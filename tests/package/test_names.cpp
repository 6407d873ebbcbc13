// Names of records: reserved device names and names that differ only in case
// are refused by readers and writers; records written and extracted under
// names the caller gives; and what lzfCreate does with an entry in the way.
#include "fixture.h"
#include <gtest/gtest.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
// Checks names from two sides. Readers are given containers put together by makeContainer and
// makeRecord, which store a name as it is, so a bad name reaches extraction without passing a
// writer. Writers are tried through lzPackFilesNamed with a separate list of record names. The
// same tables of names feed both sides, so a change to the name rules has to be made in reader and
// writer alike. Refusals are judged by the error text and by what is left on disk. The last tests
// call lzfCreate and lzfDelete directly.
struct Extracted {
    char* list;
    std::string error;
};

// Without a map the records are extracted under their own names. The list is null on failure;
// otherwise it belongs to the caller, who releases it with free().
Extracted extractAll(const std::string& container, const std::string& dir, const LzNameMap* names = 0)
{
    // Starts empty, so a call that writes no text gives an empty string and not stray bytes.
    char error[1024] = "";
    char* list = lzExtractAllAs(container.c_str(), dir.c_str(), names, error, sizeof error, 0, 0);
    // The text is copied into the string before the local buffer goes away.
    return {list, error};
}

// Cuts text to the length of prefix, so that a failed comparison prints what stood there. A text
// shorter than prefix comes back whole and compares unequal.
std::string startOf(const std::string& text, const std::string& prefix) { return text.substr(0, prefix.size()); }

// Windows opens a device for these whatever the case and extension.
const char* const kDeviceNames[] = {"NUL", "con", "Aux.txt", "prn.log", "COM1", "com9.tar.gz", "LPT1",
                                    "lpt9", "CONIN$", "conout$.ini", "com1 .log", "COM\xB9"};
// Each is a small step away from a device name and must stay allowed: com10 has a second digit,
// com1x goes on without a dot, conin lacks the dollar sign, xcom1 has a letter in front. A check
// that only compares beginnings would refuse several of them.
const char* const kNearMisses[] = {"console.txt", "com10", "nul_x", "lpt", "COM0", "auxiliary.txt",
                                   "conin", "lpt10.log", "xcom1", "com1x"};

TEST(Names, ReadersRefuseDeviceNames)
{
    for (const char* name : kDeviceNames) {
        ScratchDir dir, out;
        std::string c = dir.at("d.pkf");
        // The sound record comes first on purpose: by the time the device name is met there is a
        // file to take back.
        writeFile(c, makeContainer({makeRecord("a.txt", {rawBlock(textBytes("a"))}),
                                    makeRecord(name, {rawBlock(textBytes("device"))})}));
        Extracted x = extractAll(c, out.path);
        EXPECT_EQ(x.list, nullptr) << name;
        EXPECT_EQ(x.error, "Wrong file name in " + c) << name;
        EXPECT_TRUE(out.names().empty()) << name; // a.txt was taken back
    }
    for (const char* name : kNearMisses) {
        ScratchDir dir, out;
        std::string c = dir.at("n.pkf");
        writeFile(c, makeContainer({makeRecord(name, {rawBlock(textBytes("plain"))})}));
        Extracted x = extractAll(c, out.path);
        EXPECT_NE(x.list, nullptr) << name << ": " << x.error;
        // free() accepts null, so this line also holds when the expectation above has failed.
        free(x.list);
        EXPECT_EQ(out.names(), std::vector<std::string>{name});
    }
}

// The file on disk has a plain name throughout, so a refusal can only come from the record name
// given beside it.
TEST(Names, WritersRefuseDeviceNames)
{
    ScratchDir dir;
    writeFile(dir.at("plain.txt"), textBytes("plain"));
    std::string files = fileList({dir.at("plain.txt")}), c = dir.at("w.pkf");
    for (const char* name : kDeviceNames) {
        char error[512] = "";
        // A list of names is a run of zero-terminated strings ended by an empty one. The zero
        // added here ends the name, and the one c_str() supplies ends the list.
        std::string names = std::string(name) + '\0';
        EXPECT_EQ(lzPackFilesNamed(c.c_str(), files.c_str(), names.c_str(), error, sizeof error), 0) << name;
        EXPECT_STREQ(error, (std::string("Wrong file name ") + name).c_str());
        EXPECT_FALSE(fileExists(c)) << name;
    }
    // These names are packed to one path, so from the second on the call must also succeed over
    // the container left by the one before.
    for (const char* name : kNearMisses) {
        char error[512] = "";
        std::string names = std::string(name) + '\0';
        EXPECT_EQ(lzPackFilesNamed(c.c_str(), files.c_str(), names.c_str(), error, sizeof error), 1) << error;
    }
}

// Pairs of record names; Windows-1251 bytes written out, as records hold them.
struct Pair {
    // The order matters: first is stored ahead of second, and it is second that the error must
    // name.
    const char* first;
    const char* second;
};
// The bytes show why adding 0x20 is not enough to fold case: E5 and C5 are 0x20 apart, but B8 and
// A8 are 0x10 apart, A2 and A1 differ by 1, and B4 and A5 by 0x0F.
const Pair kSameOnWindows[] = {
    {"a.txt", "A.TXT"},
    {"\xD1\xE5\xF0\xE2\xE5\xF0.ini", "\xD1\xC5\xD0\xC2\xC5\xD0.INI"}, // Сервер.ini, СЕРВЕР.INI
    {"\xB8\xEB\xEA\xE0", "\xA8\xCB\xCA\xC0"},                         // ёлка, ЁЛКА
    {"\xA2\xE7", "\xA1\xC7"},                                         // ўз, ЎЗ
    {"\xB4", "\xA5"},                                                 // ґ, Ґ
};
// Pairs that must be accepted together. They catch a fold that goes too far, by comparing only the
// beginning of a name or by merging related letters that are not two cases of one letter.
const Pair kDistinct[] = {
    {"a.txt", "a.txt.bak"},
    {"\xE5.txt", "\xB8.txt"}, // е, ё
    {"\xE8.txt", "\xE9.txt"}, // и, й
};

TEST(Names, ReadersRefuseTheSecondNameThatFoldsAlike)
{
    for (const Pair& p : kSameOnWindows) {
        ScratchDir dir, out;
        std::string c = dir.at("dup.pkf");
        // A block's length field holds at most 0x7FFF, or 32767 bytes, so 70000 bytes need at
        // least three blocks. The refusal therefore has to take back a file of several blocks as
        // well as a tiny one.
        writeFile(c, makeContainer({makeRecord("big.bin", rawBlocks(randomBytes(70000, 2))),
                                    makeRecord(p.first, {rawBlock(textBytes("1"))}),
                                    makeRecord(p.second, {rawBlock(textBytes("2"))})}));
        Extracted x = extractAll(c, out.path);
        EXPECT_EQ(x.list, nullptr) << p.second;
        EXPECT_EQ(x.error, std::string("Second file named ") + p.second + " in " + c +
                               ": Windows ignores case, and " + p.first + " comes before it");
        EXPECT_TRUE(out.names().empty()) << p.second; // both written before it taken back
        char error[512];
        // A walk with no name map and no visitor. It writes no files, so the clash has to be found
        // from the record names alone and not from a file already in the directory.
        LzWalk flat = {LZ_WALK_VERIFY, 0, 0, 0};
        EXPECT_EQ(lzWalkContainer(c.c_str(), &flat, error, sizeof error), 0);
        EXPECT_EQ(startOf(error, "Second file named "), "Second file named ");
    }
    for (const Pair& p : kDistinct) {
        ScratchDir dir, out;
        std::string c = dir.at("two.pkf");
        writeFile(c, makeContainer({makeRecord(p.first, {rawBlock(textBytes("1"))}),
                                    makeRecord(p.second, {rawBlock(textBytes("2"))})}));
        Extracted x = extractAll(c, out.path);
        EXPECT_NE(x.list, nullptr) << p.second << ": " << x.error;
        free(x.list);
        EXPECT_EQ(out.names().size(), 2u);
    }
}

TEST(Names, WritersRefuseNamesThatFoldAlike)
{
    ScratchDir dir;
    writeFile(dir.at("a.txt"), textBytes("a"));
    writeFile(dir.at("b.txt"), textBytes("b"));
    // The two source files have distinct names on disk; the clash comes only from the record names
    // passed with them.
    std::string files = fileList({dir.at("a.txt"), dir.at("b.txt")}), c = dir.at("w.pkf");
    for (const Pair& p : kSameOnWindows) {
        // For the first pair the list is a.txt, zero, A.TXT, zero, and then the zero of c_str()
        // that ends it.
        std::string names = std::string(p.first) + '\0' + p.second + '\0';
        char error[512] = "";
        EXPECT_EQ(lzPackFilesNamed(c.c_str(), files.c_str(), names.c_str(), error, sizeof error), 0) << p.second;
        EXPECT_EQ(startOf(error, std::string("Second file named ") + p.second),
                  std::string("Second file named ") + p.second);
        EXPECT_FALSE(fileExists(c));
    }
}

// The map of the tests: a prefix in front (of every name, or of one only),
// refusing names that start with "x".
struct Prefix {
    // The prefix is put in front of the record name without a separator, so "../" turns up.txt
    // into ../up.txt.
    const char* text;
    // Null applies the prefix to every record; otherwise other records keep their own name.
    const char* onlyFor;
};
// Follows the contract of a name map: return 1 with the local name in out, or 0 with a text in
// error. Extraction is expected to hand that text on to its caller.
int prefixed(void* context, const char* record, char* out, size_t outSize, char* error, size_t errorSize)
{
    const Prefix* p = (const Prefix*)context;
    // Judged on the record name before the prefix is added, so a prefix cannot hide the x.
    if (record[0] == 'x') {
        lzSetError(error, errorSize, "no local name for %s", record);
        return 0;
    }
    // The conditional binds more loosely than the ||, so both tests together choose between the
    // prefix and an empty string.
    snprintf(out, outSize, "%s%s", !p->onlyFor || !strcmp(record, p->onlyFor) ? p->text : "", record);
    return 1;
}

TEST(Names, RecordsWrittenAndExtractedUnderGivenNames)
{
    ScratchDir src, out;
    writeFile(src.at("one"), textBytes("first file"));
    writeFile(src.at("two"), textBytes("second file"));
    std::string c = src.at("named.pkf");
    std::string names = std::string("\xCF\xE5\xF0\xE2\xFB\xE9.txt") + '\0' + "second.txt" + '\0'; // Первый.txt
    char error[512] = "";
    ASSERT_EQ(lzPackFilesNamed(c.c_str(), fileList({src.at("one"), src.at("two")}).c_str(), names.c_str(), error,
                               sizeof error),
              1)
        << error;
    // A list of names shorter than the list of files is refused.
    EXPECT_EQ(lzPackFilesNamed(src.at("short.pkf").c_str(), fileList({src.at("one"), src.at("two")}).c_str(),
                               "only.txt\0", error, sizeof error),
              0);
    // The literal has a written zero and its own ending zero, so the list stops after one name.
    // The first file is served, and the text must name the path of the second.
    EXPECT_STREQ(error, ("No record name for file " + src.at("two")).c_str());

    Prefix everyName = {"L-", 0};
    // The map holds only a pointer to everyName, which therefore has to live until the extraction
    // returns.
    LzNameMap map = {prefixed, &everyName};
    Extracted x = extractAll(c, out.path, &map);
    ASSERT_NE(x.list, nullptr) << x.error;
    free(x.list);
    // The order is that of the bytes and not of packing: s is 0x73 and comes before 0xCF.
    EXPECT_EQ(out.names(), (std::vector<std::string>{"L-second.txt", "L-\xCF\xE5\xF0\xE2\xFB\xE9.txt"}));
    EXPECT_EQ(readFile(out.at("L-second.txt")), textBytes("second file"));

    // The map refusing a name, or giving one that leaves the directory, fails
    // the extraction, and the file before it is taken back.
    struct {
        // Prefix for the bad record alone; fine.txt passes through the map unchanged and is
        // written first.
        const char* prefix;
        const char* record;
        // Only the start of the text, since the path of the container follows and differs on each
        // run.
        std::string error;
    } refusals[] = {{"L-", "xname.txt", "no local name for xname.txt"},
                    {"../", "up.txt", "Wrong file name ../up.txt in "},
                    {"", "a.txt.", "Wrong file name in "}}; // the record name itself is still judged
    for (const auto& r : refusals) {
        ScratchDir dir, o;
        std::string path = dir.at("r.pkf");
        writeFile(path, makeContainer({makeRecord("fine.txt", {rawBlock(textBytes("f"))}),
                                       makeRecord(r.record, {rawBlock(textBytes("r"))})}));
        // In the third case the prefix is empty, so the map returns a.txt. as it came, and the
        // trailing dot of the record name has to be what is refused.
        Prefix onlyThis = {r.prefix, r.record};
        LzNameMap m = {prefixed, &onlyThis};
        Extracted y = extractAll(path, o.path, &m);
        EXPECT_EQ(y.list, nullptr) << r.record;
        EXPECT_EQ(startOf(y.error, r.error), r.error) << y.error;
        EXPECT_TRUE(o.names().empty()) << r.record;
        EXPECT_EQ(dir.names(), std::vector<std::string>{"r.pkf"});
    }
}

// An entry in the way of a new file is replaced, never opened: not a
// read-only file, not a link, and a directory stays and fails the call.
TEST(FileLayer, CreateReplacesWhatIsInTheWay)
{
    ScratchDir dir;
    std::string path = dir.at("f.bin");
    writeFile(path, textBytes("old contents"));
    // Leaves an empty read-only file at the path, closed without a write, as the obstacle for the
    // next call.
    LzFile f = lzfCreate(path.c_str(), LZ_ATTR_READONLY | LZ_ATTR_ARCHIVE);
    ASSERT_NE(f, LZ_NO_FILE);
    lzfClose(f);
    f = lzfCreate(path.c_str(), LZ_ATTR_ARCHIVE); // over a read-only file
    ASSERT_NE(f, LZ_NO_FILE) << lzfLastError();
    EXPECT_TRUE(lzfWrite(f, "new", 3));
    lzfClose(f);
    // The whole contents are compared, so a leftover tail of the twelve old bytes would show.
    EXPECT_EQ(readFile(path), textBytes("new"));
#ifdef _WIN32
    ASSERT_TRUE(CreateDirectoryA(dir.at("sub").c_str(), 0));
#else
    ASSERT_EQ(mkdir(dir.at("sub").c_str(), 0755), 0);
#endif
    EXPECT_EQ(lzfCreate(dir.at("sub").c_str(), 0), LZ_NO_FILE);
    // The directory must still be there after the refused call, beside the file made earlier.
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"f.bin", "sub"}));
}

#ifndef _WIN32
TEST(FileLayer, LinksAreReplacedAndDeletedNeverFollowed)
{
    ScratchDir dir, outside;
    std::string target = outside.at("target.txt");
    writeFile(target, textBytes("outside"));
    // Read-only, so that the mode check at the end also shows whether a call changed the target
    // through the link.
    chmod(target.c_str(), 0444);
    // The second link points to nothing. Opening it for creation would make the file missing in
    // the outside directory, which the last check of names would reveal.
    for (const std::string& to : {target, outside.at("missing")}) {
        std::string link = dir.at("link");
        ASSERT_EQ(symlink(to.c_str(), link.c_str()), 0);
        LzFile f = lzfCreate(link.c_str(), 0);
        ASSERT_NE(f, LZ_NO_FILE) << to;
        EXPECT_TRUE(lzfWrite(f, "inside", 6));
        lzfClose(f);
        struct stat st;
        // lstat describes the entry itself. With stat, a link still leading to a regular file
        // would pass as one.
        ASSERT_EQ(lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << to;
        EXPECT_EQ(readFile(link), textBytes("inside"));
        // The name has to be free again, because symlink() in the next round fails when it exists.
        EXPECT_TRUE(lzfDelete(link.c_str()));
    }
    // Here the link is deleted while it still is one, without lzfCreate having replaced it first.
    ASSERT_EQ(symlink(target.c_str(), dir.at("link").c_str()), 0);
    EXPECT_TRUE(lzfDelete(dir.at("link").c_str()));
    EXPECT_EQ(readFile(target), textBytes("outside"));
    struct stat st;
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0444u);
    EXPECT_EQ(outside.names(), std::vector<std::string>{"target.txt"});
}
#endif
} // namespace
