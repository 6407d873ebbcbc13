// The names of the product's entry in Windows' list of installed programs:
// its key's name and the values it holds. The step that writes the entry,
// the journal that completes a removal and the removal read them here.
#include "engine/internal.h"
#include "base/paths.h"
#include <string.h>

namespace {
struct ProgramsValue {
    const char* name;
    int number; // REG_DWORD, else REG_SZ
};
// Windows' list reads these, deployment tools the quiet command; the setup
// repairs and changes nothing in place.
const ProgramsValue kProgramsValues[] = {
    {"DisplayName", 0},   {"DisplayVersion", 0}, {"Publisher", 0}, {"InstallLocation", 0}, {"DisplayIcon", 0},
    {"UninstallString", 0}, {"QuietUninstallString", 0}, {"EstimatedSize", 1}, {"NoModify", 1}, {"NoRepair", 1},
};
const int kProgramsValueCount = (int)(sizeof kProgramsValues / sizeof kProgramsValues[0]);
const unsigned kProgramsNameChars = 64; // of the registry value name
} // namespace

void setupProgramsEntryName(char name[SETUP_PROGRAMS_NAME_SIZE]) { setupProgramsEntryNameOf(g_setup.regBasePath, name); }

void setupProgramsEntryNameOf(const char* value, char name[SETUP_PROGRAMS_NAME_SIZE])
{
    char* out = name + strlen(strcpy(name, SETUP_PROGRAMS_PREFIX));
    for (unsigned i = 0; value[i] && i < kProgramsNameChars; i++) {
        char c = value[i];
        *out++ = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ? c : '_';
    }
    *out = 0;
}

int setupProgramsEntryKey(char key[SETUP_PATH_SIZE])
{
    char name[SETUP_PROGRAMS_NAME_SIZE];
    setupProgramsEntryName(name);
    return PathJoin(key, SETUP_PATH_SIZE, SETUP_PROGRAMS_KEY, name, 0);
}

const char* setupProgramsValueName(int index)
{
    return index >= 0 && index < kProgramsValueCount ? kProgramsValues[index].name : 0;
}

int setupProgramsValueIsNumber(int index) { return index >= 0 && index < kProgramsValueCount && kProgramsValues[index].number; }
