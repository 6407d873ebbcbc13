// Wine's cost of the file operations an installation makes once per file, in
// directories as full as the product's sections: create an empty file, look
// up a name that is not there, copy a file, delete it. Runs under Windows
// (Wine): filecost_bench DIR COUNT...  (one directory of COUNT files each)
#include <windows.h>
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

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: filecost_bench DIR COUNT...\n");
        return 2;
    }
    const char* dir = argv[1];
    int sections = argc - 2, total = 0;
    char path[MAX_PATH], other[MAX_PATH];
    CreateDirectoryA(dir, 0);
    for (int s = 0; s < sections; s++) {
        total += atoi(argv[2 + s]);
        wsprintfA(path, "%s\\a%d", dir, s);
        wsprintfA(other, "%s\\b%d", dir, s);
        if (!CreateDirectoryA(path, 0) || !CreateDirectoryA(other, 0)) {
            fprintf(stderr, "cannot create the directories in %s (%lu)\n", dir, GetLastError());
            return 1;
        }
    }
    const char* stages[] = {"create", "probe missing", "copy", "delete both"};
    for (int stage = 0; stage < 4; stage++) {
        double start = now();
        for (int s = 0; s < sections; s++) {
            int count = atoi(argv[2 + s]);
            for (int i = 0; i < count; i++) {
                name(path, dir, "a", s, i);
                name(other, dir, "b", s, i);
                int ok = 1;
                if (stage == 0) {
                    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, 0);
                    ok = h != INVALID_HANDLE_VALUE;
                    if (ok)
                        CloseHandle(h);
                } else if (stage == 1) {
                    ok = GetFileAttributesA(other) == INVALID_FILE_ATTRIBUTES;
                } else if (stage == 2) {
                    ok = CopyFileA(path, other, FALSE);
                } else {
                    ok = DeleteFileA(path) && DeleteFileA(other);
                }
                if (!ok) {
                    fprintf(stderr, "%s of %s failed (%lu)\n", stages[stage], path, GetLastError());
                    return 1;
                }
            }
        }
        double seconds = now() - start;
        printf("%-14s %9.1f ms %7.3f ms per file\n", stages[stage], seconds * 1000, seconds * 1000 / total);
    }
    for (int s = 0; s < sections; s++) {
        wsprintfA(path, "%s\\a%d", dir, s);
        wsprintfA(other, "%s\\b%d", dir, s);
        RemoveDirectoryA(path);
        RemoveDirectoryA(other);
    }
    RemoveDirectoryA(dir);
    return 0;
}
