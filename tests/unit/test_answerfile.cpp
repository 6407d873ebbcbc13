// Answer files: the lines of -answers= taken as switches before the command
// line (which wins), the lines and files refused with their line named, the
// checks of -save-answers='s path, the user's answers kept per question, and
// the file written at the end, whose lines the reader takes back as they were.
#include "support.h"
#include "boxes.h"
#include "base/log.h"
#include "base/messages.h"
#include "driver/driver.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

namespace {
// Everything the cases share is process-wide: `g_setup`, the pending log, the stored refusal and
// the question handler. Each case therefore starts from reset values and resets them again at its
// end, so no case depends on which ran before it.
class AnswerFile : public testing::Test {
protected:
    void SetUp() override
    {
        // English is set because most expected refusals below are compared word for word with the
        // English texts. A case that calls `freshSetupState` later loses this and has to set
        // `english` again.
        freshEnglishState();
        setupForgetSwitchRefusal();
        setupLogReset();
        dir_ = tempPath("qz-answerfile");
        // A fatal failure here makes googletest leave out the case's body, so no case runs on an
        // old folder's files. `freshFolder` fails when the old folder could not be deleted, since
        // `CreateDirectoryA` refuses an existing one.
        ASSERT_TRUE(freshFolder(dir_));
    }
    void TearDown() override
    {
        setupForgetSwitchRefusal();
        setupLogReset();
        // One case installs a handler that answers Yes to all; left in place, it would answer
        // questions of later tests in the same process.
        setupSetQuestionHandler(0);
        DeleteTree(dir_.c_str());
    }
    // Held without a closing backslash, so each case adds "\\" and a name, and `dir_` alone names
    // the folder itself.
    std::string dir_;
};

// Applies to a copy of the starting state what the taken lines should change. An empty one
// (written 0 in the tables) means that no field may change.
typedef std::function<void(SetupState&)> Expect;

// The fields that switches write.
std::string fields(const SetupState& s)
{
    // Comparing one text instead of single fields also catches a switch that changed a field it
    // should leave alone, and a failure prints both states whole.
    std::string out = formatted("unattended=%d log=%s dir=%s components=%s services=%d removal=%d answers=",
                                s.unattended, s.logPath, s.presetInstallDir, s.presetComponents, s.presetServices,
                                s.presetRemoval);
    // The answers are bytes; `std::to_string` takes them as integers and so writes their numbers,
    // in question order, rather than raw characters.
    for (int q = 0; q < SETUP_QUESTION_COUNT; q++)
        out += std::to_string(s.answers[q]);
    return out + formatted(" network=%d machine=%s verify=%d", s.networkMode, s.remoteMachine, s.verifyOnly);
}

// The assertion needs a function that returns void, and when it fails it leaves only this helper:
// the calling case is marked failed but runs on.
void writeFile(const std::string& path, const std::string& text)
{
    ASSERT_TRUE(writeText(path.c_str(), text)) << path;
}

// Builds the argument array with a program path in first place. The pointers lead into `args`, so
// they hold only during the call, and no null pointer ends the array: the count alone bounds it.
int parseLine(const std::vector<std::string>& args)
{
    std::vector<char*> argv{(char*)"C:\\qz\\setup.exe"};
    for (const std::string& a : args)
        argv.push_back((char*)a.c_str());
    return setupParseCommandLine((int)argv.size(), argv.data());
}

// Turns the null that stands for "nothing refused" into the marker the case tables use, so one
// comparison covers both outcomes.
std::string refusal()
{
    const char* text = setupSwitchRefusal();
    return text ? text : "<taken>";
}

// No case creates this file: the text is handed over in memory, and the path serves only to be
// named in the refusals.
const char kFile[] = "C:\\qz\\answers.txt";
std::string atLine(int line, const std::string& text)
{
    return std::string("The answer file ") + kFile + ", line " + std::to_string(line) + ": " + text;
}

// Feeds texts straight to the reader and checks three things for each: the return value, the exact
// refusal, and the fields left behind, also when the text was refused.
TEST_F(AnswerFile, LinesAreSwitchesAndABadLineIsNamed)
{
    struct Case {
        std::string text;
        std::string refusal; // English, or "<taken>"
        Expect expect;
    };
    // This refusal names no line, because it concerns the text as a whole.
    const std::string notAnsi = std::string("The answer file ") + kFile +
                                " is no text of the ANSI code page (a NUL byte or a Unicode mark): save it as ANSI text.";
    const std::vector<Case> cases = {
        {"-silent\r\n-dir=C:\\QZ\\Server\r\n-components=Main,Docs\r\n-services=no\r\n-newer=yes\r\n", "<taken>",
         [](SetupState& s) {
             s.unattended = 1, s.presetServices = 0, s.answers[SETUP_ASK_NEWER_FILE] = SETUP_ANSWER_YES;
             strcpy(s.presetInstallDir, "C:\\QZ\\Server");
             strcpy(s.presetComponents, "Main,Docs");
         }},
        // LF lines, comments, blank lines, no line end at the last, the later line counts
        {"; saved\n# also a comment\n\n-inuse=no\n\r\n-INUSE=stop", "<taken>",
         [](SetupState& s) { s.answers[SETUP_ASK_IN_USE] = SETUP_ANSWER_STOP; }},
        {"", "<taken>", 0},
        {"-niSRV01\r\n", "<taken>", [](SetupState& s) { s.networkMode = 1, strcpy(s.remoteMachine, "SRV01"); }},
        {"-silent\r\n-newer=maybe\r\n-bogus\r\n", atLine(2, "Wrong value in '-newer=maybe': -newer=yes|no|stop."),
         [](SetupState& s) { s.unattended = 1; }},
        {";\r\n-bogus\r\n", atLine(2, "Unknown switch '-bogus'.\nThe switches: -help."), 0},
        {"dir=C:\\QZ\r\n", atLine(1, "'dir=C:\\QZ' is no switch: a line of an answer file holds one switch, a comment "
                                     "(; or #) or nothing."),
         0},
        {" -silent\r\n", atLine(1, "' -silent' is no switch: a line of an answer file holds one switch, a comment "
                                   "(; or #) or nothing."),
         0},
        {"/x\r\n", atLine(1, "'/x' is no switch: a line of an answer file holds one switch, a comment (; or #) or nothing."),
         0},
        {"/VERYSILENT\r\n", atLine(1, "'/VERYSILENT' is a switch of another installer: this setup runs without windows "
                                      "with -silent."),
         0},
        {"-silent \r\n", atLine(1, "Unknown switch '-silent '.\nThe switches: -help."), 0},
        {"-answers=C:\\qz\\other.txt\r\n", atLine(1, "'-answers=C:\\qz\\other.txt' cannot be in an answer file."), 0},
        {"-Save-Answers=C:\\qz\\new.txt", atLine(1, "'-Save-Answers=C:\\qz\\new.txt' cannot be in an answer file."), 0},
        {"-silent\r\n-verify\r\n", atLine(2, "'-verify' cannot be in an answer file."),
         [](SetupState& s) { s.unattended = 1, s.verifyOnly = 1; }},
        {"-dir=C:\\QZ\\Server.\r\n", atLine(1, "The path in '-dir=C:\\QZ\\Server.' is refused: a name in it ends with a "
                                               "dot or a blank, which Windows drops."),
         0},
        {"-components=" + std::string(3000, 'a'), atLine(1, "The value of '-components=" + std::string(188, 'a') +
                                                                "' is too long."),
         0},
        {"\xEF\xBB\xBF-silent\r\n", notAnsi, 0},
        {std::string("-silent\r\n-dir=C:\\Q\0Z\r\n", 20), notAnsi, 0},
    };
    for (const Case& c : cases) {
        freshSetupState();
        g_setup.english = 1;
        setupForgetSwitchRefusal();
        strcpy(g_setup.answersPath, kFile);
        // Copied after the preparation and before the parse, so the two states can differ only by
        // what the text did.
        SetupState expected = g_setup;
        if (c.expect)
            c.expect(expected);
        // The size goes along because a text may hold a NUL byte, where `strlen` would stop short.
        int taken = setupParseAnswerText(c.text.data(), c.text.size());
        EXPECT_EQ(taken, c.refusal == "<taken>" ? 1 : 0) << c.text;
        EXPECT_EQ(refusal(), c.refusal) << c.text;
        EXPECT_EQ(fields(g_setup), fields(expected)) << c.text;
    }
}

TEST_F(AnswerFile, RussianRefusalNamesTheFileAndTheLine)
{
    strcpy(g_setup.answersPath, kFile);
    g_setup.english = 0;
    const char text[] = "-silent\r\n\r\n-bogus\r\n";
    // The literal's own closing NUL is left out; counted in, it would make the reader refuse the
    // whole text as not ANSI.
    EXPECT_EQ(setupParseAnswerText(text, sizeof text - 1), 0);
    EXPECT_EQ(refusal(), std::string("Файл ответов ") + kFile + ", строка 3: Неизвестный ключ '-bogus'.\n"
                                                                 "Список ключей: -help.");
}

TEST_F(AnswerFile, CommandLineWinsOverTheFile)
{
    std::string file = dir_ + "\\answers.txt";
    writeFile(file, "-dir=C:\\QZ\\A\r\n-newer=yes\r\n-silent\r\n-services=yes\r\n");
    // Before or after -answers= on the line, the command line's switch counts.
    for (const auto& args : std::vector<std::vector<std::string>>{{"-answers=" + file, "-dir=C:\\QZ\\B", "-newer=no"},
                                                                  {"-dir=C:\\QZ\\B", "-newer=no", "-answers=" + file}}) {
        // Without a fresh state the second order could pass on values that the first one left.
        freshSetupState();
        ASSERT_EQ(parseLine(args), 1) << refusal();
        EXPECT_STREQ(g_setup.presetInstallDir, "C:\\QZ\\B");
        EXPECT_EQ(g_setup.answers[SETUP_ASK_NEWER_FILE], SETUP_ANSWER_NO);
        // Only the file holds -silent and -services, so these two checks show that it was read and
        // not merely overruled.
        EXPECT_EQ(g_setup.unattended, 1);
        EXPECT_EQ(g_setup.presetServices, 1);
        EXPECT_EQ(g_setup.answersPath, file);
    }
    // What does not go together is judged on the file and the line as one.
    writeFile(file, "-remove\r\n");
    // The refusal below is compared in English, and the fresh state has dropped the fixture's
    // setting.
    freshSetupState();
    g_setup.english = 1;
    EXPECT_EQ(parseLine({"-answers=" + file, "-dir=C:\\QZ\\B"}), 0);
    EXPECT_EQ(refusal(), "-remove does not go with -dir, -components or -services.");
}

TEST_F(AnswerFile, FileThatCannotBeTakenIsRefused)
{
    std::string big = dir_ + "\\big.txt", missing = dir_ + "\\missing.txt", fits = dir_ + "\\fits.txt";
    // With N as the limit, the comment line takes 1 + (N - 12) + 2 = N - 9 bytes. The 9 bytes of
    // "-silent" and its line end bring `fits` to exactly N; three more for ";" and its line end
    // bring `big` to N + 3.
    std::string longComment = ";" + std::string(SETUP_ANSWER_FILE_BYTES - 12, 'x') + "\r\n";
    writeFile(fits, longComment + "-silent\r\n"); // the limit itself
    writeFile(big, longComment + "-silent\r\n;\r\n");
    struct Case {
        std::string file;
        std::string refusal;
    } cases[] = {
        {fits, "<taken>"},
        {big, "The answer file in '-answers=" + big + "' is larger than " + std::to_string(SETUP_ANSWER_FILE_BYTES) +
                  " bytes."},
        {missing, "The answer file in '-answers=" + missing + "' cannot be read."},
        {dir_, "The answer file in '-answers=" + dir_ + "' cannot be read."},
    };
    for (const Case& c : cases) {
        freshSetupState();
        g_setup.english = 1;
        EXPECT_EQ(parseLine({"-answers=" + c.file, "-en"}), c.refusal == "<taken>" ? 1 : 0) << c.file;
        EXPECT_EQ(refusal(), c.refusal);
        // The -silent at the end of the file is the evidence: `unattended` is 1 only if the file
        // was read to its last line, and stays 0 when an oversized file is refused, though the
        // same switch stands in it.
        EXPECT_EQ(g_setup.unattended, c.refusal == "<taken>" ? 1 : 0) << c.file;
    }
}

// The path is judged while the command line is parsed, before any work. A directory at the path
// counts as an existing file, and a switch that cannot go with saving is refused whether it stands
// before or after it.
TEST_F(AnswerFile, SavePathIsANewFileInADirectoryThere)
{
    std::string there = dir_ + "\\there.txt", fresh = dir_ + "\\new.txt", nowhere = dir_ + "\\none\\new.txt";
    touch(there);
    struct Case {
        std::vector<std::string> args;
        std::string refusal;
    } cases[] = {
        {{"-save-answers=" + fresh}, "<taken>"},
        {{"-save-answers=" + there}, "The file in '-save-answers=" + there +
                                         "' exists: the answers are written only into a new file."},
        {{"-save-answers=" + dir_}, "The file in '-save-answers=" + dir_ +
                                        "' exists: the answers are written only into a new file."},
        {{"-save-answers=" + nowhere}, "The directory of the file in '-save-answers=" + nowhere + "' does not exist."},
        {{"-save-answers=" + fresh, "-silent"},
         "'-save-answers=" + fresh + "' keeps the choices of the pages: it does not go with -silent."},
        {{"-niSRV01", "-save-answers=" + fresh},
         "'-save-answers=" + fresh + "' does not go with -ni: the directory of a network run is a share of its "
                                     "machine, which a replay elsewhere must not take."},
        {{"-save-answers=" + dir_ + "\\"}, "The path in '-save-answers=" + dir_ +
                                               "\\' is no full path (C:\\... or \\\\server\\share\\..., without . or .. "
                                               "and without * ? \" < > | / :)."},
    };
    for (const Case& c : cases) {
        freshSetupState();
        g_setup.english = 1;
        EXPECT_EQ(parseLine(c.args), c.refusal == "<taken>" ? 1 : 0) << c.args[0];
        EXPECT_EQ(refusal(), c.refusal);
    }
    EXPECT_FALSE(isFile(fresh)); // nothing is written before the run's end
}

// Answers are kept per question kind, not per text: "File a" and "File b" share one entry.
TEST_F(AnswerFile, UserAnswersAreKeptTheLastCounts)
{
    {
        // Each answerer lives in its own block, so the Yes one is gone before the No one starts.
        BoxAnswerer yes(IDYES);
        AskQuestion(SETUP_ASK_NEWER_FILE, "File a is newer", "", MB_YESNO);
        AskQuestion(SETUP_ASK_UPGRADE, "Upgrade?", "", MB_YESNO);
    }
    EXPECT_EQ(g_setup.userAnswers[SETUP_ASK_NEWER_FILE], SETUP_ANSWER_YES);
    EXPECT_EQ(g_setup.userAnswersDiffer[SETUP_ASK_NEWER_FILE], 0);
    {
        BoxAnswerer no(IDNO);
        AskQuestion(SETUP_ASK_NEWER_FILE, "File b is newer", "", MB_YESNO);
        AskQuestion(SETUP_ASK_UPGRADE, "Upgrade?", "", MB_YESNO);
    }
    EXPECT_EQ(g_setup.userAnswers[SETUP_ASK_NEWER_FILE], SETUP_ANSWER_NO);
    // The second answer replaced the first, and this mark is what remains of the disagreement; the
    // composed file turns it into a comment.
    EXPECT_EQ(g_setup.userAnswersDiffer[SETUP_ASK_NEWER_FILE], 1);
    // Yes to all is a Yes.
    setupSetQuestionHandler([](const char*, const char*) { return -1; });
    AskYesNoAll(SETUP_ASK_IN_USE, "Caption", "File c is in use");
    EXPECT_EQ(g_setup.userAnswers[SETUP_ASK_IN_USE], SETUP_ANSWER_YES);
    // The policy's answers are no user's.
    g_setup.unattended = 1;
    // Both questions asked here default to Yes under the policy, so a policy answer wrongly kept
    // as the user's would show as Yes instead of the default value.
    AskQuestion(SETUP_ASK_CREATE_DIR, "Create it?", "", MB_YESNO);
    AskYesNoAll(SETUP_ASK_STOP_SERVICES, "Caption", "Stop them?");
    EXPECT_EQ(g_setup.userAnswers[SETUP_ASK_CREATE_DIR], SETUP_ANSWER_DEFAULT);
    EXPECT_EQ(g_setup.userAnswers[SETUP_ASK_STOP_SERVICES], SETUP_ANSWER_DEFAULT);
}

// The lines of a composed answer file that are no comment.
std::vector<std::string> switchLines(const std::string& text)
{
    // Also checks the line ends on the way: each line must close with CR LF and hold no lone LF.
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "a line without CR LF";
        // Needed to end the loop: `npos` + 2 wraps round to 1, and the scan would start again near
        // the beginning.
        if (end == std::string::npos)
            break;
        std::string line = text.substr(at, end - at);
        EXPECT_EQ(line.find('\n'), std::string::npos);
        // For an empty line `line[0]` is the string's closing zero, so the line is kept and fails
        // the caller's comparison.
        if (line[0] != ';')
            out.push_back(line);
        at = end + 2;
    }
    return out;
}

TEST_F(AnswerFile, ComposedLinesReplayTheChoices)
{
    // A record with an empty name ends each list, hence the `{}` in last place.
    ComponentRecord list[4] = {componentRecord("Main", "", 1), componentRecord("Docs", "Docs", 0),
                               componentRecord("Tools", "Tools", 1), {}};
    ComponentRecord fixed[3] = {componentRecord("Docs", "Docs", 0), componentRecord("Base", "", 1), {}};
    fixed[1].selectable = 0; // always installed: named, so that the replay chooses no other
    ComponentRecord none[2] = {componentRecord("Docs", "Docs", 0), {}};
    // Zero in `asked` stands for a question that was not answered, and such a question gets no
    // line.
    unsigned char asked[SETUP_QUESTION_COUNT] = {}, differ[SETUP_QUESTION_COUNT] = {}, noneAsked[SETUP_QUESTION_COUNT] = {};
    asked[SETUP_ASK_NEWER_FILE] = SETUP_ANSWER_NO;
    differ[SETUP_ASK_NEWER_FILE] = 1;
    asked[SETUP_ASK_CREATE_DIR] = SETUP_ANSWER_YES;
    asked[SETUP_ASK_STOP_RETRY] = SETUP_ANSWER_YES;    // no switch: not written
    asked[SETUP_ASK_FULL_REMOVAL] = SETUP_ANSWER_YES;  // -remove=full's
    struct Case {
        // The expected lines show how the values act: a second value of 1 yields -dir and the
        // components, 2 yields -remove, 0 neither. A fifth value of 0 leaves out -services even
        // where the sixth is 1. The closing backslash of the directory is dropped.
        SetupChoices choices;
        std::vector<std::string> lines;
        const char* comment; // a comment line the file must hold
    } cases[] = {
        {{0, 1, "C:\\Plant\\QZ Server\\", list, 1, 0, 0, asked, differ, "QZ SCADA Server", MAKELONG(3, 2)},
         {"-dir=C:\\Plant\\QZ Server", "-components=Main,Tools", "-services=no", "-createdir=yes", "-newer=no"},
         "; -newer was answered both ways; the last answer is kept:"},
        {{SETUP_EXIT_CANCELLED, 0, "", list, 1, 1, 0, asked, noneAsked, 0, 0}, {"-createdir=yes", "-newer=no"},
         "; It did not end with 0: below are the choices it made before it ended."},
        {{0, 2, "", 0, 1, 0, 1, noneAsked, noneAsked, 0, 0}, {"-remove=full"}, 0},
        {{SETUP_EXIT_UNINSTALL_STOPPED, 2, "", 0, 1, 0, 0, noneAsked, noneAsked, 0, 0}, {"-remove"}, 0},
        {{0, 1, "D:\\QZ\\", fixed, 1, 1, 0, noneAsked, noneAsked, 0, 0}, {"-dir=D:\\QZ", "-components=Base", "-services=yes"}, 0},
        {{0, 1, "D:\\QZ", none, 0, 1, 0, noneAsked, noneAsked, 0, 0}, {"-dir=D:\\QZ"},
         "; No component was chosen: -components cannot say so, a replay takes the page's first choice."},
    };
    for (const Case& c : cases) {
        char text[4096];
        ASSERT_EQ(setupComposeAnswers(&c.choices, text, sizeof text), 1);
        std::string composed = text;
        // The version carries the major number in its high word: `MAKELONG(3, 2)` reads as 2.3. A
        // null product leaves an empty name before "0.0".
        std::string product = c.choices.product ? formatted("%s 2.3", c.choices.product) : " 0.0";
        EXPECT_EQ(composed.find("; Setup answers of " + product + ";"), 0u) << composed;
        EXPECT_NE(composed.find(formatted("ended with code %d.\r\n", c.choices.exitCode)), std::string::npos);
        EXPECT_EQ(switchLines(composed), c.lines) << composed;
        if (c.comment) {
            EXPECT_NE(composed.find(std::string(c.comment) + "\r\n"), std::string::npos) << composed;
        }
        // The reader takes the file back whole.
        freshSetupState();
        g_setup.english = 1;
        setupForgetSwitchRefusal();
        // Closes the circle: whatever the composer writes, comments included, must pass the reader
        // without a refusal.
        EXPECT_EQ(setupParseAnswerText(text, strlen(text)), 1) << refusal();
    }
    // A text that does not fit is no text.
    char small[40];
    // The 40 bytes cannot hold even the heading, and the composer reports 0 instead of passing off
    // a cut text as complete.
    EXPECT_EQ(setupComposeAnswers(&cases[0].choices, small, sizeof small), 0);
}

TEST_F(AnswerFile, SavedIntoANewFileOnly)
{
    std::string path = dir_ + "\\saved.txt";
    strcpy(g_setup.saveAnswersPath, path.c_str());
    strcpy(g_setup.installDir, "C:\\QZ\\");
    // The fields set here stand in for a run that got as far as its work and ended with code 0.
    g_setup.workReached = 1;
    g_setup.userAnswers[SETUP_ASK_CREATE_DIR] = SETUP_ANSWER_YES;
    ASSERT_EQ(setupSaveAnswers(0), 1);
    std::string saved = wholeContentOf(path);
    EXPECT_EQ(switchLines(saved), (std::vector<std::string>{"-dir=C:\\QZ", "-createdir=yes"})) << saved;
    std::string log = setupLogPending();
    // The log repeats the switch lines as written, here without the closing backslash that
    // `installDir` has.
    EXPECT_NE(log.find("answers: -dir=C:\\QZ\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("answers: written to " + path), std::string::npos) << log;
    // A file that stands there by the end (made meanwhile) is left as it is, and told.
    {
        BoxAnswerer ok;
        // `saveAnswersPath` still names the file just written, so this second call meets an
        // existing one.
        EXPECT_EQ(setupSaveAnswers(0), 0);
        ASSERT_EQ(ok.boxes().size(), 1u);
        // 80 is the Windows error ERROR_FILE_EXISTS, which creating a file as new gives when the
        // name is taken.
        EXPECT_EQ(ok.boxes()[0].text.find("The answer file " + path + " cannot be written (80)"), 0u)
            << ok.boxes()[0].text;
    }
    EXPECT_EQ(wholeContentOf(path), saved);
    // Through a link to another directory nothing is written.
    std::string elsewhere = dir_ + "\\elsewhere", link = dir_ + "\\link";
    ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), 0));
    // Skipping leaves the body at once; the checks above have already run, and `TearDown` still
    // removes the folder.
    if (!plantUnixLink(elsewhere, link))
        GTEST_SKIP() << "no Unix links outside Wine";
    // No saved.txt exists in the linked directory, so an existing file cannot be the cause of the
    // refusal: only the link can.
    strcpy(g_setup.saveAnswersPath, (link + "\\saved.txt").c_str());
    {
        BoxAnswerer ok;
        EXPECT_EQ(setupSaveAnswers(0), 0);
        EXPECT_EQ(ok.boxes().size(), 1u);
    }
    // Looks through the directory's real name, where a write that followed the link would have
    // landed.
    EXPECT_FALSE(isFile(elsewhere + "\\saved.txt"));
    // Taken away by the kernel call before `TearDown` deletes the tree, because under Wine
    // deleting a link from the Windows side deletes its target.
    removeUnixLink(link);
}
} // namespace
