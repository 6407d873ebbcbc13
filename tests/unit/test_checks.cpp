// Environment checks and the service manager on the real system under Wine.
#include "support.h"
#include "boxes.h"
#include "base/messages.h"
#include "security/security.h"
#include "package/package.h"
#include "services/services.h"
#include "driver/driver.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
class Checks : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(freshEnglishState(), 1);
    }
};

TEST_F(Checks, VersionOfTheRunningSystem)
{
    DWORD version = GetVersion();
    ASSERT_EQ(setupCheckWindowsVersion(), 1);
    EXPECT_EQ(g_setup.windowsNt, 1);
    EXPECT_EQ(g_setup.winMajor, version & 0xFF);
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    EXPECT_EQ(g_setup.target64Bit, wow64 ? 1 : 0);
    EXPECT_EQ(setupIsWow64(), g_setup.target64Bit);
    // The testbench's two machines: 32-bit XP, and Windows 7 where this program runs under WOW64.
    if (g_setup.winMajor == 5)
        EXPECT_EQ(g_setup.target64Bit, 0);
    else
        EXPECT_EQ(g_setup.target64Bit, 1);
}

TEST_F(Checks, AdministratorTokenWithHighIntegrityLevel)
{
    setupCheckWindowsVersion();
    HANDLE token;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_READ, &token));
    // Wine's token has the Administrators group; on Windows 7 it reports its
    // high integrity level for itself but lists no label among its groups,
    // and the level counts wherever it is found. Wine gives every process
    // this token, so a refused one cannot be made here.
    EXPECT_EQ(IsAdminsToken(token), 1);
    if (g_setup.winMajor >= 6) {
        union {
            TOKEN_MANDATORY_LABEL label;
            BYTE bytes[64];
        } level;
        DWORD needed = 0;
        ASSERT_TRUE(GetTokenInformation(token, TokenIntegrityLevel, &level, sizeof level, &needed));
        UCHAR count = *GetSidSubAuthorityCount(level.label.Label.Sid);
        EXPECT_EQ(*GetSidSubAuthority(level.label.Label.Sid, count - 1), 0x3000u);
    }
    CloseHandle(token);
    EXPECT_EQ(setupCheckAdminRights(), 1);
    g_setup.windowsNt = 0; // outside the NT family there is nothing to check
    EXPECT_EQ(setupIsProcessAdmin(), 1);
    EXPECT_EQ(setupCheckAdminRights(), 1);
}

// A second setup in this process meets the named objects as one in another
// process would: they exist, held by the first.
TEST_F(Checks, RunningEventIsHeldForTheWholeRun)
{
    const char* name = "QzServerSetupRunning";
    ASSERT_EQ(setupCreateRunningEvent(), 1);
    HANDLE probe = OpenEventA(SYNCHRONIZE, FALSE, name);
    EXPECT_TRUE(probe) << "the event went with the step that made it";
    if (probe)
        CloseHandle(probe);
    {
        BoxAnswerer answer;
        EXPECT_EQ(setupCreateRunningEvent(), 0); // the second setup: 104
        EXPECT_TRUE(answer.boxes().empty());     // refused silently
    }
    setupShutdown(0, 0);
    EXPECT_FALSE(OpenEventA(SYNCHRONIZE, FALSE, name));

    HANDLE held = CreateEventA(0, FALSE, FALSE, name); // a setup that started first
    ASSERT_TRUE(held);
    EXPECT_EQ(setupCreateRunningEvent(), 0);
    CloseHandle(held);
    EXPECT_EQ(setupCreateRunningEvent(), 1);
    setupReleaseRunLocks();
}

TEST_F(Checks, UnpackDirOfARunningSetupIsNeverCleared)
{
    const std::vector<std::string> refused = {"Installation error ().: Cannot create temporary directories!"};
    ASSERT_EQ(setupPrepareUnpackDir(), 1); // the first run
    const std::string dir = g_setup.unpackDir, file = dir + "\\server.pkf";
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, 0, CREATE_NEW, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    // A second local run: refused before it touches the directory. (A network
    // run, which the event does not keep out, goes to the disk's next slot:
    // NetworkRunsTakeTheNextFreeUnpackSlot.)
    {
        freshSetupState();
        g_setup.english = 1;
        ASSERT_EQ(secBuildTemplates(), 1);
        BoxAnswerer answer;
        EXPECT_EQ(setupPrepareUnpackDir(), 0);
        EXPECT_EQ(boxLines(answer.boxes()), refused);
        EXPECT_STREQ(g_setup.unpackDir, "");
        EXPECT_TRUE(isFile(file));
    }
    setupReleaseRunLocks(); // the first run ends (its exit step is below)

    // A place that cannot be made anew (a file in it held by someone) is
    // neither used nor removed at exit.
    HANDLE inUse = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(inUse, INVALID_HANDLE_VALUE);
    {
        BoxAnswerer answer;
        EXPECT_EQ(setupPrepareUnpackDir(), 0);
        EXPECT_EQ(boxLines(answer.boxes()), refused);
    }
    EXPECT_STREQ(g_setup.unpackDir, "");
    setupShutdown(106, 0);
    EXPECT_TRUE(isFile(file));
    CloseHandle(inUse);

    // Once nobody holds it, a run makes it anew and removes it at exit.
    ASSERT_EQ(setupPrepareUnpackDir(), 1);
    EXPECT_EQ(g_setup.unpackDir, dir);
    EXPECT_TRUE(isDir(dir));
    EXPECT_FALSE(isFile(file));
    setupShutdown(0, 0);
    EXPECT_FALSE(isDir(dir));
}

// Runs onto several machines from one workstation: a network run whose
// slot is held takes the next free one of the disk, with its own lock and
// directory; a held slot's directory is never touched, and a local run keeps
// to the first slot. The test holds the locks as other runs would.
TEST_F(Checks, NetworkRunsTakeTheNextFreeUnpackSlot)
{
    ASSERT_EQ(setupPrepareUnpackDir(), 1); // which disk the runs choose
    const char disk = g_setup.unpackDir[0];
    setupShutdown(0, 0);
    std::vector<std::string> locks, dirs;
    for (int slot = 0; slot < SETUP_UNPACK_SLOTS; slot++) {
        char lock[SETUP_UNPACK_LOCK_SIZE], dir[SETUP_PATH_SIZE];
        setupUnpackSlotNames(disk, slot, lock, dir);
        locks.push_back(lock);
        dirs.push_back(dir);
    }
    EXPECT_EQ(dirs[0], std::string(1, disk) + ":\\$QZSRVS$.TMP"); // the first run's place as ever
    EXPECT_EQ(dirs[1], std::string(1, disk) + ":\\$QZSRVS$1.TMP");
    for (size_t i = 0; i < dirs.size(); i++)
        for (size_t j = 0; j < i; j++) {
            EXPECT_NE(locks[i], locks[j]);
            EXPECT_NE(dirs[i], dirs[j]);
        }

    const std::vector<std::string> refused = {"Installation error ().: Cannot create temporary directories!"};
    struct Case {
        const char* what;
        int network;
        std::vector<int> held;
        int expected; // the slot the run gets; -1: refused (106)
    };
    std::vector<int> all;
    for (int slot = 0; slot < SETUP_UNPACK_SLOTS; slot++)
        all.push_back(slot);
    const Case cases[] = {
        {"network, the first slot held", 1, {0}, 1},
        {"network, the first free one between held ones", 1, {0, 1, 3}, 2},
        {"network, nothing held", 1, {}, 0},
        {"network, a later slot held only", 1, {2}, 0},
        {"network, every slot held", 1, all, -1},
        {"local, the first slot held", 0, {0}, -1},
        {"local, a later slot held only", 0, {1}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshSetupState();
        g_setup.english = 1;
        g_setup.networkMode = c.network;
        ASSERT_EQ(secBuildTemplates(), 1);
        // Another run's lock, and the files it unpacked into its slot.
        std::vector<HANDLE> held;
        for (int slot : c.held) {
            HANDLE h = CreateMutexA(0, FALSE, locks[slot].c_str());
            ASSERT_TRUE(h);
            held.push_back(h);
            CreateDirectoryA(dirs[slot].c_str(), 0);
            touch(dirs[slot] + "\\server.pkf");
        }
        {
            BoxAnswerer answer;
            EXPECT_EQ(setupPrepareUnpackDir(), c.expected >= 0 ? 1 : 0);
            EXPECT_EQ(boxLines(answer.boxes()), c.expected >= 0 ? std::vector<std::string>() : refused);
        }
        EXPECT_EQ(std::string(g_setup.unpackDir), c.expected >= 0 ? dirs[c.expected] : "");
        if (c.expected >= 0) {
            EXPECT_TRUE(isDir(dirs[c.expected]));
            EXPECT_FALSE(isFile(dirs[c.expected] + "\\server.pkf")); // made fresh
            HANDLE ours = OpenMutexA(SYNCHRONIZE, FALSE, locks[c.expected].c_str());
            EXPECT_TRUE(ours) << "the run holds its slot's lock";
            if (ours)
                CloseHandle(ours);
        }
        setupShutdown(c.expected >= 0 ? 0 : 106, 0);
        if (c.expected >= 0) {
            EXPECT_FALSE(isDir(dirs[c.expected])) << "the exit step removes the run's own directory";
        }
        for (int slot : c.held)
            EXPECT_TRUE(isFile(dirs[slot] + "\\server.pkf")) << "a held slot is never cleared: " << slot;
        for (HANDLE h : held)
            CloseHandle(h);
        for (int slot : c.held) {
            DeleteFileA((dirs[slot] + "\\server.pkf").c_str());
            RemoveDirectoryA(dirs[slot].c_str());
        }
        for (const std::string& lock : locks) {
            HANDLE left = OpenMutexA(SYNCHRONIZE, FALSE, lock.c_str());
            EXPECT_FALSE(left) << lock << " outlived the runs";
            if (left)
                CloseHandle(left);
        }
    }
}

TEST_F(Checks, CompressionLibraryAnswers) { EXPECT_EQ(lzInit(), 1); }

TEST_F(Checks, ServiceManagerOpensOnceAndCloses)
{
    setupCheckWindowsVersion();
    ASSERT_EQ(setupOpenServiceManager(), 1);
    SC_HANDLE first = g_setup.scManager;
    ASSERT_TRUE(first);
    ENUM_SERVICE_STATUSA services[1];
    DWORD needed = 0, count = 0, resume = 0;
    EnumServicesStatusA(first, SERVICE_WIN32, SERVICE_STATE_ALL, services, sizeof services, &needed, &count,
                        &resume);
    EXPECT_GT(needed + count, 0u); // a working handle to the real manager
    EXPECT_EQ(setupOpenServiceManager(), 1);
    EXPECT_EQ(g_setup.scManager, first);
    setupCloseServiceManager();
    EXPECT_EQ(g_setup.scManager, nullptr);

    g_setup.windowsNt = 0; // nothing to open or close outside the NT family
    EXPECT_EQ(setupOpenServiceManager(), 1);
    EXPECT_EQ(g_setup.scManager, nullptr);

    g_setup.windowsNt = 1; // network mode takes over the remote handle, and fails silently without one
    g_setup.networkMode = 1;
    BoxAnswerer answer;
    EXPECT_EQ(setupOpenServiceManager(), 0);
    EXPECT_TRUE(answer.boxes().empty());
}
} // namespace
