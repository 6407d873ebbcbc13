// Path helpers: backslashes, the join, directory paths with their parents, tree removal, free space.
#include "support.h"
#include "base/paths.h"
#include "security/security.h"
#include "engine/paths.h"
#include <gtest/gtest.h>
#include <string.h>
#include <string>

namespace {
class Paths : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(secBuildTemplates(), 1);
        base_ = tempPath("qz_paths_test");
        ASSERT_TRUE(freshFolder(base_));
    }
    void TearDown() override { DeleteTree(base_.c_str()); }
    std::string at(const char* relative) const { return base_ + "\\" + relative; }
    std::string base_;
};

TEST_F(Paths, AppendBackslash)
{
    const char* cases[][2] = {{"", ""}, {"D:\\A", "D:\\A\\"}, {"D:\\A\\", "D:\\A\\"}, {"D:", "D:\\"}};
    for (const auto& c : cases) {
        char buffer[16];
        lstrcpyA(buffer, c[0]);
        AppendBackslash(buffer);
        EXPECT_STREQ(buffer, c[1]) << c[0];
    }
}

TEST_F(Paths, PathJoinPutsOneBackslashBetween)
{
    struct {
        const char* dir;
        const char* part;
        int asDir;
        const char* joined;
    } cases[] = {
        {"C:\\QZ", "Bin", 0, "C:\\QZ\\Bin"},   {"C:\\QZ\\", "Bin", 0, "C:\\QZ\\Bin"},
        {"C:\\QZ", "Bin", 1, "C:\\QZ\\Bin\\"}, {"C:\\QZ", "", 1, "C:\\QZ\\"},
        {"", "Bin", 0, "Bin"},                 {"\\\\m\\D$\\QZ", "x.ini", 0, "\\\\m\\D$\\QZ\\x.ini"},
    };
    for (const auto& c : cases) {
        char out[SETUP_PATH_SIZE];
        EXPECT_EQ(PathJoin(out, sizeof out, c.dir, c.part, c.asDir), 1) << c.dir << " + " << c.part;
        EXPECT_STREQ(out, c.joined);
    }
    // 519 characters and the NUL fit; one more is refused, and what fits is kept.
    std::string dir(500, 'a');
    char out[SETUP_PATH_SIZE];
    EXPECT_EQ(PathJoin(out, sizeof out, dir.c_str(), std::string(18, 'b').c_str(), 0), 1);
    EXPECT_EQ(strlen(out), 519u);
    EXPECT_EQ(PathJoin(out, sizeof out, dir.c_str(), std::string(19, 'b').c_str(), 0), 0);
    EXPECT_EQ(strlen(out), 519u);
    EXPECT_EQ(PathJoin(out, sizeof out, dir.c_str(), std::string(18, 'b').c_str(), 1), 0); // the final backslash
}

TEST_F(Paths, CreateDirectoryPathMakesEveryLevel)
{
    ASSERT_TRUE(CreateDirectoryA(at("A").c_str(), 0));
    EXPECT_EQ(CreateDirectoryPath(at("A\\B\\C").c_str()), 1);
    EXPECT_TRUE(isDir(at("A\\B")));
    EXPECT_TRUE(isDir(at("A\\B\\C")));
    EXPECT_EQ(CreateDirectoryPath(at("A\\B\\C\\").c_str()), 1); // again: all levels exist
}

TEST_F(Paths, CreateDirectoryPathRefusals)
{
    SetLastError(0);
    EXPECT_EQ(CreateDirectoryPath("A\\B"), 0); // relative
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(isDir("A"));

    touch(at("file"));
    SetLastError(0);
    EXPECT_EQ(CreateDirectoryPath(at("file\\sub").c_str()), 0); // a file stands in the way
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_NE(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    SetLastError(0);
    EXPECT_EQ(CreateDirectoryPath(at("file").c_str()), 0); // the last level is a file, no directory
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_EXISTS);

    std::string tooLong = at(std::string(600, 'x').c_str());
    EXPECT_EQ(CreateDirectoryPath(tooLong.c_str()), 0);
}

TEST_F(Paths, CreateSubDirectoryJoinsBaseAndRelative)
{
    struct {
        std::string base;
        std::string relative;
        std::string made;
    } cases[] = {{base_, "S1\\a", at("S1\\a")}, {base_ + "\\", "S2", at("S2")}, {"", base_ + "\\S3", at("S3")}};
    for (const auto& c : cases) {
        EXPECT_EQ(CreateSubDirectory(c.base.c_str(), c.relative.c_str()), 1) << c.relative;
        EXPECT_TRUE(isDir(c.made)) << c.made;
    }
    SetLastError(0);
    EXPECT_EQ(CreateSubDirectory(base_.c_str(), std::string(SETUP_PATH_SIZE - base_.size() - 1, 'x').c_str()), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILENAME_EXCED_RANGE);
}

TEST_F(Paths, DeleteTreeRemovesEverythingInside)
{
    ASSERT_EQ(CreateDirectoryPath(at("T\\sub\\deeper").c_str()), 1);
    ASSERT_EQ(CreateDirectoryPath(at("T\\.keep\\.inner").c_str()), 1); // dot names are names like any other
    touch(at("T\\plain.txt"));
    touch(at("T\\.keep\\.inner\\note"));
    touch(at("T\\sub\\readonly.dll"), FILE_ATTRIBUTE_READONLY);
    touch(at("T\\sub\\deeper\\hidden.ini"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    ASSERT_TRUE(SetFileAttributesA(at("T\\sub").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_NE(DeleteTree(at("T\\").c_str()), 0);
    EXPECT_EQ(GetFileAttributesA(at("T").c_str()), INVALID_FILE_ATTRIBUTES);

    EXPECT_EQ(DeleteTree(""), 0);
    EXPECT_EQ(DeleteTree(at("missing").c_str()), 0);
    touch(at("file"));
    EXPECT_EQ(DeleteTree(at("file").c_str()), 0); // a plain file is no tree
    EXPECT_TRUE(isFile(at("file")));
}

// Names the ANSI code page cannot hold come back from FindFirstFileA in a
// best-fit form: U+FF3C (fullwidth reverse solidus) as a real backslash, so
// "x＼..＼..＼victim" would name a directory outside the tree.
TEST_F(Paths, DeleteTreeTakesNamesAsTheyAre)
{
    ASSERT_EQ(CreateDirectoryPath(at("victim").c_str()), 1);
    touch(at("victim\\precious.txt"));
    ASSERT_EQ(CreateDirectoryPath(at("T\\a").c_str()), 1);
    std::wstring tree = std::wstring(base_.begin(), base_.end()) + L"\\T\\a\\";
    ASSERT_TRUE(CreateDirectoryW((tree + L"x\xFF3C..\xFF3C..\xFF3Cvictim").c_str(), 0));
    HANDLE h = CreateFileW((tree + L"file\xFF3C..\xFF3C..\xFF3C..\xFF3Cvictim\xFF3Cprecious.txt").c_str(),
                           GENERIC_WRITE, 0, 0, CREATE_NEW, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ASSERT_TRUE(CreateDirectoryW((tree + L"\x041F\x0443\x043C\x043F\x03A9").c_str(), 0)); // Cyrillic and Greek

    EXPECT_NE(DeleteTree(at("T").c_str()), 0);
    EXPECT_FALSE(isDir(at("T")));
    EXPECT_TRUE(isFile(at("victim\\precious.txt")));
}

TEST_F(Paths, CreateFreshDirectoryUsesNothingThatWasThere)
{
    // A leftover tree with a read-only file and a dot directory goes first.
    std::string dir = at("fresh");
    ASSERT_EQ(CreateDirectoryPath(at("fresh\\old\\.keep").c_str()), 1);
    touch(at("fresh\\old\\server.pkf"), FILE_ATTRIBUTE_READONLY);
    ASSERT_EQ(CreateFreshDirectory(dir.c_str()), 1);
    EXPECT_TRUE(isDir(dir));
    EXPECT_FALSE(isDir(at("fresh\\old")));
    ASSERT_EQ(CreateFreshDirectory(dir.c_str()), 1); // an empty one is made anew too

    // A plain file in its place.
    ASSERT_TRUE(RemoveDirectoryA(dir.c_str()));
    touch(dir, FILE_ATTRIBUTE_READONLY);
    ASSERT_EQ(CreateFreshDirectory(dir.c_str()), 1);
    EXPECT_TRUE(isDir(dir));

    // A file held open without delete sharing cannot go: no directory is reused.
    touch(at("fresh\\held"));
    HANDLE held = CreateFileA(at("fresh\\held").c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFreshDirectory(dir.c_str()), 0);
    CloseHandle(held);
    EXPECT_EQ(CreateFreshDirectory(dir.c_str()), 1);
    EXPECT_FALSE(isFile(at("fresh\\held")));
}

TEST_F(Paths, FreeSpaceInKilobytes)
{
    ULARGE_INTEGER available, total, totalFree;
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\", &available, &total, &totalFree));
    DWORD kb = setupGetFreeSpaceKB("C:\\");
    ULONGLONG expected = available.QuadPart / 1024;
    // Other programs may write meanwhile: allow a small drift.
    EXPECT_NEAR((double)kb, (double)(expected > 0xFFFFFFFFull ? 0xFFFFFFFFull : expected), 4096.0);
    EXPECT_GT(kb, 0u);
    EXPECT_EQ(setupGetFreeSpaceKB("Q:\\"), 0u); // no such drive
}

// Inside means below the directory part by part: a sibling sharing its
// prefix, the directory itself, or a rest that climbs or names a device is not.
TEST_F(Paths, PathLiesInside)
{
    const struct {
        const char* path;
        const char* dir;
        int inside;
    } cases[] = {
        {"C:\\QZ\\Server\\x.exe", "C:\\QZ\\Server", 1},
        {"C:\\QZ\\Server\\x.exe", "C:\\QZ\\Server\\", 1},
        {"c:\\qz\\SERVER\\Archive\\qzarc.exe", "C:\\QZ\\Server\\", 1},
        {"C:\\QZ\\Server2\\x.exe", "C:\\QZ\\Server", 0},
        {"C:\\QZ\\Serverx.exe", "C:\\QZ\\Server", 0},
        {"C:\\QZ\\Server", "C:\\QZ\\Server", 0},
        {"C:\\QZ\\Server\\", "C:\\QZ\\Server", 0},
        {"C:\\QZ\\Server\\..\\..\\Windows\\x.exe", "C:\\QZ\\Server", 0},
        {"C:\\QZ\\Server\\.\\x.exe", "C:\\QZ\\Server", 0},
        {"C:\\QZ\\Server\\NUL", "C:\\QZ\\Server", 0},
        {"C:\\QZ\\Server\\\\x.exe", "C:\\QZ\\Server", 0},
        {"C:\\QZ\\Server/../x.exe", "C:\\QZ\\Server", 0},
        {"D:\\QZ\\Server\\x.exe", "C:\\QZ\\Server", 0},
        {"\\\\m\\D$\\QZ\\x.exe", "\\\\M\\d$\\qz\\", 1},
        {"", "C:\\QZ\\Server", 0},
        {"C:\\x.exe", "", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PathLiesInside(c.path, c.dir), c.inside) << c.path << " in " << c.dir;
}

// The one parser of roots: each question asked of the same starts, so that a
// form counted by one question and not by another shows here.
TEST_F(Paths, RootForms)
{
    const struct {
        const char* path;
        int driveLetter, drive, share, device;
        size_t admin, root, fullRoot;
    } cases[] = {
        {"D:\\Prog", 1, 1, 0, 0, 0, 3, 3},
        {"z:\\", 1, 1, 0, 0, 0, 3, 3},
        {"D:Prog", 1, 0, 0, 0, 0, 0, 0},
        {"1:\\Prog", 0, 0, 0, 0, 0, 0, 0},
        {"\xC0:\\Prog", 0, 0, 0, 0, 0, 0, 0},
        {"\\Prog", 0, 0, 0, 0, 0, 0, 0},
        {"Prog", 0, 0, 0, 0, 0, 0, 0},
        {"", 0, 0, 0, 0, 0, 0, 0},
        {"\\\\m\\D$\\Prog", 0, 0, 1, 0, 6, 7, 7},
        {"\\\\m\\d$", 0, 0, 1, 0, 6, 4, 0},
        {"\\\\m\\DD$\\x", 0, 0, 1, 0, 0, 8, 8},
        {"\\\\m\\1$\\x", 0, 0, 1, 0, 0, 7, 7},
        {"\\\\server\\share\\x", 0, 0, 1, 0, 0, 15, 15},
        {"\\\\server\\", 0, 0, 1, 0, 0, 9, 0},
        {"\\\\server", 0, 0, 1, 0, 0, 0, 0},
        {"\\\\server\\\\x", 0, 0, 1, 0, 0, 10, 0},
        {"\\\\\\D$\\x", 0, 0, 0, 0, 5, 0, 0},
        {"\\\\?\\C:\\x", 0, 0, 1, 1, 0, 7, 7},
        {"\\\\.\\pipe\\x", 0, 0, 1, 1, 0, 9, 9},
        {"\\\\.host\\s\\x", 0, 0, 1, 1, 0, 10, 10},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PathHasDriveLetter(c.path), c.driveLetter) << c.path;
        EXPECT_EQ(PathIsDriveForm(c.path), c.drive) << c.path;
        EXPECT_EQ(PathIsShareForm(c.path), c.share) << c.path;
        EXPECT_EQ(PathIsDeviceForm(c.path), c.device) << c.path;
        EXPECT_EQ(PathAdminShareLength(c.path), c.admin) << c.path;
        EXPECT_EQ(PathRootLength(c.path), c.root) << c.path;
        EXPECT_EQ(PathFullRootLength(c.path), c.fullRoot) << c.path;
    }
    // The edges of the letter and digit ranges, and letters of the code page.
    const struct {
        char c;
        int letter, letterOrDigit;
    } chars[] = {{'A', 1, 1}, {'z', 1, 1}, {'0', 0, 1}, {'9', 0, 1}, {'@', 0, 0}, {'[', 0, 0},
                 {'`', 0, 0}, {'{', 0, 0}, {'/', 0, 0}, {':', 0, 0}, {'\xC0', 0, 0}, {'\xFF', 0, 0}};
    for (const auto& c : chars) {
        EXPECT_EQ(IsAsciiLetter(c.c), c.letter) << (int)c.c;
        EXPECT_EQ(IsAsciiLetterOrDigit(c.c), c.letterOrDigit) << (int)c.c;
    }
}
} // namespace
