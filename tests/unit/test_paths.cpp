// Path helpers: backslashes, directory paths with their parents, tree removal, free space.
#include "support.h"
#include "engine/paths.h"
#include "security/security.h"
#include <gtest/gtest.h>
#include <string>

namespace {
class Paths : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(secBuildTemplates(), 1);
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        base_ = std::string(temp) + "qz_paths_test";
        DeleteTree(base_.c_str());
        ASSERT_TRUE(CreateDirectoryA(base_.c_str(), 0));
    }
    void TearDown() override { DeleteTree(base_.c_str()); }
    std::string at(const char* relative) const { return base_ + "\\" + relative; }
    static void touch(const std::string& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
    {
        HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, attributes, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
        CloseHandle(h);
    }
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

    std::string tooLong = at(std::string(600, 'x').c_str());
    EXPECT_EQ(CreateDirectoryPath(tooLong.c_str()), 0);
}

TEST_F(Paths, DeleteTreeRemovesAllButDotDirectories)
{
    ASSERT_EQ(CreateDirectoryPath(at("T\\sub\\deeper").c_str()), 1);
    touch(at("T\\plain.txt"));
    touch(at("T\\sub\\readonly.dll"), FILE_ATTRIBUTE_READONLY);
    touch(at("T\\sub\\deeper\\hidden.ini"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    EXPECT_NE(DeleteTree(at("T\\").c_str()), 0);
    EXPECT_EQ(GetFileAttributesA(at("T").c_str()), INVALID_FILE_ATTRIBUTES);

    // A directory whose name begins with a point is left, so its parent stays too.
    ASSERT_EQ(CreateDirectoryPath(at("U\\.keep").c_str()), 1);
    touch(at("U\\gone.txt"));
    EXPECT_EQ(DeleteTree(at("U").c_str()), 0);
    EXPECT_TRUE(isDir(at("U\\.keep")));
    EXPECT_EQ(GetFileAttributesA(at("U\\gone.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    RemoveDirectoryA(at("U\\.keep").c_str());

    EXPECT_EQ(DeleteTree(""), 0);
    EXPECT_EQ(DeleteTree(at("missing").c_str()), 0);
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
} // namespace
