// Texts of the testbench programs (window driver, reader): wide texts to UTF-8
// and back, and JSON strings, which their replies are made of.
#pragma once
#include <windows.h>
#include <stdio.h>
#include <string>

inline std::string utf8(const wchar_t* text)
{
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, 0, 0, 0, 0);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, 0, 0);
    return out;
}

inline std::wstring wide(const std::string& text, UINT codePage = CP_UTF8)
{
    int n = MultiByteToWideChar(codePage, 0, text.c_str(), -1, 0, 0);
    std::wstring out(n > 0 ? n - 1 : 0, L'\0');
    if (n > 1)
        MultiByteToWideChar(codePage, 0, text.c_str(), -1, &out[0], n);
    return out;
}

inline std::string json(const std::string& text)
{
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char esc[8];
            sprintf(esc, "\\u%04x", c);
            out += esc;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}
