// Setup driver: command line, language, identity resources, messages,
// progress, CRC-32 and the structured-exception guard.
#include "support.h"
#include "boxes.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/crc32.h"
#include "driver/driver.h"
#include <commctrl.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// The tests work on the global g_setup, so the fixture gives each one a fresh state; a switch,
// window handle or language set by one test would otherwise decide the result of the next.
class Driver : public testing::Test {
protected:
    void SetUp() override
    {
        freshSetupState();
    }
};

// The module is mapped as data: its resources can be read, but none of its code runs. The caller
// frees it. The check is an EXPECT because gtest's ASSERT macros cannot be used in a function that
// returns a value; after a failure the test goes on with a null module.
HMODULE loadResources(const char* dll)
{
    HMODULE module = LoadLibraryExA(dll, 0, LOAD_LIBRARY_AS_DATAFILE);
    EXPECT_TRUE(module) << dll;
    return module;
}

// One row: the arguments are parsed in order onto one reset state, and the other fields are what
// g_setup must hold after the last of them.
struct OptionCase {
    std::vector<const char*> args;
    int runInstprep, noCopy, networkMode, forceEnglish, removalEnabled;
    const char* remoteMachine;
    // Compared for each argument of the row, so a row cannot mix accepted and refused ones.
    int taken = 1; // what setupParseOption returns for each argument
};

// Letter case is free for -ip, -nc, -en and -nr, but network mode needs a lower-case "-ni". What
// follows "-ni" without a space is the machine name. Removal starts enabled, so -nr is the switch
// that turns a 1 into a 0.
const OptionCase kOptionCases[] = {
    {{"C:\\qz\\setup.exe"}, 0, 0, 0, 0, 1, ""},
    {{"-ip"}, 1, 0, 0, 0, 1, ""},
    {{"-IP"}, 1, 0, 0, 0, 1, ""},
    {{"-Nc"}, 0, 1, 0, 0, 1, ""},
    {{"-EN"}, 0, 0, 0, 1, 1, ""},
    {{"-NR"}, 0, 0, 0, 0, 0, ""},
    {{"-NI"}, 0, 0, 0, 0, 1, "", 0}, // refused: no network mode
    {{"-Ni"}, 0, 0, 0, 0, 1, "", 0},
    {{"-ni"}, 0, 0, 1, 0, 1, ""},
    {{"-nix"}, 0, 0, 1, 0, 1, "x"},
    {{"-niSRV01"}, 0, 0, 1, 0, 1, "SRV01"},
    {{"-en", "-ni"}, 0, 0, 1, 1, 1, ""},
    {{"-niA", "-en", "-niB"}, 0, 0, 1, 1, 1, "B"},
    {{"-niA", "-ni"}, 0, 0, 1, 0, 1, "A"}, // only a name replaces a name
    {{"/en", "en", ""}, 0, 0, 0, 0, 1, ""}, // no switches: ignored
    {{"-nr", "-ip", "unknown", "-nc"}, 1, 1, 0, 0, 0, ""},
};

TEST_F(Driver, OptionTable)
{
    for (const OptionCase& c : kOptionCases) {
        // Reset per row, not per argument: "-niA", "-en", "-niB" must add up to network mode,
        // forced English and the machine "B".
        setupResetState();
        std::string label;
        for (const char* a : c.args) {
            EXPECT_EQ(setupParseOption(a), c.taken) << a;
            label += std::string(a) + " ";
        }
        EXPECT_EQ(g_setup.runInstprep, c.runInstprep) << label;
        EXPECT_EQ(g_setup.noCopy, c.noCopy) << label;
        EXPECT_EQ(g_setup.networkMode, c.networkMode) << label;
        EXPECT_EQ(g_setup.forceEnglish, c.forceEnglish) << label;
        EXPECT_EQ(g_setup.removalEnabled, c.removalEnabled) << label;
        EXPECT_STREQ(g_setup.remoteMachine, c.remoteMachine) << label;
    }
}

TEST_F(Driver, MachineNameIsCutTo259Characters)
{
    // 300 letters follow the switch, so the last 41 must be dropped; with its terminating null the
    // kept name takes 260 characters.
    std::string arg = "-ni" + std::string(300, 'm');
    setupParseOption(arg.c_str());
    EXPECT_EQ(strlen(g_setup.remoteMachine), 259u);
}

// The runner starts this binary once in a Western and once in a Russian locale.
TEST_F(Driver, LanguageFollowsCodePageUnlessForced)
{
    // 1251 is the Cyrillic Windows code page. One run can check just one of the two outcomes.
    bool russianSystem = GetACP() == 1251;
    setupChooseLanguage();
    EXPECT_EQ(g_setup.english, russianSystem ? 0 : 1) << "code page " << GetACP();
    EXPECT_STREQ(AttentionCaption(), russianSystem ? "ВНИМАНИЕ!" : "ATTENTION!");
    EXPECT_STREQ(NetworkCaption(), russianSystem ? "Сетевая установка" : "Network setup");

    // The state is reset so that the first choice cannot carry over. The forced half tells
    // something new on a Russian system; on a Western one English is chosen anyway.
    setupResetState();
    setupParseOption("-en");
    setupChooseLanguage();
    EXPECT_EQ(g_setup.english, 1);
    EXPECT_STREQ(AttentionCaption(), "ATTENTION!");
}

// The module and language to read with, then the values that the three readers must leave in
// g_setup.
struct IdentityCase {
    const char* dll; // null: a module without identity resources
    int english;
    DWORD trademark;
    const char* name;
    std::string longName;
    const char* regBasePath;
};

TEST_F(Driver, IdentityResources)
{
    // Where a resource is absent the built-in defaults are expected, and the product names have
    // one per language. The odd module shows that this is settled value by value: its English
    // names are used, one without a terminator and one at 255 characters, while its Russian names,
    // trademark and registry path come out as the defaults.
    const IdentityCase cases[] = {
        {"identity_full.dll", 1, 0x01020304, "Full Short", "Full Long Name", "TestBase"},
        {"identity_full.dll", 0, 0x01020304, "Кратко", "Полное имя", "TestBase"},
        {0, 1, 0, "PN00", "PLN0", "ServerPath"},
        {0, 0, 0, "PNR0", "PLNR", "ServerPath"},
        {"identity_odd.dll", 1, 0, "NoTerminator", std::string(255, 'x'), "ServerPath"},
        {"identity_odd.dll", 0, 0, "PNR0", "PLNR", "ServerPath"},
    };
    for (const IdentityCase& c : cases) {
        // GetModuleHandleA adds no reference to kernel32.dll, so that module must not be freed
        // below; the one from loadResources must be.
        HMODULE module = c.dll ? loadResources(c.dll) : GetModuleHandleA("kernel32.dll");
        setupResetState();
        // The module and the language are inputs of the readers, so they are set after the reset
        // and before the first read.
        g_setup.moduleInstance = module;
        g_setup.english = c.english;
        setupReadTrademark();
        setupReadProductNames();
        setupReadRegBasePath();
        std::string label = std::string(c.dll ? c.dll : "no resources") + (c.english ? " en" : " ru");
        EXPECT_EQ(g_setup.trademark, c.trademark) << label;
        EXPECT_STREQ(g_setup.productName, c.name) << label;
        EXPECT_EQ(g_setup.productLongName, c.longName) << label;
        EXPECT_STREQ(g_setup.regBasePath, c.regBasePath) << label;
        if (c.dll)
            FreeLibrary(module);
    }
}

TEST_F(Driver, RegBasePathFromDescriptionOnceKnown)
{
    const std::string ini = tempPath("regbase_test.ini");
    struct {
        const char* content;
        const char* expected;
    } cases[] = {
        {"[Info]\r\nRegBasePath=FromIni\r\n", "FromIni"},
        {"[info]\r\nregbasepath=LowerCaseKeys\r\n", "LowerCaseKeys"},
        {"[Info]\r\nVersion=1.3\r\n", "ServerPath"}, // the resource is not asked once a description is known
        {"[Info]\r\nRegBasePath=RegBasePath\r\n", "RegBasePath"},
    };
    // This module does have a registry path, "TestBase" in the IdentityResources test. A result of
    // "ServerPath" for the description without the key therefore proves that the resource was
    // passed over.
    HMODULE module = loadResources("identity_full.dll");
    for (const auto& c : cases) {
        HANDLE file = CreateFileA(ini.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
        DWORD written;
        WriteFile(file, c.content, lstrlenA(c.content), &written, 0);
        // The file was opened with no sharing, so it must be closed before setupReadRegBasePath
        // can open it.
        CloseHandle(file);
        setupResetState();
        g_setup.moduleInstance = module;
        lstrcpyA(g_setup.descriptionIni, ini.c_str());
        setupReadRegBasePath();
        EXPECT_STREQ(g_setup.regBasePath, c.expected) << c.content;
    }
    FreeLibrary(module);
    DeleteFileA(ini.c_str());
}

TEST_F(Driver, ErrorBoxCaptionNamesTheProduct)
{
    struct {
        int english;
        const char* longName;
        const char* caption;
    } cases[] = {
        {1, "QZ SCADA Server", "Installation error (QZ SCADA Server)."},
        {0, "Сервер SCADA QZ", "Ошибка при установке Сервер SCADA QZ."},
    };
    for (const auto& c : cases) {
        g_setup.english = c.english;
        lstrcpyA(g_setup.productLongName, c.longName);
        // It must exist before the box is shown, to record and answer it. A new one per row keeps
        // the count at one.
        BoxAnswerer answer;
        ReportError("text\nsecond line");
        std::vector<SeenBox> seen = answer.boxes();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, c.caption);
        EXPECT_EQ(seen[0].text, "text\nsecond line");
    }
    // A long product name is cut so that the caption stays within 255 characters.
    g_setup.english = 1;
    memset(g_setup.productLongName, 'n', 255);
    g_setup.productLongName[255] = 0;
    BoxAnswerer answer;
    ReportError("x");
    ASSERT_EQ(answer.boxes().size(), 1u);
    // The opening "Installation error (" takes 20 characters, which leaves 255 - 20 = 235 for the
    // name; the last 20 letters and the closing ")." are lost.
    EXPECT_EQ(answer.boxes()[0].caption, "Installation error (" + std::string(235, 'n'));
}

TEST_F(Driver, AskUserReturnsTheAnswer)
{
    BoxAnswerer answer(IDNO);
    EXPECT_EQ(AskUser("Go on?", AttentionCaption(), MB_YESNO | MB_ICONQUESTION), IDNO);
    ASSERT_EQ(answer.boxes().size(), 1u);
    EXPECT_EQ(answer.boxes()[0].caption, "ВНИМАНИЕ!"); // english is clear in a fresh state
}

// The door decides which window a box belongs to and how much of its text
// shows; the named forms keep the wizard's window.
TEST_F(Driver, BoxesTakeTheirOwnerAndCutFromTheDoor)
{
    // The window stays hidden; the test needs no more than a valid handle that a box can have as
    // its owner.
    HWND page = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 100, 100, 0, 0, 0, 0);
    ASSERT_TRUE(page);
    // Exactly as long as the limit, so the default cut must leave it whole, while the short cut
    // must shorten it.
    const std::string text(SETUP_MESSAGE_CHARS, 't');
    struct {
        const char* what;
        HWND ownerWindow;
        // A plain function pointer: the lambdas in the table convert to it because they capture
        // nothing.
        void (*show)(const char* text);
        bool owned;
        size_t shown;
    } cases[] = {
        {"owned", page, [](const char* t) { ShowBox(t, "c", MB_OK, BOX_OWNED); }, true, text.size()},
        {"owned, none yet", 0, [](const char* t) { ShowBox(t, "c", MB_OK, BOX_OWNED); }, false, text.size()},
        {"unowned", page, [](const char* t) { ShowBox(t, "c", MB_OK, BOX_UNOWNED); }, false, text.size()},
        {"short cut", page, [](const char* t) { ShowBox(t, "c", MB_OK, BOX_OWNED, SETUP_SHORT_MESSAGE_CHARS); }, true,
         SETUP_SHORT_MESSAGE_CHARS},
        {"error", page, [](const char* t) { ReportError(t); }, true, text.size()},
        {"asked", page, [](const char* t) { AskUser(t, "c", MB_OKCANCEL); }, true, text.size()},
    };
    for (const auto& c : cases) {
        g_setup.ownerWindow = c.ownerWindow;
        BoxAnswerer answer;
        c.show(text.c_str());
        auto seen = answer.boxes();
        ASSERT_EQ(seen.size(), 1u) << c.what;
        EXPECT_EQ(seen[0].owner, c.owned ? page : (HWND)0) << c.what;
        EXPECT_EQ(seen[0].text, text.substr(0, c.shown)) << c.what;
    }
    // Cleared before the window is destroyed, so that no later box gets a dead handle as its
    // owner.
    g_setup.ownerWindow = 0;
    DestroyWindow(page);
    BoxAnswerer answer(IDNO);
    EXPECT_EQ(ShowBox(0, "Go on?", MB_YESNO, BOX_UNOWNED, SETUP_SHORT_MESSAGE_CHARS), IDNO); // no text: nothing to cut
}

// Nobody to ask before the wizard hands its question over: the answer is No.
TEST_F(Driver, YesNoAllGoesToTheHandedOverQuestion)
{
    // Static, because the handler is passed as a lambda without captures and could not reach
    // ordinary locals.
    static std::string asked;
    static int answer;
    setupSetQuestionHandler(0);
    EXPECT_EQ(AskYesNoAll(SETUP_ASK_NEWER_FILE, "c", "q"), 0);
    setupSetQuestionHandler([](const char* caption, const char* question) {
        asked = std::string(caption) + ": " + question;
        return answer;
    });
    for (int a : {1, 0, -1}) {
        answer = a;
        // Emptied so that a text left by the previous answer cannot hide a handler that was not
        // called.
        asked.clear();
        EXPECT_EQ(AskYesNoAll(SETUP_ASK_NEWER_FILE, "Overwrite?", "File x"), a);
        EXPECT_EQ(asked, "Overwrite?: File x");
    }
    // The handler is taken out again so that later tests do not find it in place.
    setupSetQuestionHandler(0);
}

TEST_F(Driver, MessageTextIsCutAt1023Characters)
{
    std::string longText(2000, 'a');
    EXPECT_EQ(strlen(setupFormat("%s", longText.c_str())), 1023u);
    EXPECT_STREQ(setupFormat("%s (%u)", "x", 5u), "x (5)");
}

TEST_F(Driver, ProgressPositionIsTakenModulo101)
{
    HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_POPUP, 0, 0, 200, 20, 0, 0, 0, 0);
    ASSERT_TRUE(bar);
    // The control clamps a position to its range, so the range has to cover all the remainders
    // from 0 to 100.
    SendMessageA(bar, PBM_SETRANGE32, 0, 100);
    SetProgress(40); // no bar yet: nothing happens
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 0);
    g_setup.progressBar = bar;
    // 100 is kept and 101 wraps to 0; 150 - 101 = 49. The largest DWORD gives 67, which also shows
    // that the value is treated as unsigned.
    const DWORD cases[][2] = {{0, 0}, {37, 37}, {100, 100}, {101, 0}, {150, 49}, {202, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu % 101}};
    for (const auto& c : cases) {
        SetProgress(c[0]);
        EXPECT_EQ((DWORD)SendMessageA(bar, PBM_GETPOS, 0, 0), c[1]) << c[0];
    }
    DestroyWindow(bar);
}

TEST_F(Driver, StatusLineShowsTextOnlyWhileItExists)
{
    ShowStatus("nowhere"); // no status line: no effect, no error
    HWND line = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 200, 20, 0, 0, 0, 0);
    g_setup.statusLine = line;
    ShowStatus("Checking free disk space ...");
    char text[64];
    GetWindowTextA(line, text, sizeof text);
    EXPECT_STREQ(text, "Checking free disk space ...");
    DestroyWindow(line);
}

TEST_F(Driver, Crc32OfKnownTexts)
{
    struct {
        const char* text;
        DWORD crc;
    } cases[] = {
        {"", 0},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setupCrc32(c.text, strlen(c.text)), c.crc) << c.text;
    // Feeding the register piece by piece gives the same value.
    DWORD reg = setupCrc32Update(0xFFFFFFFFu, "1234", 4);
    // setupCrc32Update works on the raw register: the caller starts it with all ones, passes the
    // result on to the next piece and inverts it once, after the last. Inverting between the
    // pieces would give another value.
    EXPECT_EQ(~setupCrc32Update(reg, "56789", 5), 0xCBF43926u);
}

int returnsSeven() { return 7; }
int dereferencesNull()
{
    // Volatile, so that the compiler has to make the read that faults.
    volatile int* p = 0;
    return *p;
}
// The volatile divisor keeps the compiler from working out 10 / 0 itself; the division has to
// happen at run time.
int divides(volatile int d) { return 10 / d; }
int dividesByZero() { return divides(0); }
#pragma GCC diagnostic ignored "-Winfinite-recursion"
// Each call takes at least 4 KB, so a stack of 1 MB is used up in fewer than 256 calls. Adding
// block[0] after the inner call keeps the recursion from being turned into a loop, which would not
// use up the stack.
int overflows(int depth)
{
    volatile char block[4096];
    block[0] = (char)depth;
    return overflows(depth + 1) + block[0];
}
int overflowsStack() { return overflows(0); }
int raisesCustom()
{
    // Raised as continuable and without arguments. The return below would be reached only if a
    // handler resumed execution here; the table expects 0, so a result of 1 would reveal that.
    RaiseException(0xE0001234, 0, 0, 0);
    return 1;
}
// Runs as a guarded step that itself guards a fault. It gives 5 only if the inner guard reported
// the access violation, so the outer guard must see a step that completed normally.
int nestedGuardCatchesInner()
{
    int result = 0;
    DWORD code = 0;
    return setupRunGuarded(dereferencesNull, &result, &code) == 0 && code == EXCEPTION_ACCESS_VIOLATION ? 5 : 0;
}

TEST_F(Driver, GuardReturnsResultOrExceptionCode)
{
    // For a step that completes, its return value and code 0 are expected; for one that faults,
    // result 0 and the exception's code.
    struct {
        int (*step)();
        int completes;
        int result;
        DWORD code;
    } cases[] = {
        {returnsSeven, 1, 7, 0},
        {dereferencesNull, 0, 0, EXCEPTION_ACCESS_VIOLATION},
        {dividesByZero, 0, 0, EXCEPTION_INT_DIVIDE_BY_ZERO},
        {raisesCustom, 0, 0, 0xE0001234},
        {overflowsStack, 0, 0, EXCEPTION_STACK_OVERFLOW},
        {nestedGuardCatchesInner, 1, 5, 0},
        {returnsSeven, 1, 7, 0}, // the thread's handler chain is intact after all of these
    };
    for (const auto& c : cases) {
        // Both are set anew for each row, so a value from the row before cannot pass for this
        // one's.
        int result = 0;
        DWORD code = 0;
        EXPECT_EQ(setupRunGuarded(c.step, &result, &code), c.completes);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(code, c.code);
    }
}
} // namespace
