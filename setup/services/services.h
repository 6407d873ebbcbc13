// Service control: every operation on Windows services goes through the one
// manager handle g_setup.scManager, opened at start-up and closed at exit.
#pragma once
#include "driver/state.h"

int setupOpenServiceManager();
void setupCloseServiceManager();
