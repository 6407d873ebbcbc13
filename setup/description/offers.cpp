// The offers of the finish page as the installation description lists them
// for the language of the run: "key=caption|command" lines.
#include "description/description.h"
#include <string.h>

void setupReadRunAfter(char* lines, DWORD size)
{
    memset(lines, 0, size);
    DWORD got = GetPrivateProfileSectionA(g_setup.english ? "InstdRunsE" : "InstdRuns", lines, size,
                                          g_setup.descriptionIni);
    if (got >= size - 2) { // the buffer is full: its last line may be cut
        char* last = lines;
        for (char* line = lines; *line; line += strlen(line) + 1)
            last = line;
        *last = 0;
    }
}
