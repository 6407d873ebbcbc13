// The switches of the command line: what each stores, the values refused
// and the message naming them, the foreign installers' silent switches, the
// switches that do not go together, the help, and how start-up ends on them.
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
// Fixture that gives a test a fresh setup state, no remembered refusal and an empty log. The
// refusal and the log are cleared again afterwards, since both live outside the fixture and would
// otherwise reach the tests that run next; g_setup is left as the test made it, so a test that
// needs it fresh has to renew it first.
class Switches : public testing::Test {
protected:
    void SetUp() override
    {
        freshSetupState();
        setupForgetSwitchRefusal();
        setupLogReset();
    }
    void TearDown() override
    {
        setupForgetSwitchRefusal();
        setupLogReset();
    }
};

// Applied to a copy of the fresh state, so a case writes down only what differs from it. An empty
// one means that the command line leaves the compared fields as they were.
typedef std::function<void(SetupState&)> Expect;

// One command line with its outcome. A refusal and an expectation can stand together: switches
// that were taken still write their fields when another one on the same line is refused.
struct SwitchCase {
    std::vector<std::string> args;
    const char* refusal; // the English message, or null when every switch is taken
    Expect expect;       // what the switches change in a fresh state
};

// The fields that the switches write.
std::string switchFields(const SetupState& s)
{
    // Turns the fields into one text, so that a single comparison covers them and a failure prints
    // both states side by side. A field takes part in the comparison only if it is written here.
    // The run's language is not, which lets checkCases set it between the parse and the
    // comparison.
    std::string out = formatted("unattended=%d help=%d log=%s dir=%s components=%s services=%d removal=%d answers=",
                                s.unattended, s.helpAsked, s.logPath, s.presetInstallDir, s.presetComponents,
                                s.presetServices, s.presetRemoval);
    for (int q = 0; q < SETUP_QUESTION_COUNT; q++)
        out += std::to_string(s.answers[q]);
    out += formatted(" network=%d machine=%s instprep=%d nocopy=%d english=%d removal-enabled=%d", s.networkMode,
                     s.remoteMachine, s.runInstprep, s.noCopy, s.forceEnglish, s.removalEnabled);
    out += formatted(" verify=%d", s.verifyOnly);
    return out;
}

// Builds an argument array as main receives it, with the program's path first. The pointers lead
// into the caller's strings, so these must outlive the call. There is no closing null pointer
// after the last argument, as main would have; only the count bounds the array.
int parseLine(const std::vector<std::string>& args)
{
    std::vector<char*> argv{(char*)"C:\\qz\\setup.exe"};
    for (const std::string& a : args)
        argv.push_back((char*)a.c_str());
    return setupParseCommandLine((int)argv.size(), argv.data());
}

// Names the command line in a failure message. The brackets make empty arguments and blanks
// visible: {"-silent", "-ni"} becomes "[-silent] [-ni] ".
std::string label(const std::vector<std::string>& args)
{
    std::string out;
    for (const std::string& a : args)
        out += "[" + a + "] ";
    return out;
}

// Runs a table of command lines, each from a fresh state, and compares three things: the parser's
// return value, the refusal's English text and the fields written. Nothing here forgets the
// refusal between two cases, so the table depends on freshSetupState or the parse itself dropping
// the one before.
void checkCases(const std::vector<SwitchCase>& cases)
{
    for (const SwitchCase& c : cases) {
        freshSetupState();
        // Copied before the parse, so that the expectation starts from the same defaults as the
        // parser does.
        SetupState expected = g_setup;
        if (c.expect)
            c.expect(expected);
        int taken = parseLine(c.args);
        // The language is set only after the parse, because the refusal's text is made when it is
        // asked for and not when the switch is read. Without this line the English texts of the
        // tables would depend on the language that the fresh state holds.
        g_setup.english = 1;
        const char* refusal = setupSwitchRefusal();
        EXPECT_EQ(taken, c.refusal ? 0 : 1) << label(c.args);
        // A std::string must not be built from a null pointer, so "<taken>" stands for no refusal
        // on both sides. A failure then also shows plainly which side had none.
        EXPECT_EQ(std::string(refusal ? refusal : "<taken>"), std::string(c.refusal ? c.refusal : "<taken>"))
            << label(c.args);
        // Compared for refused lines too: a refused value must leave its field untouched, and the
        // switches beside it must still have been stored.
        EXPECT_EQ(switchFields(g_setup), switchFields(expected)) << label(c.args);
    }
}

// Second line of the unknown-switch message: unknown("-e") gives "Unknown switch '-e'." and, on
// the next line, "The switches: -help."
const char kHelpHint[] = "\nThe switches: -help.";

std::string unknown(const std::string& argument) { return "Unknown switch '" + argument + "'." + kHelpHint; }
// The message shows the form that would be taken in place of the value: badValue("-remove=all",
// "-remove[=full]") gives "Wrong value in '-remove=all': -remove[=full]."
std::string badValue(const std::string& argument, const char* form)
{
    return "Wrong value in '" + argument + "': " + form + ".";
}
// One text serves several faults of a path: a relative one, a drive without a backslash after it,
// "." or ".." as a name, a forbidden character, and for -log a path that ends in a backslash and
// so names no file.
std::string notFullPath(const std::string& argument)
{
    return "The path in '" + argument +
           "' is no full path (C:\\... or \\\\server\\share\\..., without . or .. and without * ? \" < > | / :).";
}
std::string logThere(const std::string& argument)
{
    return "What '" + argument +
           "' names is there already: the log is written into a new file only; this run's log is in the default "
           "place.";
}
// The argument is repeated in the letter case it was typed in, although the switch is recognised
// in either case.
std::string foreign(const std::string& argument)
{
    return "'" + argument + "' is a switch of another installer: this setup runs without windows with -silent.";
}

// Keeps the message texts alive for the table, which holds pointers.
const char* keep(const std::string& text)
{
    static std::vector<std::string>* texts = new std::vector<std::string>;
    texts->push_back(text);
    return texts->back().c_str();
}

TEST_F(Switches, FlagsAndTheExistingSwitches)
{
    // Flags match in either letter case but only by their whole name: "-e" is no short form of
    // -en, and "-ipx" is not -ip with something after it. An unknown argument with a dash is
    // refused, while one with a slash is ignored unless it is a known silent switch of another
    // installer, so "/silentx" passes.
    checkCases({
        {{"-silent"}, 0, [](SetupState& s) { s.unattended = 1; }},
        {{"-SILENT"}, 0, [](SetupState& s) { s.unattended = 1; }},
        {{"-?"}, 0, [](SetupState& s) { s.helpAsked = 1; }},
        {{"-Help"}, 0, [](SetupState& s) { s.helpAsked = 1; }},
        {{"-ip", "-NC", "-En", "-nR"}, 0,
         [](SetupState& s) { s.runInstprep = s.noCopy = s.forceEnglish = 1, s.removalEnabled = 0; }},
        {{"C:\\qz\\other.exe", "en", "", "/en", "/?", "/Sx", "/silentx"}, 0, 0}, // no switches: ignored
        {{"-silent=yes"}, "The switch '-silent=yes' takes no value: -silent.", 0},
        {{"-ip=1"}, "The switch '-ip=1' takes no value: -ip.", 0},
        {{"-ipx"}, keep(unknown("-ipx")), 0},
        {{"-e"}, keep(unknown("-e")), 0},
        {{"-"}, keep(unknown("-")), 0},
        {{"--silent"}, keep(unknown("--silent")), 0},
        {{"-help=me"}, "The switch '-help=me' takes no value: -help.", 0},
    });
}

// "-ni" alone keeps its letter case; a machine's name follows it directly, so
// no switch may begin with it (the table's own check refuses such a name when
// the setup is built).
TEST_F(Switches, NetworkSwitchKeepsItsLetterCase)
{
    const char* niMessage = "Unknown switch '%s': network installation is -ni, in small letters.";
    // Whatever follows "-ni" is the machine's name, even when it looks like a switch: "-nisilent"
    // names the machine "silent" and does not make the run silent. The demand for a name under
    // -silent is judged on the whole line, and a later bare "-ni" does not wipe a name given
    // before, so "-niA -silent -ni" is taken with the machine "A".
    checkCases({
        {{"-ni"}, 0, [](SetupState& s) { s.networkMode = 1; }},
        {{"-nis"}, 0, [](SetupState& s) { s.networkMode = 1, strcpy(s.remoteMachine, "s"); }},
        {{"-nisilent"}, 0, [](SetupState& s) { s.networkMode = 1, strcpy(s.remoteMachine, "silent"); }},
        {{"-nihelp=x"}, 0, [](SetupState& s) { s.networkMode = 1, strcpy(s.remoteMachine, "help=x"); }},
        {{"-silent", "-niSRV"}, 0,
         [](SetupState& s) { s.unattended = s.networkMode = 1, strcpy(s.remoteMachine, "SRV"); }},
        {{"-NI"}, keep(formatted(niMessage, "-NI")), 0},
        {{"-Ni"}, keep(formatted(niMessage, "-Ni")), 0},
        {{"-nIsrv"}, keep(formatted(niMessage, "-nIsrv")), 0},
        {{"-silent", "-ni"}, "With -silent, -ni needs the machine's name: -niNAME.",
         [](SetupState& s) { s.unattended = s.networkMode = 1; }},
        {{"-niA", "-silent", "-ni"}, 0,
         [](SetupState& s) { s.unattended = s.networkMode = 1, strcpy(s.remoteMachine, "A"); }},
    });
}

TEST_F(Switches, ValuesTakenAndRefused)
{
    // The limit counts the closing backslash whether it is typed or not. The path has 3 + 515 =
    // 518 characters, so it is taken as it stands and also with a backslash, which makes 519. One
    // more letter also makes 519, but it would need a backslash as the 520th and is refused. The
    // message then shows the first 200 characters of the argument, "-dir=" among them.
    const std::string longestDir = "C:\\" + std::string(515, 'd'); // 519 with its backslash
    // A component name of 127 characters is taken. With 128 the argument is refused as a wrong
    // value, not as one that is too long, and is again cut to 200 characters in the message.
    const std::string name127(127, 'n');
    // The -log cases look at the real disk: C:\windows\win.ini and C:\Windows must exist on the
    // machine that runs the tests, and C:\logs\setup.log must not. Further down, "-remove" may
    // stand without a value, but "-remove=" is refused, because an equals sign promises one.
    checkCases({
        {{"-dir=C:\\QZ\\Server"}, 0, [](SetupState& s) { strcpy(s.presetInstallDir, "C:\\QZ\\Server"); }},
        {{"-DIR=\\\\srv\\share\\QZ\\"}, 0, [](SetupState& s) { strcpy(s.presetInstallDir, "\\\\srv\\share\\QZ\\"); }},
        {{"-dir=" + longestDir}, 0, [&](SetupState& s) { strcpy(s.presetInstallDir, longestDir.c_str()); }},
        {{"-dir=" + longestDir + "\\"}, 0,
         [&](SetupState& s) { strcpy(s.presetInstallDir, (longestDir + "\\").c_str()); }},
        {{"-dir=" + longestDir + "d"}, keep("The value of '" + ("-dir=" + longestDir + "d").substr(0, 200) +
                                           "' is too long."), 0},
        {{"-dir"}, "The switch '-dir' needs a value: -dir=PATH.", 0},
        {{"-dir="}, "The switch '-dir=' needs a value: -dir=PATH.", 0},
        {{"-dir=QZ\\Server"}, keep(notFullPath("-dir=QZ\\Server")), 0},
        {{"-dir=C:QZ"}, keep(notFullPath("-dir=C:QZ")), 0},
        {{"-dir=\\QZ"}, keep(notFullPath("-dir=\\QZ")), 0},
        {{"-dir=C:\\QZ\\..\\Windows"}, keep(notFullPath("-dir=C:\\QZ\\..\\Windows")), 0},
        {{"-dir=C:\\QZ\\.\\Server"}, keep(notFullPath("-dir=C:\\QZ\\.\\Server")), 0},
        {{"-dir=C:\\Q?Z"}, keep(notFullPath("-dir=C:\\Q?Z")), 0}, // also a character the code page lacks
        {{"-dir=C:\\QZ*"}, keep(notFullPath("-dir=C:\\QZ*")), 0},
        {{"-dir=C:/QZ"}, keep(notFullPath("-dir=C:/QZ")), 0},
        {{"-dir=C:\\QZ:stream"}, keep(notFullPath("-dir=C:\\QZ:stream")), 0},
        {{"-dir=\\\\?\\C:\\QZ"}, keep(notFullPath("-dir=\\\\?\\C:\\QZ")), 0},
        {{"-dir=\\\\.\\pipe\\x"}, keep(notFullPath("-dir=\\\\.\\pipe\\x")), 0},
        {{"-dir=\\\\\\srv"}, keep(notFullPath("-dir=\\\\\\srv")), 0},
        {{"-dir=C:\\Q\tZ"}, keep(notFullPath("-dir=C:\\Q\tZ")), 0},

        {{"-log=C:\\logs\\setup.log"}, 0, [](SetupState& s) { strcpy(s.logPath, "C:\\logs\\setup.log"); }},
        // What is there already (a file, a directory) is refused, and no -log= counts after it: the run's
        // log goes to the default place.
        {{"-log=C:\\windows\\win.ini"}, keep(logThere("-log=C:\\windows\\win.ini")), 0},
        {{"-log=C:\\Windows"}, keep(logThere("-log=C:\\Windows")), 0},
        {{"-log=C:\\logs\\setup.log", "-log=C:\\windows\\win.ini"}, keep(logThere("-log=C:\\windows\\win.ini")), 0},
        {{"-log=C:\\windows\\win.ini", "-log=C:\\logs\\setup.log"}, keep(logThere("-log=C:\\windows\\win.ini")), 0},
        {{"-log=C:\\logs\\"}, keep(notFullPath("-log=C:\\logs\\")), 0},
        {{"-log=setup.log"}, keep(notFullPath("-log=setup.log")), 0},
        {{"-Log"}, "The switch '-Log' needs a value: -log=PATH.", 0},

        {{"-components=Main"}, 0, [](SetupState& s) { strcpy(s.presetComponents, "Main"); }},
        {{"-components=Main,Bases,Docs_2.x-1"}, 0,
         [](SetupState& s) { strcpy(s.presetComponents, "Main,Bases,Docs_2.x-1"); }},
        {{"-components=" + name127}, 0, [&](SetupState& s) { strcpy(s.presetComponents, name127.c_str()); }},
        {{"-components=" + name127 + "n"},
         keep(badValue(("-components=" + name127 + "n").substr(0, 200), "-components=NAME[,NAME...]")), 0},
        {{"-components=Main,,Bases"}, keep(badValue("-components=Main,,Bases", "-components=NAME[,NAME...]")), 0},
        {{"-components=,Main"}, keep(badValue("-components=,Main", "-components=NAME[,NAME...]")), 0},
        {{"-components=Main,"}, keep(badValue("-components=Main,", "-components=NAME[,NAME...]")), 0},
        {{"-components=Main Bases"}, keep(badValue("-components=Main Bases", "-components=NAME[,NAME...]")), 0},
        {{"-components=Sec.*"}, keep(badValue("-components=Sec.*", "-components=NAME[,NAME...]")), 0},
        {{"-components"}, "The switch '-components' needs a value: -components=NAME[,NAME...].", 0},

        {{"-services=yes"}, 0, [](SetupState& s) { s.presetServices = 1; }},
        {{"-Services=NO"}, 0, [](SetupState& s) { s.presetServices = 0; }},
        {{"-services=maybe"}, keep(badValue("-services=maybe", "-services=yes|no")), 0},
        {{"-services=stop"}, keep(badValue("-services=stop", "-services=yes|no")), 0},

        {{"-remove"}, 0, [](SetupState& s) { s.presetRemoval = 1; }},
        {{"-remove=full"}, 0, [](SetupState& s) { s.presetRemoval = 2; }},
        {{"-REMOVE=Full"}, 0, [](SetupState& s) { s.presetRemoval = 2; }},
        {{"-remove=all"}, keep(badValue("-remove=all", "-remove[=full]")), 0},
        {{"-remove="}, "The switch '-remove=' needs a value: -remove[=full].", 0},
    });
}

TEST_F(Switches, AnswerSwitchForEachQuestionAnAdministratorDecides)
{
    // Pairs the switch with the question it answers. A new question for the administrator needs a
    // row here, or its switch stays outside the loop below.
    const struct {
        const char* name;
        SetupQuestion question;
    } answers[] = {
        {"-upgrade", SETUP_ASK_UPGRADE},         {"-data", SETUP_ASK_DATA},
        {"-stopservices", SETUP_ASK_STOP_SERVICES}, {"-programs", SETUP_ASK_PROGRAMS},
        {"-createdir", SETUP_ASK_CREATE_DIR},    {"-newer", SETUP_ASK_NEWER_FILE},
        {"-inuse", SETUP_ASK_IN_USE},
    };
    const struct {
        const char* value;
        SetupAnswer answer;
    } values[] = {{"yes", SETUP_ANSWER_YES}, {"NO", SETUP_ANSWER_NO}, {"Stop", SETUP_ANSWER_STOP}};
    // The loops give six cases for a question: three common answers, a wrong word, no value at
    // all, and "Restart". Seven questions make 42 cases, and the lines after the loops add eight
    // more.
    std::vector<SwitchCase> cases;
    for (const auto& a : answers) {
        for (const auto& v : values) {
            // The expectation runs later, inside checkCases, when this turn of the loop is over.
            // It therefore captures copies of the question and the answer.
            SetupQuestion q = a.question;
            SetupAnswer answer = v.answer;
            cases.push_back({{std::string(a.name) + "=" + v.value}, 0, [=](SetupState& s) { s.answers[q] = answer; }});
        }
        // Only the in-use question also waits for the next restart.
        const char* form = a.question == SETUP_ASK_IN_USE ? "=yes|no|stop|restart" : "=yes|no|stop";
        // "default" is no answer that can be typed: leaving the switch out is the way to keep the
        // default.
        std::string bad = std::string(a.name) + "=default";
        cases.push_back({{bad}, keep(badValue(bad, keep(std::string(a.name) + form))), 0});
        cases.push_back({{a.name}, keep(std::string("The switch '") + a.name + "' needs a value: " + a.name +
                                        form + "."),
                         0});
        // The same word has two outcomes: -inuse stores it, while the other six questions refuse
        // it with the form that does not offer restart.
        std::string restart = std::string(a.name) + "=Restart";
        if (a.question == SETUP_ASK_IN_USE)
            cases.push_back({{restart}, 0, [](SetupState& s) { s.answers[SETUP_ASK_IN_USE] = SETUP_ANSWER_RESTART; }});
        else
            cases.push_back({{restart}, keep(badValue(restart, keep(std::string(a.name) + form))), 0});
    }
    // The retries and the full removal's question have no switch of their own.
    for (const char* none : {"-stopretry=yes", "-renameretry=yes", "-fullremoval=yes"})
        cases.push_back({{none}, keep(unknown(none)), 0});
    // A later answer replaces an earlier one.
    cases.push_back({{"-newer=yes", "-newer=no"}, 0, [](SetupState& s) { s.answers[SETUP_ASK_NEWER_FILE] = 2; }});
    // Going back to an older version is no question: yes or no, no stop.
    cases.push_back({{"-downgrade=YES"}, 0, [](SetupState& s) { s.presetDowngrade = 1; }});
    cases.push_back({{"-downgrade=yes", "-downgrade=no"}, 0, 0});
    cases.push_back({{"-downgrade=stop"}, keep(badValue("-downgrade=stop", "-downgrade=yes|no")), 0});
    cases.push_back({{"-downgrade"}, "The switch '-downgrade' needs a value: -downgrade=yes|no.", 0});
    checkCases(cases);
}

TEST_F(Switches, ForeignSilentSwitchesNameOurs)
{
    std::vector<SwitchCase> cases;
    // Both letter cases and both leading characters are tried. "-s" and "-q" belong here as well:
    // they are refused with the hint to -silent and are not read as a short form of it.
    for (const char* f : {"/S", "/s", "/SILENT", "/silent", "/VerySilent", "/q", "/QN", "/quiet", "/Passive",
                          "/D=C:\\QZ", "/d=C:\\QZ", "-s", "-q", "-qn", "-quiet", "-VERYSILENT", "-passive"})
        cases.push_back({{f}, keep(foreign(f)), 0});
    // Refused wherever they stand; -silent among them still keeps the run windowless.
    cases.push_back({{"-silent", "/S", "/D=C:\\QZ"}, keep(foreign("/S")), [](SetupState& s) { s.unattended = 1; }});
    checkCases(cases);
}

TEST_F(Switches, CombinationsAndTheFirstRefusal)
{
    // Which switches go together is judged after the whole line is read, so -remove is refused
    // beside -services whether it stands before or after it, and both fields are written all the
    // same. The answers to questions do not clash with a removal: "-remove=full" with "-data=no"
    // is taken.
    checkCases({
        {{"-silent", "-dir=C:\\QZ", "-components=Main,Docs", "-services=no", "-newer=stop", "-log=C:\\l.log", "-en"},
         0,
         [](SetupState& s) {
             s.unattended = s.forceEnglish = 1;
             strcpy(s.presetInstallDir, "C:\\QZ");
             strcpy(s.presetComponents, "Main,Docs");
             s.presetServices = 0;
             s.answers[SETUP_ASK_NEWER_FILE] = SETUP_ANSWER_STOP;
             strcpy(s.logPath, "C:\\l.log");
         }},
        {{"-silent", "-remove=full", "-data=no"}, 0,
         [](SetupState& s) { s.unattended = 1, s.presetRemoval = 2, s.answers[SETUP_ASK_DATA] = SETUP_ANSWER_NO; }},
        {{"-remove", "-dir=C:\\QZ"}, "-remove does not go with -dir, -components or -services.",
         [](SetupState& s) { s.presetRemoval = 1, strcpy(s.presetInstallDir, "C:\\QZ"); }},
        {{"-components=Main", "-remove=full"}, "-remove does not go with -dir, -components or -services.",
         [](SetupState& s) { s.presetRemoval = 2, strcpy(s.presetComponents, "Main"); }},
        {{"-services=yes", "-remove"}, "-remove does not go with -dir, -components or -services.",
         [](SetupState& s) { s.presetRemoval = 1, s.presetServices = 1; }},
        {{"-nr", "-remove"}, "-remove does not go with -nr.",
         [](SetupState& s) { s.presetRemoval = 1, s.removalEnabled = 0; }},
        // Every argument is read (so -silent after a bad one still counts); the first refusal is told.
        {{"-bogus", "-dir=x", "-silent"}, keep(unknown("-bogus")), [](SetupState& s) { s.unattended = 1; }},
        {{"-services=on", "-bogus"}, keep(badValue("-services=on", "-services=yes|no")), 0},
    });
}

// -verify reads and tells: with the switches that say how, never with one
// that chooses a change (the first such is named).
TEST_F(Switches, VerifyGoesOnlyWithTheSwitchesThatTell)
{
    // Builds the refusal with the argument as it was typed, value included, so "-newer=yes" is
    // named whole and not just as -newer.
    auto beside = [](const char* argument) {
        return keep(std::string("-verify does not go with '") + argument +
                    "': it compares and changes nothing (with -silent, -log, -en and -ni only).");
    };
    // In the last of these lines two rules are broken at once. The clash of -nr with -remove is
    // the one told, so that rule has to be judged before the one for -verify.
    std::vector<SwitchCase> cases = {
        {{"-verify"}, 0, [](SetupState& s) { s.verifyOnly = 1; }},
        {{"-silent", "-VERIFY", "-log=C:\\v.log", "-en", "-niSRV"}, 0,
         [](SetupState& s) {
             s.verifyOnly = s.unattended = s.forceEnglish = s.networkMode = 1;
             strcpy(s.logPath, "C:\\v.log");
             strcpy(s.remoteMachine, "SRV");
         }},
        {{"-verify=yes"}, "The switch '-verify=yes' takes no value: -verify.", 0},
        {{"-nr", "-remove", "-verify"}, "-remove does not go with -nr.",
         [](SetupState& s) { s.presetRemoval = 1, s.removalEnabled = 0, s.verifyOnly = 1; }},
    };
    const struct {
        const char* argument;
        Expect expect;
    } refused[] = {
        {"-remove", [](SetupState& s) { s.presetRemoval = 1; }},
        {"-remove=full", [](SetupState& s) { s.presetRemoval = 2; }},
        {"-dir=C:\\QZ", [](SetupState& s) { strcpy(s.presetInstallDir, "C:\\QZ"); }},
        {"-components=Main", [](SetupState& s) { strcpy(s.presetComponents, "Main"); }},
        {"-services=no", [](SetupState& s) { s.presetServices = 0; }},
        {"-nr", [](SetupState& s) { s.removalEnabled = 0; }},
        {"-nc", [](SetupState& s) { s.noCopy = 1; }},
        {"-ip", [](SetupState& s) { s.runInstprep = 1; }},
        {"-newer=yes", [](SetupState& s) { s.answers[SETUP_ASK_NEWER_FILE] = SETUP_ANSWER_YES; }},
    };
    // The changing switch stands before -verify on the line, so the clash cannot be found by
    // looking only at what follows -verify. The row's own change is applied first, then the two
    // flags that these lines have in common.
    for (const auto& r : refused) {
        Expect expect = r.expect;
        cases.push_back({{"-silent", r.argument, "-verify"}, beside(r.argument), [=](SetupState& s) {
                             expect(s);
                             s.unattended = s.verifyOnly = 1;
                         }});
    }
    checkCases(cases);
}

// A path that Windows would read as another place, or that depends on where
// it is read, is refused with the value and the reason; the names that only
// look like such a one are taken.
TEST_F(Switches, PathsThatNameAnotherPlaceAreRefusedWithTheReason)
{
    const char* trailing = "a name in it ends with a dot or a blank, which Windows drops";
    // A device's name counts in either letter case, as a folder or as the last name, and also with
    // an extension, even with a blank before the dot as in "PRN .log". The whole name up to there
    // must match: COM10, CONSOLE, LPT and NULL are ordinary names and are taken.
    const char* device = "a name in it is a device's (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, also with an "
                         "extension)";
    const char* variable = "it holds a '%', which is not replaced by an environment variable here";
    // The two backslashes that open a share's path do not count as doubled; a second pair further
    // on does, and so does a pair at the very end.
    const char* doubled = "it holds two backslashes in a row";
    struct {
        const char* argument;
        const char* reason; // null: the older text of a path that is no full path; "": taken
    } cases[] = {
        {"-dir=C:\\QZ\\Server.", trailing},
        {"-dir=C:\\QZ.\\Server", trailing},
        {"-dir=C:\\QZ\\Server ", trailing},
        {"-dir=C:\\QZ \\Server\\", trailing},
        {"-dir=\\\\srv\\share.\\QZ", trailing},
        {"-dir=C:\\%WINDIR%\\QZ", variable},
        {"-dir=C:\\QZ%1", variable},
        {"-dir=C:\\QZ\\\\Server", doubled},
        {"-dir=C:\\\\QZ", doubled},
        {"-dir=\\\\srv\\\\share\\QZ", doubled},
        {"-dir=C:\\QZ\\Server\\\\", doubled},
        {"-dir=C:\\NUL", device},
        {"-dir=C:\\con\\x", device},
        {"-dir=C:\\QZ\\COM1", device},
        {"-dir=C:\\QZ\\lpt9\\", device},
        {"-dir=C:\\QZ\\aux.txt", device},
        {"-dir=C:\\PRN .log\\QZ", device},
        {"-dir=\\\\srv\\share\\CON", device},
        {"-log=C:\\logs\\nul.log", device},
        {"-log=C:\\logs.\\setup.log", trailing},
        {"-dir=%WINDIR%", 0},
        {"-dir=%WINDIR%\\QZ", 0},
        {"-dir=CON\\x", 0},
        {"-dir=COM1", 0},
        {"-dir=aux.txt", 0},
        {"-dir=C:", 0},
        {"-dir=C:QZ\\Server", 0},
        {"-dir=C:\\QZ.old\\Server", ""},
        {"-dir=C:\\QZ\\.Server", ""},
        {"-dir=C:\\COM10\\CONSOLE\\LPT", ""},
        {"-dir=C:\\NULL\\QZ", ""},
        {"-dir=\\\\srv\\share\\QZ\\", ""},
        {"-dir=C:\\", ""}, // a root, refused with the system's folders once the target is known
    };
    // The test for a full path comes before the finer reasons. "-dir=%WINDIR%\QZ" therefore gets
    // the text about full paths although it holds a '%', while "-dir=C:\%WINDIR%\QZ" gets the
    // reason about the variable.
    for (const auto& c : cases) {
        freshSetupState();
        setupForgetSwitchRefusal();
        int taken = parseLine({c.argument});
        g_setup.english = 1;
        const char* refusal = setupSwitchRefusal();
        // The reason has three meanings: null picks the text about full paths, an empty one means
        // that the path is taken, and a filled one is set into the message about a refused path.
        std::string expected = !c.reason    ? notFullPath(c.argument)
                               : c.reason[0] ? formatted("The path in '%s' is refused: %s.", c.argument, c.reason)
                                             : "<taken>";
        // Only a reason that is present but empty makes the right side true. The rows with null
        // and those with a text both expect 0 from the parser.
        EXPECT_EQ(taken, c.reason && !c.reason[0]) << c.argument;
        EXPECT_EQ(std::string(refusal ? refusal : "<taken>"), expected);
    }
    // The first refused path is the one told, with its own reason.
    freshSetupState();
    setupForgetSwitchRefusal();
    // Both paths are bad for different reasons, a device's name and a name ending in a dot, so the
    // text shows which one was kept. Russian is chosen after the parse, and the reason inside the
    // message must follow it too.
    parseLine({"-dir=C:\\QZ\\NUL", "-log=C:\\logs.\\x.log"});
    g_setup.english = 0;
    EXPECT_STREQ(setupSwitchRefusal(), "Путь в '-dir=C:\\QZ\\NUL' недопустим: имя в нём - имя устройства (CON, PRN, "
                                       "AUX, NUL, COM1-COM9, LPT1-LPT9, также с расширением).");
}

TEST_F(Switches, RefusalFollowsTheRunsLanguage)
{
    // "-en" stands after the refused switch and still decides the language of its message.
    // setupChooseLanguage has to come after the parse, since only then is the wish for English
    // known.
    parseLine({"-bogus", "-en"});
    setupChooseLanguage();
    EXPECT_STREQ(setupSwitchRefusal(), unknown("-bogus").c_str());
    freshSetupState();
    parseLine({"/S"});
    g_setup.english = 0;
    EXPECT_STREQ(setupSwitchRefusal(), "'/S' - ключ другой программы установки: без окон эта программа установки "
                                       "работает с ключом -silent.");
    // A refused argument is named in full up to 200 characters.
    freshSetupState();
    // The argument has 301 characters; the message keeps the dash and the first 199 letters.
    std::string longArgument = "-" + std::string(300, 'x');
    parseLine({longArgument});
    g_setup.english = 1;
    EXPECT_EQ(std::string(setupSwitchRefusal()), unknown(longArgument.substr(0, 200)));
}

// What the help lists is what the parser takes: every form it shows is taken.
TEST_F(Switches, HelpListsTheSwitchesItTakes)
{
    for (int english : {1, 0}) {
        freshSetupState();
        g_setup.english = english;
        std::string help = setupSwitchHelp();
        EXPECT_EQ(help.find(english ? "The switches of the setup" : "Ключи программы установки"), 0u) << help;
        int forms = 0;
        // Walks from one line break to the next, so the heading, which has none before it, is left
        // out. The check against the size ends the loop at a line break that closes the text.
        for (size_t at = help.find('\n'); at != std::string::npos && at + 1 < help.size(); at = help.find('\n', at + 1)) {
            // On a last line without a line break, find gives npos and the length becomes huge;
            // substr then cuts it off at the end of the text.
            std::string line = help.substr(at + 1, help.find('\n', at + 1) - at - 1);
            if (line.empty() || line[0] != '-')
                continue;
            // Three blanks part the form from its explanation, and ", " parts two spellings of one
            // switch. "-help, -?" is thus tried as "-help".
            std::string form = line.substr(0, line.find("   "));
            std::string first = form.substr(0, form.find(", "));
            // A form of the list, its placeholders filled in the way a user would.
            std::string sample = first;
            // A placeholder is replaced only where the form ends with it: "-niNAME" becomes
            // "-niSRV", "-inuse=yes|no|stop|restart" becomes "-inuse=restart", and
            // "-remove[=full]" loses its optional part. A form with a new placeholder needs an
            // entry here, or it is tried with the placeholder as its value.
            for (auto [placeholder, value] : std::vector<std::pair<std::string, std::string>>{
                     {"=PATH", "=C:\\QZ\\a.log"}, {"=NAME[,NAME...]", "=Main,Docs"}, {"[=full]", ""},
                     {"=yes|no|stop|restart", "=restart"}, {"=yes|no|stop", "=stop"}, {"=yes|no", "=yes"}, {"NAME", "SRV"}, {"ИМЯ", "SRV"}})
                if (sample.size() >= placeholder.size() &&
                    sample.compare(sample.size() - placeholder.size(), placeholder.size(), placeholder) == 0)
                    sample = sample.substr(0, sample.size() - placeholder.size()) + value;
            // The forms go one by one into the same state without being reset. That works because
            // setupParseOption judges a single argument: -remove, -nr and -verify are all taken
            // here, though a whole command line with them would be refused.
            setupForgetSwitchRefusal();
            EXPECT_EQ(setupParseOption(sample.c_str()), 1) << line << " as " << sample;
            forms++;
        }
        // The count keeps the loop from passing on a help text in which it found nothing, and it
        // has to change together with the list of switches.
        EXPECT_EQ(forms, 23) << help; // -help, -silent, 5 choices, 7 answers, -downgrade, -ip -nc -ni -en -nr -verify, 2 answer files
        // The form must open a line and be followed by the three blanks that the loop above cuts
        // at. These forms are the same in both languages.
        for (const char* form : {"-help, -?", "-silent", "-dir=PATH", "-remove[=full]", "-inuse=yes|no|stop|restart", "-nr"})
            EXPECT_NE(help.find(std::string("\n") + form + "   "), std::string::npos) << form;
    }
}

TEST_F(Switches, HelpIsTheOneBoxOrGoesToTheLog)
{
    // The result tells start-up whether to go on: 1 when no help was asked for, 0 when the help
    // was given and the run is to end.
    EXPECT_EQ(setupAnswerHelp(), 1); // not asked: nothing shown
    {
        g_setup.helpAsked = 1;
        g_setup.english = 1;
        BoxAnswerer answerer;
        EXPECT_EQ(setupAnswerHelp(), 0);
        EXPECT_EQ(boxLines(answerer.boxes()), std::vector<std::string>{std::string("SETUP: ") + setupSwitchHelp()});
        EXPECT_NE(std::string(setupLogPending()).find("box: SETUP | The switches of the setup"), std::string::npos)
            << "the box as every box of a run goes to its log";
    }
    // The request for help is still set from the block above; only the silent run is new. The
    // block has also ended the first answerer, so the second one sees just the boxes from here on.
    g_setup.unattended = 1;
    BoxAnswerer answerer;
    EXPECT_EQ(setupAnswerHelp(), 0);
    EXPECT_TRUE(answerer.boxes().empty());
    EXPECT_NE(std::string(setupLogPending()).find("-silent   no window at all"), std::string::npos)
        << setupLogPending();
}

// Start-up ends on a refused switch or the help before any step that looks
// at the machine: no running event, no unpack directory; the code box names
// the switch, in the log too, and with -silent there is no box.
TEST_F(Switches, StartupEndsBeforeItLooksAtAnything)
{
    // A refusal outweighs the help: with both on one line the exit code and the box are those of
    // the refusal. The rows that expect a box carry -en, so that its text does not depend on the
    // machine's language; the silent row without it is checked by its code and log.
    const struct {
        std::vector<std::string> args;
        int code;
        std::vector<std::string> boxes;
    } cases[] = {
        {{"-bogus", "-en"}, SETUP_EXIT_SWITCH_REFUSED, {"SETUP: Setup error 120\n" + unknown("-bogus")}},
        {{"-en", "/VERYSILENT"}, SETUP_EXIT_SWITCH_REFUSED, {"SETUP: Setup error 120\n" + foreign("/VERYSILENT")}},
        {{"-en", "-help", "-services=maybe"}, SETUP_EXIT_SWITCH_REFUSED,
         {"SETUP: Setup error 120\n" + badValue("-services=maybe", "-services=yes|no")}},
        {{"-bogus", "-silent"}, SETUP_EXIT_SWITCH_REFUSED, {}},
        {{"-en", "-?"}, SETUP_EXIT_HELP_SHOWN, {"SETUP: <help>"}},
        {{"-help", "-silent", "-en"}, SETUP_EXIT_HELP_SHOWN, {}},
    };
    // A run that ends this early still writes its log, at the exit.
    const std::string logDir = tempPath("qz_switch_logs");
    // The folder must be empty at the start, because -log refuses a file that exists. A log left
    // by an earlier run of the tests would turn the expected outcome into another refusal. For the
    // same reason each case gets a file of its own, run1.log, run2.log and so on.
    ASSERT_TRUE(freshFolder(logDir));
    int run = 0;
    for (const auto& c : cases) {
        freshSetupState();
        setupLogReset();
        const std::string logFile = logDir + "\\run" + std::to_string(++run) + ".log";
        std::vector<std::string> args = c.args;
        // Put last on purpose or not, it still has to be read after a refused switch, or the run's
        // log would not be found in this file below.
        args.push_back("-log=" + logFile);
        std::vector<char*> argv{(char*)"setup.exe"};
        for (const std::string& a : args)
            argv.push_back((char*)a.c_str());
        BoxAnswerer answerer;
        int code = setupStartup((int)argv.size(), argv.data());
        EXPECT_EQ(code, c.code) << label(c.args);
        EXPECT_EQ(g_setup.trademark, 0u) << label(c.args); // the steps after it did not run
        EXPECT_FALSE(g_setup.unpackDir[0]) << label(c.args);
        // Opening an event by its name gives null when nobody has created it. A setup that is
        // really running on the same machine would hold the event and make this check fail.
        HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, "QzServerSetupRunning");
        EXPECT_FALSE(event) << label(c.args);
        if (event)
            CloseHandle(event);
        // The exit shows the box with the code and writes the log file, so the boxes and the file
        // can be examined only after it, and the answerer has to exist until then.
        setupShutdown(code, 1);
        std::vector<std::string> expected = c.boxes;
        // The help's text is filled in only now, after start-up has chosen the language, so that
        // it is compared in the language in which it was shown.
        for (std::string& line : expected)
            if (line == "SETUP: <help>")
                line = std::string("SETUP: ") + setupSwitchHelp();
        EXPECT_EQ(boxLines(answerer.boxes()), expected) << label(c.args);
        std::string log = wholeContentOf(logFile);
        EXPECT_NE(log.find("exit: code " + std::to_string(c.code)), std::string::npos) << log;
        if (code == SETUP_EXIT_SWITCH_REFUSED) {
            // The log writes a line break inside a box's text as a backslash and an n, which is
            // what is searched for here. The text is in the log of the silent run too, though no
            // box was shown.
            EXPECT_NE(log.find(" 120\\n"), std::string::npos) << log; // the code box's text, in either language
        }
    }
}

// Calls the exit without any start-up before it: the refusal remembered by the parse is enough to
// fill the lines under the code.
TEST_F(Switches, RussianCodeBoxNamesTheSwitch)
{
    g_setup.english = 0;
    parseLine({"-bogus"});
    BoxAnswerer answerer;
    setupShutdown(SETUP_EXIT_SWITCH_REFUSED, 1);
    EXPECT_EQ(boxLines(answerer.boxes()),
              std::vector<std::string>{"SETUP: Ошибка программы установки 120\nНеизвестный ключ '-bogus'.\n"
                                       "Список ключей: -help."});
}
} // namespace
