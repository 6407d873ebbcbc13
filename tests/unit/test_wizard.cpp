// The sheet's title in every mode and language, and the version gate of the
// install sequence, which stops before any step touches the target.
#include "support.h"
#include "boxes.h"
#include "engine/engine.h"
#include "wizard/wizard.h"
#include <gtest/gtest.h>
#include <string>

namespace {
// One row of the title test: the two modes and the version go into g_setup, while withVersion is
// the argument of guiWizardTitle().
struct TitleCase {
    const char* name;
    int english, network, withVersion;
    DWORD version;
    const char* expected;
};

TEST(Wizard, TitleFollowsModeLanguageAndVersion)
{
    // The version appears only if it is asked for and is not 0. Its words are printed as numbers,
    // so 0x0001000C reads 1.12.
    const TitleCase cases[] = {
        {"local with version", 1, 0, 1, 0x00020003, "QZ Server, version 2.3 installation"},
        {"local without version", 1, 0, 0, 0x00020003, "QZ Server installation"},
        {"nothing unpacked yet", 1, 0, 1, 0, "QZ Server installation"},
        {"network", 1, 1, 1, 0x00020003, "QZ Server, version 2.3 (\\\\host) network installation"},
        {"Russian local", 0, 0, 1, 0x0001000C, "Установка QZ Server, версия 1.12"},
        {"Russian network", 0, 1, 1, 0x00020003, "Сетевая установка QZ Server, версия 2.3 (\\\\host)"},
        {"Russian network, no version", 0, 1, 0, 0x00020003, "Сетевая установка QZ Server (\\\\host)"},
    };
    for (const TitleCase& c : cases) {
        freshSetupState();
        g_setup.english = c.english;
        g_setup.networkMode = c.network;
        g_setup.packageVersion = c.version;
        lstrcpyA(g_setup.productLongName, "QZ Server");
        // The machine name is set in local rows too, where the title must leave it out.
        lstrcpyA(g_setup.remoteMachine, "\\\\host");
        EXPECT_STREQ(guiWizardTitle(c.withVersion), c.expected) << c.name;
    }
}

TEST(Wizard, OverlongTitleIsCutToItsBuffer)
{
    freshSetupState();
    g_setup.english = 1;
    g_setup.networkMode = 1;
    g_setup.packageVersion = 0x00020003;
    // memset writes no terminator, so each string ends at a zero byte that must already follow its
    // 200 characters.
    memset(g_setup.productLongName, 'N', 200);
    memset(g_setup.remoteMachine, 'M', 200);
    const std::string title = guiWizardTitle(1);
    // A buffer of 128 bytes holds 127 characters and the terminator. The name alone is longer, so
    // neither version nor machine gets in.
    EXPECT_EQ(title.size(), 127u);
    EXPECT_EQ(title, std::string(127, 'N'));
}

struct GateCase {
    DWORD version;
    const char* message;
};

TEST(Wizard, InstallSequenceRefusesAMissingOrOldDescriptionBeforeAnyStep)
{
    // Version 0 means that no description was found; 1.2 is one that the gate rejects as too old.
    const GateCase cases[] = {
        {0, "FATAL ERROR: No velmserv.ini file in archive!\n"},
        {0x00010002, "FATAL ERROR: velmserv.ini file - wrong version!\n"},
    };
    const std::string dir = tempPath("qz_gate_test\\");
    for (const GateCase& c : cases) {
        for (int english : {1, 0}) {
            freshSetupState();
            g_setup.english = english;
            g_setup.packageVersion = c.version;
            lstrcpyA(g_setup.installDir, dir.c_str());
            lstrcpyA(g_setup.productLongName, "QZ Test");
            BoxAnswerer answerer;
            EXPECT_EQ(instRunInstallSequence(), 0);
            const auto boxes = answerer.boxes();
            ASSERT_EQ(boxes.size(), 1u) << c.version;
            EXPECT_EQ(boxes[0].text, c.message); // English in both languages
            // The test does not create this directory, so its presence would mean that the
            // sequence went past the gate.
            EXPECT_FALSE(isDir(dir)) << "a step ran";
        }
    }
}
} // namespace
