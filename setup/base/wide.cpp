// The conversions between the setup's ANSI and UTF-8 texts and the wide
// texts of the wide Win32 calls, for the few places that need those calls.
#include "base/wide.h"
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

WCHAR* WideCopy(const char* text, int count)
{
    if (!text)
        return 0;
    int n = MultiByteToWideChar(CP_ACP, 0, text, count, 0, 0);
    WCHAR* wide = n > 0 ? (WCHAR*)calloc((size_t)n, sizeof(WCHAR)) : 0;
    if (wide && MultiByteToWideChar(CP_ACP, 0, text, count, wide, n) != n) {
        free(wide);
        wide = 0;
    }
    return wide;
}

int MultiStringBytes(const char* list)
{
    const char* p = list;
    while (*p)
        p += strlen(p) + 1;
    return (int)(p - list) + 1;
}

int ToUtf8(const WCHAR* text, int count, char* out, int size, DWORD* written)
{
    if (!text || (count < 0 && !text[0])) {
        out[0] = 0;
        if (written)
            *written = 1;
        return 1;
    }
    int n = WideCharToMultiByte(CP_UTF8, 0, text, count, out, size, 0, 0);
    if (written)
        *written = (DWORD)n;
    return n > 0;
}

int WideMultiStringChars(const WCHAR* list)
{
    const WCHAR* p = list;
    while (*p)
        p += wcslen(p) + 1;
    return (int)(p - list) + 1;
}

WCHAR* FromUtf8(const char* text, int count, int emptyIsNull)
{
    if (emptyIsNull && (!text || !text[0]))
        return 0;
    int n = MultiByteToWideChar(CP_UTF8, 0, text, count, 0, 0);
    WCHAR* wide = n > 0 ? (WCHAR*)calloc((size_t)n + 1, sizeof(WCHAR)) : 0;
    if (wide)
        MultiByteToWideChar(CP_UTF8, 0, text, count, wide, n);
    return wide;
}
