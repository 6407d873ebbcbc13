// What the wizard offers the rest of the setup: the post-install actions that
// the finish page loads and ticks and the start-up sequence carries out.
#pragma once
#include "driver/state.h"

// Fills the free slots of g_setup.runAfter with the offers of the
// installation description ([InstdRunsE] in English, else [InstdRuns]).
void guiLoadRunAfter();
// Carries out, in slot order, every offer that the finish page marked; a
// failed one shows its message and the next one follows. A wizard closed in
// any other way than by Finish marks none, so nothing runs then.
void guiRunAfterActions();
