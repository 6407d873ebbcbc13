// The target of an installation: the write probe, the free-space check with
// the directory question, and the data skeleton, on the machine's real drives.
// Q: is no drive there and \\host no machine: their free space is unknown.
#include "support.h"
#include "boxes.h"
#include "base/messages.h"
#include "engine/engine.h"
#include "base/paths.h"
#include "security/security.h"
#include "engine/paths.h"
#include <gtest/gtest.h>
#include <string>

namespace {
const char kEnglishSpace[] = "At least %u free MB needed on drive %s to\ncomplete the installation!\n"
                             "Free some space and try again.";
const char kRussianSpace[] = "Необходимо иметь как минимум %u свободных мегабайт \nна диске %s для продолжения "
                             "установки. Освободите \nпространство и попробуйте снова.";
const DWORD kMB = 1024 * 1024;

class TargetDirs : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(freshEnglishState(), 1);
        lstrcpyA(g_setup.productLongName, "QZ Test");
        base_ = tempPath("qz_targetdirs_test");
        ASSERT_EQ(toupper(base_[0]), 'C'); // the checks below measure drive C:
        ASSERT_TRUE(freshFolder(base_));
    }
    void TearDown() override { DeleteTree(base_.c_str()); }
    std::string at(const std::string& relative) const { return base_ + "\\" + relative; }
    void useInstallDir(const std::string& dir) { lstrcpyA(g_setup.installDir, dir.c_str()); }
    // A file that must be new, with the given text.
    static void createNew(const std::string& path, const char* content = "")
    {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_NEW, 0, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
        DWORD written;
        WriteFile(h, content, lstrlenA(content), &written, 0);
        CloseHandle(h);
    }
    // KB free on C: for this program now.
    static ULONGLONG freeKB()
    {
        ULARGE_INTEGER available, total, totalFree;
        EXPECT_TRUE(GetDiskFreeSpaceExA("C:\\", &available, &total, &totalFree));
        return available.QuadPart / 1024;
    }
    std::string base_;
};

TEST_F(TargetDirs, SpaceMessageNamesTheMegabytesAndTheRoot)
{
    ULARGE_INTEGER a, t, f;
    ASSERT_FALSE(GetDiskFreeSpaceExA("Q:\\", &a, &t, &f));
    struct {
        DWORD componentBytes;
        int prevInstalled;
        int networkMode;
        const char* installDir;
        int english;
        DWORD megabytes;
        const char* root;
    } cases[] = {
        {5 * kMB, 0, 0, "Q:\\Prog\\", 1, 45, "Q:\\"},
        {5 * kMB, 1, 0, "Q:\\Prog\\", 1, 15, "Q:\\"},
        {5 * kMB + 1023, 0, 0, "Q:\\Prog\\", 1, 45, "Q:\\"}, // bytes count in whole KB
        {5 * kMB + 1024, 0, 0, "Q:\\Prog\\", 1, 46, "Q:\\"}, // and KB in MB rounded up
        {0, 1, 0, "q:\\", 1, 10, "q:\\"},
        {5 * kMB, 1, 0, "Q:\\Prog\\", 0, 15, "Q:\\"},
        {5 * kMB, 0, 1, "\\\\host\\D$\\Prog\\", 1, 45, "\\\\host\\D$"},
        {5 * kMB, 0, 1, "\\\\host\\D$", 0, 45, "\\\\host\\D$"}, // no backslash after the share
    };
    for (const auto& c : cases) {
        g_setup.componentBytes = c.componentBytes;
        g_setup.prevInstalled = c.prevInstalled;
        g_setup.networkMode = c.networkMode;
        g_setup.english = c.english;
        useInstallDir(c.installDir);
        BoxAnswerer answer;
        EXPECT_EQ(instCheckDiskSpace(), 0) << c.installDir;
        auto boxes = answer.boxes();
        ASSERT_EQ(boxes.size(), 1u) << c.installDir;
        EXPECT_EQ(boxes[0].text, formatted(c.english ? kEnglishSpace : kRussianSpace, c.megabytes, c.root));
        EXPECT_EQ(boxes[0].caption, c.english ? "Installation error (QZ Test)." : "Ошибка при установке QZ Test.");
    }
}

TEST_F(TargetDirs, RealDriveWithRoom)
{
    // As much as C: holds with room to spare for other writers, or all that
    // a component size can name.
    ULONGLONG room = freeKB();
    ASSERT_GT(room, 40960u + 8192u);
    ULONGLONG bytes = (room - 40960 - 8192) * 1024;
    g_setup.componentBytes = bytes > 0xFFFFFFFFull ? 0xFFFFFFFFu : (DWORD)bytes;
    useInstallDir(base_ + "\\");
    BoxAnswerer answer;
    EXPECT_EQ(instCheckDiskSpace(), 1);
    EXPECT_TRUE(answer.boxes().empty());
}

// Runs for real where C: has less free space than a component size can name
// (the unit.small-c machine of the test list); elsewhere it is skipped.
TEST_F(TargetDirs, RealDriveTooSmall)
{
    ULONGLONG room = freeKB();
    ULONGLONG bytes = (room - 40960 + 8192) * 1024; // 8 MB short with the allowance
    if (room < 40960 || bytes > 0xFFFFFFFFull)
        GTEST_SKIP() << "C: has " << room << " KB free: no component size exceeds it";
    g_setup.componentBytes = (DWORD)bytes;
    useInstallDir(base_ + "\\new\\");
    BoxAnswerer answer;
    EXPECT_EQ(instCheckDiskSpace(), 0);
    auto boxes = answer.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    DWORD requiredKB = g_setup.componentBytes / 1024 + 40960;
    EXPECT_EQ(boxes[0].text, formatted(kEnglishSpace, (requiredKB + 1023) / 1024, "C:\\"));
    EXPECT_FALSE(isDir(at("new"))); // no question, nothing made

    g_setup.prevInstalled = 1; // the same size fits with the smaller allowance of an upgrade
    BoxAnswerer yes(IDYES);
    EXPECT_EQ(instCheckDiskSpace(), 1);
    EXPECT_TRUE(isDir(at("new")));
}

TEST_F(TargetDirs, MissingDirectoryIsMadeOnlyWhenTheUserAgrees)
{
    struct {
        int button;
        int english;
        int result;
        const char* caption;
        const char* question;
    } cases[] = {
        {IDYES, 1, 1, "ATTENTION!", "Directory %s does not exist.\nCreate?"},
        {IDNO, 1, 0, "ATTENTION!", "Directory %s does not exist.\nCreate?"},
        {IDYES, 0, 1, "ВНИМАНИЕ!", "Каталог '%s' не существует.\nСоздать?"},
        {IDNO, 0, 0, "ВНИМАНИЕ!", "Каталог '%s' не существует.\nСоздать?"},
    };
    g_setup.componentBytes = kMB;
    std::string dir = at("new\\deep\\");
    useInstallDir(dir);
    for (const auto& c : cases) {
        g_setup.english = c.english;
        BoxAnswerer answer(c.button);
        EXPECT_EQ(instCheckDiskSpace(), c.result);
        auto boxes = answer.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_EQ(boxes[0].text, formatted(c.question, dir.c_str()));
        EXPECT_EQ(isDir(dir), c.result == 1);
        DeleteTree(at("new").c_str());
    }

    // An existing directory is taken without a question.
    ASSERT_TRUE(CreateDirectoryA(at("there").c_str(), 0));
    useInstallDir(at("there\\"));
    BoxAnswerer answer(IDNO);
    EXPECT_EQ(instCheckDiskSpace(), 1);
    EXPECT_TRUE(answer.boxes().empty());
}

TEST_F(TargetDirs, DirectoryThatCannotBeMade)
{
    createNew(at("file"));
    // The system's own error for the level that fails.
    ASSERT_FALSE(CreateDirectoryA(at("file\\sub").c_str(), 0));
    DWORD belowFile = GetLastError();
    struct {
        const char* relative;
        int english;
        const char* text;
        DWORD error;
    } cases[] = {
        {"file\\", 1, "Error creating directory  '%s' (%u)!", ERROR_FILE_EXISTS}, // a file is no directory
        {"file\\sub\\", 1, "Error creating directory  '%s' (%u)!", belowFile},
        {"file\\sub\\", 0, "Невозможно создать каталог '%s' (%u)!", belowFile},
    };
    g_setup.componentBytes = kMB;
    for (const auto& c : cases) {
        std::string dir = at(c.relative);
        useInstallDir(dir);
        g_setup.english = c.english;
        BoxAnswerer answer(IDYES);
        EXPECT_EQ(instCheckDiskSpace(), 0) << c.relative;
        auto boxes = answer.boxes();
        ASSERT_EQ(boxes.size(), 2u) << c.relative; // no directory there: the question first
        EXPECT_EQ(boxes[0].caption, c.english ? "ATTENTION!" : "ВНИМАНИЕ!");
        EXPECT_EQ(boxes.back().text, formatted(c.text, dir.c_str(), c.error));
        EXPECT_EQ(boxes.back().caption, c.english ? "Installation error (QZ Test)." : "Ошибка при установке QZ Test.");
    }
    EXPECT_TRUE(isFile(at("file")));
}

TEST_F(TargetDirs, CreatePathsMakesTheDataSkeleton)
{
    const char* data[] = {"Data\\Main", "Data\\Servers", "Data\\Protected", "Data\\Wksta"};
    useInstallDir(at("inst\\deeper\\"));
    {
        BoxAnswerer answer;
        EXPECT_EQ(instCreatePaths(), 1);
        EXPECT_TRUE(answer.boxes().empty());
    }
    for (const char* d : data)
        EXPECT_TRUE(isDir(at("inst\\deeper\\") + d)) << d;
    EXPECT_EQ(instCreatePaths(), 1); // again over the existing skeleton

    // A file where the second one belongs: the first is made, then it stops.
    useInstallDir(at("blocked\\"));
    ASSERT_EQ(CreateDirectoryPath(at("blocked\\Data").c_str()), 1);
    createNew(at("blocked\\Data\\Servers"));
    g_setup.english = 0; // the text has an English form only
    BoxAnswerer answer;
    EXPECT_EQ(instCreatePaths(), 0);
    auto boxes = answer.boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "instCreatePaths(): cannot create 1.3 paths!\n");
    EXPECT_TRUE(isDir(at("blocked\\Data\\Main")));
    EXPECT_TRUE(isFile(at("blocked\\Data\\Servers")));
    EXPECT_FALSE(isDir(at("blocked\\Data\\Protected")));
    EXPECT_FALSE(isDir(at("blocked\\Data\\Wksta")));
}

TEST_F(TargetDirs, CanWriteToProbesTheRoot)
{
    struct {
        const char* path;
        int result;
    } cases[] = {
        {"C:\\qz_missing\\dir\\", 1}, // the directory need not exist
        {"c:", 1},
        {"Q:\\Prog\\", 0},             // no such drive
        {"\\\\host", 0},               // no share
        {"\\\\host\\share", 0},        // no backslash after the share
        {"\\\\host\\share\\dir\\", 0}, // no such machine
        {"\\\\\\share\\dir\\", 0},     // no server name
        {"\\\\.\\C:\\dir\\", 0},       // device names are no machine
        {"\\\\?\\C:\\dir\\", 0},
        {"", 0},
        {"Prog\\dir\\", 0}, // relative
        {"1:\\dir\\", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(setupCanWriteTo(c.path), c.result) << c.path;
        EXPECT_FALSE(isFile("C:\\__qzstp.temp")) << c.path;
        EXPECT_FALSE(isDir("C:\\qz_missing"));
    }
    EXPECT_EQ(setupCanWriteTo(0), 0);
}

// The probe's name in a root that other users can write: whatever stands
// there is neither opened nor removed, and the probe leaves nothing behind.
TEST_F(TargetDirs, CanWriteToLeavesAPlantedEntryAlone)
{
    struct {
        bool directory;
    } cases[] = {{false}, {true}};
    const std::string planted = "C:\\__qzstp.temp";
    for (const auto& c : cases) {
        if (c.directory)
            ASSERT_TRUE(CreateDirectoryA(planted.c_str(), 0));
        else
            createNew(planted, "planted");
        EXPECT_EQ(setupCanWriteTo("C:\\Prog\\"), 1);
        if (c.directory) {
            EXPECT_TRUE(isDir(planted));
            RemoveDirectoryA(planted.c_str());
        } else {
            EXPECT_EQ(contentOf(planted), "planted");
            DeleteFileA(planted.c_str());
        }
        WIN32_FIND_DATAA found;
        HANDLE find = FindFirstFileA("C:\\__qzstp*", &found);
        EXPECT_EQ(find, INVALID_HANDLE_VALUE) << found.cFileName;
        if (find != INVALID_HANDLE_VALUE)
            FindClose(find);
    }
}
} // namespace
