// Security kinds: the DACLs read back ACE by ACE, and applied to real files.
#include "support.h"
#include "engine/paths.h"
#include "security/security.h"
#include <sddl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
struct ExpectedAce {
    const char* sid;
    DWORD mask;
    BYTE flags;
};

std::string sidText(PSID sid)
{
    char* text = 0;
    if (!ConvertSidToStringSidA(sid, &text))
        return "?";
    std::string out = text;
    LocalFree(text);
    return out;
}

// Compares a DACL with the expected ACEs, all access-allowed, in this order.
void expectDacl(PACL acl, const std::vector<ExpectedAce>& expected, const char* label)
{
    ASSERT_TRUE(acl) << label;
    ASSERT_EQ(acl->AceCount, expected.size()) << label;
    for (size_t i = 0; i < expected.size(); i++) {
        ACCESS_ALLOWED_ACE* ace = 0;
        ASSERT_TRUE(GetAce(acl, i, (void**)&ace)) << label;
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << label << " ACE " << i;
        EXPECT_EQ(ace->Header.AceFlags, expected[i].flags) << label << " ACE " << i;
        EXPECT_EQ(ace->Mask, expected[i].mask) << label << " ACE " << i;
        EXPECT_EQ(sidText(&ace->SidStart), expected[i].sid) << label << " ACE " << i;
    }
}

const std::vector<ExpectedAce> kAllAccess = {
    {"S-1-1-0", GENERIC_ALL, 0}, {"S-1-5-32-544", GENERIC_ALL, 0},
    {"S-1-5-18", GENERIC_ALL, 0}, {"S-1-3-0", GENERIC_ALL, 0}};
const std::vector<ExpectedAce> kReadForAll = {
    {"S-1-1-0", 0xA0000000, 0}, {"S-1-5-32-544", GENERIC_ALL, 0},
    {"S-1-5-18", GENERIC_ALL, 0}, {"S-1-3-0", GENERIC_ALL, 0}};
const std::vector<ExpectedAce> kDirTree = {
    {"S-1-1-0", 0x001200A9, 3}, {"S-1-5-32-544", 0x001F03FF, 3},
    {"S-1-5-18", 0x001F03FF, 3}, {"S-1-3-0", 0x001F03FF, 3}};

PACL daclOf(SECURITY_DESCRIPTOR* descriptor)
{
    BOOL present = FALSE, defaulted = TRUE;
    PACL acl = 0;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present)
        return 0;
    EXPECT_FALSE(defaulted);
    return acl;
}

class Security : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(secBuildTemplates(), 1); }
};

TEST_F(Security, KindsHoldTheirAcesInOrder)
{
    struct {
        SecurityKind* kind;
        const std::vector<ExpectedAce>* aces;
        const char* label;
    } kinds[] = {{&g_setup.secAllAccess, &kAllAccess, "all access"},
                 {&g_setup.secReadForAll, &kReadForAll, "read for all"},
                 {&g_setup.secDirTree, &kDirTree, "directory tree"}};
    for (const auto& k : kinds) {
        EXPECT_EQ(k.kind->attributes.nLength, sizeof(SECURITY_ATTRIBUTES));
        EXPECT_EQ(k.kind->attributes.lpSecurityDescriptor, &k.kind->descriptor);
        EXPECT_FALSE(k.kind->attributes.bInheritHandle);
        EXPECT_TRUE(IsValidSecurityDescriptor(&k.kind->descriptor)) << k.label;
        PACL acl = daclOf(&k.kind->descriptor);
        expectDacl(acl, *k.aces, k.label);
        ASSERT_TRUE(acl);
        EXPECT_EQ(acl->AclSize, 92) << k.label; // exact: header and four ACEs with their SIDs
        EXPECT_EQ(acl->AclRevision, ACL_REVISION);
        PSID owner = (PSID)1;
        BOOL defaulted;
        GetSecurityDescriptorOwner(&k.kind->descriptor, &owner, &defaulted);
        EXPECT_EQ(owner, nullptr) << k.label;
    }
}

TEST_F(Security, SecondBuildKeepsTheFirstOutcome)
{
    PACL before = daclOf(&g_setup.secDirTree.descriptor);
    EXPECT_EQ(secBuildTemplates(), 1);
    EXPECT_EQ(daclOf(&g_setup.secDirTree.descriptor), before); // not built again
    g_setup.securityReady = -1;
    EXPECT_EQ(secBuildTemplates(), 0);
    g_setup.securityReady = 1;
}

TEST_F(Security, AclBuilderLimits)
{
    AceTemplate many[65];
    for (AceTemplate& t : many)
        t = secAllAccessAces[0];
    EXPECT_EQ(secBuildAcl(many, 0), nullptr);
    EXPECT_EQ(secBuildAcl(many, 65), nullptr);
    PACL acl = secBuildAcl(many, 64);
    ASSERT_TRUE(acl);
    EXPECT_EQ(acl->AceCount, 64);
    LocalFree(acl);

    AceTemplate noSub = {5, {SEC_NO_SUBAUTHORITY, 1, 2, 3, 4, 5, 6, 7}, 1, GENERIC_READ, 0};
    AceTemplate pair[2] = {secAllAccessAces[1], noSub};
    EXPECT_EQ(secBuildAcl(pair, 2), nullptr);

    AceTemplate eight = {5, {21, 1, 2, 3, 4, 5, 6, 7}, 0, GENERIC_WRITE, 2};
    acl = secBuildAcl(&eight, 1);
    ASSERT_TRUE(acl);
    ACCESS_DENIED_ACE* ace = 0;
    ASSERT_TRUE(GetAce(acl, 0, (void**)&ace));
    EXPECT_EQ(ace->Header.AceType, ACCESS_DENIED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags, 2);
    EXPECT_EQ(sidText(&ace->SidStart), "S-1-5-21-1-2-3-4-5-6-7");
    EXPECT_EQ(acl->AclSize, 8 + 8 + 8 + 4 * 8);
    LocalFree(acl);
}

// Wine keeps no file security descriptors of its own: it turns the DACL
// into the Unix mode and derives the DACL it reports from that mode. What
// survives the round trip is whether Everyone may write, so that is checked.
TEST_F(Security, KindsAppliedToRealFilesReadBack)
{
    char temp[MAX_PATH], top[MAX_PATH], dir[MAX_PATH], file[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    wsprintfA(top, "%sqz_security_test", temp);
    wsprintfA(dir, "%s\\tree", top);
    wsprintfA(file, "%s\\installed.dll", dir);
    DeleteTree(top);
    ASSERT_EQ(CreateDirectoryPath(dir), 1); // created under the directory-tree kind
    HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    DWORD dirMask = everyoneMask(dir);
    EXPECT_EQ(dirMask & FILE_GENERIC_READ & ~SYNCHRONIZE, FILE_GENERIC_READ & ~SYNCHRONIZE);
    EXPECT_EQ(dirMask & (FILE_WRITE_DATA | FILE_APPEND_DATA), 0u) << std::hex << dirMask;

    struct {
        SecurityKind* kind;
        bool everyoneWrites;
    } steps[] = {{&g_setup.secAllAccess, true}, {&g_setup.secReadForAll, false}, {&g_setup.secAllAccess, true},
                 {&g_setup.secDirTree, false}};
    for (const auto& step : steps) {
        ASSERT_TRUE(SetFileSecurityA(file, DACL_SECURITY_INFORMATION, &step.kind->descriptor));
        DWORD mask = everyoneMask(file);
        EXPECT_NE(mask & FILE_READ_DATA, 0u) << std::hex << mask;
        EXPECT_EQ((mask & FILE_WRITE_DATA) != 0, step.everyoneWrites) << std::hex << mask;
    }
    EXPECT_TRUE(DeleteTree(top));
}
} // namespace
