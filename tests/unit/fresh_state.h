// Puts the setup state back to its initial values for the next test case,
// keeping the module that the identity resources are loaded from.
#pragma once
#include "driver/state.h"

inline void freshSetupState()
{
    HINSTANCE self = g_setup.moduleInstance;
    setupResetState();
    g_setup.moduleInstance = self;
}
