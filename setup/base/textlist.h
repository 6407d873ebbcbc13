// Lists of texts in the form in which the setup hands paths and names
// around: each text with its NUL, an empty one after the last, grown as
// texts are added.
#pragma once
#include <stddef.h>

struct TextList {
    char* text; // null until the first text (then malloc'ed: free() it)
    size_t used, size;
};
// An empty list whose text is there (an empty one after no text); 0 when
// there is no memory.
int setupTextListStart(TextList* list);
// Appends text; 0 when there is no memory (the list stays as it was).
int setupTextListAdd(TextList* list, const char* text);
// 1 when the list holds text, letter case ignored as the system ignores it.
int setupTextListHas(const TextList* list, const char* text);
// Appends text unless the list holds it already; 0 when there is no memory.
int setupTextListAddOnce(TextList* list, const char* text);
// The texts in the order of compare (as qsort takes it, on const char*
// elements); 0 when there is no memory (the order stays).
int setupTextListSort(TextList* list, int (*compare)(const void*, const void*));
