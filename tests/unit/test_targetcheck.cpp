// The target check of the install sequence on a real tree: links planted on
// the way to each kind of directory the run writes, paths beyond the limits,
// directories that others may change. A refusal names the place, marks the
// run as refused before any change, and makes and writes nothing.
#include "support.h"
#include "boxes.h"
#include "description/description.h"
#include "base/messages.h"
#include "engine/engine.h"
#include "base/paths.h"
#include "security/security.h"
#include "engine/paths.h"
#include "engine/journal.h"
#include "services/services.h"
#include <aclapi.h>
#include <sddl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
const char kLinked[] = "%s is a link or junction: the setup writes nothing through it!";
const char kTooLong[] = "The path %s is too long: the setup writes nothing there.";
const char kCaption[] = "Installation error (QZ Test).";
const char kFile[] = "a-file-with-a-rather-long-name.bin";

// Every entry below top, as "relative path" lines, in listing order.
void listTree(const std::string& top, const std::string& prefix, std::vector<std::string>& out)
{
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((top + "\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        out.push_back(prefix + name);
        DWORD kind = found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
        if (kind == FILE_ATTRIBUTE_DIRECTORY)
            listTree(top + "\\" + name, prefix + name + "\\", out);
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

class TargetCheck : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(freshEnglishState(), 1);
        lstrcpyA(g_setup.productLongName, "QZ Test");
        base_ = tempPath("qz_targetcheck_test");
        ASSERT_TRUE(freshFolder(base_));
        lstrcpyA(g_setup.unpackDir, (path("unpack") + "\\").c_str());
        lstrcpyA(g_setup.descriptionIni, path("unpack\\velmserv.ini").c_str());
        reset();
    }
    void TearDown() override
    {
        g_setup.components = 0;
        DeleteTree(base_.c_str());
    }
    std::string path(const std::string& relative) const { return base_ + "\\" + relative; }
    // A fresh unpack directory and description, one component Main with
    // kFile, installing into base\install.
    void reset(const std::string& description = "", const char* subDir = "", const std::string& install = "install")
    {
        DeleteTree(path("unpack").c_str());
        DeleteTree(path("install").c_str());
        DeleteTree(path("outside").c_str());
        ASSERT_TRUE(CreateDirectoryA(path("unpack").c_str(), 0));
        ASSERT_TRUE(CreateDirectoryA(path("unpack\\Main").c_str(), 0));
        ASSERT_TRUE(CreateDirectoryA(path("outside").c_str(), 0));
        ASSERT_TRUE(writeDescription(g_setup.descriptionIni, description));
        const std::string file = path(std::string("unpack\\Main\\") + kFile);
        HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        CloseHandle(h);
        components_.assign(2, ComponentRecord());
        lstrcpyA(components_[0].name, "Main");
        lstrcpyA(components_[0].subDir, subDir);
        components_[0].selected = 1;
        g_setup.components = components_.data();
        g_setup.componentCount = 1;
        lstrcpyA(g_setup.installDir, (path(install) + "\\").c_str());
        g_setup.refusedBeforeChange = 0;
    }
    std::vector<std::string> tree() const
    {
        std::vector<std::string> out;
        listTree(base_, "", out);
        return out;
    }
    // Runs the check; returns its result and the boxes it showed as lines.
    std::pair<int, std::vector<std::string>> check()
    {
        BoxAnswerer boxes;
        int result = instCheckTargets();
        return {result, boxLines(boxes.boxes())};
    }
    std::string base_;
    std::vector<ComponentRecord> components_;
};

TEST_F(TargetCheck, PassesAndMakesNothing)
{
    struct {
        const char* what;
        const char* existing; // below base, made before the check
    } cases[] = {{"nothing there yet", ""}, {"an existing tree", "install\\Data\\Main"}};
    for (const auto& c : cases) {
        reset(std::string("[") + kFile + "]\nASubDir=bin\n", "Docs");
        if (c.existing[0]) {
            ASSERT_EQ(CreateDirectoryPath(path(c.existing).c_str()), 1);
        }
        auto before = tree();
        EXPECT_EQ(check(), std::make_pair(1, std::vector<std::string>())) << c.what;
        EXPECT_EQ(g_setup.refusedBeforeChange, 0) << c.what;
        EXPECT_EQ(tree(), before) << c.what;
    }
}

// A link planted on the way to each kind of directory that the run writes:
// the installation directory, a level above it, the data skeleton, a
// component's directory and a file's own subdirectory.
TEST_F(TargetCheck, LinksOnTheWayAreRefusedBeforeAnythingIsMade)
{
    struct {
        const char* what;
        const char* install;  // below base
        const char* existing; // made first, below base
        const char* link;     // below base, to base\outside
    } cases[] = {
        {"the installation directory", "install", "", "install"},
        {"a level above it", "via\\install", "", "via"},
        {"the data directory", "install", "install", "install\\Data"},
        {"a skeleton directory", "install", "install\\Data", "install\\Data\\Protected"},
        {"the component's directory", "install", "install", "install\\Docs"},
        {"a file's own subdirectory", "install", "install\\Docs", "install\\Docs\\bin"},
    };
    for (const auto& c : cases) {
        reset(std::string("[") + kFile + "]\nASubDir=bin\n", "Docs", c.install);
        DeleteTree(path("via").c_str());
        if (c.existing[0]) {
            ASSERT_EQ(CreateDirectoryPath(path(c.existing).c_str()), 1);
        }
        if (!plantUnixLink(path("outside"), path(c.link))) {
            ADD_FAILURE() << "no symbolic link could be made here: " << c.what;
            continue;
        }
        auto before = tree();
        const std::string shown = std::string(kCaption) + ": " + formatted(kLinked, path(c.link).c_str());
        EXPECT_EQ(check(), std::make_pair(0, std::vector<std::string>{shown})) << c.what;
        EXPECT_EQ(g_setup.refusedBeforeChange, 1) << c.what;
        EXPECT_EQ(tree(), before) << c.what;
        EXPECT_TRUE(removeUnixLink(path(c.link))) << c.what;
        std::vector<std::string> outside;
        listTree(path("outside"), "", outside);
        EXPECT_TRUE(outside.empty()) << c.what;
    }
}

// The ANSI calls take fewer than MAX_PATH characters, and a directory must
// leave room for an 8.3 name. A path that the copy step would refuse is
// refused here with its own message.
TEST_F(TargetCheck, PathsBeyondTheLimitsAndOutsideTheTarget)
{
    const std::string base = path("install\\");
    const size_t room = 247 - base.size(); // characters of a directory below the installation directory
    auto name = [](size_t n) { return std::string(n, 'd'); };
    auto split = [&](size_t n) { // a relative directory of n characters, in parts below 200
        std::string out;
        for (; n > 200; n -= 151)
            out += name(150) + "\\";
        return out + name(n);
    };
    const std::string section = std::string("[") + kFile + "]\nASubDir=";
    struct {
        const char* what;
        std::string description;
        std::string subDir;
        std::string install; // below base
        std::string message;
    } cases[] = {
        {"the installation directory", "", "", "install\\" + split(room + 1),
         formatted(kTooLong, (base + split(room + 1) + "\\").c_str())},
        {"the data skeleton", "", "", "install\\" + split(room - 9),
         formatted(kTooLong, (base + split(room - 9) + "\\Data\\Main").c_str())},
        {"a component's directory", "", name(60), "install\\" + name(room - 60),
         formatted(kTooLong, (base + name(room - 60) + "\\" + name(60) + "\\").c_str())},
        {"a file's own subdirectory", section + split(room + 1) + "\n", "", "install",
         formatted(kTooLong, (base + split(room + 1) + "\\").c_str())},
        {"a file in a directory that fits", section + split(room) + "\n", "", "install",
         formatted(kTooLong, (base + split(room) + "\\" + kFile).c_str())},
        {"a file's subdirectory reaching out", section + "..\\..\\out\n", "", "install",
         formatted("Error copying file %s\nto %s. Error code is %u.", (path("unpack\\Main\\") + kFile).c_str(),
                   (base + "..\\..\\out\\" + kFile).c_str(), ERROR_BAD_PATHNAME)},
    };
    for (const auto& c : cases) {
        reset(c.description, c.subDir.c_str(), c.install);
        auto before = tree();
        EXPECT_EQ(check(), std::make_pair(0, std::vector<std::string>{std::string(kCaption) + ": " + c.message}))
            << c.what;
        EXPECT_EQ(g_setup.refusedBeforeChange, 1) << c.what;
        EXPECT_EQ(tree(), before) << c.what;
    }
    // A file path of MAX_PATH - 1 characters passes.
    reset(section + split(259 - 1 - strlen(kFile) - base.size()) + "\n");
    EXPECT_EQ(check(), std::make_pair(1, std::vector<std::string>()));
}

// Wine keeps the access rule in the Unix mode: a directory that everyone may
// write (as another user would leave the folders he made) is reported with a
// writing entry for Everyone. Whichever level of the way it is, the run is
// refused naming it and the account; below the directory of an installation
// that is there, the rules are the product's own.
TEST_F(TargetCheck, DirectoriesOthersMayChange)
{
    const char kEnglish[] = "The directory %s lets Everyone change it: the setup installs nothing there.";
    const char kRussian[] = "Каталог %s доступен для изменения учётной записи Everyone: программа установки ничего "
                            "туда не устанавливает.";
    struct {
        const char* what;
        const char* open; // below base, made first and opened to everyone
        int previous;     // an installation is there
        int english;
        bool refused;
    } cases[] = {
        {"a level above the installation directory", "via", 0, 1, true},
        {"the installation directory", "via\\install", 0, 0, true},
        {"a skeleton directory", "via\\install\\Data\\Wksta", 0, 1, true},
        {"the installation directory of an installation", "via\\install", 1, 1, true},
        {"a skeleton directory of an installation", "via\\install\\Data\\Wksta", 1, 1, false},
    };
    for (const auto& c : cases) {
        reset("", "", "via\\install");
        DeleteTree(path("via").c_str());
        g_setup.english = c.english;
        g_setup.prevInstalled = c.previous;
        ASSERT_EQ(CreateDirectoryPath(path(c.open).c_str()), 1);
        ASSERT_TRUE(
            SetFileSecurityA(path(c.open).c_str(), DACL_SECURITY_INFORMATION, &g_setup.secAllAccess.descriptor));
        auto before = tree();
        auto result = check();
        EXPECT_EQ(result.first, c.refused ? 0 : 1) << c.what;
        EXPECT_EQ(result.second.size(), c.refused ? 1u : 0u) << c.what;
        if (c.refused && result.second.size() == 1) {
            EXPECT_EQ(result.second[0].substr(result.second[0].find(": ") + 2),
                      formatted(c.english ? kEnglish : kRussian, path(c.open).c_str()))
                << c.what;
        }
        EXPECT_EQ(g_setup.refusedBeforeChange, c.refused ? 1 : 0) << c.what;
        EXPECT_EQ(tree(), before) << c.what;
    }
}
} // namespace

namespace {
// 1 when the directory's owner or rule lets another account change it.
bool openToOthers(const std::string& dir)
{
    PSID owner = 0, offender = 0;
    PACL dacl = 0;
    PSECURITY_DESCRIPTOR sd = 0;
    EXPECT_EQ(GetNamedSecurityInfoA((char*)dir.c_str(), SE_FILE_OBJECT,
                                    OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, 0, &dacl, 0, &sd),
              (DWORD)ERROR_SUCCESS)
        << dir;
    union {
        TOKEN_USER user;
        BYTE bytes[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } self;
    HANDLE token;
    DWORD size = 0;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    EXPECT_TRUE(GetTokenInformation(token, TokenUser, &self, sizeof self, &size));
    CloseHandle(token);
    int verdict = secCheckDirectoryOwnership(sd, self.user.User.Sid, &offender);
    LocalFree(sd);
    return verdict != SEC_OWNERSHIP_OK;
}

// An installation that an earlier version left open to others: mended once
// every check has passed when its record and the registry value prove it the
// product's own (the journal keeps its old rule, which a roll back puts
// back), refused as ever when the proof is missing; the way down to it is
// never the product's to change.
TEST_F(TargetCheck, AnOpenInstallationIsMendedOnlyWhenProvenOurs)
{
    const char kOpen[] = "The directory %s lets Everyone change it: the setup installs nothing there.";
    const char kMended[] = "The directory %s was open to other accounts; the setup has given it back to the "
                           "administrators.\nThese files in it are neither the product's nor the package's. The "
                           "setup leaves them as they are; an administrator should look at them:\n%s";
    const char kValue[] = "MendTestPath";
    struct {
        const char* what;
        const char* open;       // below base, opened to everyone
        const char* registered; // below base, the registry value's directory (null: no value)
        bool dataVersion;       // the record's Data\Main\brimlet.ini has its version
        const char* service;    // below base, the program of the product's service (null: none installed)
        bool mended;
    } cases[] = {
        {"proven ours", "via\\install", "via\\install", true, 0, true},
        {"proven ours, with its service", "via\\install", "via\\install", true, "via\\install\\qzsvc.exe", true},
        {"the value names another directory", "via\\install", "via\\elsewhere", true, 0, false},
        {"no registry value", "via\\install", 0, true, 0, false},
        {"no data version in the record", "via\\install", "via\\install", false, 0, false},
        {"the service's program lies elsewhere", "via\\install", "via\\install", true, "outside\\qzsvc.exe", false},
        {"the way down is open", "via", "via\\install", true, 0, false},
    };
    const char kService[] = "QzMendTestService";
    ServiceDescription service = {};
    service.name = (char*)kService;
    g_setup.serviceTable[0].description = &service;
    g_setup.windowsNt = 1;
    ASSERT_EQ(setupOpenServiceManager(), 1);
    lstrcpyA(g_setup.regBasePath, kValue);
    g_setup.registryRoot = HKEY_LOCAL_MACHINE;
    for (const auto& c : cases) {
        reset("", "", "via\\install");
        DeleteTree(path("via").c_str());
        DeleteTree(path("QzSetup").c_str());
        const std::string install = path("via\\install");
        ASSERT_EQ(CreateDirectoryPath((install + "\\Data\\Main").c_str()), 1);
        ASSERT_TRUE(WritePrivateProfileStringA("Info", "Version", "2.1", (install + "\\velmserv.ini").c_str()));
        if (c.dataVersion) {
            ASSERT_TRUE(WritePrivateProfileStringA("Main", "Version", "00020001",
                                                   (install + "\\Data\\Main\\brimlet.ini").c_str()));
        }
        touch(install + "\\stranger.dll");
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, 0, 0, KEY_SET_VALUE, 0, &key, 0),
                  ERROR_SUCCESS);
        RegDeleteValueA(key, kValue);
        if (c.registered) {
            const std::string value = path(c.registered);
            RegSetValueExA(key, kValue, 0, REG_SZ, (const BYTE*)value.c_str(), (DWORD)value.size() + 1);
        }
        RegCloseKey(key);
        dropService(kService);
        if (c.service) {
            SC_HANDLE made = CreateServiceA(g_setup.scManager, kService, kService, SERVICE_ALL_ACCESS,
                                            SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                            path(c.service).c_str(), 0, 0, 0, 0, 0);
            ASSERT_TRUE(made) << c.what;
            CloseServiceHandle(made);
        }
        g_setup.prevInstalled = 1;
        ASSERT_TRUE(
            SetFileSecurityA(path(c.open).c_str(), DACL_SECURITY_INFORMATION, &g_setup.secAllAccess.descriptor));
        auto before = tree();
        auto result = check();
        dropService(kService);
        EXPECT_EQ(tree(), before) << c.what; // the check changes nothing
        EXPECT_TRUE(openToOthers(path(c.open))) << c.what;
        if (!c.mended) {
            EXPECT_EQ(result, std::make_pair(0, std::vector<std::string>{std::string(kCaption) + ": " +
                                                                         formatted(kOpen, path(c.open).c_str())}))
                << c.what;
            EXPECT_EQ(setupMendCount(), 0) << c.what;
            continue;
        }
        EXPECT_EQ(result, std::make_pair(1, std::vector<std::string>())) << c.what;
        EXPECT_EQ(g_setup.refusedBeforeChange, 0) << c.what;
        ASSERT_EQ(setupMendCount(), 1) << c.what;
        ASSERT_EQ(setupJournalBegin(path("QzSetup\\").c_str(), 0), 1);
        {
            BoxAnswerer boxes;
            EXPECT_EQ(instMendTargets(), 1) << c.what;
            EXPECT_EQ(boxLines(boxes.boxes()),
                      std::vector<std::string>{"ATTENTION!: " + formatted(kMended, install.c_str(),
                                                                         (install + "\\stranger.dll").c_str())})
                << c.what;
        }
        EXPECT_FALSE(openToOthers(install)) << c.what;
        EXPECT_TRUE(isFile(install + "\\stranger.dll")) << c.what;
        // An entry that names a directory outside the installation is passed by.
        EXPECT_FALSE(openToOthers(path("outside"))) << c.what;
        PSECURITY_DESCRIPTOR open = 0;
        ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorA("D:(A;OICI;FA;;;WD)", SDDL_REVISION_1, &open,
                                                                         0));
        ASSERT_EQ(setupJournalDirectoryRule(path("outside").c_str(), open, GetSecurityDescriptorLength(open)), 1);
        LocalFree(open);
        {
            BoxAnswerer boxes;
            EXPECT_EQ(setupJournalRollBack(0), 1);
            auto seen = boxLines(boxes.boxes());
            ASSERT_EQ(seen.size(), 1u) << c.what;
            EXPECT_EQ(seen[0].rfind(std::string(kCaption) + ": The roll back could not undo 1 entries", 0), 0u)
                << seen[0] << ": the entry passed by is told";
        }
        EXPECT_TRUE(openToOthers(install)) << c.what << ": the roll back puts the old rule back";
        EXPECT_FALSE(openToOthers(path("outside"))) << c.what;
    }
    g_setup.serviceTable[0].description = 0;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, kValue);
        RegCloseKey(key);
    }
}
} // namespace

namespace {
// A fresh installation refuses a directory that holds what the package does
// not bring, wherever the run writes; over an installation what is there is
// the installation's own.
// What else a directory of the administrators' holds is theirs: the data
// and logs an earlier removal kept, a folder, a link where nothing is
// written. A fresh installation goes in beside it and changes none of it.
TEST_F(TargetCheck, WhatAFreshInstallationFindsInItsDirectories)
{
    const char* const kept[] = {"Data\\Servers\\alarms.db", "qzsvc.log", "Docs\\bin\\notes.txt", "Other\\",
                                "elsewhere"};
    for (const char* c : kept) {
        reset(std::string("[") + kFile + "]\nASubDir=bin\n", "Docs");
        const std::string planted = path("install\\") + c;
        if (!strcmp(c, "elsewhere")) {
            ASSERT_TRUE(CreateDirectoryA(path("install").c_str(), 0));
            ASSERT_TRUE(plantUnixLink(path("outside"), planted));
        } else if (planted.back() == '\\') {
            ASSERT_EQ(CreateDirectoryPath(planted.c_str()), 1);
        } else {
            ASSERT_EQ(CreateDirectoryPath(planted.substr(0, planted.rfind('\\')).c_str()), 1);
            HANDLE h = CreateFileA(planted.c_str(), GENERIC_WRITE, 0, 0, CREATE_NEW, 0, 0);
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << c;
            CloseHandle(h);
        }
        auto before = tree();
        EXPECT_EQ(check(), std::make_pair(1, std::vector<std::string>())) << c;
        EXPECT_EQ(g_setup.refusedBeforeChange, 0) << c;
        EXPECT_EQ(tree(), before) << c;
        if (!strcmp(c, "elsewhere")) {
            EXPECT_TRUE(removeUnixLink(planted));
        }
    }
}
} // namespace

namespace {
// A link that appears after the check is still not written through by the
// steps that make the skeleton and write the record.
TEST_F(TargetCheck, WritingStepsLookAgain)
{
    struct {
        const char* what;
        int (*step)();
        const char* existing; // below the installation directory
        const char* link;     // below the installation directory, to base\outside
    } cases[] = {
        {"the skeleton below a linked Data", instCreatePaths, "", "Data"},
        {"the record below a linked Data\\Main", instWriteInstRecord, "Data", "Data\\Main"},
    };
    for (const auto& c : cases) {
        reset();
        g_setup.packageVersion = 0x00020003;
        ASSERT_EQ(CreateDirectoryPath((path("install\\") + c.existing).c_str()), 1);
        const std::string link = path("install\\") + c.link;
        ASSERT_TRUE(plantUnixLink(path("outside"), link)) << c.what;
        BoxAnswerer boxes;
        EXPECT_EQ(c.step(), 0) << c.what;
        EXPECT_EQ(boxLines(boxes.boxes()),
                  std::vector<std::string>{std::string(kCaption) + ": " + formatted(kLinked, link.c_str())})
            << c.what;
        std::vector<std::string> outside;
        listTree(path("outside"), "", outside);
        EXPECT_EQ(outside, std::vector<std::string>()) << c.what;
        EXPECT_TRUE(removeUnixLink(link)) << c.what;
    }
}
} // namespace
