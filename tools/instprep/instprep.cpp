// Stand-in for the preparation tool that the setup runs with "-ip". It does
// no preparation; a test chooses what it reports back:
//   INSTPREP_EXIT    exit code (default 0)
//   INSTPREP_REPORT  file that receives the arguments and, one per line, the
//                    unpack directories that exist while the tool runs
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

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
                    fprintf(out, "unpackdir %s\n", path);
            }
            fclose(out);
        }
    }
    const char* code = getenv("INSTPREP_EXIT");
    return code ? atoi(code) : 0;
}
