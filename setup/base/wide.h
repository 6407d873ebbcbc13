// The conversions between the setup's ANSI and UTF-8 texts and the wide
// texts of the wide Win32 calls. What is returned as WCHAR* is the caller's
// to free().
#pragma once
#include <windows.h>

// A wide copy of count bytes of text (its terminators among them; -1: up to
// its NUL) in the ANSI code page, as the ANSI calls convert; null for null
// text or when it cannot be made.
WCHAR* WideCopy(const char* text, int count);
// The bytes of a multi-string: its names and the NUL that ends the list.
int MultiStringBytes(const char* list);
// text (count wide characters, -1: up to its NUL) as UTF-8 into out of
// size bytes; 0 when it does not fit.
int ToUtf8(const WCHAR* text, int count, char* out, int size, DWORD* written);
// The length of a wide multi-string with the NUL that ends it, in characters.
int WideMultiStringChars(const WCHAR* list);
// A wide copy of UTF-8 text of count bytes (-1: up to its NUL); null for
// empty text when emptyIsNull.
WCHAR* FromUtf8(const char* text, int count, int emptyIsNull);
