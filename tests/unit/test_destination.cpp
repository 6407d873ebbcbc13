// The destinations the setup never installs into: the decision on the folder
// lists of an XP and a Windows 7 64-bit machine built in memory, its text in
// both languages, and the check of the destination page on this machine's
// own folders (the Windows directory, Program Files, their short names).
#include "support.h"
#include "boxes.h"
#include "base/paths.h"
#include "engine/destination.h"
#include "wizard/choices.h"
#include <gtest/gtest.h>
#include <string>

namespace {
// One row of a machine's folder list. listOf turns an array of these rows into the SystemFolders
// that setupJudgeDestination takes, so a test can judge paths against a machine other than the one
// it runs on.
struct Folder {
    SystemFolderKind kind;
    const char* path;
};

// Long and short spellings are separate rows, and the verdict names the row that matched:
// "C:\PROGRA~1\" is reported as "C:\PROGRA~1", not as "C:\Program Files". Row order matters too. A
// path below "All Users\Application Data" lies in three of these folders, and the cases expect the
// profiles row, which stands before the two common data rows.
const Folder kXp[] = {
    {SYSTEM_FOLDER_WINDOWS, "C:\\WINDOWS"},
    {SYSTEM_FOLDER_PROGRAM_FILES, "C:\\Program Files"},
    {SYSTEM_FOLDER_PROGRAM_FILES, "C:\\PROGRA~1"},
    {SYSTEM_FOLDER_PROFILES, "C:\\Documents and Settings"},
    {SYSTEM_FOLDER_PROFILES, "C:\\DOCUME~1"},
    {SYSTEM_FOLDER_COMMON_DATA, "C:\\Documents and Settings\\All Users"},
    {SYSTEM_FOLDER_COMMON_DATA, "C:\\Documents and Settings\\All Users\\Application Data"},
};
// The Windows row ends in a backslash on purpose: a path must match with or without one, and the
// verdict gives the row back as it is written here. "Program Files (x86)" stands before "Program
// Files", so a comparison by mere prefix would show up as a wrong folder.
const Folder kWin7[] = {
    {SYSTEM_FOLDER_WINDOWS, "C:\\Windows\\"},
    {SYSTEM_FOLDER_PROGRAM_FILES, "C:\\Program Files (x86)"},
    {SYSTEM_FOLDER_PROGRAM_FILES, "C:\\Program Files"},
    {SYSTEM_FOLDER_COMMON_DATA, "C:\\ProgramData"},
    {SYSTEM_FOLDER_PROFILES, "C:\\Users"},
};
// Windows on a directory of its own below a drive.
const Folder kNested[] = {{SYSTEM_FOLDER_WINDOWS, "D:\\OS\\WINNT"}};

// Taking the array by reference lets the compiler deduce N, so a row added to a table is picked up
// without a count to maintain.
template <size_t N>
SystemFolders listOf(const Folder (&folders)[N])
{
    SystemFolders list;
    // The count is set by hand before the first add, so that the list holds the rows of the table
    // and nothing else.
    list.count = 0;
    for (const Folder& f : folders)
        setupAddSystemFolder(&list, f.kind, f.path);
    return list;
}

// Each case gives a path, a folder list, the expected refusal and the folder named. An exact match
// wins over a containing folder: "C:\Documents and Settings\All Users" is DESTINATION_IS for its
// own row, although the profiles row before it contains it. Below Program Files a path is allowed,
// while below the Windows, profiles and common data folders it is DESTINATION_INSIDE.
TEST(Destination, RootsAndTheSystemsFoldersAreRefusedTheirSubfoldersJudgedByKind)
{
    // The cases keep pointers to these lists, so the lists must be named objects that live until
    // the loop ends.
    const SystemFolders xp = listOf(kXp), win7 = listOf(kWin7), nested = listOf(kNested);
    // With an empty list, "C:\" is still refused, which shows that the root check does not depend
    // on any listed folder.
    SystemFolders none;
    none.count = 0;
    struct {
        const char* dir;
        const SystemFolders* folders;
        DestinationRefusal refusal;
        const char* folder; // the folder named, or null
    } cases[] = {
        {"C:\\", &none, DESTINATION_ROOT, 0},
        {"d:\\", &win7, DESTINATION_ROOT, 0},
        {"\\\\srv\\share", &win7, DESTINATION_ROOT, 0},
        {"\\\\srv\\share\\", &win7, DESTINATION_ROOT, 0},
        {"\\\\srv", &win7, DESTINATION_ROOT, 0},
        {"\\\\VM\\C$\\", &win7, DESTINATION_ROOT, 0},
        {"\\\\VM\\d$", &win7, DESTINATION_ROOT, 0},
        {"C:\\QZ\\Server", &none, DESTINATION_ALLOWED, 0},

        {"C:\\WINDOWS", &xp, DESTINATION_IS, "C:\\WINDOWS"},
        {"c:\\windows\\", &win7, DESTINATION_IS, "C:\\Windows\\"},
        {"C:\\Windows\\System32\\QZ", &win7, DESTINATION_INSIDE, "C:\\Windows\\"},
        {"\\\\VM\\C$\\Windows\\Temp\\", &win7, DESTINATION_INSIDE, "C:\\Windows\\"},
        {"C:\\Windows.old", &win7, DESTINATION_ALLOWED, 0},
        {"D:\\Windows", &win7, DESTINATION_ALLOWED, 0},

        {"C:\\Program Files", &xp, DESTINATION_IS, "C:\\Program Files"},
        {"C:\\PROGRAM FILES\\", &win7, DESTINATION_IS, "C:\\Program Files"},
        {"C:\\Program Files (x86)", &win7, DESTINATION_IS, "C:\\Program Files (x86)"},
        {"\\\\VM\\C$\\Program Files", &win7, DESTINATION_IS, "C:\\Program Files"},
        {"C:\\PROGRA~1\\", &xp, DESTINATION_IS, "C:\\PROGRA~1"},
        {"C:\\Program Files\\QZ\\Server", &xp, DESTINATION_ALLOWED, 0},
        {"C:\\Program Files (x86)\\QZ", &win7, DESTINATION_ALLOWED, 0},
        {"C:\\PROGRA~1\\QZ", &xp, DESTINATION_ALLOWED, 0},
        {"C:\\Program Files2", &win7, DESTINATION_ALLOWED, 0},

        {"C:\\Documents and Settings\\All Users", &xp, DESTINATION_IS, "C:\\Documents and Settings\\All Users"},
        {"C:\\Documents and Settings\\All Users\\Application Data\\QZ", &xp, DESTINATION_INSIDE,
         "C:\\Documents and Settings"},
        {"C:\\DOCUME~1\\Admin\\QZ", &xp, DESTINATION_INSIDE, "C:\\DOCUME~1"},
        {"C:\\Users", &win7, DESTINATION_IS, "C:\\Users"},
        {"C:\\Users\\Public\\QZ", &win7, DESTINATION_INSIDE, "C:\\Users"},
        {"C:\\ProgramData\\QZ\\Server\\", &win7, DESTINATION_INSIDE, "C:\\ProgramData"},
        {"C:\\ProgramData", &xp, DESTINATION_ALLOWED, 0}, // no such folder on XP

        {"D:\\OS", &nested, DESTINATION_HOLDS, "D:\\OS\\WINNT"},
        {"D:\\OS\\WINNT\\QZ", &nested, DESTINATION_INSIDE, "D:\\OS\\WINNT"},
        {"D:\\OS2", &nested, DESTINATION_ALLOWED, 0},
    };
    for (const auto& c : cases) {
        DestinationVerdict verdict = setupJudgeDestination(c.dir, c.folders);
        EXPECT_EQ(verdict.refusal, c.refusal) << c.dir;
        // A verdict without a folder has a null pointer, so both sides fall back to "(none)" to be
        // comparable. The comparison is case sensitive: "c:\windows\" must come back in the list's
        // spelling, "C:\Windows\".
        EXPECT_STREQ(verdict.folder ? verdict.folder->path : "(none)", c.folder ? c.folder : "(none)") << c.dir;
    }
}

TEST(Destination, TextNamesThePathTheFolderAndWhyInBothLanguages)
{
    const SystemFolders win7 = listOf(kWin7);
    freshSetupState();
    g_setup.english = 1;
    EXPECT_EQ(std::string(setupDestinationRefusalText("C:\\Program Files\\",
                                                      setupJudgeDestination("C:\\Program Files\\", &win7))),
              "The setup does not install into C:\\Program Files\\: it is the folder of the programs "
              "C:\\Program Files.\nOther programs and the users keep their files there, and a full removal would "
              "delete them. Choose a directory of its own, such as a folder in the folder of the programs.");
    std::string root = setupDestinationRefusalText("D:\\", setupJudgeDestination("D:\\", &win7));
    // Only the first line is compared. Were there no line break, find would give npos and substr
    // the whole text, so the check would still be meaningful.
    EXPECT_EQ(root.substr(0, root.find('\n')), "The setup does not install into D:\\: it is the root of a drive or share.");
    g_setup.english = 0;
    std::string russian =
        setupDestinationRefusalText("C:\\Users\\QZ", setupJudgeDestination("C:\\Users\\QZ", &win7));
    EXPECT_EQ(russian.substr(0, russian.find('\n')),
              "Программа установки не устанавливает ПО в C:\\Users\\QZ: он находится внутри: папка профилей "
              "пользователей C:\\Users.");
}

class DestinationPage : public testing::Test {
protected:
    void SetUp() override { fresh(); }
    // Besides SetUp, the tests call this before each case of their loops, so that a wizardResult
    // or installDir left by one path cannot satisfy the checks of the next. The language and
    // product name are set after the reset because the expected texts contain them.
    static void fresh()
    {
        freshSetupState();
        g_setup.english = 1;
        lstrcpyA(g_setup.productLongName, "QZ Test");
    }
};

std::string shortName(const std::string& path)
{
    char out[MAX_PATH];
    DWORD n = GetShortPathNameA(path.c_str(), out, sizeof out);
    // GetShortPathNameA returns 0 on failure and the needed size when the buffer is too small.
    // Both become an empty string, which the caller asserts against.
    return n && n < sizeof out ? out : "";
}

// The page's Next on this machine's folders: refused with the text, the
// installation directory not taken, 213 for the run; a subfolder of
// Program Files is taken.
TEST_F(DestinationPage, RefusesThisMachinesFoldersAndTheirShortNames)
{
    char windows[MAX_PATH], programs[MAX_PATH];
    ASSERT_TRUE(GetWindowsDirectoryA(windows, sizeof windows));
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(0, CSIDL_PROGRAM_FILES, 0, 0, programs)));
    std::string shortPrograms = shortName(programs);
    ASSERT_NE(shortPrograms, "");
    // On a volume without short names the call gives the long path back, and the short-name cases
    // would then repeat the long ones unnoticed.
    ASSERT_STRNE(shortPrograms.c_str(), programs); // "Program Files" has an 8.3 name of its own
    std::vector<std::string> refused = {windows, std::string(windows) + "\\System32\\QZ", programs, shortPrograms,
                                        shortPrograms + "\\", "C:\\"};
    // A 32-bit program on 64-bit Windows is shown the 32-bit programs' folder;
    // the 64-bit one is the system's as well.
    char native[MAX_PATH];
    // The subtraction is unsigned, so one comparison covers both failures. A missing variable
    // returns 0, which wraps to the largest DWORD and fails; a result of 260 or more gives at
    // least 259 and fails as well. "C:\Program Files" returns 16, and 15 < 259 holds.
    if (setupIsWow64() && GetEnvironmentVariableA("ProgramW6432", native, sizeof native) - 1 < sizeof native - 1)
        refused.push_back(native);
    for (const std::string& dir : refused) {
        fresh();
        BoxAnswerer answerer;
        EXPECT_EQ(guiAcceptInstallDir(dir.c_str()), 0) << dir;
        EXPECT_EQ(g_setup.wizardResult, SETUP_EXIT_INSTALL_REFUSED) << dir;
        EXPECT_STREQ(g_setup.installDir, "") << dir;
        std::vector<SeenBox> boxes = answerer.boxes();
        // This must be an ASSERT, since the next line reads boxes[0].
        ASSERT_EQ(boxes.size(), 1u) << dir;
        EXPECT_EQ(boxes[0].text.find("The setup does not install into " + dir + ": "), 0u) << boxes[0].text;
    }
    // The state is still that of the last refusal, so this also shows that a refused path does not
    // keep a later good one from being taken. The directory is stored with a backslash added.
    std::string inPrograms = std::string(programs) + "\\QZ\\Server";
    BoxAnswerer answerer;
    EXPECT_EQ(guiAcceptInstallDir(inPrograms.c_str()), 1);
    EXPECT_EQ(std::string(g_setup.installDir), inPrograms + "\\");
    EXPECT_EQ(boxLines(answerer.boxes()), std::vector<std::string>());
}

// These paths fail by their spelling alone, whatever folders the machine has. The device name is
// caught in the middle of a path and with an extension, as in "aux.txt".
TEST_F(DestinationPage, RefusesAPathOfTheWrongFormWithItsReason)
{
    struct {
        const char* dir;
        const char* reason;
    } cases[] = {
        {"C:\\QZ\\Server.", "a name in it ends with a dot or a blank, which Windows drops"},
        {"C:\\QZ \\Server", "a name in it ends with a dot or a blank, which Windows drops"},
        {"C:\\QZ\\aux.txt\\x", "a name in it is a device's (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, also "
                              "with an extension)"},
        {"C:\\%WINDIR%\\QZ", "it holds a '%', which is not replaced by an environment variable here"},
        {"C:\\QZ\\\\Server", "it holds two backslashes in a row"},
        {"C:QZ", "it is no full path (C:\\... or \\\\server\\share\\...)"},
    };
    for (const auto& c : cases) {
        fresh();
        BoxAnswerer answerer;
        EXPECT_EQ(guiAcceptInstallDir(c.dir), 0) << c.dir;
        EXPECT_EQ(g_setup.wizardResult, SETUP_EXIT_INSTALL_REFUSED) << c.dir;
        // Comparing the whole list checks the caption, the text and that exactly one box appeared.
        // The path is passed as an argument, so the percent signs of "%WINDIR%" are not read as
        // format codes.
        EXPECT_EQ(boxLines(answerer.boxes()),
                  std::vector<std::string>{
                      formatted("Installation error (QZ Test).: The directory %s cannot be used: %s.", c.dir, c.reason)});
    }
}
} // namespace
