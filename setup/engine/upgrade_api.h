// The exports of the product's upgrade library "qzsupgr.dll" as the setup
// calls them: plain names, standard calling convention.
#pragma once
#include <windows.h>

extern "C" {
typedef void(WINAPI* SetupSetLangIdFn)(int english);
typedef int(WINAPI* SetupCheckUpdateIdFn)(HWND owner, const char* installDir, DWORD prevVersion, DWORD newVersion);
typedef int(WINAPI* SetupUpdateDataFn)(HWND owner, const char* installDir, DWORD prevVersion, DWORD newVersion);
typedef void(WINAPI* SetupSetFileSecuritiesFn)(HWND owner, const char* installDir);
}
