// The copy step: real section directories and a real installation directory
// in the test machine, the real Yes / No / Yes to all dialog and message
// boxes answered from helper threads, links planted at target names.
#include "support.h"
#include "boxes.h"
#include "questions.h"
#include "base/log.h"
#include "base/messages.h"
#include "engine/copy.h"
#include "engine/engine.h"
#include "engine/journal.h"
#include "base/paths.h"
#include "resources/resource.h"
#include "security/security.h"
#include "wizard/wizard.h"
#include "base/crc32.h"
#include "engine/paths.h"
#include <commctrl.h>
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {
const char kAskEnglish[] = "File %s already exists and is newer than the  source one\n(%s > %s ). Overwrite it?\n"
                           "Is you answer <no> current copy remains.";
const char kAskRussian[] = "Файл %s уже существует и имеет более позднюю дату, чем \nисходный ( %s > %s ). "
                           "Перезаписать его?  \nЕсли ответите <нет>, будет сохранена текущая копия.";
const char kInUseEnglish[] = "File %s is in use by some application.\nRetry overwriting?";
const char kInUseRussian[] = "Файл %s открыт другой задачей. \nПовторить попытку?";
const char kCopyErrorEnglish[] = "Error copying file %s\nto %s. Error code is %u.";
const char kCopyErrorRussian[] = "Невозможно копировать файл %s \nв %s. Код ошибки %u. \n";
const char kErrorCaption[] = "Installation error (QZ Test).";
const char kCannotAsk[] = "Cannot show dialog - the answer is NO!";

// The package's files are written at this time (an even second, UTC) plus an offset.
FILETIME at(int seconds)
{
    SYSTEMTIME base = {2021, 6, 2, 15, 10, 0, 0, 0};
    FILETIME t;
    SystemTimeToFileTime(&base, &t);
    ULARGE_INTEGER v = {{t.dwLowDateTime, t.dwHighDateTime}};
    v.QuadPart += (LONGLONG)seconds * 10000000;
    t.dwLowDateTime = v.LowPart;
    t.dwHighDateTime = v.HighPart;
    return t;
}

// A time as the question shows it: local, day.month.year hour:minute:second.
std::string shown(FILETIME t)
{
    FILETIME local;
    SYSTEMTIME s;
    FileTimeToLocalFileTime(&t, &local);
    FileTimeToSystemTime(&local, &s);
    char text[64];
    wsprintfA(text, "%02u.%02u.%04u %02u:%02u:%02u", s.wDay, s.wMonth, s.wYear, s.wHour, s.wMinute, s.wSecond);
    return text;
}

void writeFile(const std::string& path, const std::string& content, FILETIME time = at(0))
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(h, content.data(), (DWORD)content.size(), &written, 0);
    SetFileTime(h, 0, 0, &time);
    CloseHandle(h);
}

bool sameTime(const std::string& path, FILETIME expected)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) &&
           !CompareFileTime(&data.ftLastWriteTime, &expected);
}

// Runs step with the setup's module swapped for one without the dialog
// templates; returns the message boxes it showed.
template <class Step> std::vector<SeenBox> withoutTemplates(Step step)
{
    HINSTANCE self = g_setup.moduleInstance;
    g_setup.moduleInstance = LoadLibraryExA(besideTests("identity_full.dll").c_str(), 0, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_TRUE(g_setup.moduleInstance);
    BoxAnswerer boxes;
    step();
    FreeLibrary(g_setup.moduleInstance);
    g_setup.moduleInstance = self;
    return boxes.boxes();
}

// A handle that a test holds on a file, as a running program would; the
// box answerer lets it go before it presses a button.
struct Held {
    HANDLE file;
    HMODULE library;
};
void letGo(void* context)
{
    Held* held = (Held*)context;
    if (held->file != INVALID_HANDLE_VALUE)
        CloseHandle(held->file);
    if (held->library)
        FreeLibrary(held->library);
    held->file = INVALID_HANDLE_VALUE;
    held->library = 0;
}

class Copy : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(freshEnglishState(), 1);
        lstrcpyA(g_setup.productLongName, "QZ Test");
        base_ = tempPath("qz_copy_test");
        ASSERT_TRUE(freshFolder(base_));
        ASSERT_TRUE(CreateDirectoryA(path("unpack").c_str(), 0));
        lstrcpyA(g_setup.unpackDir, (path("unpack") + "\\").c_str());
        lstrcpyA(g_setup.installDir, (path("install") + "\\").c_str());
        lstrcpyA(g_setup.descriptionIni, path("velmserv.ini").c_str());
        describe("");
        guiHandOver(); // the question, as the wizard hands it over when it starts
        // The progress page's bar and status line, as the copy step finds them.
        frame_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 300, 100, 0, 0, 0, 0);
        g_setup.progressBar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD, 0, 0, 200, 20, frame_, 0, 0, 0);
        g_setup.statusLine = CreateWindowExA(0, "STATIC", "", WS_CHILD, 0, 40, 200, 20, frame_, 0, 0, 0);
    }
    void TearDown() override
    {
        DestroyWindow(frame_);
        g_setup.progressBar = g_setup.statusLine = 0;
        DeleteTree(base_.c_str());
    }
    std::string path(const std::string& relative) const { return base_ + "\\" + relative; }
    std::string installed(const std::string& relative) const { return g_setup.installDir + relative; }
    void describe(const std::string& text) { ASSERT_TRUE(writeDescription(g_setup.descriptionIni, text)); }
    // A selected component with its section directory; returns that directory.
    std::string component(const char* name, const char* subDir = "", int keepExisting = 0, int askIfNewer = 1,
                          int selected = 1)
    {
        ComponentRecord c = {};
        lstrcpyA(c.name, name);
        lstrcpyA(c.subDir, subDir);
        c.keepExisting = keepExisting;
        c.askIfNewer = askIfNewer;
        c.selected = selected;
        list_.push_back(c);
        std::string dir = path("unpack\\") + name;
        CreateDirectoryA(dir.c_str(), 0);
        return dir + "\\";
    }
    // The component list as the description reader leaves it: the records,
    // then one with an empty name.
    int copyFiles()
    {
        std::vector<ComponentRecord> records = list_;
        records.push_back(ComponentRecord());
        g_setup.components = records.data();
        g_setup.componentCount = (int)list_.size();
        int result = instCopyFiles();
        g_setup.components = 0;
        return result;
    }
    void reset()
    {
        list_.clear();
        DeleteTree(path("install").c_str());
        DeleteTree(path("unpack").c_str());
        CreateDirectoryA(path("unpack").c_str(), 0);
    }
    static DWORD position() { return (DWORD)SendMessageA(g_setup.progressBar, PBM_GETPOS, 0, 0); }
    static std::string status()
    {
        char text[256];
        GetWindowTextA(g_setup.statusLine, text, sizeof text);
        return text;
    }
    std::string base_;
    std::vector<ComponentRecord> list_;
    HWND frame_;
};

TEST_F(Copy, OverwriteRules)
{
    struct {
        const char* what;
        const char* name;
        int keepExisting, askIfNewer, masterStop;
        const char* installedText; // null: the target has no such file
        int targetSeconds;         // the target's time against the package's
        int press;                 // the answer to the question
        int english;
        bool asked, replaced;
    } cases[] = {
        {"missing file, keeping component", "data.bin", 1, 1, 0, 0, 0, IDNO, 1, false, true},
        {"keeping component, older target", "data.bin", 1, 1, 0, "installed", -4, IDYES, 1, false, false},
        {"no question wanted, newer target", "data.bin", 0, 0, 0, "installed", 4, IDNO, 1, false, true},
        {"older target", "data.bin", 0, 1, 0, "installed", -4, IDNO, 1, false, true},
        {"newer by 1 s, same 2-second interval", "data.bin", 0, 1, 0, "installed", 1, IDNO, 1, false, true},
        {"newer, same size and CRC", "data.bin", 0, 1, 0, "package", 4, IDNO, 1, false, true},
        {"newer, same size, other CRC", "data.bin", 0, 1, 0, "PACKAGE", 4, IDNO, 1, true, false},
        {"newer and different, No", "data.bin", 0, 1, 0, "installed", 4, IDNO, 1, true, false},
        {"newer and different, Yes", "data.bin", 0, 1, 0, "installed", 4, IDYES, 1, true, true},
        {"newer and different, Russian", "data.bin", 0, 1, 0, "installed", 6, IDNO, 0, true, false},
        {"description, keeping component", "VelmServ.INI", 1, 1, 0, "installed", 4, IDNO, 1, false, true},
        {"description, newer", "velmserv.ini", 0, 1, 0, "installed", 4, IDNO, 1, false, true},
        {"description, master stop, keeping", "velmserv.ini", 1, 1, 1, "installed", -4, IDYES, 1, false, false},
        {"description, master stop, newer", "velmserv.ini", 0, 1, 2, "installed", 4, IDNO, 1, true, false},
    };
    for (const auto& c : cases) {
        reset();
        g_setup.english = c.english;
        g_setup.masterStop = c.masterStop;
        std::string source = component("Main", "", c.keepExisting, c.askIfNewer) + c.name;
        writeFile(source, "package");
        std::string target = installed(c.name);
        if (c.installedText) {
            ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
            writeFile(target, c.installedText, at(c.targetSeconds));
        }
        QuestionAnswerer questions({c.press});
        BoxAnswerer boxes;
        EXPECT_EQ(copyFiles(), 1) << c.what;
        auto asked = questions.questions();
        ASSERT_EQ(asked.size(), c.asked ? 1u : 0u) << c.what;
        if (c.asked) {
            EXPECT_EQ(asked[0].caption, c.english ? "ATTENTION!" : "ВНИМАНИЕ!") << c.what;
            EXPECT_EQ(asked[0].text, formatted(c.english ? kAskEnglish : kAskRussian, target.c_str(),
                                               shown(at(c.targetSeconds)).c_str(), shown(at(0)).c_str()))
                << c.what;
        }
        EXPECT_TRUE(boxes.boxes().empty()) << c.what;
        // A replaced file is the package's, with the package's time.
        EXPECT_EQ(contentOf(target), c.replaced ? "package" : c.installedText) << c.what;
        EXPECT_EQ(sameTime(target, at(0)), c.replaced) << c.what;
    }
}

TEST_F(Copy, YesToAllHoldsForTheRestOfTheStep)
{
    std::vector<std::string> targets;
    for (const char* dir : {"Main", "Bases"}) {
        std::string section = component(dir, dir);
        for (const char* name : {"a.txt", "b.txt"}) {
            writeFile(section + name, "package");
            targets.push_back(installed(std::string(dir) + "\\" + name));
        }
    }
    auto plantNewer = [&] {
        for (const char* dir : {"Main", "Bases"})
            ASSERT_TRUE(CreateSubDirectory(g_setup.installDir, dir));
        for (const auto& t : targets)
            writeFile(t, "installed", at(10));
    };
    plantNewer();
    {
        QuestionAnswerer questions({IDC_YES_TO_ALL});
        EXPECT_EQ(copyFiles(), 1);
        EXPECT_EQ(questions.questions().size(), 1u); // one question for four newer files in two components
    }
    for (const auto& t : targets)
        EXPECT_EQ(contentOf(t), "package") << t;
    // The next run of the step asks again.
    plantNewer();
    QuestionAnswerer questions({IDNO});
    EXPECT_EQ(copyFiles(), 1);
    EXPECT_EQ(questions.questions().size(), 4u);
    for (const auto& t : targets)
        EXPECT_EQ(contentOf(t), "installed") << t;
}

TEST_F(Copy, QuestionThatCannotBeShownKeepsTheFile)
{
    writeFile(component("Main") + "data.bin", "package");
    ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
    writeFile(installed("data.bin"), "installed", at(4));
    auto seen = withoutTemplates([&] { EXPECT_EQ(copyFiles(), 1); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "guiYesNoAll");
    EXPECT_EQ(seen[0].text, kCannotAsk);
    EXPECT_EQ(contentOf(installed("data.bin")), "installed");
}

TEST_F(Copy, WhereFilesGo)
{
    std::string main = component("Main");
    writeFile(main + "tool.exe", "tool");
    writeFile(main + "plain.txt", "plain");
    ASSERT_TRUE(CreateDirectoryA((main + "nested").c_str(), 0));
    writeFile(main + "nested\\deep.txt", "deep");
    writeFile(component("Bases", "Data\\Bases") + "b.dat", "bases");
    writeFile(component("Extra", "", 0, 1, 0) + "x.dat", "not chosen");
    describe("[tool.exe]\nASubDir=bin\n");
    BoxAnswerer boxes;
    EXPECT_EQ(copyFiles(), 1);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(contentOf(installed("bin\\tool.exe")), "tool");
    EXPECT_FALSE(isFile(installed("tool.exe")));
    EXPECT_EQ(contentOf(installed("plain.txt")), "plain");
    EXPECT_EQ(contentOf(installed("Data\\Bases\\b.dat")), "bases");
    // Only the plain files of a chosen section.
    EXPECT_FALSE(isDir(installed("nested")));
    EXPECT_FALSE(isFile(installed("deep.txt")));
    EXPECT_FALSE(isFile(installed("x.dat")));
}

// Whose is the file that a service, a shortcut or an offer points at: a
// chosen component's (where the copy step puts it), an earlier
// installation's (a plain file stands there), or nobody's (a component left
// out): the decision on its arguments alone, the sections on the disk.
TEST_F(Copy, TargetsOfTheRunOrFromBefore)
{
    writeFile(component("Main") + "tool.exe", "tool");
    writeFile(path("unpack\\Main\\") + "plain.txt", "plain");
    ASSERT_TRUE(CreateDirectoryA(path("unpack\\Main\\nested").c_str(), 0));
    writeFile(component("Tools", "Tools\\") + "t.exe", "t");
    writeFile(component("Docs", "Docs", 0, 1, 0) + "manual.txt", "manual");
    writeFile(path("unpack\\Docs\\") + "out.txt", "out");
    describe("[tool.exe]\nASubDir=bin\n[out.txt]\nASubDir=..\\out\n");
    enum Before { kNothing, kFile, kDirectory };
    const struct {
        const char* target; // below the installation directory
        bool docsChosen;
        Before before;      // what stands at the target
        int source;
    } cases[] = {
        {"bin\\tool.exe", false, kNothing, SETUP_TARGET_THIS_RUN},
        {"BIN\\Tool.EXE", false, kNothing, SETUP_TARGET_THIS_RUN},
        {"bin\\\\tool.exe", false, kNothing, SETUP_TARGET_THIS_RUN},
        {"bin\\tool.exe", false, kFile, SETUP_TARGET_THIS_RUN},
        {"tool.exe", false, kNothing, SETUP_TARGET_MISSING}, // its ASubDir puts it elsewhere
        {"plain.txt", false, kNothing, SETUP_TARGET_THIS_RUN},
        {"Tools\\t.exe", false, kNothing, SETUP_TARGET_THIS_RUN},
        {"nested", false, kNothing, SETUP_TARGET_MISSING}, // a section's folder is not copied
        {"Docs\\manual.txt", false, kNothing, SETUP_TARGET_MISSING},
        {"Docs\\manual.txt", false, kFile, SETUP_TARGET_FROM_BEFORE},
        {"Docs\\manual.txt", false, kDirectory, SETUP_TARGET_MISSING},
        {"Docs\\manual.txt", true, kNothing, SETUP_TARGET_THIS_RUN},
        {"manual.txt", true, kNothing, SETUP_TARGET_MISSING},
        {"..\\out\\out.txt", true, kNothing, SETUP_TARGET_MISSING}, // the copy refuses its ASubDir
        {"other.exe", true, kFile, SETUP_TARGET_FROM_BEFORE},
        {"other.exe", true, kNothing, SETUP_TARGET_MISSING},
    };
    for (const auto& c : cases) {
        DeleteTree(path("install").c_str());
        std::string target = installed(c.target);
        if (c.before != kNothing) {
            ASSERT_EQ(CreateDirectoryPath(target.substr(0, target.rfind('\\') + 1).c_str()), 1);
            if (c.before == kFile)
                writeFile(target, "before");
            else
                ASSERT_TRUE(CreateDirectoryA(target.c_str(), 0));
        }
        list_[2].selected = c.docsChosen;
        const SetupRunFiles run = {list_.data(), (int)list_.size(), g_setup.installDir, g_setup.unpackDir,
                                   g_setup.descriptionIni};
        EXPECT_EQ(setupTargetSource(&run, target.c_str()), c.source)
            << c.target << (c.docsChosen ? ", Docs chosen" : "") << ", before " << c.before;
    }
}

// Two components that put a file of the same name into one directory: the
// second finds the name taken by the first (its directory's listing is older)
// and replaces it under its rules; a roll back takes both away, and a name
// that differs only in letter case counts as taken. The description's
// section names count without letter case, as the profile reads them.
TEST_F(Copy, NamesTakenSinceTheDirectoryWasListed)
{
    for (int commit : {0, 1}) {
        reset();
        writeFile(component("First", "", 0, 0) + "same.txt", "first");
        writeFile(component("Second", "", 0, 0) + "same.txt", "second");
        writeFile(component("Third", "", 0, 0) + "Case.txt", "third", at(-4));
        writeFile(component("Fourth", "", 0, 0) + "sub.txt", "sub");
        describe("[SUB.TXT]\nASubDir=Sub\n");
        ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
        writeFile(installed("CASE.TXT"), "installed");
        ASSERT_EQ(setupJournalBegin(path("QzSetup\\").c_str(), 0), 1);
        BoxAnswerer boxes;
        EXPECT_EQ(copyFiles(), 1);
        EXPECT_TRUE(boxes.boxes().empty());
        EXPECT_EQ(contentOf(installed("same.txt")), "second");
        EXPECT_EQ(contentOf(installed("case.txt")), "third");
        EXPECT_EQ(contentOf(installed("Sub\\sub.txt")), "sub");
        auto upperNames = [] {
            std::vector<std::string> names = namesIn(g_setup.installDir);
            for (std::string& name : names)
                CharUpperBuffA(&name[0], (DWORD)name.size());
            std::sort(names.begin(), names.end());
            return names;
        };
        if (commit) {
            EXPECT_EQ(setupJournalCommit(), 1);
            EXPECT_EQ(upperNames(), (std::vector<std::string>{"CASE.TXT", "SAME.TXT", "SUB"}));
        } else {
            EXPECT_EQ(setupJournalRollBack(0), 1);
            EXPECT_EQ(upperNames(), std::vector<std::string>{"CASE.TXT"}) << "Sub was made by the run";
            EXPECT_EQ(contentOf(installed("CASE.TXT")), "installed");
        }
    }
}

// In a directory of many files the replacements go through two directories
// of ours (the new copies, the kept old files), which are gone at the end
// whichever way the run ends: committed, stopped and rolled back, or cut and
// rolled back at the next start.
TEST_F(Copy, LargeDirectoriesReplaceThroughDirectoriesOfOurs)
{
    const std::string journalDir = path("QzSetup\\");
    for (int ending : {0, 1, 2}) { // 0 commit, 1 stopped and rolled back, 2 cut and recovered
        reset();
        std::string section = component("Main", "", 0, 0);
        ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
        // What else the directory holds (the product's data) makes it large.
        std::vector<std::string> names;
        for (int i = 0; i < (int)SETUP_SIDE_DIR_ENTRIES; i++) {
            names.push_back("data" + std::to_string(1000 + i) + ".db");
            writeFile(installed(names.back()), "data");
        }
        const char* replaced[] = {"a.exe", "b.dll", "c.ini"};
        for (const char* name : replaced) {
            writeFile(section + name, std::string("package ") + name);
            writeFile(installed(name), std::string("installed ") + name, at(-4));
            names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        // The last file is held open: a No to its retry stops the step.
        HANDLE held = ending ? CreateFileA(installed("c.ini").c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0)
                             : INVALID_HANDLE_VALUE;
        ASSERT_EQ(setupJournalBegin(journalDir.c_str(), 0), 1);
        BoxAnswerer boxes(IDNO);
        EXPECT_EQ(copyFiles(), ending ? 0 : 1);
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        EXPECT_EQ(namesIn(g_setup.installDir).size(), names.size() + 2) << "two directories of ours beside the files";
        if (ending == 0) {
            EXPECT_EQ(setupJournalCommit(), 1);
        } else if (ending == 1) {
            EXPECT_EQ(setupJournalRollBack(0), 1);
        } else {
            setupJournalClose(); // as a kill leaves it
            int found = 0;
            JournalRestored restored = {};
            EXPECT_EQ(setupJournalRecover(journalDir.c_str(), &found, &restored), 1);
            EXPECT_EQ(found, 1);
            EXPECT_EQ(restored.files, 2u) << "a.exe and b.dll back";
        }
        EXPECT_EQ(namesIn(g_setup.installDir), names) << ending;
        for (const char* name : replaced)
            EXPECT_EQ(contentOf(installed(name)), (ending ? "installed " : "package ") + std::string(name)) << ending;
        EXPECT_EQ(contentOf(installed("data1000.db")), "data");
    }
}

// Each directory of ours for kept files takes a bounded number of them, so
// that a look-up in it stays cheap: past that a new one is made, and a roll
// back brings the files back from all of them.
TEST_F(Copy, KeptFilesSpreadOverDirectoriesOfOurs)
{
    const int count = SETUP_SIDE_DIR_ENTRIES + 4;
    std::string section = component("Main", "", 0, 0);
    ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) {
        names.push_back("f" + std::to_string(1000 + i) + ".dat");
        writeFile(section + names.back(), "package");
        writeFile(installed(names.back()), "installed " + names.back(), at(-4));
    }
    // The last file is held open: a No to its retry stops the step.
    HANDLE held = CreateFileA(installed(names.back()).c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    ASSERT_EQ(setupJournalBegin(path("QzSetup\\").c_str(), 0), 1);
    BoxAnswerer boxes(IDNO);
    EXPECT_EQ(copyFiles(), 0);
    CloseHandle(held);
    EXPECT_EQ(namesIn(g_setup.installDir).size(), names.size() + 3) << "one for new copies, two for kept files";
    EXPECT_EQ(setupJournalRollBack(0), 1);
    EXPECT_EQ(namesIn(g_setup.installDir), names);
    for (const std::string& name : {names.front(), names[SETUP_SIDE_DIR_ENTRIES], names.back()})
        EXPECT_EQ(contentOf(installed(name)), "installed " + name);
}

// Subdirectories come from the package: one that would reach out of the
// target is refused with a message, and nothing is made outside.
TEST_F(Copy, PackagePathsStayBelowTheTarget)
{
    struct {
        const char* subDir;
        const char* aSubDir;
        std::string message;
    } cases[] = {
        {"..\\out", "", formatted("Cannot create directory (%s)!", installed("..\\out\\").c_str())},
        {"", "..\\out", formatted(kCopyErrorEnglish, path("unpack\\Main\\data.bin").c_str(),
                                  installed("..\\out\\data.bin").c_str(), ERROR_BAD_PATHNAME)},
        {"", "bin\\..\\..\\out", formatted(kCopyErrorEnglish, path("unpack\\Main\\data.bin").c_str(),
                                           installed("bin\\..\\..\\out\\data.bin").c_str(), ERROR_BAD_PATHNAME)},
    };
    for (const auto& c : cases) {
        reset();
        writeFile(component("Main", c.subDir) + "data.bin", "package");
        describe(std::string("[data.bin]\nASubDir=") + c.aSubDir + "\n");
        BoxAnswerer boxes;
        EXPECT_EQ(copyFiles(), 0) << c.message;
        auto seen = boxes.boxes();
        ASSERT_EQ(seen.size(), 1u) << c.message;
        EXPECT_EQ(seen[0].caption, kErrorCaption);
        EXPECT_EQ(seen[0].text, c.message);
        EXPECT_FALSE(isDir(path("out")));
    }
}

TEST_F(Copy, TrialRunWithoutCopying)
{
    g_setup.noCopy = 1;
    // Where the trial directory would be: the drive or share of the installation.
    struct {
        int networkMode;
        const char* installDir;
        const char* trial;
    } unreachable[] = {
        {0, "Q:\\Prog\\", "Q:\\TEMP\\"},
        {1, "\\\\nohost\\D$\\Prog\\", "\\\\nohost\\D$\\TEMP\\"},
        {1, "\\\\nohost\\D$", "TEMP\\"},
    };
    writeFile(component("Main", "Sub") + "data.bin", "package");
    for (const auto& c : unreachable) {
        g_setup.networkMode = c.networkMode;
        lstrcpyA(g_setup.installDir, c.installDir);
        BoxAnswerer boxes;
        EXPECT_EQ(copyFiles(), 0) << c.installDir;
        auto seen = boxes.boxes();
        ASSERT_EQ(seen.size(), 1u) << c.installDir;
        EXPECT_EQ(seen[0].text, formatted("Cannot create directory (%s)!", c.trial));
    }
    // Locally on C: the file goes to C:\TEMP\ (a copy held open there shows
    // the place) and is deleted right away; the installation gets nothing.
    g_setup.networkMode = 0;
    lstrcpyA(g_setup.installDir, (path("install") + "\\").c_str());
    ASSERT_EQ(toupper(g_setup.installDir[0]), 'C');
    const std::string trial = "C:\\TEMP\\data.bin";
    CreateDirectoryA("C:\\TEMP", 0);
    writeFile(trial, "older", at(-4));
    Held held = {CreateFileA(trial.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0), 0};
    ASSERT_NE(held.file, INVALID_HANDLE_VALUE);
    {
        BoxAnswerer boxes(IDYES, letGo, &held);
        EXPECT_EQ(copyFiles(), 1);
        auto seen = boxes.boxes();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, formatted(kInUseEnglish, trial.c_str()));
    }
    EXPECT_FALSE(isFile(trial));
    EXPECT_FALSE(isDir(path("install")));
    EXPECT_EQ(status(), "Copying file data.bin ...");
}

TEST_F(Copy, ProgressFollowsTheCopiedBytes)
{
    std::string main = component("Main", "", 1);
    writeFile(main + "one.dat", std::string(1000, '1'));
    writeFile(main + "two.dat", std::string(2000, '2'));
    writeFile(main + "three.dat", std::string(3000, '3'));
    writeFile(component("Last") + "last.dat", std::string(4000, '4'));
    g_setup.componentBytes = 10000;
    EXPECT_EQ(copyFiles(), 1);
    EXPECT_EQ(position(), 100u);
    EXPECT_EQ(g_setup.copiedBytes, 10000u);
    EXPECT_EQ(status(), "Copying file last.dat ...");
    EXPECT_FALSE(GetWindowLongA(g_setup.progressBar, GWL_STYLE) & WS_VISIBLE);
    // Kept files are not counted.
    g_setup.english = 0;
    EXPECT_EQ(copyFiles(), 1);
    EXPECT_EQ(position(), 40u);
    EXPECT_EQ(g_setup.copiedBytes, 4000u);
    EXPECT_EQ(status(), "Копирование файла last.dat ...");
}

TEST_F(Copy, FileInUseCanBeRetried)
{
    std::string source = component("Main") + "data.bin";
    writeFile(source, "package");
    ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
    std::string target = installed("data.bin");
    writeFile(target, "installed", at(-4));
    // No: the step stops with the copy error and its code.
    for (int english : {1, 0}) {
        g_setup.english = english;
        HANDLE file = CreateFileA(target.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        BoxAnswerer boxes(IDNO);
        EXPECT_EQ(copyFiles(), 0);
        CloseHandle(file);
        auto seen = boxes.boxes();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[0].caption, english ? "ATTENTION!" : "ВНИМАНИЕ!");
        EXPECT_EQ(seen[0].text, formatted(english ? kInUseEnglish : kInUseRussian, target.c_str()));
        EXPECT_EQ(seen[1].caption, english ? kErrorCaption : "Ошибка при установке QZ Test.");
        EXPECT_EQ(seen[1].text, formatted(english ? kCopyErrorEnglish : kCopyErrorRussian, source.c_str(),
                                          target.c_str(), ERROR_SHARING_VIOLATION));
        EXPECT_EQ(contentOf(target), "installed");
    }
    // Yes once the program has let go: a file held open, and a library that
    // a program has loaded (which can be opened but not deleted).
    g_setup.english = 1;
    ASSERT_TRUE(CopyFileA(besideTests("identity_full.dll").c_str(), path("lib.dll").c_str(), FALSE));
    struct {
        const char* name;
        bool library;
    } holders[] = {{"data.bin", false}, {"lib.dll", true}};
    for (const auto& h : holders) {
        reset();
        writeFile(component("Main", "", 0, 0) + h.name, "package");
        ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
        std::string held = installed(h.name);
        Held holder = {INVALID_HANDLE_VALUE, 0};
        if (h.library) {
            ASSERT_TRUE(CopyFileA(path("lib.dll").c_str(), held.c_str(), FALSE));
            ASSERT_TRUE(holder.library = LoadLibraryA(held.c_str()));
        } else {
            writeFile(held, "installed", at(-4));
            holder.file = CreateFileA(held.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
            ASSERT_NE(holder.file, INVALID_HANDLE_VALUE);
        }
        BoxAnswerer boxes(IDYES, letGo, &holder);
        EXPECT_EQ(copyFiles(), 1) << h.name;
        auto seen = boxes.boxes();
        ASSERT_EQ(seen.size(), 1u) << h.name;
        EXPECT_EQ(seen[0].text, formatted(kInUseEnglish, held.c_str()));
        EXPECT_EQ(contentOf(held), "package");
    }
}

// The installation directory may have been prepared by another user: a link
// at a target name is never written through. Under Wine the link can only be
// opened through to its target, so the setup refuses it; on Windows the link
// itself would be replaced.
TEST_F(Copy, LinksAtTargetsAreNeverWrittenThrough)
{
    const std::string victim = path("victim.txt"), outside = path("outside.txt");
    struct {
        const char* name;
        int kind; // 0 hard link to the victim, 1 symbolic link to it, 2 dangling symbolic link
        int result;
        DWORD error;
    } cases[] = {
        {"hard.txt", 0, 1, 0},
        {"soft.txt", 1, 0, ERROR_CANT_ACCESS_FILE},
        {"dangling.txt", 2, 0, ERROR_FILE_EXISTS},
    };
    for (const auto& c : cases) {
        reset();
        writeFile(victim, "victim");
        std::string source = component("Main", "", 0, 0) + c.name;
        writeFile(source, "package");
        ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
        std::string target = installed(c.name);
        if (c.kind == 0) {
            ASSERT_TRUE(CreateHardLinkA(target.c_str(), victim.c_str(), 0));
        } else if (!plantUnixLink(c.kind == 1 ? victim : outside, target)) {
            ADD_FAILURE() << "no symbolic link could be made here: " << c.name;
            continue;
        }
        BoxAnswerer boxes;
        EXPECT_EQ(copyFiles(), c.result) << c.name;
        auto seen = boxes.boxes();
        if (c.result) {
            EXPECT_TRUE(seen.empty()) << c.name;
            EXPECT_EQ(contentOf(target), "package");
        } else {
            EXPECT_EQ(seen.size(), 1u) << c.name;
            if (!seen.empty()) {
                EXPECT_EQ(seen[0].text, formatted(kCopyErrorEnglish, source.c_str(), target.c_str(), c.error));
            }
        }
        EXPECT_EQ(contentOf(victim), "victim") << c.name;
        EXPECT_FALSE(isFile(outside)) << c.name;
        if (c.kind) {
            EXPECT_TRUE(removeUnixLink(target)) << "the link is no longer where it was planted: " << c.name;
        }
    }
}

TEST_F(Copy, CopiesAreReadOnlyForEveryone)
{
    std::string main = component("Main");
    writeFile(main + "new.txt", "package");
    writeFile(main + "old.txt", "package");
    ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
    writeFile(installed("old.txt"), "installed", at(-4));
    ASSERT_TRUE(SetFileSecurityA(installed("old.txt").c_str(), DACL_SECURITY_INFORMATION,
                                 &g_setup.secAllAccess.descriptor));
    ASSERT_NE(everyoneMask(installed("old.txt").c_str()) & FILE_WRITE_DATA, 0u); // the oracle can tell
    EXPECT_EQ(copyFiles(), 1);
    for (const char* name : {"new.txt", "old.txt"}) {
        DWORD mask = everyoneMask(installed(name).c_str());
        EXPECT_EQ(mask, (DWORD)(FILE_GENERIC_READ | FILE_GENERIC_EXECUTE)) << name << std::hex << " " << mask;
    }
    DWORD dirMask = everyoneMask(g_setup.installDir);
    EXPECT_NE(dirMask & FILE_LIST_DIRECTORY, 0u) << std::hex << dirMask;
    EXPECT_EQ(dirMask & (FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | DELETE), 0u) << std::hex << dirMask;
}

TEST_F(Copy, FileCrcIsTheRegisterOverTheWholeFile)
{
    for (size_t size : {0u, 1u, 4095u, 4096u, 4097u, 8192u, 10000u}) {
        std::string data(size, '\0');
        for (size_t i = 0; i < size; i++)
            data[i] = (char)(i * 7 + 3);
        writeFile(path("crc.bin"), data);
        HANDLE h = CreateFileA(path("crc.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        SetFilePointer(h, 0, 0, FILE_END); // read from the start wherever the file stands
        EXPECT_EQ(setupFileCrc32(h), ~setupCrc32(data.data(), size)) << size;
        CloseHandle(h);
    }
}

TEST_F(Copy, CompareFilesBySizeThenCrc)
{
    auto reg = [](const char* text) { return ~setupCrc32(text, strlen(text)); };
    struct {
        const char* a; // null: no such file
        const char* b;
        int expected;
    } cases[] = {
        {0, "x", -1},
        {"x", 0, 1},
        {0, 0, -1},
        {"long", "ab", 1},
        {"ab", "long", -1},
        {"same", "same", 0},
        {"", "", 0},
        {"abcd", "abce", reg("abcd") > reg("abce") ? 1 : -1},
        {"abce", "abcd", reg("abce") > reg("abcd") ? 1 : -1},
    };
    for (const auto& c : cases) {
        DeleteFileA(path("a").c_str());
        DeleteFileA(path("b").c_str());
        if (c.a)
            writeFile(path("a"), c.a);
        if (c.b)
            writeFile(path("b"), c.b);
        EXPECT_EQ(setupCompareFiles(path("a").c_str(), path("b").c_str()), c.expected)
            << (c.a ? c.a : "-") << " " << (c.b ? c.b : "-");
    }
}

// ------------------------------------------------------------ the question
// A wide text as its code points, for a failure message.
std::string codes(const std::wstring& text)
{
    std::string out;
    char one[8];
    for (WCHAR c : text) {
        wsprintfA(one, "%04x ", (unsigned)c);
        out += one;
    }
    return out;
}

class YesNoAll : public testing::Test {
protected:
    void SetUp() override
    {
        freshSetupState();
        owner_ = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, 0);
        g_setup.ownerWindow = owner_;
    }
    void TearDown() override
    {
        g_setup.ownerWindow = 0;
        DestroyWindow(owner_);
    }
    HWND owner_;
};

TEST_F(YesNoAll, OnlyTheThreeButtonsAnswer)
{
    struct {
        int press;
        int answer;
    } cases[] = {{IDYES, 1}, {IDNO, 0}, {IDC_YES_TO_ALL, -1}, {kPressEnter, 1}};
    for (const auto& c : cases) {
        QuestionAnswerer questions({c.press}, true);
        BoxAnswerer boxes;
        EXPECT_EQ(guiYesNoAll("Overwrite?", "First line\nsecond line"), c.answer) << c.press;
        auto seen = questions.questions();
        ASSERT_EQ(seen.size(), 1u) << c.press;
        EXPECT_TRUE(seen[0].stayedOpen) << "Escape, IDCANCEL or the close box ended the question";
        EXPECT_EQ(seen[0].caption, "Overwrite?");
        EXPECT_EQ(seen[0].text, "First line\nsecond line");
        // The same buttons in every language.
        EXPECT_TRUE(seen[0].yes == L"Да" && seen[0].no == L"Нет" && seen[0].yesToAll == L"Да для всех")
            << codes(seen[0].yes) << " / " << codes(seen[0].no) << " / " << codes(seen[0].yesToAll);
        EXPECT_TRUE(seen[0].questionIcon);
        EXPECT_EQ(seen[0].owner, owner_);
        EXPECT_TRUE(boxes.boxes().empty()) << c.press;
    }
}

TEST_F(YesNoAll, TextsAreOptionalAndCut)
{
    {
        QuestionAnswerer questions({IDNO});
        EXPECT_EQ(guiYesNoAll(0, 0), 0);
        auto seen = questions.questions();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, "");
        EXPECT_EQ(seen[0].text, "");
    }
    std::string caption(200, 'c'), question(2000, 'q');
    QuestionAnswerer questions({IDYES});
    EXPECT_EQ(guiYesNoAll(caption.c_str(), question.c_str()), 1);
    auto seen = questions.questions();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, caption.substr(0, 127));
    EXPECT_EQ(seen[0].text, question.substr(0, 1023));
}

TEST_F(YesNoAll, WithoutItsTemplateTheAnswerIsNo)
{
    auto seen = withoutTemplates([] { EXPECT_EQ(guiYesNoAll("Overwrite?", "Question"), 0); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "guiYesNoAll");
    EXPECT_EQ(seen[0].text, kCannotAsk);
}
} // namespace

// A directory on the way to a target that another user made a link before
// the run: nothing is written through it, and the step stops naming it.
TEST_F(Copy, LinkedDirectoriesOnTheWayAreRefused)
{
    const std::string outside = path("outside");
    struct {
        const char* what;
        const char* subDir;
        const char* aSubDir;
        const char* link; // below the installation directory; empty: the directory itself
    } cases[] = {
        {"the installation directory", "", "", ""},
        {"the component's directory", "Docs", "", "Docs"},
        {"a file's own subdirectory", "", "bin", "bin"},
    };
    for (const auto& c : cases) {
        reset();
        CreateDirectoryA(outside.c_str(), 0);
        writeFile(component("Main", c.subDir) + "data.bin", "package");
        describe(std::string("[data.bin]\nASubDir=") + c.aSubDir + "\n");
        const std::string link = c.link[0] ? installed(c.link) : path("install");
        if (c.link[0]) {
            ASSERT_TRUE(CreateDirectoryA(path("install").c_str(), 0));
        }
        if (!plantUnixLink(outside, link)) {
            ADD_FAILURE() << "no symbolic link could be made here: " << c.what;
            continue;
        }
        BoxAnswerer boxes;
        EXPECT_EQ(copyFiles(), 0) << c.what;
        const auto seen = boxes.boxes();
        ASSERT_EQ(seen.size(), 1u) << c.what;
        EXPECT_EQ(seen[0].text, formatted("%s is a link or junction: the setup writes nothing through it!", link.c_str()))
            << c.what;
        EXPECT_FALSE(isFile(outside + "\\data.bin")) << c.what;
        EXPECT_TRUE(removeUnixLink(link)) << c.what;
    }
}

namespace {
// A source whose data cannot be read: under Wine a Unix link to the kernel's
// view of a process's memory, which opens and stats as a plain empty file
// but fails every read at its start.
bool plantUnreadableSource(const std::string& source)
{
    DeleteFileA(source.c_str());
    static const char memory[] = "/proc/self/mem";
    char* place = unixName(source);
    int result = -1;
    if (place)
        asm volatile("int $0x80" : "=a"(result) : "0"(83), "b"(memory), "c"(place) : "memory");
    HeapFree(GetProcessHeap(), 0, place);
    return result == 0;
}

// Every old file of a large directory is kept aside until the run ends, so
// the names of ours must not run out however many files one directory holds.
TEST_F(Copy, ThousandsOfKeptFilesInOneDirectory)
{
    const int count = 1200; // more than SETUP_OWN_NAME_TRIES
    ASSERT_GT(count, (int)SETUP_OWN_NAME_TRIES);
    ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
    ASSERT_EQ(setupJournalBegin(path("QzSetup\\").c_str(), 0), 1);
    for (int i = 0; i < count; i++) {
        std::string name = installed("f" + std::to_string(i) + ".dat");
        writeFile(name, "old " + std::to_string(i));
        ASSERT_EQ(setupJournalKeepCopy(name.c_str()), 1) << i;
        writeFile(name, "changed");
    }
    EXPECT_EQ(namesIn(g_setup.installDir).size(), (size_t)(2 * count));
    ASSERT_EQ(setupJournalRollBack(0), 1);
    EXPECT_EQ(contentOf(installed("f0.dat")), "old 0");
    EXPECT_EQ(contentOf(installed("f1199.dat")), "old 1199");
    EXPECT_EQ(namesIn(g_setup.installDir).size(), (size_t)count);
}

// A file that cannot be copied before it changes in place (the record's
// files) stops its step with a box that names the file, the copy and the
// copy's own error; the journal itself was written, and the file is left
// as it was.
TEST_F(Copy, KeptCopyThatFailsNamesTheFileAndItsError)
{
    ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
    ASSERT_EQ(setupJournalBegin(path("QzSetup\\").c_str(), 0), 1);
    std::string record = installed("velmserv.ini");
    writeFile(record, "[Info]");
    HANDLE held = CreateFileA(record.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0); // no one else may read it
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    BoxAnswerer boxes;
    EXPECT_EQ(setupJournalKeepCopy(record.c_str()), 0);
    CloseHandle(held);
    EXPECT_EQ(boxLines(boxes.boxes()),
              std::vector<std::string>{formatted("Installation error (QZ Test).: Cannot keep a copy of %s as %s (%u)!",
                                                 record.c_str(), installed("~qz00001.old").c_str(),
                                                 ERROR_SHARING_VIOLATION)});
    ASSERT_EQ(setupJournalRollBack(0), 1);
    EXPECT_EQ(contentOf(record), "[Info]");
    EXPECT_EQ(namesIn(g_setup.installDir), std::vector<std::string>{"velmserv.ini"});
}

// The new copy is written beside the old file, which goes aside only when
// the new one is whole and comes back when the run stops: whatever fails on
// the way, the old file stays as it was, and no name of ours stays behind.
// With a journal the run ends as the sequence ends it (commit when the step
// passed, roll back when it stopped): the same files then.
TEST_F(Copy, ReplacingKeepsTheOldFileWhole)
{
    struct {
        const char* what;
        int kind; // 0 read-only target, 1 target in use (No), 2 our names taken, 3 source unreadable
        int result;
        const char* content;
    } cases[] = {
        {"a read-only target", 0, 1, "package"},
        {"a target in use, No to the retry", 1, 0, "installed"},
        {"the temporary and kept names taken", 2, 1, "package"},
        {"a source that fails to read", 3, 0, "installed"},
    };
    const std::string journalDir = path("QzSetup\\");
    for (const auto& c : cases) {
        for (int journal : {0, 1}) {
            reset();
            std::string source = component("Main", "", 0, 0) + "data.bin";
            writeFile(source, "package");
            ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
            std::string target = installed("data.bin");
            writeFile(target, "installed", at(-4));
            std::vector<std::string> names = {"data.bin"};
            HANDLE held = INVALID_HANDLE_VALUE;
            std::vector<std::string> texts;
            if (c.kind == 0) {
                ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
            } else if (c.kind == 1) {
                held = CreateFileA(target.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
                texts = {formatted(kInUseEnglish, target.c_str()),
                         formatted(kCopyErrorEnglish, source.c_str(), target.c_str(), ERROR_SHARING_VIOLATION)};
            } else if (c.kind == 2) {
                for (const char* name : {"~qz00001.new", "~qz00001.old"}) {
                    writeFile(installed(name), "foreign");
                    names.push_back(name);
                }
            } else if (!plantUnreadableSource(source)) {
                ADD_FAILURE() << "no symbolic link could be made here";
                continue;
            }
            ASSERT_TRUE(c.kind != 1 || held != INVALID_HANDLE_VALUE) << c.what;
            if (journal) {
                ASSERT_EQ(setupJournalBegin(journalDir.c_str(), 0), 1);
            }
            BoxAnswerer boxes(IDNO);
            EXPECT_EQ(copyFiles(), c.result) << c.what << " " << journal;
            if (held != INVALID_HANDLE_VALUE)
                CloseHandle(held);
            if (journal && c.result) {
                EXPECT_EQ(setupJournalCommit(), 1) << c.what;
            } else if (journal) {
                EXPECT_EQ(setupJournalRollBack(0), 1) << c.what;
            }
            std::vector<std::string> seen;
            for (const SeenBox& box : boxes.boxes())
                seen.push_back(box.text);
            if (c.kind == 3) { // the copy error, with whatever code the read failed with
                ASSERT_EQ(seen.size(), 1u) << journal;
                std::string start = formatted(kCopyErrorEnglish, source.c_str(), target.c_str(), 0);
                start.resize(start.size() - 2);
                EXPECT_EQ(seen[0].substr(0, start.size()), start) << journal;
                removeUnixLink(source);
            } else {
                EXPECT_EQ(seen, texts) << c.what << " " << journal;
            }
            EXPECT_EQ(contentOf(target), c.content) << c.what << " " << journal;
            EXPECT_EQ(namesIn(g_setup.installDir), names) << c.what << " " << journal;
            if (c.kind == 2) {
                EXPECT_EQ(contentOf(installed("~qz00001.new")), "foreign") << journal;
                EXPECT_EQ(contentOf(installed("~qz00001.old")), "foreign") << journal;
            }
            SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        }
    }
}
// What the copy step does with a file it cannot put in place: only a file in
// use waits for the restart, only after its tries, only when -inuse=restart
// chose so and the machine can be told here.
TEST(InUseAction, OnlyAFileInUseWaitsAndOnlyWhenChosen)
{
    const struct {
        SetupAnswer chosen;
        int retry;
        DWORD error;
        int canWait;
        InUseAction action;
    } cases[] = {
        {SETUP_ANSWER_RESTART, 1, ERROR_SHARING_VIOLATION, 1, IN_USE_RETRY},
        {SETUP_ANSWER_RESTART, 0, ERROR_SHARING_VIOLATION, 1, IN_USE_AT_RESTART},
        {SETUP_ANSWER_RESTART, 0, ERROR_SHARING_VIOLATION, 0, IN_USE_FAIL}, // network mode, the trial copy
        {SETUP_ANSWER_RESTART, 0, ERROR_ACCESS_DENIED, 1, IN_USE_FAIL},     // denied, and no program holds it
        {SETUP_ANSWER_RESTART, 0, ERROR_DISK_FULL, 1, IN_USE_FAIL},
        {SETUP_ANSWER_YES, 1, ERROR_SHARING_VIOLATION, 1, IN_USE_RETRY},
        {SETUP_ANSWER_YES, 0, ERROR_SHARING_VIOLATION, 1, IN_USE_FAIL}, // its tries spent
        {SETUP_ANSWER_NO, 0, ERROR_SHARING_VIOLATION, 1, IN_USE_FAIL},
        {SETUP_ANSWER_STOP, 0, ERROR_SHARING_VIOLATION, 1, IN_USE_FAIL},
        {SETUP_ANSWER_DEFAULT, 1, ERROR_SHARING_VIOLATION, 1, IN_USE_RETRY}, // the user's Yes
        {SETUP_ANSWER_DEFAULT, 0, ERROR_SHARING_VIOLATION, 1, IN_USE_FAIL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setupInUseAction(c.chosen, c.retry, c.error, c.canWait), c.action)
            << c.chosen << " " << c.retry << " " << c.error << " " << c.canWait;
}

// The system's list of renames at the next restart, as its pairs stand there.
std::vector<std::pair<std::string, std::string>> pendingRenames()
{
    std::vector<std::pair<std::string, std::string>> pairs;
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                      &key))
        return pairs;
    std::vector<WCHAR> list(65536 + 2, 0);
    DWORD size = 65536 * sizeof(WCHAR);
    LONG error = RegQueryValueExW(key, L"PendingFileRenameOperations", 0, 0, (BYTE*)list.data(), &size);
    RegCloseKey(key);
    std::vector<std::string> names;
    for (size_t at = 0; !error && at < size / sizeof(WCHAR);) {
        std::wstring name(&list[at]);
        char ansi[1100] = "";
        WideCharToMultiByte(CP_ACP, 0, name.c_str(), -1, ansi, sizeof ansi, 0, 0);
        names.push_back(ansi);
        at += name.size() + 1;
    }
    for (size_t i = 0; i + 1 < names.size() && !names[i].empty(); i += 2)
        pairs.push_back({names[i], names[i + 1]});
    return pairs;
}

// -inuse=restart: a target held open without sharing gets its tries, then
// its new copy waits beside it, named by the journal, and the system is told
// to put it in place at the next restart. The commit leaves both; a roll back
// takes exactly that pair out of the list, another program's staying, and
// deletes the copy.
TEST_F(Copy, FileInUseWaitsForTheRestart)
{
    g_setup.unattended = 1;
    g_setup.answers[SETUP_ASK_IN_USE] = SETUP_ANSWER_RESTART;
    std::string foreign = path("foreign.tmp");
    writeFile(foreign, "another program's");
    ASSERT_TRUE(MoveFileExA(foreign.c_str(), 0, MOVEFILE_DELAY_UNTIL_REBOOT));
    const auto before = pendingRenames();
    ASSERT_FALSE(before.empty());
    for (int commit : {1, 0}) {
        reset();
        std::string source = component("Main", "", 0, 0) + "data.bin";
        writeFile(source, "package");
        writeFile(path("unpack\\Main\\fresh.bin"), "fresh");
        ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
        std::string target = installed("data.bin");
        writeFile(target, "installed", at(-4));
        ASSERT_EQ(setupJournalBegin(path("QzSetup\\").c_str(), 0), 1);
        HANDLE held = CreateFileA(target.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        setupLogReset();
        g_setup.restartFiles = 0;
        BoxAnswerer boxes(IDNO);
        EXPECT_EQ(copyFiles(), 1) << commit;
        CloseHandle(held);
        EXPECT_TRUE(boxes.boxes().empty()) << commit;
        EXPECT_EQ(g_setup.restartFiles, 1) << commit;
        std::vector<std::string> names = namesIn(g_setup.installDir), staged;
        for (const std::string& n : names)
            if (n.rfind("~qz", 0) == 0)
                staged.push_back(installed(n));
        ASSERT_EQ(staged.size(), 1u) << commit;
        EXPECT_EQ(contentOf(target), "installed") << commit;
        EXPECT_EQ(contentOf(staged[0]), "package") << commit;
        EXPECT_EQ(contentOf(installed("fresh.bin")), "fresh") << commit;
        auto expected = before;
        expected.push_back({"\\??\\" + staged[0], "!\\??\\" + target});
        EXPECT_EQ(pendingRenames(), expected) << commit;
        std::string log = setupLogPending();
        EXPECT_NE(log.find("file: waits for the next restart " + target), std::string::npos) << log;
        EXPECT_NE(log.find("restart needed: " + target + " is replaced by " + staged[0] + " at the next restart"),
                  std::string::npos)
            << log;
        if (commit) {
            EXPECT_EQ(setupJournalCommit(), 1);
            EXPECT_EQ(contentOf(staged[0]), "package");
            EXPECT_EQ(pendingRenames(), expected);
            EXPECT_EQ(setupRemovePendingRename(staged[0].c_str(), target.c_str()), 1);
        } else {
            JournalRestored restored;
            EXPECT_EQ(setupJournalRollBack(&restored), 1);
            EXPECT_EQ(setupJournalNotUndone(&restored), 0u);
            EXPECT_FALSE(isFile(staged[0]));
            EXPECT_EQ(contentOf(target), "installed");
            EXPECT_FALSE(isFile(installed("fresh.bin")));
        }
        EXPECT_EQ(pendingRenames(), before) << commit;
        EXPECT_EQ(setupRemovePendingRename(staged[0].c_str(), target.c_str()), 0) << commit;
    }
    EXPECT_EQ(setupRemovePendingRename(foreign.c_str(), ""), 1);
    setupLogReset();
}
// An old file kept aside that a program still holds when the run ends well:
// the commit can only mark it to go at the next restart, and the run counts
// it as left to the restart (an unattended run then ends with 3010).
TEST_F(Copy, KeptFileStillHeldGoesAtTheRestart)
{
    std::string source = component("Main", "", 0, 0) + "data.bin";
    writeFile(source, "package");
    ASSERT_TRUE(CreateDirectoryA(g_setup.installDir, 0));
    writeFile(installed("data.bin"), "installed", at(-4));
    ASSERT_EQ(setupJournalBegin(path("QzSetup\\").c_str(), 0), 1);
    EXPECT_EQ(copyFiles(), 1);
    std::string kept;
    for (const std::string& n : namesIn(g_setup.installDir))
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".old") == 0)
            kept = installed(n);
    ASSERT_FALSE(kept.empty());
    HANDLE held = CreateFileA(kept.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto before = pendingRenames();
    setupLogReset();
    g_setup.restartFiles = 0;
    EXPECT_EQ(setupJournalCommit(), 1);
    CloseHandle(held);
    EXPECT_EQ(g_setup.restartFiles, 1);
    auto expected = before;
    expected.push_back({"\\??\\" + kept, ""});
    EXPECT_EQ(pendingRenames(), expected);
    EXPECT_NE(std::string(setupLogPending()).find("restart needed: " + kept + " is deleted at the next restart"),
              std::string::npos)
        << setupLogPending();
    EXPECT_EQ(setupRemovePendingRename(kept.c_str(), ""), 1);
    setupLogReset();
}
} // namespace

