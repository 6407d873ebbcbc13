// The entry in Windows' list of installed programs, in the machine's real
// registry: the values the step writes (in the 32-bit view under WOW64), the
// kept copy of the setup beside the journal, the key's access rule over a key
// left open to everyone; a roll back of the installation and of the removal;
// the removal that deletes them, within its journal and past it.
#include "support.h"
#include "boxes.h"
#include "base/messages.h"
#include "description/description.h"
#include "engine/copy.h"
#include "engine/engine.h"
#include "engine/journal.h"
#include "uninstall/uninstall.h"
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace {
struct Value {
    DWORD type;
    std::string data; // a text without its terminator; a number in decimal
};
typedef std::map<std::string, Value> Values;

class Programs : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(freshEnglishState(), 1);
        g_setup.windowsNt = 1;
        lstrcpyA(g_setup.productLongName, "QZ Test 2.3");
        lstrcpyA(g_setup.regBasePath, "ServerPath");
        lstrcpyA(g_setup.installDir, "D:\\Prog\\");
        g_setup.packageVersion = 0x00020003;
        g_setup.componentBytes = 5 * 1024 + 1; // 6 KB begun
        base_ = tempPath("qz_programs_test");
        DeleteTree(base_.c_str());
        ASSERT_TRUE(CreateDirectoryA(base_.c_str(), 0));
        ini_ = base_ + "\\velmserv.ini";
        ASSERT_TRUE(writeDescription(ini_.c_str(), "[Cprt0]\r\n6=Names0\r\n[Names0]\r\nPublisher=Maker Test\r\n"));
        lstrcpyA(g_setup.descriptionIni, ini_.c_str());
        journal_ = base_ + "\\QzSetup\\";
        char key[SETUP_PATH_SIZE], dir[SETUP_PATH_SIZE], kept[SETUP_PATH_SIZE];
        ASSERT_EQ(setupProgramsEntryKey(key), 1);
        ASSERT_EQ(setupKeptSetupPaths(dir, kept), 1);
        key_ = key;
        dir_ = dir;
        kept_ = kept;
        char self[MAX_PATH];
        GetModuleFileNameA(0, self, sizeof self);
        self_ = self;
        cleanUp();
    }
    void TearDown() override
    {
        setupJournalClose();
        cleanUp();
        DeleteTree(base_.c_str());
    }
    void cleanUp()
    {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, key_.c_str());
        DeleteTree(dir_.c_str());
    }
    // The key's values in a view (0: the program's own), or -1 entries when it is missing.
    Values values(REGSAM view = 0)
    {
        Values out;
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
            return {{"", {(DWORD)-1, ""}}};
        for (DWORD i = 0;; i++) {
            char name[256], data[1024];
            DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
            if (RegEnumValueA(key, i, name, &nameSize, 0, &type, (BYTE*)data, &dataSize) != ERROR_SUCCESS)
                break;
            std::string text = type == REG_DWORD ? std::to_string(*(DWORD*)data)
                                                 : std::string(data, dataSize && !data[dataSize - 1] ? dataSize - 1 : dataSize);
            out[name] = {type, text};
        }
        RegCloseKey(key);
        return out;
    }
    Values expected()
    {
        return {{"DisplayName", {REG_SZ, "QZ Test 2.3"}},
                {"DisplayVersion", {REG_SZ, "2.3"}},
                {"Publisher", {REG_SZ, "Maker Test"}},
                {"InstallLocation", {REG_SZ, "D:\\Prog\\"}},
                {"DisplayIcon", {REG_SZ, kept_ + ",0"}},
                {"UninstallString", {REG_SZ, "\"" + kept_ + "\" -remove"}},
                {"QuietUninstallString", {REG_SZ, "\"" + kept_ + "\" -silent -remove"}},
                {"EstimatedSize", {REG_DWORD, "6"}},
                {"NoModify", {REG_DWORD, "1"}},
                {"NoRepair", {REG_DWORD, "1"}}};
    }
    static Values missing() { return {{"", {(DWORD)-1, ""}}}; }
    void setValue(const char* name, const char* text)
    {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0), 0);
        ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, lstrlenA(text) + 1), 0);
        RegCloseKey(key);
    }
    // Everyone's rights on the key, mapped to key rights.
    DWORD everyoneRights()
    {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, READ_CONTROL, &key) != ERROR_SUCCESS)
            return 0;
        std::string descriptor(4096, '\0');
        DWORD size = (DWORD)descriptor.size();
        LONG result = RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor[0], &size);
        RegCloseKey(key);
        BOOL present = FALSE, defaulted;
        PACL acl = 0;
        if (result || !GetSecurityDescriptorDacl(&descriptor[0], &present, &acl, &defaulted) || !present || !acl)
            return 0;
        SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
        PSID everyone = 0;
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone);
        GENERIC_MAPPING keys = {KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};
        DWORD rights = 0;
        for (DWORD i = 0; i < acl->AceCount; i++) {
            ACCESS_ALLOWED_ACE* ace = 0;
            if (GetAce(acl, i, (void**)&ace) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                EqualSid(&ace->SidStart, everyone)) {
                DWORD mask = ace->Mask;
                MapGenericMask(&mask, &keys);
                rights |= mask;
            }
        }
        FreeSid(everyone);
        return rights;
    }
    int registered()
    {
        BoxAnswerer answer;
        int done = instRegisterProgram();
        EXPECT_EQ(boxLines(answer.boxes()), std::vector<std::string>{});
        return done;
    }
    std::string base_, ini_, journal_, key_, dir_, kept_, self_;
};

TEST_F(Programs, EntryAndKeptCopyWrittenThenRolledBack)
{
    EXPECT_EQ(key_, SETUP_PROGRAMS_KEY "\\" SETUP_PROGRAMS_PREFIX "ServerPath");
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    EXPECT_EQ(kept_, std::string(windows) + "\\" SETUP_JOURNAL_DIR "\\" SETUP_PROGRAMS_PREFIX "ServerPath\\" SETUP_KEPT_SETUP);
    ASSERT_EQ(setupJournalBegin(journal_.c_str(), 0), 1);
    ASSERT_EQ(registered(), 1);
    EXPECT_EQ(values().size(), expected().size());
    for (const auto& v : expected()) {
        EXPECT_EQ(values()[v.first].type, v.second.type) << v.first;
        EXPECT_EQ(values()[v.first].data, v.second.data) << v.first;
    }
    if (setupIsWow64()) { // the 32-bit view, where the setup's own calls land
        EXPECT_EQ(values(KEY_WOW64_32KEY).size(), expected().size());
        EXPECT_EQ(values(KEY_WOW64_64KEY).size(), missing().size());
        EXPECT_EQ(values(KEY_WOW64_64KEY).begin()->second.type, (DWORD)-1);
    }
    EXPECT_EQ(setupCompareFiles(self_.c_str(), kept_.c_str()), 0);
    EXPECT_EQ(everyoneRights() & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE | WRITE_DAC | WRITE_OWNER), 0u);

    // Nothing of it stays after a roll back: values, key, copy and its directory.
    ASSERT_EQ(setupJournalRollBack(0), 1);
    EXPECT_EQ(values().begin()->second.type, (DWORD)-1);
    EXPECT_FALSE(isFile(kept_));
    EXPECT_FALSE(isDir(dir_));
}

// An entry an earlier run or someone else left, open to everyone, with a
// value that is not ours: the rule closes it to writers, the roll back puts
// every value back as it was and leaves the key.
TEST_F(Programs, OpenKeyOfAnEarlierRunIsClosedAndComesBack)
{
    setValue("DisplayName", "Old name");
    setValue("Comments", "not ours");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, key_.c_str(), 0, WRITE_DAC, &key), 0);
    ASSERT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &g_setup.secAllAccess.descriptor), 0);
    RegCloseKey(key);
    ASSERT_NE(everyoneRights() & KEY_SET_VALUE, 0u);
    ASSERT_TRUE(CreateDirectoryA(dir_.substr(0, dir_.rfind('\\')).c_str(), 0) || isDir(dir_.substr(0, dir_.rfind('\\'))));
    ASSERT_TRUE(CreateDirectoryA(dir_.c_str(), 0));
    writeDescription(kept_.c_str(), "an older setup");

    ASSERT_EQ(setupJournalBegin(journal_.c_str(), 0), 1);
    ASSERT_EQ(registered(), 1);
    EXPECT_EQ(everyoneRights() & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE | WRITE_DAC | WRITE_OWNER), 0u);
    EXPECT_EQ(values()["DisplayName"].data, "QZ Test 2.3");
    EXPECT_EQ(values()["Comments"].data, "not ours");
    EXPECT_EQ(setupCompareFiles(self_.c_str(), kept_.c_str()), 0);

    ASSERT_EQ(setupJournalRollBack(0), 1);
    Values back = values();
    EXPECT_EQ(back.size(), 2u);
    EXPECT_EQ(back["DisplayName"].data, "Old name");
    EXPECT_EQ(back["Comments"].data, "not ours");
    EXPECT_EQ(contentOf(kept_), "an older setup");
}

// The removal: within its journal (a roll back brings entry and copy back),
// past it (a full removal), a dry run that deletes nothing, and a value of
// someone else that keeps the key.
TEST_F(Programs, RemovalDeletesEntryAndCopy)
{
    struct {
        const char* label;
        int journal;
        int removalEnabled;
        const char* foreign; // a value of someone else in the key
    } cases[] = {
        {"within the journal", 1, 1, 0},
        {"past the journal", 0, 1, 0},
        {"dry run", 1, 0, 0},
        {"a value of someone else", 1, 1, "Comments"},
    };
    for (const auto& c : cases) {
        cleanUp();
        g_setup.removalEnabled = 1;
        ASSERT_EQ(setupJournalBegin(journal_.c_str(), 0), 1);
        ASSERT_EQ(registered(), 1) << c.label;
        ASSERT_EQ(setupJournalCommit(), 1);
        if (c.foreign)
            setValue(c.foreign, "x");
        Values before = values();
        g_setup.removalEnabled = c.removalEnabled;
        if (c.journal) {
            // A roll back of the removal puts everything back.
            ASSERT_EQ(setupJournalBegin(journal_.c_str(), 1), 1);
            uninstRemoveProgramsEntry();
            ASSERT_EQ(setupJournalRollBack(0), 1);
            EXPECT_EQ(values().size(), before.size()) << c.label;
            for (const auto& v : before)
                EXPECT_EQ(values()[v.first].data, v.second.data) << c.label << " " << v.first;
            EXPECT_EQ(setupCompareFiles(self_.c_str(), kept_.c_str()), 0) << c.label;
            ASSERT_EQ(setupJournalBegin(journal_.c_str(), 1), 1);
        }
        {
            BoxAnswerer answer;
            uninstRemoveProgramsEntry();
            EXPECT_EQ(setupJournalCommit(), 1);
            uninstRemoveKeptSetupDir();
            EXPECT_EQ(boxLines(answer.boxes()), std::vector<std::string>{}) << c.label;
        }
        if (!c.removalEnabled) {
            EXPECT_EQ(values().size(), before.size()) << c.label;
            EXPECT_TRUE(isFile(kept_)) << c.label;
            continue;
        }
        if (c.foreign) {
            EXPECT_EQ(values().size(), 1u) << c.label;
            EXPECT_EQ(values()[c.foreign].data, "x") << c.label;
        } else {
            EXPECT_EQ(values().begin()->second.type, (DWORD)-1) << c.label;
        }
        EXPECT_FALSE(isFile(kept_)) << c.label;
        EXPECT_FALSE(isDir(dir_)) << c.label;
    }
}

// The key's and the directory's name come from the registry value name,
// with no character that would make another level or another path of it.
TEST_F(Programs, NameFromTheRegistryValueName)
{
    struct {
        const char* regBasePath;
        const char* name; // after the prefix
    } cases[] = {
        {"ServerPath", "ServerPath"},
        {"Qz-Server_2", "Qz-Server_2"},
        {"..\\..\\x y.z", "______x_y_z"},
        {"Путь", "____"},
        {"0123456789012345678901234567890123456789012345678901234567890123456789",
         "0123456789012345678901234567890123456789012345678901234567890123"}, // 64 characters
    };
    for (const auto& c : cases) {
        lstrcpyA(g_setup.regBasePath, c.regBasePath);
        char name[SETUP_PROGRAMS_NAME_SIZE];
        setupProgramsEntryName(name);
        EXPECT_EQ(std::string(name), std::string(SETUP_PROGRAMS_PREFIX) + c.name) << c.regBasePath;
    }
}

// The maker's name: the branding's own, else the product key's.
TEST_F(Programs, PublisherOfTheBranding)
{
    char publisher[256];
    setupReadPublisher(publisher);
    EXPECT_STREQ(publisher, "Maker Test");
    ASSERT_TRUE(writeDescription(ini_.c_str(), "[Cprt0]\r\n6=Names0\r\n[Names0]\r\nProductName=x\r\n"));
    setupReadPublisher(publisher);
    EXPECT_STREQ(publisher, strrchr(SETUP_REG_KEY, '\\') + 1);
}

// In network mode the paths are the target's own; one that is no
// administrative share writes nothing.
TEST_F(Programs, NetworkPathOfAnotherFormWritesNothing)
{
    g_setup.networkMode = 1;
    lstrcpyA(g_setup.remoteMachine, "\\\\host");
    lstrcpyA(g_setup.installDir, "\\\\host\\share\\Prog\\");
    ASSERT_EQ(setupJournalBegin(journal_.c_str(), 0), 1);
    BoxAnswerer answer;
    EXPECT_EQ(instRegisterProgram(), 0);
    ASSERT_EQ(answer.boxes().size(), 1u);
    EXPECT_EQ(answer.boxes()[0].text, "instRegisterProgram(): wrong path format!");
    EXPECT_EQ(values().begin()->second.type, (DWORD)-1);
}
} // namespace
