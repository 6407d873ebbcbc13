// Readers of the installation description and of the setup's own settings.
#pragma once
#include "driver/state.h"

void setupReadRegBasePath();
