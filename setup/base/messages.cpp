// The message primitives through which every part of the setup talks to the
// user (every box goes through ShowBox; the long steps' question, progress
// and status), the language choice and the identity resources of the setup
// program.
#include "base/messages.h"
#include "base/pauses.h"
#include "base/log.h"
#include <commctrl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static char s_message[SETUP_MESSAGE_CHARS + 1];
static SetupQuestionHandler s_question;

const char* Localized(const char* english, const char* russian)
{
    return g_setup.english ? english : russian;
}

const char* setupFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int n = _vsnprintf(s_message, sizeof s_message - 1, format, args);
    va_end(args);
    if (n < 0) // cut: _vsnprintf leaves no terminator then
        s_message[sizeof s_message - 1] = 0;
    return s_message;
}

namespace {
// What a box that nobody sees answers: the button that gives up or goes
// no further (No, Cancel, Abort), OK on a box that only tells.
int unseenBoxAnswer(UINT flags)
{
    switch (flags & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDNO;
    case MB_OKCANCEL:
    case MB_RETRYCANCEL:
        return IDCANCEL;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    }
    return IDOK;
}

const char* orEmpty(const char* text) { return text ? text : ""; }
} // namespace

static int s_questionAsked; // ShowBox shows a question of AskQuestion
static DWORD s_boxError;    // the Win32 error that the next box tells, for its log line

void setupNextBoxError(DWORD error) { s_boxError = error; }

// " | error N (text)" for the box that tells s_boxError, else ""; the next
// box has none.
static const char* boxErrorSuffix()
{
    static char s_suffix[400];
    s_suffix[0] = 0;
    if (s_boxError)
        _snprintf(s_suffix, sizeof s_suffix - 1, " | %s", setupErrorText(s_boxError));
    s_suffix[sizeof s_suffix - 1] = 0;
    s_boxError = 0;
    return s_suffix;
}

int ShowBox(const char* text, const char* caption, UINT flags, BoxOwner owner, int maxChars)
{
    char cut[SETUP_MESSAGE_CHARS + 1];
    if (text && maxChars > 0 && maxChars <= SETUP_MESSAGE_CHARS) {
        lstrcpynA(cut, text, maxChars + 1);
        text = cut;
    }
    if (g_setup.unattended) { // nobody to see it: the button that goes no further
        int answer = unseenBoxAnswer(flags);
        setupLog("box: %s | %s | answer: %s (policy)%s", orEmpty(caption), orEmpty(text), setupLogButtonName(answer),
                 boxErrorSuffix());
        return answer;
    }
    int answer = MessageBoxA(owner == BOX_OWNED ? g_setup.ownerWindow : 0, text, caption, flags);
    if (!s_questionAsked) // a question logs its own line with the answer
        setupLog("box: %s | %s | answer: %s (user)%s", orEmpty(caption), orEmpty(text), setupLogButtonName(answer),
                 boxErrorSuffix());
    s_boxError = 0;
    return answer;
}

void ReportError(const char* text)
{
    char caption[256];
    _snprintf(caption, sizeof caption - 1,
              Localized("Installation error (%s).", "Ошибка при установке %s."),
              g_setup.productLongName);
    caption[sizeof caption - 1] = 0;
    ShowBox(text, caption, MB_ICONERROR, BOX_OWNED);
}

void ReportSystemError(const char* text, DWORD error)
{
    setupNextBoxError(error);
    ReportError(text);
}

int AskUser(const char* text, const char* caption, UINT flags)
{
    return ShowBox(text, caption, flags, BOX_OWNED);
}

namespace {
enum DefaultRule { RULE_NO, RULE_YES, RULE_YES_FOR_FULL_REMOVAL };
struct QuestionRule {
    DefaultRule byDefault;
    int retry; // the question asks to try again
};
// The answer policy's defaults, one rule per question, in the order of SetupQuestion.
const QuestionRule kRules[SETUP_QUESTION_COUNT] = {
    {RULE_YES, 0},                  // SETUP_ASK_UPGRADE: go on with the upgrade
    {RULE_YES, 0},                  // SETUP_ASK_DATA: let the upgrade library take the data over
    {RULE_YES, 0},                  // SETUP_ASK_STOP_SERVICES: stop the running services
    {RULE_NO, 1},                   // SETUP_ASK_STOP_RETRY: the services did not stop: give up
    {RULE_NO, 1},                   // SETUP_ASK_PROGRAMS: the programs still run: give up
    {RULE_YES, 0},                  // SETUP_ASK_CREATE_DIR: create the installation directory
    {RULE_NO, 0},                   // SETUP_ASK_NEWER_FILE: keep the newer installed file
    {RULE_NO, 1},                   // SETUP_ASK_IN_USE: the file is in use: give up
    {RULE_NO, 1},                   // SETUP_ASK_RENAME_RETRY: the rename failed: give up
    {RULE_YES_FOR_FULL_REMOVAL, 0}, // SETUP_ASK_FULL_REMOVAL: only when the full removal was chosen
};

const char* answerWord(SetupAnswer answer)
{
    return answer == SETUP_ANSWER_YES ? "yes" : answer == SETUP_ANSWER_STOP ? "stop" : "no";
}

// The same retry question asked again in a row: its text and how many Yes it had.
SetupQuestion s_retryKind = SETUP_QUESTION_COUNT;
char s_retryText[SETUP_MESSAGE_CHARS + 1];
int s_retryYes;

// The policy's answer to one question, logged; STOP marks the run unanswered.
SetupAnswer answerByPolicy(SetupQuestion kind, const char* text)
{
    SetupAnswer answer = setupPolicyAnswer(kind);
    if (answer == SETUP_ANSWER_YES && kRules[kind].retry) {
        if (s_retryKind != kind || lstrcmpA(s_retryText, text)) {
            s_retryKind = kind;
            lstrcpynA(s_retryText, text, sizeof s_retryText);
            s_retryYes = 0;
        }
        if (s_retryYes == SETUP_RETRY_ANSWERS) {
            setupLog("question: %s | answer: no (policy: tried %d times)", text, s_retryYes);
            setupLogCount(SETUP_COUNT_QUESTIONS);
            return SETUP_ANSWER_NO;
        }
        s_retryYes++;
        Sleep(SETUP_RETRY_PAUSE_MS);
    }
    if (answer == SETUP_ANSWER_STOP)
        g_setup.unanswered = 1;
    setupLog("question: %s | answer: %s (policy)", text, answerWord(answer));
    setupLogCount(SETUP_COUNT_QUESTIONS);
    return answer;
}
} // namespace

SetupAnswer setupDefaultAnswer(SetupQuestion kind)
{
    if (kind < 0 || kind >= SETUP_QUESTION_COUNT)
        return SETUP_ANSWER_NO;
    switch (kRules[kind].byDefault) {
    case RULE_YES:
        return SETUP_ANSWER_YES;
    case RULE_YES_FOR_FULL_REMOVAL:
        return g_setup.presetRemoval == 2 ? SETUP_ANSWER_YES : SETUP_ANSWER_NO;
    default:
        return SETUP_ANSWER_NO;
    }
}

SetupAnswer setupPolicyAnswer(SetupQuestion kind)
{
    if (kind < 0 || kind >= SETUP_QUESTION_COUNT)
        return SETUP_ANSWER_NO;
    SetupAnswer chosen = (SetupAnswer)g_setup.answers[kind];
    if (chosen == SETUP_ANSWER_RESTART) // the tries come first; what follows them is the copy step's
        return SETUP_ANSWER_YES;
    if (chosen == SETUP_ANSWER_YES || chosen == SETUP_ANSWER_NO || chosen == SETUP_ANSWER_STOP)
        return chosen;
    return setupDefaultAnswer(kind);
}

// The user's answer to kind, kept for the answer file (-save-answers=): the
// last one counts, and a question answered both ways is marked.
static void keepUserAnswer(SetupQuestion kind, int yes)
{
    if (kind < 0 || kind >= SETUP_QUESTION_COUNT)
        return;
    unsigned char answer = (unsigned char)(yes ? SETUP_ANSWER_YES : SETUP_ANSWER_NO);
    if (g_setup.userAnswers[kind] && g_setup.userAnswers[kind] != answer)
        g_setup.userAnswersDiffer[kind] = 1;
    g_setup.userAnswers[kind] = answer;
}

int AskQuestion(SetupQuestion kind, const char* text, const char* caption, UINT flags)
{
    text = orEmpty(text);
    if (g_setup.unattended)
        return answerByPolicy(kind, text) == SETUP_ANSWER_YES ? IDYES : IDNO;
    s_questionAsked = 1;
    int button = ShowBox(text, caption, flags, BOX_OWNED);
    s_questionAsked = 0;
    setupLog("question: %s | answer: %s (user)", text, button == IDYES ? "yes" : "no");
    setupLogCount(SETUP_COUNT_QUESTIONS);
    keepUserAnswer(kind, button == IDYES);
    return button;
}

int AskPolicyConsent(SetupQuestion kind, const char* text)
{
    if (!g_setup.unattended)
        return 1;
    return answerByPolicy(kind, orEmpty(text)) == SETUP_ANSWER_YES;
}

void setupSetQuestionHandler(SetupQuestionHandler ask) { s_question = ask; }

int AskYesNoAll(SetupQuestion kind, const char* caption, const char* question)
{
    question = orEmpty(question);
    if (g_setup.unattended)
        return answerByPolicy(kind, question) == SETUP_ANSWER_YES ? 1 : 0;
    int answer = s_question ? s_question(caption, question) : 0;
    setupLog("question: %s | answer: %s (user)", question, answer == 1 ? "yes" : answer == -1 ? "yes to all" : "no");
    setupLogCount(SETUP_COUNT_QUESTIONS);
    keepUserAnswer(kind, answer != 0);
    return answer;
}

const char* AttentionCaption() { return Localized("ATTENTION!", "ВНИМАНИЕ!"); }

const char* NetworkCaption() { return Localized("Network setup", "Сетевая установка"); }

void ShowStatus(const char* text)
{
    if (!g_setup.statusLine)
        return;
    SetWindowTextA(g_setup.statusLine, text);
    UpdateWindow(g_setup.statusLine); // the caller keeps the thread busy: draw now
}

namespace {
HWND s_bar;        // the bar that s_position was set on
DWORD s_position;  // what it shows
} // namespace

void ShowProgress()
{
    HWND bar = g_setup.progressBar;
    if (!bar)
        return;
    UpdateWindow(GetParent(bar));
    SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendMessageA(bar, PBM_SETPOS, 0, 0);
    s_bar = bar;
    s_position = 0;
    ShowWindow(bar, SW_SHOWNORMAL);
    UpdateWindow(bar);
}

void SetProgress(DWORD position)
{
    position %= 101;
    if (!g_setup.progressBar || (g_setup.progressBar == s_bar && position == s_position))
        return; // the bar shows it already: thousands of files move it a hundred times
    SendMessageA(g_setup.progressBar, PBM_SETPOS, position, 0);
    s_bar = g_setup.progressBar;
    s_position = position;
}

void HideProgress()
{
    HWND bar = g_setup.progressBar;
    if (!bar)
        return;
    UpdateWindow(GetParent(bar));
    ShowWindow(bar, SW_HIDE);
    UpdateWindow(bar);
}

int setupChooseLanguage()
{
    if (g_setup.forceEnglish || GetACP() != 1251)
        g_setup.english = 1;
    return 1;
}

static const void* loadIdentityResource(const char* name, DWORD* size)
{
    *size = 0;
    HRSRC found = FindResourceA(g_setup.moduleInstance, name, "TM");
    if (!found)
        return 0;
    HGLOBAL loaded = LoadResource(g_setup.moduleInstance, found);
    const void* data = loaded ? LockResource(loaded) : 0;
    if (data)
        *size = SizeofResource(g_setup.moduleInstance, found);
    return data;
}

void setupReadTrademark()
{
    DWORD size;
    const unsigned char* data = (const unsigned char*)loadIdentityResource("TM", &size);
    g_setup.trademark = 0;
    if (data && size >= 4)
        g_setup.trademark = data[0] | data[1] << 8 | data[2] << 16 | (DWORD)data[3] << 24;
}

int setupReadIdentityText(const char* name, char* target, DWORD capacity)
{
    DWORD size;
    const char* data = (const char*)loadIdentityResource(name, &size);
    if (!data)
        return 0;
    DWORD n = 0;
    while (n < size && n + 1 < capacity && data[n])
        n++;
    memcpy(target, data, n);
    target[n] = 0;
    return 1;
}

// A missing name resource gives its own name as the text.
static void readNameResource(const char* name, char* target, DWORD capacity)
{
    if (!setupReadIdentityText(name, target, capacity))
        strcpy(target, name);
}

void setupReadProductNames()
{
    readNameResource(g_setup.english ? "PN00" : "PNR0", g_setup.productName, sizeof g_setup.productName);
    readNameResource(g_setup.english ? "PLN0" : "PLNR", g_setup.productLongName, sizeof g_setup.productLongName);
}
