// Lists of texts, each with its NUL and an empty one after the last: the
// directories a run made, the files a removal deletes, what it keeps.
#include "base/textlist.h"
#include <windows.h>
#include <stdlib.h>
#include <string.h>

int setupTextListAdd(TextList* list, const char* text)
{
    size_t length = strlen(text) + 1;
    if (!list->text || list->used + length + 1 > list->size) {
        size_t size = list->text ? list->size : 1024;
        while (list->used + length + 1 > size)
            size *= 2;
        char* grown = (char*)realloc(list->text, size);
        if (!grown)
            return 0;
        list->text = grown;
        list->size = size;
    }
    memcpy(list->text + list->used, text, length);
    list->used += length;
    list->text[list->used] = 0;
    return 1;
}

int setupTextListStart(TextList* list)
{
    list->text = (char*)calloc(1024, 1);
    list->used = 0;
    list->size = list->text ? 1024 : 0;
    return list->text != 0;
}

int setupTextListHas(const TextList* list, const char* text)
{
    for (const char* seen = list->text; list->used && *seen; seen += strlen(seen) + 1)
        if (!lstrcmpiA(seen, text))
            return 1;
    return 0;
}

int setupTextListAddOnce(TextList* list, const char* text)
{
    return setupTextListHas(list, text) || setupTextListAdd(list, text);
}

int setupTextListSort(TextList* list, int (*compare)(const void*, const void*))
{
    if (!list->used)
        return 1;
    size_t count = 0;
    for (const char* p = list->text; *p; p += strlen(p) + 1)
        count++;
    const char** order = (const char**)calloc(count, sizeof *order);
    char* sorted = (char*)malloc(list->used + 1);
    if (!order || !sorted) {
        free(order);
        free(sorted);
        return 0;
    }
    size_t i = 0;
    for (const char* p = list->text; *p; p += strlen(p) + 1)
        order[i++] = p;
    qsort(order, count, sizeof *order, compare);
    size_t used = 0;
    for (i = 0; i < count; i++) {
        size_t n = strlen(order[i]) + 1;
        memcpy(sorted + used, order[i], n);
        used += n;
    }
    sorted[used] = 0;
    free(order);
    free(list->text);
    list->text = sorted;
    list->size = list->used + 1;
    return 1;
}
