// Security kinds: the DACLs read back ACE by ACE, and applied to real files.
#include "support.h"
#include "base/paths.h"
#include "security/security.h"
#include "engine/paths.h"
#include <sddl.h>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace {
// Tests the permission templates that the setup builds and the rules by which it judges a
// directory's owner and DACL. The first group builds the templates once, reads their descriptors
// back entry by entry, then applies them to a file on disk. The second group feeds descriptors
// written as SDDL text to the checks and compares verdict, decision and named account. The first
// group shares the templates and the ready flag in g_setup, so a test that changes the flag must
// put it back before the next one runs.
struct ExpectedAce {
    const char* sid;
    DWORD mask;
    BYTE flags;
};

// Copies the text into a std::string so that the buffer allocated by the API can be freed here. A
// SID that cannot be converted gives "?", which matches none of the expected SIDs, so the
// comparison fails instead of crashing.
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
    // A failed ASSERT leaves only this helper, not the calling test, so a caller that goes on to
    // use the ACL has to check the pointer itself.
    ASSERT_TRUE(acl) << label;
    ASSERT_EQ(acl->AceCount, expected.size()) << label;
    for (size_t i = 0; i < expected.size(); i++) {
        ACCESS_ALLOWED_ACE* ace = 0;
        ASSERT_TRUE(GetAce(acl, i, (void**)&ace)) << label;
        EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << label << " ACE " << i;
        EXPECT_EQ(ace->Header.AceFlags, expected[i].flags) << label << " ACE " << i;
        EXPECT_EQ(ace->Mask, expected[i].mask) << label << " ACE " << i;
        // SidStart is the first DWORD of a SID stored inside the ACE, so its address serves as the
        // PSID. It is valid only while the ACL lives.
        EXPECT_EQ(sidText(&ace->SidStart), expected[i].sid) << label << " ACE " << i;
    }
}

// The SIDs are Everyone, Administrators, Local System and Creator Owner, in the order in which the
// ACL must hold them.
const std::vector<ExpectedAce> kAllAccess = {
    {"S-1-1-0", GENERIC_ALL, 0}, {"S-1-5-32-544", GENERIC_ALL, 0},
    {"S-1-5-18", GENERIC_ALL, 0}, {"S-1-3-0", GENERIC_ALL, 0}};
// 0xA0000000 is GENERIC_READ (0x80000000) plus GENERIC_EXECUTE (0x20000000), so Everyone differs
// from the list above only in lacking write and full access.
const std::vector<ExpectedAce> kReadForAll = {
    {"S-1-1-0", 0xA0000000, 0}, {"S-1-5-32-544", GENERIC_ALL, 0},
    {"S-1-5-18", GENERIC_ALL, 0}, {"S-1-3-0", GENERIC_ALL, 0}};
// Flags 3 is OBJECT_INHERIT_ACE (1) plus CONTAINER_INHERIT_ACE (2): files and subdirectories
// created below inherit these entries. 0x001200A9 is the file-specific form of read and execute.
const std::vector<ExpectedAce> kDirTree = {
    {"S-1-1-0", 0x001200A9, 3}, {"S-1-5-32-544", 0x001F03FF, 3},
    {"S-1-5-18", 0x001F03FF, 3}, {"S-1-3-0", 0x001F03FF, 3}};

// Returns null both when the query fails and when the descriptor has no DACL. The pointer refers
// to the descriptor's own ACL, so the caller must not free it.
PACL daclOf(SECURITY_DESCRIPTOR* descriptor)
{
    // Starts as TRUE so that the check below passes only if the call really cleared it.
    BOOL present = FALSE, defaulted = TRUE;
    PACL acl = 0;
    if (!GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted) || !present)
        return 0;
    EXPECT_FALSE(defaulted);
    return acl;
}

class Security : public testing::Test {
protected:
    // Runs once before the first test of the group. The tests rely on the templates built here and
    // do not build them for themselves.
    static void SetUpTestSuite() { ASSERT_EQ(secBuildTemplates(), 1); }
};

TEST_F(Security, KindsHoldTheirAcesInOrder)
{
    struct {
        SecurityKind* kind;
        const std::vector<ExpectedAce>* aces;
        const char* label;
        const char* owner; // null: none, the creator's default
        bool isProtected;  // no entry is inherited from where it is put
    } kinds[] = {{&g_setup.secAllAccess, &kAllAccess, "all access", 0, false},
                 {&g_setup.secReadForAll, &kReadForAll, "read for all", 0, false},
                 {&g_setup.secDirTree, &kDirTree, "directory tree", "S-1-5-32-544", true}};
    for (const auto& k : kinds) {
        EXPECT_EQ(k.kind->attributes.nLength, sizeof(SECURITY_ATTRIBUTES));
        // The attributes must point at the descriptor in the same structure; a copied SecurityKind
        // would still point at the original's descriptor and fail here.
        EXPECT_EQ(k.kind->attributes.lpSecurityDescriptor, &k.kind->descriptor);
        EXPECT_FALSE(k.kind->attributes.bInheritHandle);
        EXPECT_TRUE(IsValidSecurityDescriptor(&k.kind->descriptor)) << k.label;
        PACL acl = daclOf(&k.kind->descriptor);
        expectDacl(acl, *k.aces, k.label);
        // Repeats the null check of expectDacl, whose ASSERT cannot stop this test, before the ACL
        // is dereferenced.
        ASSERT_TRUE(acl);
        // The header takes 8 bytes. An ACE takes 8 plus its SID, which is 8 plus 4 per
        // subauthority: 20 for the SIDs with one subauthority, 24 for S-1-5-32-544 with two. So 8
        // + 20 + 24 + 20 + 20 = 92.
        EXPECT_EQ(acl->AclSize, 92) << k.label; // exact: header and four ACEs with their SIDs
        EXPECT_EQ(acl->AclRevision, ACL_REVISION);
        // A non-null start value shows that the call itself stored null for a descriptor without
        // an owner.
        PSID owner = (PSID)1;
        BOOL defaulted;
        GetSecurityDescriptorOwner(&k.kind->descriptor, &owner, &defaulted);
        EXPECT_EQ(owner ? sidText(owner) : "none", k.owner ? k.owner : "none") << k.label;
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(&k.kind->descriptor, &control, &revision));
        // A protected DACL takes no inheritable entries from the parent directory; only the
        // directory-tree kind is expected to have this bit.
        EXPECT_EQ((control & SE_DACL_PROTECTED) != 0, k.isProtected) << k.label;
    }
}

TEST_F(Security, SecondBuildKeepsTheFirstOutcome)
{
    // The address is kept, not the contents: a rebuild would produce equal entries, but in a newly
    // allocated ACL.
    PACL before = daclOf(&g_setup.secDirTree.descriptor);
    EXPECT_EQ(secBuildTemplates(), 1);
    EXPECT_EQ(daclOf(&g_setup.secDirTree.descriptor), before); // not built again
    // Stands for an earlier build that failed. The next call must report 0 from the flag alone,
    // without trying again.
    g_setup.securityReady = -1;
    EXPECT_EQ(secBuildTemplates(), 0);
    // The suite setup does not run again, so a flag left at -1 would carry over into the tests
    // that follow.
    g_setup.securityReady = 1;
}

TEST_F(Security, AclBuilderLimits)
{
    // One entry more than the builder accepts, so both sides of the limit are tested: 64 entries
    // pass, 65 and 0 give null.
    AceTemplate many[65];
    for (AceTemplate& t : many)
        t = secAllAccessAces[0];
    EXPECT_EQ(secBuildAcl(many, 0), nullptr);
    EXPECT_EQ(secBuildAcl(many, 65), nullptr);
    PACL acl = secBuildAcl(many, 64);
    ASSERT_TRUE(acl);
    EXPECT_EQ(acl->AceCount, 64);
    // The returned ACL belongs to the caller and is released with LocalFree.
    LocalFree(acl);

    // The first subauthority slot holds the end marker, so this SID would have no subauthority at
    // all, and the values after the marker do not count.
    AceTemplate noSub = {5, {SEC_NO_SUBAUTHORITY, 1, 2, 3, 4, 5, 6, 7}, 1, GENERIC_READ, 0};
    // The valid entry comes first, to show that one bad entry makes the whole build fail and no
    // partial ACL is returned.
    AceTemplate pair[2] = {secAllAccessAces[1], noSub};
    EXPECT_EQ(secBuildAcl(pair, 2), nullptr);

    // Uses all eight subauthority slots, so no end marker follows. The 0 after them asks for a
    // denying entry, and the final 2 becomes the ACE's inheritance flags.
    AceTemplate eight = {5, {21, 1, 2, 3, 4, 5, 6, 7}, 0, GENERIC_WRITE, 2};
    acl = secBuildAcl(&eight, 1);
    ASSERT_TRUE(acl);
    ACCESS_DENIED_ACE* ace = 0;
    ASSERT_TRUE(GetAce(acl, 0, (void**)&ace));
    EXPECT_EQ(ace->Header.AceType, ACCESS_DENIED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags, 2);
    EXPECT_EQ(sidText(&ace->SidStart), "S-1-5-21-1-2-3-4-5-6-7");
    // ACL header 8, ACE header and mask 8, fixed part of the SID 8, and eight subauthorities of 4
    // bytes: 56 in all.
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
    // GetTempPathA returns a path that ends in a backslash, so none is added before the name.
    wsprintfA(top, "%sqz_security_test", temp);
    wsprintfA(dir, "%s\\tree", top);
    wsprintfA(file, "%s\\installed.dll", dir);
    // Clears what an interrupted earlier run may have left, so that the directories are newly
    // created and get their DACL in this run.
    DeleteTree(top);
    ASSERT_EQ(CreateDirectoryPath(dir), 1); // created under the directory-tree kind
    HANDLE h = CreateFileA(file, GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The file was opened without sharing; the handle must be closed before the tree can be
    // deleted at the end.
    CloseHandle(h);

    DWORD dirMask = everyoneMask(dir);
    // SYNCHRONIZE is taken out of both sides, so its absence from the reported mask does not fail
    // the test.
    EXPECT_EQ(dirMask & FILE_GENERIC_READ & ~SYNCHRONIZE, FILE_GENERIC_READ & ~SYNCHRONIZE);
    EXPECT_EQ(dirMask & (FILE_WRITE_DATA | FILE_APPEND_DATA), 0u) << std::hex << dirMask;

    // From the second step on, the expected answer is the opposite of the one before, so a call
    // that succeeds without changing anything is noticed.
    struct {
        SecurityKind* kind;
        bool everyoneWrites;
    } steps[] = {{&g_setup.secAllAccess, true}, {&g_setup.secReadForAll, false}, {&g_setup.secAllAccess, true},
                 {&g_setup.secDirTree, false}};
    for (const auto& step : steps) {
        // Only the DACL is applied: the owner that the directory-tree descriptor also carries is
        // ignored under this flag.
        ASSERT_TRUE(SetFileSecurityA(file, DACL_SECURITY_INFORMATION, &step.kind->descriptor));
        DWORD mask = everyoneMask(file);
        EXPECT_NE(mask & FILE_READ_DATA, 0u) << std::hex << mask;
        EXPECT_EQ((mask & FILE_WRITE_DATA) != 0, step.everyoneWrites) << std::hex << mask;
    }
    EXPECT_TRUE(DeleteTree(top));
}

// The ownership rule on descriptors written as SDDL: "self" is the account
// running the setup, "other" another user of the machine.
const char kSelf[] = "S-1-5-21-7-8-9-1001";
// Differs from kSelf only in the last subauthority, so a comparison that stops at the machine part
// would take the two for the same account.
const char kOther[] = "S-1-5-21-7-8-9-1002";
// The SID of the TrustedInstaller service, which owns many Windows system files.
const char kInstaller[] = "S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// Turns the placeholders into SIDs: "O:self" becomes "O:S-1-5-21-7-8-9-1001". Each loop ends
// because no SID contains a placeholder word; the text must not use these words for anything else.
std::string fill(std::string text)
{
    for (size_t at; (at = text.find("self")) != std::string::npos;)
        text.replace(at, 4, kSelf);
    for (size_t at; (at = text.find("other")) != std::string::npos;)
        text.replace(at, 5, kOther);
    for (size_t at; (at = text.find("installer")) != std::string::npos;)
        text.replace(at, 9, kInstaller);
    return text;
}

// The verdict and the account it names ("" for ok, "none" for no SID).
std::pair<int, std::string> judge(const std::string& sddl)
{
    PSECURITY_DESCRIPTOR sd = 0;
    PSID self = 0;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(fill(sddl).c_str(), SDDL_REVISION_1, &sd, 0))
        << sddl;
    EXPECT_TRUE(ConvertStringSidToSidA(kSelf, &self));
    // Starts non-null so that "none" can only come from a null that the check stored.
    PSID offender = (PSID)1;
    int verdict = secCheckDirectoryOwnership(sd, self, &offender);
    // The text is taken before the frees below, since the offender may point into the descriptor.
    std::string who = verdict == SEC_OWNERSHIP_OK ? "" : offender ? sidText(offender) : "none";
    LocalFree(sd);
    LocalFree(self);
    return {verdict, who};
}

// Full access for Administrators and Local System, inherited by files and subdirectories. Put
// before a case's own entries, it must not affect the verdict.
const char kTrusted[] = "(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

TEST(Ownership, OwnerOfTheDirectory)
{
    // Creator Owner is refused as an owner, although the next test accepts entries that grant it
    // rights. A descriptor without an owner is refused too, with no account to name.
    struct {
        const char* owner;
        int verdict;
        const char* named;
    } cases[] = {
        {"O:BA", SEC_OWNERSHIP_OK, ""},
        {"O:SY", SEC_OWNERSHIP_OK, ""},
        {"O:self", SEC_OWNERSHIP_OK, ""},
        {"O:installer", SEC_OWNERSHIP_OK, ""},
        {"O:other", SEC_OWNERSHIP_OWNER, kOther},
        {"O:BU", SEC_OWNERSHIP_OWNER, "S-1-5-32-545"},
        {"O:WD", SEC_OWNERSHIP_OWNER, "S-1-1-0"},
        {"O:CO", SEC_OWNERSHIP_OWNER, "S-1-3-0"},
        {"", SEC_OWNERSHIP_OWNER, "none"},
    };
    for (const auto& c : cases) {
        std::string sddl = std::string(c.owner) + "D:" + kTrusted;
        EXPECT_EQ(judge(sddl), std::make_pair(c.verdict, std::string(fill(c.named)))) << sddl;
    }
}

// Every right that lets its holder change the directory, for each kind of
// other account; the same entry for a trusted account passes.
TEST(Ownership, EachWriteRightForEachOtherAccount)
{
    const DWORD rights[] = {FILE_WRITE_DATA, FILE_APPEND_DATA, FILE_WRITE_EA, FILE_WRITE_ATTRIBUTES, DELETE,
                            FILE_DELETE_CHILD, WRITE_DAC, WRITE_OWNER, GENERIC_WRITE, GENERIC_ALL};
    const char* others[][2] = {{"WD", "S-1-1-0"}, {"BU", "S-1-5-32-545"}, {"AU", "S-1-5-11"}, {"other", kOther}};
    const char* trusted[] = {"BA", "SY", "self", "installer", "CO", "OW"};
    for (DWORD right : rights) {
        char mask[16];
        // The read bits are added so that the right must be found within a larger mask:
        // FILE_WRITE_DATA gives 0x2 | 0x120089 = 0x12008b.
        wsprintfA(mask, "0x%lx", right | FILE_GENERIC_READ);
        for (const auto& other : others) {
            std::string sddl = std::string("O:BAD:") + kTrusted + "(A;OICI;" + mask + ";;;" + other[0] + ")";
            EXPECT_EQ(judge(sddl), std::make_pair((int)SEC_OWNERSHIP_ACCESS, std::string(other[1]))) << sddl;
        }
        for (const char* trustee : trusted) {
            std::string sddl = std::string("O:BAD:") + "(A;OICI;" + mask + ";;;" + trustee + ")";
            EXPECT_EQ(judge(sddl).first, SEC_OWNERSHIP_OK) << sddl;
        }
    }
}

TEST(Ownership, KindsOfEntries)
{
    // In the case of the first offender, Everyone's read entry passes, 0x40 (FILE_DELETE_CHILD)
    // makes "other" the offender, and the later full access for Users is not reached.
    struct {
        const char* what;
        const char* dacl;
        int verdict;
        const char* named;
    } cases[] = {
        {"read and execute for everyone", "(A;OICI;0x1200a9;;;WD)(A;;GRGX;;;BU)", SEC_OWNERSHIP_OK, ""},
        {"read attributes and security", "(A;;0x20080;;;AU)", SEC_OWNERSHIP_OK, ""},
        {"denied writes", "(D;OICI;FA;;;WD)(D;;GW;;;other)", SEC_OWNERSHIP_OK, ""},
        {"an empty DACL grants nothing", "", SEC_OWNERSHIP_OK, ""},
        // What only new entries inherit does not apply here: creator owner
        // and users' writes on new subfolders alike (the run's own get a
        // protected DACL of their own).
        {"inherit-only for creator owner", "(A;OICIIO;FA;;;CO)", SEC_OWNERSHIP_OK, ""},
        {"inherit-only write for users", "(A;CIIO;0x116;;;BU)(A;OIIO;FA;;;other)", SEC_OWNERSHIP_OK, ""},
        // An entry inherited from the parent applies as much as its own.
        {"inherited modify", "(A;OICIID;0x1301bf;;;AU)", SEC_OWNERSHIP_ACCESS, "S-1-5-11"},
        {"inherited and inheriting", "(A;OICIID;FA;;;BA)(A;CIID;0x4;;;BU)", SEC_OWNERSHIP_ACCESS, "S-1-5-32-545"},
        {"a denial does not excuse a later grant", "(D;;FA;;;BU)(A;;0x2;;;BU)", SEC_OWNERSHIP_ACCESS,
         "S-1-5-32-545"},
        {"the first offender is named", "(A;;0x1200a9;;;WD)(A;;0x40;;;other)(A;;FA;;;BU)", SEC_OWNERSHIP_ACCESS,
         kOther},
    };
    for (const auto& c : cases) {
        // The verdict must depend on the entries alone, so each case is repeated with a plain, a
        // protected and an auto-inherited DACL.
        for (const char* control : {"", "P", "AI"}) {
            std::string sddl = std::string("O:SYD:") + control + kTrusted + c.dacl;
            EXPECT_EQ(judge(sddl), std::make_pair(c.verdict, fill(c.named))) << c.what << ": " << sddl;
        }
    }
}

// Without a DACL everyone may do everything: a null one, or none at all.
TEST(Ownership, NoDaclGrantsEveryoneEverything)
{
    // The SDDL has no "D:" part, so the descriptor has no DACL at all; the null DACL is built by
    // hand below.
    EXPECT_EQ(judge("O:BA"), std::make_pair((int)SEC_OWNERSHIP_ACCESS, std::string("S-1-1-0")));
    SECURITY_DESCRIPTOR sd;
    PSID admins = 0, offender = 0;
    ASSERT_TRUE(ConvertStringSidToSidA("S-1-5-32-544", &admins));
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&sd, admins, FALSE));
    // Present but null, which Windows treats as full access for everyone, unlike an empty DACL,
    // which grants nothing.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, 0, FALSE));
    EXPECT_EQ(secCheckDirectoryOwnership(&sd, 0, &offender), SEC_OWNERSHIP_ACCESS);
    EXPECT_EQ(offender ? sidText(offender) : "none", "S-1-1-0");
    LocalFree(admins);
    // A null descriptor is reported as an ownership problem, not as acceptable.
    EXPECT_EQ(secCheckDirectoryOwnership(0, 0, &offender), SEC_OWNERSHIP_OWNER);
}

// refuse / mend / accept of an existing directory, by where it lies and what
// proves the installation the product's own, on descriptors as an earlier
// version, another user or an administrator left them.
TEST(Ownership, MendWhatIsProvenOursRefuseTheRest)
{
    enum { A = SEC_DIRECTORY_ACCEPT, M = SEC_DIRECTORY_MEND, R = SEC_DIRECTORY_REFUSE };
    // The five letters are the decisions on the way, then at the top and below it, with and
    // without proof. Inherited modify gives R, M, R, M, A: refused on the way, mended at a proven
    // top and below it, refused at an unproven top, accepted below one.
    struct {
        const char* what;
        const char* sddl;
        int way, topProven, topNot, belowProven, belowNot;
    } cases[] = {
        {"the protected rule of the setup", "O:BAD:P(A;OICI;0x1200a9;;;WD)(A;OICI;0x1f03ff;;;BA)(A;OICI;0x1f03ff;;;SY)",
         A, A, A, A, A},
        // Made at a drive root of Windows 6 without the protection.
        {"inherited modify for authenticated users", "O:BAD:AI(A;OICI;FA;;;BA)(A;OICIID;0x1301bf;;;AU)", R, M, R, M,
         A},
        {"owned by another user", "O:otherD:P(A;OICI;FA;;;BA)", R, M, R, A, A},
        // What an administrator or the product's library granted on the directory itself.
        {"an explicit grant for another user", "O:BAD:(A;OICI;FA;;;BA)(A;;0x116;;;other)", R, M, R, A, A},
        {"explicit and inherited", "O:BAD:AI(A;;0x2;;;BU)(A;OICIID;0x1301bf;;;AU)", R, M, R, A, A},
        {"no DACL, which grants everyone everything", "O:BA", R, M, R, A, A},
    };
    // Indexed by the decision, so the order must follow the values of the SEC_DIRECTORY constants.
    const char* names[] = {"accept", "mend", "refuse"};
    for (const auto& c : cases) {
        PSECURITY_DESCRIPTOR sd = 0;
        PSID self = 0;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA(fill(c.sddl).c_str(), SDDL_REVISION_1, &sd,
                                                                         0))
            << c.sddl;
        ASSERT_TRUE(ConvertStringSidToSidA(kSelf, &self));
        // Proof counts only when all three facts hold: each single 0 at the top must already lead
        // to the unproven result.
        struct {
            const char* where;
            int place;
            int proof[3]; // record, registry value, services
            int expected;
        } judged[] = {
            {"on the way, proven", SEC_PLACE_WAY, {1, 1, 1}, c.way},
            {"the installation directory, proven", SEC_PLACE_TOP, {1, 1, 1}, c.topProven},
            {"without the record", SEC_PLACE_TOP, {0, 1, 1}, c.topNot},
            {"the value names another", SEC_PLACE_TOP, {1, 0, 1}, c.topNot},
            {"a service elsewhere", SEC_PLACE_TOP, {1, 1, 0}, c.topNot},
            {"nothing proven", SEC_PLACE_TOP, {0, 0, 0}, c.topNot},
            {"below it, proven", SEC_PLACE_BELOW, {1, 1, 1}, c.belowProven},
            {"below it, without the record", SEC_PLACE_BELOW, {0, 1, 1}, c.belowNot},
        };
        for (const auto& j : judged) {
            SecDirectoryFacts facts = {j.place, j.proof[0], j.proof[1], j.proof[2]};
            int verdict = -1;
            PSID offender = (PSID)1;
            int decision = secJudgeDirectory(sd, self, &facts, &verdict, &offender);
            EXPECT_STREQ(names[decision], names[j.expected]) << c.what << ", " << j.where;
            // The verdict is OK exactly when the directory is accepted, even below the top, where
            // an owner refused elsewhere passes.
            EXPECT_EQ(verdict == SEC_OWNERSHIP_OK, decision == A) << c.what << ", " << j.where;
            if (decision != A) {
                EXPECT_NE(offender, (PSID)0) << c.what << ", " << j.where;
            }
        }
        int verdict = -1;
        PSID offender = 0;
        // Without facts the directory is judged as one on the way, where nothing is mended.
        EXPECT_EQ(secJudgeDirectory(sd, self, 0, &verdict, &offender), c.way) << c.what << ": no facts";
        LocalFree(sd);
        LocalFree(self);
    }
    // A descriptor that could not be read is never mended.
    SecDirectoryFacts proven = {SEC_PLACE_TOP, 1, 1, 1};
    int verdict = -1;
    PSID offender = 0;
    // Full proof is given on purpose, so the refusal can come only from the null descriptor.
    EXPECT_EQ(secJudgeDirectory(0, 0, &proven, &verdict, &offender), SEC_DIRECTORY_REFUSE);
}

TEST(Ownership, AccountNames)
{
    PSID sid = 0;
    char name[64];
    ASSERT_TRUE(ConvertStringSidToSidA(kOther, &sid));
    secAccountName(sid, name, sizeof name);
    EXPECT_STREQ(name, kOther); // no such account: the SID as text
    LocalFree(sid);
    ASSERT_TRUE(ConvertStringSidToSidA("S-1-1-0", &sid));
    secAccountName(sid, name, sizeof name);
    // Windows localizes this name, so the expected text holds where account names are English.
    EXPECT_STREQ(name, "Everyone");
    // A size of 4 leaves room for three characters and the terminator: the name is cut, not
    // refused.
    secAccountName(sid, name, 4);
    EXPECT_STREQ(name, "Eve");
    LocalFree(sid);
    secAccountName(0, name, sizeof name);
    EXPECT_STREQ(name, "?");
}
} // namespace
