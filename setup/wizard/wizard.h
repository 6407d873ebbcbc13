// What the wizard offers the rest of the setup: building, running and freeing
// the sheet, the window helpers that the pages call, the two questions of its
// own (directory chooser, Yes / No / Yes to all, which it hands to the driver
// for the long steps), and the post-install actions.
#pragma once
#include "base/state.h"

// The sheet. guiBuildWizard: 0 = ready, 10001 = no page was created.
int guiBuildWizard();
// Hands the driver what the wizard answers for the long steps (its Yes / No /
// Yes to all question); the first act of guiBuildWizard.
void guiHandOver();
// Until a page has said how the run ended, its code is
// SETUP_EXIT_CANCELLED: a sheet closed by Cancel, before or after any work.
void guiRunWizard();
void guiFreeWizard();
// Instead of the sheet when g_setup.unattended: the pages' work with their
// defaults and the switches' choices, no window; g_setup.wizardResult tells
// how it ended (SETUP_EXIT_UNANSWERED when a question was left unanswered).
void guiRunUnattended();
// Instead of the sheet when g_setup.verifyOnly: compares the installation
// with what this setup installs, changes nothing, and tells every
// difference (the log; without -silent also one box). The exit code: 0 all
// match, SETUP_EXIT_VERIFY_DIFFERS else (also when nothing is installed).
int guiRunVerify();

// A bitmap of width x height compatible with the screen, filled with the
// colour of the top-left pixel of bitmap resource id and carrying that
// picture unscaled in its top-left corner; null when it cannot be made.
HBITMAP guiMakeWatermark(HINSTANCE module, int id, int width, int height);
// The sheet's title for the run's mode and language (a shared buffer,
// rebuilt by every call), with or without the version suffix.
const char* guiWizardTitle(int withVersion);

// Modal directory chooser. mask: drive types offered (bit 1 << type, 0 =
// all). path: 520 characters, in: the initial path, out: the chosen one.
// 1 = OK with a valid name, 0 = cancelled (path unchanged).
int guiChooseDirectory(HINSTANCE module, HWND owner, int mask, char* path, const char* title,
                       const char* prompt);
// The question with Yes, No and Yes to all, owned by g_setup.ownerWindow:
// 1 = Yes, 0 = No (also when the dialog cannot be shown), -1 = Yes to all.
int guiYesNoAll(const char* caption, const char* question);

// Fills the free slots of g_setup.runAfter with the offers of the
// installation description ([InstdRunsE] in English, else [InstdRuns]).
void guiLoadRunAfter();
// Carries out, in slot order, every offer that the finish page marked; a
// failed one shows its message and the next one follows. A wizard closed in
// any other way than by Finish marks none, so nothing runs then.
void guiRunAfterActions();
