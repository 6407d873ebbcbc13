// The record names met in a container, kept folded as Windows compares them so
// that a second name folding like an earlier one is refused; and a name as texts show it.
#include "package/format.h"
#include "package/package.h"
#include "package/reader.h"
#include <stdlib.h>
#include <string.h>

using namespace lzreader;

namespace lzreader {
// The name as texts show it: its local form when names gives one.
const char* shown(const LzNameMap* names, const char* name, char out[LZ_PATH_SIZE])
{
    char ignored[8];
    if (names && names->local && names->local(names->context, name, out, LZ_PATH_SIZE, ignored, sizeof ignored))
        return out;
    return name;
}
} // namespace lzreader

namespace {
size_t hashName(const char* s)
{
    size_t h = 2166136261u;
    for (; *s; s++)
        h = (h ^ (unsigned char)*s) * 16777619u;
    return h;
}

int growSlots(LzNameSet* s)
{
    size_t count = s->slotCount ? s->slotCount * 2 : 64;
    size_t* slots = (size_t*)calloc(count, sizeof *slots);
    if (!slots)
        return 0;
    for (size_t i = 0; i < s->slotCount; i++) {
        if (!s->slots[i])
            continue;
        size_t at = hashName(s->names + s->slots[i] - 1) & (count - 1);
        while (slots[at])
            at = (at + 1) & (count - 1);
        slots[at] = s->slots[i];
    }
    free(s->slots);
    s->slots = slots;
    s->slotCount = count;
    return 1;
}
} // namespace

void lzNameSetInit(LzNameSet* set) { memset(set, 0, sizeof *set); }

void lzNameSetFree(LzNameSet* set)
{
    free(set->names);
    free(set->slots);
    lzNameSetInit(set);
}

int lzNoteName(LzNameSet* s, const char* containerPath, const char* name, const LzNameMap* names, char* error,
               size_t errorSize)
{
    // Each entry holds the folded name, then the name as it came (for the text).
    size_t length = strlen(name);
    if (length >= LZ_NAME_SIZE) {
        lzSetError(error, errorSize, "Too long filename %s", name);
        return 0;
    }
    char folded[LZ_NAME_SIZE];
    lzFoldName(name, folded);
    if ((s->count + 1) * 2 > s->slotCount && !growSlots(s)) {
        lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
        return 0;
    }
    size_t at = hashName(folded) & (s->slotCount - 1);
    for (; s->slots[at]; at = (at + 1) & (s->slotCount - 1)) {
        const char* earlier = s->names + s->slots[at] - 1;
        if (!strcmp(earlier, folded)) {
            char first[LZ_PATH_SIZE], second[LZ_PATH_SIZE];
            lzSetError(error, errorSize, "Second file named %s in %s: Windows ignores case, and %s comes before it",
                       shown(names, name, second), containerPath,
                       shown(names, earlier + strlen(earlier) + 1, first));
            return 0;
        }
    }
    size_t need = 2 * (length + 1);
    if (s->used + need > s->capacity) {
        size_t capacity = s->capacity ? s->capacity * 2 : 4096;
        while (capacity < s->used + need)
            capacity *= 2;
        char* bigger = (char*)realloc(s->names, capacity);
        if (!bigger) {
            lzSetError(error, errorSize, "Not enough memory (%s)", containerPath);
            return 0;
        }
        s->names = bigger;
        s->capacity = capacity;
    }
    memcpy(s->names + s->used, folded, length + 1);
    memcpy(s->names + s->used + length + 1, name, length + 1);
    s->slots[at] = s->used + 1;
    s->used += need;
    s->count++;
    return 1;
}
