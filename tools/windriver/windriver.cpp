// Window driver of the testbench. It runs in the scenario's Wine prefix,
// starts the program under test and drives its windows the way a person
// would: find windows, read their texts, press buttons, type, take a
// screenshot, and report the exit code.
//
// Protocol: one command per line on standard input, fields separated by tabs
// (\t, \n and \\ escaped in fields); one JSON object per line on standard
// output. Texts are UTF-8.
//   start CWD|- EXE ARG...        {"pid":N}
//   windows [all]                 {"windows":[{hwnd,class,caption,visible,pid}]}: the program's,
//                                 or with "all" the visible ones of every process
//   waitwindow MS [HWND...]       first visible top-level window not listed
//   waitcontrol MS HWND #ID[,#ID...] [HWND...]  {"id"}: until HWND shows one of these
//                                 children; then until HWND's thread has handled what it had
//                                 posted itself. Fails with "window" when a window not listed
//                                 shows first
//   texts HWND                    {"caption","class","children":[{id,class,text,visible,
//                                 enabled,checked}]}; checked only for buttons
//   click HWND TEXT|#ID           press a button by its text (without &) or id
//   check HWND #ID 0|1            click a check box until it shows that state
//   settext HWND #ID TEXT         type into a child control
//   shot PATH.bmp                 screenshot of the whole screen
//   waitexit MS                   {"exitcode":N}
//   waitpage HWND #ID MS [PREFIX] until a shown page of the sheet HWND has
//                                 control ID (whose text begins with PREFIX):
//                                 {"text"}; fails with "window" when another
//                                 window of the program shows first. It sends
//                                 the program no message, so it can watch a
//                                 page whose thread is busy.
//   watch HWND #ID #END MS [POLL [BOX TEXT|#ID]] every text that control ID of the shown page
//                                 takes until a shown page has control END:
//                                 {"changes":[[ms,text]...],"ms"}; read the
//                                 same way as waitpage, every POLL ms (5);
//                                 with BOX and a button, presses it first (a
//                                 question whose answer starts what is watched)
//   holdevent NAME                create a named event and keep it open
//   holdfile PATH                 open a file sharing nothing and keep it open (a program using it)
//   release                       close the files held
//   shelllink PATH TARGET         make a shell link at PATH to TARGET, as anyone could (IShellLinkW)
//   items HWND #ID                {"items":[{text,data}],"selected":N} of a list or combo box
//   select HWND #ID N [double]    select item N of a list or combo box and tell its owner, as a
//                                 click (or a double click on a list item) would
//   service NAME starttype N      set the start type of an installed service, as an
//                                 administrator would (ChangeServiceConfig)
//   service NAME kill             end the service's process, as the task manager would: {"pid"}
//                                 (Wine's service manager goes on reporting its last state)
//   setenv NAME VALUE             environment of programs started later
//   screen                        {"width","height"}
//   quit
#include "jsontext.h"
#include <windows.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

namespace {
HANDLE g_process;
DWORD g_processId;
std::vector<HANDLE> g_heldObjects;
std::vector<HANDLE> g_heldFiles;

void reply(const std::string& body) // body: members of the object, or empty
{
    std::string line = "{\"ok\":true" + (body.empty() ? "" : "," + body) + "}\n";
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}

void fail(const std::string& error, const std::string& more = "")
{
    std::string line = "{\"ok\":false,\"error\":" + json(error) + (more.empty() ? "" : "," + more) + "}\n";
    fwrite(line.data(), 1, line.size(), stdout);
    fflush(stdout);
}

std::vector<std::string> splitFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); i++) {
        char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            char next = line[++i];
            fields.back() += next == 't' ? '\t' : next == 'n' ? '\n' : next;
        } else if (c != '\r' && c != '\n') {
            fields.back() += c;
        }
    }
    return fields;
}

std::string windowText(HWND hwnd)
{
    wchar_t buffer[4096];
    DWORD_PTR copied = 0;
    buffer[0] = 0;
    if (!SendMessageTimeoutW(hwnd, WM_GETTEXT, 4096, (LPARAM)buffer, SMTO_ABORTIFHUNG, 2000, &copied))
        GetWindowTextW(hwnd, buffer, 4096);
    buffer[4095] = 0;
    return utf8(buffer);
}

std::string windowClass(HWND hwnd)
{
    wchar_t name[256];
    name[0] = 0;
    GetClassNameW(hwnd, name, 256);
    return utf8(name);
}

std::string handleText(HWND hwnd)
{
    char text[32];
    sprintf(text, "%lu", (unsigned long)(ULONG_PTR)hwnd);
    return text;
}

HWND parseHandle(const std::string& text) { return (HWND)(ULONG_PTR)strtoul(text.c_str(), 0, 10); }

BOOL CALLBACK collectTopLevel(HWND hwnd, LPARAM list)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == g_processId)
        ((std::vector<HWND>*)list)->push_back(hwnd);
    return TRUE;
}

std::vector<HWND> processWindows()
{
    std::vector<HWND> list;
    if (g_processId)
        EnumWindows(collectTopLevel, (LPARAM)&list);
    return list;
}

std::string windowJson(HWND hwnd)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    return "{\"hwnd\":" + handleText(hwnd) + ",\"class\":" + json(windowClass(hwnd)) +
           ",\"caption\":" + json(windowText(hwnd)) + ",\"visible\":" + (IsWindowVisible(hwnd) ? "true" : "false") +
           ",\"pid\":" + std::to_string(pid) + "}";
}

BOOL CALLBACK collectVisible(HWND hwnd, LPARAM list)
{
    if (IsWindowVisible(hwnd))
        ((std::vector<HWND>*)list)->push_back(hwnd);
    return TRUE;
}

BOOL CALLBACK collectChildren(HWND hwnd, LPARAM list)
{
    ((std::vector<HWND>*)list)->push_back(hwnd);
    return TRUE;
}

std::vector<HWND> children(HWND parent)
{
    std::vector<HWND> list;
    EnumChildWindows(parent, collectChildren, (LPARAM)&list);
    return list;
}

std::string withoutAmpersands(std::string text)
{
    std::string out;
    for (char c : text)
        if (c != '&')
            out += c;
    return out;
}

// The pages of a property sheet repeat control ids: a visible match wins.
HWND findChild(HWND parent, const std::string& key)
{
    HWND hidden = 0;
    for (HWND child : children(parent)) {
        bool match = key[0] == '#' ? GetDlgCtrlID(child) == atoi(key.c_str() + 1)
                                   : withoutAmpersands(windowText(child)) == withoutAmpersands(key);
        if (match && IsWindowVisible(child))
            return child;
        if (match && !hidden)
            hidden = child;
    }
    return hidden;
}

HWND findVisibleChild(HWND parent, int id)
{
    for (HWND child : children(parent))
        if (GetDlgCtrlID(child) == id && IsWindowVisible(child))
            return child;
    return 0;
}

// BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE; -1 when the button does not answer.
int checkState(HWND button)
{
    DWORD_PTR state = 0;
    if (!SendMessageTimeoutW(button, BM_GETCHECK, 0, 0, SMTO_ABORTIFHUNG, 2000, &state))
        return -1;
    return (int)state;
}

int exitedCode()
{
    DWORD code;
    if (g_process && WaitForSingleObject(g_process, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(g_process, &code))
        return (int)code;
    return -1000000;
}

// One argument in quotes as the run time's parser reads it back: the
// backslashes before a quote (a quote of the text, or the closing one, as in
// "-dir=C:\") are doubled, a quote of the text escaped.
std::wstring quoted(const std::wstring& text)
{
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : text) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

void cmdStart(const std::vector<std::string>& f)
{
    if (f.size() < 3)
        return fail("usage: start CWD EXE ARG...");
    std::wstring commandLine = L"\"" + wide(f[2]) + L"\"";
    for (size_t i = 3; i < f.size(); i++)
        commandLine += L" " + quoted(wide(f[i]));
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi;
    std::wstring cwd = wide(f[1]);
    if (!CreateProcessW(0, &commandLine[0], 0, 0, FALSE, 0, 0, f[1] == "-" ? 0 : cwd.c_str(), &si, &pi))
        return fail("CreateProcess failed", "\"code\":" + std::to_string(GetLastError()));
    if (g_process)
        CloseHandle(g_process);
    CloseHandle(pi.hThread);
    g_process = pi.hProcess;
    g_processId = pi.dwProcessId;
    reply("\"pid\":" + std::to_string(pi.dwProcessId));
}

void cmdWindows(const std::vector<std::string>& f)
{
    std::vector<HWND> windows;
    if (f.size() > 1 && f[1] == "all")
        EnumWindows(collectVisible, (LPARAM)&windows);
    else
        windows = processWindows();
    std::string list;
    for (HWND hwnd : windows)
        list += (list.empty() ? "" : ",") + windowJson(hwnd);
    reply("\"windows\":[" + list + "]");
}

// A visible window of the program that is not among known, once it has painted.
HWND newWindow(const std::vector<HWND>& known)
{
    for (HWND hwnd : processWindows()) {
        bool seen = false;
        for (HWND k : known)
            seen = seen || k == hwnd;
        if (!seen && IsWindowVisible(hwnd)) {
            Sleep(150); // let the window finish painting its controls
            return hwnd;
        }
    }
    return 0;
}

// Polls until shown() has replied, a window not among known shows (the
// reply, or the failure windowError when given), the program ends or the
// time is up; every poll ms, looking for new windows at most every 50 ms.
// A failure carries the changes a watch has seen, when given.
template <class Shown>
void waitUntil(DWORD timeout, const std::vector<HWND>& known, const char* windowError, Shown shown, DWORD poll = 50,
               const std::string* changes = 0)
{
    DWORD start = GetTickCount(), windowsSeen = start - 50;
    auto failWith = [&](const char* error, const std::string& more) {
        std::string seen = changes ? "\"changes\":[" + *changes + "]" : "";
        fail(error, more + (more.empty() || seen.empty() ? "" : ",") + seen);
    };
    for (;;) {
        if (shown())
            return;
        if (GetTickCount() - windowsSeen >= 50) {
            windowsSeen = GetTickCount();
            if (HWND hwnd = newWindow(known)) {
                std::string window = "\"window\":" + windowJson(hwnd);
                return windowError ? failWith(windowError, window) : reply(window);
            }
        }
        int code = exitedCode();
        if (code != -1000000)
            return failWith("exited", "\"exitcode\":" + std::to_string(code));
        if (GetTickCount() - start > timeout)
            return failWith("timeout", "");
        Sleep(poll);
    }
}

void cmdWaitWindow(const std::vector<std::string>& f)
{
    DWORD timeout = f.size() > 1 ? strtoul(f[1].c_str(), 0, 10) : 10000;
    std::vector<HWND> known;
    for (size_t i = 2; i < f.size(); i++)
        known.push_back(parseHandle(f[i]));
    waitUntil(timeout, known, 0, [] { return false; });
}

void cmdWaitControl(const std::vector<std::string>& f)
{
    if (f.size() < 4 || f[3][0] != '#')
        return fail("usage: waitcontrol MS HWND #ID[,#ID...] [HWND...]");
    DWORD timeout = strtoul(f[1].c_str(), 0, 10);
    HWND window = parseHandle(f[2]);
    std::vector<int> ids;
    std::string list = f[3];
    for (char* id = strtok(&list[0], ","); id; id = strtok(0, ","))
        ids.push_back(atoi(id + (*id == '#')));
    std::vector<HWND> known(1, window);
    for (size_t i = 4; i < f.size(); i++)
        known.push_back(parseHandle(f[i]));
    waitUntil(timeout, known, "window", [&] {
        for (int id : ids) {
            if (!IsWindow(window) || !findVisibleChild(window, id))
                continue;
            // A sent message is handled only once the window's thread waits
            // for messages again; what it posted itself before comes next.
            DWORD_PTR ignored;
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
            Sleep(100);
            SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
            reply("\"id\":" + std::to_string(id));
            return true;
        }
        return false;
    });
}

void cmdCheck(const std::vector<std::string>& f)
{
    if (f.size() < 4)
        return fail("usage: check HWND #ID 0|1");
    HWND box = findChild(parseHandle(f[1]), f[2]);
    if (!box)
        return fail("no such control");
    int wanted = atoi(f[3].c_str()), state = checkState(box);
    for (int clicks = 0; state != wanted && state >= 0 && clicks < 3; clicks++) {
        DWORD_PTR ignored;
        SendMessageTimeoutW(box, BM_CLICK, 0, 0, SMTO_NORMAL, 10000, &ignored);
        state = checkState(box);
    }
    if (state != wanted)
        return fail("check box does not take that state", "\"checked\":" + std::to_string(state));
    reply("\"checked\":" + std::to_string(state));
}

void cmdTexts(const std::vector<std::string>& f)
{
    if (f.size() < 2)
        return fail("usage: texts HWND");
    HWND hwnd = parseHandle(f[1]);
    if (!IsWindow(hwnd))
        return fail("no such window");
    std::string list;
    for (HWND child : children(hwnd)) {
        std::string kind = windowClass(child);
        list += std::string(list.empty() ? "" : ",") + "{\"id\":" + std::to_string(GetDlgCtrlID(child)) +
                ",\"class\":" + json(kind) + ",\"text\":" + json(windowText(child)) +
                ",\"visible\":" + (IsWindowVisible(child) ? "true" : "false") +
                ",\"enabled\":" + (IsWindowEnabled(child) ? "true" : "false");
        if (!lstrcmpiA(kind.c_str(), "Button"))
            list += ",\"checked\":" + std::to_string(checkState(child));
        list += "}";
    }
    reply("\"caption\":" + json(windowText(hwnd)) + ",\"class\":" + json(windowClass(hwnd)) + ",\"children\":[" +
          list + "]");
}

void cmdClick(const std::vector<std::string>& f)
{
    if (f.size() < 3)
        return fail("usage: click HWND TEXT|#ID");
    HWND button = findChild(parseHandle(f[1]), f[2]);
    if (!button)
        return fail("no such button");
    PostMessageW(button, BM_CLICK, 0, 0);
    reply("");
}

void cmdSetText(const std::vector<std::string>& f)
{
    if (f.size() < 4)
        return fail("usage: settext HWND #ID TEXT");
    HWND control = findChild(parseHandle(f[1]), f[2]);
    if (!control)
        return fail("no such control");
    SendMessageW(control, WM_SETTEXT, 0, (LPARAM)wide(f[3]).c_str());
    reply("");
}

void cmdShot(const std::vector<std::string>& f)
{
    if (f.size() < 2)
        return fail("usage: shot PATH");
    int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(0);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height; // bottom-up, as BMP files store it
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = 0;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, 0, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    DWORD stride = (width * 3 + 3) & ~3u, imageSize = stride * height;
    BITMAPFILEHEADER header = {};
    header.bfType = 0x4D42;
    header.bfOffBits = sizeof header + sizeof info.bmiHeader;
    header.bfSize = header.bfOffBits + imageSize;
    info.bmiHeader.biSizeImage = imageSize;
    bool written = false;
    if (FILE* out = _wfopen(wide(f[1]).c_str(), L"wb")) {
        written = fwrite(&header, sizeof header, 1, out) == 1 &&
                  fwrite(&info.bmiHeader, sizeof info.bmiHeader, 1, out) == 1 &&
                  fwrite(bits, imageSize, 1, out) == 1;
        written = fclose(out) == 0 && written;
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(0, screen);
    if (!written)
        return fail("cannot write screenshot");
    reply("\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height));
}

void cmdWaitExit(const std::vector<std::string>& f)
{
    if (!g_process)
        return fail("nothing started");
    DWORD timeout = f.size() > 1 ? strtoul(f[1].c_str(), 0, 10) : 10000;
    if (WaitForSingleObject(g_process, timeout) != WAIT_OBJECT_0)
        return fail("timeout");
    DWORD code = 0;
    GetExitCodeProcess(g_process, &code);
    reply("\"exitcode\":" + std::to_string((int)code));
}

// Text kept by the window manager: reading it sends nothing to the busy owner.
std::string storedText(HWND hwnd)
{
    wchar_t buffer[4096];
    buffer[0] = 0;
    InternalGetWindowText(hwnd, buffer, 4096);
    return utf8(buffer);
}

// Control ID of the shown page of a sheet, or none.
HWND shownControl(HWND sheet, int id)
{
    for (HWND page = GetWindow(sheet, GW_CHILD); page; page = GetWindow(page, GW_HWNDNEXT)) {
        HWND control = GetDlgItem(page, id);
        if (control && IsWindowVisible(page))
            return control;
    }
    return 0;
}

double milliseconds()
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart * 1000.0 / (double)f.QuadPart;
}

void cmdWaitPage(const std::vector<std::string>& f)
{
    if (f.size() < 4 || f[2][0] != '#')
        return fail("usage: waitpage HWND #ID MS [PREFIX]");
    HWND sheet = parseHandle(f[1]);
    int id = atoi(f[2].c_str() + 1);
    std::string prefix = f.size() > 4 ? f[4] : "";
    waitUntil(strtoul(f[3].c_str(), 0, 10), std::vector<HWND>(1, sheet), "window", [&] {
        HWND control = shownControl(sheet, id);
        std::string text = control ? storedText(control) : "";
        if (!control || text.compare(0, prefix.size(), prefix))
            return false;
        reply("\"text\":" + json(text));
        return true;
    }, 5);
}

void cmdWatch(const std::vector<std::string>& f)
{
    if (f.size() < 5 || f[2][0] != '#' || f[3][0] != '#' || f.size() == 7)
        return fail("usage: watch HWND #ID #END MS [POLL [BOX TEXT|#ID]]");
    HWND sheet = parseHandle(f[1]);
    int id = atoi(f[2].c_str() + 1), end = atoi(f[3].c_str() + 1);
    DWORD poll = f.size() > 5 ? strtoul(f[5].c_str(), 0, 10) : 5;
    std::vector<HWND> known(1, sheet);
    if (f.size() > 7) {
        // Press the box's button and watch from that moment on: what the
        // press sets going is not missed, and the closing box is no new window.
        HWND box = parseHandle(f[6]), button = findChild(box, f[7]);
        if (!button)
            return fail("no such button");
        known.push_back(box);
        PostMessageW(button, BM_CLICK, 0, 0);
    }
    double zero = milliseconds();
    std::string changes, last;
    bool first = true;
    char ms[32];
    waitUntil(strtoul(f[4].c_str(), 0, 10), known, "window", [&] {
        if (HWND control = shownControl(sheet, id)) {
            std::string text = storedText(control);
            if (first || text != last) {
                sprintf(ms, "%.1f", milliseconds() - zero);
                changes += std::string(first ? "" : ",") + "[" + ms + "," + json(text) + "]";
                last = text;
                first = false;
            }
        }
        if (!shownControl(sheet, end))
            return false;
        sprintf(ms, "%.1f", milliseconds() - zero);
        reply("\"changes\":[" + changes + "],\"ms\":" + ms);
        return true;
    }, poll, &changes);
}

void cmdHoldEvent(const std::vector<std::string>& f)
{
    if (f.size() < 2)
        return fail("usage: holdevent NAME");
    HANDLE event = CreateEventW(0, FALSE, FALSE, wide(f[1]).c_str());
    if (!event)
        return fail("CreateEvent failed", "\"code\":" + std::to_string(GetLastError()));
    g_heldObjects.push_back(event);
    reply("");
}
void cmdHoldFile(const std::vector<std::string>& f)
{
    if (f.size() < 2)
        return fail("usage: holdfile PATH");
    HANDLE file = CreateFileW(wide(f[1]).c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0);
    if (file == INVALID_HANDLE_VALUE)
        return fail("CreateFile failed", "\"code\":" + std::to_string(GetLastError()));
    g_heldFiles.push_back(file);
    reply("");
}

void cmdShellLink(const std::vector<std::string>& f)
{
    if (f.size() < 3)
        return fail("usage: shelllink PATH TARGET");
    CoInitialize(0); // once is enough; later calls only count
    IShellLinkW* link = 0;
    IPersistFile* persist = 0;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, 0, CLSCTX_INPROC_SERVER, IID_IShellLinkW, (void**)&link);
    if (SUCCEEDED(hr) && SUCCEEDED(hr = link->SetPath(wide(f[2]).c_str())) &&
        SUCCEEDED(hr = link->QueryInterface(IID_IPersistFile, (void**)&persist)))
        hr = persist->Save(wide(f[1]).c_str(), TRUE);
    if (persist)
        persist->Release();
    if (link)
        link->Release();
    if (FAILED(hr))
        return fail("shell link not made", "\"code\":" + std::to_string((unsigned)hr));
    reply("");
}

void cmdRelease()
{
    for (HANDLE h : g_heldFiles)
        CloseHandle(h);
    g_heldFiles.clear();
    reply("");
}

// A list box or a combo box of another process: its messages by kind.
struct ListMessages {
    UINT count, textLength, text, data, getSelection, setSelection;
    WORD selectionChange;
};
const ListMessages kListBox = {LB_GETCOUNT, LB_GETTEXTLEN, LB_GETTEXT, LB_GETITEMDATA, LB_GETCURSEL, LB_SETCURSEL,
                               LBN_SELCHANGE};
const ListMessages kComboBox = {CB_GETCOUNT, CB_GETLBTEXTLEN, CB_GETLBTEXT, CB_GETITEMDATA, CB_GETCURSEL,
                                CB_SETCURSEL, CBN_SELCHANGE};

LRESULT sendTo(HWND hwnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0)
{
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(hwnd, message, wParam, lParam, SMTO_NORMAL, 10000, &result))
        return -1;
    return (LRESULT)result;
}

const ListMessages* listKind(HWND control)
{
    std::string kind = windowClass(control);
    return !lstrcmpiA(kind.c_str(), "ListBox") ? &kListBox : !lstrcmpiA(kind.c_str(), "ComboBox") ? &kComboBox : 0;
}

void cmdItems(const std::vector<std::string>& f)
{
    if (f.size() < 3)
        return fail("usage: items HWND #ID");
    HWND control = findChild(parseHandle(f[1]), f[2]);
    const ListMessages* kind = control ? listKind(control) : 0;
    if (!kind)
        return fail("no list or combo box");
    std::string list;
    LRESULT count = sendTo(control, kind->count);
    for (LRESULT i = 0; i < count; i++) {
        std::wstring text(sendTo(control, kind->textLength, i) + 1, L'\0');
        sendTo(control, kind->text, i, (LPARAM)&text[0]);
        list += std::string(list.empty() ? "" : ",") + "{\"text\":" + json(utf8(text.c_str())) +
                ",\"data\":" + std::to_string((long long)sendTo(control, kind->data, i)) + "}";
    }
    reply("\"items\":[" + list + "],\"selected\":" + std::to_string((long long)sendTo(control, kind->getSelection)));
}

void cmdSelect(const std::vector<std::string>& f)
{
    if (f.size() < 4)
        return fail("usage: select HWND #ID N [double]");
    HWND dialog = parseHandle(f[1]), control = findChild(dialog, f[2]);
    const ListMessages* kind = control ? listKind(control) : 0;
    if (!kind)
        return fail("no list or combo box");
    int index = atoi(f[3].c_str());
    if (sendTo(control, kind->setSelection, index) != index)
        return fail("no such item");
    WORD code = f.size() > 4 && f[4] == "double" && kind == &kListBox ? LBN_DBLCLK : kind->selectionChange;
    // Selecting by message notifies nobody: the owner hears of it as of a click.
    sendTo(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), (LPARAM)control);
    reply("");
}
// The service's process id and state; 0 when it cannot be queried.
bool serviceStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS* status)
{
    DWORD needed = 0;
    return QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, (BYTE*)status, sizeof *status, &needed) != 0;
}

void cmdService(const std::vector<std::string>& f)
{
    if (f.size() < 3 || (f[2] == "starttype" && f.size() < 4))
        return fail("usage: service NAME starttype N | kill");
    SC_HANDLE manager = OpenSCManagerW(0, 0, SC_MANAGER_CONNECT);
    if (!manager)
        return fail("OpenSCManager failed", "\"code\":" + std::to_string(GetLastError()));
    SC_HANDLE service = OpenServiceW(manager, wide(f[1]).c_str(), SERVICE_CHANGE_CONFIG | SERVICE_QUERY_STATUS);
    DWORD error = GetLastError();
    CloseServiceHandle(manager);
    if (!service)
        return fail("OpenService failed", "\"code\":" + std::to_string(error));
    SERVICE_STATUS_PROCESS status;
    if (f[2] == "starttype") {
        if (ChangeServiceConfigW(service, SERVICE_NO_CHANGE, strtoul(f[3].c_str(), 0, 10), SERVICE_NO_CHANGE, 0, 0, 0,
                                 0, 0, 0, 0))
            reply("");
        else
            fail("ChangeServiceConfig failed", "\"code\":" + std::to_string(GetLastError()));
    } else if (f[2] == "kill") {
        HANDLE process = 0;
        if (serviceStatus(service, &status) && status.dwProcessId)
            process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, status.dwProcessId);
        if (!process) {
            fail("no process of the service");
        } else {
            DWORD pid = status.dwProcessId;
            BOOL ended = TerminateProcess(process, 1) && WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
            CloseHandle(process);
            if (ended)
                reply("\"pid\":" + std::to_string(pid));
            else
                fail("the process did not end", "\"code\":" + std::to_string(GetLastError()));
        }
    } else {
        fail("unknown service action " + f[2]);
    }
    CloseServiceHandle(service);
}
} // namespace

int main()
{
    char line[65536];
    while (fgets(line, sizeof line, stdin)) {
        std::vector<std::string> f = splitFields(line);
        const std::string& cmd = f[0];
        if (cmd.empty())
            continue;
        if (cmd == "quit") {
            reply("");
            break;
        }
        if (cmd == "start") cmdStart(f);
        else if (cmd == "windows") cmdWindows(f);
        else if (cmd == "waitcontrol") cmdWaitControl(f);
        else if (cmd == "check") cmdCheck(f);
        else if (cmd == "waitwindow") cmdWaitWindow(f);
        else if (cmd == "texts") cmdTexts(f);
        else if (cmd == "click") cmdClick(f);
        else if (cmd == "settext") cmdSetText(f);
        else if (cmd == "shot") cmdShot(f);
        else if (cmd == "waitexit") cmdWaitExit(f);
        else if (cmd == "waitpage") cmdWaitPage(f);
        else if (cmd == "watch") cmdWatch(f);
        else if (cmd == "holdevent") cmdHoldEvent(f);
        else if (cmd == "holdfile") cmdHoldFile(f);
        else if (cmd == "release") cmdRelease();
        else if (cmd == "shelllink") cmdShellLink(f);
        else if (cmd == "items") cmdItems(f);
        else if (cmd == "select") cmdSelect(f);
        else if (cmd == "service") cmdService(f);
        else if (cmd == "setenv" && f.size() >= 3) {
            SetEnvironmentVariableW(wide(f[1]).c_str(), wide(f[2]).c_str());
            reply("");
        }
        else if (cmd == "screen")
            reply("\"width\":" + std::to_string(GetSystemMetrics(SM_CXSCREEN)) +
                  ",\"height\":" + std::to_string(GetSystemMetrics(SM_CYSCREEN)));
        else fail("unknown command " + cmd);
    }
    if (g_process)
        CloseHandle(g_process);
    for (HANDLE h : g_heldObjects)
        CloseHandle(h);
    for (HANDLE h : g_heldFiles)
        CloseHandle(h);
    return 0;
}
