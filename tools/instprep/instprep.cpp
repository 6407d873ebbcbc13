// Stand-in for the preparation tool that the setup runs with "-ip". It does
// no preparation; a test chooses what it reports back:
//   INSTPREP_EXIT    exit code (default 0)
//   INSTPREP_REPORT  file that receives the arguments and, one per line, the
//                    unpack directories that exist while the tool runs, each
//                    with its access rule (SDDL) and the entries in it
#include <windows.h>
#include <sddl.h>
#include <stdio.h>
#include <stdlib.h>

static void reportDirectory(FILE* out, const char* path)
{
    fprintf(out, "unpackdir %s\n", path);
    char buffer[4096];
    DWORD needed = 0;
    char* sddl = 0;
    if (GetFileSecurityA(path, DACL_SECURITY_INFORMATION, buffer, sizeof buffer, &needed) &&
        ConvertSecurityDescriptorToStringSecurityDescriptorA(buffer, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &sddl, 0)) {
        fprintf(out, "dacl %s\n", sddl);
        LocalFree(sddl);
    }
    WCHAR pattern[MAX_PATH];
    wsprintfW(pattern, L"%hs\\*", path);
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        char name[MAX_PATH * 3];
        WideCharToMultiByte(CP_UTF8, 0, found.cFileName, -1, name, sizeof name, 0, 0);
        if (strcmp(name, ".") && strcmp(name, ".."))
            fprintf(out, "entry %s\n", name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
}

int main(int argc, char** argv)
{
    const char* report = getenv("INSTPREP_REPORT");
    if (report && *report) {
        FILE* out = fopen(report, "w");
        if (out) {
            fprintf(out, "args");
            for (int i = 0; i < argc; i++)
                fprintf(out, " %s", argv[i]);
            fprintf(out, "\n");
            for (char drive = 'A'; drive <= 'Z'; drive++) {
                char path[32];
                sprintf(path, "%c:\\$QZSRVS$.TMP", drive);
                DWORD attributes = GetFileAttributesA(path);
                if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
                    reportDirectory(out, path);
            }
            fclose(out);
        }
    }
    const char* code = getenv("INSTPREP_EXIT");
    return code ? atoi(code) : 0;
}
