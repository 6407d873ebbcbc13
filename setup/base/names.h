// A set of names compared without letter case, as the system compares the
// names of files and of profile sections: built once, then looked up by
// halving instead of asking the system for each name.
#pragma once

struct NameSet;
// Takes over text (malloc'ed): the names, each with its NUL, and an empty one
// after the last. Null when there is no memory (text is freed then).
NameSet* setupNameSetOf(char* text);
// 1 when name is in the set, 0 when not, -1 when it cannot be told (a null
// set, a name longer than any file name).
int setupNameSetHas(const NameSet* set, const char* name);
int setupNameSetCount(const NameSet* set); // 0 for null
void setupFreeNameSet(NameSet* set);       // null: nothing
