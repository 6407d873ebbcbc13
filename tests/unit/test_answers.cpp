// The answer policy: every question kind under each answer a switch can give
// it, in an unattended run (no box; the policy's answer, the unanswered mark
// and the log line) and in an interactive one (the box as ever, the user's
// answer logged); the boxes that only tell; the retries that must end; the
// upgrade library's hand-over; the components that the switches name.
#include "support.h"
#include "boxes.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "engine/engine.h"
#include "base/paths.h"
#include "wizard/choices.h"
#include <gtest/gtest.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace {
class AnswerPolicy : public testing::Test {
protected:
    void SetUp() override
    {
        freshSetupState();
        g_setup.english = 1;
        setupLogReset();
    }
    void TearDown() override
    {
        setupLogReset();
        setupSetQuestionHandler(0);
    }
    static std::string log() { return setupLogPending(); }
};

// The texts of the log's lines that wait in memory, without their time.
std::vector<std::string> logLines()
{
    std::vector<std::string> lines;
    std::string all = setupLogPending();
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        std::string line = all.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line.size() > 24 ? line.substr(24) : line); // "YYYY-MM-DD HH:MM:SS.mmm "
        at = end == std::string::npos ? all.size() : end + 1;
    }
    return lines;
}

// The documented default of each question, and whether it asks to try again
// (a Yes then waits before it is given).
struct KindCase {
    SetupQuestion kind;
    const char* name;
    bool yesByDefault;
};
const KindCase kKinds[] = {
    {SETUP_ASK_UPGRADE, "upgrade", true},
    {SETUP_ASK_DATA, "data", true},
    {SETUP_ASK_STOP_SERVICES, "stop services", true},
    {SETUP_ASK_STOP_RETRY, "stop retry", false},
    {SETUP_ASK_PROGRAMS, "programs", false},
    {SETUP_ASK_CREATE_DIR, "create dir", true},
    {SETUP_ASK_NEWER_FILE, "newer file", false},
    {SETUP_ASK_IN_USE, "in use", false},
    {SETUP_ASK_RENAME_RETRY, "rename retry", false},
    {SETUP_ASK_FULL_REMOVAL, "full removal", false}, // yes only for a full removal: below
};
static_assert(sizeof kKinds / sizeof kKinds[0] == SETUP_QUESTION_COUNT, "every question has its case");

const SetupAnswer kAnswers[] = {SETUP_ANSWER_DEFAULT, SETUP_ANSWER_YES, SETUP_ANSWER_NO, SETUP_ANSWER_STOP};
const char* const kAnswerNames[] = {"default", "yes", "no", "stop"};

// Unattended: no box whatever the kind and the answer; Yes only for YES or a
// default of Yes; STOP answers No and marks the run; one log line each.
TEST_F(AnswerPolicy, UnattendedRunAnswersEveryKindWithoutABox)
{
    for (const KindCase& k : kKinds) {
        for (int a = 0; a < 4; a++) {
            std::string label = std::string(k.name) + " / " + kAnswerNames[a];
            freshSetupState();
            setupLogReset();
            g_setup.unattended = 1;
            g_setup.answers[k.kind] = (unsigned char)kAnswers[a];
            bool yes = kAnswers[a] == SETUP_ANSWER_YES || (kAnswers[a] == SETUP_ANSWER_DEFAULT && k.yesByDefault);
            std::string text = "Question " + label + "?\nSecond line";
            BoxAnswerer boxes(IDYES);
            EXPECT_EQ(AskQuestion(k.kind, text.c_str(), "Caption", MB_YESNO | MB_ICONQUESTION), yes ? IDYES : IDNO)
                << label;
            EXPECT_EQ(boxes.boxes().size(), 0u) << label;
            EXPECT_EQ(g_setup.unanswered, kAnswers[a] == SETUP_ANSWER_STOP ? 1 : 0) << label;
            const char* word = kAnswers[a] == SETUP_ANSWER_STOP ? "stop" : yes ? "yes" : "no";
            EXPECT_EQ(logLines(), std::vector<std::string>{"question: Question " + label +
                                                           "?\\nSecond line | answer: " + word + " (policy)"})
                << label;
        }
    }
}

// Interactive: the switches' answers do not count; the box shows with its
// text, caption and buttons, the pressed button is the answer and is logged.
TEST_F(AnswerPolicy, InteractiveRunShowsTheBoxWhateverTheAnswers)
{
    for (const KindCase& k : kKinds) {
        for (int pressed : {IDYES, IDNO}) {
            freshSetupState();
            setupLogReset();
            for (unsigned char& answer : g_setup.answers)
                answer = SETUP_ANSWER_STOP;
            BoxAnswerer boxes(pressed);
            EXPECT_EQ(AskQuestion(k.kind, "Go on?", "Caption", MB_YESNO | MB_ICONQUESTION), pressed) << k.name;
            std::vector<SeenBox> seen = boxes.boxes();
            ASSERT_EQ(seen.size(), 1u) << k.name;
            EXPECT_EQ(boxLines(seen), std::vector<std::string>{"Caption: Go on?"}) << k.name;
            EXPECT_EQ(g_setup.unanswered, 0) << k.name;
            EXPECT_EQ(logLines(), std::vector<std::string>{std::string("question: Go on? | answer: ") +
                                                           (pressed == IDYES ? "yes" : "no") + " (user)"})
                << k.name;
        }
    }
}

// The full removal's data question says Yes by default only when the full
// removal was what the switches chose.
TEST_F(AnswerPolicy, FullRemovalDefaultFollowsTheChosenRemoval)
{
    g_setup.unattended = 1;
    for (int removal : {0, 1, 2}) {
        g_setup.presetRemoval = removal;
        EXPECT_EQ(setupDefaultAnswer(SETUP_ASK_FULL_REMOVAL), removal == 2 ? SETUP_ANSWER_YES : SETUP_ANSWER_NO)
            << removal;
        BoxAnswerer boxes(IDYES);
        EXPECT_EQ(AskQuestion(SETUP_ASK_FULL_REMOVAL, "Remove the data?", "", MB_YESNO), removal == 2 ? IDYES : IDNO)
            << removal;
        EXPECT_EQ(boxes.boxes().size(), 0u);
    }
}

// The Yes / No / Yes to all question: unattended, the handler is not asked
// (it would show the dialog) and the policy answers 1 or 0, never Yes to all.
TEST_F(AnswerPolicy, YesNoAllQuestionGoesToThePolicyUnattended)
{
    static int handed;
    handed = 0;
    setupSetQuestionHandler([](const char*, const char*) {
        handed++;
        return -1;
    });
    EXPECT_EQ(AskYesNoAll(SETUP_ASK_NEWER_FILE, "c", "Overwrite?"), -1);
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(logLines(), std::vector<std::string>{"question: Overwrite? | answer: yes to all (user)"});
    g_setup.unattended = 1;
    const struct {
        SetupAnswer answer;
        int result, unanswered;
    } cases[] = {{SETUP_ANSWER_DEFAULT, 0, 0}, {SETUP_ANSWER_YES, 1, 0}, {SETUP_ANSWER_NO, 0, 0},
                 {SETUP_ANSWER_STOP, 0, 1}};
    for (const auto& c : cases) {
        g_setup.answers[SETUP_ASK_NEWER_FILE] = (unsigned char)c.answer;
        g_setup.unanswered = 0;
        EXPECT_EQ(AskYesNoAll(SETUP_ASK_NEWER_FILE, "c", "Overwrite?"), c.result) << c.answer;
        EXPECT_EQ(g_setup.unanswered, c.unanswered) << c.answer;
    }
    EXPECT_EQ(handed, 1);
}

// A question that another party asks in its own windows: an interactive run
// asks nothing and goes on; an unattended one goes on only on a Yes.
TEST_F(AnswerPolicy, ConsentIsThePolicysOnlyUnattended)
{
    BoxAnswerer boxes(IDNO);
    g_setup.answers[SETUP_ASK_DATA] = SETUP_ANSWER_NO;
    EXPECT_EQ(AskPolicyConsent(SETUP_ASK_DATA, "Convert?"), 1);
    EXPECT_EQ(log(), "");
    g_setup.unattended = 1;
    EXPECT_EQ(AskPolicyConsent(SETUP_ASK_DATA, "Convert?"), 0);
    g_setup.answers[SETUP_ASK_DATA] = SETUP_ANSWER_DEFAULT;
    EXPECT_EQ(AskPolicyConsent(SETUP_ASK_DATA, "Convert?"), 1);
    g_setup.answers[SETUP_ASK_DATA] = SETUP_ANSWER_STOP;
    EXPECT_EQ(AskPolicyConsent(SETUP_ASK_DATA, "Convert?"), 0);
    EXPECT_EQ(g_setup.unanswered, 1);
    EXPECT_EQ(boxes.boxes().size(), 0u);
}

// A try-again question answered Yes by a switch comes back as long as the
// trouble lasts: the same question in a row gets SETUP_RETRY_ANSWERS Yes,
// each after a pause, then No; another question starts its own count.
TEST_F(AnswerPolicy, RetriesAnsweredYesComeToAnEnd)
{
    g_setup.unattended = 1;
    g_setup.answers[SETUP_ASK_IN_USE] = SETUP_ANSWER_YES;
    g_setup.answers[SETUP_ASK_NEWER_FILE] = SETUP_ANSWER_YES;
    DWORD started = GetTickCount();
    for (int i = 0; i < SETUP_RETRY_ANSWERS; i++)
        EXPECT_EQ(AskQuestion(SETUP_ASK_IN_USE, "File a is in use", "", MB_YESNO), IDYES) << i;
    EXPECT_GE(GetTickCount() - started, (DWORD)(SETUP_RETRY_ANSWERS * SETUP_RETRY_PAUSE_MS * 9 / 10));
    EXPECT_EQ(AskQuestion(SETUP_ASK_IN_USE, "File a is in use", "", MB_YESNO), IDNO);
    EXPECT_EQ(AskQuestion(SETUP_ASK_IN_USE, "File a is in use", "", MB_YESNO), IDNO);
    EXPECT_EQ(AskQuestion(SETUP_ASK_IN_USE, "File b is in use", "", MB_YESNO), IDYES);
    EXPECT_EQ(g_setup.unanswered, 0);
    // A question that is no retry is answered as often as it comes.
    for (int i = 0; i <= SETUP_RETRY_ANSWERS; i++)
        EXPECT_EQ(AskQuestion(SETUP_ASK_NEWER_FILE, "File c is newer", "", MB_YESNO), IDYES) << i;
}

// A box that only tells shows nothing unattended: it is logged, and a box
// with a choice gets the answer that goes no further.
TEST_F(AnswerPolicy, BoxesThatTellAreLoggedUnattended)
{
    g_setup.unattended = 1;
    const struct {
        UINT flags;
        int answer;
    } cases[] = {{MB_ICONERROR, IDOK},       {MB_OK | MB_ICONWARNING, IDOK}, {MB_YESNO | MB_ICONSTOP, IDNO},
                 {MB_OKCANCEL, IDCANCEL},    {MB_RETRYCANCEL, IDCANCEL},     {MB_YESNOCANCEL, IDNO},
                 {MB_ABORTRETRYIGNORE, IDABORT}};
    BoxAnswerer boxes(IDYES);
    for (const auto& c : cases)
        EXPECT_EQ(ShowBox("Disk full", "Error", c.flags, BOX_UNOWNED), c.answer) << c.flags;
    ReportError("Cannot copy");
    EXPECT_EQ(ShowBox(0, 0, MB_OK, BOX_OWNED), IDOK);
    EXPECT_EQ(boxes.boxes().size(), 0u);
    std::vector<std::string> lines;
    for (const auto& c : cases)
        lines.push_back(std::string("box: Error | Disk full | answer: ") + setupLogButtonName(c.answer) + " (policy)");
    lines.push_back("box: Installation error (). | Cannot copy | answer: OK (policy)");
    lines.push_back("box:  |  | answer: OK (policy)");
    EXPECT_EQ(logLines(), lines);
}

// The upgrade library may show windows of its own. Unattended, the policy's
// data answer decides before anything changes: Yes (the default) hands over
// without an owner window, No refuses the installation, STOP as No with the
// run marked; the library is not even loaded then.
TEST_F(AnswerPolicy, UpgradeLibraryIsHandedOverOnlyOnYes)
{
    std::string base = tempPath("qz_answers_upgrade");
    ASSERT_TRUE(freshFolder(base));
    std::string dir = base + "\\Prog\\";
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), 0));
    ASSERT_TRUE(WritePrivateProfileStringA("Info", "Version", "2.1", (dir + "velmserv.ini").c_str()));
    std::string calls = base + "\\calls.log";
    SetEnvironmentVariableA("QZSUPGR_LOG", calls.c_str());
    const struct {
        SetupAnswer answer;
        int result, unanswered;
        const char* check; // the library's check as it recorded it, or null
    } cases[] = {{SETUP_ANSWER_DEFAULT, 1, 0, "noowner"},
                 {SETUP_ANSWER_YES, 1, 0, "noowner"},
                 {SETUP_ANSWER_NO, 0, 0, 0},
                 {SETUP_ANSWER_STOP, 0, 1, 0}};
    for (const auto& c : cases) {
        freshSetupState();
        g_setup.english = 1;
        g_setup.windowsNt = 1;
        g_setup.unattended = 1;
        g_setup.packageVersion = 0x00020003;
        lstrcpyA(g_setup.installDir, dir.c_str());
        lstrcpyA(g_setup.upgradeDllPath, besideTests("qzsupgr.dll").c_str());
        g_setup.answers[SETUP_ASK_DATA] = (unsigned char)c.answer;
        DeleteFileA(calls.c_str());
        BoxAnswerer boxes(IDYES);
        EXPECT_EQ(instCheckPrevInstVersion(), c.result) << c.answer;
        EXPECT_EQ(g_setup.unanswered, c.unanswered) << c.answer;
        EXPECT_EQ(boxes.boxes().size(), 0u) << c.answer;
        std::string recorded;
        if (FILE* f = fopen(calls.c_str(), "r")) {
            char line[1024];
            while (fgets(line, sizeof line, f))
                recorded += line;
            fclose(f);
        }
        if (c.check)
            EXPECT_NE(recorded.find(std::string("setup_CheckUpdateId ") + c.check + " "), std::string::npos)
                << recorded;
        else
            EXPECT_EQ(recorded, "") << c.answer;
    }
    SetEnvironmentVariableA("QZSUPGR_LOG", 0);
    DeleteTree(base.c_str());
}

ComponentRecord component(const char* name, int selectable, int initiallyChecked)
{
    ComponentRecord c = {};
    lstrcpyA(c.name, name);
    c.selectable = selectable;
    c.initiallyChecked = initiallyChecked;
    c.selected = selectable ? 0 : 1;
    return c;
}

// The components that the switches name, by section name in any letter case;
// none named leaves the page's initial choice; a component that cannot be
// left out stays; an unknown name refuses the whole choice.
TEST_F(AnswerPolicy, PresetComponentsChooseBySectionName)
{
    const struct {
        const char* names;
        int known;
        std::vector<int> selected; // Main, Docs, Bases, Tools
    } cases[] = {
        {"", 1, {1, 1, 0, 1}},
        {"docs", 1, {1, 1, 0, 0}},
        {"Bases,TOOLS", 1, {1, 0, 1, 1}},
        {"Main", 1, {1, 0, 0, 0}},
        {"Docs,Extras", 0, {1, 1, 0, 0}},
        {"Docs,", 0, {1, 1, 0, 0}},
        {"Doc", 0, {1, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        ComponentRecord list[] = {component("Main", 0, 1), component("Docs", 1, 1), component("Bases", 1, 0),
                                  component("Tools", 1, 1), component("", 0, 0)};
        setupLogReset();
        EXPECT_EQ(guiChoosePresetComponents(list, c.names), c.known) << c.names;
        std::vector<int> selected;
        for (int i = 0; i < 4; i++)
            selected.push_back(list[i].selected);
        EXPECT_EQ(selected, c.selected) << c.names;
        EXPECT_EQ(log().find("component refused") != std::string::npos, !c.known) << c.names << log();
    }
}
} // namespace

namespace {
// The code of a run that did its work: the failures a run went on after
// come before what waits for the restart, and an interactive run keeps 0.
TEST(DoneExitCode, ErrorsThenRestartThenSuccess)
{
    const struct {
        int unattended, restartFiles, failures, code;
    } cases[] = {
        {1, 0, 0, 0},
        {1, 1, 0, SETUP_EXIT_RESTART_NEEDED},
        {1, 3, 0, SETUP_EXIT_RESTART_NEEDED},
        {1, 0, 1, SETUP_EXIT_INSTALLED_WITH_ERRORS},
        {1, 2, 1, SETUP_EXIT_INSTALLED_WITH_ERRORS},
        {0, 0, 0, 0},
        {0, 2, 0, 0},
        {0, 2, 1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(guiDoneExitCode(c.unattended, c.restartFiles, c.failures), c.code)
            << c.unattended << " " << c.restartFiles << " " << c.failures;
}

// A Yes to -inuse=restart's question is a retry: its tries are counted and end.
TEST_F(AnswerPolicy, RestartTriesAgainFirst)
{
    g_setup.unattended = 1;
    g_setup.answers[SETUP_ASK_IN_USE] = SETUP_ANSWER_RESTART;
    EXPECT_EQ(setupPolicyAnswer(SETUP_ASK_IN_USE), SETUP_ANSWER_YES);
    int yes = 0;
    for (int i = 0; i <= SETUP_RETRY_ANSWERS; i++)
        yes += AskQuestion(SETUP_ASK_IN_USE, "in use", "c", MB_YESNO) == IDYES;
    EXPECT_EQ(yes, SETUP_RETRY_ANSWERS);
    EXPECT_EQ(g_setup.unanswered, 0);
}
} // namespace
