// The run's log: its lines (UTF-8 from the code page's texts, one line an
// event, cut at the line's size, kept in memory until a file is attached),
// and the places its file may go: a link on the way, a file that is there
// or a directory that others may change is refused without a box, and two
// runs never share a file.
#include "support.h"
#include "boxes.h"
#include "base/exitcodes.h"
#include "base/log.h"
#include "base/messages.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
// The texts of the lines, without their time stamps; a line that does not
// begin with "YYYY-MM-DD HH:MM:SS.mmm " or does not end in CR LF is kept
// whole with "BAD: " before it.
std::vector<std::string> textsOf(const std::string& log)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find("\r\n", at);
        std::string line = log.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? log.size() : end + 2;
        const char shape[] = "dddd-dd-dd dd:dd:dd.ddd ";
        bool stamped = line.size() >= sizeof shape - 1 && end != std::string::npos;
        for (size_t i = 0; stamped && i < sizeof shape - 1; i++)
            stamped = shape[i] == 'd' ? isdigit((unsigned char)line[i]) != 0 : line[i] == shape[i];
        out.push_back(stamped ? line.substr(sizeof shape - 1) : "BAD: " + line);
    }
    return out;
}

bool hasLine(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line == text)
            return true;
    return false;
}

// The UTF-8 bytes of a wide text, as the log's lines should hold it.
std::string utf8(const wchar_t* text)
{
    char out[8192];
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, out, sizeof out, 0, 0);
    return n > 0 ? std::string(out, n - 1) : "<none>";
}

HANDLE newFile(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, 0, CREATE_ALWAYS, 0, 0);
}

class Log : public testing::Test {
protected:
    void SetUp() override
    {
        setupLogReset();
        file_ = tempPath("qz_log_core.log");
        DeleteFileA(file_.c_str());
    }
    void TearDown() override
    {
        setupLogReset();
        DeleteFileA(file_.c_str());
    }
    std::string file_;
};
} // namespace

// The texts come in the ANSI code page and go out as UTF-8: Cyrillic of 1251
// in a Russian system, the Latin letters of 1252 elsewhere.
TEST(LogText, CodePageTextBecomesUtf8)
{
    struct {
        UINT codePage;
        const char* text;
        const wchar_t* line;
    } cases[] = {
        {1251, "\xD4\xE0\xE9\xEB %s \xE7\xE0\xEF\xE8\xF1\xE0\xED", L"\u0424\u0430\u0439\u043B C:\\QZ \u0437\u0430\u043F\u0438\u0441\u0430\u043D"},
        {1251, "\xB8\xC0\xFF", L"\u0451\u0410\u044F"},
        {1252, "caf\xE9 %s \xFC", L"caf\u00E9 C:\\QZ \u00FC"},
    };
    int tried = 0;
    for (const auto& c : cases) {
        if (GetACP() != c.codePage)
            continue;
        tried++;
        setupLogReset();
        setupLog(c.text, "C:\\QZ");
        EXPECT_EQ(textsOf(setupLogPending()), std::vector<std::string>{utf8(c.line)}) << c.text;
    }
    EXPECT_GT(tried, 0) << "no case for code page " << GetACP();
    setupLogReset();
}

// One event is one line: a line break inside a text is written as "\n", a
// CR goes, other control characters become blanks.
TEST(LogText, AnEventStaysOneLine)
{
    struct {
        const char* text;
        const char* line;
    } cases[] = {
        {"Setup error 5\n", "Setup error 5\\n"},
        {"first\r\nsecond\nthird", "first\\nsecond\\nthird"},
        {"tab\there\x01", "tab here "},
    };
    for (const auto& c : cases) {
        setupLogReset();
        setupLog("%s", c.text);
        EXPECT_EQ(textsOf(setupLogPending()), std::vector<std::string>{c.line}) << c.text;
    }
    setupLogReset();
}

// A text longer than a line is cut at SETUP_LOG_LINE_CHARS characters, and
// the line still ends as a line; a Cyrillic text is cut by its characters,
// never inside one of their UTF-8 bytes.
TEST(LogText, ALongTextIsCutAtTheLine)
{
    setupLogReset();
    std::string longText(SETUP_LOG_LINE_CHARS + 500, 'x');
    setupLog("%s", longText.c_str());
    setupLog("after");
    auto lines = textsOf(setupLogPending());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(SETUP_LOG_LINE_CHARS, 'x'));
    EXPECT_EQ(lines[1], "after");
    if (GetACP() == 1251) {
        setupLogReset();
        setupLog("%s", std::string(SETUP_LOG_LINE_CHARS + 10, '\xDF').c_str()); // "Я"
        lines = textsOf(setupLogPending());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], utf8(std::wstring(SETUP_LOG_LINE_CHARS, L'\u042F').c_str()));
    }
    setupLogReset();
}

// Before a file is attached the lines wait in memory; attaching writes them
// first, in their order, and the lines after go straight to the file. Once
// the file is closed, lines wait in memory again.
TEST_F(Log, LinesWaitInMemoryUntilAFileIsAttached)
{
    setupLog("one %d", 1);
    setupLog("two");
    EXPECT_EQ(textsOf(setupLogPending()), (std::vector<std::string>{"one 1", "two"}));
    EXPECT_FALSE(setupLogAttached());
    HANDLE file = newFile(file_);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    ASSERT_EQ(setupLogAttach(file), 1);
    EXPECT_TRUE(setupLogAttached());
    EXPECT_STREQ(setupLogPending(), "");
    setupLog("three");
    EXPECT_STREQ(setupLogPending(), "");
    EXPECT_EQ(textsOf(wholeContentOf(file_)), (std::vector<std::string>{"one 1", "two", "three"}));
    setupLogClose();
    EXPECT_FALSE(setupLogAttached());
    setupLog("four");
    EXPECT_EQ(textsOf(setupLogPending()), std::vector<std::string>{"four"});
    EXPECT_EQ(textsOf(wholeContentOf(file_)), (std::vector<std::string>{"one 1", "two", "three"}));
}

// A file that cannot take the lines (opened for reading only) leaves them
// in memory.
TEST_F(Log, LinesStayWhenTheFileRefusesThem)
{
    CloseHandle(newFile(file_));
    setupLog("kept");
    HANDLE readOnly = CreateFileA(file_.c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    ASSERT_NE(readOnly, INVALID_HANDLE_VALUE);
    EXPECT_EQ(setupLogAttach(readOnly), 0);
    setupLog("also kept");
    EXPECT_EQ(textsOf(setupLogPending()), (std::vector<std::string>{"kept", "also kept"}));
    setupLogReset();
    EXPECT_EQ(wholeContentOf(file_), "");
}

// The boxes name their buttons as the log shows the answers.
TEST(LogText, ButtonNames)
{
    struct {
        int button;
        const char* name;
    } cases[] = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}, {IDYES, "Yes"}, {IDNO, "No"}, {IDRETRY, "Retry"}, {0, "none"}};
    for (const auto& c : cases)
        EXPECT_STREQ(setupLogButtonName(c.button), c.name) << c.button;
}

namespace {
class LogPlace : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(freshEnglishState(), 1);
        lstrcpyA(g_setup.productLongName, "QZ Test");
        setupLogReset();
        base_ = tempPath("qz_log_place");
        DeleteTree(base_.c_str());
        ASSERT_TRUE(CreateDirectoryA(base_.c_str(), 0));
        own_ = base_ + "\\QzSetup";
        logs_ = own_ + "\\Logs\\";
        GetLocalTime(&start_);
    }
    void TearDown() override
    {
        setupLogReset();
        DeleteTree(base_.c_str());
    }
    // Creates the default file for pid (or path's, when given); the handle is closed at once.
    bool create(const char* path, DWORD pid, std::string* opened = 0, std::string* reason = 0)
    {
        char at[SETUP_PATH_SIZE], why[SETUP_MESSAGE_CHARS + 1] = "";
        HANDLE file = setupCreateLogFile(path, logs_.c_str(), &start_, pid, at, why, sizeof why);
        if (opened)
            *opened = at;
        if (reason)
            *reason = why;
        if (file == INVALID_HANDLE_VALUE)
            return false;
        DWORD written = 0;
        WriteFile(file, "mine", 4, &written, 0);
        CloseHandle(file);
        return true;
    }
    std::string base_, own_, logs_;
    SYSTEMTIME start_;
};
} // namespace

TEST_F(LogPlace, TheDefaultNameTellsTheStartAndTheProcess)
{
    SYSTEMTIME start = {};
    start.wYear = 2024;
    start.wMonth = 3;
    start.wDay = 7;
    start.wHour = 9;
    start.wMinute = 5;
    start.wSecond = 1;
    char name[SETUP_LOG_NAME_SIZE];
    setupLogFileName(name, &start, 4294967295u);
    EXPECT_STREQ(name, "setup-20240307-090501-4294967295.log");
    char dir[SETUP_PATH_SIZE], windows[MAX_PATH];
    ASSERT_EQ(setupLogDirectory(dir), 1);
    GetWindowsDirectoryA(windows, sizeof windows);
    EXPECT_EQ(std::string(dir), std::string(windows) + "\\QzSetup\\Logs\\");
}

// Two runs that start in the same second each get their own new file; a
// name that is taken is never written over.
TEST_F(LogPlace, TwoRunsNeverShareAFile)
{
    std::string first, second, reason;
    ASSERT_TRUE(create(0, 100, &first, &reason)) << reason;
    ASSERT_TRUE(create(0, 101, &second, &reason)) << reason;
    EXPECT_NE(first, second);
    EXPECT_EQ(namesIn(logs_).size(), 2u);
    EXPECT_EQ(first.substr(0, logs_.size()), logs_);
    BoxAnswerer boxes;
    EXPECT_FALSE(create(0, 100, 0, &reason)) << "the same start and process again";
    EXPECT_NE(reason.find("exists"), std::string::npos) << reason;
    EXPECT_EQ(wholeContentOf(first), "mine");
    EXPECT_TRUE(boxes.boxes().empty());
    // The directories were made for the administrators: the check passes them.
    EXPECT_EQ(setupRefuseForeignDirectory(own_.c_str()), 0);
    EXPECT_EQ(setupRefuseForeignDirectory(logs_.c_str()), 0);
}

// What the log is never written into or through. Wine keeps no owner other
// than the running account, so the directory of another account is the one
// open to everyone (as in the journal's tests). Nothing is shown; the reason
// is the text the box of an installation would show.
TEST_F(LogPlace, RefusedPlaces)
{
    const char kLinked[] = "%s is a link or junction: the setup writes nothing through it!";
    const char kOpen[] = "The directory %s lets Everyone change it: the setup installs nothing there.";
    const char kThere[] = "%s exists: the log is never written into a file that is there.";
    const std::string elsewhere = base_ + "\\elsewhere";
    const std::string named = base_ + "\\named";
    enum Kind { kLinkAtLogs, kLinkAtOwn, kLogsOpen, kLinkAtFile, kFileThere, kDirOpen, kDirMissing };
    struct {
        const char* what;
        Kind kind;
        std::string path;   // the -log= file, or "" for the default place
        std::string reason; // what the reason says
        std::string orReason;
    } cases[] = {
        {"a link at the logs' directory", kLinkAtLogs, "", formatted(kLinked, (own_ + "\\Logs").c_str()), {}},
        {"a link at the setup's directory", kLinkAtOwn, "", formatted(kLinked, own_.c_str()), {}},
        {"a logs' directory others may change", kLogsOpen, "", formatted(kOpen, (own_ + "\\Logs").c_str()), {}},
        // Wine shows a link to a file as the file: then it is refused as one that is there.
        {"a link at the -log= file", kLinkAtFile, named + "\\run.log", formatted(kLinked, (named + "\\run.log").c_str()),
         formatted(kThere, (named + "\\run.log").c_str())},
        {"a -log= file that is there", kFileThere, named + "\\run.log", formatted(kThere, (named + "\\run.log").c_str()), {}},
        {"a -log= directory others may change", kDirOpen, named + "\\run.log", formatted(kOpen, named.c_str()), {}},
        {"a -log= directory that is missing", kDirMissing, named + "\\none\\run.log",
         formatted("The log's directory %s does not exist.", (named + "\\none").c_str()), {}},
    };
    for (const auto& c : cases) {
        DeleteTree(own_.c_str());
        DeleteTree(named.c_str());
        DeleteTree(elsewhere.c_str());
        ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), 0));
        ASSERT_TRUE(CreateDirectoryA(named.c_str(), 0));
        bool planted = true;
        switch (c.kind) {
        case kLinkAtLogs:
            ASSERT_TRUE(CreateDirectoryA(own_.c_str(), 0));
            planted = plantUnixLink(elsewhere, own_ + "\\Logs");
            break;
        case kLinkAtOwn:
            planted = plantUnixLink(elsewhere, own_);
            break;
        case kLogsOpen:
            ASSERT_TRUE(CreateDirectoryA(own_.c_str(), 0));
            ASSERT_TRUE(CreateDirectoryA((own_ + "\\Logs").c_str(), 0));
            ASSERT_TRUE(SetFileSecurityA((own_ + "\\Logs").c_str(), DACL_SECURITY_INFORMATION,
                                         &g_setup.secAllAccess.descriptor));
            break;
        case kLinkAtFile:
            touch(elsewhere + "\\victim.log");
            planted = plantUnixLink(elsewhere + "\\victim.log", c.path);
            break;
        case kFileThere:
            touch(c.path);
            break;
        case kDirOpen:
            ASSERT_TRUE(SetFileSecurityA(named.c_str(), DACL_SECURITY_INFORMATION, &g_setup.secAllAccess.descriptor));
            break;
        case kDirMissing:
            break;
        }
        if (!planted) {
            ADD_FAILURE() << "no symbolic link could be made here: " << c.what;
            continue;
        }
        BoxAnswerer boxes;
        std::string reason;
        EXPECT_FALSE(create(c.path.c_str(), 7, 0, &reason)) << c.what;
        if (c.orReason.empty() || reason != c.orReason) {
            EXPECT_EQ(reason, c.reason) << c.what;
        }
        EXPECT_TRUE(boxes.boxes().empty()) << c.what;
        if (c.kind == kLinkAtFile)
            EXPECT_EQ(wholeContentOf(elsewhere + "\\victim.log"), "") << c.what;
        else
            EXPECT_TRUE(namesIn(elsewhere).empty()) << c.what;
        if (c.kind == kFileThere) {
            EXPECT_EQ(wholeContentOf(c.path), "") << c.what;
        }
        if (c.kind == kLinkAtLogs) {
            EXPECT_TRUE(removeUnixLink(own_ + "\\Logs")) << c.what;
        }
        if (c.kind == kLinkAtOwn) {
            EXPECT_TRUE(removeUnixLink(own_)) << c.what;
        }
        if (c.kind == kLinkAtFile) {
            EXPECT_TRUE(removeUnixLink(c.path)) << c.what;
        }
    }
}

// The start-up step: the -log= file is made and takes the lines that waited.
// A -log= file whose name is taken when it is created (made since the switch
// was read) is refused as the switch, the file as it was: the step fails, and
// the log goes to the default place, no box shown.
TEST_F(LogPlace, TheStartUpStepAttachesTheFileOrKeepsTheReason)
{
    const std::string path = base_ + "\\run.log";
    setupLog("before the log");
    lstrcpyA(g_setup.logPath, path.c_str());
    EXPECT_EQ(setupOpenLog(), 1);
    EXPECT_TRUE(setupLogAttached());
    setupLog("after the log");
    setupLogClose();
    EXPECT_EQ(textsOf(wholeContentOf(path)),
              (std::vector<std::string>{"before the log", "log: " + path, "after the log"}));

    setupLogReset();
    setupForgetSwitchRefusal();
    BoxAnswerer boxes;
    EXPECT_EQ(setupOpenLog(), 0) << "the same file again";
    EXPECT_STREQ(setupSwitchRefusal(), ("What '-log=" + path + "' names is there already: the log is written into "
                                        "a new file only; this run's log is in the default place.").c_str());
    EXPECT_FALSE(g_setup.logPath[0]);
    EXPECT_TRUE(setupLogAttached());
    char dir[SETUP_PATH_SIZE];
    ASSERT_TRUE(setupLogDirectory(dir));
    setupLog("after the refusal");
    setupLogClose();
    WIN32_FIND_DATAA found;
    std::string newest;
    HANDLE search = FindFirstFileA((std::string(dir) + "setup-*.log").c_str(), &found);
    for (FILETIME latest = {}; search != INVALID_HANDLE_VALUE;) {
        if (CompareFileTime(&found.ftLastWriteTime, &latest) >= 0)
            latest = found.ftLastWriteTime, newest = std::string(dir) + found.cFileName;
        if (!FindNextFileA(search, &found))
            break;
    }
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    auto lines = textsOf(wholeContentOf(newest));
    EXPECT_TRUE(hasLine(lines, "log: " + path + " exists: the log is never written into a file that is there."))
        << newest;
    EXPECT_TRUE(hasLine(lines, "log: " + newest)) << newest;
    EXPECT_TRUE(hasLine(lines, "after the refusal")) << newest;
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(textsOf(wholeContentOf(path)).size(), 3u);
    DeleteFileA(newest.c_str());
}

// A Win32 error as the log names it: the number with the system's own text,
// its line break cut, so that the line stays one line; an HRESULT in hex; a
// number the system has no text for stays bare. A line may name four.
TEST(LogErrorText, NumberWithTheSystemText)
{
    for (DWORD error : {(DWORD)ERROR_ACCESS_DENIED, (DWORD)ERROR_FILE_NOT_FOUND, (DWORD)ERROR_SHARING_VIOLATION}) {
        std::string text = setupErrorText(error);
        std::string head = "error " + std::to_string(error) + " (";
        ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
        EXPECT_EQ(text.back(), ')') << text;
        EXPECT_GT(text.size(), head.size() + 3) << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text[text.size() - 2], ' ') << text;
    }
    EXPECT_STREQ(setupErrorText(0x20001234u), "error 536875572"); // a customer code: no text of the system's
    EXPECT_EQ(std::string(setupErrorText(0x80070005u)).compare(0, 17, "error 0x80070005 "), 0)
        << setupErrorText(0x80070005u);
    const char* first = setupErrorText(2);
    const char* others[] = {setupErrorText(3), setupErrorText(5), setupErrorText(32)};
    EXPECT_EQ(std::string(first).compare(0, 9, "error 2 ("), 0) << first;
    for (const char* other : others)
        EXPECT_NE(first, other);
}

namespace {
std::string sha256Of(const std::string& bytes, const std::string& path)
{
    HANDLE h = newFile(path);
    DWORD written = 0;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, 0);
    CloseHandle(h);
    char hex[65] = "unset";
    return setupFileSha256(path.c_str(), hex) ? hex : "failed";
}
} // namespace

// The head's SHA-256 through CryptoAPI, against the published vectors: the
// empty input, "abc", and a million "a", which crosses the pieces the file
// is read in. A file that is not there gives no hash, with its error.
TEST(LogHead, Sha256OfKnownFiles)
{
    const std::string path = tempPath("qz_sha256.bin");
    const struct {
        std::string bytes;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sha256Of(c.bytes, path), c.digest) << c.bytes.size() << " bytes";
    DeleteFileA(path.c_str());
    char hex[65];
    EXPECT_EQ(setupFileSha256(path.c_str(), hex), 0);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}

// The test program is not signed, nor is a file cut out of it or one of no
// program's form; none of them, nor a file that is not there, upsets the check.
TEST(LogHead, SignatureOfUnsignedAndDamagedFiles)
{
    char self[MAX_PATH];
    GetModuleFileNameA(0, self, sizeof self);
    std::string program = wholeContentOf(self);
    const std::string cut = tempPath("qz_cut.exe"), noise = tempPath("qz_noise.exe");
    sha256Of(program.substr(0, 4096), cut);
    sha256Of(std::string(5000, '\x5a'), noise);
    char text[512];
    setupSignatureText(self, text, sizeof text);
    EXPECT_STREQ(text, "not signed");
    for (const std::string& path : {cut, noise, tempPath("qz_not_there.exe")}) {
        setupSignatureText(path.c_str(), text, sizeof text);
        EXPECT_EQ(std::string(text).compare(0, 10, "not signed"), 0) << path << ": " << text;
    }
    DeleteFileA(cut.c_str());
    DeleteFileA(noise.c_str());
}

// Every exit code that base/state.h names has its meaning for the summary
// (read from the header itself, so that a code added there without one
// fails here), as have the start-up steps' codes; a code the setup never
// ends with has none.
TEST(LogSummary, EveryExitCodeHasItsMeaning)
{
    const std::string header = wholeContentOf(besideTests("state.h"));
    ASSERT_NE(header, "<none>");
    int named = 0;
    for (size_t at = header.find("SETUP_EXIT_"); at != std::string::npos; at = header.find("SETUP_EXIT_", at + 1)) {
        size_t end = header.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_", at);
        size_t value = header.find_first_not_of(" =", end);
        if (value == std::string::npos || !isdigit((unsigned char)header[value]) ||
            header.find('=', end) != header.find_first_not_of(' ', end))
            continue; // a use of the name, not its definition
        int code = atoi(header.c_str() + value);
        named++;
        EXPECT_TRUE(setupExitMeaning(code)) << header.substr(at, end - at) << " = " << code;
    }
    EXPECT_GE(named, 14); // the header was read as it is written
    for (int code : {0, -1, 48, 53, 67, 97, 101, 102, 103, 104, 105, 106, 107, 108, 110, 111, 112, 113, 114, 115,
                     116, 651, 10001})
        EXPECT_TRUE(setupExitMeaning(code)) << code;
    for (int code : {1, 47, 99, 109, 200, 3011})
        EXPECT_FALSE(setupExitMeaning(code)) << code;
}

// The last line: the code with its meaning, and what the run did, judged by
// the code and the run's kind; a removal that stopped after it removed
// something says so.
TEST(LogSummary, WhatWasDone)
{
    const struct {
        int code;
        SetupRunKind kind;
        SetupRunCounts counts;
        const char* done;
    } cases[] = {
        {0, SETUP_RUN_INSTALL, {14, 0, 2, 0, 2}, "installed"},
        {0, SETUP_RUN_UPGRADE, {3, 1, 0, 0, 4}, "upgraded"},
        {0, SETUP_RUN_REMOVAL, {0, 14, 0, 2, 1}, "removed"},
        {SETUP_EXIT_INSTALLED_WITH_ERRORS, SETUP_RUN_INSTALL, {14, 0, 2, 0, 2}, "installed"},
        {SETUP_EXIT_RESTART_NEEDED, SETUP_RUN_UPGRADE, {3, 0, 0, 0, 2}, "upgraded"},
        {0, SETUP_RUN_VERIFY, {}, "verified"},
        {SETUP_EXIT_VERIFY_DIFFERS, SETUP_RUN_VERIFY, {}, "verified"},
        {SETUP_EXIT_VERIFY_DIFFERS, SETUP_RUN_INSTALL, {}, "nothing"},
        {SETUP_EXIT_INSTALL_STOPPED, SETUP_RUN_INSTALL, {5, 0, 0, 0, 1}, "nothing"}, // rolled back
        {SETUP_EXIT_UNINSTALL_STOPPED, SETUP_RUN_REMOVAL, {0, 3, 0, 0, 0}, "partly removed"},
        {SETUP_EXIT_UNINSTALL_STOPPED, SETUP_RUN_REMOVAL, {0, 0, 0, 1, 0}, "partly removed"},
        {SETUP_EXIT_UNINSTALL_STOPPED, SETUP_RUN_REMOVAL, {}, "nothing"},
        {SETUP_EXIT_SWITCH_REFUSED, SETUP_RUN_INSTALL, {}, "nothing"},
        {SETUP_EXIT_CANCELLED, SETUP_RUN_UPGRADE, {2, 0, 0, 0, 0}, "nothing"},
    };
    for (const auto& c : cases) {
        char line[512];
        setupExitSummary(line, sizeof line, c.code, c.kind, &c.counts);
        std::string expected = formatted("exit: code %d (%s) | %s: %d files copied, %d files removed, %d services "
                                         "created, %d services removed, %d questions",
                                         c.code, setupExitMeaning(c.code), c.done, c.counts.filesCopied,
                                         c.counts.filesRemoved, c.counts.servicesCreated, c.counts.servicesRemoved,
                                         c.counts.questions);
        EXPECT_EQ(line, expected) << c.code << " " << c.kind;
    }
    char cut[40];
    SetupRunCounts none = {};
    setupExitSummary(cut, sizeof cut, 0, SETUP_RUN_INSTALL, &none);
    EXPECT_EQ(strlen(cut), sizeof cut - 1);
}

// A box that tells a failed Win32 call shows its text as ever; its log line
// adds the error with the system's text, and the next box has none; a box of
// another caption is told its error beforehand.
TEST(LogErrorText, SystemErrorBoxLogsTheText)
{
    freshSetupState();
    setupLogReset();
    g_setup.unattended = g_setup.english = 1;
    strcpy(g_setup.productLongName, "QZ Test");
    ReportSystemError("Cannot open Service Manager (5)!", ERROR_ACCESS_DENIED);
    ReportError("Another box");
    setupNextBoxError(ERROR_ACCESS_DENIED); // a box of another caption, as the removal's
    ShowBox("Cannot delete file 'x' - error 5", "Installation file removal", MB_ICONERROR, BOX_OWNED);
    std::vector<std::string> lines = textsOf(setupLogPending());
    ASSERT_EQ(lines.size(), 3u) << setupLogPending();
    wchar_t wide[512];
    MultiByteToWideChar(CP_ACP, 0, setupErrorText(ERROR_ACCESS_DENIED), -1, wide, 512);
    std::string suffix = " | " + utf8(wide); // the system's text in its language, as the log writes it
    EXPECT_EQ(lines[0], "box: Installation error (QZ Test). | Cannot open Service Manager (5)! | answer: OK (policy)" +
                            suffix);
    EXPECT_EQ(lines[1], "box: Installation error (QZ Test). | Another box | answer: OK (policy)");
    EXPECT_EQ(lines[2], "box: Installation file removal | Cannot delete file 'x' - error 5 | answer: OK (policy)" + suffix);
    setupLogReset();
}
