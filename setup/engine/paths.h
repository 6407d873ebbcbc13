// Path helpers shared by the whole setup: drive paths (D:\Prog\) and
// administrative-share paths (\\machine\D$\Prog\), at most 519 characters.
#pragma once
#include <windows.h>

void AppendBackslash(char* path);
int CreateDirectoryPath(const char* path);
int DeleteTree(const char* path);
DWORD setupGetFreeSpaceKB(const char* root);
// "%02u.%02u.%04u %02u:%02u:%02u" (day, month, year, hour, minute, second)
// into text (36 bytes hold any SYSTEMTIME); returns the length of the text.
int setupFormatDateTime(char* text, const SYSTEMTIME* time);
