// Path helpers shared by the whole setup: drive paths (D:\Prog\) and
// administrative-share paths (\\machine\D$\Prog\), at most 519 characters.
#pragma once
#include <windows.h>

void AppendBackslash(char* path);
int CreateDirectoryPath(const char* path);
int DeleteTree(const char* path);
DWORD setupGetFreeSpaceKB(const char* root);
