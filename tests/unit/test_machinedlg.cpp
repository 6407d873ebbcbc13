// The machine selection dialog driven as a user would, on a network of the
// test's own, and start-up asking it only when no machine is named.
#include "support.h"
#include "dialogs.h"
#include "fakenet.h"
#include "base/messages.h"
#include "network/network.h"
#include "network/nettree.h"
#include "resources/resource.h"
#include "driver/driver.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

namespace {
// What the list shows, one "depth state name" per entry; "Working..." for
// the entry that stands before the first level has come. The nodes are
// read from the dialog's heap, so only while the dialog is open.
std::vector<std::string> entries(HWND dialog)
{
    HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
    std::vector<std::string> out;
    LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        LRESULT data = SendMessageA(list, LB_GETITEMDATA, i, 0);
        // The waiting entry carries -1 in place of a node pointer, so it has to be sorted out
        // before the cast below reads through the value.
        if (data == -1) {
            out.push_back("Working...");
            continue;
        }
        if (!data) // the dialog has gone meanwhile
            break;
        const NetTreeNode* node = (const NetTreeNode*)data;
        // A server Alpha two levels down in state 0 becomes "2 0 Alpha". The tests compare these
        // strings whole, so a change of the format changes every expected list.
        out.push_back(std::to_string(node->depth) + " " + std::to_string(node->state) + " " + guiNodeName(node));
    }
    return out;
}

// Polls from the calling thread, and Sleep handles no window messages. Clicks and keys that were
// posted are therefore seen only while the dialog runs on another thread than the script.
bool waitFor(const std::function<bool()>& condition)
{
    // 500 rounds of 10 ms, so a condition that never comes true costs about five seconds before
    // the test goes on.
    for (int waited = 0; waited < 5000; waited += 10) {
        if (condition())
            return true;
        Sleep(10);
    }
    // One last look after the final sleep: a condition that came true during it still counts.
    return condition();
}

// The first level has arrived once the label is enabled and the list no
// longer holds the waiting entry.
bool settled(HWND dialog)
{
    return waitFor([&] {
        HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
        // The count is asked first because LB_GETITEMDATA on an empty list answers LB_ERR, which
        // is -1 as well. Without that test a network with nothing in it would look like one that
        // is still waiting, until the time runs out.
        return IsWindowEnabled(GetDlgItem(dialog, IDC_MACHINE_LABEL)) &&
               (SendMessageA(list, LB_GETCOUNT, 0, 0) == 0 || SendMessageA(list, LB_GETITEMDATA, 0, 0) != -1);
    });
}

// The first entry that ends in the name with a blank before it, with case counting: "PLANT" finds
// "1 2 PLANT" but not "0 4 Plant Network". The last word of a longer name matches too, so callers
// give the full name. The result is -1 when nothing matches, and a row number holds only until a
// container opens or closes.
int indexOf(HWND dialog, const std::string& name)
{
    std::vector<std::string> shown = entries(dialog);
    for (size_t i = 0; i < shown.size(); i++)
        if (shown[i].size() >= name.size() && shown[i].compare(shown[i].size() - name.size(), name.size(), name) == 0 &&
            shown[i][shown[i].size() - name.size() - 1] == ' ')
            return (int)i;
    return -1;
}

// Double-click on an entry, as the list reports it, and the wait for
// whatever enumeration it starts.
void open(HWND dialog, const std::string& name)
{
    HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
    // LB_SETCURSEL makes the list box send no notification of its own, so the double click is
    // reported by hand in the next step. An unknown name gives -1, which clears the selection.
    SendMessageA(list, LB_SETCURSEL, indexOf(dialog, name), 0);
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_MACHINE_LIST, LBN_DBLCLK), (LPARAM)list);
    // Uses the same condition as for the first level. The result is dropped, so a wait that ran
    // out shows only in the entries the caller compares afterwards.
    settled(dialog);
}

// A click into an entry with the mouse: the list takes the focus and selects it.
void click(HWND dialog, int index, bool twice = false)
{
    HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
    RECT r;
    SendMessageA(list, LB_GETITEMRECT, index, (LPARAM)&r);
    // A point 30 pixels into the row at half its height, well away from the rows above and below.
    LPARAM at = MAKELPARAM(r.left + 30, (r.top + r.bottom) / 2);
    // Posted, not sent: the call returns before the list has handled the click. Callers have to
    // wait for its effect before they read the dialog.
    PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(list, WM_LBUTTONUP, 0, at);
    if (twice) {
        // Windows reports a double click as down, up, double click, up. The second press comes as
        // WM_LBUTTONDBLCLK in place of another WM_LBUTTONDOWN, and the sequence here keeps to
        // that.
        PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        PostMessageA(list, WM_LBUTTONUP, 0, at);
    }
}

class MachineDialog : public testing::Test {
protected:
    void SetUp() override
    {
        freshSetupState();
        // The language is English for every test of this class, so the Russian title and label
        // expected below cannot come from a Russian setting.
        g_setup.english = 1;
    }
    // Runs the dialog with the script; the result, or "" when it returned 0.
    std::string run(std::function<void(HWND)> script, DWORD size = 260)
    {
        // Larger than any size the tests pass on (260 at most). The dialog is told the size, not
        // the true length of the buffer.
        char result[300];
        // The filling makes a write visible: after a cancel the first character must still be '#'.
        // The zero in the last byte keeps the buffer a valid string whatever the dialog leaves in
        // it.
        memset(result, '#', sizeof result);
        result[sizeof result - 1] = 0;
        // Has to exist before the call below, which comes back only when the dialog has ended, and
        // the script is what ends it.
        DialogDriver driver(IDC_MACHINE_LIST, script);
        int chosen = guiSelectMachine(result, size);
        // Without this check a dialog that never came up would skip all the expectations inside
        // the script unnoticed.
        EXPECT_TRUE(driver.ran());
        if (!chosen) {
            EXPECT_EQ(result[0], '#'); // untouched
            return "";
        }
        return result;
    }
};

TEST_F(MachineDialog, WithoutANetworkTheLocalNameIsOffered)
{
    FakeNetwork network(kNoNetwork);
    std::string edit;
    std::wstring title, label;
    // The starting values are wrong on purpose. If the script gives up early, the list is not
    // empty and the help button counts as enabled, so the test fails instead of passing on
    // defaults.
    std::vector<std::string> shown = {"not settled"};
    bool helpEnabled = true;
    std::string chosen = run([&](HWND dialog) {
        if (!settled(dialog))
            return;
        // Read through the wide calls, because the ANSI ones would lose the Cyrillic letters on a
        // code page that does not have them.
        wchar_t text[64] = L"";
        GetWindowTextW(dialog, text, 64);
        title = text;
        GetDlgItemTextW(dialog, IDC_MACHINE_LABEL, text, 64);
        label = text;
        shown = entries(dialog);
        edit = controlText(dialog, IDC_MACHINE_NAME);
        helpEnabled = IsWindowEnabled(GetDlgItem(dialog, IDC_MACHINE_HELP)) != 0;
        sendCommand(dialog, IDOK, BN_CLICKED);
    });
    // Russian in both languages, on any code page.
    EXPECT_EQ(title, L"Выбор сетевой машины");
    EXPECT_EQ(label, L"&Выберите машину:");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(edit, "\\\\" + computerName());
    EXPECT_FALSE(helpEnabled);
    EXPECT_EQ(chosen, "\\\\" + computerName());
    // The empty name stands for the root of the network. It is asked once even where there is no
    // network to be found.
    EXPECT_EQ(network.opened(""), 1);
}

TEST_F(MachineDialog, WorkingUntilTheFirstLevelArrives)
{
    FakeNetwork network;
    // Held before the dialog starts, so the first level cannot arrive before the script has looked
    // at the list. The script then releases it, and only after that does settled have something to
    // wait for.
    network.holdRoot();
    std::vector<std::string> before, after;
    std::string edit;
    run([&](HWND dialog) {
        // The dialog is up and answers while the enumeration waits.
        before = entries(dialog);
        network.releaseRoot();
        settled(dialog);
        after = entries(dialog);
        edit = controlText(dialog, IDC_MACHINE_NAME);
        sendCommand(dialog, IDCANCEL, BN_CLICKED);
    });
    EXPECT_EQ(before, std::vector<std::string>{"Working..."});
    EXPECT_EQ(after, (std::vector<std::string>{"0 3 Another Provider", "0 3 Plant Network"}));
    EXPECT_EQ(edit, "\\\\" + computerName());
}

TEST_F(MachineDialog, OpeningAndClosingContainers)
{
    FakeNetwork network;
    std::vector<std::vector<std::string>> steps;
    run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        open(dialog, "Plant Network");
        open(dialog, "PLANT");
        open(dialog, "WORKGROUP");
        steps.push_back(entries(dialog));
        open(dialog, "EMPTY"); // nothing in it: stays closed
        open(dialog, "CLOSED");
        open(dialog, "Directory");
        open(dialog, "Other");
        steps.push_back(entries(dialog));
        open(dialog, "Plant Network"); // closes with everything below it
        steps.push_back(entries(dialog));
        open(dialog, "Plant Network"); // known: shown again as found, all closed
        open(dialog, "PLANT");
        steps.push_back(entries(dialog));
        open(dialog, "PLANT");
        steps.push_back(entries(dialog));
        sendCommand(dialog, IDCANCEL, BN_CLICKED);
    });
    // As the lists below show, the state is 0 for a server, 1 and 2 for a closed and an open
    // domain, 3 and 4 for a network, 5 and 6 for a directory, and 7 for Other, which does not
    // change when opened. Within a level the names stand in alphabetical order without regard to
    // case: srv-a, SRV-B, srv-c.
    const std::vector<std::string> plantOpen = {"0 3 Another Provider",
                                                "0 4 Plant Network",
                                                "1 1 BROKEN",
                                                "1 1 CLOSED",
                                                "1 5 Directory",
                                                "1 1 EMPTY",
                                                "1 7 Other",
                                                "1 2 PLANT",
                                                "2 0 Alpha",
                                                "2 0 beta",
                                                "2 0 srv-a",
                                                "2 0 SRV-B",
                                                "2 0 srv-c",
                                                "1 2 WORKGROUP",
                                                "2 0 WS1"};
    // An ASSERT inside the script leaves only the lambda, not the test. The number of snapshots is
    // therefore asserted here, before they are indexed.
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[0], plantOpen);
    std::vector<std::string> allOpen = plantOpen;
    // Only Directory changes between the two snapshots. Row 4 goes from state 5 to 6, and its one
    // child TREE1 comes in at row 5, one level deeper. EMPTY, CLOSED and Other were double-clicked
    // too and stay as they were.
    allOpen[4] = "1 6 Directory";
    allOpen.insert(allOpen.begin() + 5, "2 0 TREE1");
    EXPECT_EQ(steps[1], allOpen);
    EXPECT_EQ(steps[2], (std::vector<std::string>{"0 3 Another Provider", "0 3 Plant Network"}));
    std::vector<std::string> again = plantOpen;
    // The last of the 15 rows is WS1. Once it is gone, WORKGROUP is the last row and goes back to
    // state 1, since only PLANT was opened again.
    again.erase(again.end() - 1); // WORKGROUP closed again
    again[again.size() - 1] = "1 1 WORKGROUP";
    EXPECT_EQ(steps[3], again);
    EXPECT_EQ(steps[4],
              (std::vector<std::string>{"0 3 Another Provider", "0 4 Plant Network", "1 1 BROKEN", "1 1 CLOSED",
                                        "1 5 Directory", "1 1 EMPTY", "1 7 Other", "1 1 PLANT", "1 1 WORKGROUP"}));
    // Each container was asked once; the empty ones each time they were opened.
    EXPECT_EQ(network.opened("Plant Network"), 1);
    // PLANT was opened twice, before and after its network was closed, yet asked once: closing a
    // parent hides what was found below it but does not forget it.
    EXPECT_EQ(network.opened("PLANT"), 1);
    EXPECT_EQ(network.opened("EMPTY"), 1);
    EXPECT_EQ(network.opened("CLOSED"), 1);
}

TEST_F(MachineDialog, ChoosingAServerByMouseAndKeyboard)
{
    FakeNetwork network;
    std::vector<std::string> editTexts;
    // A click on a server shows its name, one on anything else clears the
    // field; a double click on a server chooses it.
    std::string chosen = run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        open(dialog, "Plant Network");
        open(dialog, "PLANT");
        click(dialog, indexOf(dialog, "srv-a"));
        // The click was only posted, so the field is watched until it changes. The text is then
        // read again, so that a wait that ran out leaves the wrong text for the comparison below.
        waitFor([&] { return controlText(dialog, IDC_MACHINE_NAME) == "\\\\srv-a"; });
        editTexts.push_back(controlText(dialog, IDC_MACHINE_NAME));
        click(dialog, indexOf(dialog, "PLANT"));
        waitFor([&] { return controlText(dialog, IDC_MACHINE_NAME).empty(); });
        editTexts.push_back(controlText(dialog, IDC_MACHINE_NAME));
        click(dialog, indexOf(dialog, "beta"), true);
        // Keeps the script alive until the posted double click has closed the dialog. The script
        // sends no OK or Cancel here, so the result can only come from the double click.
        waitFor([&] { return !IsWindow(dialog); }); // the dialog ends by itself
    });
    EXPECT_EQ(editTexts, (std::vector<std::string>{"\\\\srv-a", ""}));
    EXPECT_EQ(chosen, "\\\\beta");

    // Enter on a domain opens it, Enter on a server chooses it; Escape cancels.
    std::vector<std::string> shown;
    chosen = run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        open(dialog, "Plant Network");
        click(dialog, indexOf(dialog, "WORKGROUP"));
        HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
        PostMessageA(list, WM_KEYDOWN, VK_RETURN, 0);
        // Waits for the new entry and not with settled, which would be true at once: the first
        // level is already there when Enter has only been posted.
        waitFor([&] { return indexOf(dialog, "WS1") >= 0; });
        shown = entries(dialog);
        // WS1 is the row right below WORKGROUP, so one step down selects it. Both keys go into the
        // same queue and are handled in the order they were posted.
        PostMessageA(list, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageA(list, WM_KEYDOWN, VK_RETURN, 0);
        waitFor([&] { return !IsWindow(dialog); });
    });
    // back() on an empty vector is undefined, so the test must stop here if the script never
    // filled the list.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), "2 0 WS1");
    EXPECT_EQ(chosen, "\\\\WS1");
    chosen = run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        click(dialog, 0);
        PostMessageA(GetDlgItem(dialog, IDC_MACHINE_LIST), WM_KEYDOWN, VK_ESCAPE, 0);
        waitFor([&] { return !IsWindow(dialog); });
    });
    EXPECT_EQ(chosen, "");
}

struct OkCase {
    const char* text;     // set into the field; null: typed, see below
    const char* expected; // "" when the dialog gives nothing
    DWORD size;
};

TEST_F(MachineDialog, OkTakesTheFieldInTheMachineForm)
{
    FakeNetwork network(kNoNetwork);
    // The name is cut to 15 characters, with or without the two backslashes in the field. For the
    // sizes, \\srv1 has six characters and needs seven bytes with its terminating zero: 7 holds
    // it, 6 does not, and then nothing is returned.
    const OkCase cases[] = {
        {"srv1", "\\\\srv1", 260},
        {"\\\\srv1", "\\\\srv1", 260},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "\\\\ABCDEFGHIJKLMNO", 260}, // 17 characters in all
        {"\\\\ABCDEFGHIJKLMNOPQRSTUVWXYZ", "\\\\ABCDEFGHIJKLMNO", 260},
        {"", "", 260},           // an empty field cancels
        {"srv1", "\\\\srv1", 7}, // just fits
        {"srv1", "", 6},         // too small a buffer
    };
    for (const OkCase& c : cases) {
        std::string chosen = run(
            [&](HWND dialog) {
                settled(dialog);
                // The limit an edit control puts on typing does not hold for text that is set. All
                // 26 letters reach the field this way, and the cut is seen in what OK returns.
                SetDlgItemTextA(dialog, IDC_MACHINE_NAME, c.text);
                sendCommand(dialog, IDOK, BN_CLICKED);
            },
            c.size);
        EXPECT_EQ(chosen, c.expected) << c.text << " " << c.size;
    }
    // Typed, the field takes 15 characters.
    std::string typed;
    std::string chosen = run([&](HWND dialog) {
        settled(dialog);
        HWND edit = GetDlgItem(dialog, IDC_MACHINE_NAME);
        // The field starts with the name of this computer, which would otherwise take up part of
        // the 15 characters.
        SetWindowTextA(edit, "");
        for (const char* p = "ABCDEFGHIJKLMNOPQRST"; *p; p++)
            PostMessageA(edit, WM_CHAR, (WPARAM)*p, 0);
        // The characters after the fifteenth are refused as they come.
        waitFor([&] { return controlText(dialog, IDC_MACHINE_NAME).size() >= 15; });
        typed = controlText(dialog, IDC_MACHINE_NAME);
        sendCommand(dialog, IDOK, BN_CLICKED);
    });
    // Twenty letters from A to T were posted and O is the fifteenth. The backslashes are not
    // typed; they come with the result.
    EXPECT_EQ(typed, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(chosen, "\\\\ABCDEFGHIJKLMNO");
}

// Many servers, for the page keys.
std::vector<FakeResource> bigDomain(std::vector<std::string>& names)
{
    std::vector<FakeResource> resources = {{"", RESOURCEDISPLAYTYPE_DOMAIN, "BIG", "Net", 0}};
    names.clear();
    for (int i = 0; i < 40; i++) {
        char name[16];
        wsprintfA(name, "\\\\S%02d", i);
        names.push_back(name);
    }
    // A second loop, because the pointers from c_str() hold only while the vector does not grow.
    // The vector belongs to the caller, so the characters also outlive this function.
    for (const std::string& name : names)
        resources.push_back({"BIG", RESOURCEDISPLAYTYPE_SERVER, name.c_str(), "Net", 0});
    return resources;
}

TEST_F(MachineDialog, KeysMoveTheSelection)
{
    // Declared before the network and so destroyed after it: the names are there as long as the
    // network is.
    std::vector<std::string> names;
    FakeNetwork network(bigDomain(names));
    // The expected row is to + pages * page, as the height of a page is known only once the dialog
    // is up. With a page of 8 rows, Page Up from 20 gives 12 and Page Down from 3 gives 11. From 2
    // and from 38 the move stops at the ends, rows 0 and 40.
    struct {
        int from;
        UINT key;
        int to;    // -1: the list box acts itself
        int pages; // and so many pages on from there
    } cases[] = {{5, VK_UP, 4, 0},   {0, VK_UP, 0, 0},     {5, VK_DOWN, 6, 0},     {40, VK_DOWN, 40, 0},
                 {7, VK_HOME, 0, 0}, {7, VK_END, 40, 0},   {20, VK_PRIOR, 20, -1}, {2, VK_PRIOR, 0, 0},
                 {3, VK_NEXT, 3, 1}, {38, VK_NEXT, 40, 0}, {3, VK_LEFT, -1, 0},    {3, 'A', -1, 0}};
    run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        open(dialog, "BIG");
        HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
        // BIG itself in row 0 and its forty servers in rows 1 to 40.
        ASSERT_EQ(SendMessageA(list, LB_GETCOUNT, 0, 0), 41);
        // The dialog fills in itemHeight, the last but one field, as it does for the list box
        // itself.
        MEASUREITEMSTRUCT measure = {ODT_LISTBOX, IDC_MACHINE_LIST, 0, 0, 0, 0};
        SendMessageA(dialog, WM_MEASUREITEM, IDC_MACHINE_LIST, (LPARAM)&measure);
        RECT client;
        GetClientRect(list, &client);
        // Whole rows only: the division drops a row that is partly visible at the bottom.
        int page = (client.bottom - client.top) / (int)measure.itemHeight;
        // The cases that stop at an end need a page of at least two rows: 38 + 2 is just row 40,
        // and 2 - 2 is row 0.
        ASSERT_GT(page, 1);
        EXPECT_GE((int)measure.itemHeight, 16);
        for (const auto& c : cases) {
            SendMessageA(list, LB_SETCURSEL, c.from, 0);
            // The low word holds the key and the high word the caret's row. An answer of -2 means
            // the dialog has moved the selection itself, -1 leaves the key to the list box. The
            // message goes straight to the dialog, so after -1 nothing acts on the key and the
            // selection has to stay where it was.
            LRESULT answer = SendMessageA(dialog, WM_VKEYTOITEM, MAKEWPARAM(c.key, c.from), (LPARAM)list);
            int expected = c.to + c.pages * page;
            if (c.to == -1) {
                EXPECT_EQ(answer, -1) << c.from << " " << c.key;
                EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), c.from) << c.key;
            } else {
                EXPECT_EQ(answer, -2) << c.from << " " << c.key;
                EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), expected) << c.from << " " << c.key;
            }
        }
        sendCommand(dialog, IDCANCEL, BN_CLICKED);
    });
}

TEST_F(MachineDialog, KeysOfAnEmptyListAreTheListsOwn)
{
    FakeNetwork nothing(kNoNetwork);
    // Neither -1 nor -2, so a dialog that never settled fails the test.
    LRESULT answer = 0;
    run([&](HWND dialog) {
        if (settled(dialog))
            answer = SendMessageA(dialog, WM_VKEYTOITEM, MAKEWPARAM(VK_DOWN, 0),
                                  (LPARAM)GetDlgItem(dialog, IDC_MACHINE_LIST));
        sendCommand(dialog, IDCANCEL, BN_CLICKED);
    });
    EXPECT_EQ(answer, -1);
}

TEST_F(MachineDialog, LettersFindTheNextEntryWrappingAround)
{
    FakeNetwork network;
    // Upper and lower case are the same, and the search starts behind the selected entry. From
    // srv-a the letter S goes on to SRV-B; from srv-c, the last of the three, s runs past the end
    // of the list and comes back to srv-a. From WORKGROUP, the last row, p finds Plant Network
    // near the top before PLANT.
    struct {
        const char* from;
        char letter;
        const char* to; // null: no entry starts with it, nothing changes
    } cases[] = {
        {"Alpha", 's', "srv-a"}, {"srv-a", 'S', "SRV-B"}, {"SRV-B", 's', "srv-c"},
        {"srv-c", 's', "srv-a"}, {"srv-c", 'a', "Alpha"}, {"WORKGROUP", 'p', "Plant Network"},
        {"beta", 'B', "BROKEN"}, {"BROKEN", 'b', "beta"}, {"Alpha", 'x', 0},
        {"Alpha", 'A', "Alpha"}, {"PLANT", '-', 0},
    };
    run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        open(dialog, "Plant Network");
        open(dialog, "PLANT");
        HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
        for (const auto& c : cases) {
            int from = indexOf(dialog, c.from);
            SendMessageA(list, LB_SETCURSEL, from, 0);
            // The low word holds the character, the high word the caret's row. The answers mean
            // the same as for WM_VKEYTOITEM: -2 when the dialog has selected an entry, -1 when it
            // leaves the character to the list box.
            LRESULT answer = SendMessageA(dialog, WM_CHARTOITEM, MAKEWPARAM(c.letter, from), (LPARAM)list);
            EXPECT_EQ(answer, c.to ? -2 : -1) << c.from << " " << c.letter;
            EXPECT_EQ(SendMessageA(list, LB_GETCURSEL, 0, 0), c.to ? indexOf(dialog, c.to) : from)
                << c.from << " " << c.letter;
        }
        sendCommand(dialog, IDCANCEL, BN_CLICKED);
    });
}

// The colour of one pixel of an entry drawn into a bitmap of the test's own.
struct Drawn {
    COLORREF background; // of the picture (its background entry)
    COLORREF ink;        // a pixel of the picture itself
    COLORREF row;        // the row right of the texts
};

// Plays the part of the list box: it asks the dialog to draw one entry, but into a bitmap whose
// pixels can be read without regard to what is on the screen.
Drawn drawEntry(HWND dialog, int index, bool selected)
{
    HWND list = GetDlgItem(dialog, IDC_MACHINE_LIST);
    const NetTreeNode* node = (const NetTreeNode*)SendMessageA(list, LB_GETITEMDATA, index, 0);
    HDC dc = CreateCompatibleDC(0);
    HBITMAP target = topDownBitmap(300, 20);
    HGDIOBJ old = SelectObject(dc, target);
    DRAWITEMSTRUCT item = {
        ODT_LISTBOX, IDC_MACHINE_LIST, (UINT)index,    ODA_DRAWENTIRE, selected ? (UINT)ODS_SELECTED : 0u, list,
        dc,          {0, 0, 300, 20},  (ULONG_PTR)node};
    SendMessageA(dialog, WM_DRAWITEM, IDC_MACHINE_LIST, (LPARAM)&item);
    GdiFlush();
    // The picture is 16 pixels high, centred in the row of 20, and moves right by 16 pixels a
    // level. Alpha at depth 2 starts at x = 32, y = 2, so its background is read at (32, 2) and
    // its ink at (34, 3).
    int x = node->depth * 16, y = (20 - 16) / 2;
    Drawn drawn = {GetPixel(dc, x, y), GetPixel(dc, x + 2, y + 1), GetPixel(dc, 299, 10)};
    // The pixels are read by now. The bitmap has to leave the device context before it is deleted,
    // as GDI does not delete one that is still selected.
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    return drawn;
}

TEST_F(MachineDialog, PicturesFollowTheSystemColours)
{
    FakeNetwork network;
    const int elements[] = {COLOR_WINDOW, COLOR_HIGHLIGHT};
    // SetSysColors changes the colours for the whole desktop, not just for this process. The old
    // ones are kept here and set back inside the script, before the dialog is closed and anything
    // is compared.
    const COLORREF saved[] = {GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_HIGHLIGHT)};
    const COLORREF changed[] = {RGB(250, 240, 200), RGB(120, 20, 60)};
    std::vector<Drawn> drawn;
    run([&](HWND dialog) {
        ASSERT_TRUE(settled(dialog));
        open(dialog, "Plant Network");
        open(dialog, "PLANT");
        int server = indexOf(dialog, "Alpha");
        drawn.push_back(drawEntry(dialog, server, false));
        drawn.push_back(drawEntry(dialog, server, true));
        SetSysColors(2, elements, changed);
        // Sent to the dialog directly, so that it has dealt with the change before the next entry
        // is drawn.
        SendMessageA(dialog, WM_SYSCOLORCHANGE, 0, 0);
        drawn.push_back(drawEntry(dialog, server, false));
        drawn.push_back(drawEntry(dialog, server, true));
        SetSysColors(2, elements, saved);
        sendCommand(dialog, IDCANCEL, BN_CLICKED);
    });
    ASSERT_EQ(drawn.size(), 4u);
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
    EXPECT_EQ(drawn[0].background, saved[0]);
    EXPECT_EQ(drawn[1].background, saved[1]);
    EXPECT_EQ(drawn[2].background, changed[0]);
    EXPECT_EQ(drawn[3].background, changed[1]);
    for (const Drawn& d : drawn)
        EXPECT_EQ(d.ink, black); // the computer's frame
    // The row: white unless selected, then the highlight colour.
    EXPECT_EQ(drawn[0].row, white);
    EXPECT_EQ(drawn[1].row, saved[1]);
    // The row does not follow the window colour: COLOR_WINDOW is RGB(250, 240, 200) at this point,
    // which the picture's background takes on, while the row stays white.
    EXPECT_EQ(drawn[2].row, white);
    EXPECT_EQ(drawn[3].row, changed[1]);
}

TEST(MachineSelection, StartUpAsksTheDialogOnlyWithoutAName)
{
    FakeNetwork network(kNoNetwork);
    freshSetupState();
    g_setup.english = 1;
    setupParseOption("-ni");
    {
        // The driver lives only in this block, so no script stands ready for the second call
        // below, which has to do without a dialog.
        DialogDriver driver(IDC_MACHINE_LIST, [](HWND dialog) {
            settled(dialog);
            SetDlgItemTextA(dialog, IDC_MACHINE_NAME, "srv7");
            sendCommand(dialog, IDOK, BN_CLICKED);
        });
        EXPECT_EQ(setupSelectRemoteMachine(), 1);
        EXPECT_TRUE(driver.ran());
    }
    EXPECT_STREQ(g_setup.remoteMachine, "\\\\srv7");
    EXPECT_EQ(network.opened(""), 1);
    // Once named, the dialog is not shown again.
    EXPECT_EQ(setupSelectRemoteMachine(), 1);
    // The count is still 1: a second dialog would have asked for the root of the network again.
    EXPECT_EQ(network.opened(""), 1);

    // Cancel ends the selection without a word of its own.
    freshSetupState();
    setupParseOption("-ni");
    {
        DialogDriver driver(IDC_MACHINE_LIST, [](HWND dialog) {
            settled(dialog);
            sendCommand(dialog, IDCANCEL, BN_CLICKED);
        });
        EXPECT_EQ(setupSelectRemoteMachine(), 0);
        EXPECT_TRUE(driver.ran());
    }
    // After a cancel no name is left behind, not even that of this computer, which the field
    // offers at the start.
    EXPECT_STREQ(g_setup.remoteMachine, "");
}
} // namespace
