// Wine's cost of what an installation does once per file, in directories as
// full as the product's sections: create an empty file, look up a name that is
// not there, copy a file, read a key of the description, set the copy's access
// rule, show the status line, the pause after a file, delete. Runs under Windows
// (Wine): filecost_bench DIR COUNT...  (one directory of COUNT files each)
#include "base/messages.h"
#include "base/pauses.h"
#include "security/security.h"
#include <stdio.h>
#include <stdlib.h>

static double now()
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    return (double)t.QuadPart / (double)f.QuadPart;
}

static void name(char* out, const char* dir, const char* side, int section, int i)
{
    wsprintfA(out, "%s\\%s%d\\%05d_file.dat", dir, side, section, i);
}

enum { CREATE, COPY, PROFILE, DACL, STATUS, PAUSE, REMOVE, STAGES };
static const char* const kStages[STAGES] = {"create", "copy", "profile read", "set DACL",
                                            "status line", "pause per file", "delete both"};
static double g_probing; // seconds of the lookups made in the copy stage
static const int kPauses = 100; // the pause is the same in every directory

static int runOne(int stage, const char* path, const char* other, const char* ini)
{
    if (stage == CREATE) {
        HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return h != INVALID_HANDLE_VALUE;
    }
    if (stage == COPY) {
        double start = now();
        int missing = GetFileAttributesA(other) == INVALID_FILE_ATTRIBUTES;
        g_probing += now() - start;
        return missing && CopyFileA(path, other, FALSE);
    }
    if (stage == PROFILE) {
        char value[260];
        GetPrivateProfileStringA(strrchr(path, '\\') + 1, "ASubDir", "", value, sizeof value, ini);
        return 1;
    }
    if (stage == DACL) {
        HANDLE h = CreateFileA(other, WRITE_DAC, 0, 0, OPEN_EXISTING, 0, 0);
        int ok = h != INVALID_HANDLE_VALUE &&
                 SetKernelObjectSecurity(h, DACL_SECURITY_INFORMATION, &g_setup.secReadForAll.descriptor);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return ok;
    }
    if (stage == STATUS) {
        char text[MAX_PATH + 32];
        wsprintfA(text, SETUP_STATUS_COPYING_EN, strrchr(path, '\\') + 1);
        ShowStatus(text);
        return 1;
    }
    if (stage == PAUSE) {
        Sleep(SETUP_PAUSE_PER_FILE_MS);
        return 1;
    }
    return DeleteFileA(path) && DeleteFileA(other);
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: filecost_bench DIR COUNT...\n");
        return 2;
    }
    const char* dir = argv[1];
    int sections = argc - 2, total = 0;
    char path[MAX_PATH], other[MAX_PATH], ini[MAX_PATH];
    // A status line like the progress page's, shown, so that it is really drawn.
    HWND window = CreateWindowA("STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 600, 60, 0, 0, 0, 0);
    g_setup.statusLine = CreateWindowA("STATIC", "", WS_CHILD | WS_VISIBLE, 10, 10, 580, 20, window, 0, 0, 0);
    if (!window || !g_setup.statusLine || !secBuildTemplates()) {
        fprintf(stderr, "cannot make the status line or the access rules\n");
        return 1;
    }
    CreateDirectoryA(dir, 0);
    wsprintfA(ini, "%s\\velmserv.ini", dir);
    WritePrivateProfileStringA("Info", "Version", "2.3", ini);
    for (int s = 0; s < sections; s++) {
        total += atoi(argv[2 + s]);
        wsprintfA(path, "%s\\a%d", dir, s);
        wsprintfA(other, "%s\\b%d", dir, s);
        if (!CreateDirectoryA(path, 0) || !CreateDirectoryA(other, 0)) {
            fprintf(stderr, "cannot create the directories in %s (%lu)\n", dir, GetLastError());
            return 1;
        }
    }
    for (int stage = 0; stage < STAGES; stage++) {
        double start = now();
        int calls = 0;
        for (int s = 0; s < sections; s++) {
            int count = stage == PAUSE ? (s ? 0 : kPauses) : atoi(argv[2 + s]);
            for (int i = 0; i < count; i++, calls++) {
                name(path, dir, "a", s, i);
                name(other, dir, "b", s, i);
                if (!runOne(stage, path, other, ini)) {
                    fprintf(stderr, "%s of %s failed (%lu)\n", kStages[stage], path, GetLastError());
                    return 1;
                }
            }
        }
        double seconds = now() - start;
        if (stage == COPY) {
            printf("%-14s %9.1f ms %7.3f ms per call\n", "probe missing", g_probing * 1000, g_probing * 1000 / calls);
            seconds -= g_probing;
        }
        printf("%-14s %9.1f ms %7.3f ms per call\n", kStages[stage], seconds * 1000, seconds * 1000 / calls);
    }
    for (int s = 0; s < sections; s++) {
        wsprintfA(path, "%s\\a%d", dir, s);
        wsprintfA(other, "%s\\b%d", dir, s);
        RemoveDirectoryA(path);
        RemoveDirectoryA(other);
    }
    DeleteFileA(ini);
    RemoveDirectoryA(dir);
    DestroyWindow(window);
    return 0;
}
