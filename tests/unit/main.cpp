// Windows-side unit tests of the setup, run under Wine by CTest.
#include "driver/driver.h"
#include <commctrl.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    InitCommonControls();
    g_setup.moduleInstance = GetModuleHandleA(0);
    setupBuildCrcTable();
    return RUN_ALL_TESTS();
}
