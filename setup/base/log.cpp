// The run's log: lines in UTF-8 with their local time, kept in memory until
// a file is attached, then written at once (each line one WriteFile, so that
// a run cut short leaves every event before the cut).
#include "base/log.h"
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {
HANDLE s_file = INVALID_HANDLE_VALUE;
char* s_pending;
size_t s_pendingSize, s_pendingCapacity;
int s_counts[SETUP_COUNT_KINDS];

void keep(const char* bytes, size_t count)
{
    if (s_pendingSize + count + 1 > s_pendingCapacity) {
        size_t capacity = (s_pendingSize + count + 1) * 2;
        char* grown = (char*)realloc(s_pending, capacity);
        if (!grown)
            return; // the line is lost, the run goes on
        s_pending = grown;
        s_pendingCapacity = capacity;
    }
    memcpy(s_pending + s_pendingSize, bytes, count);
    s_pendingSize += count;
    s_pending[s_pendingSize] = 0;
}

int put(const char* bytes, size_t count)
{
    DWORD written = 0;
    return WriteFile(s_file, bytes, (DWORD)count, &written, 0) && written == count;
}

// text (ANSI) as one line of UTF-8: line breaks as "\n", other control
// characters as blanks. Returns the bytes of out.
size_t toUtf8Line(const char* text, char* out, size_t capacity)
{
    static WCHAR wide[SETUP_LOG_LINE_CHARS + 1];
    int n = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, SETUP_LOG_LINE_CHARS + 1);
    if (n <= 0) { // longer than a line: cut
        n = MultiByteToWideChar(CP_ACP, 0, text, (int)strnlen(text, SETUP_LOG_LINE_CHARS), wide, SETUP_LOG_LINE_CHARS);
        wide[n > 0 ? n : 0] = 0;
    }
    size_t used = 0;
    for (const WCHAR* c = wide; *c && used + 8 < capacity; c++) {
        if (*c == L'\r')
            continue;
        if (*c == L'\n') {
            out[used++] = '\\';
            out[used++] = 'n';
            continue;
        }
        WCHAR one = *c < 0x20 ? L' ' : *c;
        int bytes = WideCharToMultiByte(CP_UTF8, 0, &one, 1, out + used, (int)(capacity - used), 0, 0);
        used += bytes > 0 ? bytes : 0;
    }
    return used;
}
} // namespace

void setupLog(const char* format, ...)
{
    static char text[SETUP_LOG_LINE_CHARS + 1];
    static char line[4 * SETUP_LOG_LINE_CHARS + 32];
    va_list args;
    va_start(args, format);
    _vsnprintf(text, SETUP_LOG_LINE_CHARS, format, args);
    va_end(args);
    text[SETUP_LOG_LINE_CHARS] = 0;
    SYSTEMTIME now;
    GetLocalTime(&now);
    size_t used = (size_t)_snprintf(line, 32, "%04u-%02u-%02u %02u:%02u:%02u.%03u ", now.wYear, now.wMonth, now.wDay,
                                    now.wHour, now.wMinute, now.wSecond, now.wMilliseconds);
    used += toUtf8Line(text, line + used, sizeof line - used - 2);
    line[used++] = '\r';
    line[used++] = '\n';
    if (s_file == INVALID_HANDLE_VALUE || !put(line, used))
        keep(line, used);
}

int setupLogAttach(HANDLE file)
{
    if (s_file != INVALID_HANDLE_VALUE)
        CloseHandle(s_file);
    s_file = file;
    if (!s_pendingSize)
        return 1;
    if (!put(s_pending, s_pendingSize))
        return 0;
    s_pendingSize = 0;
    s_pending[0] = 0;
    return 1;
}

int setupLogAttached() { return s_file != INVALID_HANDLE_VALUE; }

void setupLogClose()
{
    if (s_file == INVALID_HANDLE_VALUE)
        return;
    FlushFileBuffers(s_file);
    CloseHandle(s_file);
    s_file = INVALID_HANDLE_VALUE;
}

const char* setupLogPending() { return s_pending ? s_pending : ""; }

void setupLogReset()
{
    if (s_file != INVALID_HANDLE_VALUE)
        CloseHandle(s_file);
    s_file = INVALID_HANDLE_VALUE;
    free(s_pending);
    s_pending = 0;
    s_pendingSize = s_pendingCapacity = 0;
    memset(s_counts, 0, sizeof s_counts);
}

void setupLogCount(SetupLogCount what) { s_counts[what]++; }
int setupLogCounted(SetupLogCount what) { return s_counts[what]; }

const char* setupErrorText(DWORD error)
{
    static char s_texts[4][384];
    static int s_next;
    char* out = s_texts[s_next];
    s_next = (s_next + 1) % 4;
    // An HRESULT reads better in hex, as its documentation writes it.
    int used = wsprintfA(out, error >= 0x80000000u ? "error 0x%08lX" : "error %lu", (unsigned long)error);
    char text[320];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, 0, error, 0, text,
                             sizeof text, 0);
    while (n && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' '))
        text[--n] = 0;
    if (n)
        _snprintf(out + used, sizeof s_texts[0] - used - 1, " (%s)", text);
    out[sizeof s_texts[0] - 1] = 0;
    return out;
}

const char* setupLogButtonName(int button)
{
    switch (button) {
    case 0: return "none";
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDTRYAGAIN: return "Try again";
    case IDCONTINUE: return "Continue";
    default: return "other";
    }
}
