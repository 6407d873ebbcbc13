// Environment checks and the service manager on the real system under Wine.
#include "support.h"
#include "boxes.h"
#include "driver/driver.h"
#include "security/security.h"
#include "package/package.h"
#include "services/services.h"
#include <gtest/gtest.h>

namespace {
class Checks : public testing::Test {
protected:
    void SetUp() override
    {
        freshSetupState();
        g_setup.english = 1;
        ASSERT_EQ(secBuildTemplates(), 1);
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
    // The bench's two machines: 32-bit XP, and Windows 7 where this program runs under WOW64.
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

TEST_F(Checks, RunningEventSeesOnlyOtherHolders)
{
    EXPECT_EQ(setupCreateRunningEvent(), 1);
    EXPECT_EQ(setupCreateRunningEvent(), 1); // closed again at once: no trace of the first call
    HANDLE held = CreateEventA(0, FALSE, FALSE, "QzServerSetupRunning");
    ASSERT_TRUE(held);
    BoxAnswerer answer;
    EXPECT_EQ(setupCreateRunningEvent(), 0);
    EXPECT_TRUE(answer.boxes().empty()); // refused silently
    CloseHandle(held);
    EXPECT_EQ(setupCreateRunningEvent(), 1);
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
