// What the engine's own files share and no other part of the setup calls:
// the journal's opening step, the target check's list of directories to
// mend, the earlier installations' directories, the programs entry's names
// and value kinds, the copy step's targets and its one placement of a file.
#pragma once
#include "engine/engine.h"

// The step that opens the run's journal before the first change; a journal
// that cannot be kept refuses the installation (refusedBeforeChange set).
int instBeginJournal();

// 1 after the message when an existing directory from below the root of dir
// down to dir does not belong to the administrators (setupRefuseForeignDirectory
// for each).
int setupRefuseForeignDirectories(const char* dir);
// The directories that the target check found to mend (setupMendCount). The
// check starts the list anew; setupMendLater adds one (0 when the list is
// full: refuse it then).
void setupForgetMends();
int setupMendLater(const char* dir, const char* account);

// What the record in the installation directory says that the earlier
// installations made there, kept for the record that this run writes
// (instWriteInstRecord); read by instCreatePaths, before the copy step.
void instReadEarlierDirectories();

// The programs entry's name (setupProgramsEntryName) for the registry value
// name value (a journal's run's own).
void setupProgramsEntryNameOf(const char* value, char name[SETUP_PROGRAMS_NAME_SIZE]);
// 1 when the entry's value index (setupProgramsValueName) is a number
// (REG_DWORD), 0 for a text (REG_SZ).
int setupProgramsValueIsNumber(int index);

// Every directory and file the copy step will write, as it computes them:
// visit(dir, 0) for each selected component's directory, visit(dir, file)
// for each file with the directory it goes into. 0 when a visit returns 0 or
// a path cannot be made (after the copy step's message).
int instVisitCopyTargets(int (*visit)(const char* dir, const char* file, void* context), void* context);
// One copy as the copy step puts it in place (a file of ours made beside the
// target and moved in, the old one kept aside; a link at target taken aside,
// never written through; the read-for-all rule), in the journal first.
// 1 = copied; else 0 with the error as the last error.
int setupPlaceFileCopy(const char* source, const char* target);
