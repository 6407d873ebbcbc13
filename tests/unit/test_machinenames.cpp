// The machine names that network mode's -ni option accepts, in the form
// they are kept, and the message for each name refused.
#include "support.h"
#include "boxes.h"
#include "base/messages.h"
#include "network/network.h"
#include "driver/driver.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
struct NameCase {
    const char* given; // the -ni option's text
    int accepted;
    const char* stored; // remoteMachine afterwards, when accepted
    const char* message;
};

TEST(Network, MachineNamesFromTheCommandLine)
{
    const NameCase cases[] = {
        {"SRV01", 1, "\\\\SRV01", 0},
        {"\\\\SRV01", 1, "\\\\SRV01", 0},
        {"srv-1.plant_2", 1, "\\\\srv-1.plant_2", 0},
        {"192.168.0.7", 1, "\\\\192.168.0.7", 0},
        {"ABCDEFGHIJKLMNO", 1, "\\\\ABCDEFGHIJKLMNO", 0}, // 15 characters
        {"ABCDEFGHIJKLMNOP", 0, 0, "Wrong computer name 'ABCDEFGHIJKLMNOP'!"},
        {"\\\\", 0, 0, "Computer name not selected!"},
        {"\\SRV01", 0, 0, "Wrong computer name '\\SRV01'!"},
        {"\\\\\\SRV01", 0, 0, "Wrong computer name '\\\\\\SRV01'!"},
        {"\\\\SRV01\\C$", 0, 0, "Wrong computer name '\\\\SRV01\\C$'!"},
        {"SRV01\\C$\\x", 0, 0, "Wrong computer name 'SRV01\\C$\\x'!"},
        {"\\\\.", 0, 0, "Wrong computer name '\\\\.'!"},
        {"\\\\?", 0, 0, "Wrong computer name '\\\\?'!"},
        {"..", 0, 0, "Wrong computer name '..'!"},
        {".hidden", 0, 0, "Wrong computer name '.hidden'!"},
        {"a/b", 0, 0, "Wrong computer name 'a/b'!"},
        {"c:x", 0, 0, "Wrong computer name 'c:x'!"},
        {"srv 1", 0, 0, "Wrong computer name 'srv 1'!"},
        {"srv*", 0, 0, "Wrong computer name 'srv*'!"},
        {"srv\"", 0, 0, "Wrong computer name 'srv\"'!"},
        {"srv%s", 0, 0, "Wrong computer name 'srv%s'!"},
    };
    for (const NameCase& c : cases) {
        freshSetupState();
        g_setup.english = 1;
        std::string option = std::string("-ni") + c.given;
        setupParseOption(option.c_str());
        BoxAnswerer answerer;
        EXPECT_EQ(setupSelectRemoteMachine(), c.accepted) << c.given;
        std::vector<SeenBox> boxes = answerer.boxes();
        if (c.accepted) {
            EXPECT_STREQ(g_setup.remoteMachine, c.stored) << c.given;
            EXPECT_TRUE(boxes.empty()) << c.given;
        } else {
            EXPECT_EQ(boxLines(boxes), std::vector<std::string>{std::string("Network setup: ") + c.message}) << c.given;
        }
    }
    // The longest name the option keeps is refused as a whole, not cut.
    freshSetupState();
    g_setup.english = 0;
    setupParseOption(("-ni" + std::string(300, 'A')).c_str());
    BoxAnswerer answerer;
    EXPECT_EQ(setupSelectRemoteMachine(), 0);
    EXPECT_EQ(boxLines(answerer.boxes()), std::vector<std::string>{"Сетевая установка: Недопустимое имя компьютера '" +
                                                                std::string(259, 'A') + "'!"});
}
} // namespace
