// Directory chooser: the name and root checks, the folder list on a small
// tree in the temporary folder, the drive combo against what the system
// reports, the transparent pictures, and the whole dialog driven by a
// helper thread as a user would.
#include "support.h"
#include "boxes.h"
#include "dialogs.h"
#include "base/messages.h"
#include "base/paths.h"
#include "resources/resource.h"
#include "security/security.h"
#include "wizard/chooser.h"
#include "wizard/wizard.h"
#include "engine/paths.h"
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>

namespace {
// One entry of a list box or combo. In the directory list data is 0 for the path's own levels and
// 1 for a subdirectory below them; in the drive combo it is the drive's type bit, 1 <<
// GetDriveType.
struct Item {
    std::string text;
    LRESULT data;
    bool operator==(const Item& o) const { return text == o.text && data == o.data; }
};
// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Item;
// without it a failed comparison prints raw bytes.
void PrintTo(const Item& item, std::ostream* out) { *out << "{" << item.text << ", " << item.data << "}"; }

// Reads a control back through its messages, so it works on the fixture's own windows and, from
// the driving thread, on the dialog's. List boxes and combos use different message numbers for the
// same request, hence the flag. A null control answers 0 and gives an empty vector.
std::vector<Item> itemsOf(HWND control, bool combo)
{
    std::vector<Item> items;
    LRESULT count = SendMessageA(control, combo ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; i++) {
        // The get-text messages take no buffer size, so the buffer has to hold the longest entry,
        // here a path.
        char text[SETUP_PATH_SIZE] = "";
        SendMessageA(control, combo ? CB_GETLBTEXT : LB_GETTEXT, i, (LPARAM)text);
        items.push_back({text, SendMessageA(control, combo ? CB_GETITEMDATA : LB_GETITEMDATA, i, 0)});
    }
    return items;
}

std::string selectedText(HWND control, bool combo)
{
    LRESULT index = SendMessageA(control, combo ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
    char text[SETUP_PATH_SIZE] = "";
    // With nothing selected the index is -1 (LB_ERR or CB_ERR), and the result stays an empty
    // string.
    if (index >= 0)
        SendMessageA(control, combo ? CB_GETLBTEXT : LB_GETTEXT, index, (LPARAM)text);
    return text;
}

// The ancestors of a path as the list shows them: every prefix up to a backslash, and the path.
std::vector<Item> ancestors(const std::string& path)
{
    std::vector<Item> items;
    // "C:\T\a" gives "C:", "C:\T" and, after the loop, "C:\T\a". The path must come without a
    // trailing backslash, or its last level would appear twice, once with the backslash. It suits
    // drive paths, not UNC ones, whose leading backslashes would count as levels.
    for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 1))
        items.push_back({path.substr(0, at), 0});
    items.push_back({path, 0});
    return items;
}

// A drive letter that names no drive, as "Q:".
std::string absentDrive()
{
    // Bit 0 stands for A:, so Q: is bit 16. The search runs down from Q: to D: and gives an empty
    // string when all of these letters are in use.
    DWORD drives = GetLogicalDrives();
    for (int letter = 'Q'; letter >= 'D'; letter--)
        if (!(drives & (1u << (letter - 'A'))))
            return std::string(1, (char)letter) + ":";
    return "";
}

// Gives each test a newly made directory tree and an invisible list box for guiFillDirList to
// fill. A fatal failure in SetUp skips the test body, but TearDown still runs.
class Chooser : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(freshEnglishState(), 1);
        base_ = tempPath("qz_chooser_test");
        // A run that was cut short may have left its tree behind, and its extra directories would
        // show up in the lists.
        DeleteTree(base_.c_str());
        // Each entry serves a rule: x and y are ordinary subdirectories, ".cfg" is a name the list
        // leaves out, and y\deep shows that a listing goes one level down and no further. Parents
        // such as a and a\b are made on the way.
        for (const char* dir : {"a\\b\\x", "a\\b\\y", "a\\b\\.cfg", "a\\b\\y\\deep", "empty"})
            ASSERT_EQ(CreateDirectoryPath(at(dir).c_str()), 1) << dir;
        HANDLE file = CreateFileA(at("a\\b\\file.txt").c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        // Without LBS_SORT the box keeps the order in which entries are put in, so the tests can
        // expect the path's levels first, from the root down.
        list_ = CreateWindowA("LISTBOX", "", WS_POPUP | LBS_HASSTRINGS, 0, 0, 200, 200, 0, 0, 0, 0);
        ASSERT_TRUE(list_);
    }
    void TearDown() override
    {
        DestroyWindow(list_);
        DeleteTree(base_.c_str());
    }
    std::string at(const std::string& relative) const { return base_ + "\\" + relative; }
    // Picks the entries with nonzero data and sorts them by text, because the order in which a
    // directory search returns names depends on the file system.
    std::vector<Item> subdirs(const std::vector<Item>& items) const
    {
        std::vector<Item> found;
        for (const Item& item : items)
            if (item.data)
                found.push_back(item);
        std::sort(found.begin(), found.end(), [](const Item& a, const Item& b) { return a.text < b.text; });
        return found;
    }
    std::string base_;
    HWND list_ = 0;
};

TEST_F(Chooser, NameForms)
{
    // The names are byte strings, so whether a byte from 0x80 up is a letter depends on the ANSI
    // code page of the machine that runs the test.
    const UINT acp = GetACP();
    struct Case {
        const char* text;
        int valid;
    };
    // A name needs a drive letter with ":\" and at least one character after it, or two
    // backslashes and a host that is not empty. So "C:\" and "C:AB" fail while "\\host" passes. A
    // doubled backslash further on, as in "D:\A\\B", is accepted here, though the directory list
    // stops at one.
    const Case cases[] = {
        {"C:\\", 0},          {"C:\\A", 1},           {"C:\\A?B", 0},         {"C:A", 0},
        {"C:AB", 0},          {"\\\\host\\share\\x", 1}, {"\\\\host", 1},     {"\\\\\\x\\y", 0},
        {"1:\\A", 0},         {"C;\\A", 0},           {"C:/A", 0},            {"C:\\A|B", 0},
        {"C:\\A*", 0},        {"C:\\A\"B", 0},        {"C:\\A!", 0},          {"C:\\A/B", 0},
        {"C:\\A:B", 0},       {"C:\\A\tB", 0},        {"C:\\A\x7F", 0},       {"c:\\Prog Files\\Server", 1},
        {"C:\\#$%&'()+,-.;<=>[]^_{}~@`", 1},          {"D:\\A\\\\B", 1},      {"C:\\9", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guiIsValidDirName(c.text), c.valid) << c.text;

    // From 0x80 up the code page's own letters count: Cyrillic in 1251; in
    // 1252 0xD7 is the multiplication sign, in 1251 the letter Ч.
    if (acp == 1251) {
        EXPECT_EQ(guiIsValidDirName("C:\\Программы\\Сервер"), 1);
        EXPECT_EQ(guiIsValidDirName("C:\\A\xB9"), 0); // №
    }
    // On other code pages this byte has no expected answer here, so the check is left out.
    if (acp == 1251 || acp == 1252) {
        EXPECT_EQ(guiIsValidDirName("C:\\A\xD7"), acp == 1251 ? 1 : 0);
    }
    EXPECT_EQ(guiIsValidDirName("\xC4:\\A"), 0); // a letter, but not an ASCII one
}

TEST_F(Chooser, DriveRoots)
{
    struct Case {
        const char* text;
        int root;
    };
    // A root is a letter and a colon, or a machine with a one-letter share ending in "$", each
    // with at most one backslash after it. "\\m\D$\" passes; "\\m\D" lacks the "$", "\\\D$" has an
    // empty machine name and "\\m\1$" has a digit for the letter.
    const Case cases[] = {
        {"c:", 1},           {"C:\\", 1},           {"C:\\A", 0},         {"C", 0},
        {"C:\\\\", 0},       {"1:", 0},             {"\\\\m\\D$", 1},     {"\\\\m\\D$\\", 1},
        {"\\\\m\\D$\\A", 0}, {"\\\\m\\share", 0},   {"\\\\m\\D", 0},      {"\\\\\\D$", 0},
        {"\\\\m", 0},        {"\\\\m\\1$", 0},      {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guiIsDriveRoot(c.text), c.root) << c.text;
}

TEST_F(Chooser, DirExists)
{
    struct Case {
        std::string path;
        int exists;
    };
    const std::string absent = absentDrive();
    // With an empty string the two rows built on it would become "" and "\", and the latter names
    // the root of the current drive, which exists.
    ASSERT_FALSE(absent.empty());
    // Besides real directories, a bare "C:" counts as existing. The last row has SETUP_PATH_SIZE
    // characters, which leaves no room for a terminator in a buffer of that size.
    const Case cases[] = {
        {base_, 1},
        {at("a\\b"), 1},
        {at("a\\b\\file.txt"), 0},
        {at("a\\missing"), 0},
        {at("a\\?"), 0}, // a wildcard finds b, which is not what the path names
        {at("a\\*"), 0},
        {"C:", 1},
        {"c:\\", 1},
        {absent, 0},
        {absent + "\\", 0},
        {"", 0},
        {std::string(SETUP_PATH_SIZE, 'a'), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guiDirExists(c.path.c_str()), c.exists) << c.path;
}

TEST_F(Chooser, PrepareRecord)
{
    struct Case {
        std::string path;
        int mask;
        int shareMode, wantMask;
        std::string prefix;
    };
    // Mask bits are 1 << drive type. 0x8C is bits 2, 3 and 7; bit 7 lies outside 0x7F, so 0x0C
    // remains. A path that starts with two backslashes turns share mode on and forces the mask to
    // 0x08, fixed drives, whatever was asked for. In the last row 2 + 257 + 1 = 260 characters do
    // not fit, so the prefix stays empty while share mode remains on.
    const Case cases[] = {
        {"C:\\Prog", 0, 0, 0x7F, ""},
        {"C:\\Prog", 0x80, 0, 0x7F, ""}, // no bit of the table: all of them
        {"C:\\Prog", 0x8C, 0, 0x0C, ""},
        {"\\\\host\\D$\\Prog", 0x10, 1, 0x08, "\\\\host\\"},
        {"\\\\host", 0, 1, 0x08, "\\\\host\\"},
        {"\\\\" + std::string(257, 'm') + "\\D$", 0, 1, 0x08, ""}, // \\, 257 and \ are past 259
    };
    for (const Case& c : cases) {
        ChooserRecord record;
        // The fill makes a field that guiPrepareChooser leaves unset visible; a zeroed record
        // would let most of these checks pass by chance.
        memset(&record, 0xCC, sizeof record);
        guiPrepareChooser(&record, GetModuleHandleA(0), c.mask, c.path.c_str(), "Title", 0);
        EXPECT_EQ(record.accepted, 0) << c.path;
        EXPECT_EQ(record.shareMode, c.shareMode) << c.path;
        EXPECT_EQ(record.mask, c.wantMask) << c.path;
        EXPECT_EQ(std::string(record.serverPrefix), c.prefix) << c.path;
        EXPECT_EQ(std::string(record.path), c.path);
        EXPECT_STREQ(record.title, "Title");
        // The prompt was given as a null pointer, which has to become an empty text.
        EXPECT_STREQ(record.prompt, "");
        // The picture handles must come back as zero despite the 0xCC fill: preparing the record
        // loads no picture.
        EXPECT_FALSE(record.openFolder || record.closedFolder || record.drives[0]);
    }
    // Texts are cut to 127 characters; a path past 519 is not taken at all.
    const std::string longText(200, 't'), longPath = "C:\\" + std::string(SETUP_PATH_SIZE, 'p');
    ChooserRecord record;
    // The title and prompt are shortened, but the path becomes empty instead, since a shortened
    // path would name a different directory.
    guiPrepareChooser(&record, 0, 0, longPath.c_str(), longText.c_str(), longText.c_str());
    EXPECT_EQ(std::string(record.title), longText.substr(0, 127));
    EXPECT_EQ(std::string(record.prompt), longText.substr(0, 127));
    EXPECT_STREQ(record.path, "");
}

TEST_F(Chooser, DirListShowsAncestorsAndSubdirectories)
{
    const std::string b = at("a\\b");
    // The expected entries hold full paths, not bare names, and carry data 1.
    const std::vector<Item> subdirsOfB = {{b + "\\x", 1}, {b + "\\y", 1}};
    // Trailing blanks and backslashes go; a missing level ends the walk.
    for (const std::string& path : {b, b + "\\", b + "\\  ", b + "\\missing\\deeper", b + "\\file.txt"}) {
        // The same box is filled again on each pass without being emptied here, so the exact
        // counts below also show that guiFillDirList clears it first.
        guiFillDirList(list_, path.c_str());
        std::vector<Item> items = itemsOf(list_, false);
        std::vector<Item> want = ancestors(b);
        // Guards the next line, whose range would run past the end of a shorter list.
        ASSERT_GE(items.size(), want.size()) << path;
        EXPECT_EQ(std::vector<Item>(items.begin(), items.begin() + want.size()), want) << path;
        EXPECT_EQ(subdirs(items), subdirsOfB) << path; // no ".cfg", no file, not y's own subdirectory
        // The two checks above would miss a surplus entry with data 0 after the ancestors; the
        // total rules it out.
        EXPECT_EQ(items.size(), want.size() + subdirsOfB.size()) << path;
        EXPECT_EQ(selectedText(list_, false), b) << path;
    }

    // Opening a subdirectory lists one level deeper.
    guiFillDirList(list_, (b + "\\y").c_str());
    EXPECT_EQ(selectedText(list_, false), b + "\\y");
    // The opened directory is now one of the path's levels with data 0, so subdirs() returns just
    // what lies below it.
    EXPECT_EQ(subdirs(itemsOf(list_, false)), (std::vector<Item>{{b + "\\y\\deep", 1}}));

    // Nothing to show when the first level is missing or the path has no root.
    const std::string absent = absentDrive();
    // The last path drops the backslash after the colon: "C:\T\a" becomes "C:T\a", which is
    // relative to the drive's current directory and so has no root.
    for (const std::string& path : {absent + "\\Prog", std::string("qz_chooser_test"), std::string("\\a\\b"),
                                    std::string(""), b.substr(0, 2) + b.substr(3)}) {
        // Filling the box first makes sure that the zero count comes from the second call and not
        // from a box that was empty anyway.
        guiFillDirList(list_, b.c_str());
        guiFillDirList(list_, path.c_str());
        EXPECT_EQ(SendMessageA(list_, LB_GETCOUNT, 0, 0), 0) << path;
    }
    // Levels that would show one place under another's name end the walk.
    for (const char* level : {"\\.\\b", "\\..\\a\\b", "\\\\b", "\\?\\b", "\\*"}) {
        // Each walk must stop at a, whose one subdirectory is b. "\." and "\.." would give other
        // names to places already listed, "\\b" has an empty level, and "?" and "*" would match b
        // as wildcards.
        guiFillDirList(list_, (at("a") + level).c_str());
        std::vector<Item> items = itemsOf(list_, false);
        EXPECT_EQ(selectedText(list_, false), at("a")) << level;
        EXPECT_EQ(subdirs(items), (std::vector<Item>{{b, 1}})) << level;
    }
}

// A name the ANSI code page cannot hold would name another place or none.
TEST_F(Chooser, DirListOnlyNamesThatSurviveTheCodePage)
{
    const std::string b = at("a\\b");
    const UINT acp = GetACP();
    // Converted to an ANSI code page, such names can turn into question marks or lookalikes: the
    // full-width backslash U+FF3C may become a real one, making "x\..\y", and the accented third
    // name may become "lodz".
    const wchar_t* foreign[] = {L"\u4E2D\u6587", L"x\uFF3C..\uFF3Cy", L"\u0142od\u017A", L"\u0414\u043E\u043C"};
    // A real directory with the lookalike name stands beside the accented one, so listing the
    // converted name would show "lodz" twice.
    ASSERT_TRUE(CreateDirectoryA((b + "\\lodz").c_str(), 0));
    for (const wchar_t* name : foreign) {
        // Widens byte by byte, which is right for ASCII text, so the temporary folder's path has
        // to be ASCII here.
        std::wstring wide(b.begin(), b.end());
        wide += L"\\";
        wide += name;
        ASSERT_TRUE(CreateDirectoryW(wide.c_str(), 0));
    }
    guiFillDirList(list_, b.c_str());
    std::vector<Item> want = {{b + "\\lodz", 1}, {b + "\\x", 1}, {b + "\\y", 1}};
    if (acp == 1251)
        want.push_back({b + "\\Дом", 1});
    // Has to be the same order as in subdirs(), since the vectors are compared entry by entry.
    std::sort(want.begin(), want.end(), [](const Item& a, const Item& b) { return a.text < b.text; });
    EXPECT_EQ(subdirs(itemsOf(list_, false)), want) << "code page " << acp;
}

// A window that stands in for the dialog: the record and its drive combo.
class DriveCombo : public Chooser {
protected:
    void SetUp() override
    {
        Chooser::SetUp();
        owner_ = CreateWindowA("STATIC", "", WS_POPUP, 0, 0, 300, 300, 0, 0, 0, 0);
        // The combo carries the dialog's own control ID, so code that is given just the owner
        // window can find it. CBS_SORT puts the drives in letter order, which the expected lists
        // rely on.
        combo_ = CreateWindowA("COMBOBOX", "", WS_CHILD | CBS_DROPDOWNLIST | CBS_HASSTRINGS | CBS_SORT, 0, 0, 200,
                               200, owner_, (HMENU)IDC_CHOOSE_DRIVES, 0, 0);
        ASSERT_TRUE(owner_ && combo_);
    }
    void TearDown() override
    {
        // Destroying the owner destroys the combo too, as its child window.
        DestroyWindow(owner_);
        Chooser::TearDown();
    }
    // Fills the combo as the dialog would. The record goes into the window's user data before the
    // call, because guiFillDriveCombo gets the window and not the record. The mask passed on is
    // the one guiPrepareChooser settled: 0 has become 0x7F by then.
    void fill(const char* path, const char* hint, int mask)
    {
        guiPrepareChooser(&record_, 0, mask, path, 0, 0);
        SetWindowLongPtrA(owner_, GWLP_USERDATA, (LONG_PTR)&record_);
        guiFillDriveCombo(owner_, hint, record_.mask);
    }
    HWND owner_ = 0, combo_ = 0;
    // A member and not a local of fill(), because the window keeps a pointer to it after fill()
    // returns.
    ChooserRecord record_;
};

TEST_F(DriveCombo, OffersTheDrivesOfTheMask)
{
    // 26 drives of 4 bytes each, as "C:\" with its terminator, and the closing null need 105
    // bytes.
    char roots[512];
    ASSERT_GT(GetLogicalDriveStringsA(sizeof roots, roots), 0u);
    // Later checks expect "c:" to carry kFixedDriveBit, so a machine whose C: is of another type
    // fails here, with a clear cause.
    ASSERT_EQ(GetDriveTypeA("C:\\"), (UINT)DRIVE_FIXED);
    for (int mask : {0, (int)kFixedDriveBit, 1 << DRIVE_REMOVABLE, 1 << DRIVE_CDROM, 1 << DRIVE_NO_ROOT_DIR}) {
        fill("C:\\Prog", "C:\\Prog", mask);
        std::vector<Item> want;
        // The system returns the roots one after another, each ended by a null, with an empty
        // string at the end. A step of strlen + 1 goes from "C:\" to the next root.
        for (const char* root = roots; *root; root += strlen(root) + 1) {
            // A fixed drive has type 3, so its bit is 8 and its expected entry is {"c:", 8}.
            int bit = 1 << GetDriveTypeA(root);
            if (bit & record_.mask)
                want.push_back({std::string(1, (char)tolower(root[0])) + ":", bit});
        }
        EXPECT_EQ(itemsOf(combo_, true), want) << "mask " << mask;
    }
    fill("C:\\Prog", "C:\\Prog", 0);
    EXPECT_EQ(selectedText(combo_, true), "c:");
    // Rests on "c:" sorting first; a listed a: or b: would take its place.
    EXPECT_EQ(itemsOf(combo_, true)[0].data, kFixedDriveBit);
    // The hint's drive is selected, else the first.
    const std::vector<Item> all = itemsOf(combo_, true);
    const std::string last = all.back().text;
    // The hint is tried as a path with an upper-case letter and as a bare lower-case drive: the
    // letter counts without case and the rest of the path plays no part. With a single drive the
    // last is also the first, and this shows less.
    for (const std::string& hint : {std::string(1, (char)toupper(last[0])) + ":\\x", last}) {
        fill("C:\\Prog", hint.c_str(), 0);
        EXPECT_EQ(selectedText(combo_, true), last) << hint;
    }
    // None of these hints names a local drive. The C$ share of another machine must not be taken
    // for c:, though where c: sorts first the selected entry is the same.
    for (const char* hint : {"", "7:\\", "\\\\host\\C$"}) {
        fill("C:\\Prog", hint, 0);
        EXPECT_EQ(selectedText(combo_, true), all[0].text) << hint;
    }
}

// A machine whose administrative shares are folders of Wine's UNC tree in
// the run's own prefix, reached through Wine's \\?\unix\ paths; removed
// again at the end. ready() is false where no such tree can be made.
class ShareMachine {
public:
    // Takes share paths such as "D$\Prog\Server" and makes every level of them. Each early return
    // leaves ready_ false, and the destructor still removes what had been made.
    ShareMachine(const std::vector<std::string>& dirs)
    {
        char prefix[MAX_PATH];
        // The result is 0 when the variable is not set, as on Windows itself, and the needed size
        // when the buffer is too small; both leave the machine not ready.
        DWORD n = GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix);
        if (!n || n >= sizeof prefix || prefix[0] != '/')
            return;
        std::string top = std::string("\\\\?\\unix") + prefix + "/dosdevices/unc";
        std::replace(top.begin(), top.end(), '/', '\\');
        made_.push_back(top);
        made_.push_back(top + "\\qzchooser");
        for (const std::string& dir : dirs)
            for (size_t at = dir.find('\\'); ; at = dir.find('\\', at + 1)) {
                // "D$\Prog\Server" adds "D$", "D$\Prog" and the whole path. made_[1] is the
                // machine's own folder, so the two entries above must be pushed first.
                made_.push_back(made_[1] + "\\" + dir.substr(0, at));
                if (at == std::string::npos)
                    break;
            }
        // Parents stand before their children in made_, so one pass in order is enough. Levels
        // shared by several paths, or a tree that is already there, are accepted.
        for (const std::string& dir : made_)
            if (!CreateDirectoryA(dir.c_str(), 0) && GetLastError() != ERROR_ALREADY_EXISTS)
                return;
        // Asks through the UNC name, as the chooser will, and not through the Unix path the
        // folders were made with. The directories passed in must therefore include C$.
        ready_ = guiDirExists("\\\\qzchooser\\C$") != 0;
    }
    ~ShareMachine()
    {
        // Goes backwards so that children are removed before their parents. RemoveDirectory fails
        // on a folder that is not empty, so other content of the UNC tree stays.
        for (auto dir = made_.rbegin(); dir != made_.rend(); ++dir)
            RemoveDirectoryA(dir->c_str());
    }
    bool ready() const { return ready_; }
private:
    std::vector<std::string> made_;
    bool ready_ = false;
};

TEST_F(DriveCombo, ShareModeOffersListableSharesOfTheMachine)
{
    ShareMachine machine({"C$\\Windows", "D$\\Prog\\Server", "F$"});
    if (!machine.ready())
        GTEST_SKIP() << "no UNC tree here";
    // The 0x10 asked for is replaced in share mode by the fixed-drive bit, which is also the data
    // each share carries below.
    fill("\\\\qzchooser\\D$\\Prog", "\\\\qzchooser\\D$\\Prog", 0x10);
    EXPECT_EQ(itemsOf(combo_, true), (std::vector<Item>{{"\\\\qzchooser\\C$", kFixedDriveBit},
                                                         {"\\\\qzchooser\\D$", kFixedDriveBit},
                                                         {"\\\\qzchooser\\F$", kFixedDriveBit}}));
    // In share mode the hint does not choose the entry: the path is on D$, yet the first share is
    // selected.
    EXPECT_EQ(selectedText(combo_, true), "\\\\qzchooser\\C$");

    guiFillDirList(list_, "\\\\qzchooser\\D$\\Prog\\");
    // The top level is machine and share together; neither the leading backslashes nor the bare
    // machine name forms a level. That is why the expected list is written out and not taken from
    // ancestors().
    EXPECT_EQ(itemsOf(list_, false), (std::vector<Item>{{"\\\\qzchooser\\D$", 0},
                                                        {"\\\\qzchooser\\D$\\Prog", 0},
                                                        {"\\\\qzchooser\\D$\\Prog\\Server", 1}}));
    EXPECT_EQ(selectedText(list_, false), "\\\\qzchooser\\D$\\Prog");
}

TEST(ChooserDrawing, TransparentColourLeavesTheBackground)
{
    HDC screen = GetDC(0);
    HDC pictureDc = CreateCompatibleDC(screen), targetDc = CreateCompatibleDC(screen);
    // Made from the screen DC on purpose: a new memory DC holds a one-bit bitmap, and a bitmap
    // compatible with it would be monochrome.
    HBITMAP picture = CreateCompatibleBitmap(screen, 18, 18);
    HBITMAP target = topDownBitmap(30, 30);
    ASSERT_TRUE(pictureDc && targetDc && picture && target);
    HGDIOBJ oldPicture = SelectObject(pictureDc, picture);
    // FillRect leaves out the right and bottom edges, so the spot covers pixels 3 to 8 in both
    // directions.
    RECT all = {0, 0, 18, 18}, spot = {3, 3, 9, 9};
    FillRect(pictureDc, &all, (HBRUSH)GetStockObject(WHITE_BRUSH));
    HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
    FillRect(pictureDc, &spot, red);
    // A black pixel in the last corner shows that the picture is drawn to its edge and that black
    // is not lost when the white is masked out.
    SetPixel(pictureDc, 17, 17, RGB(0, 0, 0));
    // A bitmap can be selected into one DC at a time, so the picture has to be free before
    // guiDrawTransparent is given it.
    SelectObject(pictureDc, oldPicture);

    HGDIOBJ oldTarget = SelectObject(targetDc, target);
    RECT whole = {0, 0, 30, 30};
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 220));
    FillRect(targetDc, &whole, blue);
    // Drawn at (5, 6), the 18 by 18 picture covers x 5 to 22 and y 6 to 23. The probe at picture
    // pixel (10, 10) lies outside the red spot and must stay blue, and (28, 28) lies outside the
    // picture.
    guiDrawTransparent(targetDc, picture, 5, 6, RGB(255, 255, 255));
    guiDrawTransparent(targetDc, 0, 0, 0, RGB(255, 255, 255)); // no picture: nothing drawn
    EXPECT_EQ(GetPixel(targetDc, 5, 6), RGB(0, 0, 220));        // white of the picture
    EXPECT_EQ(GetPixel(targetDc, 5 + 4, 6 + 4), RGB(200, 0, 0)); // its red spot
    EXPECT_EQ(GetPixel(targetDc, 5 + 17, 6 + 17), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(targetDc, 5 + 10, 6 + 10), RGB(0, 0, 220));
    EXPECT_EQ(GetPixel(targetDc, 0, 0), RGB(0, 0, 220));
    EXPECT_EQ(GetPixel(targetDc, 28, 28), RGB(0, 0, 220));
    // A bitmap still selected into a DC cannot be deleted, so the old one goes back first.
    SelectObject(targetDc, oldTarget);
    DeleteObject(blue);
    DeleteObject(red);
    DeleteObject(target);
    DeleteObject(picture);
    DeleteDC(targetDc);
    DeleteDC(pictureDc);
    ReleaseDC(0, screen);
}

// What the dialog showed, recorded by the driving thread and checked after it closed.
struct Seen {
    std::string caption, path, prompt, cancel, dirsLabel, drivesLabel, network, drive, selected;
    bool networkShown = false, openAfterBadName = false;
    std::vector<Item> list;
    // Control texts taken after each step of the user: the path field or the selected directory
    // once the root, the child or a drive was chosen.
    std::string afterRoot, afterChild, afterOpen, afterDrive, afterDriveList;
};

// Selects an entry as a click would. Setting the selection by message makes the control send no
// notification, so the WM_COMMAND is sent by hand, after the selection, because the dialog reads
// it then. A text that is not found gives index -1, which clears the selection.
void selectItem(HWND dialog, int id, bool combo, const std::string& text)
{
    HWND control = GetDlgItem(dialog, id);
    LRESULT index = SendMessageA(control, combo ? CB_FINDSTRINGEXACT : LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)text.c_str());
    SendMessageA(control, combo ? CB_SETCURSEL : LB_SETCURSEL, index, 0);
    sendCommand(dialog, id, combo ? CBN_SELCHANGE : LBN_SELCHANGE);
}

TEST_F(Chooser, DialogNavigatesAndAcceptsAGoodName)
{
    const std::string b = at("a\\b");
    for (int english : {1, 0}) {
        g_setup.english = english;
        BoxAnswerer answerer;
        Seen seen;
        const std::string good = b + "\\New Server";
        DialogDriver driver(IDC_CHOOSE_DIRS, [&](HWND dialog) {
            char caption[256];
            GetWindowTextA(dialog, caption, sizeof caption);
            seen.caption = caption;
            seen.path = controlText(dialog, IDC_CHOOSE_PATH);
            seen.prompt = controlText(dialog, IDC_CHOOSE_PROMPT);
            seen.cancel = controlText(dialog, IDCANCEL);
            seen.dirsLabel = controlText(dialog, IDC_CHOOSE_DIRS_LABEL);
            seen.drivesLabel = controlText(dialog, IDC_CHOOSE_DRIVES_LABEL);
            seen.network = controlText(dialog, IDC_CHOOSE_NETWORK);
            seen.networkShown = IsWindowVisible(GetDlgItem(dialog, IDC_CHOOSE_NETWORK)) != 0;
            seen.drive = selectedText(GetDlgItem(dialog, IDC_CHOOSE_DRIVES), true);
            seen.list = itemsOf(GetDlgItem(dialog, IDC_CHOOSE_DIRS), false);
            seen.selected = selectedText(GetDlgItem(dialog, IDC_CHOOSE_DIRS), false);
            selectItem(dialog, IDC_CHOOSE_DIRS, false, seen.list[0].text);
            seen.afterRoot = controlText(dialog, IDC_CHOOSE_PATH);
            selectItem(dialog, IDC_CHOOSE_DIRS, false, b + "\\y");
            seen.afterChild = controlText(dialog, IDC_CHOOSE_PATH);
            sendCommand(dialog, IDC_CHOOSE_DIRS, LBN_DBLCLK);
            seen.afterOpen = selectedText(GetDlgItem(dialog, IDC_CHOOSE_DIRS), false);
            selectItem(dialog, IDC_CHOOSE_DRIVES, true, "c:");
            seen.afterDrive = controlText(dialog, IDC_CHOOSE_PATH);
            seen.afterDriveList = selectedText(GetDlgItem(dialog, IDC_CHOOSE_DIRS), false);
            // A bad name is refused with a box and the dialog stays open.
            SetDlgItemTextA(dialog, IDC_CHOOSE_PATH, "C:\\A?B");
            sendCommand(dialog, IDOK, BN_CLICKED);
            seen.openAfterBadName = IsWindow(dialog) && IsWindowVisible(dialog);
            // So is a name that Windows would read as another (the destination page's rules).
            SetDlgItemTextA(dialog, IDC_CHOOSE_PATH, "C:\\QZ\\Server.");
            sendCommand(dialog, IDOK, BN_CLICKED);
            seen.openAfterBadName = seen.openAfterBadName && IsWindow(dialog) && IsWindowVisible(dialog);
            SetDlgItemTextA(dialog, IDC_CHOOSE_PATH, good.c_str());
            sendCommand(dialog, IDOK, BN_CLICKED);
        });
        char path[SETUP_PATH_SIZE];
        lstrcpyA(path, b.c_str());
        EXPECT_EQ(guiChooseDirectory(GetModuleHandleA(0), 0, 0, path, "", "Where to?"), 1);
        ASSERT_TRUE(driver.ran());
        EXPECT_STREQ(path, good.c_str());

        EXPECT_EQ(seen.caption, "Choose directory");
        EXPECT_EQ(seen.path, b);
        EXPECT_EQ(seen.prompt, "Where to?");
        EXPECT_EQ(seen.cancel, english ? "Cancel" : "Отмена");
        EXPECT_EQ(seen.dirsLabel, english ? "Directories:" : "Каталоги:");
        EXPECT_EQ(seen.drivesLabel, english ? "Drives:" : "Диски:");
        EXPECT_EQ(seen.network, english ? "Network" : "Сеть");
        EXPECT_TRUE(seen.networkShown); // mask 0 holds every type, the network drives too
        EXPECT_EQ(seen.drive, "c:");
        std::vector<Item> want = ancestors(b);
        want.push_back({b + "\\x", 1});
        want.push_back({b + "\\y", 1});
        std::vector<Item> list = seen.list;
        std::sort(list.begin() + want.size() - 2, list.end(), [](const Item& l, const Item& r) { return l.text < r.text; });
        EXPECT_EQ(list, want);
        EXPECT_EQ(seen.selected, b);
        EXPECT_EQ(seen.afterRoot, want[0].text + "\\");
        EXPECT_EQ(seen.afterChild, b + "\\y");
        EXPECT_EQ(seen.afterOpen, b + "\\y");
        EXPECT_EQ(seen.afterDrive, "c:\\");
        EXPECT_EQ(seen.afterDriveList, "c:");
        EXPECT_TRUE(seen.openAfterBadName);
        std::vector<SeenBox> boxes = answerer.boxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].wideCaption, L"ВНИМАНИЕ!"); // Cyrillic on every code page
        EXPECT_EQ(boxes[0].text, english ? "C:\\A?B\n- bad directory name!" : "C:\\A?B\n- недопустимое имя каталога!");
        EXPECT_EQ(boxes[1].text, english ? "C:\\QZ\\Server.\n- bad directory name: a name in it ends with a dot or a "
                                           "blank, which Windows drops."
                                         : "C:\\QZ\\Server.\n- недопустимое имя каталога: имя в нём оканчивается "
                                           "точкой или пробелом, которые Windows отбрасывает.");
    }
}

TEST_F(Chooser, CancelOrCloseLeavesThePath)
{
    const std::string b = at("a\\b");
    for (UINT how : {(UINT)IDCANCEL, (UINT)WM_CLOSE}) {
        BoxAnswerer answerer;
        std::string caption;
        DialogDriver driver(IDC_CHOOSE_DIRS, [&](HWND dialog) {
            char text[256];
            GetWindowTextA(dialog, text, sizeof text);
            caption = text;
            // The user navigated and typed before changing their mind.
            selectItem(dialog, IDC_CHOOSE_DIRS, false, b + "\\x");
            SetDlgItemTextA(dialog, IDC_CHOOSE_PATH, "C:\\Elsewhere");
            if (how == WM_CLOSE)
                SendMessageA(dialog, WM_CLOSE, 0, 0);
            else
                sendCommand(dialog, IDCANCEL, BN_CLICKED);
        });
        char path[SETUP_PATH_SIZE];
        // The trailing backslash is one the directory list drops, so finding it again shows that
        // the caller's buffer was not rewritten even in a tidied form.
        lstrcpyA(path, (b + "\\").c_str());
        EXPECT_EQ(guiChooseDirectory(GetModuleHandleA(0), 0, 0x08, path, "Pick one", 0), 0);
        ASSERT_TRUE(driver.ran());
        EXPECT_EQ(std::string(path), b + "\\");
        EXPECT_EQ(caption, "Pick one");
        EXPECT_TRUE(answerer.boxes().empty());
    }
}

TEST_F(Chooser, DialogOnASharedMachine)
{
    ShareMachine machine({"C$\\Windows", "D$\\Prog\\Server"});
    if (!machine.ready())
        GTEST_SKIP() << "no UNC tree here";
    BoxAnswerer answerer;
    // Starts as true so that the check for a hidden Network button passes only if the driver
    // really saw it hidden.
    bool networkShown = true;
    std::vector<Item> drives;
    std::string path, afterDrive;
    DialogDriver driver(IDC_CHOOSE_DIRS, [&](HWND dialog) {
        networkShown = IsWindowVisible(GetDlgItem(dialog, IDC_CHOOSE_NETWORK)) != 0;
        drives = itemsOf(GetDlgItem(dialog, IDC_CHOOSE_DRIVES), true);
        path = controlText(dialog, IDC_CHOOSE_PATH);
        selectItem(dialog, IDC_CHOOSE_DRIVES, true, "\\\\qzchooser\\C$");
        afterDrive = controlText(dialog, IDC_CHOOSE_PATH);
        // This entry is in the list only because choosing C$ refilled it from that share. A single
        // selection is enough for OK to return it.
        selectItem(dialog, IDC_CHOOSE_DIRS, false, "\\\\qzchooser\\C$\\Windows");
        sendCommand(dialog, IDOK, BN_CLICKED);
    });
    char chosen[SETUP_PATH_SIZE] = "\\\\qzchooser\\D$\\Prog\\Server";
    EXPECT_EQ(guiChooseDirectory(GetModuleHandleA(0), 0, 0x10, chosen, 0, 0), 1);
    ASSERT_TRUE(driver.ran());
    // Although the caller asked for network drives with 0x10, share mode narrowed the mask to
    // fixed drives, so the button has no use.
    EXPECT_FALSE(networkShown);
    EXPECT_EQ(drives, (std::vector<Item>{{"\\\\qzchooser\\C$", kFixedDriveBit}, {"\\\\qzchooser\\D$", kFixedDriveBit}}));
    EXPECT_EQ(path, "\\\\qzchooser\\D$\\Prog\\Server");
    EXPECT_EQ(afterDrive, "\\\\qzchooser\\C$\\");
    EXPECT_STREQ(chosen, "\\\\qzchooser\\C$\\Windows");
    EXPECT_TRUE(answerer.boxes().empty());
}
} // namespace
