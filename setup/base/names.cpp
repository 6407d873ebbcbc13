// The name set: the names upper-cased in place and sorted, looked up with bsearch.
#include "base/names.h"
#include <windows.h>
#include <stdlib.h>
#include <string.h>

// Owns both blocks: the characters in text and the array sorted, whose entries point into text, so
// the two are freed together.
struct NameSet {
    char* text;
    char** sorted; // into text, in strcmp order
    int count;
};

namespace {
int compareNames(const void* a, const void* b) { return strcmp(*(char* const*)a, *(char* const*)b); }
} // namespace

NameSet* setupNameSetOf(char* text)
{
    NameSet* set = (NameSet*)calloc(1, sizeof(NameSet));
    if (!set) {
        free(text);
        return 0;
    }
    set->text = text;
    for (const char* name = text; *name; name += strlen(name) + 1)
        set->count++;
    // The spare slot keeps the size above zero: for an empty list malloc(0) may return null, which
    // would read as out of memory.
    set->sorted = (char**)malloc(sizeof(char*) * (set->count + 1));
    if (!set->sorted) {
        setupFreeNameSet(set);
        return 0;
    }
    char* name = text;
    for (int i = 0; i < set->count; i++, name += strlen(name) + 1) {
        CharUpperBuffA(name, (DWORD)strlen(name));
        set->sorted[i] = name;
    }
    qsort(set->sorted, set->count, sizeof(char*), compareNames);
    return set;
}

int setupNameSetHas(const NameSet* set, const char* name)
{
    char upper[MAX_PATH];
    size_t length = strlen(name);
    // Only the set may be null; name has already been measured by strlen.
    if (!set || length >= sizeof upper)
        return -1;
    if (!set->count)
        return 0;
    // Upper-cases a copy, leaving the caller's name alone, with the same call that folded the set,
    // so a plain strcmp finds names whatever their case.
    memcpy(upper, name, length + 1);
    CharUpperBuffA(upper, (DWORD)length);
    const char* key = upper;
    return bsearch(&key, set->sorted, set->count, sizeof(char*), compareNames) != 0;
}

int setupNameSetCount(const NameSet* set) { return set ? set->count : 0; }

void setupFreeNameSet(NameSet* set)
{
    if (!set)
        return;
    free(set->sorted);
    free(set->text);
    free(set);
}
