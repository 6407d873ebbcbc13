// Post-install actions: offers of a small description loaded into the slots,
// and the marked ones carried out for real in a temporary installation
// directory: a copy of the stand-in preparation tool reports the arguments
// it was started with, a text document opens in the shell's editor, and
// commands that would reach elsewhere are refused with nothing started.
#include "support.h"
#include "boxes.h"
#include "base/messages.h"
#include "base/log.h"
#include "base/paths.h"
#include "security/security.h"
#include "wizard/wizard.h"
#include "engine/paths.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// An offer is a caption and a command, written in the description as "caption|command".
// guiLoadRunAfter() reads them into the slots of g_setup.runAfter, and guiRunAfterActions()
// carries out the slots that are marked; the tests drive the two separately, filling slots by hand
// with mark() for the second. Whether something really started is seen from outside the process:
// the started tool writes its arguments to a file named by an environment variable, and
// waitForReport() polls for that file. Refusals are seen as message boxes, collected by a
// BoxAnswerer that must exist before the call.
struct Offer {
    std::string caption, command;
};

class RunAfter : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(freshEnglishState(), 1);
        base_ = tempPath("qz_runafter_test");
        lstrcpyA(g_setup.productLongName, "QZ Test");
        DeleteTree(base_.c_str());
        ASSERT_EQ(CreateDirectoryPath((base_ + "\\inst\\bin").c_str()), 1);
        ASSERT_EQ(CreateDirectoryPath((base_ + "\\outside").c_str()), 1);
        wsprintfA(g_setup.installDir, "%s\\inst\\", base_.c_str());
        wsprintfA(g_setup.descriptionIni, "%s\\velmserv.ini", base_.c_str());
        report_ = base_ + "\\report.txt";
        const std::string tool = besideTests("instprep.exe");
        ASSERT_TRUE(CopyFileA(tool.c_str(), (std::string(g_setup.installDir) + "bin\\prep.exe").c_str(), FALSE));
        ASSERT_TRUE(CopyFileA(tool.c_str(), (base_ + "\\outside\\prep.exe").c_str(), FALSE));
        SetEnvironmentVariableA("INSTPREP_REPORT", report_.c_str());
    }
    void TearDown() override
    {
        SetEnvironmentVariableA("INSTPREP_REPORT", 0);
        // A started tool may still be on its way out and hold its file.
        for (int i = 0; i < 50 && (DeleteTree(base_.c_str()), isDir(base_)); i++)
            Sleep(100);
        EXPECT_FALSE(isDir(base_));
    }
    void describe(const std::string& text) { ASSERT_TRUE(writeDescription(g_setup.descriptionIni, text)); }
    // Files of an installation that the offers open, there from before.
    void installedBefore(const std::vector<std::string>& names) const
    {
        for (const std::string& name : names)
            touch(base_ + "\\inst\\" + name);
    }
    std::vector<Offer> slots() const
    {
        std::vector<Offer> taken;
        for (const PostInstallEntry& entry : g_setup.runAfter)
            if (entry.caption[0])
                taken.push_back({entry.caption, entry.command});
        return taken;
    }
    static void mark(int slot, const std::string& caption, const std::string& command, int selected = 1)
    {
        lstrcpyA(g_setup.runAfter[slot].caption, caption.c_str());
        lstrcpyA(g_setup.runAfter[slot].command, command.c_str());
        g_setup.runAfter[slot].selected = selected;
    }
    // The tool's first line ("args" and its argv) once it has closed its
    // report; empty when none came within the time.
    std::string waitForReport(DWORD milliseconds = 15000) const
    {
        for (DWORD waited = 0; waited < milliseconds; waited += 100, Sleep(100)) {
            HANDLE h = CreateFileA(report_.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
            if (h == INVALID_HANDLE_VALUE)
                continue;
            char text[4096];
            DWORD got = 0;
            ReadFile(h, text, sizeof text - 1, &got, 0);
            CloseHandle(h);
            text[got] = 0;
            if (char* end = strchr(text, '\n')) {
                *end = 0;
                if (end > text && end[-1] == '\r')
                    end[-1] = 0;
                DeleteFileA(report_.c_str());
                return text;
            }
        }
        return "";
    }
    std::string base_, report_;
};

// The three numbers go into the g_setup fields of the same names before loading; the slots are the
// offers expected afterwards, in order.
struct LoadCase {
    const char* label;
    int english, networkMode, installServices;
    std::string description;
    std::vector<Offer> slots;
};

// Two programs and two documents. "tool.EXE" shows that the letter case of the extension does not
// matter, and "manual.exe.txt" that only the last extension decides: network mode drops the first
// and keeps the second.
const char kReadmeAndSetup[] = "[InstdRunsE]\r\n1=Show Readme.txt|R*1readme.txt\r\n2=Run setup|R*1setup.exe\r\n"
                               "3=Run tool|R\"*1bin\\tool.EXE\" -x\r\n4=Show manual|R\"*1manual.exe.txt\" -x\r\n";

TEST_F(RunAfter, OffersLoadedIntoFreeSlots)
{
    const std::string caption255(255, 'c'), command255 = "R\"*1long.txt\" " + std::string(241, 'a');
    std::string nine = "[InstdRunsE]\r\n";
    for (int i = 1; i <= 9; i++)
        nine += std::to_string(i) + "=Offer " + std::to_string(i) + "|R*1doc" + std::to_string(i) + ".txt\r\n";
    // A full section buffer: its last line would reach the offers cut short.
    std::string full = "[InstdRunsE]\r\n";
    for (int i = 0; i < 39; i++)
        full += "p" + std::to_string(10 + i) + "=" + std::string(96, 'p') + "\r\n";
    full += "t=Tail|R*1" + std::string(200, 'a') + ".txt\r\n";
    const LoadCase cases[] = {
        {"english local", 1, 0, 0, kReadmeAndSetup,
         {{"Show Readme.txt", "R*1readme.txt"},
          {"Run setup", "R*1setup.exe"},
          {"Run tool", "R\"*1bin\\tool.EXE\" -x"},
          {"Show manual", "R\"*1manual.exe.txt\" -x"}}},
        {"network mode keeps documents only", 1, 1, 0, kReadmeAndSetup,
         {{"Show Readme.txt", "R*1readme.txt"}, {"Show manual", "R\"*1manual.exe.txt\" -x"}}},
        {"each language its section", 0, 0, 0,
         "[InstdRunsE]\r\n1=Show Readme.txt|R*1readme.txt\r\n[InstdRuns]\r\n1=Показать Readme.txt|R*1readme.txt\r\n",
         {{"Показать Readme.txt", "R*1readme.txt"}}},
        {"capital S only with services", 1, 0, 0,
         "[InstdRunsE]\r\n1=Start watchdog|SWatchdog\r\n2=Start watchdog too|sWatchdog\r\n",
         {{"Start watchdog too", "sWatchdog"}}},
        {"services chosen", 1, 0, 1, "[InstdRunsE]\r\n1=Start watchdog|SWatchdog\r\n2=Start watchdog too|sWatchdog\r\n",
         {{"Start watchdog", "SWatchdog"}, {"Start watchdog too", "sWatchdog"}}},
        // Only a service of the product's table is offered (its name in any letter case).
        {"services of another program", 1, 0, 1,
         "[InstdRunsE]\r\n1=Start the scheduler|SSchedule\r\n2=Also|sSchedule\r\n3=Start watchdog|SWATCHDOG\r\n"
         "4=Prefix|SWatch\r\n5=Longer|SWatchdogs\r\n6=Nameless|S\r\n",
         {{"Start watchdog", "SWATCHDOG"}}},
        {"lines that offer nothing", 1, 0, 0,
         "[InstdRunsE]\r\n1=No bar here\r\nno equals sign|R*1x.txt\r\n2=|R*1empty-caption.txt\r\n"
         "3=Second bar|R*1a|b.txt\r\n4=Nothing to do|X\r\n",
         {{"Second bar", "R*1a|b.txt"}, {"Nothing to do", "X"}}},
        {"long caption cut, long command dropped", 1, 0, 0,
         "[InstdRunsE]\r\n1=" + caption255 + "xyz|R*1long.txt\r\n2=Fits|" + command255 + "\r\n3=Too long|" +
             command255 + "g\r\n4=" + std::string(200, 'L') + "|R*1" + std::string(96, 'l') + "\r\n", // past 299
         {{caption255, "R*1long.txt"}, {"Fits", command255}}},
        {"eight slots", 1, 0, 0, nine,
         {{"Offer 1", "R*1doc1.txt"},
          {"Offer 2", "R*1doc2.txt"},
          {"Offer 3", "R*1doc3.txt"},
          {"Offer 4", "R*1doc4.txt"},
          {"Offer 5", "R*1doc5.txt"},
          {"Offer 6", "R*1doc6.txt"},
          {"Offer 7", "R*1doc7.txt"},
          {"Offer 8", "R*1doc8.txt"}}},
        {"full section buffer", 1, 0, 0, full, {}},
        {"no section", 1, 0, 0, "[Info]\r\nx=y\r\n", {}},
    };
    installedBefore({"readme.txt", "setup.exe", "bin\\tool.EXE", "manual.exe.txt", "long.txt"});
    for (int i = 1; i <= 9; i++)
        installedBefore({"doc" + std::to_string(i) + ".txt"});
    ServiceDescription watchdog = {};
    watchdog.name = (char*)"Watchdog";
    for (const LoadCase& c : cases) {
        freshSetupState();
        g_setup.serviceTable[0].description = &watchdog; // the product's only service
        wsprintfA(g_setup.installDir, "%s\\inst\\", base_.c_str());
        wsprintfA(g_setup.descriptionIni, "%s\\velmserv.ini", base_.c_str());
        g_setup.english = c.english;
        g_setup.networkMode = c.networkMode;
        g_setup.installServices = c.installServices;
        describe(c.description);
        guiLoadRunAfter();
        std::vector<Offer> got = slots();
        ASSERT_EQ(got.size(), c.slots.size()) << c.label;
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].caption, c.slots[i].caption) << c.label << " slot " << i;
            EXPECT_EQ(got[i].command, c.slots[i].command) << c.label << " slot " << i;
            EXPECT_EQ(g_setup.runAfter[i].selected, 0) << c.label << " slot " << i;
        }
    }
}

TEST_F(RunAfter, LoadingFillsOnlyFreeSlots)
{
    mark(1, "Kept", "R*1kept.txt", 0);
    installedBefore({"readme.txt", "setup.exe", "bin\\tool.EXE", "manual.exe.txt", "fifth.txt", "sixth.txt",
                     "seventh.txt", "eighth.txt"});
    describe(std::string(kReadmeAndSetup) + "5=Fifth|R*1fifth.txt\r\n6=Sixth|R*1sixth.txt\r\n"
                                            "7=Seventh|R*1seventh.txt\r\n8=Eighth|R*1eighth.txt\r\n");
    guiLoadRunAfter();
    std::vector<Offer> got = slots();
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0].caption, "Show Readme.txt");
    EXPECT_EQ(got[1].caption, "Kept");
    EXPECT_EQ(got[1].command, "R*1kept.txt");
    EXPECT_EQ(got[2].caption, "Run setup");
    EXPECT_EQ(got[7].caption, "Seventh"); // no room left for the eighth
}

// An offer that opens a file of a component left out, or starts a service
// whose program lies in one, is not shown, unless an earlier installation
// left that file there; a chosen component's file is offered as the run
// installs it.
TEST_F(RunAfter, OffersOfAComponentLeftOutAreNotShown)
{
    const std::string unpack = base_ + "\\unpack\\";
    ASSERT_EQ(CreateDirectoryPath((unpack + "Docs").c_str()), 1);
    ASSERT_EQ(CreateDirectoryPath((unpack + "Collector").c_str()), 1);
    ASSERT_EQ(CreateDirectoryPath((base_ + "\\inst\\Docs").c_str()), 1);
    for (const char* name : {"Docs\\manual.txt", "Docs\\guide.txt", "Collector\\qzcol.exe"})
        touch(unpack + name);
    installedBefore({"Docs\\guide.txt"});
    ComponentRecord components[] = {componentRecord("Docs", "Docs", 0), componentRecord("Collector", "", 0), {}};
    g_setup.components = components;
    g_setup.componentCount = 2;
    lstrcpyA(g_setup.unpackDir, unpack.c_str());
    ServiceDescription collector = {};
    collector.name = (char*)"QzCollector";
    collector.exeName = (char*)"qzcol.exe";
    g_setup.serviceTable[0].description = &collector;
    g_setup.installServices = 1;
    describe("[InstdRunsE]\r\n1=Manual|R*1Docs\\manual.txt\r\n2=Guide|R\"*1Docs\\guide.txt\" -x\r\n"
             "3=Collect|SQzCollector\r\n4=Notes|R*1notes.txt\r\n");
    setupLogReset();
    guiLoadRunAfter();
    std::vector<Offer> got = slots();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].caption, "Guide");
    for (const char* command : {"R*1Docs\\manual.txt", "SQzCollector", "R*1notes.txt"})
        EXPECT_NE(std::string(setupLogPending())
                      .find(formatted("offer: left out %s (what it starts is in no chosen component and not installed)",
                                      command)),
                  std::string::npos)
            << command << ": " << setupLogPending();

    memset(g_setup.runAfter, 0, sizeof g_setup.runAfter);
    components[0].selected = components[1].selected = 1;
    guiLoadRunAfter();
    got = slots();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].caption, "Manual");
    EXPECT_EQ(got[1].caption, "Guide");
    EXPECT_EQ(got[2].caption, "Collect");
    g_setup.components = 0;
}

// A marked program of the installation starts with its full path and the
// arguments as written; "*" pairs other than "*1" vanish, a final "*" ends.
TEST_F(RunAfter, MarkedProgramStartsWithItsArguments)
{
    const std::string prep = std::string(g_setup.installDir) + "bin\\prep.exe";
    // In the second command "*x" vanishes, so "b*xin" becomes "bin", and "*2arg" becomes "arg".
    // The tool reports its argv joined by blanks, which is why the quotes around "quoted words"
    // are gone and the three blanks have become one.
    const struct {
        const char* command;
        std::string args;
    } cases[] = {
        {"R\"*1bin\\prep.exe\" -a two 3", "args " + prep + " -a two 3"},
        {"r\"*1b*xin\\prep.exe\"   *2arg \"quoted words\"", "args " + prep + " arg quoted words"},
        {"R\"*1bin\\prep.exe\" tail*", "args " + prep + " tail"},
        {"R*1bin\\prep.exe", "args " + prep},
    };
    for (const auto& c : cases) {
        freshSetupState();
        wsprintfA(g_setup.installDir, "%s\\inst\\", base_.c_str());
        // Slots 0 to 2 are empty, so the run has to pass over them and not stop at the first free
        // one.
        mark(3, "Run", c.command);
        BoxAnswerer answer;
        guiRunAfterActions();
        EXPECT_EQ(waitForReport(), c.args) << c.command;
        EXPECT_TRUE(answer.boxes().empty()) << c.command;
    }
}

// The test machine associates no editor with text files (the shell answers
// 31), so a document type of the test's own, registered for the machine, is
// opened with the tool, which reports the path that the shell handed over.
TEST_F(RunAfter, MarkedDocumentOpensInTheShell)
{
    // The shell puts the document's path in place of %1; the quotes keep a path with a blank in
    // one argument.
    const std::string handler = "\"" + std::string(g_setup.installDir) + "bin\\prep.exe\" \"%1\"";
    const struct {
        const char *key, *value;
    } association[] = {{".qzdoc", "QzTestDocument"}, {"QzTestDocument\\shell\\open\\command", handler.c_str()}};
    for (const auto& entry : association)
        ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, entry.key, REG_SZ, entry.value, (DWORD)strlen(entry.value)),
                  ERROR_SUCCESS);
    // The blank in the name checks that an unquoted command is taken whole as the file, not cut at
    // the first blank.
    const std::string document = std::string(g_setup.installDir) + "Read me.qzdoc";
    // An empty file is enough, as the tool only reports the path.
    HANDLE h = CreateFileA(document.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    mark(0, "Show Readme", "R*1Read me.qzdoc");
    BoxAnswerer answer;
    guiRunAfterActions();
    EXPECT_EQ(waitForReport(), "args " + std::string(g_setup.installDir) + "bin\\prep.exe " + document);
    for (const SeenBox& box : answer.boxes())
        ADD_FAILURE() << box.caption << ": " << box.text;
    // From the innermost key outwards, since RegDeleteKeyA does not delete a key that still has
    // subkeys.
    for (const char* key : {"QzTestDocument\\shell\\open\\command", "QzTestDocument\\shell\\open",
                            "QzTestDocument\\shell", "QzTestDocument", ".qzdoc"})
        EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, key), ERROR_SUCCESS) << key;
}

// Unmarked offers, refused commands and service starts without a service
// manager: each refusal has its message, the next action follows, nothing
// starts. (Service starts on a real manager are tested with the services.)
TEST_F(RunAfter, NothingStartsUnlessMarkedAndInside)
{
    const std::string dir = g_setup.installDir;
    const std::string outside = base_ + "\\outside\\prep.exe";
    const char kOutside[] = "guiRunAfterAction(): The file (%s) is outside the installation directory!";
    const char kInvalid[] = "guiRunAfterAction(): Invalid command (%s)!";
    // The command is short, but each "*1" grows to the whole directory. With a directory of 40
    // characters there are 1024 / 40 + 1 = 26 pairs, which expand to 1040 characters, beyond 1024.
    std::string tooLong = "R";
    for (int i = 0; i < 1024 / (int)dir.size() + 1; i++)
        tooLong += "*1";
    // The "outside" message shows the path after "*" pairs are replaced but with ".." still in it,
    // while "invalid" quotes the command as written. "*2" vanishes and leaves a relative path,
    // which is refused like any path not below the directory. "missing.exe" lies inside, so it
    // passes that check and fails only in the shell, with error 2. An unknown letter such as "X"
    // does nothing and shows no box.
    const struct {
        std::string command;
        int selected;
        std::string message; // empty: no box
    } cases[] = {
        {"R*1bin\\prep.exe", 0, ""},
        {"SWatchdog", 1, "Service Manager was not open first!"},
        {"sWatchdog", 1, "Service Manager was not open first!"},
        {"X*1bin\\prep.exe", 1, ""},
        {"R*1..\\outside\\prep.exe", 1, setupFormat(kOutside, (dir + "..\\outside\\prep.exe").c_str())},
        {"R*1bin\\..\\..\\outside\\prep.exe", 1,
         setupFormat(kOutside, (dir + "bin\\..\\..\\outside\\prep.exe").c_str())},
        {"R" + outside, 1, setupFormat(kOutside, outside.c_str())},
        {"Rinstprep.exe", 1, setupFormat(kOutside, "instprep.exe")},
        {"R*2bin\\prep.exe", 1, setupFormat(kOutside, "bin\\prep.exe")},
        {"R\"instprep.exe\" x", 1, setupFormat(kOutside, "instprep.exe")},
        {"R*1\\bin\\prep.exe", 1, setupFormat(kOutside, (dir + "\\bin\\prep.exe").c_str())},
        {"R*1C:\\windows\\notepad.exe", 1, setupFormat(kOutside, (dir + "C:\\windows\\notepad.exe").c_str())},
        {"R*1bin\\prep.exe.", 1, setupFormat(kOutside, (dir + "bin\\prep.exe.").c_str())},
        {"R*1bin\\", 1, setupFormat(kOutside, (dir + "bin\\").c_str())},
        {"R*1", 1, setupFormat(kOutside, dir.c_str())},
        {"R\\\\localhost\\c$\\prep.exe", 1, setupFormat(kOutside, "\\\\localhost\\c$\\prep.exe")},
        {"R\"*1bin\\prep.exe", 1, setupFormat(kInvalid, "R\"*1bin\\prep.exe")},
        {"R\"*1bin\\prep.exe\"-x", 1, setupFormat(kInvalid, "R\"*1bin\\prep.exe\"-x")},
        {"R\"\" x", 1, setupFormat(kInvalid, "R\"\" x")},
        {"R", 1, setupFormat(kInvalid, "R")},
        {tooLong, 1, setupFormat(kInvalid, tooLong.c_str())},
        {"R*1missing.exe", 1,
         setupFormat("ShellExecute(): Cannot open file (%s) %u!", (dir + "missing.exe").c_str(), 2u)},
    };
    for (const auto& c : cases) {
        // Guards the copy in mark(): strictly less leaves room for the terminator.
        ASSERT_LT(c.command.size(), sizeof g_setup.runAfter[0].command);
        mark(0, "Action", c.command, c.selected);
        BoxAnswerer answer;
        guiRunAfterActions();
        auto boxes = answer.boxes();
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.empty()) << c.command;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.command;
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].caption, "Installation error (QZ Test).");
    }
    // A marked slot without a caption is no offer.
    mark(0, "", "R*1bin\\prep.exe");
    guiRunAfterActions();
    // One wait serves the whole test: no case above collects a report, so a tool started by any of
    // them would show up here too.
    EXPECT_EQ(waitForReport(3000), "");
}

TEST_F(RunAfter, RefusalInRussian)
{
    g_setup.english = 0;
    // The refused action sits in the lower slot, so it comes before the one that must still start.
    mark(2, "Запуск", "R*1..\\outside\\prep.exe");
    mark(5, "Запуск", "R\"*1bin\\prep.exe\" -r");
    BoxAnswerer answer;
    guiRunAfterActions();
    auto boxes = answer.boxes();
    // One box for two marked actions: the second one starts without a message.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, setupFormat("guiRunAfterAction(): Файл (%s) находится вне каталога установки!",
                                         (std::string(g_setup.installDir) + "..\\outside\\prep.exe").c_str()));
    EXPECT_EQ(boxes[0].caption, "Ошибка при установке QZ Test.");
    // The failure does not stop the next action.
    EXPECT_EQ(waitForReport(), "args " + std::string(g_setup.installDir) + "bin\\prep.exe -r");
}
} // namespace
