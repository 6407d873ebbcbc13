// Start Menu shortcuts: the [Start Menu] entries of a small description made
// into real shell links below the Programs folders of the test machine, read
// back through the Shell; paths that would reach elsewhere; deletion.
#include "support.h"
#include "boxes.h"
#include "base/messages.h"
#include "base/log.h"
#include "base/paths.h"
#include "engine/journal.h"
#include "engine/shortcuts.h"
#include "engine/engine.h"
#include "security/security.h"
#include "description/description.h"
#include "engine/paths.h"
#include <shlobj.h>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {
// Every test keeps to a folder of this name in the Programs folders.
const char kTop[] = "QzShc";

std::string specialFolder(int csidl)
{
    char path[MAX_PATH];
    if (FAILED(SHGetFolderPathA(0, csidl, 0, 0, path)))
        return "";
    return std::string(path) + "\\";
}

// Every entry below dir, as "sub\name", directories with a trailing backslash.
void listTree(const std::string& dir, const std::string& prefix, std::set<std::string>* out)
{
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((dir + prefix + "*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::string name = found.cFileName;
        if (name == "." || name == "..")
            continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            out->insert(prefix + name + "\\");
            listTree(dir, prefix + name + "\\", out);
        } else
            out->insert(prefix + name);
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

struct LinkRead {
    bool loaded = false;
    std::string target, arguments, description;
};

// The shell's own view of a shortcut file.
LinkRead readLink(const std::string& file)
{
    LinkRead read;
    IShellLinkA* link = 0;
    IPersistFile* persist = 0;
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, 0, CLSCTX_INPROC_SERVER, IID_IShellLinkA, (void**)&link))) {
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void**)&persist))) {
            if (SUCCEEDED(persist->Load(wide, STGM_READ))) {
                char text[MAX_PATH] = "";
                read.loaded = true;
                link->GetPath(text, sizeof text, 0, 0);
                read.target = text;
                text[0] = 0;
                link->GetArguments(text, sizeof text);
                read.arguments = text;
                text[0] = 0;
                link->GetDescription(text, sizeof text);
                read.description = text;
            }
            persist->Release();
        }
        link->Release();
    }
    return read;
}

std::string lower(std::string text)
{
    CharLowerBuffA(&text[0], (DWORD)text.size());
    return text;
}

class Shortcuts : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(freshEnglishState(), 1);
        g_setup.windowsNt = 1;
        programs_ = specialFolder(CSIDL_PROGRAMS);
        common_ = specialFolder(CSIDL_COMMON_PROGRAMS);
        ASSERT_FALSE(programs_.empty());
        ASSERT_FALSE(common_.empty());
        base_ = tempPath("qz_shortcuts_test");
        cleanStartMenu();
        DeleteTree(base_.c_str());
        ASSERT_EQ(CreateDirectoryPath((base_ + "\\inst\\bin").c_str()), 1);
        wsprintfA(g_setup.installDir, "%s\\inst\\", base_.c_str());
        wsprintfA(g_setup.descriptionIni, "%s\\velmserv.ini", base_.c_str());
        touch(std::string(g_setup.installDir) + "tool.exe");
        touch(std::string(g_setup.installDir) + "bin\\main.exe");
    }
    void TearDown() override
    {
        cleanStartMenu();
        DeleteTree(base_.c_str());
    }
    void cleanStartMenu()
    {
        for (const std::string& folder : {programs_, common_}) {
            DeleteTree((folder + kTop).c_str());
            DeleteFileA((folder + kTop).c_str());
        }
    }
    void describe(const std::string& text) { ASSERT_TRUE(writeDescription(g_setup.descriptionIni, text)); }
    // What stands in our folder of both Programs folders: "2:QzShc\A.lnk" and so on.
    std::set<std::string> made() const
    {
        std::set<std::string> all;
        const struct {
            const std::string* folder;
            const char* tag;
        } places[] = {{&programs_, "2:"}, {&common_, "23:"}};
        for (const auto& place : places) {
            std::set<std::string> found;
            if (isDir(*place.folder + kTop))
                found.insert(std::string(kTop) + "\\");
            listTree(*place.folder, std::string(kTop) + "\\", &found);
            for (const std::string& name : found)
                all.insert(place.tag + name);
        }
        return all;
    }
    std::string programs_, common_, base_;
};

// Sections for each way an entry is read: default target, languages,
// trademarks, the NT and the older key of the special folder, no shortcut.
const char kEntries[] =
    "[Start Menu]\r\n"
    "1=tool.exe\r\n2=Main\r\n3=Blanks\r\n4=Only95\r\n5=Trademark1\r\n6=Off\r\nno equals sign here\r\n7=Common\r\n"
    "[tool.exe]\r\n"
    "elnk0=QzShc\\Tool\r\nlnk0=QzShc\\Ru\\Tool\r\nspf=2\r\n"
    "[Main]\r\n"
    "trg=bin\\main.exe\r\nelnk0=QzShc\\Prog 1.0\\Tools\\Main\r\nlnk0=QzShc\\Ru\\Main\r\nspf=2\r\nspf95=2\r\n"
    "edsc=Main program\r\ndsc=Главная программа\r\narg=-x 1\r\n"
    "[Blanks]\r\n"
    "trg=bin\\main.exe\r\nelnk0=\" \t QzShc\\\\Prog 1.0\\\\\\Blank \t\"\r\nspf=2\r\n"
    "[Only95]\r\n"
    "elnk0=QzShc\\Old\r\nlnk0=QzShc\\Ru\\Old\r\nspf95=2\r\ntrg=tool.exe\r\n"
    "[Trademark1]\r\n"
    "elnk1=QzShc\\Tm1\r\nlnk1=QzShc\\Ru\\Tm1\r\nspf=2\r\nspf95=2\r\ntrg=tool.exe\r\n"
    "[Off]\r\n"
    "elnk0=QzShc\\Off\r\nlnk0=QzShc\\Ru\\Off\r\nspf=-1\r\nspf95=-1\r\ntrg=tool.exe\r\n"
    "[Common]\r\n"
    "elnk0=QzShc\\Common\r\nlnk0=QzShc\\Ru\\Common\r\nspf=23\r\ntrg=tool.exe\r\n";

struct ExpectedLink {
    const char* place; // as made() names it
    const char* target; // below the installation directory
    const char* arguments;
    const char* description;
};

TEST_F(Shortcuts, EntriesMadeAsDescribed)
{
    const ExpectedLink tool = {"2:QzShc\\Tool.lnk", "tool.exe", "", ""};
    const ExpectedLink main = {"2:QzShc\\Prog 1.0\\Tools\\Main.lnk", "bin\\main.exe", "-x 1", "Main program"};
    const ExpectedLink blank = {"2:QzShc\\Prog 1.0\\Blank.lnk", "bin\\main.exe", "", ""};
    const ExpectedLink common = {"23:QzShc\\Common.lnk", "tool.exe", "", ""};
    const struct {
        int english, windowsNt;
        DWORD trademark;
        std::vector<ExpectedLink> links;
    } cases[] = {
        {1, 1, 0, {tool, main, blank, common}},
        {0, 1, 0,
         {{"2:QzShc\\Ru\\Tool.lnk", "tool.exe", "", ""},
          {"2:QzShc\\Ru\\Main.lnk", "bin\\main.exe", "-x 1", "Главная программа"},
          {"23:QzShc\\Ru\\Common.lnk", "tool.exe", "", ""}}},
        {1, 0, 0, {main, {"2:QzShc\\Old.lnk", "tool.exe", "", ""}}},
        {1, 1, 1, {{"2:QzShc\\Tm1.lnk", "tool.exe", "", ""}}},
    };
    describe(kEntries);
    for (const auto& c : cases) {
        cleanStartMenu();
        g_setup.english = c.english;
        g_setup.windowsNt = c.windowsNt;
        g_setup.trademark = c.trademark;
        std::string label = "english " + std::to_string(c.english) + " nt " + std::to_string(c.windowsNt) +
                            " trademark " + std::to_string(c.trademark);
        BoxAnswerer answer;
        EXPECT_EQ(instCreateShortcuts(), 1) << label;
        EXPECT_EQ(instCreateShortcuts(), 1) << label; // again: the files are written anew
        EXPECT_TRUE(answer.boxes().empty()) << label;

        std::set<std::string> expected;
        for (const ExpectedLink& link : c.links) {
            std::string place = link.place;
            expected.insert(place);
            for (size_t slash = place.find('\\'); slash != std::string::npos; slash = place.find('\\', slash + 1))
                expected.insert(place.substr(0, slash + 1)); // its folders
            std::string folder = place[0] == '2' && place[1] == ':' ? programs_ : common_;
            LinkRead read = readLink(folder + place.substr(place.find(':') + 1));
            ASSERT_TRUE(read.loaded) << label << " " << place;
            EXPECT_EQ(lower(read.target), lower(std::string(g_setup.installDir) + link.target)) << label << " " << place;
            EXPECT_EQ(read.arguments, link.arguments) << label << " " << place;
            EXPECT_EQ(read.description, link.description) << label << " " << place;
        }
        EXPECT_EQ(made(), expected) << label;
    }
}

// A shortcut to a file of a component left out, which no earlier
// installation left there either, is not made, and the step goes on; one
// to a chosen component's file is made before the file is there, one to a
// file from before whatever the components.
TEST_F(Shortcuts, ShortcutToAComponentLeftOutIsNotMade)
{
    const std::string unpack = base_ + "\\unpack\\";
    ASSERT_EQ(CreateDirectoryPath((unpack + "Docs").c_str()), 1);
    ASSERT_EQ(CreateDirectoryPath((unpack + "Opt").c_str()), 1);
    touch(unpack + "Docs\\manual.txt");
    touch(unpack + "Opt\\extra.exe");
    ComponentRecord components[] = {componentRecord("Docs", "Docs", 0), componentRecord("Opt", "", 1), {}};
    g_setup.components = components;
    g_setup.componentCount = 2;
    lstrcpyA(g_setup.unpackDir, unpack.c_str());
    describe("[Start Menu]\r\n1=tool.exe\r\n2=Manual\r\n3=Extra\r\n"
             "[tool.exe]\r\nelnk0=QzShc\\Tool\r\nspf=2\r\n"
             "[Manual]\r\nelnk0=QzShc\\Manual\r\nspf=25\r\ntrg=Docs\\manual.txt\r\n"
             "[Extra]\r\nelnk0=QzShc\\Extra\r\nspf=23\r\ntrg=extra.exe\r\n");
    const std::string desktop = specialFolder(CSIDL_COMMON_DESKTOPDIRECTORY) + kTop;
    DeleteTree(desktop.c_str());
    setupLogReset();
    {
        BoxAnswerer answer;
        EXPECT_EQ(instCreateShortcuts(), 1);
        EXPECT_TRUE(answer.boxes().empty());
    }
    EXPECT_EQ(made(), (std::set<std::string>{"2:QzShc\\", "2:QzShc\\Tool.lnk", "23:QzShc\\", "23:QzShc\\Extra.lnk"}));
    EXPECT_FALSE(isDir(desktop));
    EXPECT_NE(std::string(setupLogPending())
                  .find(formatted("shortcut: left out QzShc\\Manual (its target %sDocs\\manual.txt is in no chosen "
                                  "component and not installed)",
                                  g_setup.installDir)),
              std::string::npos)
        << setupLogPending();
    // Chosen, the manual's shortcut is made too.
    components[0].selected = 1;
    {
        BoxAnswerer answer;
        EXPECT_EQ(instCreateShortcuts(), 1);
        EXPECT_TRUE(answer.boxes().empty());
    }
    EXPECT_TRUE(isFile(desktop + "\\Manual.lnk"));
    DeleteTree(desktop.c_str());
    g_setup.components = 0;
}

// Full control for Everyone would let any user retarget a link that an
// administrator clicks: the shortcut gets the read-for-all rule. Wine keeps
// no DACL of its own for a file but derives the one it reports from the Unix
// mode: SYSTEM and the owner with full access, and Everyone with exactly read
// and execute (0x1200A9) for this rule, with write access too for full control.
TEST_F(Shortcuts, OnlyAdministratorsMayChangeTheShortcut)
{
    describe("[Start Menu]\r\n1=tool.exe\r\n[tool.exe]\r\nelnk0=QzShc\\Tool\r\nspf=2\r\n");
    std::string file = programs_ + "QzShc\\Tool.lnk";
    touch(base_ + "\\reference");
    ASSERT_TRUE(SetFileSecurityA((base_ + "\\reference").c_str(), DACL_SECURITY_INFORMATION,
                                 &g_setup.secAllAccess.descriptor));
    ASSERT_NE(everyoneMask((base_ + "\\reference").c_str()) & FILE_WRITE_DATA, 0u); // the oracle can tell
    ASSERT_EQ(instCreateShortcuts(), 1);
    DWORD mask = everyoneMask(file.c_str());
    EXPECT_EQ(mask, (DWORD)(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE)) << std::hex << mask;
}

// Shortcut paths and targets come from the package: a part that would reach
// out of the special folder or the installation directory is refused with
// the item's message, and nothing is made anywhere.
TEST_F(Shortcuts, PathsThatReachElsewhereAreRefused)
{
    const struct {
        const char* link;
        const char* trg;
    } cases[] = {
        {"..\\QzShcOut", "tool.exe"},
        {"QzShc\\..\\..\\QzShcOut", "tool.exe"},
        {"QzShc\\Sub\\..\\..\\..\\QzShcOut", "tool.exe"},
        {"C:\\QzShcOut", "tool.exe"},
        {"\\QzShcOut", "tool.exe"},
        {"QzShc\\C:QzShcOut", "tool.exe"},
        {"QzShc/../../QzShcOut", "tool.exe"},
        {"QzShc\\con", "tool.exe"},
        {"QzShc\\", "tool.exe"},
        {"QzShc\\Tool", "..\\outside.exe"},
        {"QzShc\\Tool", "bin\\..\\..\\outside.exe"},
        {"QzShc\\Tool", "C:\\windows\\notepad.exe"},
        {"QzShc\\Tool", "\\windows\\notepad.exe"},
        {"QzShc\\Tool", "\\\\server\\share\\x.exe"},
    };
    std::set<std::string> around, aroundBefore;
    listTree(programs_ + "..\\", "", &aroundBefore); // the Start Menu and the Programs folder inside
    const std::string elsewhere[] = {programs_ + "..\\..\\QzShcOut.lnk", programs_ + "..\\..\\..\\QzShcOut.lnk",
                                     "C:\\QzShcOut.lnk", programs_ + "QzShcOut.lnk"};
    for (const auto& c : cases) {
        std::string label = std::string(c.link) + " -> " + c.trg;
        describe(std::string("[Start Menu]\r\n1=Item\r\n[Item]\r\nspf=2\r\nelnk0=") + c.link + "\r\ntrg=" + c.trg +
                 "\r\n");
        BoxAnswerer answer;
        EXPECT_EQ(instCreateShortcuts(), 0) << label;
        std::vector<SeenBox> seen = answer.boxes();
        EXPECT_EQ(seen.size(), 1u) << label;
        if (!seen.empty()) {
            EXPECT_EQ(seen[0].text, std::string("Error creating Start Menu item : ") + c.link + "! ") << label;
        }
        EXPECT_TRUE(made().empty()) << label;
    }
    g_setup.english = 0;
    describe("[Start Menu]\r\n1=Item\r\n[Item]\r\nspf=2\r\nlnk0=QzShc\\Tool\r\ntrg=..\\outside.exe\r\n");
    BoxAnswerer answer;
    EXPECT_EQ(instCreateShortcuts(), 0);
    std::vector<SeenBox> seen = answer.boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "Невозможно создать пункт StartMenu : QzShc\\Tool! ");

    listTree(programs_ + "..\\", "", &around);
    EXPECT_EQ(around, aroundBefore);
    for (const std::string& path : elsewhere) {
        EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << path;
        DeleteFileA(path.c_str());
    }
}

// The step stops at the first entry that fails; what was made before stays.
// The shell routines report in English under their own names.
TEST_F(Shortcuts, FailuresReportAndStop)
{
    const struct {
        const char* entry;
        const char* caption;    // of the routine's own box, null: none
        const char* text;    // its text up to the variable part
    } cases[] = {
        {"elnk0=QzShc\\Unknown\r\nspf=127\r\n", "GetSpecialFolder", "SHGetSpecialFolderLocation() failed (127,"},
        {"elnk0=QzShc\\File\\Inside\r\nspf=2\r\n", "shcCreateShortCut", "CreateDirectory("},
        {"elnk0=QzShc\\Dir\r\nspf=2\r\n", 0, 0}, // nothing but the item's message
    };
    for (const auto& c : cases) {
        cleanStartMenu();
        ASSERT_EQ(CreateDirectoryA((programs_ + kTop).c_str(), 0), TRUE);
        touch(programs_ + "QzShc\\File");                             // a file where a folder should be
        ASSERT_TRUE(CreateDirectoryA((programs_ + "QzShc\\Dir.lnk").c_str(), 0)); // a folder at a shortcut's name
        describe(std::string("[Start Menu]\r\n1=First\r\n2=Bad\r\n3=Last\r\n"
                             "[First]\r\nelnk0=QzShc\\First\r\nspf=2\r\ntrg=tool.exe\r\n"
                             "[Last]\r\nelnk0=QzShc\\Last\r\nspf=2\r\ntrg=tool.exe\r\n"
                             "[Bad]\r\ntrg=tool.exe\r\n") +
                 c.entry);
        BoxAnswerer answer;
        EXPECT_EQ(instCreateShortcuts(), 0) << c.entry;
        std::vector<SeenBox> seen = answer.boxes();
        std::string item = std::string(c.entry).substr(6, std::string(c.entry).find('\r') - 6);
        ASSERT_EQ(seen.size(), c.caption ? 2u : 1u) << c.entry;
        if (c.caption) {
            EXPECT_EQ(seen[0].caption, c.caption);
            EXPECT_EQ(seen[0].text.substr(0, strlen(c.text)), c.text) << seen[0].text;
            EXPECT_EQ(seen[0].text.substr(seen[0].text.size() - 2), ")\n") << seen[0].text;
        }
        EXPECT_EQ(seen.back().text, "Error creating Start Menu item : " + item + "! ");
        std::set<std::string> expected = {"2:QzShc\\", "2:QzShc\\First.lnk", "2:QzShc\\File", "2:QzShc\\Dir.lnk\\"};
        EXPECT_EQ(made(), expected) << c.entry;
    }
    // The message names the folder that could not be made, with its error:
    // a file stands at its place (ERROR_FILE_EXISTS).
    BoxAnswerer answer;
    describe("[Start Menu]\r\n1=Bad\r\n[Bad]\r\nelnk0=QzShc\\File\\Inside\r\nspf=2\r\ntrg=tool.exe\r\n");
    EXPECT_EQ(instCreateShortcuts(), 0);
    std::vector<SeenBox> seen = answer.boxes();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "CreateDirectory(" + programs_ + "QzShc\\File\\) failed (80)\n");
}

// A read-only file at a shortcut's name is replaced, not written through.
TEST_F(Shortcuts, ExistingFileAtTheNameIsReplaced)
{
    ASSERT_TRUE(CreateDirectoryA((programs_ + kTop).c_str(), 0));
    touch(programs_ + "QzShc\\Tool.lnk", FILE_ATTRIBUTE_READONLY);
    describe("[Start Menu]\r\n1=tool.exe\r\n[tool.exe]\r\nelnk0=QzShc\\Tool\r\nspf=2\r\n");
    EXPECT_EQ(instCreateShortcuts(), 1);
    LinkRead read = readLink(programs_ + "QzShc\\Tool.lnk");
    EXPECT_TRUE(read.loaded);
    EXPECT_EQ(lower(read.target), lower(std::string(g_setup.installDir) + "tool.exe"));
}

// Within an install's journal a shortcut that is overwritten comes back on a
// roll back byte for byte, and a new one goes; a commit keeps the new ones
// and no kept copy.
TEST_F(Shortcuts, OverwrittenShortcutComesBackOnARollBack)
{
    const std::string journalDir = base_ + "\\journal\\";
    const std::string tool = programs_ + "QzShc\\Tool.lnk", main = programs_ + "QzShc\\Main.lnk";
    describe("[Start Menu]\r\n1=tool.exe\r\n2=Main\r\n[tool.exe]\r\nelnk0=QzShc\\Tool\r\nspf=2\r\n"
             "[Main]\r\ntrg=bin\\main.exe\r\nelnk0=QzShc\\Main\r\nspf=2\r\n");
    for (int commit : {0, 1}) {
        ASSERT_TRUE(CreateDirectoryA((programs_ + kTop).c_str(), 0) || GetLastError() == ERROR_ALREADY_EXISTS);
        ASSERT_TRUE(makeShellLink(tool, base_ + "\\elsewhere.exe"));
        DeleteFileA(main.c_str());
        const std::string before = contentOf(tool);
        ASSERT_EQ(setupJournalBegin(journalDir.c_str(), 0), 1);
        EXPECT_EQ(instCreateShortcuts(), 1);
        EXPECT_NE(contentOf(tool), before);
        EXPECT_TRUE(isFile(main));
        if (commit) {
            EXPECT_EQ(setupJournalCommit(), 1);
            EXPECT_EQ(lower(readLink(tool).target), lower(std::string(g_setup.installDir) + "tool.exe"));
            EXPECT_EQ(made(), (std::set<std::string>{"2:QzShc\\", "2:QzShc\\Main.lnk", "2:QzShc\\Tool.lnk"}));
        } else {
            EXPECT_EQ(setupJournalRollBack(0), 1);
            EXPECT_EQ(contentOf(tool), before);
            EXPECT_EQ(made(), (std::set<std::string>{"2:QzShc\\", "2:QzShc\\Tool.lnk"}));
        }
    }
}

TEST_F(Shortcuts, DeleteItems)
{
    describe("[Start Menu]\r\n1=A\r\n2=B\r\n"
             "[A]\r\nelnk0=QzShc\\Prog\\A\r\nspf=2\r\ntrg=tool.exe\r\n"
             "[B]\r\nelnk0=QzShc\\Prog\\B\r\nspf=2\r\ntrg=tool.exe\r\n");
    ASSERT_EQ(instCreateShortcuts(), 1);
    ASSERT_TRUE(SetFileAttributesA((programs_ + "QzShc\\Prog\\B.lnk").c_str(), FILE_ATTRIBUTE_READONLY));
    std::string victim = programs_ + "..\\QzShcVictim.lnk";
    touch(victim);
    touch(programs_ + "QzShc\\Plain");
    ASSERT_TRUE(CreateDirectoryA((programs_ + "QzShc\\Dir.lnk").c_str(), 0));
    ASSERT_TRUE(SetFileAttributesA((programs_ + "QzShc\\Prog").c_str(), FILE_ATTRIBUTE_READONLY));
    std::string tooLong = "QzShc\\Prog\\" + std::string(300, 'x'); // never cut to a shorter name

    const struct {
        const char* relative;
        int kind;
        int result;
        DWORD error;
    } steps[] = {
        {"QzShc\\Prog", 1, 0, ERROR_DIR_NOT_EMPTY},
        {"QzShc\\Prog\\A", 0, 1, 0},
        {"QzShc\\Prog\\A", 0, 0, ERROR_FILE_NOT_FOUND},
        {" QzShc\\\\Prog\\B\t", 0, 1, 0}, // as creation trims and joins it; read-only
        {"..\\QzShcVictim", 0, 0, ERROR_BAD_PATHNAME},
        {"QzShc\\..\\..\\QzShcVictim", 0, 0, ERROR_BAD_PATHNAME},
        {"C:\\QzShcVictim", 0, 0, ERROR_BAD_PATHNAME},
        {"", 1, 0, ERROR_BAD_PATHNAME}, // never the special folder itself
        {"QzShc\\Plain", 1, 0, ERROR_DIRECTORY},
        {"QzShc\\Dir", 0, 0, ERROR_DIRECTORY},
        {"QzShc\\Missing", 1, 0, ERROR_FILE_NOT_FOUND},
        {tooLong.c_str(), 0, 0, ERROR_FILENAME_EXCED_RANGE},
        {"QzShc\\Prog", 1, 1, 0}, // read-only, now empty
    };
    BoxAnswerer answer;
    for (const auto& s : steps) {
        DWORD error = 12345;
        EXPECT_EQ(shcDeleteItem(s.relative, CSIDL_PROGRAMS, &error, s.kind), s.result) << s.relative;
        EXPECT_EQ(error, s.error) << s.relative;
    }
    EXPECT_EQ(shcDeleteItem("QzShc\\Plain", CSIDL_PROGRAMS, 0, 0), 0); // no place for the code
    EXPECT_TRUE(answer.boxes().empty());
    EXPECT_TRUE(isFile(victim));
    DeleteFileA(victim.c_str());
    std::set<std::string> expected = {"2:QzShc\\", "2:QzShc\\Plain", "2:QzShc\\Dir.lnk\\"};
    EXPECT_EQ(made(), expected);

    // An unknown special folder: its own message, and 0 as the code.
    DWORD error = 12345;
    EXPECT_EQ(shcDeleteItem("QzShc\\Plain", 127, &error, 0), 0);
    EXPECT_EQ(error, 0u);
    std::vector<SeenBox> seen = answer.boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "GetSpecialFolder");
    EXPECT_EQ(seen[0].text.substr(0, 41), "SHGetSpecialFolderLocation() failed (127,") << seen[0].text;
}

// Shortcuts stand in the Start Menu, Programs, Desktop and Startup folders,
// common or per user, and nowhere else (system32 is 37, the Windows folder
// 36, the shell's namespace root 0).
TEST_F(Shortcuts, OnlyTheStartMenuDesktopAndStartupFolders)
{
    std::set<int> allowed;
    for (int csidl = -2; csidl < 0x80; csidl++)
        if (shcFolderAllowed(csidl))
            allowed.insert(csidl);
    EXPECT_EQ(allowed, (std::set<int>{CSIDL_PROGRAMS, CSIDL_STARTUP, CSIDL_STARTMENU, CSIDL_DESKTOPDIRECTORY,
                                      CSIDL_COMMON_STARTMENU, CSIDL_COMMON_PROGRAMS, CSIDL_COMMON_STARTUP,
                                      CSIDL_COMMON_DESKTOPDIRECTORY}));
    EXPECT_FALSE(shcFolderAllowed(CSIDL_SYSTEM));
    EXPECT_FALSE(shcFolderAllowed(CSIDL_DESKTOP));
}

// A shortcut is the installation's only when it is a shell link whose
// target lies below the installation directory; whatever else stands at its
// name (a link elsewhere or to a sibling directory, a plain file, a
// directory, a link of the file system to one of ours) is someone else's.
TEST_F(Shortcuts, OwnerOfAShortcut)
{
    std::string inst = std::string(g_setup.installDir), sibling = base_ + "\\inst2", outside = base_ + "\\outside";
    ASSERT_TRUE(CreateDirectoryA(sibling.c_str(), 0));
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), 0));
    touch(sibling + "\\tool.exe");
    touch(outside + "\\tool.exe");
    std::string folder = programs_ + kTop + "\\";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), 0));
    const struct {
        const char* name;
        std::string target; // a shell link to it; empty: made otherwise below
        int owner;
    } cases[] = {
        {"Inside", inst + "tool.exe", SHC_OURS},
        {"Deeper", inst + "bin\\main.exe", SHC_OURS},
        {"Outside", outside + "\\tool.exe", SHC_FOREIGN},
        {"Sibling", sibling + "\\tool.exe", SHC_FOREIGN},
        {"Climbs", inst + "..\\outside\\tool.exe", SHC_FOREIGN},
        {"Directory itself", inst, SHC_FOREIGN},
        {"Plain", "", SHC_FOREIGN},
        {"Missing", "", SHC_MISSING},
    };
    for (const auto& c : cases) {
        if (!c.target.empty()) {
            ASSERT_TRUE(makeShellLink(folder + c.name + ".lnk", c.target)) << c.name;
        }
    }
    touch(folder + "Plain.lnk");
    ASSERT_TRUE(CreateDirectoryA((folder + "Dir.lnk").c_str(), 0));
    // The directory as the record holds it, with its trailing backslash, in another letter case.
    std::string dir = lower(inst);
    for (const auto& c : cases) {
        char target[SETUP_PATH_SIZE] = "x";
        EXPECT_EQ(shcShortcutOwner((folder + c.name + ".lnk").c_str(), dir.c_str(), target), c.owner) << c.name;
        EXPECT_EQ(target[0] != 0, !c.target.empty()) << c.name; // a link's target is named in the note
    }
    char target[SETUP_PATH_SIZE];
    EXPECT_EQ(shcShortcutOwner((folder + "Dir.lnk").c_str(), dir.c_str(), target), SHC_FOREIGN);
    if (plantUnixLink(folder + "Inside.lnk", folder + "Planted.lnk")) {
        EXPECT_EQ(shcShortcutOwner((folder + "Planted.lnk").c_str(), dir.c_str(), target), SHC_FOREIGN);
        removeUnixLink(folder + "Planted.lnk");
    }
}
} // namespace
