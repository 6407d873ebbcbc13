// Windows-side unit tests of the setup, run under Wine by CTest.
#include "base/messages.h"
#include "base/crc32.h"
#include <commctrl.h>
#include <objbase.h>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    InitCommonControls();
    CoInitialize(0); // as the setup does at start-up: the shortcut tests use shell links
    g_setup.moduleInstance = GetModuleHandleA(0);
    setupBuildCrcTable();
    return RUN_ALL_TESTS();
}
