// Shared helpers of the Windows-side unit tests: a fresh setup state for each
// case, the folder the tests run from, and what a path names.
#pragma once
#include "driver/state.h"
#include <string>

// Puts the setup state back to its initial values, keeping the module that
// the identity resources are loaded from.
inline void freshSetupState()
{
    HINSTANCE self = g_setup.moduleInstance;
    setupResetState();
    g_setup.moduleInstance = self;
}

// The test program's folder, where the fixtures lie beside it.
inline std::string besideTests(const std::string& name)
{
    char path[MAX_PATH];
    GetModuleFileNameA(0, path, sizeof path);
    *strrchr(path, '\\') = 0;
    return name.empty() ? std::string(path) : std::string(path) + "\\" + name;
}

inline bool isDir(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool isFile(const std::string& path)
{
    DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}
