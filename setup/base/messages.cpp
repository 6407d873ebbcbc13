// The message primitives through which every part of the setup talks to the
// user (every box goes through ShowBox; the long steps' question, progress
// and status), the language choice and the identity resources of the setup
// program.
#include "base/messages.h"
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

int ShowBox(const char* text, const char* caption, UINT flags, BoxOwner owner, int maxChars)
{
    char cut[SETUP_MESSAGE_CHARS + 1];
    if (text && maxChars > 0 && maxChars <= SETUP_MESSAGE_CHARS) {
        lstrcpynA(cut, text, maxChars + 1);
        text = cut;
    }
    int answer = MessageBoxA(owner == BOX_OWNED ? g_setup.ownerWindow : 0, text, caption, flags);
    setupLog("box: %s | %s | answer: %s (user)", caption, text, setupLogButtonName(answer));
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

int AskUser(const char* text, const char* caption, UINT flags)
{
    return ShowBox(text, caption, flags, BOX_OWNED);
}

void setupSetQuestionHandler(SetupQuestionHandler ask) { s_question = ask; }

int AskYesNoAll(const char* caption, const char* question)
{
    return s_question ? s_question(caption, question) : 0;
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
