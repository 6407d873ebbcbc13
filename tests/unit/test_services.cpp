// The service operations and the install steps for services against the real
// service control manager, with the sample's service program copied under
// test names: the answers of the existence, running and start-type tests, the
// stop, start, remove and create results with their messages, the binary
// path forms, the stop question and the restore at exit, the program probes.
#include "support.h"
#include "boxes.h"
#include "base/messages.h"
#include "base/log.h"
#include "engine/engine.h"
#include "base/paths.h"
#include "services/services.h"
#include "wizard/wizard.h"
#include "engine/paths.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
const char kErrorCaption[] = "Installation error (QZ Test).";
const char kNotOpen[] = "Service Manager was not open first!";
const char kFirst[] = "QzUnitFirst";
const char kSecond[] = "QzUnitSecond";

// The dependency list as the manager stored it in the registry.
std::wstring dependOnService(const char* name)
{
    std::wstring key = L"System\\CurrentControlSet\\Services\\";
    for (const char* c = name; *c; c++)
        key += (wchar_t)*c;
    WCHAR value[512] = {};
    DWORD size = sizeof value - sizeof(WCHAR);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DependOnService", RRF_RT_REG_MULTI_SZ, 0, value, &size))
        return L"";
    return std::wstring(value, size / sizeof(WCHAR));
}

void setStartType(const char* name, DWORD startType)
{
    SC_HANDLE manager = OpenSCManagerA(0, 0, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, name, SERVICE_ALL_ACCESS);
    ASSERT_TRUE(service) << name;
    EXPECT_TRUE(ChangeServiceConfigA(service, SERVICE_NO_CHANGE, startType, SERVICE_NO_CHANGE, 0, 0, 0, 0, 0, 0, 0));
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
}

// The directories whose services are the product's, as the run's targets give them.
const OwnServiceDirs* own(int removal = 0)
{
    static OwnServiceDirs dirs;
    setupOwnServiceDirs(&g_setup.targets, removal, &dirs);
    return &dirs;
}

class Services : public testing::Test {
protected:
    void SetUp() override
    {
        freshSetupState();
        g_setup.english = 1;
        g_setup.windowsNt = 1;
        lstrcpyA(g_setup.productLongName, "QZ Test");
        ASSERT_EQ(setupOpenServiceManager(), 1);
        base_ = tempPath("qz_services_test");
        ASSERT_TRUE(freshFolder(base_));
        program(kFirst, 0);
        program(kSecond, 0);
        lstrcpyA(g_setup.installDir, (base_ + "\\").c_str());
        setupFillTargets(&g_setup.targets, g_setup.installDir, "");
        window_ = CreateWindowA("STATIC", "", 0, 0, 0, 100, 20, 0, 0, 0, 0);
        g_setup.statusLine = window_;
    }
    void TearDown() override
    {
        for (const char* name : {kFirst, kSecond})
            dropService(name);
        setupCloseServiceManager();
        DestroyWindow(window_);
        DeleteTree(base_.c_str());
    }

    // The sample's service program as base\<name>.exe with its settings file.
    void program(const char* name, int stopDelayMs)
    {
        std::string exe = base_ + "\\" + name + ".exe";
        CopyFileA(besideTests("qzsvc.exe").c_str(), exe.c_str(), FALSE);
        WritePrivateProfileStringA("Service", "StopDelayMs", std::to_string(stopDelayMs).c_str(),
                                   (base_ + "\\" + name + ".ini").c_str());
    }

    // A table entry of the service program: slot i of the setup's tables.
    ServiceTableEntry* entry(int i, const char* name, int startType, int startAfterInstall = 0)
    {
        ServiceDescription& d = g_setup.serviceDescriptions[i];
        names_[i] = name;
        exes_[i] = std::string(name) + ".exe";
        d.name = &names_[i][0];
        d.exeName = &exes_[i][0];
        // Display names are unique in the manager as service names are.
        english_[i] = std::string("QZ unit ") + name;
        russian_[i] = std::string("\xD1\xEB\xF3\xE6\xE1\xE0 ") + name; // Служба
        d.displayNameEn = &english_[i][0];
        d.displayNameRu = &russian_[i][0];
        d.serviceType = SERVICE_WIN32_OWN_PROCESS;
        ServiceTableEntry& e = g_setup.serviceTable[i];
        e.description = &d;
        e.startType = startType;
        e.startAfterInstall = startAfterInstall;
        return &e;
    }

    std::string status()
    {
        char text[256];
        GetWindowTextA(window_, text, sizeof text);
        return text;
    }

    std::string base_;
    std::string names_[4], exes_[4], english_[4], russian_[4];
    HWND window_;
};

std::vector<std::string> texts(BoxAnswerer& answer)
{
    std::vector<std::string> out;
    for (const SeenBox& box : answer.boxes())
        out.push_back(box.text);
    return out;
}

TEST_F(Services, TestsOfExistenceRunningAndStartType)
{
    ServiceTableEntry* first = entry(0, kFirst, SERVICE_DEMAND_START);
    ServiceTableEntry* missing = entry(1, "QzUnitMissing", SERVICE_AUTO_START);
    ServiceTableEntry* badName = entry(2, "Qz\\Unit", SERVICE_AUTO_START);
    {
        BoxAnswerer answer;
        ASSERT_EQ(setupInstallService(first, g_setup.installDir), 1);
        EXPECT_EQ(texts(answer), std::vector<std::string>());
    }
    const struct {
        ServiceTableEntry* entry;
        int exists, startType, running;
        DWORD openError; // of the running test's message; 0 = none
    } cases[] = {
        {first, 1, SERVICE_DEMAND_START, 0, 0},
        {missing, 0, -1, -1, ERROR_SERVICE_DOES_NOT_EXIST},
        {badName, -1, -1, -1, ERROR_INVALID_NAME},
    };
    for (const auto& c : cases) {
        const char* name = c.entry->description->name;
        BoxAnswerer answer;
        EXPECT_EQ(setupServiceExists(c.entry), c.exists) << name;
        EXPECT_EQ(setupSvcExistsByName(name), c.exists) << name;
        EXPECT_EQ(setupGetServiceStartType(c.entry), c.startType) << name;
        EXPECT_EQ(texts(answer), std::vector<std::string>()) << name << ": the tests answer silently";
        EXPECT_EQ(setupIsServiceRunning(c.entry), c.running) << name;
        EXPECT_EQ(setupIsSvcRunningByName(name), c.running) << name;
        std::vector<std::string> expected;
        if (c.openError)
            expected.assign(2, formatted("setupIsServiceRunning(): Cannot open service '%s' (%u)!", name, c.openError));
        EXPECT_EQ(texts(answer), expected) << name;
        for (const SeenBox& box : answer.boxes())
            EXPECT_EQ(box.caption, kErrorCaption);
    }
    // Running: any state but stopped.
    BoxAnswerer answer;
    ASSERT_EQ(setupStartService(first, own()), 1);
    EXPECT_EQ(setupIsServiceRunning(first), 1);
    EXPECT_EQ(texts(answer), std::vector<std::string>());
}

TEST_F(Services, StopStartAndRemoveResults)
{
    program(kFirst, 1500);
    ServiceTableEntry* first = entry(0, kFirst, SERVICE_DEMAND_START);
    ServiceTableEntry* missing = entry(1, "QzUnitMissing", SERVICE_DEMAND_START);
    BoxAnswerer answer;
    ASSERT_EQ(setupInstallService(first, g_setup.installDir), 1);
    // Stopped already: at once, silently.
    EXPECT_EQ(setupStopService(first, own()), 1);
    EXPECT_EQ(setupStopSvcByName(kFirst, own()), 1);
    EXPECT_EQ(texts(answer), std::vector<std::string>());

    // The entry start fails on a running service; the name start counts it as started.
    EXPECT_EQ(setupStartService(first, own()), 1);
    EXPECT_EQ(setupStartService(first, own()), 0);
    EXPECT_EQ(setupStartSvcByName(kFirst, own()), 1);
    EXPECT_EQ(texts(answer), std::vector<std::string>{formatted("setupStartService(): Cannot start service '%s' (%u)!",
                                                                kFirst, ERROR_SERVICE_ALREADY_RUNNING)});

    // A slow stop passes through stop pending; the result comes once it is stopped.
    for (int i = 0; i < 50 && readConfig(kFirst).state != SERVICE_RUNNING; i++)
        Sleep(100);
    ASSERT_EQ(readConfig(kFirst).state, (DWORD)SERVICE_RUNNING);
    EXPECT_EQ(setupStopSvcByName(kFirst, own()), 1);
    EXPECT_EQ(readConfig(kFirst).state, (DWORD)SERVICE_STOPPED);

    // Missing: remove and exists agree silently; the others name the error.
    EXPECT_EQ(setupRemoveService(missing, own()), 1);
    EXPECT_EQ(setupRemoveSvcByName("QzUnitMissing", own()), 1);
    size_t before = answer.boxes().size();
    EXPECT_EQ(setupStopService(missing, own()), -1);
    EXPECT_EQ(setupStartService(missing, own()), 0);
    EXPECT_EQ(setupStartSvcByName("QzUnitMissing", own()), 0);
    std::vector<std::string> seen = texts(answer);
    seen.erase(seen.begin(), seen.begin() + before);
    const DWORD gone = ERROR_SERVICE_DOES_NOT_EXIST;
    EXPECT_EQ(seen, (std::vector<std::string>{
                        formatted("setupStopService(): Cannot open service '%s' (%u)!", "QzUnitMissing", gone),
                        formatted("setupStartService(): Cannot open service '%s' (%u)!", "QzUnitMissing", gone),
                        formatted("setupStartSvcByName(): Cannot open service '%s' (%u)!", "QzUnitMissing", gone)}));

    EXPECT_EQ(setupRemoveService(first, own()), 1);
    EXPECT_EQ(setupServiceExists(first), 0);
    EXPECT_FALSE(readConfig(kFirst).found);
}

// The finish page's service offers start by name, after the wizard; one
// that already runs is no error.
TEST_F(Services, PostInstallStart)
{
    ServiceTableEntry* first = entry(0, kFirst, SERVICE_DEMAND_START);
    BoxAnswerer answer;
    ASSERT_EQ(setupInstallService(first, g_setup.installDir), 1);
    PostInstallEntry offers[] = {{"Start", "sQzUnitFirst", 1}, {"Start again", "SQzUnitFirst", 1},
                                 {"Not ticked", "SQzUnitMissing", 0}};
    memcpy(g_setup.runAfter, offers, sizeof offers);
    guiRunAfterActions();
    EXPECT_NE(readConfig(kFirst).state, (DWORD)SERVICE_STOPPED);
    EXPECT_EQ(texts(answer), std::vector<std::string>());
}

TEST_F(Services, CreationSettingsAndBinaryPaths)
{
    const struct {
        const char *base, *subDir, *exe;
        int type;
        const char* path;
    } cases[] = {
        {"C:\\Prog", "bin", "srv.exe", SERVICE_WIN32_OWN_PROCESS, "C:\\Prog\\bin\\srv.exe"},
        {"C:\\Prog\\", "bin\\", "srv.exe", SERVICE_WIN32_OWN_PROCESS, "C:\\Prog\\bin\\srv.exe"},
        {"C:\\Prog", "", "srv.exe", SERVICE_WIN32_OWN_PROCESS, "C:\\Prog\\srv.exe"},
        {"C:\\Prog", 0, "srv.exe", SERVICE_WIN32_OWN_PROCESS, "C:\\Prog\\srv.exe"},
        {"\\\\host\\D$\\Prog", 0, "srv.exe", SERVICE_WIN32_OWN_PROCESS, "D:\\Prog\\srv.exe"},
        {"\\\\host\\share\\Prog", 0, "srv.exe", SERVICE_WIN32_OWN_PROCESS, "\\\\host\\share\\Prog\\srv.exe"},
        // A blank in a service program's path is quoted; a driver's is not.
        {"C:\\Program Files\\QZ", "bin", "srv.exe", SERVICE_WIN32_OWN_PROCESS, "\"C:\\Program Files\\QZ\\bin\\srv.exe\""},
        {"C:\\Program Files\\QZ", 0, "drv.sys", SERVICE_KERNEL_DRIVER, "C:\\Program Files\\QZ\\drv.sys"},
    };
    for (const auto& c : cases) {
        ServiceTableEntry* e = entry(0, kFirst, SERVICE_DISABLED);
        e->description->exeSubDir = (char*)c.subDir;
        e->description->exeName = (char*)c.exe;
        e->description->serviceType = c.type;
        BoxAnswerer answer;
        EXPECT_EQ(setupInstallService(e, c.base), 1) << c.path;
        EXPECT_EQ(readConfig(kFirst).binaryPath, c.path);
        EXPECT_EQ(texts(answer), std::vector<std::string>());
        dropService(kFirst);
    }

    // The settings of the entry and the run's language.
    static char dependencies[] = "QzUnitFirst\0Tcpip\0";
    for (int english : {1, 0}) {
        g_setup.english = english;
        ServiceTableEntry* e = entry(1, kSecond, SERVICE_DEMAND_START);
        e->dependencies = dependencies;
        ASSERT_EQ(setupInstallService(e, g_setup.installDir), 1);
        ServiceConfig got = readConfig(kSecond);
        EXPECT_EQ(got.binaryPath, base_ + "\\" + kSecond + ".exe");
        EXPECT_EQ(got.type, (DWORD)SERVICE_WIN32_OWN_PROCESS);
        EXPECT_EQ(got.startType, (DWORD)SERVICE_DEMAND_START);
        // Wine keeps only the first name of the list, and its query returns
        // none; the manager's registry value shows what it was given.
        EXPECT_EQ(dependOnService(kSecond).substr(0, 12), std::wstring(L"QzUnitFirst", 12));
        if (english || GetACP() == 1251) {
            EXPECT_EQ(got.displayName, english ? e->description->displayNameEn : e->description->displayNameRu);
        }
        dropService(kSecond);
    }
}

TEST_F(Services, CreationRefusals)
{
    BoxAnswerer answer;
    const char kCannot[] = "setupInstallService(): Cannot install service '%s' (%u)!";
    // A taken name is not replaced.
    ServiceTableEntry* e = entry(0, kFirst, SERVICE_DEMAND_START);
    ASSERT_EQ(setupInstallService(e, g_setup.installDir), 1);
    EXPECT_EQ(setupInstallService(e, "C:\\Other"), 0);
    EXPECT_EQ(readConfig(kFirst).binaryPath, base_ + "\\" + kFirst + ".exe");
    // A path longer than 519 characters is refused, not cut: with the quotes
    // that a blank brings, and without them. (Parts of 200 characters: no
    // file name is longer than 255.)
    std::string longest = "C:\\" + std::string(200, 'd') + "\\" + std::string(200, 'd') + "\\" +
                          std::string(SETUP_PATH_SIZE - 1 - 3 - 201 - 201 - 1 - 7, 'd');
    ServiceTableEntry* second = entry(1, kSecond, SERVICE_DEMAND_START);
    second->description->exeName = (char*)"srv.exe";
    ASSERT_EQ(setupInstallService(second, longest.c_str()), 1);
    EXPECT_EQ(readConfig(kSecond).binaryPath.size(), (size_t)SETUP_PATH_SIZE - 1);
    dropService(kSecond);
    for (const std::string& base : {longest + "d", "C:\\ " + longest.substr(5)}) {
        EXPECT_EQ(setupInstallService(second, base.c_str()), 0) << base;
        EXPECT_FALSE(readConfig(kSecond).found);
    }
    // Description values that would put the binary elsewhere, or give it
    // arguments, are refused before the manager sees them.
    const struct {
        const char *subDir, *exe;
    } outside[] = {{"..\\..", "srv.exe"}, {0, "srv.exe\" /evil-arg \"x"}, {0, "..\\srv.exe"}, {"C:\\Windows", "srv.exe"}};
    for (const auto& o : outside) {
        second->description->exeSubDir = (char*)o.subDir;
        second->description->exeName = (char*)o.exe;
        EXPECT_EQ(setupInstallService(second, g_setup.installDir), 0) << o.exe;
        EXPECT_FALSE(readConfig(kSecond).found) << o.exe;
    }
    std::vector<std::string> expected = {formatted(kCannot, kFirst, ERROR_SERVICE_EXISTS),
                                         formatted(kCannot, kSecond, ERROR_FILENAME_EXCED_RANGE),
                                         formatted(kCannot, kSecond, ERROR_FILENAME_EXCED_RANGE)};
    expected.insert(expected.end(), 4, formatted(kCannot, kSecond, ERROR_BAD_PATHNAME));
    EXPECT_EQ(texts(answer), expected);
    for (const SeenBox& box : answer.boxes())
        EXPECT_EQ(box.caption, kErrorCaption);
}

// The dependency list as the manager stores it, after a creation with none,
// one and three names: exactly the names, without what follows the list in
// memory. Wine's query reports no dependencies (measured: an empty list);
// its registry value is the manager's own record of them.
TEST_F(Services, DependencyListsReachTheManagerWhole)
{
    const std::string lists[] = {std::string(), std::string("QzUnitFirst\0\0", 13),
                                 std::string("QzUnitFirst\0Tcpip\0RpcSs\0\0", 25)};
    for (const std::string& list : lists) {
        // Followed by other names in memory, as a description's heap copy may be.
        std::string memory = list + std::string("QzHeapBytes\0C:\\desktop.ini\0\0", 28);
        ServiceTableEntry* e = entry(1, kSecond, SERVICE_DEMAND_START);
        e->dependencies = list.empty() ? 0 : &memory[0];
        ASSERT_EQ(setupInstallService(e, g_setup.installDir), 1);
        std::wstring stored; // the value holds the whole list, its last NUL too
        for (char c : list)
            stored += (wchar_t)c;
        EXPECT_EQ(dependOnService(kSecond), stored);

        SC_HANDLE manager = OpenSCManagerA(0, 0, SC_MANAGER_ALL_ACCESS);
        SC_HANDLE service = OpenServiceA(manager, kSecond, SERVICE_QUERY_CONFIG);
        union {
            QUERY_SERVICE_CONFIGA config;
            char bytes[8192];
        } buffer;
        DWORD needed = 0;
        ASSERT_TRUE(QueryServiceConfigA(service, &buffer.config, sizeof buffer, &needed));
        std::string queried;
        for (const char* d = buffer.config.lpDependencies; d && *d; d += strlen(d) + 1)
            queried += std::string(d) + '\0';
        if (!queried.empty()) {
            EXPECT_EQ(queried + '\0', list);
        }
        CloseServiceHandle(service);
        CloseServiceHandle(manager);
        dropService(kSecond);
    }
}

// A service of the same name whose program lies elsewhere is another
// program's: the check before any change refuses it, naming it and its
// program, and every operation that would act on it refuses too; it keeps
// its configuration and state.
TEST_F(Services, AnotherProgramsServiceIsNeverTouched)
{
    const std::string foreign = base_ + "2\\" + kFirst + ".exe"; // a sibling: base_ + "2" is not inside base_
    ASSERT_TRUE(CreateDirectoryA((base_ + "2").c_str(), 0));
    ASSERT_TRUE(CopyFileA(besideTests("qzsvc.exe").c_str(), foreign.c_str(), FALSE));
    SC_HANDLE manager = OpenSCManagerA(0, 0, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE created = CreateServiceA(manager, kFirst, "QZ unit foreign", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                       SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, foreign.c_str(), 0, 0, 0, 0, 0);
    ASSERT_TRUE(created);
    ASSERT_TRUE(StartServiceA(created, 0, 0));
    CloseServiceHandle(created);
    CloseServiceHandle(manager);
    for (int i = 0; i < 50 && readConfig(kFirst).state != SERVICE_RUNNING; i++)
        Sleep(100);
    const ServiceConfig before = readConfig(kFirst);
    ASSERT_EQ(before.state, (DWORD)SERVICE_RUNNING);

    ServiceTableEntry* first = entry(0, kFirst, SERVICE_AUTO_START, 1);
    ServiceTableEntry* second = entry(1, kSecond, SERVICE_AUTO_START, 1);
    {
        BoxAnswerer answer;
        ASSERT_EQ(setupInstallService(second, g_setup.installDir), 1); // ours
    }
    const char* dirs[] = {g_setup.installDir};
    char binary[SETUP_PATH_SIZE];
    EXPECT_EQ(setupSvcIsOurs(kFirst, dirs, 1, binary, sizeof binary), -1);
    EXPECT_EQ(binary, foreign);
    EXPECT_EQ(setupSvcIsOurs(kSecond, dirs, 1, binary, sizeof binary), 1);
    EXPECT_EQ(setupSvcIsOurs("QzUnitMissing", dirs, 1, binary, sizeof binary), 0);
    EXPECT_EQ(binary, std::string());
    char cut[8];
    EXPECT_EQ(setupSvcIsOurs(kFirst, dirs, 1, cut, sizeof cut), -1);
    EXPECT_EQ(cut, foreign.substr(0, 7));

    for (int english : {1, 0}) {
        g_setup.english = english;
        BoxAnswerer answer;
        g_setup.refusedBeforeChange = 0;
        EXPECT_EQ(instCheckServices(), 0);
        EXPECT_EQ(g_setup.refusedBeforeChange, 1);
        EXPECT_EQ(texts(answer),
                  std::vector<std::string>{formatted(
                      english ? "The service %s is not one of this product's: its program is %s.\n"
                                "The installation is refused; nothing has been changed."
                              : "Служба %s не относится к этому продукту: её программа %s.\n"
                                "Установка отклонена, ничего не изменено.",
                      kFirst, foreign.c_str())});
    }
    g_setup.english = 1;
    // The operations, as a second line behind the check.
    BoxAnswerer answer;
    EXPECT_EQ(setupStopService(first, own()), -1);
    EXPECT_EQ(setupStopSvcByName(kFirst, own()), -1);
    EXPECT_EQ(setupStartService(first, own()), 0);
    EXPECT_EQ(setupStartSvcByName(kFirst, own()), 0);
    EXPECT_EQ(setupRemoveService(first, own()), -1);
    EXPECT_EQ(setupRemoveSvcByName(kFirst, own()), -1);
    std::vector<std::string> expected;
    for (const char* operation : {"setupStopService", "setupStopService", "setupStartService", "setupStartSvcByName",
                                  "setupRemoveService", "setupRemoveService"})
        expected.push_back(formatted("%s(): Service '%s' is not one of the product's: its program is %s!", operation,
                                     kFirst, foreign.c_str()));
    EXPECT_EQ(texts(answer), expected);
    const ServiceConfig after = readConfig(kFirst);
    EXPECT_TRUE(after.found);
    EXPECT_EQ(after.binaryPath, before.binaryPath);
    EXPECT_EQ(after.displayName, before.displayName);
    EXPECT_EQ(after.startType, before.startType);
    EXPECT_EQ(after.state, (DWORD)SERVICE_RUNNING);

    // The registered installation's directory counts as the product's too.
    setupFillTargets(&g_setup.targets, g_setup.installDir, (base_ + "2\\").c_str());
    BoxAnswerer quiet;
    EXPECT_EQ(instCheckServices(), 1);
    EXPECT_EQ(texts(quiet), std::vector<std::string>());
    dropService(kFirst);
    DeleteTree((base_ + "2").c_str());
}

// A configuration that the 1024-byte buffer cannot hold has no start type.
TEST_F(Services, StartTypeOfALargeConfiguration)
{
    ServiceTableEntry* e = entry(0, kFirst, SERVICE_DEMAND_START);
    std::string path = "C:\\" + std::string(400, 'p') + "\\srv.exe";
    std::string display(250, 'n');
    std::string dependencies;
    for (int i = 0; i < 30; i++)
        dependencies += "QzDependency" + std::to_string(i) + '\0';
    dependencies += '\0';
    SC_HANDLE service = CreateServiceA(g_setup.scManager, kFirst, display.c_str(), SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       path.c_str(), 0, 0, dependencies.c_str(), 0, 0);
    ASSERT_TRUE(service);
    DWORD needed = 0;
    QueryServiceConfigA(service, 0, 0, &needed);
    CloseServiceHandle(service);
    ASSERT_GT(needed, 1024u);
    BoxAnswerer answer;
    EXPECT_EQ(setupServiceExists(e), 1);
    EXPECT_EQ(setupGetServiceStartType(e), -1);
    EXPECT_EQ(texts(answer), std::vector<std::string>());
}

// Without a manager every operation says so once and fails.
TEST_F(Services, WithoutTheManager)
{
    ServiceTableEntry* e = entry(0, kFirst, SERVICE_DEMAND_START);
    setupCloseServiceManager();
    BoxAnswerer answer;
    const int results[] = {setupServiceExists(e),     setupIsServiceRunning(e),  setupStopService(e, own()),
                           setupStartService(e, own()),      setupStartSvcByName(kFirst, own()), setupRemoveService(e, own()),
                           setupInstallService(e, "C:\\Prog")};
    EXPECT_EQ(std::vector<int>(results, results + 7), (std::vector<int>{-1, -1, -1, 0, 0, -1, 0}));
    EXPECT_EQ(texts(answer), std::vector<std::string>(7, kNotOpen));
    EXPECT_EQ(setupGetServiceStartType(e), -1);
}

// The install steps on a machine with the old services: the question, the
// stop, the kept start type, the new creation and the start.
TEST_F(Services, UpgradeStopsRemovesCreatesAndStarts)
{
    program(kFirst, 700);
    ServiceTableEntry* first = entry(0, kFirst, SERVICE_AUTO_START, 1);
    ServiceTableEntry* second = entry(1, kSecond, SERVICE_AUTO_START, 1);
    {
        BoxAnswerer answer;
        ASSERT_EQ(setupInstallService(first, g_setup.installDir), 1);
        ASSERT_EQ(setupInstallService(second, g_setup.installDir), 1);
        ASSERT_EQ(setupStartService(first, own()), 1);
    }
    // The administrator made the second one start on demand.
    setStartType(kSecond, SERVICE_DEMAND_START);
    BoxAnswerer answer(IDYES);
    EXPECT_EQ(instStopServices(), 1);
    EXPECT_EQ(texts(answer), std::vector<std::string>{"Some services in the system  have to be stopped/replaced.\n"
                                                      "Do you wish to stop them now?"});
    EXPECT_EQ(answer.boxes()[0].caption, "ATTENTION!");
    EXPECT_EQ(status(), "Stopping the services ...");
    EXPECT_FALSE(readConfig(kFirst).found);
    EXPECT_FALSE(readConfig(kSecond).found);
    EXPECT_EQ(second->startType, SERVICE_DEMAND_START);

    g_setup.installServices = 1;
    EXPECT_EQ(instInstallServices(), 1);
    EXPECT_EQ(g_setup.servicesInstalled, 1);
    EXPECT_EQ(readConfig(kFirst).startType, (DWORD)SERVICE_AUTO_START);
    EXPECT_EQ(readConfig(kSecond).startType, (DWORD)SERVICE_DEMAND_START);
    EXPECT_EQ(instStartDrivers(), 1);
    EXPECT_EQ(status(), "Starting drivers ...");
    EXPECT_NE(readConfig(kFirst).state, (DWORD)SERVICE_STOPPED);
    EXPECT_NE(readConfig(kSecond).state, (DWORD)SERVICE_STOPPED);
    EXPECT_EQ(answer.boxes().size(), 1u);
}

// Which created entries are started, and a failed start does not keep the
// others from starting.
TEST_F(Services, StartsOnlyWhatIsMarked)
{
    entry(0, kFirst, SERVICE_DEMAND_START, 1);
    entry(1, kSecond, SERVICE_AUTO_START, 0);
    entry(2, "QzUnitThird", SERVICE_DISABLED, 1);
    entry(3, "QzUnitFourth", SERVICE_AUTO_START, 1);
    program("QzUnitThird", 0);
    program("QzUnitFourth", 0);
    // The first one's program ends before it reaches the service manager.
    WritePrivateProfileStringA("Service", "Starts", "0", (base_ + "\\" + kFirst + ".ini").c_str());
    BoxAnswerer answer;
    g_setup.installServices = 1;
    ASSERT_EQ(instStopServices(), 1);
    EXPECT_EQ(texts(answer), std::vector<std::string>()) << "nothing installed: no question";
    ASSERT_EQ(instInstallServices(), 1);
    EXPECT_EQ(instStartDrivers(), 0);
    std::vector<std::string> seen = texts(answer);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].substr(0, 56), "setupStartService(): Cannot start service 'QzUnitFirst' ");
    EXPECT_EQ(readConfig(kSecond).state, (DWORD)SERVICE_STOPPED);
    EXPECT_EQ(readConfig("QzUnitThird").state, (DWORD)SERVICE_STOPPED);
    EXPECT_NE(readConfig("QzUnitFourth").state, (DWORD)SERVICE_STOPPED);
    for (const char* name : {"QzUnitThird", "QzUnitFourth"})
        dropService(name);
}

// A service whose program lies in a component left out, and was not
// installed before, is not created, nor started, and the run goes on; the
// same service is created once its component is chosen (the copy step puts
// its program there), and one whose program stands there from before is
// created whatever the components.
TEST_F(Services, ServiceOfAComponentLeftOutIsNotCreated)
{
    entry(0, kFirst, SERVICE_DEMAND_START, 1); // its program stands in the installation directory
    ServiceTableEntry* optional = entry(1, kSecond, SERVICE_DEMAND_START, 1);
    optional->description->exeSubDir = (char*)"opt";
    const std::string unpack = base_ + "\\unpack\\";
    ASSERT_TRUE(CreateDirectoryA(unpack.c_str(), 0) && CreateDirectoryA((unpack + "Opt").c_str(), 0));
    ASSERT_TRUE(CopyFileA(besideTests("qzsvc.exe").c_str(), (unpack + "Opt\\" + kSecond + ".exe").c_str(), FALSE));
    ComponentRecord components[] = {componentRecord("Opt", "opt", 0), {}};
    g_setup.components = components;
    g_setup.componentCount = 1;
    lstrcpyA(g_setup.unpackDir, unpack.c_str());
    wsprintfA(g_setup.descriptionIni, "%s\\velmserv.ini", base_.c_str()); // no ASubDir for any file
    g_setup.installServices = 1;
    const std::string program = base_ + "\\opt\\" + kSecond + ".exe";

    setupLogReset();
    BoxAnswerer answer;
    ASSERT_EQ(instStopServices(), 1);
    EXPECT_EQ(instInstallServices(), 1);
    EXPECT_EQ(g_setup.servicesInstalled, 1);
    EXPECT_TRUE(readConfig(kFirst).found);
    EXPECT_FALSE(readConfig(kSecond).found);
    EXPECT_EQ(instStartDrivers(), 1) << "what is not there is not started";
    EXPECT_NE(readConfig(kFirst).state, (DWORD)SERVICE_STOPPED);
    EXPECT_EQ(texts(answer), std::vector<std::string>());
    EXPECT_NE(std::string(setupLogPending())
                  .find(formatted("service: left out %s (its program %s is in no chosen component and not installed)",
                                  kSecond, program.c_str())),
              std::string::npos)
        << setupLogPending();

    for (const char* name : {kFirst, kSecond})
        dropService(name);
    components[0].selected = 1;
    ASSERT_EQ(instStopServices(), 1);
    EXPECT_EQ(instInstallServices(), 1);
    EXPECT_EQ(readConfig(kSecond).binaryPath, program);
    EXPECT_TRUE(readConfig(kFirst).found);
    EXPECT_EQ(texts(answer), std::vector<std::string>());
    g_setup.components = 0;
}

// A run that removed the old services and did not create the new ones puts
// them back at exit, pointing at the previous directory, not started; what it
// did not remove is left alone.
TEST_F(Services, RestoreAtExit)
{
    ServiceTableEntry* first = entry(0, kFirst, SERVICE_AUTO_START, 1);
    entry(1, kSecond, SERVICE_AUTO_START, 1);
    {
        BoxAnswerer answer;
        ASSERT_EQ(setupInstallService(first, g_setup.installDir), 1);
        ASSERT_EQ(setupStartService(first, own()), 1);
    }
    setStartType(kFirst, SERVICE_DEMAND_START);
    g_setup.installServices = 1;
    g_setup.prevInstalled = 1;
    lstrcpyA(g_setup.prevInstallDir, "C:\\Previous\\");
    setupFillTargets(&g_setup.targets, g_setup.installDir, g_setup.prevInstallDir);

    // No at the question: nothing was removed, and nothing is created at exit.
    {
        BoxAnswerer answer(IDNO);
        EXPECT_EQ(instStopServices(), 0);
        setupRestoreOldServices();
        EXPECT_EQ(answer.boxes().size(), 1u) << "the question only";
        EXPECT_EQ(readConfig(kFirst).binaryPath, base_ + "\\" + kFirst + ".exe");
        EXPECT_NE(readConfig(kFirst).state, (DWORD)SERVICE_STOPPED);
    }
    // Yes: removed; the run stops before the creation.
    {
        BoxAnswerer answer(IDYES);
        EXPECT_EQ(instStopServices(), 1);
        EXPECT_FALSE(readConfig(kFirst).found);
        setupRestoreOldServices();
        ServiceConfig back = readConfig(kFirst);
        EXPECT_EQ(back.binaryPath, std::string("C:\\Previous\\") + kFirst + ".exe");
        EXPECT_EQ(back.startType, (DWORD)SERVICE_DEMAND_START);
        EXPECT_EQ(back.state, (DWORD)SERVICE_STOPPED);
        EXPECT_FALSE(readConfig(kSecond).found) << "it was not installed before";
        EXPECT_EQ(answer.boxes().size(), 1u);
    }
    // Once the new services were created, nothing is restored.
    {
        BoxAnswerer answer(IDYES);
        ASSERT_EQ(instStopServices(), 1);
        ASSERT_EQ(instInstallServices(), 1);
        setupRestoreOldServices();
        EXPECT_EQ(readConfig(kFirst).binaryPath, base_ + "\\" + kFirst + ".exe");
        EXPECT_EQ(answer.boxes().size(), 1u);
    }
    // A fresh machine gets nothing back.
    dropService(kFirst);
    dropService(kSecond);
    g_setup.prevInstalled = 0;
    g_setup.servicesInstalled = 0;
    BoxAnswerer answer(IDYES);
    ASSERT_EQ(instStopServices(), 1);
    setupRestoreOldServices();
    EXPECT_FALSE(readConfig(kFirst).found);
    EXPECT_EQ(texts(answer), std::vector<std::string>());
}

void releaseMutex(void* mutex)
{
    if (*(HANDLE*)mutex) {
        CloseHandle(*(HANDLE*)mutex);
        *(HANDLE*)mutex = 0;
    }
}

// A program of the product holds the mutex: five probes, then the question;
// No stops the step, Yes after its end goes on.
TEST_F(Services, RunningProgramsAreAwaited)
{
    EXPECT_EQ(setupProgramsMutexFree(), 1);
    HANDLE held = CreateMutexA(0, FALSE, "TamrFtMtx$");
    ASSERT_TRUE(held);
    EXPECT_EQ(setupProgramsMutexFree(), 0);
    const char kQuestion[] = "Some processes of previous installation are still running!\nCopying impossible. "
                             "Terminate them and try again.\nPress <NO> to abort.";
    {
        BoxAnswerer answer(IDNO);
        DWORD started = GetTickCount();
        EXPECT_EQ(instStopServices(), 0);
        DWORD took = GetTickCount() - started;
        EXPECT_EQ(texts(answer), std::vector<std::string>{kQuestion});
        EXPECT_GE(took, 2000u + 4000u) << "the fixed pause and four pauses between five probes";
    }
    {
        BoxAnswerer answer(IDYES, releaseMutex, &held);
        EXPECT_EQ(instStopServices(), 1);
        EXPECT_EQ(texts(answer), std::vector<std::string>{kQuestion});
    }
    EXPECT_EQ(setupProgramsMutexFree(), 1);
}

// The network probe: the installation's brimlet.dll open in another program
// counts as busy; absent or unused, as free.
TEST_F(Services, LibraryInUseProbe)
{
    std::string library = base_ + "\\brimlet.dll";
    EXPECT_EQ(setupProgramsFileFree(), 1) << "absent";
    HANDLE file = CreateFileA(library.c_str(), GENERIC_WRITE, 0, 0, CREATE_NEW, 0, 0);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(setupProgramsFileFree(), 1) << "unused";
    HANDLE loaded = CreateFileA(library.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(loaded, INVALID_HANDLE_VALUE);
    EXPECT_EQ(setupProgramsFileFree(), 0) << "in use";
    CloseHandle(loaded);
    EXPECT_EQ(setupProgramsFileFree(), 1);
}
} // namespace

namespace {
// The order of the stops: dependents before what they depend on, the list
// order otherwise and within a circle; what is not pending is not stopped.
TEST(ServiceStopOrder, DependentsFirst)
{
    const struct {
        const char* what;
        std::vector<const char*> dependencies; // per service A, B, C: a multi-string or null
        std::vector<bool> pending;
        std::string order;
    } cases[] = {
        {"independent", {0, 0, 0}, {true, true, true}, "ABC"},
        {"B needs A", {0, "A\0", 0}, {true, true, true}, "BAC"},
        {"chain C needs B needs A", {0, "A\0", "b\0"}, {true, true, true}, "CBA"},
        {"C needs A and B", {0, 0, "X\0B\0A\0"}, {true, true, true}, "CAB"},
        {"A stopped already", {0, "A\0", 0}, {false, true, true}, "BC"},
        {"a stopped dependent does not hold", {0, "A\0", 0}, {true, false, true}, "AC"},
        {"circle", {"C\0", "A\0", "B\0"}, {true, true, true}, "ACB"},
    };
    const char* names[] = {"A", "B", "C"};
    for (const auto& c : cases) {
        bool pending[3] = {c.pending[0], c.pending[1], c.pending[2]};
        std::string order;
        for (int next; (next = setupNextServiceToStop(3, names, c.dependencies.data(), pending)) >= 0;) {
            order += names[next];
            pending[next] = false;
            ASSERT_LE(order.size(), 3u) << c.what;
        }
        EXPECT_EQ(order, c.order) << c.what;
    }
}
} // namespace

namespace {
// Whether a registered binary path is the product's: the executable that
// Windows takes from it, inside one of the directories part by part.
TEST(ServiceOwnership, BinaryInsideTheDirectories)
{
    const DWORD program = SERVICE_WIN32_OWN_PROCESS, shared = SERVICE_WIN32_SHARE_PROCESS,
                driver = SERVICE_KERNEL_DRIVER, fileSystem = SERVICE_FILE_SYSTEM_DRIVER;
    const char kServer[] = "C:\\QZ\\Server\\";
    const struct {
        const char* dir;
        const char* binary;
        DWORD type;
        int inside;
    } cases[] = {
        {kServer, "C:\\QZ\\Server\\qzsvc.exe", program, 1},
        {kServer, "c:\\qz\\SERVER\\Archive\\QZARC.EXE", shared, 1},
        {"C:\\QZ\\Server", "C:\\QZ\\Server\\qzsvc.exe", program, 1},
        {kServer, "\"C:\\QZ\\Server\\qzsvc.exe\"", program, 1},
        {kServer, "\"C:\\QZ\\Server\\qzsvc.exe\" -service \"C:\\Windows\\x\"", program, 1},
        {"C:\\Program Files\\QZ", "\"C:\\Program Files\\QZ\\qzsvc.exe\"", program, 1},
        {"C:\\Прога\\QZ", "C:\\ПРОГА\\qz\\qzsvc.exe", program, 1}, // folded in the package's code page
        // Unquoted with a blank: Windows may take a shorter program.
        {"C:\\Program Files\\QZ", "C:\\Program Files\\QZ\\qzsvc.exe", program, 0},
        {kServer, "C:\\QZ\\Server\\qzsvc.exe -service", program, 0},
        {kServer, "C:\\QZ\\Server\\qzsvc.exe\t-service", program, 0},
        {kServer, "\"C:\\QZ\\Server\\qzsvc.exe\"-x", program, 0},
        {kServer, "\"C:\\QZ\\Server\\qzsvc.exe", program, 0},
        {kServer, "\"\" C:\\QZ\\Server\\qzsvc.exe", program, 0},
        // Part by part: a sibling or a longer name is elsewhere.
        {"C:\\QZ\\Server", "C:\\QZ\\Server2\\x.exe", program, 0},
        {kServer, "C:\\QZ\\Serverx.exe", program, 0},
        {kServer, "C:\\QZ\\Server", program, 0},
        {kServer, "C:\\QZ\\Server\\", program, 0},
        {kServer, "C:\\QZ\\x.exe", program, 0},
        {kServer, "D:\\QZ\\Server\\qzsvc.exe", program, 0},
        // Only plain names below the directory.
        {kServer, "C:\\QZ\\Server\\..\\..\\..\\windows\\system32\\cmd.exe", program, 0},
        {kServer, "\"C:\\QZ\\Server\\..\\..\\windows\\system32\\cmd.exe\"", program, 0},
        {kServer, "C:\\QZ\\Server\\.\\qzsvc.exe", program, 0},
        {kServer, "C:\\QZ\\Server\\\\qzsvc.exe", program, 0},
        {kServer, "C:\\QZ\\Server\\qzsvc.exe.", program, 0},
        {kServer, "C:\\QZ\\Server\\con", program, 0},
        {kServer, "C:/QZ/Server/qzsvc.exe", program, 0},
        {kServer, "C:\\QZ\\Server/../x.exe", program, 0},
        {kServer, "C:\\QZ\\Server\\qzsvc.exe:stream", program, 0},
        // Expanded by the system: never known here.
        {kServer, "C:\\QZ\\Server\\%Name%.exe", program, 0},
        {"C:\\Windows", "%SystemRoot%\\system32\\svchost.exe -k netsvcs", shared, 0},
        {kServer, "", program, 0},
        // A driver's path is taken whole (no quotes, no arguments), with or
        // without the native prefix; a relative one lies below Windows.
        {kServer, "\\??\\C:\\QZ\\Server\\Drivers\\qz.sys", driver, 1},
        {kServer, "C:\\QZ\\Server\\qz.sys", fileSystem, 1},
        {"C:\\Program Files\\QZ", "C:\\Program Files\\QZ\\qz drv.sys", driver, 1},
        {kServer, "\\??\\C:\\QZ\\Server\\qzsvc.exe", program, 0},
        {kServer, "\"C:\\QZ\\Server\\qz.sys\"", driver, 0},
        {kServer, "system32\\drivers\\evil.sys", driver, 0},
        {kServer, "\\SystemRoot\\system32\\drivers\\evil.sys", driver, 0},
        {kServer, "\\??\\C:\\QZ\\Server\\..\\..\\windows\\system32\\drivers\\evil.sys", driver, 0},
        // The directory in the target's local form; an ordinary share as it is.
        {"\\\\plant\\D$\\QZ\\New\\", "D:\\QZ\\New\\qzsvc.exe", program, 1},
        {"\\\\plant\\d$\\QZ\\New", "\"d:\\qz\\new\\Archive\\qzarc.exe\" -x", program, 1},
        {"\\\\plant\\D$\\QZ\\New\\", "\\\\plant\\D$\\QZ\\New\\qzsvc.exe", program, 0},
        {"\\\\plant\\D$\\QZ\\New\\", "C:\\QZ\\New\\qzsvc.exe", program, 0},
        {"\\\\host\\share\\Prog", "\\\\host\\share\\Prog\\srv.exe", program, 1},
        {"\\\\host\\share\\Prog", "\\\\host\\other\\Prog\\srv.exe", program, 0},
        // No directory that is a root, relative or not plain.
        {"C:\\", "C:\\qzsvc.exe", program, 0},
        {"\\\\host\\share\\", "\\\\host\\share\\srv.exe", program, 0},
        {"QZ\\Server", "QZ\\Server\\qzsvc.exe", program, 0},
        {"C:QZ\\Server", "C:QZ\\Server\\qzsvc.exe", program, 0},
        {"C:\\QZ\\..\\QZ\\Server", "C:\\QZ\\..\\QZ\\Server\\qzsvc.exe", program, 0},
        {"\\\\?\\C:\\QZ", "\\\\?\\C:\\QZ\\qzsvc.exe", program, 0},
        {"C:\\QZ\\Server.", "C:\\QZ\\Server.\\qzsvc.exe", program, 0},
    };
    for (const auto& c : cases) {
        const char* dirs[] = {c.dir};
        EXPECT_EQ(setupBinaryInsideDirs(c.binary, c.type, dirs, 1), c.inside) << c.binary << " in " << c.dir;
    }
    // Any of the directories.
    const char* two[] = {"C:\\QZ\\Old\\", kServer};
    EXPECT_EQ(setupBinaryInsideDirs("C:\\QZ\\Server\\qzsvc.exe", program, two, 2), 1);
    EXPECT_EQ(setupBinaryInsideDirs("C:\\QZ\\Old\\qzsvc.exe", program, two, 2), 1);
    EXPECT_EQ(setupBinaryInsideDirs("C:\\QZ\\Other\\qzsvc.exe", program, two, 2), 0);
    EXPECT_EQ(setupBinaryInsideDirs("C:\\QZ\\Server\\qzsvc.exe", program, two, 0), 0);
}

// Whose a service is in a run, decided from the run's targets alone: the
// registered directory (the installation that a move leaves), the earlier
// installation in the chosen directory and the chosen one, not in a removal.
TEST(ServiceOwnership, TheRunsTargetsDecide)
{
    const DWORD program = SERVICE_WIN32_OWN_PROCESS;
    struct Targets {
        const char *install, *previous, *registered;
    };
    const Targets move = {"C:\\QZ\\Moved\\", "", "C:\\QZ\\Server\\"};
    const Targets upgrade = {"C:\\QZ\\Server\\", "C:\\QZ\\Server\\", "C:\\QZ\\Server\\"};
    const Targets fresh = {"C:\\QZ\\Server\\", "", ""};
    const Targets unregistered = {"C:\\QZ\\Old\\", "C:\\QZ\\Old\\", "C:\\QZ\\Server\\"};
    const Targets removal = {"", "", "C:\\QZ\\Server\\"};
    const Targets none = {"", "", ""};
    const struct {
        const Targets& targets;
        int removal;
        const char* binary;
        int ours;
        int dirs;
    } cases[] = {
        {move, 0, "C:\\QZ\\Server\\qzsvc.exe", 1, 2},
        {move, 0, "\"C:\\QZ\\Server\\Archive\\qzarc.exe\" -x", 1, 2},
        {move, 0, "C:\\QZ\\Moved\\qzsvc.exe", 1, 2},
        {move, 0, "c:\\qz\\server\\QZSVC.EXE", 1, 2},
        {move, 0, "C:\\QZ\\Server2\\qzsvc.exe", 0, 2},
        {move, 0, "C:\\QZ\\Moved2\\qzsvc.exe", 0, 2},
        {move, 0, "C:\\QZ\\qzsvc.exe", 0, 2},
        {move, 0, "C:\\Victim\\qzsvc.exe", 0, 2},
        {move, 1, "C:\\QZ\\Moved\\qzsvc.exe", 0, 1},
        {move, 1, "C:\\QZ\\Server\\qzsvc.exe", 1, 1},
        {upgrade, 0, "C:\\QZ\\Server\\qzsvc.exe", 1, 1},
        {upgrade, 0, "C:\\QZ\\Server2\\qzsvc.exe", 0, 1},
        {fresh, 0, "C:\\QZ\\Server\\qzsvc.exe", 1, 1},
        {fresh, 0, "C:\\Victim\\qzsvc.exe", 0, 1},
        {unregistered, 0, "C:\\QZ\\Old\\qzsvc.exe", 1, 2},
        {unregistered, 0, "C:\\QZ\\Server\\qzsvc.exe", 1, 2},
        {removal, 1, "C:\\QZ\\Server\\qzsvc.exe", 1, 1},
        {removal, 0, "C:\\QZ\\Server\\qzsvc.exe", 1, 1},
        {removal, 1, "C:\\QZ\\Server2\\qzsvc.exe", 0, 1},
        {none, 0, "C:\\QZ\\Server\\qzsvc.exe", 0, 0},
    };
    for (const auto& c : cases) {
        SetupTargets targets = {};
        lstrcpyA(targets.installDir, c.targets.install);
        lstrcpyA(targets.previousDir, c.targets.previous);
        lstrcpyA(targets.registeredDir, c.targets.registered);
        OwnServiceDirs own;
        setupOwnServiceDirs(&targets, c.removal, &own);
        EXPECT_EQ(own.count, c.dirs) << c.targets.install << " " << c.removal;
        EXPECT_EQ(setupBinaryInsideDirs(c.binary, program, own.dirs, own.count), c.ours)
            << c.binary << " installing into " << c.targets.install << " over " << c.targets.registered
            << (c.removal ? " (removal)" : "");
    }
}
} // namespace
