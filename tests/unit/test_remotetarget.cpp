// The target of network mode: its version, 64-bit flag and Windows
// directory read from a registry that stands for the target's (a key of this
// machine as the registry root); the connections to this machine under its
// own name and to another name whose remote registry service is missing,
// disabled, running or stopped (a stand-in service that, when started, gives
// the machine the other name: Wine connects a remote registry only under the
// machine's own name).
#include "support.h"
#include "boxes.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/paths.h"
#include "network/network.h"
#include "services/services.h"
#include "driver/driver.h"
#include "engine/paths.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
const char kCurrentVersion[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";
const char kTestRoot[] = "Software\\QzUnitRemote";

// --- The target's registry --------------------------------------------------------

// A registry that stands for the target's: a key of this machine with the
// CurrentVersion key below it (and Software\WOW6432Node when asked for),
// made the registry root for the case.
class TargetRegistry {
public:
    explicit TargetRegistry(bool wow64 = false)
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestRoot);
        RegCreateKeyExA(HKEY_CURRENT_USER, kTestRoot, 0, 0, 0, KEY_ALL_ACCESS, 0, &root_, 0);
        if (wow64) {
            HKEY wow;
            RegCreateKeyExA(root_, "Software\\WOW6432Node", 0, 0, 0, KEY_ALL_ACCESS, 0, &wow, 0);
            RegCloseKey(wow);
        }
        g_setup.registryRoot = root_;
    }
    ~TargetRegistry()
    {
        RegCloseKey(root_);
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestRoot);
    }
    void set(const char* name, const char* text)
    {
        HKEY key;
        RegCreateKeyExA(root_, kCurrentVersion, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0);
        RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
        RegCloseKey(key);
    }

private:
    HKEY root_ = 0;
};

struct VersionCase {
    const char* label;
    const char* current; // null: no such value; "-": no CurrentVersion key at all
    const char* build;
    bool wow64;
    int read;
    DWORD version;
    const char* message;
};

TEST(Network, WindowsVersionOfTheTarget)
{
    const VersionCase cases[] = {
        {"Windows 7", "6.1", "7601", false, 1, 0x1DB10106, 0},
        {"XP, 64-bit", "5.2", "3790", true, 1, 0x0ECE0205, 0},
        {"build beyond 15 bits", "10.0", "40000", false, 1, ((40000u & 0x7FFF) << 16) | 0x000A, 0},
        {"build without a number", "6.1", "abc", false, 0, 0,
         "Cannot query remote Windows NT version ( \\\\host, 87)!"},
        {"no build", "6.1", 0, false, 0, 0, "Cannot query remote Windows NT version ( \\\\host, 87)!"},
        {"version without minor", "6", "7601", false, 0, 0, "Cannot query remote Windows NT version ( \\\\host, 87)!"},
        {"no version", 0, "7601", false, 0, 0, "Cannot query remote Windows NT version ( \\\\host, 2)!"},
        {"no key", "-", 0, false, 0, 0,
         "Cannot open remote registry key ( Software\\Microsoft\\Windows NT\\CurrentVersion, 2)!"},
    };
    for (const VersionCase& c : cases) {
        freshSetupState();
        g_setup.english = 1;
        g_setup.networkMode = 1;
        lstrcpyA(g_setup.remoteMachine, "\\\\host");
        TargetRegistry target(c.wow64);
        if (c.current && strcmp(c.current, "-"))
            target.set("CurrentVersion", c.current);
        if (c.build)
            target.set("CurrentBuildNumber", c.build);
        if (!c.current)
            target.set("SystemRoot", "C:\\WINDOWS");
        BoxAnswerer answerer;
        DWORD version = 0;
        EXPECT_EQ(setupNGetWindowsVersion(&version), c.read) << c.label;
        if (c.read) {
            EXPECT_EQ(version, c.version) << c.label;
            EXPECT_EQ(g_setup.winMajor, c.version & 0xFF) << c.label;
            EXPECT_EQ(g_setup.target64Bit, c.wow64 ? 1 : 0) << c.label;
            EXPECT_TRUE(answerer.boxes().empty()) << c.label;
        } else {
            EXPECT_EQ(boxLines(answerer.boxes()), std::vector<std::string>{std::string("Network setup: ") + c.message})
                << c.label;
        }
    }
}

TEST(Network, VersionCheckTakesTheTargetsVersion)
{
    struct {
        const char* current;
        int passes;
        int nt;
        const char* message;
    } cases[] = {
        {"6.1", 1, 1, 0},
        {"3.51", 0, 1, "Installation error (QZ Test).: Windows NT 4.0 or newer required for installation!"},
        {"x", 0, 0, "Network setup: Cannot query remote Windows NT version ( \\\\host, 87)!"},
    };
    for (const auto& c : cases) {
        freshSetupState();
        g_setup.english = 1;
        g_setup.networkMode = 1;
        lstrcpyA(g_setup.productLongName, "QZ Test");
        lstrcpyA(g_setup.remoteMachine, "\\\\host");
        TargetRegistry target(true);
        target.set("CurrentVersion", c.current);
        target.set("CurrentBuildNumber", "1057");
        BoxAnswerer answerer;
        EXPECT_EQ(setupCheckWindowsVersion(), c.passes) << c.current;
        EXPECT_EQ(g_setup.windowsNt, c.nt) << c.current;
        // 64-bit because of the target's registry, whatever this process runs under
        EXPECT_EQ(g_setup.target64Bit, c.nt) << c.current;
        std::vector<std::string> expected;
        if (c.message)
            expected.push_back(c.message);
        EXPECT_EQ(boxLines(answerer.boxes()), expected) << c.current;
    }
}

TEST(Network, WindowsDirectoryOfTheTarget)
{
    freshSetupState();
    g_setup.english = 1;
    lstrcpyA(g_setup.remoteMachine, "\\\\host");
    BoxAnswerer answerer;
    {
        TargetRegistry target;
        target.set("SystemRoot", "D:\\WINDOWS");
        char buffer[SETUP_PATH_SIZE] = "";
        EXPECT_EQ(setupNGetWindowsDirectory(buffer, sizeof buffer), 11);
        EXPECT_STREQ(buffer, "D:\\WINDOWS");
        char small[4] = "";
        EXPECT_EQ(setupNGetWindowsDirectory(small, sizeof small), 11); // the length, whatever fits
        EXPECT_STREQ(small, "D:\\");
        EXPECT_TRUE(answerer.boxes().empty());
        target.set("SystemRoot", std::string(300, 'W').c_str()); // more than its 260 bytes
        EXPECT_EQ(setupNGetWindowsDirectory(buffer, sizeof buffer), 0);
    }
    {
        TargetRegistry target;
        target.set("CurrentVersion", "6.1");
        char buffer[SETUP_PATH_SIZE] = "";
        EXPECT_EQ(setupNGetWindowsDirectory(buffer, sizeof buffer), 0);
    }
    {
        TargetRegistry target;
        char buffer[SETUP_PATH_SIZE] = "";
        EXPECT_EQ(setupNGetWindowsDirectory(buffer, sizeof buffer), 0);
    }
    EXPECT_EQ(boxLines(answerer.boxes()),
              (std::vector<std::string>{"Network setup: Cannot query remote Windows directory ( \\\\host, 234)!",
                                        "Network setup: Cannot query remote Windows directory ( \\\\host, 2)!",
                                        "Network setup: setupNGetWindowsDirectory(): Cannot open remote registry key "
                                        "( Software\\Microsoft\\Windows NT\\CurrentVersion, 2)!"}));
}

// The default directory of a package lies on the target's Windows drive, in
// the form of its administrative share.
TEST(Network, DefaultDirectoryOnTheTargetsWindowsDrive)
{
    std::string dir = tempPath("qz_network_description");
    ASSERT_TRUE(freshFolder(dir));
    std::string ini = dir + "\\velmserv.ini";
    ASSERT_TRUE(writeDescription(ini.c_str(), "[Info]\r\nVersion=2.3\r\n[Cprt0]\r\n0DefaultInstDir=:\\Prog\\Server\r\n"
                                              "0DefaultInstDir64=:\\Prog\\Server\r\n"));
    struct {
        const char* systemRoot; // null: none to be read
        const char* expected;
        size_t boxes;
    } cases[] = {{"D:\\WINDOWS", "\\\\host\\D$\\Prog\\Server", 0}, {0, "\\\\host\\c$\\Prog\\Server", 1}};
    for (const auto& c : cases) {
        freshSetupState();
        g_setup.english = 1;
        g_setup.networkMode = 1;
        lstrcpyA(g_setup.remoteMachine, "\\\\host");
        TargetRegistry target;
        target.set("CurrentVersion", "6.1");
        if (c.systemRoot)
            target.set("SystemRoot", c.systemRoot);
        BoxAnswerer answerer;
        setupReadProductInfo(dir.c_str());
        EXPECT_STREQ(g_setup.defaultInstallDir, c.expected);
        EXPECT_EQ(answerer.boxes().size(), c.boxes);
    }
    DeleteTree(dir.c_str());
}

// --- Connections ------------------------------------------------------------------

void setActiveComputerName(const std::string& name)
{
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\ComputerName\\ActiveComputerName",
                            0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    RegSetValueExA(key, "ComputerName", 0, REG_SZ, (const BYTE*)name.c_str(), (DWORD)name.size() + 1);
    RegCloseKey(key);
}

// The manager's view of a service; state 0 when there is none.
DWORD serviceState(const char* name)
{
    SC_HANDLE manager = OpenSCManagerA(0, 0, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
    SERVICE_STATUS status = {};
    if (service) {
        QueryServiceStatus(service, &status);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return status.dwCurrentState;
}

class Connection : public testing::Test {
protected:
    void SetUp() override
    {
        freshSetupState();
        g_setup.english = 1;
        g_setup.windowsNt = 1;
        ownName_ = computerName();
    }
    void TearDown() override
    {
        dropStandIn();
        setActiveComputerName(ownName_);
        if (g_setup.remoteScManager)
            CloseServiceHandle(g_setup.remoteScManager);
    }
    // The machine's "RemoteRegistry": the stand-in, which takes the name
    // given when it starts, in the state asked for.
    void standIn(DWORD startType, bool running, const char* takesName)
    {
        dropStandIn();
        std::string binary = "\"" + besideTests("remreg.exe") + "\" " + takesName;
        SC_HANDLE manager = OpenSCManagerA(0, 0, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE service =
            CreateServiceA(manager, "RemoteRegistry", "Remote Registry", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                           startType, SERVICE_ERROR_NORMAL, binary.c_str(), 0, 0, 0, 0, 0);
        ASSERT_TRUE(service);
        if (running) {
            ASSERT_TRUE(StartServiceA(service, 0, 0));
            for (int i = 0; i < 100 && serviceState("RemoteRegistry") != SERVICE_RUNNING; i++)
                Sleep(50);
        }
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
    }
    static void dropStandIn() { dropService("RemoteRegistry"); }
    std::string ownName_;
};

TEST_F(Connection, TheMachineItselfUnderItsOwnName)
{
    lstrcpyA(g_setup.remoteMachine, ("\\\\" + ownName_).c_str());
    BoxAnswerer answerer;
    ASSERT_EQ(setupOpenRemoteServiceManager(), 1);
    EXPECT_TRUE(g_setup.remoteScManager);
    ASSERT_EQ(setupConnectRemoteRegistry(), 1);
    // The connected root is the machine's own HKEY_LOCAL_MACHINE.
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(g_setup.registryRoot, kCurrentVersion, 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(serviceState("RemoteRegistry"), 0u); // not needed, not made
    EXPECT_TRUE(answerer.boxes().empty());
    // The service manager takes the remote handle over.
    g_setup.networkMode = 1;
    EXPECT_EQ(setupOpenServiceManager(), 1);
    EXPECT_EQ(g_setup.scManager, g_setup.remoteScManager);
    g_setup.scManager = 0;
}

struct RegistryServiceCase {
    const char* label;
    int installed;
    DWORD startType;
    bool running;
    int connected;
    DWORD stateAfter;
    const char* message;
};

// A name that the first registry connection does not reach: the machine's
// remote registry service is started when it is stopped, and the connection
// tried once more.
TEST_F(Connection, OtherNameThroughTheRemoteRegistryService)
{
    const RegistryServiceCase cases[] = {
        {"no such service", 0, 0, false, 0, 0, "Cannot open remote Remote Registry Service ( \\\\QZUNITOTHER, 1060)!"},
        {"disabled", 1, SERVICE_DISABLED, false, 0, SERVICE_STOPPED,
         "Cannot start remote service 'RemoteRegistry' (1058)!"},
        {"running, yet not answering", 1, SERVICE_DEMAND_START, true, 0, SERVICE_RUNNING,
         "Cannot connect remote registry ( \\\\QZUNITOTHER, 53)!"},
        {"stopped: started, then answering", 1, SERVICE_DEMAND_START, false, 1, SERVICE_RUNNING, 0},
    };
    for (const RegistryServiceCase& c : cases) {
        setActiveComputerName(ownName_);
        dropStandIn();
        if (c.installed)
            standIn(c.startType, c.running, c.running ? "" : "QZUNITOTHER");
        lstrcpyA(g_setup.remoteMachine, "\\\\QZUNITOTHER");
        g_setup.registryRoot = HKEY_LOCAL_MACHINE;
        ASSERT_EQ(setupOpenRemoteServiceManager(), 1) << c.label; // any name reaches the manager here
        BoxAnswerer answerer;
        EXPECT_EQ(setupConnectRemoteRegistry(), c.connected) << c.label;
        EXPECT_EQ(serviceState("RemoteRegistry"), c.stateAfter) << c.label;
        std::vector<std::string> expected;
        if (c.message)
            expected.push_back(std::string("Network setup: ") + c.message);
        EXPECT_EQ(boxLines(answerer.boxes()), expected) << c.label;
        if (c.connected) {
            EXPECT_EQ(computerName(), "QZUNITOTHER") << c.label;
        }
        CloseServiceHandle(g_setup.remoteScManager);
        g_setup.remoteScManager = 0;
    }
}
} // namespace
