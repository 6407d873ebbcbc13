// The journal of a run: its entries read back as they were written, a torn
// end ignored, refused directories; and a real partial run (services
// stopped and removed, files replaced and created, the registry value set,
// the new service created) undone at once, left behind for the next start,
// or cut while it cleaned up after it had ended well.
#include "support.h"
#include "boxes.h"
#include "base/crc32.h"
#include "base/messages.h"
#include "base/names.h"
#include "description/description.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include "engine/journal.h"
#include "engine/paths.h"
#include "security/security.h"
#include "services/services.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {
const char kCaption[] = "Installation error (QZ Test).";

std::string contentOf(const std::string& path) { return wholeContentOf(path); }

void writeFile(const std::string& path, const std::string& content, DWORD attributes = 0)
{
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(h, content.data(), (DWORD)content.size(), &written, 0);
    CloseHandle(h);
    if (attributes)
        SetFileAttributesA(path.c_str(), attributes);
}

// A journal line as the format has it, for a journal that a test completes by hand.
std::string line(const std::string& fields)
{
    char crc[16];
    wsprintfA(crc, "*%08X\r\n", (unsigned)setupCrc32(fields.data(), fields.size()));
    return fields + crc;
}

class Journal : public testing::Test {
protected:
    void SetUp() override
    {
        freshSetupState();
        ASSERT_EQ(secBuildTemplates(), 1);
        g_setup.english = 1;
        lstrcpyA(g_setup.productLongName, "QZ Test");
        base_ = tempPath("qz_journal_test");
        DeleteTree(base_.c_str());
        ASSERT_TRUE(CreateDirectoryA(base_.c_str(), 0));
        dir_ = base_ + "\\QzSetup\\";
        file_ = dir_ + SETUP_JOURNAL_FILE;
        lstrcpyA(g_setup.installDir, (base_ + "\\").c_str()); // what the tests change is the run's
    }
    void TearDown() override
    {
        setupJournalClose();
        DeleteTree(base_.c_str());
    }
    std::vector<std::vector<std::string>> entries()
    {
        std::vector<std::vector<std::string>> out;
        JournalContents journal;
        if (!setupJournalRead(file_.c_str(), &journal))
            return out;
        for (int i = 0; i < journal.count; i++) {
            std::vector<std::string> fields;
            for (int f = 0; f < journal.entries[i].count; f++)
                fields.push_back(std::string(journal.entries[i].fields[f], journal.entries[i].sizes[f]));
            out.push_back(fields);
        }
        setupJournalFree(&journal);
        return out;
    }
    std::vector<int> damagedLines()
    {
        JournalContents journal;
        if (!setupJournalRead(file_.c_str(), &journal))
            return {-1};
        std::vector<int> out(journal.damagedLines, journal.damagedLines + journal.damaged);
        setupJournalFree(&journal);
        return out;
    }
    std::string base_, dir_, file_;
};

TEST_F(Journal, EntriesReadBackAsWritten)
{
    lstrcpyA(g_setup.installDir, "C:\\QZ\\Server\\");
    lstrcpyA(g_setup.prevInstallDir, "C:\\QZ\\Old\\");
    lstrcpyA(g_setup.regBasePath, "QzValue");
    lstrcpyA(g_setup.targets.registeredDir, "C:\\QZ\\Registered\\");
    ASSERT_EQ(setupJournalBegin(dir_.c_str(), 0), 1);
    EXPECT_TRUE(isDir(dir_));
    SavedService saved = {};
    lstrcpyA(saved.name, "QzAcq");
    saved.serviceType = SERVICE_WIN32_OWN_PROCESS;
    saved.startType = SERVICE_DEMAND_START;
    saved.errorControl = SERVICE_ERROR_NORMAL;
    lstrcpyA(saved.binaryPath, "\"C:\\QZ\\Old\\acq.exe\" -s");
    lstrcpyA(saved.displayName, "QZ acquisition\t100% \xD0\xA1"); // a TAB, a "%", UTF-8
    memcpy(saved.dependencies, "Tcpip\0QzBase\0", 14);
    saved.dependenciesSize = 14;
    lstrcpyA(saved.account, "LocalSystem");
    EXPECT_EQ(setupJournalServiceStop("QzAcq"), 1);
    EXPECT_EQ(setupJournalServiceRemove(&saved), 1);
    EXPECT_EQ(setupJournalMkdir("C:\\QZ\\Server\\bin"), 1);
    EXPECT_EQ(setupJournalReplace("C:\\QZ\\Server\\a.txt", "C:\\QZ\\Server\\~qz00001.old"), 1);
    EXPECT_EQ(setupJournalCreate("C:\\QZ\\Server\\line\r\nbreak"), 1);
    EXPECT_EQ(setupJournalServiceCreate("QzAcq"), 1);
    std::vector<std::vector<std::string>> expected = {
        {SETUP_JOURNAL_BEGIN, "install", "C:\\QZ\\Server\\", "C:\\QZ\\Old\\", "QzValue", "", "", "C:\\QZ\\Registered\\"},
        {SETUP_JOURNAL_SVC_STOP, "QzAcq"},
        {SETUP_JOURNAL_SVC_REMOVE, "QzAcq", "16", "3", "1", "\"C:\\QZ\\Old\\acq.exe\" -s",
         "QZ acquisition\t100% \xD0\xA1", std::string("Tcpip\0QzBase\0", 14), "", "LocalSystem"},
        {SETUP_JOURNAL_MKDIR, "C:\\QZ\\Server\\bin"},
        {SETUP_JOURNAL_REPLACE, "C:\\QZ\\Server\\a.txt", "C:\\QZ\\Server\\~qz00001.old"},
        {SETUP_JOURNAL_CREATE, "C:\\QZ\\Server\\line\r\nbreak"},
        {SETUP_JOURNAL_SVC_CREATE, "QzAcq"},
    };
    EXPECT_EQ(entries(), expected) << "read while the run goes on";
    // Every line: TAB between fields, nothing below 0x20 but its CR LF, the CRC of what precedes the "*".
    std::string text = contentOf(file_);
    size_t start = 0, lines = 0;
    for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2, lines++) {
        std::string one = text.substr(start, end + 2 - start);
        EXPECT_EQ(one, line(one.substr(0, one.size() - 11))) << one;
        for (char c : one.substr(0, one.size() - 2))
            EXPECT_TRUE((unsigned char)c >= 0x20 || c == '\t') << one;
    }
    EXPECT_EQ(lines, expected.size());
    EXPECT_EQ(start, text.size());
    EXPECT_NE(text.find("QZ acquisition%09100%25 "), std::string::npos) << text;
    // The end: the journal goes.
    EXPECT_EQ(setupJournalCommit(), 1);
    EXPECT_FALSE(isFile(file_));
    EXPECT_FALSE(setupJournalActive());
}

// Every line is read on its own. A run cut while it wrote an entry leaves a
// torn last line without CR LF (perhaps NUL bytes after it): its change was
// never made. Any other line that fails its checksum is damaged, and the
// lines after it are still read.
TEST_F(Journal, EveryLineIsReadAndDamagedOnesAreNamed)
{
    ASSERT_EQ(setupJournalBegin(dir_.c_str(), 0), 1);
    for (const char* name : {"one.txt", "two.txt", "three.txt"})
        ASSERT_EQ(setupJournalCreate((base_ + "\\" + name).c_str()), 1);
    setupJournalClose();
    const std::string whole = contentOf(file_);
    const size_t third = whole.find("two.txt");                      // in the third line
    const size_t fourth = whole.rfind("\r\n", whole.size() - 3) + 2; // the fourth line starts
    const size_t second = whole.find("\r\n") + 2;                     // the second line starts
    std::string lfOnly = whole, random;
    for (size_t at; (at = lfOnly.find("\r\n")) != std::string::npos;)
        lfOnly.erase(at, 1);
    unsigned seed = 12345;
    for (int i = 0; i < 600; i++)
        random += (char)((seed = seed * 1103515245u + 12345u) >> 16);
    std::string firstByte = whole;
    firstByte[2] ^= 0x01;
    struct {
        const char* what;
        std::string text;
        size_t entries;
        std::vector<int> damaged;
    } cases[] = {
        {"whole", whole, 4, {}},
        {"the last line without its CR LF", whole.substr(0, whole.size() - 2), 3, {}},
        {"the last line without its LF", whole.substr(0, whole.size() - 1), 3, {}},
        {"the last line cut in its name", whole.substr(0, fourth + 12), 3, {}},
        {"the last line cut, NUL bytes after it", whole.substr(0, fourth + 12) + std::string(300, '\0'), 3, {}},
        {"NUL bytes after the last line", whole + std::string(64, '\0'), 4, {}},
        {"the first line cut", whole.substr(0, 5), 0, {}},
        {"empty", "", 0, {}},
        {"a byte of the last line changed", whole.substr(0, fourth + 10) + "X" + whole.substr(fourth + 11), 3, {4}},
        {"a digit of the last CRC changed",
         whole.substr(0, whole.size() - 3) + (whole[whole.size() - 3] == '0' ? "1" : "0") + "\r\n", 3, {4}},
        {"a byte of the third line changed", whole.substr(0, third) + "tvo" + whole.substr(third + 3), 3, {3}},
        {"a CR LF inside the third line", whole.substr(0, third) + "\r\n" + whole.substr(third), 3, {3, 4}},
        {"a byte of the first line changed", firstByte, 3, {1}},
        {"an empty first line", "\r\n" + whole, 4, {1}},
        {"the first line emptied", "\r\n" + whole.substr(second), 3, {1}},
        {"the second line ends in LF only", std::string(whole).erase(whole.find("\r\n", second), 1), 2, {2}},
        {"LF-only line ends", lfOnly, 0, {1}},
        {"random bytes", random, 0, {1}},
        {"random bytes in the middle", whole.substr(0, second) + random + "\r\n" + whole.substr(second), 4, {2}},
    };
    for (const auto& c : cases) {
        writeFile(file_, c.text);
        EXPECT_EQ(entries().size(), c.entries) << c.what;
        EXPECT_EQ(damagedLines(), c.damaged) << c.what;
    }
    // A journal larger than the reader takes is damaged as a whole, never read.
    writeFile(file_, whole);
    HANDLE h = CreateFileA(file_.c_str(), GENERIC_WRITE, 0, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LONG high = 0;
    SetFilePointer(h, (LONG)SETUP_JOURNAL_MAX_BYTES + 1, &high, FILE_BEGIN);
    ASSERT_TRUE(SetEndOfFile(h));
    CloseHandle(h);
    EXPECT_EQ(entries().size(), 0u) << "too large";
    EXPECT_EQ(damagedLines(), std::vector<int>{0}) << "too large";
}

// An entry built from its fields, as the reader gives one.
struct Fields {
    explicit Fields(std::vector<std::string> f) : fields(std::move(f))
    {
        entry.count = (int)fields.size();
        for (int i = 0; i < entry.count; i++) {
            entry.fields[i] = &fields[i][0];
            entry.sizes[i] = (DWORD)fields[i].size();
        }
        entry.line = 1;
    }
    std::vector<std::string> fields;
    JournalEntry entry = {};
};

// Whether an undo may act on what an entry names: only within the places,
// services and registry keys of the run that its begin entry names (no
// machine is asked). A place that the begin names but that no run may own
// (the Windows directory, a drive root, a path in another spelling) is left
// out; a damaged begin leaves nothing but the product's registry value, and
// a begin of an earlier version (no lists) lets the services' programs decide.
TEST(JournalScope, EntriesOutsideTheRunAreSkipped)
{
    const std::string programs = std::string(SETUP_PROGRAMS_KEY) + "\\" SETUP_PROGRAMS_PREFIX "ServerPath";
    const std::string menu = "C:\\ProgramData\\Start Menu\\Programs\\";
    const std::string desktop = "C:\\Users\\Public\\Desktop\\";
    Fields begin({SETUP_JOURNAL_BEGIN, "install", "C:\\QZ\\Server\\", "C:\\QZ\\Old\\", "ServerPath",
                  menu + "QZ Server\\|" + desktop + "QZ Monitor.lnk", "QzAcquisition|QzArchive"});
    Fields refused({SETUP_JOURNAL_BEGIN, "install", "C:\\windows\\", "C:\\", "ServerPath",
                    "C:\\QZ\\..\\Other\\|\\\\?\\C:\\Plant\\|C:\\windows\\system32\\|C:\\Plant.\\|C:", ""});
    Fields older({SETUP_JOURNAL_BEGIN, "install", "C:\\QZ\\Server\\", "C:\\QZ\\Old\\"});
    const char setupDir[] = "C:\\windows\\QzSetup\\";
    struct {
        const JournalEntry* begin;
        std::vector<std::string> entry;
        int within;
    } cases[] = {
        // the run's own
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\QZ\\Server\\a.dll"}, 1},
        {&begin.entry, {SETUP_JOURNAL_REPLACE, "C:\\QZ\\Server\\bin\\a.dll", "C:\\QZ\\Server\\bin\\~qz00001.old"}, 1},
        {&begin.entry, {SETUP_JOURNAL_REPLACE, "c:\\qz\\SERVER\\a.dll", "C:\\QZ\\Server\\~qz00002.old"}, 1},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\QZ\\Old\\a.dll"}, 1},
        {&begin.entry, {SETUP_JOURNAL_TEMP, "C:\\QZ\\Server\\~qz00003.new"}, 1},
        {&begin.entry, {SETUP_JOURNAL_OWNDIR, "C:\\QZ\\Server\\~qz00004.dir"}, 1},
        {&begin.entry, {SETUP_JOURNAL_MKDIR, "C:\\QZ"}, 1},
        {&begin.entry, {SETUP_JOURNAL_MKDIR, "C:\\QZ\\Server"}, 1},
        {&begin.entry, {SETUP_JOURNAL_MKDIR, "C:\\QZ\\Server\\bin"}, 1},
        {&begin.entry, {SETUP_JOURNAL_REPLACE, menu + "QZ Server\\Monitor.lnk", menu + "~qz00005.old"}, 1},
        {&begin.entry, {SETUP_JOURNAL_RMDIR, menu + "QZ Server"}, 1},
        {&begin.entry, {SETUP_JOURNAL_CREATE, desktop + "QZ Monitor.lnk"}, 1},
        {&begin.entry, {SETUP_JOURNAL_REPLACE, desktop + "qz monitor.LNK", desktop + "~qz00006.old"}, 1},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\windows\\QzSetup\\QzSetup_ServerPath\\setup.exe"}, 1},
        {&begin.entry, {SETUP_JOURNAL_MKDIR, "C:\\windows\\QzSetup\\QzSetup_ServerPath"}, 1},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\windows\\QzSetup\\QzSetup_Other\\setup.exe"}, 0},
        {&begin.entry, {SETUP_JOURNAL_SVC_CREATE, "QzAcquisition"}, 1},
        {&begin.entry, {SETUP_JOURNAL_SVC_STOP, "qzarchive"}, 1},
        {&begin.entry, {SETUP_JOURNAL_SVC_REMOVE, "QzArchive", "16", "2", "1", "\"C:\\QZ\\Old\\qzarch.exe\" -s", "QZ",
                        "", "", "LocalSystem"}, 1},
        {&begin.entry, {SETUP_JOURNAL_REGVALUE, "target", SETUP_REG_KEY, "ServerPath", "none"}, 1},
        {&begin.entry, {SETUP_JOURNAL_REGVALUE, "target", programs, "UninstallString", "none"}, 1},
        {&begin.entry, {SETUP_JOURNAL_MKKEY, "target", "Software"}, 1},
        {&begin.entry, {SETUP_JOURNAL_MKKEY, "target", SETUP_REG_KEY}, 1},
        {&begin.entry, {SETUP_JOURNAL_RMKEY, "target", programs}, 1},
        {&begin.entry, {SETUP_JOURNAL_DIRRULE, "C:\\QZ\\Server", "01"}, 1},
        {&begin.entry, {SETUP_JOURNAL_DIRRULE, "C:\\QZ\\Server\\Data", "01"}, 1},
        {&begin.entry, {SETUP_JOURNAL_VOID}, 1},
        {&begin.entry, {SETUP_JOURNAL_RESTART, "C:\\QZ\\Server\\~qz00007.new", "C:\\QZ\\Server\\qzsvc.exe"}, 1},
        // what is not the run's
        {&begin.entry, {SETUP_JOURNAL_RESTART, "C:\\QZ\\Server\\data.db", "C:\\QZ\\Server\\qzsvc.exe"}, 0},
        {&begin.entry, {SETUP_JOURNAL_RESTART, "C:\\Other\\~qz00007.new", "C:\\QZ\\Server\\qzsvc.exe"}, 0},
        {&begin.entry, {SETUP_JOURNAL_RESTART, "C:\\QZ\\Server\\~qz00007.new", "C:\\windows\\system32\\x.dll"}, 0},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\windows\\system32\\x.dll"}, 0},
        {&begin.entry, {SETUP_JOURNAL_REPLACE, "C:\\Other\\a.txt", "C:\\Other\\~qz00001.old"}, 0},
        {&begin.entry, {SETUP_JOURNAL_REPLACE, "C:\\QZ\\Server\\a.dll", "C:\\Other\\secret.txt"}, 0},
        {&begin.entry, {SETUP_JOURNAL_MKDIR, "C:\\Other"}, 0},
        {&begin.entry, {SETUP_JOURNAL_MKDIR, "C:\\"}, 0},
        {&begin.entry, {SETUP_JOURNAL_RMDIR, menu.substr(0, menu.size() - 1)}, 0},
        {&begin.entry, {SETUP_JOURNAL_SVC_REMOVE, "QzAcquisition", "16", "2", "1", "C:\\windows\\system32\\cmd.exe",
                        "QZ", "", "", "LocalSystem"}, 0},
        {&begin.entry, {SETUP_JOURNAL_SVC_REMOVE, "Evil", "16", "2", "1", "C:\\QZ\\Server\\qzsvc.exe", "QZ", "", "",
                        "LocalSystem"}, 0},
        {&begin.entry, {SETUP_JOURNAL_SVC_CREATE, "Spooler"}, 0},
        {&begin.entry, {SETUP_JOURNAL_SVC_STOP, "Spooler"}, 0},
        {&begin.entry, {SETUP_JOURNAL_REGVALUE, "target", "Software\\Microsoft\\Windows\\CurrentVersion\\Run", "x",
                        "none"}, 0},
        {&begin.entry, {SETUP_JOURNAL_REGVALUE, "target", SETUP_REG_KEY, "OtherPath", "none"}, 0},
        {&begin.entry, {SETUP_JOURNAL_REGVALUE, "80000001", SETUP_REG_KEY, "ServerPath", "none"}, 0},
        {&begin.entry, {SETUP_JOURNAL_REGVALUE, "target", programs + "x", "UninstallString", "none"}, 0},
        {&begin.entry, {SETUP_JOURNAL_MKKEY, "target", "Software\\Microsoft\\Windows\\CurrentVersion\\Run"}, 0},
        {&begin.entry, {SETUP_JOURNAL_RMKEY, "target", "Software"}, 0},
        {&begin.entry, {"chmod", "C:\\QZ\\Server\\a.dll"}, 0},
        {&begin.entry, {SETUP_JOURNAL_DIRRULE, "C:\\QZ\\Old", "01"}, 0},
        {&begin.entry, {SETUP_JOURNAL_DIRRULE, "C:\\QZ\\Server2", "01"}, 0},
        {&begin.entry, {SETUP_JOURNAL_DIRRULE, "C:\\windows", "01"}, 0},
        // paths that try to leave the places
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\QZ\\Server\\..\\..\\windows\\x.dll"}, 0},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\QZ\\Server\\bin\\..\\..\\x.dll"}, 0},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\QZ\\Server\\.\\x.dll"}, 0},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\QZ\\SERVER~1\\x.dll"}, 0},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\QZ\\Server.\\x.dll"}, 0},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\QZ\\Server\\x.dll."}, 0},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\QZ\\Server\\x.dll "}, 0},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "\\\\?\\C:\\QZ\\Server\\x.dll"}, 0},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "\\\\.\\C:\\QZ\\Server\\x.dll"}, 0},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\QZ\\Server2\\x.dll"}, 0},
        {&begin.entry, {SETUP_JOURNAL_MKDIR, "C:\\QZ\\Server2"}, 0},
        {&begin.entry, {SETUP_JOURNAL_CREATE, "C:\\QZ\\Server\\NUL"}, 0},
        {&begin.entry, {SETUP_JOURNAL_CREATE, desktop + "Other.lnk"}, 0},
        {&begin.entry, {SETUP_JOURNAL_TEMP, desktop + "Other.lnk"}, 0},
        {&begin.entry, {SETUP_JOURNAL_REPLACE, desktop + "QZ Monitor.lnk", desktop + "secret.txt"}, 0},
        // places that no run owns
        {&refused.entry, {SETUP_JOURNAL_CREATE, "C:\\windows\\x.dll"}, 0},
        {&refused.entry, {SETUP_JOURNAL_CREATE, "C:\\windows\\system32\\x.dll"}, 0},
        {&refused.entry, {SETUP_JOURNAL_CREATE, "C:\\x.dll"}, 0},
        {&refused.entry, {SETUP_JOURNAL_CREATE, "C:\\Other\\x.dll"}, 0},
        {&refused.entry, {SETUP_JOURNAL_CREATE, "C:\\Plant\\x.dll"}, 0},
        {&refused.entry, {SETUP_JOURNAL_SVC_CREATE, "QzAcquisition"}, 0},
        {&refused.entry, {SETUP_JOURNAL_CREATE, "C:\\windows\\QzSetup\\QzSetup_ServerPath\\setup.exe"}, 1},
        {&refused.entry, {SETUP_JOURNAL_CREATE, "C:\\windows\\QzSetup\\journal.log"}, 0},
        // a damaged begin
        {nullptr, {SETUP_JOURNAL_CREATE, "C:\\QZ\\Server\\a.dll"}, 0},
        {nullptr, {SETUP_JOURNAL_CREATE, "C:\\windows\\QzSetup\\QzSetup_ServerPath\\setup.exe"}, 0},
        {nullptr, {SETUP_JOURNAL_SVC_STOP, "QzAcquisition"}, 0},
        {nullptr, {SETUP_JOURNAL_REGVALUE, "target", SETUP_REG_KEY, "ServerPath", "none"}, 1},
        // the begin of an earlier version
        {&older.entry, {SETUP_JOURNAL_CREATE, "C:\\QZ\\Server\\a.dll"}, 1},
        {&older.entry, {SETUP_JOURNAL_SVC_STOP, "QzAcquisition"}, 1},
        {&older.entry, {SETUP_JOURNAL_SVC_REMOVE, "Evil", "16", "2", "1", "C:\\windows\\system32\\cmd.exe", "QZ", "",
                        "", "LocalSystem"}, 0},
        {&older.entry, {SETUP_JOURNAL_REGVALUE, "target", SETUP_REG_KEY, "ServerPath", "none"}, 1},
        {&older.entry, {SETUP_JOURNAL_REGVALUE, "target", SETUP_REG_KEY, "OtherPath", "none"}, 0},
    };
    for (const auto& c : cases) {
        JournalScope scope;
        setupJournalScopeOf(c.begin, setupDir, "ServerPath", &scope);
        Fields entry(c.entry);
        std::string what;
        for (const std::string& f : c.entry)
            what += f + " ";
        EXPECT_EQ(setupJournalEntryWithin(&scope, &entry.entry), c.within)
            << what << (c.begin == &begin.entry ? "" : c.begin == &refused.entry ? "(refused places)"
                        : c.begin ? "(earlier version)" : "(damaged begin)");
        setupJournalScopeFree(&scope);
    }
}

// The journal of a run that goes on (another setup against this machine)
// is that run's: a start finds it held open and leaves it alone.
TEST_F(Journal, JournalOfARunThatGoesOnIsLeftAlone)
{
    std::string victim = base_ + "\\created.txt";
    ASSERT_EQ(setupJournalBegin(dir_.c_str(), 0), 1);
    ASSERT_EQ(setupJournalCreate(victim.c_str()), 1);
    writeFile(victim, "the other run's");
    BoxAnswerer boxes;
    int found = -1;
    JournalRestored restored = {};
    EXPECT_EQ(setupJournalRecover(dir_.c_str(), &found, &restored), 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(contentOf(victim), "the other run's");
    EXPECT_EQ(entries().size(), 2u);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(setupJournalCommit(), 1);
}

// Wine keeps neither an owner other than the running account nor an entry
// for one account but Everyone, so the directory of another account is the
// one open to everyone; the owner's verdict is the Ownership tests'.
TEST_F(Journal, RefusedDirectories)
{
    const char kLinked[] = "%s is a link or junction: the setup writes nothing through it!";
    const char kOpen[] = "The directory %s lets Everyone change it: the setup installs nothing there.";
    struct {
        const char* what;
        int kind; // 0 a link to a directory elsewhere, 1 open to everyone
        const char* text;
    } cases[] = {
        {"a link", 0, kLinked},
        {"a directory others may change", 1, kOpen},
    };
    const std::string elsewhere = base_ + "\\elsewhere";
    const std::string dir = base_ + "\\QzSetup";
    for (const auto& c : cases) {
        DeleteTree(elsewhere.c_str());
        ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), 0));
        if (c.kind == 0) {
            if (!plantUnixLink(elsewhere, dir)) {
                ADD_FAILURE() << "no symbolic link could be made here";
                continue;
            }
        } else {
            ASSERT_TRUE(CreateDirectoryA(dir.c_str(), 0));
            ASSERT_TRUE(SetFileSecurityA(dir.c_str(), DACL_SECURITY_INFORMATION, &g_setup.secAllAccess.descriptor));
        }
        BoxAnswerer boxes;
        EXPECT_EQ(setupJournalBegin(dir_.c_str(), 0), 0) << c.what;
        EXPECT_FALSE(setupJournalActive()) << c.what;
        auto seen = boxLines(boxes.boxes());
        ASSERT_EQ(seen.size(), 1u) << c.what;
        EXPECT_EQ(seen[0], std::string(kCaption) + ": " + formatted(c.text, dir.c_str())) << c.what;
        EXPECT_TRUE(namesIn(elsewhere).empty()) << c.what;
        if (c.kind == 0)
            EXPECT_TRUE(removeUnixLink(dir)) << c.what;
        else
            EXPECT_FALSE(isFile(file_)) << c.what;
        DeleteTree(dir.c_str());
    }
}

const char kService[] = "QzUnitJournal";
const char kRegValue[] = "QzJournalTestPath";

std::string registryValue()
{
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return "<no key>";
    char data[1024];
    DWORD size = sizeof data, type = 0;
    LONG result = RegQueryValueExA(key, kRegValue, 0, &type, (BYTE*)data, &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? std::string(data, size) : "<none>";
}

// An upgrade over an installation with a running service whose start type
// the administrator changed, old files (one read-only) and the registry value.
// The stale *.ch and *.prp files that the record step deletes are kept: a
// roll back puts them back as they were, a commit lets them go; what the
// masks do not match is never touched.
TEST_F(Journal, StaleFilesComeBackOnARollBack)
{
    const std::string install = base_ + "\\inst\\";
    ASSERT_TRUE(CreateDirectoryA(install.c_str(), 0));
    const char* stale[] = {"a.ch", "b.prp"};
    for (int commit : {0, 1}) {
        for (const char* name : stale)
            writeFile(install + name, std::string("old ") + name);
        writeFile(install + "c.chx", "stays");
        ASSERT_EQ(setupJournalBegin(dir_.c_str(), 0), 1);
        setupDeleteByMask(install.c_str(), "*.ch");
        setupDeleteByMask(install.c_str(), "*.prp");
        EXPECT_EQ(namesIn(install).size(), 3u) << "c.chx and the two kept copies";
        for (const char* name : stale)
            EXPECT_FALSE(isFile(install + name)) << name;
        JournalRestored restored = {};
        BoxAnswerer boxes;
        if (commit) {
            EXPECT_EQ(setupJournalCommit(), 1);
            EXPECT_EQ(namesIn(install), std::vector<std::string>{"c.chx"});
        } else {
            EXPECT_EQ(setupJournalRollBack(&restored), 1);
            EXPECT_EQ(boxLines(boxes.boxes()), std::vector<std::string>{}) << "undone whole";
            EXPECT_EQ(restored.files, 2u);
            for (const char* name : stale)
                EXPECT_EQ(contentOf(install + name), std::string("old ") + name);
            EXPECT_EQ(namesIn(install), (std::vector<std::string>{"a.ch", "b.prp", "c.chx"}));
        }
        EXPECT_EQ(contentOf(install + "c.chx"), "stays");
    }
}

// A create or a move aside that finds its name taken is written down as
// void: neither a roll back nor the commit may then touch the file that held
// the name. The listing that let the move try the name is older than the
// file that took it, as a listing made before another run's file appeared is.
TEST_F(Journal, VoidEntriesTouchNothing)
{
    const std::string install = base_ + "\\inst\\";
    ASSERT_TRUE(CreateDirectoryA(install.c_str(), 0));
    for (int commit : {0, 1}) {
        writeFile(install + "there.txt", "not ours");
        writeFile(install + "a.txt", "old a");
        NameSet* listed = setupListDirNames(install.c_str());
        ASSERT_NE(listed, nullptr);
        EXPECT_EQ(setupDirNameTaken(listed, "THERE.txt"), 1) << "letter case does not count";
        EXPECT_EQ(setupDirNameTaken(listed, "~qz00001.old"), 0);
        writeFile(install + "~qz00001.old", "foreign");
        setupOwnNumbersRestart();
        ASSERT_EQ(setupJournalBegin(dir_.c_str(), 0), 1);
        ASSERT_EQ(setupJournalCreate((install + "there.txt").c_str()), 1);
        ASSERT_EQ(setupJournalVoid(), 1);
        char kept[SETUP_PATH_SIZE];
        ASSERT_EQ(setupJournalMoveAside((install + "a.txt").c_str(), 0, kept, listed), 1);
        EXPECT_EQ(std::string(kept), install + "~qz00002.old") << "the taken name passed by";
        setupFreeNameSet(listed);
        auto written = entries();
        ASSERT_EQ(written.size(), 6u);
        EXPECT_EQ(written[2], std::vector<std::string>{SETUP_JOURNAL_VOID});
        EXPECT_EQ(written[4], std::vector<std::string>{SETUP_JOURNAL_VOID});
        writeFile(install + "a.txt", "new a");
        if (commit) {
            EXPECT_EQ(setupJournalCommit(), 1);
            EXPECT_EQ(contentOf(install + "a.txt"), "new a");
        } else {
            EXPECT_EQ(setupJournalRollBack(0), 1);
            EXPECT_EQ(contentOf(install + "a.txt"), "old a");
        }
        EXPECT_EQ(contentOf(install + "there.txt"), "not ours") << commit;
        EXPECT_EQ(contentOf(install + "~qz00001.old"), "foreign") << commit;
        EXPECT_EQ(namesIn(install), (std::vector<std::string>{"a.txt", "there.txt", "~qz00001.old"})) << commit;
        DeleteFileA((install + "~qz00001.old").c_str());
    }
}

// An empty directory that a run removes is made again before what was kept
// from it goes back into it.
TEST_F(Journal, RemovedDirectoryIsMadeAgainForItsFiles)
{
    const std::string folder = base_ + "\\menu";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), 0));
    writeFile(folder + "\\A.lnk", "link bytes");
    ASSERT_EQ(setupJournalBegin(dir_.c_str(), 1), 1);
    char kept[SETUP_PATH_SIZE];
    ASSERT_EQ(setupJournalMoveAside((folder + "\\A.lnk").c_str(), folder.c_str(), kept), 1);
    EXPECT_EQ(std::string(kept).rfind(base_ + "\\~qz", 0), 0u) << kept;
    ASSERT_EQ(setupJournalRmdir(folder.c_str()), 1);
    ASSERT_TRUE(RemoveDirectoryA(folder.c_str()));
    JournalRestored restored = {};
    EXPECT_EQ(setupJournalRollBack(&restored), 1);
    EXPECT_EQ(contentOf(folder + "\\A.lnk"), "link bytes");
    EXPECT_FALSE(isFile(kept));
}

class RollBack : public Journal {
protected:
    void SetUp() override
    {
        Journal::SetUp();
        g_setup.windowsNt = 1;
        ASSERT_EQ(setupOpenServiceManager(), 1);
        install_ = base_ + "\\install\\";
        lstrcpyA(g_setup.installDir, install_.c_str());
        lstrcpyA(g_setup.prevInstallDir, install_.c_str());
        g_setup.prevInstalled = 1;
        setupFillTargets(&g_setup.targets, install_.c_str(), install_.c_str());
        g_setup.installServices = 1;
        lstrcpyA(g_setup.regBasePath, kRegValue);
        ASSERT_TRUE(CreateDirectoryA(install_.c_str(), 0));
        ASSERT_TRUE(CopyFileA(besideTests("qzsvc.exe").c_str(), (install_ + kService + ".exe").c_str(), FALSE));
        writeFile(install_ + "a.txt", "old a");
        writeFile(install_ + "ro.txt", "old read-only", FILE_ATTRIBUTE_READONLY);
        writeFile(install_ + "velmserv.ini", "[Info]\r\nVersion=1.3\r\n"); // the record, changed in place
        // The package: Main with a.txt, ro.txt and the new c.txt; Bin with d.txt in bin.
        ASSERT_TRUE(CreateDirectoryA((base_ + "\\unpack").c_str(), 0));
        lstrcpyA(g_setup.unpackDir, (base_ + "\\unpack\\").c_str());
        lstrcpyA(g_setup.descriptionIni, (base_ + "\\unpack\\velmserv.ini").c_str());
        ASSERT_TRUE(writeDescription(g_setup.descriptionIni, ""));
        for (const char* name : {"Main", "Bin"})
            ASSERT_TRUE(CreateDirectoryA((base_ + "\\unpack\\" + name).c_str(), 0));
        for (const char* name : {"a.txt", "ro.txt", "c.txt"})
            writeFile(base_ + "\\unpack\\Main\\" + name, std::string("new ") + name);
        writeFile(base_ + "\\unpack\\Bin\\d.txt", "new d");
        components_.assign(3, ComponentRecord());
        lstrcpyA(components_[0].name, "Main");
        lstrcpyA(components_[1].name, "Bin");
        lstrcpyA(components_[1].subDir, "bin");
        components_[0].selected = components_[1].selected = 1;
        g_setup.components = components_.data();
        g_setup.componentCount = 2;

        ServiceDescription& d = g_setup.serviceDescriptions[0];
        d.name = (char*)kService;
        d.exeName = exe_;
        lstrcpyA(exe_, (std::string(kService) + ".exe").c_str());
        d.displayNameEn = d.displayNameRu = (char*)"QZ unit journal";
        d.serviceType = SERVICE_WIN32_OWN_PROCESS;
        g_setup.serviceTable[0].description = &d;
        g_setup.serviceTable[0].startType = SERVICE_AUTO_START;
        g_setup.serviceTable[0].dependencies = (char*)"RpcSs\0";
        {
            BoxAnswerer answer;
            ASSERT_EQ(setupInstallService(&g_setup.serviceTable[0], install_.c_str()), 1);
            OwnServiceDirs own;
            setupOwnServiceDirs(&g_setup.targets, 0, &own);
            ASSERT_EQ(setupStartService(&g_setup.serviceTable[0], &own), 1);
        }
        SC_HANDLE service = OpenServiceA(g_setup.scManager, kService, SERVICE_ALL_ACCESS);
        ASSERT_TRUE(service);
        // The dependencies named again: Wine's manager forgets them at a change that leaves them alone.
        ASSERT_TRUE(ChangeServiceConfigW(service, SERVICE_NO_CHANGE, SERVICE_DEMAND_START, SERVICE_NO_CHANGE, 0, 0, 0,
                                         L"RpcSs\0", 0, 0, 0));
        CloseServiceHandle(service);
        before_ = readConfig(kService);
        names_ = namesIn(install_); // the program, its log and the old files
        ASSERT_TRUE(before_.found);
        ASSERT_NE(before_.state, (DWORD)SERVICE_STOPPED);

        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0), ERROR_SUCCESS);
        RegSetValueExA(key, kRegValue, 0, REG_SZ, (const BYTE*)"C:\\Old\\", 8);
        RegCloseKey(key);
    }
    void TearDown() override
    {
        g_setup.components = 0;
        dropService(kService);
        setupCloseServiceManager();
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, kRegValue);
            RegCloseKey(key);
        }
        Journal::TearDown();
    }
    // The steps of an upgrade up to the creation of the new service, each
    // with its entries in the journal; the run then stops.
    void partialRun(const char* journalDir)
    {
        BoxAnswerer answer(IDYES);
        ASSERT_EQ(setupJournalBegin(journalDir, 0), 1);
        ASSERT_EQ(instStopServices(), 1);
        ASSERT_FALSE(readConfig(kService).found);
        ASSERT_EQ(instCopyFiles(), 1);
        ASSERT_EQ(instSetupRegKeysAndAccesses(), 1);
        ASSERT_EQ(instInstallServices(), 1);
        ASSERT_EQ(instWriteInstRecord(), 1);
        WritePrivateProfileStringA(0, 0, 0, 0);
        ASSERT_NE(contentOf(install_ + "velmserv.ini").find("InstTime="), std::string::npos);
        ASSERT_EQ(contentOf(install_ + "a.txt"), "new a.txt");
        ASSERT_EQ(contentOf(install_ + "bin\\d.txt"), "new d");
        ASSERT_NE(registryValue(), "C:\\Old\\");
        ASSERT_TRUE(readConfig(kService).found);
        EXPECT_EQ(answer.boxes().size(), 1u) << "the stop question only";
    }
    // The installation as it was before the run, and nothing of ours left in it.
    void expectRestored()
    {
        EXPECT_EQ(contentOf(install_ + "a.txt"), "old a");
        EXPECT_EQ(contentOf(install_ + "ro.txt"), "old read-only");
        EXPECT_EQ(contentOf(install_ + "velmserv.ini"), "[Info]\r\nVersion=1.3\r\n");
        EXPECT_NE(GetFileAttributesA((install_ + "ro.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
        EXPECT_EQ(namesIn(install_), names_);
        ServiceConfig after = readConfig(kService);
        EXPECT_TRUE(after.found);
        EXPECT_EQ(after.binaryPath, before_.binaryPath);
        EXPECT_EQ(after.startType, (DWORD)SERVICE_DEMAND_START);
        WCHAR depends[64] = {};
        DWORD size = sizeof depends - sizeof(WCHAR);
        RegGetValueW(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Services\\QzUnitJournal", L"DependOnService",
                     RRF_RT_REG_MULTI_SZ, 0, depends, &size);
        EXPECT_EQ(std::wstring(depends, size / sizeof(WCHAR)), std::wstring(L"RpcSs\0\0", 7)) << "its dependencies";
        EXPECT_NE(after.state, (DWORD)SERVICE_STOPPED) << "it ran before the run";
        EXPECT_EQ(registryValue(), std::string("C:\\Old\\", 8));
        EXPECT_FALSE(isFile(file_));
    }
    std::string install_;
    std::vector<ComponentRecord> components_;
    char exe_[64];
    ServiceConfig before_;
    std::vector<std::string> names_;
    // The names after a run that ended well: the new files beside the old ones' names.
    std::vector<std::string> installedNames()
    {
        std::vector<std::string> out = names_;
        out.push_back("bin");
        out.push_back("c.txt");
        out.push_back(SETUP_RECORD_CREATED_FILE); // the record's list of the directories made
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(RollBack, FailedRunIsUndoneAtOnce)
{
    partialRun(dir_.c_str());
    BoxAnswerer answer;
    JournalRestored restored = {};
    EXPECT_EQ(setupJournalRollBack(&restored), 1);
    EXPECT_TRUE(answer.boxes().empty());
    expectRestored();
    EXPECT_EQ(restored.files, 6u) << "a.txt, ro.txt and velmserv.ini back, c.txt, bin\\d.txt and the list of "
                                     "directories made gone";
    EXPECT_EQ(restored.services, 1u);
    EXPECT_EQ(setupJournalRollBack(&restored), 0) << "nothing is open any more";
}

// A run cut while the service it stopped was still stopping: the next start
// comes before the service has stopped, waits for it, and starts it again.
TEST_F(RollBack, NextStartStartsAgainAServiceCutWhileStopping)
{
    writeFile(install_ + kService + ".ini", "[Service]\r\nStopDelayMs=1500\r\n");
    ASSERT_EQ(setupJournalBegin(dir_.c_str(), 0), 1);
    ASSERT_EQ(setupJournalServiceStop(kService), 1);
    SC_HANDLE service = OpenServiceA(g_setup.scManager, kService, SERVICE_ALL_ACCESS);
    ASSERT_TRUE(service);
    SERVICE_STATUS status;
    EXPECT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status));
    CloseServiceHandle(service);
    setupJournalClose(); // the run is cut while the service stops
    ASSERT_EQ(readConfig(kService).state, (DWORD)SERVICE_STOP_PENDING);
    BoxAnswerer answer;
    int found = 0;
    JournalRestored restored = {};
    EXPECT_EQ(setupJournalRecover(dir_.c_str(), &found, &restored), 1);
    EXPECT_EQ(restored.services, 1u);
    EXPECT_EQ(restored.failed, 0u);
    DWORD state = SERVICE_STOPPED;
    for (int i = 0; i < 50 && (state = readConfig(kService).state) == SERVICE_START_PENDING; i++)
        Sleep(100);
    EXPECT_EQ(state, (DWORD)SERVICE_RUNNING);
}

TEST_F(RollBack, RunThatEndedWellKeepsItsFiles)
{
    partialRun(dir_.c_str());
    EXPECT_EQ(setupJournalCommit(), 1);
    EXPECT_EQ(contentOf(install_ + "a.txt"), "new a.txt");
    EXPECT_EQ(contentOf(install_ + "ro.txt"), "new ro.txt");
    EXPECT_EQ(namesIn(install_), installedNames()) << "the kept old files are gone";
    EXPECT_FALSE(isFile(file_));
}

// The next start finds the journal of a run that was cut: in both languages
// the box tells what came back; one whose run ended only loses the kept files.
TEST_F(RollBack, NextStartRollsBackWhatACutRunLeft)
{
    char dir[SETUP_PATH_SIZE];
    ASSERT_TRUE(setupJournalDirectory(dir));
    file_ = std::string(dir) + SETUP_JOURNAL_FILE;
    for (int english : {1, 0}) {
        if (!english) { // the installation as it was, once more
            TearDown();
            SetUp();
            file_ = std::string(dir) + SETUP_JOURNAL_FILE;
        }
        partialRun(0);
        setupJournalClose(); // as a kill leaves it
        ASSERT_TRUE(isFile(file_));
        g_setup.english = english;
        // The next start knows nothing of the run but the journal.
        g_setup.installDir[0] = g_setup.prevInstallDir[0] = 0;
        g_setup.prevInstalled = 0;
        BoxAnswerer answer;
        EXPECT_EQ(setupRecoverInterruptedRun(), 1);
        auto seen = answer.boxes();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, english ? "ATTENTION!" : "ВНИМАНИЕ!");
        EXPECT_EQ(seen[0].text,
                  english ? "The previous setup run did not end. The installation was restored: 6 files, 1 services."
                          : "Предыдущий запуск программы установки не был завершён. Установка восстановлена: "
                            "файлов 6, служб 1.");
        EXPECT_EQ(g_setup.installDir[0], 0) << "the run's directories were only borrowed";
        expectRestored();
    }
}

void appendTo(const std::string& path, const std::string& text)
{
    HANDLE h = CreateFileA(path.c_str(), FILE_APPEND_DATA, 0, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(h, text.data(), (DWORD)text.size(), &written, 0);
    CloseHandle(h);
}

// The kept copies (~qzNNNNN.old) in dir and what each holds.
std::vector<std::string> keptContents(const std::string& dir)
{
    std::vector<std::string> out;
    for (const std::string& name : namesIn(dir))
        if (name.rfind("~qz", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".old")
            out.push_back(contentOf(dir + name));
    std::sort(out.begin(), out.end());
    return out;
}

// A cut run's journal damaged in its middle (the line that moved a.txt
// aside) or in its begin: what reads sound and lies within the run is undone,
// the journal is kept under a damaged name beside the earlier one (never
// over it), the kept copies stay, and one box names what was left.
TEST_F(RollBack, NextStartUndoesWhatReadsSoundOfADamagedJournal)
{
    for (int first : {0, 1}) {
        if (first) {
            TearDown();
            SetUp();
        }
        partialRun(dir_.c_str());
        setupJournalClose();
        std::string text = contentOf(file_);
        size_t at = first ? 3 : text.find(install_ + "a.txt");
        ASSERT_NE(at, std::string::npos);
        text[at + 1] ^= 0x20;
        writeFile(file_, text);
        writeFile(dir_ + "journal-damaged-1.log", "an earlier one");
        BoxAnswerer answer;
        int found = 0;
        JournalRestored restored = {};
        EXPECT_EQ(setupJournalRecover(dir_.c_str(), &found, &restored), 1) << first;
        EXPECT_EQ(found, 1);
        EXPECT_EQ(restored.damaged, 1u) << first;
        EXPECT_EQ(restored.failed, 0u) << first;
        EXPECT_EQ(contentOf(dir_ + "journal-damaged-1.log"), "an earlier one");
        EXPECT_EQ(contentOf(dir_ + "journal-damaged-2.log"), text) << "kept as it was";
        EXPECT_EQ(std::string(restored.kept), dir_ + "journal-damaged-2.log");
        EXPECT_FALSE(isFile(file_));
        EXPECT_TRUE(answer.boxes().empty()) << "the start-up's box says it";
        if (!first) {
            EXPECT_EQ(restored.skipped, 0u);
            EXPECT_EQ(contentOf(install_ + "ro.txt"), "old read-only");
            EXPECT_EQ(contentOf(install_ + "velmserv.ini"), "[Info]\r\nVersion=1.3\r\n");
            EXPECT_FALSE(isFile(install_ + "c.txt"));
            EXPECT_EQ(registryValue(), std::string("C:\\Old\\", 8));
            ServiceConfig after = readConfig(kService);
            EXPECT_TRUE(after.found);
            EXPECT_EQ(after.startType, (DWORD)SERVICE_DEMAND_START) << "the old service is back";
            EXPECT_EQ(restored.services, 1u);
            EXPECT_EQ(contentOf(install_ + "a.txt"), "new a.txt") << "its line is the damaged one";
            EXPECT_EQ(keptContents(install_), std::vector<std::string>{"old a"});
            EXPECT_EQ(std::string(restored.keptCopies), install_);
        } else {
            // No place can be told the run's: only the product's registry value comes back.
            EXPECT_EQ(restored.files + restored.services, 0u);
            EXPECT_GT(restored.skipped, 5u);
            EXPECT_EQ(registryValue(), std::string("C:\\Old\\", 8));
            EXPECT_EQ(contentOf(install_ + "a.txt"), "new a.txt");
            EXPECT_EQ(keptContents(install_), (std::vector<std::string>{"[Info]\r\nVersion=1.3\r\n", "old a",
                                                                        "old read-only"}));
        }
        EXPECT_NE(std::string(restored.first).find(first ? "line 1: damaged\n" : "line "), std::string::npos)
            << restored.first;
    }
}

// Entries with a sound checksum that name what is not the run's are skipped
// (a file outside, a foreign service, a value of the Run key), and an undo
// that fails is counted: at the next start and in a run's own roll back,
// each is told.
TEST_F(RollBack, EntriesNotTheRunsAreSkippedAndFailuresTold)
{
    const std::string outside = base_ + "\\outside.txt", gone = install_ + "gone\\deeper";
    const char kRun[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    for (int atStart : {1, 0}) {
        if (!atStart) {
            TearDown();
            SetUp();
        }
        writeFile(outside, "not the product's");
        partialRun(dir_.c_str());
        if (atStart) {
            setupJournalClose();
            appendTo(file_, line(std::string(SETUP_JOURNAL_CREATE) + "\t" + outside) +
                                line(std::string(SETUP_JOURNAL_SVC_CREATE) + "\tQzUnitForeign") +
                                line(std::string(SETUP_JOURNAL_REGVALUE) + "\ttarget\t" + kRun +
                                     "\tQzUnitEvil\tvalue\t1\t636D642E65786500") +
                                line(std::string(SETUP_JOURNAL_RMDIR) + "\t" + gone));
        } else {
            ASSERT_EQ(setupJournalCreate(outside.c_str()), 1);
            ASSERT_EQ(setupJournalRmdir(gone.c_str()), 1);
        }
        BoxAnswerer answer;
        JournalRestored restored = {};
        if (atStart) {
            int found = 0;
            EXPECT_EQ(setupJournalRecover(dir_.c_str(), &found, &restored), 1);
            EXPECT_TRUE(answer.boxes().empty());
        } else {
            EXPECT_EQ(setupJournalRollBack(&restored), 1);
            auto seen = boxLines(answer.boxes());
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0].rfind(std::string(kCaption) + ": The roll back could not undo 2 entries", 0), 0u)
                << seen[0];
            EXPECT_NE(seen[0].find(std::string("rmdir ") + gone + " (error 3)"), std::string::npos) << seen[0];
            EXPECT_NE(seen[0].find(dir_ + "journal-damaged-1.log"), std::string::npos) << seen[0];
        }
        EXPECT_EQ(restored.damaged, 0u);
        EXPECT_EQ(restored.skipped, atStart ? 3u : 1u);
        EXPECT_EQ(restored.failed, 1u);
        EXPECT_NE(std::string(restored.first).find(std::string("create ") + outside + " (not the run's)"),
                  std::string::npos)
            << restored.first;
        EXPECT_EQ(contentOf(outside), "not the product's");
        HKEY key;
        std::string evil = "<none>";
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRun, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            if (RegQueryValueExA(key, "QzUnitEvil", 0, 0, 0, 0) == ERROR_SUCCESS)
                evil = "set";
            RegDeleteValueA(key, "QzUnitEvil");
            RegCloseKey(key);
        }
        EXPECT_EQ(evil, "<none>");
        EXPECT_TRUE(isFile(dir_ + "journal-damaged-1.log"));
        expectRestored(); // the run's own entries all undone
    }
}

// A run that moves the installation (the registry names the directory it
// leaves) and is cut after creating its service in the new one: the next
// start, knowing only the journal, removes the new service and puts the old
// one back as it was, running again.
TEST_F(RollBack, NextStartUndoesAMove)
{
    char dir[SETUP_PATH_SIZE];
    ASSERT_TRUE(setupJournalDirectory(dir));
    file_ = std::string(dir) + SETUP_JOURNAL_FILE;
    const std::string moved = base_ + "\\moved\\";
    ASSERT_TRUE(CreateDirectoryA(moved.c_str(), 0));
    // The program in its new place, as the copy step puts it there.
    ASSERT_TRUE(CopyFileA(besideTests("qzsvc.exe").c_str(), (moved + kService + ".exe").c_str(), FALSE));
    lstrcpyA(g_setup.installDir, moved.c_str());
    lstrcpyA(g_setup.prevInstallDir, moved.c_str()); // as the version check leaves it: nothing installed there
    g_setup.prevInstalled = 0;
    setupFillTargets(&g_setup.targets, moved.c_str(), install_.c_str());
    {
        BoxAnswerer answer(IDYES);
        ASSERT_EQ(setupJournalBegin(0, 0), 1);
        ASSERT_EQ(instStopServices(), 1) << "the registered directory's service is the product's";
        ASSERT_EQ(instInstallServices(), 1);
        EXPECT_EQ(answer.boxes().size(), 1u) << "the stop question only";
    }
    ServiceConfig created = readConfig(kService);
    ASSERT_TRUE(created.found);
    ASSERT_EQ(created.binaryPath, moved + kService + ".exe");
    setupJournalClose(); // as a kill leaves it
    g_setup.installDir[0] = g_setup.prevInstallDir[0] = 0;
    memset(&g_setup.targets, 0, sizeof g_setup.targets);
    BoxAnswerer answer;
    EXPECT_EQ(setupRecoverInterruptedRun(), 1);
    ServiceConfig after = readConfig(kService);
    ASSERT_TRUE(after.found);
    EXPECT_EQ(after.binaryPath, before_.binaryPath);
    EXPECT_NE(after.state, (DWORD)SERVICE_STOPPED) << "it ran before the run";
    EXPECT_FALSE(isFile(file_));
    std::vector<std::string> texts;
    for (const auto& box : answer.boxes())
        texts.push_back(box.text);
    EXPECT_EQ(texts, std::vector<std::string>{"The previous setup run did not end. The installation was restored: 0 "
                                              "files, 1 services."});
    DeleteTree(moved.c_str());
}

TEST_F(RollBack, NextStartFinishesTheCleanupOfARunThatEnded)
{
    partialRun(dir_.c_str());
    setupJournalClose();
    // Cut after its end entry, while the kept files were being deleted.
    HANDLE h = CreateFileA(file_.c_str(), FILE_APPEND_DATA, 0, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string end = line(std::string(SETUP_JOURNAL_END) + "\t");
    DWORD written = 0;
    WriteFile(h, end.data(), (DWORD)end.size(), &written, 0);
    CloseHandle(h);
    BoxAnswerer answer;
    int found = 0;
    JournalRestored restored = {};
    EXPECT_EQ(setupJournalRecover(dir_.c_str(), &found, &restored), 1);
    EXPECT_EQ(found, 2);
    EXPECT_TRUE(answer.boxes().empty());
    EXPECT_EQ(contentOf(install_ + "a.txt"), "new a.txt");
    EXPECT_EQ(namesIn(install_), installedNames());
    EXPECT_TRUE(readConfig(kService).found);
    EXPECT_FALSE(isFile(file_));
}

// A full removal cut after its commit, while it deleted its tree: the next
// start completes it (the rest of the tree, the registry value, the entry in
// the list of programs, the kept setup) and tells it. A tree of the tail
// outside the removal's directories is never touched: the journal is kept.
TEST_F(Journal, NextStartCompletesAFullRemovalCutAfterItsEnd)
{
    const char kValue[] = "QzUnitFinish";
    char dir[SETUP_PATH_SIZE], keptDir[SETUP_PATH_SIZE], kept[SETUP_PATH_SIZE], programs[SETUP_PATH_SIZE];
    ASSERT_TRUE(setupJournalDirectory(dir));
    file_ = std::string(dir) + SETUP_JOURNAL_FILE;
    const std::string install = base_ + "\\install", outside = base_ + "\\outside";
    for (int inside : {1, 0}) {
        freshSetupState();
        g_setup.english = 1;
        lstrcpyA(g_setup.regBasePath, kValue);
        ASSERT_TRUE(setupKeptSetupPaths(keptDir, kept));
        ASSERT_TRUE(setupProgramsEntryKey(programs));
        // What the cut left: the tree half deleted, the registration whole.
        for (const std::string& made : {install, install + "\\data", install + "\\data\\sub", outside})
            CreateDirectoryA(made.c_str(), 0);
        writeFile(install + "\\data\\sub\\b.txt", "user data");
        writeFile(outside + "\\c.txt", "not the product's");
        CreateDirectoryA(dir, 0);
        CreateDirectoryA(keptDir, 0);
        writeFile(kept, "the kept setup");
        HKEY key;
        for (const char* path : {(const char*)SETUP_REG_KEY, (const char*)programs}) {
            ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0), ERROR_SUCCESS);
            const char* name = path == programs ? setupProgramsValueName(0) : kValue;
            RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)"x", 2);
            RegCloseKey(key);
        }
        lstrcpyA(g_setup.installDir, (install + "\\").c_str());
        lstrcpyA(g_setup.prevInstallDir, (install + "\\").c_str());
        ASSERT_EQ(setupJournalBegin(0, 1), 1);
        ASSERT_EQ(setupJournalFinishTree((inside ? install : outside).c_str()), 1);
        ASSERT_EQ(setupJournalFinishRegistration(), 1);
        ASSERT_EQ(setupJournalCommit(), 1);
        EXPECT_TRUE(isFile(file_)) << "it stays while the run carries the tail out";
        setupJournalClose(); // as a kill leaves it
        g_setup.installDir[0] = g_setup.prevInstallDir[0] = 0;
        BoxAnswerer answer;
        JournalRestored restored = {};
        int found = 0;
        EXPECT_EQ(setupJournalRecover(0, &found, &restored), 1);
        EXPECT_EQ(isFile(outside + "\\c.txt"), true);
        LONG value = RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, KEY_ALL_ACCESS, &key);
        if (value == ERROR_SUCCESS) {
            value = RegQueryValueExA(key, kValue, 0, 0, 0, 0);
            RegDeleteValueA(key, kValue);
            RegCloseKey(key);
        }
        LONG entry = RegOpenKeyExA(HKEY_LOCAL_MACHINE, programs, 0, KEY_QUERY_VALUE, &key);
        if (entry == ERROR_SUCCESS)
            RegCloseKey(key);
        if (inside) {
            EXPECT_EQ(found, 3);
            EXPECT_EQ(restored.finished, 1u);
            EXPECT_EQ(setupJournalNotUndone(&restored), 0u) << restored.first;
            EXPECT_EQ(GetFileAttributesA(install.c_str()), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(value, ERROR_FILE_NOT_FOUND) << "the registry value";
            EXPECT_EQ(entry, ERROR_FILE_NOT_FOUND) << "the entry in the list of programs";
            EXPECT_EQ(GetFileAttributesA(keptDir), INVALID_FILE_ATTRIBUTES) << "the kept setup";
            EXPECT_FALSE(isFile(file_));
        } else {
            EXPECT_EQ(restored.skipped, 1u);
            EXPECT_NE(std::string(restored.first).find("finish-tree " + outside), std::string::npos) << restored.first;
            EXPECT_TRUE(isFile(std::string(dir) + "journal-damaged-1.log"));
            DeleteFileA((std::string(dir) + "journal-damaged-1.log").c_str());
        }
        EXPECT_TRUE(answer.boxes().empty()) << "the start-up's box tells it";
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, programs);
        DeleteTree(keptDir);
        DeleteTree(install.c_str());
    }
    // The start-up's box.
    g_setup.english = 1;
    lstrcpyA(g_setup.regBasePath, kValue);
    lstrcpyA(g_setup.installDir, (install + "\\").c_str());
    lstrcpyA(g_setup.prevInstallDir, (install + "\\").c_str());
    CreateDirectoryA(install.c_str(), 0);
    ASSERT_EQ(setupJournalBegin(0, 1), 1);
    ASSERT_EQ(setupJournalFinishTree(install.c_str()), 1);
    ASSERT_EQ(setupJournalCommit(), 1);
    setupJournalClose();
    BoxAnswerer answer;
    EXPECT_EQ(setupRecoverInterruptedRun(), 1);
    auto seen = answer.boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "The previous full removal did not end. It was completed: 1 directories deleted, the "
                            "registry value, the entry in the list of programs and the kept setup removed.");
    EXPECT_FALSE(isFile(file_));
    EXPECT_EQ(GetFileAttributesA(install.c_str()), INVALID_FILE_ATTRIBUTES);
}
} // namespace

namespace {
// The points a run passes, as the child run of FaultPoint passes them.
TEST(FaultPoint, DISABLED_PointsOfARun)
{
    setupFaultPoint("step:instCopyFiles");
    setupFaultPoint("copy:1");
    setupFaultPoint("copy:12");
}

// This test program run again with QZ_FAULT_POINT set: its exit code.
DWORD childExitCode(const char* point)
{
    char self[MAX_PATH];
    GetModuleFileNameA(0, self, sizeof self);
    std::string command = std::string("\"") + self +
                          "\" --gtest_also_run_disabled_tests --gtest_filter=FaultPoint.DISABLED_PointsOfARun";
    SetEnvironmentVariableA("QZ_FAULT_POINT", point);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessA(0, &command[0], 0, 0, FALSE, 0, 0, 0, &startup, &process);
    SetEnvironmentVariableA("QZ_FAULT_POINT", 0);
    if (!started)
        return (DWORD)-1;
    CloseHandle(process.hThread);
    DWORD code = (DWORD)-2;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    return code;
}

// The process ends with 99 at the point named, and only there: the whole
// name counts, not a part of it.
TEST(FaultPoint, EndsTheRunAtItsPointOnly)
{
    struct {
        const char* point;
        DWORD code;
    } cases[] = {
        {"step:instCopyFiles", 99}, {"copy:1", 99},   {"copy:12", 99}, {"copy:2", 0},
        {"copy", 0},                {"step:inst", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(childExitCode(c.point), c.code) << c.point;
}
} // namespace
