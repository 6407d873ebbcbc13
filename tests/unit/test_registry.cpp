// The product key and its value in the machine's real registry: what the
// step writes, what it leaves, the key's access rule read back, and the
// previous-installation reader finding what was written.
#include "support.h"
#include "boxes.h"
#include "description/description.h"
#include "base/messages.h"
#include "engine/engine.h"
#include "security/security.h"
#include "base/paths.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// The tests fill fields of the shared g_setup, run instSetupRegKeysAndAccesses() and then look at
// HKEY_LOCAL_MACHINE through helpers that open the key anew, so they see what was stored and not
// what the step remembers. SetUp resets g_setup and deletes the key, and TearDown deletes it
// again, so a test starts without a key and has to plant one where it needs it. A BoxAnswerer
// alive during a call collects the message boxes, by which success and failure are told apart
// along with the return value. The written value is also read back through
// setupFindPrevInstallation(), which ties the writer and the reader to the same value name.
class Registry : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(freshEnglishState(), 1);
        // With 0 the step leaves the access rule of the key alone, as the last test shows, so the
        // fixture starts on the NT side.
        g_setup.windowsNt = 1;
        lstrcpyA(g_setup.productLongName, "QZ Test");
        // This is the name of the value, not a path: the install directory is stored under it and
        // looked up under it again.
        lstrcpyA(g_setup.regBasePath, "ServerPath");
        // The result is ignored because the key is usually missing here. RegDeleteKeyA refuses a
        // key with subkeys, which is enough as long as the step makes none.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY);
    }
    void TearDown() override { RegDeleteKeyA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY); }

    struct Value {
        // ERROR_FILE_NOT_FOUND stands for a missing value and also for a key that could not be
        // opened; countsOfKey() tells the two apart.
        LONG result;
        DWORD type;
        std::string data; // as stored, terminator included
    };
    // Data beyond 1024 bytes would come back as an error result with empty data, not as a cut
    // string.
    static Value valueOf(const char* name)
    {
        Value v = {ERROR_FILE_NOT_FOUND, 0, ""};
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return v;
        char data[1024];
        DWORD size = sizeof data;
        v.result = RegQueryValueExA(key, name, 0, &v.type, (BYTE*)data, &size);
        // The length is passed on so that the terminator stays in the string: "D:\Prog\" has 8
        // characters and gives 9 bytes.
        if (v.result == ERROR_SUCCESS)
            v.data.assign(data, size);
        RegCloseKey(key);
        return v;
    }
    // Subkeys and values of the key; -1 each when it is missing.
    static std::pair<int, int> countsOfKey()
    {
        HKEY key;
        DWORD subKeys = 0, values = 0;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
            return {-1, -1};
        RegQueryInfoKeyA(key, 0, 0, 0, &subKeys, 0, 0, &values, 0, 0, 0, 0);
        RegCloseKey(key);
        return {(int)subKeys, (int)values};
    }
    // Returns a whole self-relative descriptor with only the DACL asked for, or an empty vector on
    // failure. It holds offsets instead of pointers, so the vector can be copied and two of them
    // compared byte by byte; daclIn() finds the ACL inside.
    static std::vector<BYTE> daclOfKey()
    {
        std::vector<BYTE> descriptor(4096);
        HKEY key;
        // Reading the security of a key needs READ_CONTROL; the KEY_QUERY_VALUE used by the other
        // helpers would not do.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, READ_CONTROL, &key) != ERROR_SUCCESS)
            return {};
        DWORD size = (DWORD)descriptor.size();
        LONG result = RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, descriptor.data(), &size);
        RegCloseKey(key);
        if (result != ERROR_SUCCESS)
            return {};
        // Cut to the bytes written, otherwise the unused rest of the 4096 would take part in
        // comparisons.
        descriptor.resize(size);
        return descriptor;
    }
    // A key as an earlier version left it: everyone may do everything.
    static void plantOpenKey()
    {
        HKEY key;
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0), 0);
        EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &g_setup.secAllAccess.descriptor), 0);
        RegCloseKey(key);
    }
};

// The result points into the vector, which must stay alive and unchanged while the ACL is used.
// Null means no descriptor, no DACL, or a DACL that is present but null.
PACL daclIn(std::vector<BYTE>& descriptor)
{
    BOOL present = FALSE, defaulted;
    PACL acl = 0;
    if (descriptor.empty() || !GetSecurityDescriptorDacl(descriptor.data(), &present, &acl, &defaulted))
        return 0;
    return present ? acl : 0;
}

// Brings a mask to key rights so that GENERIC_READ and KEY_READ compare equal. A mask already made
// of key rights passes through unchanged.
DWORD keyRights(DWORD mask)
{
    GENERIC_MAPPING keys = {KEY_READ, KEY_WRITE, KEY_EXECUTE, KEY_ALL_ACCESS};
    MapGenericMask(&mask, &keys);
    return mask & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL);
}

TEST_F(Registry, KeyAndValueWritten)
{
    lstrcpyA(g_setup.installDir, "D:\\Prog\\");
    {
        // The block ends this answerer before the second run makes its own.
        BoxAnswerer answer;
        EXPECT_EQ(instSetupRegKeysAndAccesses(), 1);
        EXPECT_TRUE(answer.boxes().empty());
    }
    Value v = valueOf("ServerPath");
    EXPECT_EQ(v.result, ERROR_SUCCESS);
    EXPECT_EQ(v.type, (DWORD)REG_SZ);
    EXPECT_EQ(v.data, std::string("D:\\Prog\\", 9)); // with its terminator
    // No subkeys and exactly one value, so the step has left nothing else behind.
    EXPECT_EQ(countsOfKey(), std::make_pair(0, 1));
    std::vector<BYTE> dacl = daclOfKey();
    ASSERT_FALSE(dacl.empty());

    // Again into another directory, over a value of someone else: only ours changes.
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, KEY_SET_VALUE, &key), 0);
    ASSERT_EQ(RegSetValueExA(key, "Other", 0, REG_SZ, (const BYTE*)"x", 2), 0);
    RegCloseKey(key);
    lstrcpyA(g_setup.installDir, "C:\\Program Files\\QZ Server\\");
    BoxAnswerer answer;
    EXPECT_EQ(instSetupRegKeysAndAccesses(), 1);
    EXPECT_TRUE(answer.boxes().empty());
    // 27 characters and the terminator. The new path is longer than the first, so a leftover of
    // the old data or an old length would show.
    EXPECT_EQ(valueOf("ServerPath").data, std::string("C:\\Program Files\\QZ Server\\", 28));
    EXPECT_EQ(valueOf("Other").data, std::string("x", 2));
    EXPECT_EQ(countsOfKey(), std::make_pair(0, 2));
    // The second run finds the key already there and must end with the same descriptor, byte for
    // byte.
    EXPECT_EQ(daclOfKey(), dacl);

    // The reader of the next run finds it.
    EXPECT_EQ(setupFindPrevInstallation(), 1);
    EXPECT_STREQ(g_setup.prevInstallDir, "C:\\Program Files\\QZ Server\\");
}

TEST_F(Registry, ValueNamedByThePackage)
{
    std::string ini = tempPath("qz_registry_test.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("Info", "RegBasePath", "QzServerDir", ini.c_str()));
    lstrcpyA(g_setup.descriptionIni, ini.c_str());
    setupReadRegBasePath();
    // With section, key and text null nothing is written; the call flushes the cached copy of the
    // ini before the file is deleted.
    WritePrivateProfileStringA(0, 0, 0, ini.c_str());
    DeleteFileA(ini.c_str());
    // Must hold before going on: the fixture had put "ServerPath" here, and the checks below rest
    // on the name having been replaced.
    ASSERT_STREQ(g_setup.regBasePath, "QzServerDir");

    lstrcpyA(g_setup.installDir, "D:\\Prog\\");
    EXPECT_EQ(instSetupRegKeysAndAccesses(), 1);
    EXPECT_EQ(valueOf("QzServerDir").data, std::string("D:\\Prog\\", 9));
    EXPECT_EQ(valueOf("ServerPath").result, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(setupFindPrevInstallation(), 1);
    EXPECT_STREQ(g_setup.prevInstallDir, "D:\\Prog\\");
}

// Only a single letter followed by "$" and a backslash counts as a drive share: "\\host\D$\Prog\"
// becomes "D:\Prog\", while "DD$", "1$" and "D$" without the backslash are refused. A refused path
// stays as it was; a local or empty one counts as success and is not changed either.
TEST_F(Registry, AdminShareToLocalPath)
{
    struct {
        const char* path;
        int result;
        const char* after;
    } cases[] = {
        {"\\\\host\\D$\\Prog\\", 1, "D:\\Prog\\"},
        {"\\\\host\\d$\\", 1, "d:\\"},
        {"\\\\host\\share\\x", 0, "\\\\host\\share\\x"},
        {"\\\\host\\DD$\\x", 0, "\\\\host\\DD$\\x"},
        {"\\\\host\\1$\\x", 0, "\\\\host\\1$\\x"},
        {"\\\\host\\D$", 0, "\\\\host\\D$"},
        {"\\\\host", 0, "\\\\host"},
        {"D:\\x", 1, "D:\\x"},
        {"", 1, ""},
    };
    for (const auto& c : cases) {
        // The conversion works in place, so the literal is copied into a writable buffer first.
        char path[SETUP_PATH_SIZE];
        lstrcpyA(path, c.path);
        EXPECT_EQ(setupAdminShareToLocalPath(path), c.result) << c.path;
        EXPECT_STREQ(path, c.after) << c.path;
    }
}

// In network mode the value holds the path as the target machine sees it.
TEST_F(Registry, NetworkModeWritesTheTargetsOwnPath)
{
    g_setup.networkMode = 1;
    g_setup.registryRoot = HKEY_LOCAL_MACHINE; // the remote registry of the machine itself
    // The value has no host in it, so the reader needs this name to turn "D:\Prog\" back into
    // "\\host\D$\Prog\".
    lstrcpyA(g_setup.remoteMachine, "\\\\host");
    lstrcpyA(g_setup.installDir, "\\\\host\\D$\\Prog\\");
    BoxAnswerer answer;
    EXPECT_EQ(instSetupRegKeysAndAccesses(), 1);
    EXPECT_TRUE(answer.boxes().empty());
    EXPECT_EQ(valueOf("ServerPath").data, std::string("D:\\Prog\\", 9));
    EXPECT_EQ(setupFindPrevInstallation(), 1); // read back in the administrator's form
    EXPECT_STREQ(g_setup.prevInstallDir, "\\\\host\\D$\\Prog\\");
}

TEST_F(Registry, FailuresWriteNoValue)
{
    struct {
        int networkMode;
        const char* installDir;
        HKEY root;
        int english;
        const char* message;
        // Whether the key exists after the failure. The path is refused only once the key has been
        // made, which leaves it empty (0, 0); with a bad root there is no key at all (-1, -1).
        int keyMade;
    } cases[] = {
        {1, "\\\\host\\share\\Prog\\", HKEY_LOCAL_MACHINE, 1, "instSetupRegKeysAndAccesses(): wrong server path format!", 1},
        {1, "\\\\host\\share\\Prog\\", HKEY_LOCAL_MACHINE, 0, "instSetupRegKeysAndAccesses(): wrong server path format!", 1},
        {0, "D:\\Prog\\", (HKEY)(ULONG_PTR)0x1234, 1, "instSetupRegKeysAndAccesses(): cannot create key!", 0},
    };
    for (const auto& c : cases) {
        // The path cases leave an empty key behind, which would spoil the count of the case after
        // them.
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY);
        g_setup.networkMode = c.networkMode;
        g_setup.registryRoot = c.root;
        g_setup.english = c.english;
        lstrcpyA(g_setup.installDir, c.installDir);
        BoxAnswerer answer;
        EXPECT_EQ(instSetupRegKeysAndAccesses(), 0) << c.message;
        auto boxes = answer.boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.message;
        EXPECT_EQ(boxes[0].text, c.message);
        // Only the caption follows the language; the message is the same English text in both.
        EXPECT_EQ(boxes[0].caption, c.english ? "Installation error (QZ Test)." : "Ошибка при установке QZ Test.");
        EXPECT_EQ(countsOfKey(), c.keyMade ? std::make_pair(0, 0) : std::make_pair(-1, -1)) << c.message;
    }
}

// Everyone reads the key, nobody but administrators, the system and its
// creator changes it, also where an earlier version had left it open to all.
// Wine keeps the DACL that RegSetKeySecurity gives exactly as given, generic
// rights unmapped (Windows maps them to key rights, so masks are compared
// mapped); the SECURITY_ATTRIBUTES of RegCreateKeyExA it ignores: a new key
// gets Wine's own DACL (Users read, Administrators full), which is why the
// rule set afterwards matters there even for a new key.
TEST_F(Registry, KeyOpenToEveryoneForReadingOnly)
{
    const DWORD kWrite = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = 0;
    ASSERT_TRUE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    PACL rule = 0, open = 0;
    BOOL present, defaulted;
    // Both ACL pointers lead into g_setup, so its state must not be reset before the loop is done.
    GetSecurityDescriptorDacl(&g_setup.secReadForAll.descriptor, &present, &rule, &defaulted);
    GetSecurityDescriptorDacl(&g_setup.secAllAccess.descriptor, &present, &open, &defaulted);
    ASSERT_TRUE(rule && open);
    struct {
        int windowsNt;
        bool planted;
        PACL expected;
        const char* label;
    } cases[] = {
        {1, false, rule, "new key"},
        {1, true, rule, "key of an earlier version"},
        {0, true, open, "outside the NT family the key is left as it is"},
    };
    lstrcpyA(g_setup.installDir, "D:\\Prog\\");
    for (const auto& c : cases) {
        RegDeleteKeyA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY);
        if (c.planted)
            plantOpenKey();
        g_setup.windowsNt = c.windowsNt;
        BoxAnswerer answer;
        EXPECT_EQ(instSetupRegKeysAndAccesses(), 1) << c.label;
        EXPECT_TRUE(answer.boxes().empty()) << c.label;
        std::vector<BYTE> descriptor = daclOfKey();
        PACL acl = daclIn(descriptor);
        ASSERT_TRUE(acl) << c.label;
        // Checked first because the loop takes entry i from both lists. Entries are compared in
        // order, which matters in an ACL.
        ASSERT_EQ(acl->AceCount, c.expected->AceCount) << c.label;
        DWORD everyoneRights = 0;
        for (DWORD i = 0; i < acl->AceCount; i++) {
            ACCESS_ALLOWED_ACE *got = 0, *want = 0;
            ASSERT_TRUE(GetAce(acl, i, (void**)&got) && GetAce(c.expected, i, (void**)&want));
            EXPECT_EQ(got->Header.AceType, want->Header.AceType) << c.label << " ACE " << i;
            EXPECT_EQ(got->Header.AceFlags, want->Header.AceFlags) << c.label << " ACE " << i;
            EXPECT_EQ(keyRights(got->Mask), keyRights(want->Mask)) << c.label << " ACE " << i;
            EXPECT_TRUE(EqualSid(&got->SidStart, &want->SidStart)) << c.label << " ACE " << i;
            // Only allowing entries grant rights, and Everyone may have more than one, so their
            // masks are added up.
            if (got->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && EqualSid(&got->SidStart, everyone))
                everyoneRights |= keyRights(got->Mask);
        }
        // On NT not one changing right may be left to Everyone; outside it the planted key must
        // still grant every one of them.
        EXPECT_EQ(everyoneRights & kWrite, c.windowsNt ? 0u : kWrite) << c.label;
        EXPECT_EQ(everyoneRights & KEY_READ, (DWORD)KEY_READ) << c.label;
    }
    FreeSid(everyone);
}
} // namespace
