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

    // A second run, local or network (the event does not keep the latter
    // out): refused before it touches the directory, and its exit step leaves it.
    for (int network = 0; network < 2; network++) {
        freshSetupState();
        g_setup.english = 1;
        g_setup.networkMode = network;
        ASSERT_EQ(secBuildTemplates(), 1);
        BoxAnswerer answer;
        EXPECT_EQ(setupPrepareUnpackDir(), 0);
        EXPECT_EQ(boxLines(answer.boxes()), refused);
        EXPECT_STREQ(g_setup.unpackDir, "");
        EXPECT_TRUE(isFile(file)) << network;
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
