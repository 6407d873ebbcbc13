// Unpacking a setup's embedded package stage by stage, the product fields
// read from its description, and the previous installation in the registry.
// The setups are made by the setup builder (sample-setup.exe, fixtures\).
#include "support.h"
#include "boxes.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/paths.h"
#include "engine/unpack.h"
#include "security/security.h"
#include "driver/driver.h"
#include "engine/paths.h"
#include <commctrl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {
// Runs the unpacking stages of a setup, the search for a previous installation and the ini number
// parser against real files and registry values. The fixture makes an empty directory the unpack
// directory, and useSetup maps a setup executable whose package is then written out, extracted and
// split into sections, in that order. Inputs and results pass through the global g_setup, so the
// tests set its fields before a call and read them after it. PrevInstallation builds on the same
// directory and adds a registry value of its own.
class Unpack : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(freshEnglishState(), 1);
        setupCheckWindowsVersion();
        dir_ = tempPath("qz_unpack_test");
        // The directory must start empty: a $TMP$ left in it by an interrupted run would make the
        // section stage fail.
        DeleteTree(dir_.c_str());
        ASSERT_EQ(CreateDirectoryPath(dir_.c_str()), 1);
        strcpy(g_setup.unpackDir, dir_.c_str());
    }
    void TearDown() override
    {
        if (setup_)
            FreeLibrary(setup_);
        // The section list is heap memory owned by g_setup. Clearing the pointer lets TearDown run
        // twice, as happens in the branding test, without a double free.
        free(g_setup.sectionDirs);
        g_setup.sectionDirs = 0;
        DeleteTree(dir_.c_str());
    }
    void useSetup(const std::string& relative)
    {
        // Mapping as a data file gives access to the resources without running any code of the
        // setup.
        setup_ = LoadLibraryExA(besideTests(relative).c_str(), 0, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_TRUE(setup_) << relative;
        g_setup.moduleInstance = setup_;
        setupReadTrademark();
    }
    std::string at(const char* name) const { return dir_ + "\\" + name; }
    std::string dir_;
    HMODULE setup_ = 0;
};

TEST_F(Unpack, StagesOfTheSampleSetup)
{
    useSetup("sample-setup.exe");
    ASSERT_EQ(setupWritePackageFile(), 1);
    DWORD size = setupGetFileSize(at("server.pkf").c_str());
    HRSRC resource = FindResourceA(setup_, "DATA", "PKF");
    ASSERT_TRUE(resource);
    // Equal sizes show that the whole PKF resource was written out, with nothing added or cut.
    EXPECT_EQ(size, SizeofResource(setup_, resource));

    ASSERT_EQ(setupExtractPackage(), 1);
    // Extraction consumes the package file, so a second extraction needs setupWritePackageFile()
    // again.
    EXPECT_FALSE(isFile(at("server.pkf")));
    std::vector<std::string> sections = {at("Bases"), at("Docs"), at("Main")};
    EXPECT_EQ(listOf(g_setup.sectionDirs), sections);
    for (const auto& s : sections)
        EXPECT_TRUE(isFile(s)) << s; // section containers for now

    ASSERT_EQ(setupUnpackSections(), 1);
    EXPECT_EQ(listOf(g_setup.sectionDirs), sections); // the same paths, now directories
    for (const auto& s : sections)
        EXPECT_TRUE(isDir(s)) << s;
    EXPECT_FALSE(isDir(at("$TMP$")));
    EXPECT_TRUE(isFile(at("Main\\qzsvc.exe")));
    EXPECT_TRUE(isFile(at("Bases\\tags.db")));

    // The description of the Main section was found and read.
    EXPECT_EQ(g_setup.descriptionIni, at("Main\\velmserv.ini"));
    // The major number is in the high word and the minor in the low word, so 2.3 becomes
    // 0x00020003.
    EXPECT_EQ(g_setup.packageVersion, 0x00020003u);
    EXPECT_STREQ(g_setup.buildTime, "18.12.2026 10:00");
    EXPECT_STREQ(g_setup.productLongName, "QZ SCADA Server 2.3");
    EXPECT_STREQ(g_setup.productName, "QZ Server");
    EXPECT_STREQ(g_setup.supportEmail, "support@qz.example");
    EXPECT_EQ(g_setup.upgradeDllPath, at("Main\\qzsupgr.dll"));
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    // The default directory takes only its drive from the Windows directory: with C:\Windows, a
    // 64-bit target gives C:\QZ\Server64.
    std::string expected = std::string(1, windows[0]) + (g_setup.target64Bit ? ":\\QZ\\Server64" : ":\\QZ\\Server");
    EXPECT_EQ(g_setup.defaultInstallDir, expected);
    setupReadRegBasePath();
    EXPECT_STREQ(g_setup.regBasePath, "ServerPath");
}

TEST_F(Unpack, OneCallAndProgressFromResource)
{
    useSetup("sample-setup.exe");
    HWND bar = CreateWindowExA(0, "msctls_progress32", "", WS_POPUP, 0, 0, 100, 10, 0, 0, 0, 0);
    g_setup.progressBar = bar;
    EXPECT_EQ(setupUnpackPackage(), 1);
    // A new progress bar ranges from 0 to 100, so the position can be read as a percentage.
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 100); // the last stage ends at 100 percent
    // Cleared before the window goes, so that g_setup never holds a dead handle.
    g_setup.progressBar = 0;
    DestroyWindow(bar);
}

TEST_F(Unpack, BrandingOfTrademarkOneInBothLanguages)
{
    struct {
        int english;
        const char* longName;
        const char* name;
    } cases[] = {{1, "Plant Control Server 2.3", "Plant Server"},
                 {0, "Сервер управления заводом 2.3", "Сервер завода"}};
    for (const auto& c : cases) {
        // The fixture has already been set up once for this test. Calling it again per language
        // gives the second round a clean state and an empty directory too.
        SetUp();
        useSetup("fixtures\\sample-tm1.exe");
        EXPECT_EQ(g_setup.trademark, 1u);
        // The language has to be chosen before unpacking, because the product names are read from
        // the description during that call.
        g_setup.english = c.english;
        ASSERT_EQ(setupUnpackPackage(), 1);
        EXPECT_STREQ(g_setup.productLongName, c.longName);
        EXPECT_STREQ(g_setup.productName, c.name);
        EXPECT_STREQ(g_setup.supportEmail, ""); // Names1 has no address
        // Dropping the first character leaves out the drive letter, which depends on the machine.
        EXPECT_EQ(std::string(g_setup.defaultInstallDir).substr(1),
                  g_setup.target64Bit ? ":\\Plant\\Server64" : ":\\Plant\\Server");
        TearDown();
        // TearDown frees the module but keeps the handle. Without this reset, the TearDown that
        // follows the test body would free it a second time.
        setup_ = 0;
    }
}

TEST_F(Unpack, LeftoverTemporaryDirectoryStopsTheSectionStage)
{
    useSetup("sample-setup.exe");
    ASSERT_EQ(setupWritePackageFile(), 1);
    ASSERT_EQ(setupExtractPackage(), 1);
    ASSERT_TRUE(CreateDirectoryA(at("$TMP$").c_str(), 0));
    BoxAnswerer answer;
    EXPECT_EQ(setupUnpackSections(), 0);
    ASSERT_EQ(answer.boxes().size(), 1u);
    // 183 is ERROR_ALREADY_EXISTS: the stage insists on creating $TMP$ itself and does not reuse
    // one it finds.
    EXPECT_EQ(answer.boxes()[0].text, "setupUnpackSections(): cannot create " + at("$TMP$") + " (183)!\n");
}

TEST_F(Unpack, DamagedFirstSectionStopsWithItsMessage)
{
    useSetup("fixtures\\bad-section.exe");
    BoxAnswerer answer;
    EXPECT_EQ(setupUnpackPackage(), 0);
    ASSERT_EQ(answer.boxes().size(), 1u);
    std::string text = answer.boxes()[0].text;
    // Only the fixed start of the message is compared. The checksum values after it are left open,
    // and the wording between them is looked for separately.
    std::string head = "Error extracting files from " + at("Bases") + ",\ncheck space on drive\n[Wrong file (";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    EXPECT_NE(text.find(") checksum  CC("), std::string::npos) << text;
    // The tree stays for the exit step: the section containers and the temporary directory.
    EXPECT_TRUE(isFile(at("Bases")));
    EXPECT_TRUE(isFile(at("Main")));
    EXPECT_TRUE(isDir(at("$TMP$")));
    // The description lies in the Main section, which is never unpacked once Bases has failed, so
    // no version was read.
    EXPECT_EQ(g_setup.packageVersion, 0u);
}

TEST_F(Unpack, NewerPackageBesideTheSetupIsUsed)
{
    useSetup("sample-setup.exe");
    std::string ini = besideTests("velmserv.ini");
    // A sibling of the unpack directory, which TearDown does not reach, so the test deletes it at
    // its end.
    std::string newDir = dir_ + "_new";
    DeleteTree(newDir.c_str());
    ASSERT_EQ(CreateDirectoryPath((newDir + "\\_QzServer").c_str()), 1);
    // Any bytes will do: writing the package only copies them.
    HANDLE h = CreateFileA((newDir + "\\_QzServer\\server.pkf").c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    DWORD n;
    WriteFile(h, "NEWER PACKAGE", 13, &n, 0);
    CloseHandle(h);
    // The package is looked for at NewInstDir\_prefix\server.pkf, with or without a backslash
    // after the directory. In the last two cases sub\_x\..\..\_QzServer would resolve to the
    // existing _QzServer directory, so only a check of the prefix itself can reject them.
    struct {
        std::string newInstDir;
        const char* prefix;
        bool newer;
    } cases[] = {
        {newDir, "QzServer", true},
        {newDir + "\\", "QzServer", true},
        {"", "QzServer", false},
        {newDir, "", false},
        {newDir, "Missing", false},
        // A prefix is one name: these would reach the same package from elsewhere.
        {newDir + "\\sub", "x\\..\\..\\_QzServer", false},
        {newDir + "\\sub", "x/../../_QzServer", false},
    };
    for (const auto& c : cases) {
        WritePrivateProfileStringA("Info", "NewInstDir", c.newInstDir.c_str(), ini.c_str());
        WritePrivateProfileStringA("Cprt0", "SetupExePfx", c.prefix, ini.c_str());
        // A call with three nulls flushes the cached ini file, so the values are on disk before
        // they are read.
        WritePrivateProfileStringA(0, 0, 0, ini.c_str());
        ASSERT_EQ(setupWritePackageFile(), 1);
        DWORD size = setupGetFileSize(at("server.pkf").c_str());
        // 13 is the length of the text written above. With any other size, the embedded package
        // was used.
        EXPECT_EQ(size == 13u, c.newer) << c.newInstDir << " " << c.prefix << " " << size;
    }
    DeleteFileA(ini.c_str());
    DeleteTree(newDir.c_str());
}

TEST_F(Unpack, FileHelpers)
{
    std::string file = at("f.bin");
    HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    DWORD n;
    WriteFile(h, "12345", 5, &n, 0);
    CloseHandle(h);
    EXPECT_EQ(setupGetFileSize(file.c_str()), 5u);
    // A directory counts as no file and gives the same error value as a missing path.
    EXPECT_EQ(setupGetFileSize(dir_.c_str()), 0xFFFFFFFFu);
    EXPECT_EQ(setupGetFileSize(at("missing").c_str()), 0xFFFFFFFFu);
    // The file still exists when the wait runs out, hence 0. Once it has been moved away, even a
    // wait of 0 succeeds.
    EXPECT_EQ(setupWaitFileGone(file.c_str(), 120), 0);
    EXPECT_EQ(setupMoveFile(file.c_str(), at("g.bin").c_str()), 1);
    EXPECT_EQ(setupWaitFileGone(file.c_str(), 0), 1);
    EXPECT_TRUE(isFile(at("g.bin")));
}

// One registry value with the ini entries of the installed copy, followed by the results expected
// in g_setup. A null string means that the entry is not written.
struct PrevCase {
    const char* label;
    DWORD type;
    std::string value;
    const char* version; // [Info] Version of the installed copy, null: none
    const char* masterStop;
    int found;
    DWORD prevVersion;
    int masterStopValue;
};

class PrevInstallation : public Unpack {
protected:
    void SetUp() override
    {
        Unpack::SetUp();
        // The name of the registry value to look up. A name used only by the tests keeps the value
        // of a real installation untouched.
        strcpy(g_setup.regBasePath, "QzTestPath");
    }
    void TearDown() override
    {
        HKEY key;
        // The key may not exist if a test stopped early; then there is nothing to delete.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueA(key, "QzTestPath");
            RegCloseKey(key);
        }
        Unpack::TearDown();
    }
};

TEST_F(PrevInstallation, FoundThroughTheRegistry)
{
    std::string prog = dir_ + "\\Prog";
    // A version without a minor part, such as "2", or none at all counts as 1.0, which is
    // 0x00010000. In "00000004:0x1F" the number after the colon is used, giving 31. Only a
    // non-empty REG_SZ value counts as an installation.
    const PrevCase cases[] = {
        {"installed 2.1", REG_SZ, prog, "2.1", "00000004:0x1F", 1, 0x00020001, 31},
        {"trailing backslash", REG_SZ, prog + "\\", "2.3", "-3", 1, 0x00020003, -3},
        {"version unreadable", REG_SZ, prog, "2", "abc", 1, 0x00010000, 0},
        {"no version", REG_SZ, prog, 0, 0, 1, 0x00010000, 0},
        {"empty value", REG_SZ, "", "2.1", 0, 0, 0, 0},
        {"expandable string", REG_EXPAND_SZ, prog, "2.1", 0, 0, 0, 0},
        {"number", REG_DWORD, "", "2.1", 0, 0, 0, 0},
    };
    for (const PrevCase& c : cases) {
        // Each case starts without ini files; otherwise "no version" would read the version
        // written by the case before it.
        DeleteTree(prog.c_str());
        ASSERT_EQ(CreateDirectoryPath((prog + "\\Data\\Main").c_str()), 1);
        if (c.version)
            WritePrivateProfileStringA("Info", "Version", c.version, (prog + "\\velmserv.ini").c_str());
        if (c.masterStop)
            WritePrivateProfileStringA("Common", "MasterStopBrimlet", c.masterStop,
                                       (prog + "\\Data\\Main\\brimlet.ini").c_str());
        WritePrivateProfileStringA(0, 0, 0, 0);
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, 0, 0, KEY_SET_VALUE, 0, &key, 0),
                  ERROR_SUCCESS);
        DWORD number = 5;
        if (c.type == REG_DWORD)
            RegSetValueExA(key, "QzTestPath", 0, REG_DWORD, (const BYTE*)&number, 4);
        else
            RegSetValueExA(key, "QzTestPath", 0, c.type, (const BYTE*)c.value.c_str(), c.value.size() + 1);
        RegCloseKey(key);

        // Cleared so that a case that finds nothing cannot pass or fail on the results of the
        // previous one.
        g_setup.prevInstalled = 0;
        g_setup.prevVersion = 0;
        g_setup.masterStop = 0;
        EXPECT_EQ(setupFindPrevInstallation(), c.found) << c.label;
        EXPECT_EQ(g_setup.prevInstalled, c.found) << c.label;
        EXPECT_EQ(g_setup.prevVersion, c.prevVersion) << c.label;
        EXPECT_EQ(g_setup.masterStop, c.masterStopValue) << c.label;
        if (c.found) {
            // The stored directory ends in exactly one backslash, whether or not the registry
            // value had one.
            EXPECT_EQ(g_setup.prevInstallDir, prog + "\\") << c.label;
            EXPECT_EQ(g_setup.prevInstallIni, prog + "\\velmserv.ini") << c.label;
        }
    }
}

// The value may use the whole 520-byte buffer of a directory path.
TEST_F(PrevInstallation, LongDirectoryValues)
{
    // The directory must fit with its closing backslash and null. 519 characters ending in a
    // backslash need 520 bytes, and so do 518 plus an added backslash, but 519 without one would
    // need 521.
    struct {
        size_t length; // of the value
        bool backslash;
        int found;
    } cases[] = {{519, true, 1}, {518, false, 1}, {490, false, 1}, {519, false, 0}, {600, true, 0}};
    for (const auto& c : cases) {
        // The drive prefix takes 3 characters and the optional backslash one, so for 519 with a
        // backslash 515 letters are filled in.
        std::string value = "C:\\" + std::string(c.length - 3 - c.backslash, 'd') + (c.backslash ? "\\" : "");
        HKEY key;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, 0, 0, KEY_SET_VALUE, 0, &key, 0),
                  ERROR_SUCCESS);
        RegSetValueExA(key, "QzTestPath", 0, REG_SZ, (const BYTE*)value.c_str(), value.size() + 1);
        RegCloseKey(key);
        g_setup.prevInstalled = 0;
        EXPECT_EQ(setupFindPrevInstallation(), c.found) << c.length;
        if (c.found) {
            std::string dir = c.backslash ? value : value + "\\";
            EXPECT_EQ(g_setup.prevInstallDir, dir) << c.length;
            // The ini path may be longer than the directory buffer: 519 characters plus the 12 of
            // the file name make 531.
            EXPECT_EQ(g_setup.prevInstallIni, dir + "velmserv.ini") << c.length;
            EXPECT_EQ(g_setup.prevVersion, 0x00010000u) << c.length; // no record there
        }
    }
}

TEST_F(PrevInstallation, AdministrativeSharePathsInNetworkMode)
{
    g_setup.networkMode = 1;
    strcpy(g_setup.remoteMachine, "\\\\host");
    // A drive path gets the machine name in front and its colon turned into a dollar sign. Paths
    // without a drive letter, including those already on a share, stay unchanged.
    const char* cases[][2] = {
        {"D:\\Prog\\", "\\\\host\\D$\\Prog\\"},
        {"D:", "\\\\host\\D$"},
        {"\\\\other\\share\\x", "\\\\other\\share\\x"},
        {"relative", "relative"},
    };
    for (const auto& c : cases) {
        char path[SETUP_PATH_SIZE];
        strcpy(path, c[0]);
        setupMakeAdminSharePath(path);
        EXPECT_STREQ(path, c[1]) << c[0];
    }
    char longPath[SETUP_PATH_SIZE];
    memset(longPath, 'x', 515);
    memcpy(longPath, "D:\\", 3);
    longPath[515] = 0;
    setupMakeAdminSharePath(longPath); // would not fit: stays as it was
    EXPECT_EQ(strlen(longPath), 515u);
    g_setup.networkMode = 0;
    // This array has room for its own text only, so the call must leave it alone when network mode
    // is off.
    char local[] = "D:\\Prog";
    setupMakeAdminSharePath(local);
    EXPECT_STREQ(local, "D:\\Prog");
}

// Decimal and 0x numbers are accepted, and a prefix up to a colon is skipped. Reading stops at the
// first character that does not fit, so "12abc" gives 12.
TEST(Description, IniNumbers)
{
    struct {
        const char* text;
        int expected;
    } cases[] = {{"1", 1}, {"0x10", 16}, {"0X1f", 31}, {"00000004:0x1F", 31}, {"00000004:7", 7}, {"-3", -3},
                 {"abc", 0}, {"", 0}, {0, 0}, {"0x", 0}, {"12abc", 12}};
    for (const auto& c : cases)
        EXPECT_EQ(setupParseIniNumber(c.text, 0), c.expected) << (c.text ? c.text : "(none)");
    // A fallback other than 0 tells text without a number apart from a parsed zero.
    EXPECT_EQ(setupParseIniNumber("zz", 9), 9);
}
} // namespace
