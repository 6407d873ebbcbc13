// The upgrade library's hooks in the install sequence with the sample's
// stand-in library: the previous version in the chosen directory, the upgrade
// question, the library's answers, the order and arguments of its calls as it
// records them, and libraries that are missing, broken or of another kind.
#include "support.h"
#include "boxes.h"
#include "base/messages.h"
#include "base/log.h"
#include "engine/engine.h"
#include "base/paths.h"
#include "engine/paths.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace {
const char kEnglishQuestion[] =
    "You are going to upgrade fron software version %u.%u to version %u.%u.\n"
    "After you complete the installation the downgrade can be problematic.\n"
    "We strongly recommend you to abort the installation and make backup copies\n"
    "of your work files and configuration for possible downgrade purposes.\n"
    "Do you really wish to proceed?";
const char kRussianQuestion[] = "Вы собираетесь совершить переход от версии ПО  %u.%u к версии %u.%u.\n"
                                "После установки возврат к старой версии будет затруднен.\n"
                                "Рекомендуем сделать Backup-копию файлов комплекса.\n"
                                "Подтверждаете установку?";
// A version is packed with its major number in the upper 16 bits and its minor number in the lower
// 16, so 2.3 is 0x00020003. Two packed versions compare as plain integers.
const DWORD v2_1 = 0x00020001, v2_3 = 0x00020003;

class Upgrade : public testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first because the lines after it, and the tests themselves, write their
        // values into the same global state.
        freshSetupState();
        g_setup.english = 1;
        g_setup.windowsNt = 1;
        g_setup.packageVersion = v2_3;
        lstrcpyA(g_setup.productLongName, "QZ Test");
        base_ = tempPath("qz_upgrade_test");
        ASSERT_TRUE(freshFolder(base_));
        ASSERT_TRUE(CreateDirectoryA(dir().c_str(), 0));
        useInstallDir(dir() + "\\");
        std::string stand = besideTests("qzsupgr.dll");
        ASSERT_TRUE(isFile(stand));
        lstrcpyA(g_setup.upgradeDllPath, stand.c_str());
        log_ = base_ + "\\calls.log";
        SetEnvironmentVariableA("QZSUPGR_LOG", log_.c_str());
        SetEnvironmentVariableA("QZSUPGR_CHECK", 0);
        SetEnvironmentVariableA("QZSUPGR_UPDATE", 0);
        // The wizard page: owner of the library's dialogs, with the status line.
        window_ = CreateWindowA("STATIC", "", 0, 0, 0, 100, 20, 0, 0, 0, 0);
        ASSERT_TRUE(window_);
        // One window serves both roles: the library records it as "owner", and status() reads back
        // the text that a step wrote on it.
        g_setup.ownerWindow = window_;
        g_setup.statusLine = window_;
    }
    // GoogleTest calls this even when an assertion in SetUp failed, which is why window_ starts as
    // 0. The variables are cleared because the environment belongs to the process and would reach
    // the tests that run after this one.
    void TearDown() override
    {
        SetEnvironmentVariableA("QZSUPGR_LOG", 0);
        SetEnvironmentVariableA("QZSUPGR_CHECK", 0);
        SetEnvironmentVariableA("QZSUPGR_UPDATE", 0);
        // The handles leave g_setup before the window is destroyed, so the global state never
        // holds a dead window.
        g_setup.ownerWindow = g_setup.statusLine = 0;
        DestroyWindow(window_);
        DeleteTree(base_.c_str());
    }
    std::string dir() const { return base_ + "\\Prog"; }
    static void useInstallDir(const std::string& path) { lstrcpyA(g_setup.installDir, path.c_str()); }
    // The installed description as an earlier version left it.
    void installVersion(const char* version) const
    {
        // The path has to be a full one, since the profile functions look for a bare file name in
        // the Windows directory. A failed assertion below leaves only this helper; the calling
        // test carries on with its next line.
        std::string ini = dir() + "\\velmserv.ini";
        ASSERT_TRUE(WritePrivateProfileStringA("Info", "Version", version, ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringA("Info", "Cprt", "1", ini.c_str()));
    }
    // The stand-in's record of its calls since the last look, with the
    // installation directory written as DIR.
    std::vector<std::string> calls() const
    {
        std::vector<std::string> out;
        // No log file means that the library recorded nothing, and the result is then an empty
        // list. Tests rely on this to show that a hook was not called.
        FILE* f = fopen(log_.c_str(), "r");
        char line[1024];
        while (f && fgets(line, sizeof line, f)) {
            line[strcspn(line, "\r\n")] = 0;
            std::string text = line;
            // Only the first occurrence in a line is replaced, and dir() has no final backslash.
            // The result keeps the difference between a hook that was given "DIR" and one that was
            // given "DIR\".
            size_t at = text.find(dir());
            if (at != std::string::npos)
                text.replace(at, dir().size(), "DIR");
            out.push_back(text);
        }
        if (f)
            fclose(f);
        // Deleting the log is what makes the next call return new lines only. It has to follow
        // fclose, because Windows does not delete a file that the C library still holds open.
        DeleteFileA(log_.c_str());
        return out;
    }
    std::string status() const
    {
        char text[256] = {};
        GetWindowTextA(window_, text, sizeof text);
        return text;
    }
    // A library in place of the stand-in: a copy of a fixture, or bytes.
    std::string plantLibrary(const char* fixture, const char* bytes = "") const
    {
        // The planted file keeps the name qzsupgr.dll, since libraryLoaded() searches by that
        // module name and the failure messages quote it. The folder may be there from an earlier
        // case, so the result of creating it is not checked.
        std::string path = base_ + "\\Main";
        CreateDirectoryA(path.c_str(), 0);
        path += "\\qzsupgr.dll";
        if (fixture) {
            // FALSE lets the copy replace the file of the case before. Windows refuses to
            // overwrite a loaded library, so this also fails if a step did not release the last
            // one.
            EXPECT_TRUE(CopyFileA(besideTests(fixture).c_str(), path.c_str(), FALSE));
        } else {
            FILE* f = fopen(path.c_str(), "wb");
            // The bytes are written as a string, up to its terminating zero; the default "" gives
            // an empty file.
            fputs(bytes, f);
            fclose(f);
        }
        lstrcpyA(g_setup.upgradeDllPath, path.c_str());
        return path;
    }
    // Every step releases the library before it returns.
    static bool libraryLoaded() { return GetModuleHandleA("qzsupgr.dll") != 0; }

    std::string base_, log_;
    HWND window_ = 0;
};

// Walks one step through its choices. With no readable version it goes on without a question or a
// library call. An older version brings the question first, and No ends the step with 0 before the
// library is called. The same or a newer version goes straight to the library.
TEST_F(Upgrade, VersionCheckAsksBeforeAnUpgradeAndLetsTheLibraryDecide)
{
    // One row holds the inputs and everything expected from them. A prevVersion of 0 stands for
    // "nothing recognised" and also means that prevInstalled must end as 0.
    struct Case {
        const char* installed; // null: no description in the directory
        DWORD package;
        int english;
        int answer;
        bool backslash; // installDir given with its final backslash
        bool asked;
        int result;
        DWORD prevVersion;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, v2_3, 1, IDYES, true, false, 1, 0, {}},
        {"", v2_3, 1, IDYES, true, false, 1, 0, {}},
        {"two.one", v2_3, 1, IDYES, true, false, 1, 0, {}},
        {"2.1", v2_3, 1, IDYES, true, true, 1, v2_1,
         {"setup_SetLangId 1", "setup_CheckUpdateId owner DIR 00020001 00020003 -> 1"}},
        {"2.1", v2_3, 0, IDYES, false, true, 1, v2_1,
         {"setup_SetLangId 0", "setup_CheckUpdateId owner DIR 00020001 00020003 -> 1"}},
        {"2.1", v2_3, 1, IDNO, true, true, 0, v2_1, {}},
        {"2.1", v2_3, 0, IDNO, false, true, 0, v2_1, {}},
        // The minor number counts as a number, not as a decimal fraction.
        {"2.9", 0x0002000A, 1, IDYES, true, true, 1, 0x00020009,
         {"setup_SetLangId 1", "setup_CheckUpdateId owner DIR 00020009 0002000A -> 1"}},
        {"2.3", v2_3, 1, IDNO, false, false, 1, v2_3,
         {"setup_SetLangId 1", "setup_CheckUpdateId owner DIR 00020003 00020003 -> 1"}},
        {"2.4", v2_3, 0, IDNO, true, false, 1, 0x00020004,
         {"setup_SetLangId 0", "setup_CheckUpdateId owner DIR 00020004 00020003 -> 1"}},
    };
    for (const Case& c : cases) {
        std::string label = std::string(c.installed ? c.installed : "none") + (c.english ? " en" : " ru") +
                            (c.answer == IDYES ? " yes" : " no");
        // Removes the description of the row before, so that a row with a null version really
        // meets a directory without one.
        DeleteFileA((dir() + "\\velmserv.ini").c_str());
        if (c.installed)
            installVersion(c.installed);
        g_setup.english = c.english;
        g_setup.packageVersion = c.package;
        // Half of the question's rows give the directory without its backslash, yet the checks on
        // prevInstallDir below expect one each time: the step has to add it.
        useInstallDir(c.backslash ? dir() + "\\" : dir());
        // What the registry lookup found before is replaced.
        g_setup.prevInstalled = 1;
        // These stale values differ from what any row expects, so a step that left the fields
        // untouched would fail the checks at the end of the loop.
        g_setup.prevVersion = 0x00010000;
        lstrcpyA(g_setup.prevInstallDir, "C:\\Elsewhere\\");
        // The answerer is made anew for each row, so the boxes counted below belong to this row
        // alone.
        BoxAnswerer answer(c.answer);
        EXPECT_EQ(instCheckPrevInstVersion(), c.result) << label;
        EXPECT_FALSE(libraryLoaded()) << label;
        std::vector<SeenBox> boxes = answer.boxes();
        if (c.asked) {
            ASSERT_EQ(boxes.size(), 1u) << label;
            EXPECT_EQ(boxes[0].caption, c.english ? "ATTENTION!" : "ВНИМАНИЕ!") << label;
            EXPECT_EQ(boxes[0].text, formatted(c.english ? kEnglishQuestion : kRussianQuestion, c.prevVersion >> 16,
                                               c.prevVersion & 0xFFFF, c.package >> 16, c.package & 0xFFFF))
                << label;
        } else {
            EXPECT_EQ(boxes.size(), 0u) << label;
        }
        EXPECT_EQ(calls(), c.calls) << label;
        EXPECT_EQ(g_setup.prevInstalled, c.prevVersion ? 1 : 0) << label;
        EXPECT_EQ(g_setup.prevVersion, c.prevVersion) << label;
        EXPECT_EQ(std::string(g_setup.prevInstallDir), dir() + "\\") << label;
        EXPECT_EQ(std::string(g_setup.prevInstallIni), dir() + "\\velmserv.ini") << label;
    }
}

TEST_F(Upgrade, LibraryVetoStopsWithoutAMessageOfTheSetup)
{
    installVersion("2.1");
    SetEnvironmentVariableA("QZSUPGR_CHECK", "0");
    BoxAnswerer answer(IDYES);
    EXPECT_EQ(instCheckPrevInstVersion(), 0);
    EXPECT_EQ(answer.boxes().size(), 1u); // the upgrade question only
    EXPECT_EQ(calls(), (std::vector<std::string>{"setup_SetLangId 1",
                                                 "setup_CheckUpdateId owner DIR 00020001 00020003 -> 0"}));
    EXPECT_FALSE(libraryLoaded());
}

// The decision whether a run goes on over the installed version, from its
// inputs alone. An installed text that is no version may be a later setup's
// form: it counts as a downgrade, refused unattended unless allowed.
TEST(VersionVerdict, DowngradeRefusedUnattendedUnlessAllowed)
{
    const SetupAnswer D = SETUP_ANSWER_DEFAULT, Y = SETUP_ANSWER_YES, N = SETUP_ANSWER_NO, S = SETUP_ANSWER_STOP;
    // In these rows, downgrade depends on the versions alone, while refused also needs an
    // unattended run without permission. That is why a wizard run over 2.4 gives refused 0 but
    // downgrade 1.
    const struct {
        const char* installed;
        int unattended, allowed;
        SetupAnswer newer; // -newer= as given
        int refused, downgrade;
        // The given answer passes through unchanged except in one combination: an allowed
        // unattended downgrade with the default answer turns into Yes. An explicit No or Stop
        // stays as it is.
        SetupAnswer newerFiles;
    } cases[] = {
        {0, 1, 0, D, 0, 0, D},          {"", 1, 0, D, 0, 0, D}, // nothing installed
        {"2.1", 1, 0, D, 0, 0, D},      {"2.1", 1, 1, D, 0, 0, D}, // an upgrade keeps the newer files' default
        {"2.3", 1, 0, D, 0, 0, D},      {"2.3", 1, 1, N, 0, 0, N}, // the same version again
        {"2.4", 1, 0, D, 1, 1, D},      {"2.4", 1, 0, Y, 1, 1, Y}, // -newer=yes alone allows no downgrade
        {"2.4", 1, 1, D, 0, 1, Y},      {"2.4", 1, 1, N, 0, 1, N}, // the explicit -newer= wins
        {"2.4", 1, 1, S, 0, 1, S},      {"3.0", 1, 0, D, 1, 1, D},
        {"2.10", 1, 0, D, 1, 1, D},     {"2.4.1", 1, 0, D, 1, 1, D}, // minor 10 is above 3; a third number aside
        {"two.one", 1, 0, D, 1, 1, D},  {"two.one", 1, 1, D, 0, 1, Y}, // unreadable: it may be newer
        {"2.4", 0, 0, D, 0, 1, D},      {"two.one", 0, 0, N, 0, 1, N}, // the wizard goes on as designed
        {"2.1", 0, 1, D, 0, 0, D},
    };
    for (const auto& c : cases) {
        std::string label = std::string(c.installed ? c.installed : "null") + (c.unattended ? " silent" : " wizard") +
                            (c.allowed ? " -downgrade=yes" : "") + " newer " + std::to_string(c.newer);
        // The package is 2.3 in every row; only the installed text and the options vary. The
        // function takes all it needs as arguments, so this test does without the fixture.
        SetupVersionVerdict v = setupJudgeVersion(c.installed, v2_3, c.unattended, c.allowed, c.newer);
        EXPECT_EQ(v.refused, c.refused) << label;
        EXPECT_EQ(v.downgrade, c.downgrade) << label;
        EXPECT_EQ(v.newerFiles, c.newerFiles) << label;
    }
}

// Unattended, the step refuses a newer installed version before the upgrade
// library is asked, and logs both versions; -downgrade=yes goes on and makes
// the newer-file questions answer Yes. A run that moves the installation
// judges the registered one too.
TEST_F(Upgrade, UnattendedDowngradeIsRefusedBeforeTheLibrary)
{
    // Unattended mode holds for all rows. No BoxAnswerer is set up, and the outcome is read from
    // the log, from g_setup and from the library's record.
    g_setup.unattended = 1;
    struct {
        const char* installed;
        const char* registered; // the registered installation's version elsewhere, or null
        int allowed;
        SetupAnswer newer;
        int result;
        const char* logged; // in the log's box line
        SetupAnswer newerAfter;
    } cases[] = {
        {"2.4", 0, 0, SETUP_ANSWER_DEFAULT, 0,
         "The installed version 2.4 in DIR\\ is newer than this package's 2.3. An unattended run goes back to an "
         "older version only with -downgrade=yes.",
         SETUP_ANSWER_DEFAULT},
        {"two.one", 0, 0, SETUP_ANSWER_DEFAULT, 0,
         "The version of the installation in DIR\\ cannot be read (\"two.one\"): it may be newer than this package's "
         "2.3. An unattended run installs over it only with -downgrade=yes.",
         SETUP_ANSWER_DEFAULT},
        {"", "2.4", 0, SETUP_ANSWER_DEFAULT, 0, "The installed version 2.4 in ", SETUP_ANSWER_DEFAULT},
        {"2.4", 0, 1, SETUP_ANSWER_DEFAULT, 1,
         "install: downgrade from 2.4 in DIR\\ to 2.3 (-downgrade=yes); an installed file newer than the package's: yes",
         SETUP_ANSWER_YES},
        {"2.4", 0, 1, SETUP_ANSWER_NO, 1, "an installed file newer than the package's: no", SETUP_ANSWER_NO},
        {"2.1", "2.2", 0, SETUP_ANSWER_DEFAULT, 1, 0, SETUP_ANSWER_DEFAULT},
    };
    // The second installation lies outside dir(), so its path is not shortened to DIR in the log.
    // The row that expects it therefore compares the message only up to the words before the path.
    std::string elsewhere = base_ + "\\Registered\\";
    for (const auto& c : cases) {
        std::string label = std::string(c.installed ? c.installed : "none") + " / " +
                            (c.registered ? c.registered : "none") + (c.allowed ? " allowed" : "");
        DeleteFileA((dir() + "\velmserv.ini").c_str());
        if (c.installed)
            installVersion(c.installed);
        // The folder of the row before has to go, because CreateDirectoryA fails on one that
        // exists and the assertion below would end the test.
        DeleteTree(elsewhere.c_str());
        g_setup.targets.registeredDir[0] = 0;
        if (c.registered) {
            ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), 0));
            ASSERT_TRUE(WritePrivateProfileStringA("Info", "Version", c.registered,
                                                   (elsewhere + "velmserv.ini").c_str()));
            lstrcpyA(g_setup.targets.registeredDir, elsewhere.c_str());
        }
        g_setup.presetDowngrade = c.allowed;
        // Set again for each row, since the step itself writes here: an allowed downgrade turns
        // the default answer into Yes, which would otherwise pass into the next row.
        g_setup.answers[SETUP_ASK_NEWER_FILE] = (unsigned char)c.newer;
        g_setup.downgradeRefused = 0;
        // Empties the pending log, so that the text searched below comes from this call alone and
        // not from an earlier row with a similar message.
        setupLogReset();
        EXPECT_EQ(instCheckPrevInstVersion(), c.result) << label;
        // The flag is the exact opposite of the result here: in these rows the step returns 0 for
        // a refused downgrade and for no other reason.
        EXPECT_EQ(g_setup.downgradeRefused, !c.result) << label;
        std::string log = setupLogPending();
        // Replaces every occurrence, as the log may name the directory more than once. The loop
        // ends because "DIR" does not itself contain the path being searched for.
        for (size_t at; (at = log.find(dir())) != std::string::npos;)
            log.replace(at, dir().size(), "DIR");
        if (c.logged) {
            EXPECT_NE(log.find(c.logged), std::string::npos) << label << "\n" << log;
        } else {
            // The refusals and the permitted downgrade all mention the switch, so its absence
            // shows that 2.1 and a registered 2.2 both passed as older than 2.3.
            EXPECT_EQ(log.find("-downgrade=yes"), std::string::npos) << label << "\n" << log;
        }
        EXPECT_EQ(g_setup.answers[SETUP_ASK_NEWER_FILE], c.newerAfter) << label;
        // Refused, the library is never asked; allowed, it sees the versions as they are.
        std::vector<std::string> seen = calls();
        if (!c.result) {
            EXPECT_EQ(seen, std::vector<std::string>{}) << label;
        } else if (c.allowed) {
            ASSERT_FALSE(seen.empty()) << label;
            EXPECT_EQ(seen.back(), "setup_CheckUpdateId owner DIR 00020004 00020003 -> 1") << label;
        }
    }
    setupLogReset();
}

TEST_F(Upgrade, VersionCheckAsksTheLibraryOnlyOnWindowsNt)
{
    installVersion("2.3");
    g_setup.windowsNt = 0;
    // A library that was asked would now veto the run, so the result 1 alone already shows that it
    // was not. The installed version equals the package's, which keeps the upgrade question out of
    // the way.
    SetEnvironmentVariableA("QZSUPGR_CHECK", "0");
    BoxAnswerer answer;
    EXPECT_EQ(instCheckPrevInstVersion(), 1);
    EXPECT_EQ(calls(), std::vector<std::string>{});
    EXPECT_EQ(answer.boxes().size(), 0u);
}

TEST_F(Upgrade, VersionCheckWithoutADirectoryReadsNothingElsewhere)
{
    // A relative "velmserv.ini" would be looked for in the Windows directory.
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    std::string stray = std::string(windows) + "\\velmserv.ini";
    // The test writes its own file at this place and deletes it afterwards, so it stops at once if
    // one is already there. Writing it needs the right to create files in the Windows directory.
    ASSERT_FALSE(isFile(stray));
    ASSERT_TRUE(WritePrivateProfileStringA("Info", "Version", "2.1", stray.c_str()));
    useInstallDir("");
    {
        // No is the telling answer: had the stray 2.1 been read, it would count as an upgrade, the
        // question would come up, and the step would return 0 instead of 1.
        BoxAnswerer answer(IDNO);
        EXPECT_EQ(instCheckPrevInstVersion(), 1);
        DeleteFileA(stray.c_str());
        EXPECT_EQ(answer.boxes().size(), 0u);
        EXPECT_EQ(g_setup.prevInstalled, 0);
        EXPECT_EQ(calls(), std::vector<std::string>{});
    }

    // A 519-character directory has no room for its backslash.
    useInstallDir("C:\\" + std::string(SETUP_PATH_SIZE - 4, 'p'));
    BoxAnswerer refused;
    EXPECT_EQ(instCheckPrevInstVersion(), 0);
    // Without this assertion the next line would index an empty list if the step had shown no box.
    ASSERT_EQ(refused.boxes().size(), 1u);
    EXPECT_EQ(refused.boxes()[0].text,
              "instCheckPrevInstVersion(): Path too long: " + std::string(g_setup.installDir) + "!\n");
}

TEST_F(Upgrade, DataHookRunsOnlyBeforeANewerVersion)
{
    struct Case {
        DWORD prevVersion;
        const char* update; // QZSUPGR_UPDATE, null = the default answer
        int english;
        int result;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {0, 0, 1, 1, {"setup_SetLangId 1", "setup_UpdateData owner DIR 00000000 00020003 -> 1"}},
        {v2_1, 0, 0, 1, {"setup_SetLangId 0", "setup_UpdateData owner DIR 00020001 00020003 -> 1"}},
        {v2_1, "0", 1, 0, {"setup_SetLangId 1", "setup_UpdateData owner DIR 00020001 00020003 -> 0"}},
        {0, "0", 0, 0, {"setup_SetLangId 0", "setup_UpdateData owner DIR 00000000 00020003 -> 0"}},
        {v2_3, "0", 1, 1, {}},
        {0x00020004, "0", 1, 1, {}},
    };
    for (const Case& c : cases) {
        std::string label = formatted("%08X %s", c.prevVersion, c.update ? c.update : "default");
        g_setup.prevVersion = c.prevVersion;
        g_setup.english = c.english;
        // A null in the row removes the variable, so a "0" from an earlier row does not linger.
        SetEnvironmentVariableA("QZSUPGR_UPDATE", c.update);
        BoxAnswerer answer;
        EXPECT_EQ(instUpgradePrevInstVersion(), c.result) << label;
        EXPECT_EQ(answer.boxes().size(), 0u) << label;
        EXPECT_EQ(calls(), c.calls) << label;
        EXPECT_FALSE(libraryLoaded()) << label;
    }
}

TEST_F(Upgrade, SecurityHookTakesTheDirectoryWithItsBackslash)
{
    for (int english : {1, 0}) {
        g_setup.english = english;
        useInstallDir(dir()); // without the backslash: the hook still gets one
        // Cleared first, so the text checked below must have been written by the call that
        // follows.
        SetWindowTextA(window_, "");
        EXPECT_EQ(instSecurityObjects1(), 1);
        EXPECT_EQ(status(), english ? "Setting up security objects (1) ..." : "Настройка объектов безопасности (1) ...");
        // The record is read once per round, before the second step runs. A call made by that
        // second step would turn up in the next round's list, or in the last check of the test,
        // and fail there.
        EXPECT_EQ(calls(), (std::vector<std::string>{english ? "setup_SetLangId 1" : "setup_SetLangId 0",
                                                     "setup_SetFileSecurities owner DIR\\"}));
        EXPECT_FALSE(libraryLoaded());

        EXPECT_EQ(instSecurityObjects2(), 1);
        EXPECT_EQ(status(), english ? "Setting up security objects (2) ..." : "Настройка объектов безопасности (2) ...");
    }
    // Off Windows NT the second step still reports success but leaves the status line alone, which
    // is why the text "before" has to survive.
    g_setup.windowsNt = 0;
    SetWindowTextA(window_, "before");
    EXPECT_EQ(instSecurityObjects2(), 1);
    EXPECT_EQ(status(), "before");
    EXPECT_EQ(calls(), std::vector<std::string>{});
}

// Runs the steps in sequence on shared state. The first stores 2.1 in prevVersion, and the second
// passes that value to the data hook. The record is read only at the end, so it also proves the
// order, with the language set again before each hook.
TEST_F(Upgrade, UpgradeRunCallsTheLibraryInItsSteps)
{
    installVersion("2.1");
    BoxAnswerer answer(IDYES);
    EXPECT_EQ(instCheckPrevInstVersion(), 1);
    EXPECT_EQ(instUpgradePrevInstVersion(), 1);
    EXPECT_EQ(instSecurityObjects1(), 1);
    EXPECT_EQ(answer.boxes().size(), 1u);
    EXPECT_EQ(g_setup.failuresGoneOn, 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"setup_SetLangId 1",
                                                 "setup_CheckUpdateId owner DIR 00020001 00020003 -> 1",
                                                 "setup_SetLangId 1",
                                                 "setup_UpdateData owner DIR 00020001 00020003 -> 1",
                                                 "setup_SetLangId 1", "setup_SetFileSecurities owner DIR\\"}));
}

TEST_F(Upgrade, WithoutTheLibraryEveryStepGoesOn)
{
    struct Case {
        const char* path; // upgradeDllPath; "MISSING" = a full path with no file
        bool status;      // step 11 shows its status line
    };
    // An empty path, a path in a folder that was never made, and a directory bearing the library's
    // name all count as "no library". The steps return 1, show no failure box and count no
    // failure; only the empty path also keeps the status line blank.
    const Case cases[] = {{"", false}, {"MISSING", true}, {"DIRECTORY", true}};
    for (const Case& c : cases) {
        std::string path = c.path;
        if (path == "MISSING")
            path = base_ + "\\Main\\qzsupgr.dll";
        if (path == "DIRECTORY") {
            path = base_ + "\\Dir\\qzsupgr.dll";
            CreateDirectoryA((base_ + "\\Dir").c_str(), 0);
            CreateDirectoryA(path.c_str(), 0);
        }
        lstrcpyA(g_setup.upgradeDllPath, path.c_str());
        installVersion("2.1");
        SetWindowTextA(window_, "");
        BoxAnswerer answer(IDYES);
        EXPECT_EQ(instCheckPrevInstVersion(), 1) << c.path;
        EXPECT_EQ(instUpgradePrevInstVersion(), 1) << c.path;
        EXPECT_EQ(instSecurityObjects1(), 1) << c.path;
        EXPECT_EQ(answer.boxes().size(), 1u) << c.path; // the upgrade question only
        EXPECT_EQ(g_setup.failuresGoneOn, 0) << c.path;
        EXPECT_EQ(status(), c.status ? "Setting up security objects (1) ..." : "") << c.path;
        EXPECT_EQ(calls(), std::vector<std::string>{}) << c.path;
    }
}

// A file that does not load makes the version check return 0, while a real library without the
// hooks lets it go on with 1. The later steps are called in both cases and return 1, so what went
// wrong shows only in the boxes and in failuresGoneOn.
TEST_F(Upgrade, BrokenOrForeignLibraryIsReported)
{
    struct Case {
        const char* fixture; // null: a file that is no program
        const char* bytes;
        int english;
        // The system error for a file that does not load. The "Wrong library" formats have no
        // place for it, so it is 0 there.
        DWORD error;
        const char* step1; // the failure's format, %s the name, then the error
        int result1;
        const char* step8;
    };
    const Case cases[] = {
        {0, "MZ not a library", 1, ERROR_BAD_EXE_FORMAT, "instCheckPrevInstVersion(): Cannot load %s (ec=%d)!\n", 0,
         "instUpgradePrevInstVersion(): Cannot load %s (ec=%d)!\n"},
        {0, "", 0, ERROR_BAD_EXE_FORMAT, "instCheckPrevInstVersion(): Cannot load %s (ec=%d)!\n", 0,
         "instUpgradePrevInstVersion(): Cannot load %s (ec=%d)!\n"},
        // A library without the hooks: resources only.
        {"identity_full.dll", 0, 1, 0, "instCheckPrevInstVersion(): Wrong library %s !\n", 1,
         "instUpgradePrevInstVersion(): Wrong library %s !\n"},
        {"identity_full.dll", 0, 0, 0, "instCheckPrevInstVersion(): Wrong library %s !\n", 1,
         "instUpgradePrevInstVersion(): Wrong library %s !\n"},
    };
    for (const Case& c : cases) {
        std::string label = std::string(c.fixture ? c.fixture : "bytes") + (c.english ? " en" : " ru");
        std::string path = plantLibrary(c.fixture, c.bytes);
        installVersion("2.1");
        g_setup.english = c.english;
        const char* caption = c.english ? "Installation error (QZ Test)." : "Ошибка при установке QZ Test.";
        // The counter adds up over steps, so each row starts from 0. The version check's own
        // failure is not part of the totals below, although it does show a box.
        g_setup.failuresGoneOn = 0;
        BoxAnswerer answer(IDYES);
        EXPECT_EQ(instCheckPrevInstVersion(), c.result1) << label;
        EXPECT_EQ(instUpgradePrevInstVersion(), 1) << label;
        EXPECT_EQ(instSecurityObjects1(), 1) << label;
        EXPECT_FALSE(libraryLoaded()) << label;
        // The data conversion failed, and so did the rights' stage of a library that does not load: an
        // unattended run that goes on ends with SETUP_EXIT_INSTALLED_WITH_ERRORS.
        EXPECT_EQ(g_setup.failuresGoneOn, c.fixture ? 1 : 2) << label;
        std::vector<SeenBox> boxes = answer.boxes();
        ASSERT_EQ(boxes.size(), 3u) << label; // question, step 1, step 8; step 11 is silent
        // The version check names the library by its bare file name, while the data step names the
        // full path. Both texts stay English in the Russian rows; only the caption follows the
        // language.
        EXPECT_EQ(boxes[1].text, formatted(c.step1, "qzsupgr.dll", c.error)) << label;
        EXPECT_EQ(boxes[1].caption, caption) << label;
        EXPECT_EQ(boxes[2].text, formatted(c.step8, path.c_str(), c.error)) << label;
        EXPECT_EQ(boxes[2].caption, caption) << label;
    }
}

TEST_F(Upgrade, LibraryIsLoadedOnlyByItsFullPath)
{
    // The stand-in lies beside the test program, where the search path of a
    // bare name finds it; the steps must not.
    char previous[MAX_PATH];
    GetCurrentDirectoryA(sizeof previous, previous);
    // From this folder ".\qzsupgr.dll" names a file that really exists. The refusal must therefore
    // come from the form of the path, which is what ERROR_BAD_PATHNAME in the messages shows, and
    // not from a missing file.
    SetCurrentDirectoryA(besideTests("").c_str());
    for (const char* path : {"qzsupgr.dll", ".\\qzsupgr.dll"}) {
        lstrcpyA(g_setup.upgradeDllPath, path);
        installVersion("2.1");
        BoxAnswerer answer(IDYES);
        // Unlike an empty or missing full path, a path that is not full counts as a failed load:
        // the version check stops with 0, and the two later steps go on.
        EXPECT_EQ(instCheckPrevInstVersion(), 0) << path;
        EXPECT_EQ(instUpgradePrevInstVersion(), 1) << path;
        EXPECT_EQ(instSecurityObjects1(), 1) << path;
        std::vector<SeenBox> boxes = answer.boxes();
        ASSERT_EQ(boxes.size(), 3u) << path;
        EXPECT_EQ(boxes[1].text, formatted("instCheckPrevInstVersion(): Cannot load qzsupgr.dll (ec=%d)!\n",
                                           ERROR_BAD_PATHNAME))
            << path;
        EXPECT_EQ(boxes[2].text, formatted("instUpgradePrevInstVersion(): Cannot load %s (ec=%d)!\n", path,
                                           ERROR_BAD_PATHNAME))
            << path;
        EXPECT_EQ(calls(), std::vector<std::string>{}) << path;
        EXPECT_FALSE(libraryLoaded()) << path;
    }
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    SetCurrentDirectoryA(previous);
}
} // namespace
