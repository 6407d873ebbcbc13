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
// One row of the table: the option's text goes in, and either the stored name or the refusal comes
// out. Exactly one of stored and message is non-null, in step with accepted, and the loop reads
// only that one; building a std::string from the null one would be undefined.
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
        // Longer: a DNS name (the dialog's 15 characters do not bind the command line).
        {"ABCDEFGHIJKLMNOP", 1, "\\\\ABCDEFGHIJKLMNOP", 0},
        {"scada-srv01.plant.example.com", 1, "\\\\scada-srv01.plant.example.com", 0},
        {"\\\\scada-srv01.plant.example.com", 1, "\\\\scada-srv01.plant.example.com", 0},
        {"10.0.0.1.in-addr.example", 1, "\\\\10.0.0.1.in-addr.example", 0},
        {"srv_01.plant.example.com", 0, 0, "Wrong computer name 'srv_01.plant.example.com'!"},
        {"-srv01.plant.example.com", 0, 0, "Wrong computer name '-srv01.plant.example.com'!"},
        {"srv01-.plant.example.com", 0, 0, "Wrong computer name 'srv01-.plant.example.com'!"},
        {"srv01..plant.example.com", 0, 0, "Wrong computer name 'srv01..plant.example.com'!"},
        {"srv01.plant.example.com.", 0, 0, "Wrong computer name 'srv01.plant.example.com.'!"},
        {"1234567890.123456", 0, 0, "Wrong computer name '1234567890.123456'!"}, // digits last: no name
        {"1111111111111111", 0, 0, "Wrong computer name '1111111111111111'!"},
        {"srv01.plant.example.com\\C$", 0, 0, "Wrong computer name 'srv01.plant.example.com\\C$'!"},
        {"srv01.plant.example.com/x", 0, 0, "Wrong computer name 'srv01.plant.example.com/x'!"},
        {"srv01 .plant.example.com", 0, 0, "Wrong computer name 'srv01 .plant.example.com'!"},
        {"\\\\?\\UNC\\srv01.example", 0, 0, "Wrong computer name '\\\\?\\UNC\\srv01.example'!"},
        {"\\\\.\\pipe\\plant.example", 0, 0, "Wrong computer name '\\\\.\\pipe\\plant.example'!"},
        {"\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf", 0, 0,
         "Wrong computer name '\xc0\xc1\xc2\xc3\xc4\xc5\xc6\xc7\xc8\xc9\xca\xcb\xcc\xcd\xce\xcf'!"},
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
        // The option's text and the chosen name live in the global g_setup, so each row starts
        // from a fresh state and cannot see the name of the row before.
        freshSetupState();
        g_setup.english = 1;
        std::string option = std::string("-ni") + c.given;
        setupParseOption(option.c_str());
        // It has to exist before the selection runs, because the box of a refused name comes up
        // during that call.
        BoxAnswerer answerer;
        EXPECT_EQ(setupSelectRemoteMachine(), c.accepted) << c.given;
        std::vector<SeenBox> boxes = answerer.boxes();
        if (c.accepted) {
            EXPECT_STREQ(g_setup.remoteMachine, c.stored) << c.given;
            EXPECT_TRUE(boxes.empty()) << c.given;
        } else {
            // Comparing the whole list also proves that there was exactly one box, its title and
            // text joined by a colon.
            EXPECT_EQ(boxLines(boxes), std::vector<std::string>{std::string("Network setup: ") + c.message}) << c.given;
        }
    }
    // Labels of 63 characters up to 253 in all; one more is refused.
    const std::string label63(63, 'a'), dns253 = label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b');
    const std::string tooLongLabel = std::string(64, 'a') + ".example";
    // The parts add up to 3 * 63 + 3 dots + 61 = 253. One more b gives 254 with a last label of
    // 62, so only the total is exceeded; tooLongLabel has 72 characters in all, so only its label
    // of 64 is at fault.
    for (const std::string& given : {dns253, dns253 + "b", tooLongLabel}) {
        freshSetupState();
        g_setup.english = 1;
        setupParseOption(("-ni" + given).c_str());
        BoxAnswerer answerer;
        int accepted = given == dns253;
        // The lengths 253, 254 and 72 differ, so the size is enough to tell which name failed.
        EXPECT_EQ(setupSelectRemoteMachine(), accepted) << given.size();
        if (accepted)
            EXPECT_EQ(g_setup.remoteMachine, "\\\\" + given);
        else
            EXPECT_EQ(boxLines(answerer.boxes()),
                      std::vector<std::string>{"Network setup: Wrong computer name '" + given + "'!"});
    }
    // The longest name the option keeps is refused as a whole, not cut.
    freshSetupState();
    // With english at 0 the message comes in Russian, which the rows above do not cover.
    g_setup.english = 0;
    // Of the 300 letters the option keeps 259, and the message must quote all 259 of them. A name
    // shortened to an acceptable length would instead pass and select another machine.
    setupParseOption(("-ni" + std::string(300, 'A')).c_str());
    BoxAnswerer answerer;
    EXPECT_EQ(setupSelectRemoteMachine(), 0);
    EXPECT_EQ(boxLines(answerer.boxes()), std::vector<std::string>{"Сетевая установка: Недопустимое имя компьютера '" +
                                                                std::string(259, 'A') + "'!"});
}
} // namespace
