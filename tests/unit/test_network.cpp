// Network mode: the name forms that start-up accepts; the target's version,
// 64-bit flag and Windows directory read from a registry that stands for the
// target's (a key of this machine as the registry root); the connections to
// this machine under its own name and to another name whose remote registry
// service is missing, disabled, running or stopped (a stand-in service that,
// when started, gives the machine the other name: Wine connects a remote
// registry only under the machine's own name); the tree of the selection
// dialog on a network of the test's own (Wine's MPR offers none); and the
// dialog itself driven as a user would.
#include "support.h"
#include "boxes.h"
#include "dialogs.h"
#include "description/description.h"
#include "driver/driver.h"
#include "engine/paths.h"
#include "network/network.h"
#include "network/nettree.h"
#include "resources/resource.h"
#include "services/services.h"
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {
const char kCurrentVersion[] = "Software\\Microsoft\\Windows NT\\CurrentVersion";
const char kTestRoot[] = "Software\\QzUnitRemote";

std::string computerName()
{
    // GetComputerNameA takes the buffer's size with room for the terminator. Should the call fail,
    // the buffer is still the empty string it was initialised with.
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof name;
    GetComputerNameA(name, &size);
    return name;
}

// --- Names ------------------------------------------------------------------

struct NameCase {
    // Kept as typed after -ni, escapes aside: the C literal "\\\\SRV01" is the text \\SRV01.
    const char* given; // the -ni option's text
    int accepted;
    // Null in the refused rows, just as message is null in the accepted ones; the loop picks the
    // one to read by accepted.
    const char* stored; // remoteMachine afterwards, when accepted
    const char* message;
};

TEST(Network, MachineNamesFromTheCommandLine)
{
    // The stored form has exactly two leading backslashes whether or not they were given. The
    // table lets 15 letters pass and refuses 16. Two backslashes with nothing behind them count as
    // no name, which has a message of its own, while one or three are a wrong name.
    const NameCase cases[] = {
        {"SRV01", 1, "\\\\SRV01", 0},
        {"\\\\SRV01", 1, "\\\\SRV01", 0},
        {"srv-1.plant_2", 1, "\\\\srv-1.plant_2", 0},
        {"192.168.0.7", 1, "\\\\192.168.0.7", 0},
        {"ABCDEFGHIJKLMNO", 1, "\\\\ABCDEFGHIJKLMNO", 0}, // 15 characters
        {"ABCDEFGHIJKLMNOP", 0, 0, "Wrong computer name 'ABCDEFGHIJKLMNOP'!"},
        {"\\\\", 0, 0, "Computer name not selected!"},
        {"\\SRV01", 0, 0, "Wrong computer name '\\SRV01'!"},
        {"\\\\\\SRV01", 0, 0, "Wrong computer name '\\\\\\SRV01'!"},
        {"\\\\SRV01\\C$", 0, 0, "Wrong computer name '\\\\SRV01\\C$'!"},
        {"SRV01\\C$\\x", 0, 0, "Wrong computer name 'SRV01\\C$\\x'!"},
        {"\\\\.", 0, 0, "Wrong computer name '\\\\.'!"},
        {"\\\\?", 0, 0, "Wrong computer name '\\\\?'!"},
        {"..", 0, 0, "Wrong computer name '..'!"},
        {".hidden", 0, 0, "Wrong computer name '.hidden'!"},
        {"a/b", 0, 0, "Wrong computer name 'a/b'!"},
        {"c:x", 0, 0, "Wrong computer name 'c:x'!"},
        {"srv 1", 0, 0, "Wrong computer name 'srv 1'!"},
        {"srv*", 0, 0, "Wrong computer name 'srv*'!"},
        {"srv\"", 0, 0, "Wrong computer name 'srv\"'!"},
        {"srv%s", 0, 0, "Wrong computer name 'srv%s'!"},
    };
    for (const NameCase& c : cases) {
        // Everything the option sets is in the global g_setup, so without the reset a row would
        // start with the name of the row before.
        freshSetupState();
        g_setup.english = 1;
        std::string option = std::string("-ni") + c.given;
        setupParseOption(option.c_str());
        // Made before the call under test, since the box of a refused name appears while that call
        // is running.
        BoxAnswerer answerer;
        EXPECT_EQ(setupSelectRemoteMachine(), c.accepted) << c.given;
        std::vector<SeenBox> boxes = answerer.boxes();
        if (c.accepted) {
            EXPECT_STREQ(g_setup.remoteMachine, c.stored) << c.given;
            EXPECT_TRUE(boxes.empty()) << c.given;
        } else {
            // The list must hold this one line and no other, so a second box for the same name
            // would fail the row too. The name is quoted as given, and "srv%s" shows that it is
            // not taken for a format.
            EXPECT_EQ(boxLines(boxes), std::vector<std::string>{std::string("Network setup: ") + c.message}) << c.given;
        }
    }
    // The longest name the option keeps is refused as a whole, not cut.
    freshSetupState();
    g_setup.english = 0;
    // 300 letters go in and 259 come back in the message, so that is what the option keeps.
    // Nothing is shortened further to make the name acceptable.
    setupParseOption(("-ni" + std::string(300, 'A')).c_str());
    BoxAnswerer answerer;
    EXPECT_EQ(setupSelectRemoteMachine(), 0);
    EXPECT_EQ(boxLines(answerer.boxes()), std::vector<std::string>{"Сетевая установка: Недопустимое имя компьютера '" +
                                                                std::string(259, 'A') + "'!"});
}

// --- The target's registry --------------------------------------------------------

// A registry that stands for the target's: a key of this machine with the
// CurrentVersion key below it (and Software\WOW6432Node when asked for),
// made the registry root for the case.
class TargetRegistry {
public:
    // Only the root is made here. The CurrentVersion key comes into being with the first set(), so
    // an object on which set() is never called stands for a target without that key. An existing
    // Software\WOW6432Node is what marks a 64-bit target.
    explicit TargetRegistry(bool wow64 = false)
    {
        // Removes what an interrupted run may have left; an old value would otherwise be read as
        // the target's.
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestRoot);
        RegCreateKeyExA(HKEY_CURRENT_USER, kTestRoot, 0, 0, 0, KEY_ALL_ACCESS, 0, &root_, 0);
        if (wow64) {
            HKEY wow;
            RegCreateKeyExA(root_, "Software\\WOW6432Node", 0, 0, 0, KEY_ALL_ACCESS, 0, &wow, 0);
            RegCloseKey(wow);
        }
        // g_setup only borrows the handle, which the destructor closes, so the root can be used no
        // longer than this object lives. The tests build the object after freshSetupState, so that
        // the reset comes first and this assignment last.
        g_setup.registryRoot = root_;
    }
    ~TargetRegistry()
    {
        // The handle is closed first, then the key is removed with everything that set() made
        // below it.
        RegCloseKey(root_);
        RegDeleteTreeA(HKEY_CURRENT_USER, kTestRoot);
    }
    void set(const char* name, const char* text)
    {
        HKEY key;
        // Opens the key when it exists and otherwise creates it with its missing parents, so the
        // first value set also makes the key.
        RegCreateKeyExA(root_, kCurrentVersion, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0);
        // The size of a REG_SZ value counts the terminating null, hence the + 1.
        RegSetValueExA(key, name, 0, REG_SZ, (const BYTE*)text, (DWORD)strlen(text) + 1);
        RegCloseKey(key);
    }

private:
    HKEY root_ = 0;
};

// A row describes the target's registry by what is missing from it. version is compared only when
// read is 1, and message is non-null only when read is 0.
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
    // The version is packed as GetVersion does it: major in the low byte, minor in the next, build
    // in the high word. 6.1 with build 7601 gives 0x1DB1 above 0x0106. Only 15 bits of the build
    // are kept, so 40000 becomes 40000 - 32768 = 7232. Error 87 stands for a text that cannot be
    // used and also for a missing build, error 2 for a missing version or key.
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
        // The registry root is a local key, so no machine of this name is needed; the name shows
        // up in the messages.
        lstrcpyA(g_setup.remoteMachine, "\\\\host");
        TargetRegistry target(c.wow64);
        // In the "no key" row the text is "-" and build is null, so no set() runs at all and the
        // CurrentVersion key stays absent. In the "no version" row the build number creates the
        // key, and only the value is missing.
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
            // The low byte of the packed version is the major number: 0x0ECE0205 gives 5.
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
    // The three rows are the three ways out: a version that passes, one that is read but too old,
    // and one that cannot be read. Only in the last does windowsNt stay 0, because the check ends
    // before it learns what the target is.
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
        // The too-old message carries this name in its title, while the message about an
        // unreadable version has the title of network setup.
        lstrcpyA(g_setup.productLongName, "QZ Test");
        lstrcpyA(g_setup.remoteMachine, "\\\\host");
        // Every row has a 64-bit target. target64Bit is still expected to equal nt, because with
        // the unreadable version "x" the check stops before the flag is set.
        TargetRegistry target(true);
        target.set("CurrentVersion", c.current);
        target.set("CurrentBuildNumber", "1057");
        BoxAnswerer answerer;
        EXPECT_EQ(setupCheckWindowsVersion(), c.passes) << c.current;
        EXPECT_EQ(g_setup.windowsNt, c.nt) << c.current;
        // 64-bit because of the target's registry, whatever this process runs under
        EXPECT_EQ(g_setup.target64Bit, c.nt) << c.current;
        // Stays empty for the row that passes, so the comparison below also proves that no box
        // came up.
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
    // One answerer covers all the blocks below, so the three failures gather in their order and
    // are compared together at the end.
    BoxAnswerer answerer;
    {
        TargetRegistry target;
        target.set("SystemRoot", "D:\\WINDOWS");
        char buffer[SETUP_PATH_SIZE] = "";
        // D:\WINDOWS has 10 characters; the result counts the terminator too.
        EXPECT_EQ(setupNGetWindowsDirectory(buffer, sizeof buffer), 11);
        EXPECT_STREQ(buffer, "D:\\WINDOWS");
        char small[4] = "";
        EXPECT_EQ(setupNGetWindowsDirectory(small, sizeof small), 11); // the length, whatever fits
        EXPECT_STREQ(small, "D:\\");
        // Checked before the first failing call, since the list is not empty from then on.
        EXPECT_TRUE(answerer.boxes().empty());
        target.set("SystemRoot", std::string(300, 'W').c_str()); // more than its 260 bytes
        // The 300 characters do not fit the read, which ends in error 234 (more data) and a result
        // of 0. Unlike a short caller's buffer, this yields no path at all.
        EXPECT_EQ(setupNGetWindowsDirectory(buffer, sizeof buffer), 0);
    }
    {
        TargetRegistry target;
        // Creates the key without a SystemRoot in it, so the failure is that of the value and not
        // of the key.
        target.set("CurrentVersion", "6.1");
        char buffer[SETUP_PATH_SIZE] = "";
        EXPECT_EQ(setupNGetWindowsDirectory(buffer, sizeof buffer), 0);
    }
    {
        TargetRegistry target;
        // Nothing was set, so the key itself is missing. That is reported by a different message,
        // the third one below.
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
    // Clears what an earlier run left behind; CreateDirectoryA would fail on an existing
    // directory.
    DeleteTree(dir.c_str());
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), 0));
    std::string ini = dir + "\\velmserv.ini";
    ASSERT_TRUE(writeDescription(ini.c_str(), "[Info]\r\nVersion=2.3\r\n[Cprt0]\r\n0DefaultInstDir=:\\Prog\\Server\r\n"
                                              "0DefaultInstDir64=:\\Prog\\Server\r\n"));
    // The description's path starts at the colon, and the drive letter is put in front of it. From
    // D:\WINDOWS comes D, which in share form makes \\host\D$\Prog\Server. Without a SystemRoot
    // the letter falls back to c, after one box about the failed query.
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
        // Makes the key exist in both rows, so that the second one lacks nothing but SystemRoot.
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
    // Changes the name the running machine goes by, which computerName() then reports, so whoever
    // calls this has to put the old name back. The ASSERT leaves only this function: a caller
    // carries on even when the key could not be opened.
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
    // SC_MANAGER_CONNECT and SERVICE_QUERY_STATUS are all the rights a query needs, so nothing
    // about the service can change here.
    SC_HANDLE manager = OpenSCManagerA(0, 0, SC_MANAGER_CONNECT);
    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_QUERY_STATUS);
    // The zeroed status is what makes 0 mean "no service", as the real states start at 1 with
    // SERVICE_STOPPED.
    SERVICE_STATUS status = {};
    if (service) {
        QueryServiceStatus(service, &status);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return status.dwCurrentState;
}

// These cases change the real machine: its active name and its list of services. SetUp remembers
// the name before anything is altered, and TearDown undoes both, also after a failed ASSERT, since
// gtest runs it in that case too.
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
        // Closes whatever handle is still held. A test that closes it itself must set the field to
        // 0, or it would be closed twice.
        if (g_setup.remoteScManager)
            CloseServiceHandle(g_setup.remoteScManager);
    }
    // The machine's "RemoteRegistry": the stand-in, which takes the name
    // given when it starts, in the state asked for.
    void standIn(DWORD startType, bool running, const char* takesName)
    {
        // The service manager refuses a second service of the same name, so an existing one is
        // removed first.
        dropStandIn();
        // The quotes keep a path with spaces in one piece. The name follows as the argument; with
        // an empty one the service has no name to take.
        std::string binary = "\"" + besideTests("remreg.exe") + "\" " + takesName;
        SC_HANDLE manager = OpenSCManagerA(0, 0, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE service =
            CreateServiceA(manager, "RemoteRegistry", "Remote Registry", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                           startType, SERVICE_ERROR_NORMAL, binary.c_str(), 0, 0, 0, 0, 0);
        ASSERT_TRUE(service);
        if (running) {
            ASSERT_TRUE(StartServiceA(service, 0, 0));
            // StartServiceA returns while the service may still be starting, so this waits up to
            // 100 * 50 ms = 5 s for it to run. Otherwise a case meant for a running service could
            // find one that is only starting.
            for (int i = 0; i < 100 && serviceState("RemoteRegistry") != SERVICE_RUNNING; i++)
                Sleep(50);
        }
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
    }
    void dropStandIn()
    {
        SC_HANDLE manager = OpenSCManagerA(0, 0, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE service = OpenServiceA(manager, "RemoteRegistry", SERVICE_ALL_ACCESS);
        // Without such a service there is nothing to do, so this may be called at any time, as
        // standIn and TearDown do.
        if (service) {
            SERVICE_STATUS status;
            ControlService(service, SERVICE_CONTROL_STOP, &status);
            // DeleteService only marks the service; it disappears once it has stopped and its
            // handles are closed. Waiting up to 5 s for the stop lets the same name be created
            // again soon after. A service that was not running is already stopped, so the loop
            // ends at its first query.
            for (int i = 0; i < 100 && QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED;
                 i++)
                Sleep(50);
            DeleteService(service);
            CloseServiceHandle(service);
        }
        CloseServiceHandle(manager);
    }
    std::string ownName_;
};

TEST_F(Connection, TheMachineItselfUnderItsOwnName)
{
    // Under its own name the machine is reached by the first attempt, with no registry service
    // involved.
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
    // In network mode no second manager is opened: scManager becomes the same handle as
    // remoteScManager.
    EXPECT_EQ(setupOpenServiceManager(), 1);
    EXPECT_EQ(g_setup.scManager, g_setup.remoteScManager);
    // Both fields hold one handle now. Clearing this one leaves remoteScManager as its only
    // holder, and TearDown closes it there.
    g_setup.scManager = 0;
}

// One state of the RemoteRegistry service and what connecting makes of it. startType and running
// mean something only when installed is 1, and stateAfter is 0 when there is no service to ask
// about.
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
    // Each row gets one step further: no service to open (1060), one that may not be started
    // (1058), one that runs while the name still cannot be reached (53), and one whose start makes
    // the name reachable. The third row also shows that a running service is not stopped and
    // started again.
    const RegistryServiceCase cases[] = {
        {"no such service", 0, 0, false, 0, 0, "Cannot open remote Remote Registry Service ( \\\\QZUNITOTHER, 1060)!"},
        {"disabled", 1, SERVICE_DISABLED, false, 0, SERVICE_STOPPED,
         "Cannot start remote service 'RemoteRegistry' (1058)!"},
        {"running, yet not answering", 1, SERVICE_DEMAND_START, true, 0, SERVICE_RUNNING,
         "Cannot connect remote registry ( \\\\QZUNITOTHER, 53)!"},
        {"stopped: started, then answering", 1, SERVICE_DEMAND_START, false, 1, SERVICE_RUNNING, 0},
    };
    for (const RegistryServiceCase& c : cases) {
        // The last row leaves the machine renamed. Resetting the name for every row keeps the rows
        // independent of their order.
        setActiveComputerName(ownName_);
        dropStandIn();
        // The service that already runs gets no name to take, so the second attempt fails like the
        // first. The stopped one takes QZUNITOTHER when it is started, which is why the second
        // attempt then succeeds.
        if (c.installed)
            standIn(c.startType, c.running, c.running ? "" : "QZUNITOTHER");
        lstrcpyA(g_setup.remoteMachine, "\\\\QZUNITOTHER");
        // A successful connection replaces the root, so each row starts again from the local one.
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
        // Every row opens a manager of its own. The field is cleared after closing so that
        // TearDown does not close the last one again.
        CloseServiceHandle(g_setup.remoteScManager);
        g_setup.remoteScManager = 0;
    }
}

// --- The tree on a network of the test's own ----------------------------------------

struct FakeResource {
    const char* container; // the remote name (or provider) of the node it belongs to; "" for the first level
    DWORD displayType;
    const char* remote;
    const char* provider;
    const char* comment;
};

// Providers, domains, a directory tree, another kind of container and
// servers; names as MPR gives them, servers with their backslashes.
const FakeResource kNetwork[] = {
    {"", RESOURCEDISPLAYTYPE_NETWORK, "Plant Network", "Plant Network", 0},
    {"", RESOURCEDISPLAYTYPE_GENERIC, 0, "Another Provider", 0},
    {"", RESOURCEDISPLAYTYPE_NETWORK, 0, 0, 0}, // neither name: not shown
    {"Plant Network", RESOURCEDISPLAYTYPE_DOMAIN, "WORKGROUP", "Plant Network", 0},
    {"Plant Network", RESOURCEDISPLAYTYPE_DOMAIN, "PLANT", "Plant Network", 0},
    {"Plant Network", RESOURCEDISPLAYTYPE_DOMAIN, "EMPTY", "Plant Network", 0},
    {"Plant Network", RESOURCEDISPLAYTYPE_DOMAIN, "BROKEN", "Plant Network", 0},
    {"Plant Network", RESOURCEDISPLAYTYPE_DOMAIN, "CLOSED", "Plant Network", 0},
    {"Plant Network", RESOURCEDISPLAYTYPE_TREE, "Directory", "Plant Network", 0},
    {"Plant Network", RESOURCEDISPLAYTYPE_SHARE, "Other", "Plant Network", 0},
    {"PLANT", RESOURCEDISPLAYTYPE_SERVER, "\\\\SRV-B", "Plant Network", "Archive"},
    {"PLANT", RESOURCEDISPLAYTYPE_SERVER, "\\\\srv-a", "Plant Network", "Acquisition"},
    {"PLANT", RESOURCEDISPLAYTYPE_SERVER, "\\\\Alpha", "Plant Network", 0},
    {"PLANT", RESOURCEDISPLAYTYPE_SERVER, "\\\\beta", "Plant Network", 0},
    {"PLANT", RESOURCEDISPLAYTYPE_SERVER, "\\\\srv-c", "Plant Network", 0},
    {"WORKGROUP", RESOURCEDISPLAYTYPE_SERVER, "\\\\WS1", "Plant Network", 0},
    {"BROKEN", RESOURCEDISPLAYTYPE_SERVER, "\\\\LOST", "Plant Network", 0},
    {"BROKEN", RESOURCEDISPLAYTYPE_SERVER, "\\\\LOST2", "Plant Network", 0},
    {"BROKEN", RESOURCEDISPLAYTYPE_SERVER, "\\\\LOST3", "Plant Network", 0},
    {"Directory", RESOURCEDISPLAYTYPE_SERVER, "\\\\TREE1", "Plant Network", 0},
};

// The network the MPR calls see while one lives: what is listed, in batches
// of two records, how often each container was opened, and the container
// that fails to open (CLOSED) or fails after its first batch (BROKEN).
// A container may be made to wait until released.
class FakeNetwork {
public:
    // saved_ is filled in the initialiser list, before the body replaces g_netEnumCalls; the other
    // way round the destructor would put the fake's own calls back. current_ holds a single
    // object, so only one network may live at a time.
    FakeNetwork(std::vector<FakeResource> resources = std::vector<FakeResource>(std::begin(kNetwork),
                                                                                std::end(kNetwork)))
        : resources_(resources), saved_(g_netEnumCalls)
    {
        current_ = this;
        // The dialog enumerates while its window keeps answering, so open() can run on another
        // thread than the test. The lock covers the counters that both of them use.
        InitializeCriticalSection(&lock_);
        // A manual-reset event that starts signalled: the root opens without delay unless
        // holdRoot() is called, and once released it stays open for every later caller.
        release_ = CreateEventA(0, TRUE, TRUE, 0);
        g_netEnumCalls = {open, enumerate, close};
    }
    ~FakeNetwork()
    {
        // Lets go of an enumeration that is still held at the root before the event and the lock
        // are taken away.
        SetEvent(release_);
        g_netEnumCalls = saved_;
        current_ = 0;
        CloseHandle(release_);
        DeleteCriticalSection(&lock_);
    }
    int opened(const std::string& container)
    {
        EnterCriticalSection(&lock_);
        // The lookup adds a missing name with 0, so a container nobody opened is simply reported
        // as opened 0 times.
        int n = opens_[container];
        LeaveCriticalSection(&lock_);
        return n;
    }
    void holdRoot() { ResetEvent(release_); }
    void releaseRoot() { SetEvent(release_); }
    bool sizesAsAsked() const { return sizesAsAsked_; }

private:
    // The state behind one enumeration handle: which container is listed, the next place to look
    // in the whole resource list, and the batches given so far. open() allocates it and close()
    // deletes it, so each opened handle has to be closed once.
    struct Cursor {
        std::string container;
        size_t next;
        int batches;
    };
    // The replaced calls are plain function pointers with no room for an object, so they find
    // their network through current_.
    static DWORD APIENTRY open(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEA container, LPHANDLE handle)
    {
        FakeNetwork* self = current_;
        // Stays empty for the root, which is asked for with a null container. That is why
        // opened("") counts the root and why "" marks the first level in the resource list.
        std::string key;
        if (container)
            key = container->lpRemoteName ? container->lpRemoteName : container->lpProvider;
        EnterCriticalSection(&self->lock_);
        // Counted before any check, so refused attempts such as those on CLOSED count as well.
        self->opens_[key]++;
        LeaveCriticalSection(&self->lock_);
        // Only the root can be held. The limit of 10 s keeps a test that never releases it from
        // hanging for good.
        if (!container)
            WaitForSingleObject(self->release_, 10000);
        if (scope != RESOURCE_GLOBALNET || type != RESOURCETYPE_ANY || usage != RESOURCEUSAGE_CONTAINER)
            return ERROR_INVALID_PARAMETER;
        if (key == "CLOSED")
            return ERROR_ACCESS_DENIED;
        *handle = (HANDLE) new Cursor{key, 0, 0};
        return NO_ERROR;
    }
    static DWORD APIENTRY enumerate(HANDLE handle, LPDWORD count, LPVOID buffer, LPDWORD size)
    {
        FakeNetwork* self = current_;
        Cursor* cursor = (Cursor*)handle;
        // 0xFFFFFFFF asks for as many records as the buffer takes. A deviation is only noted here,
        // and the test reads it later through sizesAsAsked().
        if (*count != 0xFFFFFFFF || *size != 8192)
            self->sizesAsAsked_ = false;
        // Fails on the second call, after two of the three servers were handed out, so the caller
        // has to drop records it has already received.
        if (cursor->container == "BROKEN" && cursor->batches == 1)
            return ERROR_ACCESS_DENIED;
        std::vector<const FakeResource*> batch;
        // The scan goes over the whole list and picks this container's entries, two at most. Five
        // servers in PLANT therefore come as 2, 2 and 1, and the seven entries below Plant Network
        // as four batches.
        while (cursor->next < self->resources_.size() && batch.size() < 2) {
            const FakeResource& r = self->resources_[cursor->next++];
            if (cursor->container == r.container)
                batch.push_back(&r);
        }
        if (batch.empty())
            return ERROR_NO_MORE_ITEMS;
        cursor->batches++;
        // The records first, their texts from the end of the buffer.
        NETRESOURCEA* records = (NETRESOURCEA*)buffer;
        // Records grow from the front and texts from the back, as in the real call. The pointers
        // lead into the caller's own buffer, so a caller must keep that buffer for as long as it
        // uses the records.
        char* end = (char*)buffer + *size;
        auto text = [&](const char* s) -> char* {
            // A missing name or comment stays a null pointer and does not become an empty text;
            // the entries without a remote name depend on that.
            if (!s)
                return 0;
            end -= strlen(s) + 1;
            strcpy(end, s);
            return end;
        };
        for (size_t i = 0; i < batch.size(); i++) {
            NETRESOURCEA r = {};
            r.dwScope = RESOURCE_GLOBALNET;
            r.dwDisplayType = batch[i]->displayType;
            r.dwUsage = batch[i]->displayType == RESOURCEDISPLAYTYPE_SERVER ? RESOURCEUSAGE_CONTAINER : 0;
            r.lpRemoteName = text(batch[i]->remote);
            r.lpProvider = text(batch[i]->provider);
            r.lpComment = text(batch[i]->comment);
            records[i] = r;
        }
        *count = (DWORD)batch.size();
        // On return count holds the number of records written, in place of the number asked for.
        return NO_ERROR;
    }
    static DWORD APIENTRY close(HANDLE handle)
    {
        delete (Cursor*)handle;
        return NO_ERROR;
    }
    static FakeNetwork* current_;
    std::vector<FakeResource> resources_;
    NetEnumCalls saved_;
    CRITICAL_SECTION lock_;
    HANDLE release_;
    std::map<std::string, int> opens_;
    bool sizesAsAsked_ = true;
};
FakeNetwork* FakeNetwork::current_ = 0;
const std::vector<FakeResource> kNoNetwork; // nothing to be found

std::vector<std::string> childNames(const NetTreeNode* node)
{
    // Depth and name go into one text, so a single comparison checks the order, the names and the
    // level of all the children.
    std::vector<std::string> names;
    for (DWORD i = 0; i < node->childCount; i++)
        names.push_back(std::to_string(node->children[i].depth) + " " + guiNodeName(&node->children[i]));
    return names;
}

const NetTreeNode* childNamed(const NetTreeNode* node, const char* name)
{
    // Compares names as guiNodeName gives them, so a server is asked for without its backslashes
    // and in its exact letter case. The result is const; the callers cast that away, because
    // enumerating a node fills in its children.
    for (DWORD i = 0; i < node->childCount; i++)
        if (!strcmp(guiNodeName(&node->children[i]), name))
            return &node->children[i];
    return 0;
}

TEST(NetTree, EnumeratesOneLevelSortedAndOnlyOnce)
{
    FakeNetwork network;
    // A maximum size of 0 lets the heap grow. With a heap of the test's own, the validation at the
    // end looks at the tree's blocks and nothing else.
    HANDLE heap = HeapCreate(0, 4096, 0);
    // Zeroed memory is the state before any enumeration: no children and no buffers.
    NetTree* tree = (NetTree*)HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(NetTree));
    tree->root = (NetTreeNode*)HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(NetTreeNode));
    // A child lies one deeper than its parent, so -1 here puts the first level at depth 0.
    tree->root->depth = -1;

    guiEnumNetNode(heap, tree, tree->root);
    // The record with neither name is left out; one without a remote name sorts by its provider.
    EXPECT_EQ(childNames(tree->root), (std::vector<std::string>{"0 Another Provider", "0 Plant Network"}));
    NetTreeNode* plantNetwork = (NetTreeNode*)childNamed(tree->root, "Plant Network");
    guiEnumNetNode(heap, tree, plantNetwork);
    EXPECT_EQ(childNames(plantNetwork), (std::vector<std::string>{"1 BROKEN", "1 CLOSED", "1 Directory", "1 EMPTY",
                                                                  "1 Other", "1 PLANT", "1 WORKGROUP"}));
    // Servers come in three batches; their names lose the backslashes and
    // sort without regard to letter case.
    NetTreeNode* plant = (NetTreeNode*)childNamed(plantNetwork, "PLANT");
    guiEnumNetNode(heap, tree, plant);
    EXPECT_EQ(childNames(plant), (std::vector<std::string>{"2 Alpha", "2 beta", "2 srv-a", "2 SRV-B", "2 srv-c"}));
    EXPECT_STREQ(childNamed(plant, "srv-a")->resource->lpComment, "Acquisition");
    // Kept for the comparison after the three failing containers below: 3 root records make two
    // batches, 7 entries four, and 5 servers three.
    const DWORD buffersSoFar = tree->bufferCount;
    EXPECT_EQ(buffersSoFar, 2u + 4u + 3u); // every batch of the three levels, and nothing else

    // Known children are not enumerated again.
    guiEnumNetNode(heap, tree, plant);
    // The second call found the children already there, so the container was not opened again and
    // the count did not double.
    EXPECT_EQ(network.opened("PLANT"), 1);
    EXPECT_EQ(plant->childCount, 5u);

    // A container that cannot be opened, one that fails after its first
    // batch, and one without anything in it get no children; nothing is kept.
    for (const char* name : {"CLOSED", "BROKEN", "EMPTY"}) {
        NetTreeNode* node = (NetTreeNode*)childNamed(plantNetwork, name);
        guiEnumNetNode(heap, tree, node);
        EXPECT_EQ(node->childCount, 0u) << name;
        EXPECT_EQ(network.opened(name), 1) << name;
    }
    // BROKEN did deliver one batch, so an unchanged count shows that its buffer was given back as
    // well.
    EXPECT_EQ(tree->bufferCount, buffersSoFar);
    EXPECT_TRUE(network.sizesAsAsked()); // as many records as fit into 8192 bytes
    guiFreeNetTree(heap, tree);
    // Freeing a block twice or writing past one would damage the heap's own records, which this
    // check walks through.
    EXPECT_TRUE(HeapValidate(heap, 0, 0));
    HeapDestroy(heap);
}

TEST(NetTree, ClosedStateOfEachDisplayType)
{
    // A container's open state is its closed state plus one: the dialog shows an open domain as 2,
    // a network as 4 and a tree as 6. A server has 0, and the types without a picture pair of
    // their own share 7.
    const struct {
        DWORD displayType;
        int state;
    } cases[] = {{RESOURCEDISPLAYTYPE_SERVER, 0},  {RESOURCEDISPLAYTYPE_DOMAIN, 1}, {RESOURCEDISPLAYTYPE_GENERIC, 3},
                 {RESOURCEDISPLAYTYPE_NETWORK, 3}, {RESOURCEDISPLAYTYPE_TREE, 5},   {RESOURCEDISPLAYTYPE_SHARE, 7},
                 {RESOURCEDISPLAYTYPE_GROUP, 7},   {RESOURCEDISPLAYTYPE_ROOT, 7}};
    for (const auto& c : cases) {
        NETRESOURCEA r = {};
        r.dwDisplayType = c.displayType;
        EXPECT_EQ(guiNodeClosedState(&r), c.state) << c.displayType;
    }
}

// --- The dialog ----------------------------------------------------------------------

// What the list shows, one "depth state name" per entry; "Working..." for
// the entry that stands before the first level has come. The nodes are
// read from the dialog's heap, so only while the dialog is open.
std::vector<std::string> entries(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
    std::vector<std::string> out;
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        LRESULT data = SendMessageA(list, LB_GETITEMDATA, i, 0);
        // An item value of -1 marks the waiting entry. It is no pointer, so it has to be sorted
        // out before the cast below.
        if (data == -1) {
            out.push_back("Working...");
            continue;
        }
        if (!data) // the dialog has gone meanwhile
            break;
        const NetTreeNode* node = (const NetTreeNode*)data;
        out.push_back(std::to_string(node->depth) + " " + std::to_string(node->state) + " " + guiNodeName(node));
    }
    return out;
}

bool waitFor(const std::function<bool()>& condition)
{
    // Tries every 10 ms for about 5 s, with one last try after the time is up. It sleeps without
    // handling messages, so it must not run on the dialog's own thread, which would then never
    // reach the state waited for.
    for (int waited = 0; waited < 5000; waited += 10) {
        if (condition())
            return true;
        Sleep(10);
    }
    return condition();
}

// The first level has arrived once the label is enabled and the list no
// longer holds the waiting entry.
bool settled(HWND dialog)
{
    // Both conditions are needed. An empty list is a valid result, so the count alone says
    // nothing, and the waiting entry is told from a real one by its item value of -1.
    return waitFor([&] {
        HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
        return IsWindowEnabled(GetDlgItem(dialog, IDC_MACHINE_LABEL)) &&
               (SendMessageA(list, LB_GETCOUNT, 0, 0) == 0 || SendMessageA(list, LB_GETITEMDATA, 0, 0) != -1);
    });
}

int indexOf(HWND dialog, const std::string& name)
{
    std::vector<std::string> shown = entries(dialog);
    // An entry reads "1 2 PLANT", so the name is compared with its end, and the space before it
    // keeps a name from matching the tail of a longer word. Letter case counts. The first match
    // wins, and -1 means that the entry is not shown.
    for (size_t i = 0; i < shown.size(); i++)
        if (shown[i].size() >= name.size() && shown[i].compare(shown[i].size() - name.size(), name.size(), name) == 0 &&
            shown[i][shown[i].size() - name.size() - 1] == ' ')
            return (int)i;
    return -1;
}

// Double-click on an entry, as the list reports it, and the wait for
// whatever enumeration it starts.
void open(HWND dialog, const std::string& name)
{
    HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
    SendMessageA(list, LB_SETCURSEL, indexOf(dialog, name), 0);
    // A sent message returns once the dialog has handled it, but the enumeration it starts may
    // still be going on; hence the wait that follows.
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_MACHINE_LIST, LBN_DBLCLK), (LPARAM)list);
    settled(dialog);
}

// A click into an entry with the mouse: the list takes the focus and selects it.
void click(HWND dialog, int index, bool twice = false)
{
    HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
    RECT r;
    SendMessageA(list, LB_GETITEMRECT, index, (LPARAM)&r);
    // 30 pixels in from the left and half way down, which falls inside the row whatever its height
    // is.
    LPARAM at = MAKELPARAM(r.left + 30, (r.top + r.bottom) / 2);
    // Posted messages only join the list's queue, so this returns before anything has happened.
    // Callers wait for the effect they expect.
    PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(list, WM_LBUTTONUP, 0, at);
    if (twice) {
        // Windows reports a double click as a full single click followed by this message and
        // another release.
        PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        PostMessageA(list, WM_LBUTTONUP, 0, at);
    }
}

class MachineDialog : public testing::Test {
protected:
    void SetUp() override
    {
        freshSetupState();
        g_setup.english = 1;
    }
    // Runs the dialog with the script; the result, or "" when it returned 0.
    std::string run(std::function<void(HWND)> script, DWORD size = 260)
    {
        // The buffer is larger than the 260 bytes normally announced and is filled with a mark. A
        // dialog that returns 0 must leave the mark in place, and the null at the very end keeps
        // the text terminated whatever happens.
        char result[300];
        memset(result, '#', sizeof result);
        result[sizeof result - 1] = 0;
        // The driver is set up first, since guiSelectMachine does not return until the script has
        // ended the dialog.
        DialogDriver driver(IDC_MACHINE_LIST, script);
        int chosen = guiSelectMachine(result, size);
        // Without this check a dialog that never came up would look like a cancelled one, as both
        // give "".
        EXPECT_TRUE(driver.ran());
        if (!chosen) {
            EXPECT_EQ(result[0], '#'); // untouched
            return "";
        }
        return result;
    }
};

TEST_F(MachineDialog, WithoutANetworkTheLocalNameIsOffered)
{
    FakeNetwork network(kNoNetwork);
    std::string edit;
    std::wstring title, label;
    // Starts with a text no dialog shows, and helpEnabled starts as true, so a script that gives
    // up early cannot pass for an empty list with a disabled button.
    std::vector<std::string> shown = {"not settled"};
    bool helpEnabled = true;
    std::string chosen = run([&](HWND dialog) {
        if (!settled(dialog))
            return;
        // Read as wide text, because the Russian caption might not survive the conversion to the
        // system's code page.
        wchar_t text[64] = L"";
        GetWindowTextW(dialog, text, 64);
        title = text;
        GetDlgItemTextW(dialog, IDC_MACHINE_LABEL, text, 64);
        label = text;
        shown = entries(dialog);
        edit = controlText(dialog, IDC_MACHINE_NAME);
        helpEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_MACHINE_HELP)) != 0;
        sendCommand(dialog, IDOK, BN_CLICKED);
    });
    // Russian in both languages, on any code page.
    EXPECT_EQ(title, L"Выбор сетевой машины");
    EXPECT_EQ(label, L"&Выберите машину:");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(edit, "\\\\" + computerName());
    EXPECT_FALSE(helpEnabled);
    EXPECT_EQ(chosen, "\\\\" + computerName());
    // Even with nothing to find, the root was opened, and just once.
    EXPECT_EQ(network.opened(""), 1);
}

TEST_F(MachineDialog, WorkingUntilTheFirstLevelArrives)
{
    FakeNetwork network;
    // Set before the dialog starts. Later on, the enumeration might already be past the root.
    network.holdRoot();
    std::vector<std::string> before, after;
    std::string edit;
    run([&](HWND dialog) {
        // The dialog is up and answers while the enumeration waits.
        before = entries(dialog);
        network.releaseRoot();
        settled(dialog);
        after = entries(dialog);
        edit = controlText(dialog, IDC_MACHINE_NAME);
        sendCommand(dialog, IDCANCEL, BN_CLICKED);
    });
    EXPECT_EQ(before, std::vector<std::string>{"Working..."});
    EXPECT_EQ(after, (std::vector<std::string>{"0 3 Another Provider", "0 3 Plant Network"}));
    EXPECT_EQ(edit, "\\\\" + computerName());
}

TEST_F(MachineDialog, OpeningAndClosingContainers)
{
    FakeNetwork network;
    // Snapshots of the list, taken while the dialog is open, because the nodes are gone with it.
    // The comparisons come after run().
    std::vector<std::vector<std::string>> steps;
    run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        open(dialog, "Plant Network");
        open(dialog, "PLANT");
        open(dialog, "WORKGROUP");
        steps.push_back(entries(dialog));
        open(dialog, "EMPTY"); // nothing in it: stays closed
        open(dialog, "CLOSED");
        open(dialog, "Directory");
        open(dialog, "Other");
        steps.push_back(entries(dialog));
        open(dialog, "Plant Network"); // closes with everything below it
        steps.push_back(entries(dialog));
        open(dialog, "Plant Network"); // known: shown again as found, all closed
        open(dialog, "PLANT");
        steps.push_back(entries(dialog));
        open(dialog, "PLANT");
        steps.push_back(entries(dialog));
        sendCommand(dialog, IDCANCEL, BN_CLICKED);
    });
    // Each entry reads depth, state, name. Opening raises the state by one: Plant Network goes
    // from 3 to 4, PLANT and WORKGROUP from 1 to 2. The children stand right behind their parent.
    const std::vector<std::string> plantOpen = {"0 3 Another Provider",
                                                "0 4 Plant Network",
                                                "1 1 BROKEN",
                                                "1 1 CLOSED",
                                                "1 5 Directory",
                                                "1 1 EMPTY",
                                                "1 7 Other",
                                                "1 2 PLANT",
                                                "2 0 Alpha",
                                                "2 0 beta",
                                                "2 0 srv-a",
                                                "2 0 SRV-B",
                                                "2 0 srv-c",
                                                "1 2 WORKGROUP",
                                                "2 0 WS1"};
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0], plantOpen);
    std::vector<std::string> allOpen = plantOpen;
    // Index 4 is Directory, which goes from 5 to 6, and its one server is put in behind it at 5.
    // EMPTY, CLOSED and Other found nothing and keep their closed states.
    allOpen[4] = "1 6 Directory";
    allOpen.insert(allOpen.begin() + 5, "2 0 TREE1");
    EXPECT_EQ(steps[1], allOpen);
    EXPECT_EQ(steps[2], (std::vector<std::string>{"0 3 Another Provider", "0 3 Plant Network"}));
    std::vector<std::string> again = plantOpen;
    // Dropping the last entry removes WS1, which leaves WORKGROUP at the end to be set to closed.
    // Only PLANT was opened again after its parent, so Directory is closed as well.
    again.erase(again.end() - 1); // WORKGROUP closed again
    again[again.size() - 1] = "1 1 WORKGROUP";
    EXPECT_EQ(steps[3], again);
    EXPECT_EQ(steps[4],
              (std::vector<std::string>{"0 3 Another Provider", "0 4 Plant Network", "1 1 BROKEN", "1 1 CLOSED",
                                        "1 5 Directory", "1 1 EMPTY", "1 7 Other", "1 1 PLANT", "1 1 WORKGROUP"}));
    // Each container was asked once; the empty ones each time they were opened.
    EXPECT_EQ(network.opened("Plant Network"), 1);
    EXPECT_EQ(network.opened("PLANT"), 1);
    EXPECT_EQ(network.opened("EMPTY"), 1);
    EXPECT_EQ(network.opened("CLOSED"), 1);
}

TEST_F(MachineDialog, ChoosingAServerByMouseAndKeyboard)
{
    FakeNetwork network;
    std::vector<std::string> editTexts;
    // A click on a server shows its name, one on anything else clears the
    // field; a double click on a server chooses it.
    std::string chosen = run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        open(dialog, "Plant Network");
        open(dialog, "PLANT");
        click(dialog, indexOf(dialog, "srv-a"));
        // The click was only posted, so the field changes some time later. If it never does, the
        // wait runs out and the comparison of editTexts fails.
        waitFor([&] { return controlText(dialog, IDC_MACHINE_NAME) == "\\\\srv-a"; });
        editTexts.push_back(controlText(dialog, IDC_MACHINE_NAME));
        click(dialog, indexOf(dialog, "PLANT"));
        waitFor([&] { return controlText(dialog, IDC_MACHINE_NAME).empty(); });
        editTexts.push_back(controlText(dialog, IDC_MACHINE_NAME));
        click(dialog, indexOf(dialog, "beta"), true);
        waitFor([&] { return !IsWindow(dialog); }); // the dialog ends by itself
    });
    EXPECT_EQ(editTexts, (std::vector<std::string>{"\\\\srv-a", ""}));
    EXPECT_EQ(chosen, "\\\\beta");

    // Enter on a domain opens it, Enter on a server chooses it; Escape cancels.
    std::vector<std::string> shown;
    chosen = run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        open(dialog, "Plant Network");
        // Gives the list the focus and selects the domain, so that the keys posted next act on it.
        click(dialog, indexOf(dialog, "WORKGROUP"));
        HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
        PostMessageA(list, WM_KEYDOWN, VK_RETURN, 0);
        waitFor([&] { return indexOf(dialog, "WS1") >= 0; });
        shown = entries(dialog);
        // WS1 stands directly below WORKGROUP, so one step down reaches it, and Enter then ends
        // the dialog.
        PostMessageA(list, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageA(list, WM_KEYDOWN, VK_RETURN, 0);
        waitFor([&] { return !IsWindow(dialog); });
    });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "2 0 WS1");
    EXPECT_EQ(chosen, "\\\\WS1");
    chosen = run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        // Any entry will do; the click is there to give the list the focus before Escape arrives.
        click(dialog, 0);
        PostMessageA(GetDlgItem(dialog, IDC_MACHINE_LIST), WM_KEYDOWN, VK_ESCAPE, 0);
        waitFor([&] { return !IsWindow(dialog); });
    });
    EXPECT_EQ(chosen, "");
}

struct OkCase {
    const char* text;     // set into the field; null: typed, see below
    // In the machine form: two backslashes and up to 15 characters of the name.
    const char* expected; // "" when the dialog gives nothing
    // What guiSelectMachine is told, terminator included: \\srv1 has 6 characters, so 7 is enough
    // and 6 is not.
    DWORD size;
};

TEST_F(MachineDialog, OkTakesTheFieldInTheMachineForm)
{
    FakeNetwork network(kNoNetwork);
    const OkCase cases[] = {
        {"srv1", "\\\\srv1", 260},
        {"\\\\srv1", "\\\\srv1", 260},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "\\\\ABCDEFGHIJKLMNO", 260}, // 17 characters in all
        {"\\\\ABCDEFGHIJKLMNOPQRSTUVWXYZ", "\\\\ABCDEFGHIJKLMNO", 260},
        {"", "", 260},           // an empty field cancels
        {"srv1", "\\\\srv1", 7}, // just fits
        {"srv1", "", 6},         // too small a buffer
    };
    for (const OkCase& c : cases) {
        std::string chosen = run(
            [&](HWND dialog) {
                settled(dialog);
                // Setting the text from the program goes past the field's limit for typing, so
                // these rows reach the dialog's own cut to 15 characters.
                SetDlgItemTextA(dialog, IDC_MACHINE_NAME, c.text);
                sendCommand(dialog, IDOK, BN_CLICKED);
            },
            c.size);
        EXPECT_EQ(chosen, c.expected) << c.text << " " << c.size;
    }
    // Typed, the field takes 15 characters.
    std::string typed;
    std::string chosen = run([&](HWND dialog) {
        settled(dialog);
        HWND edit = GetDlgItem(dialog, IDC_MACHINE_NAME);
        SetWindowTextA(edit, "");
        // Twenty characters are posted one by one as if typed, so here the limit of the field
        // itself applies.
        for (const char* p = "ABCDEFGHIJKLMNOPQRST"; *p; p++)
            PostMessageA(edit, WM_CHAR, (WPARAM)*p, 0);
        // The characters after the fifteenth are refused as they come.
        waitFor([&] { return controlText(dialog, IDC_MACHINE_NAME).size() >= 15; });
        typed = controlText(dialog, IDC_MACHINE_NAME);
        sendCommand(dialog, IDOK, BN_CLICKED);
    });
    EXPECT_EQ(typed, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(chosen, "\\\\ABCDEFGHIJKLMNO");
}

// Many servers, for the page keys.
std::vector<FakeResource> bigDomain(std::vector<std::string>& names)
{
    // names owns the texts that the records point to, so the caller has to keep it unchanged for
    // as long as the network lives.
    std::vector<FakeResource> resources = {{"", RESOURCEDISPLAYTYPE_DOMAIN, "BIG", "Net", 0}};
    names.clear();
    // Two digits make the sorted order the numeric one. S00 to S39 then follow their domain at the
    // indexes 1 to 40.
    for (int i = 0; i < 40; i++) {
        char name[16];
        wsprintfA(name, "\\\\S%02d", i);
        names.push_back(name);
    }
    // A second loop, because pointers taken while names was still growing could be left dangling
    // when it moves its strings.
    for (const std::string& name : names)
        resources.push_back({"BIG", RESOURCEDISPLAYTYPE_SERVER, name.c_str(), "Net", 0});
    return resources;
}

TEST_F(MachineDialog, KeysMoveTheSelection)
{
    // Declared before the network, so it is destroyed after it; the network's records point into
    // these strings.
    std::vector<std::string> names;
    FakeNetwork network(bigDomain(names));
    // With the domain and its 40 servers the last index is 40. VK_UP at 0 and VK_DOWN at 40 stay
    // where they are, and the page keys stop at the ends: 2 up gives 0 and 38 down gives 40.
    struct {
        int from;
        UINT key;
        int to;    // -1: the list box acts itself
        int pages; // and so many pages on from there
    } cases[] = {{5, VK_UP, 4, 0},   {0, VK_UP, 0, 0},     {5, VK_DOWN, 6, 0},     {40, VK_DOWN, 40, 0},
                 {7, VK_HOME, 0, 0}, {7, VK_END, 40, 0},   {20, VK_PRIOR, 20, -1}, {2, VK_PRIOR, 0, 0},
                 {3, VK_NEXT, 3, 1}, {38, VK_NEXT, 40, 0}, {3, VK_LEFT, -1, 0},    {3, 'A', -1, 0}};
    run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        open(dialog, "BIG");
        HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
        ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 41);
        MEASUREITEMSTRUCT measure = {ODT_LISTBOX, IDC_MACHINE_LIST, 0, 0, 0, 0};
        // Asks the dialog for the row height it uses, so the expected page follows the font and is
        // not a fixed number.
        SendMessageA(dialog, WM_MEASUREITEM, IDC_MACHINE_LIST, (LPARAM)&measure);
        RECT client;
        GetClientRect(list, &client);
        int page = (client.bottom - client.top) / (int)measure.itemHeight;
        // The rows 2 up to 0 and 38 down to 40 hold only when a page has at least two entries.
        ASSERT_GT(page, 1);
        EXPECT_GE((int)measure.itemHeight, 16);
        for (const auto& c : cases) {
            SendMessageA(list, LB_SETCURSEL, c.from, 0);
            // The answer follows the rule of WM_VKEYTOITEM: -1 leaves the key to the list box, -2
            // says that the dialog has dealt with it.
            LRESULT answer = SendMessageA(dialog, WM_VKEYTOITEM, MAKEWPARAM(c.key, c.from), (LPARAM)list);
            int expected = c.to + c.pages * page;
            if (c.to == -1) {
                EXPECT_EQ(answer, -1) << c.from << " " << c.key;
                // The message went straight to the dialog and no key to the list, so after -1 the
                // selection has to be where it was.
                EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), c.from) << c.key;
            } else {
                EXPECT_EQ(answer, -2) << c.from << " " << c.key;
                EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), expected) << c.from << " " << c.key;
            }
        }
        sendCommand(dialog, IDCANCEL, BN_CLICKED);
    });
}

TEST_F(MachineDialog, KeysOfAnEmptyListAreTheListsOwn)
{
    FakeNetwork nothing(kNoNetwork);
    // 0 is neither of the two answers expected from the dialog, so a script that did not settle
    // fails the test.
    LRESULT answer = 0;
    run([&](HWND dialog) {
        if (settled(dialog))
            answer = SendMessageA(dialog, WM_VKEYTOITEM, MAKEWPARAM(VK_DOWN, 0),
                                  (LPARAM)GetDlgItem(dialog, IDC_MACHINE_LIST));
        sendCommand(dialog, IDCANCEL, BN_CLICKED);
    });
    EXPECT_EQ(answer, -1);
}

TEST_F(MachineDialog, LettersFindTheNextEntryWrappingAround)
{
    FakeNetwork network;
    // The search starts behind the current entry, wraps at the end and ignores letter case and a
    // server's backslashes. From srv-c, s wraps round to srv-a. When the current entry is the only
    // match it is found again, as Alpha is. The a rows pass over Another Provider, the entry
    // without a remote name.
    struct {
        const char* from;
        char letter;
        const char* to; // null: no entry starts with it, nothing changes
    } cases[] = {
        {"Alpha", 's', "srv-a"}, {"srv-a", 'S', "SRV-B"}, {"SRV-B", 's', "srv-c"},
        {"srv-c", 's', "srv-a"}, {"srv-c", 'a', "Alpha"}, {"WORKGROUP", 'p', "Plant Network"},
        {"beta", 'B', "BROKEN"}, {"BROKEN", 'b', "beta"}, {"Alpha", 'x', 0},
        {"Alpha", 'A', "Alpha"}, {"PLANT", '-', 0},
    };
    run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        open(dialog, "Plant Network");
        open(dialog, "PLANT");
        HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
        for (const auto& c : cases) {
            int from = indexOf(dialog, c.from);
            SendMessageA(list, LB_SETCURSEL, from, 0);
            // The low word is the character and the high word the current index, as a list box
            // reports them.
            LRESULT answer = SendMessageA(dialog, WM_CHARTOITEM, MAKEWPARAM(c.letter, from), (LPARAM)list);
            EXPECT_EQ(answer, c.to ? -2 : -1) << c.from << " " << c.letter;
            EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), c.to ? indexOf(dialog, c.to) : from)
                << c.from << " " << c.letter;
        }
        sendCommand(dialog, IDCANCEL, BN_CLICKED);
    });
}

// The colour of one pixel of an entry drawn into a bitmap of the test's own.
struct Drawn {
    COLORREF background; // of the picture (its background entry)
    COLORREF ink;        // a pixel of the picture itself
    COLORREF row;        // the row right of the texts
};

Drawn drawEntry(HWND dialog, int index, bool selected)
{
    HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
    // An owner-drawn list passes the item's value along in the draw message; here it is fetched
    // first to do the same.
    const NetTreeNode* node = (const NetTreeNode*)SendMessageA(list, LB_GETITEMDATA, index, 0);
    HDC dc = CreateCompatibleDC(0);
    HBITMAP target = topDownBitmap(300, 20);
    HGDIOBJ old = SelectObject(dc, target);
    DRAWITEMSTRUCT item = {
        ODT_LISTBOX, IDC_MACHINE_LIST, (UINT)index,    ODA_DRAWENTIRE, selected ? (UINT)ODS_SELECTED : 0u, list,
        dc,          {0, 0, 300, 20},  (ULONG_PTR)node};
    // Sent and not posted, so the drawing is complete on return, and item, which lives on this
    // stack, is valid throughout.
    SendMessageA(dialog, WM_DRAWITEM, IDC_MACHINE_LIST, (LPARAM)&item);
    GdiFlush();
    // Pictures are 16 pixels square, indented by 16 per level and centred in the row of 20. Alpha
    // at depth 2 starts at x = 32, y = 2, so its background is read there and its ink at 34, 3.
    int x = node->depth * 16, y = (20 - 16) / 2;
    Drawn drawn = {GetPixel(dc, x, y), GetPixel(dc, x + 2, y + 1), GetPixel(dc, 299, 10)};
    // The pixels had to be read before this. A bitmap cannot be deleted while it is selected, so
    // the old one is put back first.
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    return drawn;
}

TEST_F(MachineDialog, PicturesFollowTheSystemColours)
{
    FakeNetwork network;
    const int elements[] = {COLOR_WINDOW, COLOR_HIGHLIGHT};
    // These colours belong to the whole system, so they are remembered here and set back inside
    // the script.
    const COLORREF saved[] = {GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_HIGHLIGHT)};
    const COLORREF changed[] = {RGB(250, 240, 200), RGB(120, 20, 60)};
    std::vector<Drawn> drawn;
    run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        open(dialog, "Plant Network");
        open(dialog, "PLANT");
        int server = indexOf(dialog, "Alpha");
        drawn.push_back(drawEntry(dialog, server, false));
        drawn.push_back(drawEntry(dialog, server, true));
        SetSysColors(2, elements, changed);
        // Sent directly, so the dialog has taken up the new colours before the next entry is
        // drawn.
        SendMessageA(dialog, WM_SYSCOLORCHANGE, 0, 0);
        drawn.push_back(drawEntry(dialog, server, false));
        drawn.push_back(drawEntry(dialog, server, true));
        SetSysColors(2, elements, saved);
        sendCommand(dialog, IDCANCEL, BN_CLICKED);
    });
    // The order is plain and selected in the saved colours, then plain and selected in the changed
    // ones. A script that stopped early is caught here, before the indexes are used.
    ASSERT_EQ(drawn.size(), 4u);
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
    EXPECT_EQ(drawn[0].background, saved[0]);
    EXPECT_EQ(drawn[1].background, saved[1]);
    EXPECT_EQ(drawn[2].background, changed[0]);
    EXPECT_EQ(drawn[3].background, changed[1]);
    for (const Drawn& d : drawn)
        EXPECT_EQ(d.ink, black); // the computer's frame
    // The row: white unless selected, then the highlight colour.
    EXPECT_EQ(drawn[0].row, white);
    EXPECT_EQ(drawn[1].row, saved[1]);
    EXPECT_EQ(drawn[2].row, white);
    EXPECT_EQ(drawn[3].row, changed[1]);
}

TEST(MachineSelection, StartUpAsksTheDialogOnlyWithoutAName)
{
    FakeNetwork network(kNoNetwork);
    freshSetupState();
    g_setup.english = 1;
    // The option without a name turns on the selection but leaves the machine open, which is what
    // brings up the dialog.
    setupParseOption("-ni");
    {
        // The inner block ends the driver with its dialog, so none is there to answer when the
        // selection is called a second time below.
        DialogDriver driver(IDC_MACHINE_LIST, [](HWND dialog) {
            settled(dialog);
            SetDlgItemTextA(dialog, IDC_MACHINE_NAME, "srv7");
            sendCommand(dialog, IDOK, BN_CLICKED);
        });
        EXPECT_EQ(setupSelectRemoteMachine(), 1);
        EXPECT_TRUE(driver.ran());
    }
    // The backslashes were added to the bare name, so the dialog and the command line lead to the
    // same stored form.
    EXPECT_STREQ(g_setup.remoteMachine, "\\\\srv7");
    EXPECT_EQ(network.opened(""), 1);
    // Once named, the dialog is not shown again.
    EXPECT_EQ(setupSelectRemoteMachine(), 1);
    EXPECT_EQ(network.opened(""), 1);

    // Cancel ends the selection without a word of its own.
    freshSetupState();
    setupParseOption("-ni");
    {
        DialogDriver driver(IDC_MACHINE_LIST, [](HWND dialog) {
            settled(dialog);
            sendCommand(dialog, IDCANCEL, BN_CLICKED);
        });
        EXPECT_EQ(setupSelectRemoteMachine(), 0);
        EXPECT_TRUE(driver.ran());
    }
    EXPECT_STREQ(g_setup.remoteMachine, "");
}
} // namespace
