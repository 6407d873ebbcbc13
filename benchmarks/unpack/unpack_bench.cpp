// Times the three unpacking stages of a setup program's embedded package:
// writing the package file, extracting the section containers, unpacking the
// sections. Runs under Windows (Wine): unpack_bench SETUP.EXE UNPACKDIR
#include "description/description.h"
#include "base/messages.h"
#include "base/paths.h"
#include "engine/unpack.h"
#include "security/security.h"
#include "driver/driver.h"
#include "engine/paths.h"
#include <stdio.h>

// Runs the setup engine's own stage functions in a fixed order and prints the wall time of each
// and their sum. The stages take no arguments, so main first puts the module handle and target
// directory into g_setup. The first failing stage ends the run with exit code 1.
static double now()
{
    LARGE_INTEGER t, f;
    QueryPerformanceCounter(&t);
    QueryPerformanceFrequency(&f);
    // Dividing as doubles keeps fractions of a second: 15000 ticks at 10000000 per second give
    // 0.0015, where integer division would give 0.
    return (double)t.QuadPart / (double)f.QuadPart;
}

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: unpack_bench SETUP.EXE UNPACKDIR\n");
        return 2;
    }
    g_setup.english = 1;
    // Mapped as data, so none of the setup program's own code runs.
    HMODULE setup = LoadLibraryExA(argv[1], 0, LOAD_LIBRARY_AS_DATAFILE);
    if (!setup || !secBuildTemplates() || !setupCheckWindowsVersion()) {
        fprintf(stderr, "cannot load %s\n", argv[1]);
        return 1;
    }
    g_setup.moduleInstance = setup;
    setupReadTrademark();
    DeleteTree(argv[2]);
    if (!CreateDirectoryPath(argv[2])) {
        fprintf(stderr, "cannot create %s\n", argv[2]);
        return 1;
    }
    lstrcpyA(g_setup.unpackDir, argv[2]);
    struct {
        const char* name;
        int (*run)();
    } stages[] = {{"write package", setupWritePackageFile},
                  {"extract sections", setupExtractPackage},
                  {"unpack sections", setupUnpackSections}};
    double total = 0;
    for (const auto& stage : stages) {
        double start = now();
        if (!stage.run()) {
            // Returning here skips the final DeleteTree, so the directory stays.
            fprintf(stderr, "%s failed\n", stage.name);
            return 1;
        }
        // Taken before printing, so console output is not timed.
        double seconds = now() - start;
        total += seconds;
        printf("stage %-18s %9.1f ms\n", stage.name, seconds * 1000);
    }
    printf("stage %-18s %9.1f ms\n", "all three", total * 1000);
    DeleteTree(argv[2]);
    return 0;
}
