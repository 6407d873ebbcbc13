// Installation description readers: components, service descriptions and the
// service table, the archive check with its file lists, and the installation
// record left on the target. Fixtures are small .ini files in a temp folder.
#include "support.h"
#include "boxes.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/paths.h"
#include "security/security.h"
#include "services/services.h"
#include "engine/engine.h"
#include "engine/paths.h"
#include <gtest/gtest.h>
#include <malloc.h>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {
// Tests that write small .ini descriptions and files below one temp folder, run the readers and
// checks on them, and compare the global g_setup, the return values, the message boxes and the
// files left on disk. The base fixture resets that shared state and the folder before a test, and
// most tests then walk a table of cases. A case normally rewrites desc.ini through useDescription,
// which also points g_setup.descriptionIni at it, and only then calls the code, because some calls
// take the path as an argument and others find it in g_setup. Windows caches profile files, so
// written fixtures are flushed before they are read, and records written by the code are flushed
// before they are read back.
bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string profileString(const std::string& ini, const char* section, const char* key)
{
    char value[256];
    GetPrivateProfileStringA(section, key, "<none>", value, sizeof value, ini.c_str());
    return value;
}

// A multi-string as one text with '|' after each name; "<none>" for null.
std::string multiString(const char* list)
{
    if (!list)
        return "<none>";
    std::string out;
    for (const char* p = list; *p; p += strlen(p) + 1)
        out += std::string(p) + "|";
    return out;
}

// Bytes in use on the C runtime's heap, where the readers allocate.
size_t heapInUse()
{
    _HEAPINFO info;
    // A null entry pointer makes _heapwalk start at the first block. The walk ends at the first
    // status other than _HEAPOK, normally the end of the heap, and free blocks are passed over
    // without being counted.
    info._pentry = 0;
    size_t used = 0;
    while (_heapwalk(&info) == _HEAPOK)
        if (info._useflag == _USEDENTRY)
            used += info._size;
    return used;
}

// Base of the fixtures here. It owns one folder, base_, that is emptied before and after a test,
// and the helpers take paths relative to it.
class DescriptionFixture : public testing::Test {
protected:
    void SetUp() override
    {
        freshSetupState();
        ASSERT_EQ(secBuildTemplates(), 1); // CreateDirectoryPath applies the directory-tree rule
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        base_ = std::string(temp) + "qz_description_test";
        // A run that was broken off leaves its folder behind, and CreateDirectoryA fails on an
        // existing one, so the old tree goes first.
        DeleteTree(base_.c_str());
        ASSERT_TRUE(CreateDirectoryA(base_.c_str(), 0));
    }
    void TearDown() override
    {
        WritePrivateProfileStringA(0, 0, 0, 0); // let go of cached profile files
        // The archive tests point this at a string inside the fixture object, so the pointer has
        // to be dropped before that object is destroyed.
        g_setup.sectionDirs = 0;
        DeleteTree(base_.c_str());
    }
    std::string at(const std::string& relative) const { return base_ + "\\" + relative; }
    // Writes a fixture; the profile cache must not serve an older one of the same name.
    std::string writeFile(const std::string& relative, const std::string& content)
    {
        std::string path = at(relative);
        // CREATE_ALWAYS cuts an existing file to zero length, so a shorter fixture leaves no tail
        // of a longer one. The parent folder must exist already, and the content is written byte
        // for byte, without any line end conversion.
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
        DWORD written = 0;
        WriteFile(file, content.data(), (DWORD)content.size(), &written, 0);
        CloseHandle(file);
        WritePrivateProfileStringA(0, 0, 0, path.c_str());
        return path;
    }
    // Replaces the whole description, since the same desc.ini is rewritten at each call. The path
    // goes both to g_setup, for calls such as setupLoadComponents and instCheckInstFiles, and to
    // the caller, for the readers that take it as an argument.
    std::string useDescription(const std::string& content)
    {
        std::string ini = writeFile("desc.ini", content);
        lstrcpyA(g_setup.descriptionIni, ini.c_str());
        return ini;
    }
    // Missing parents are created as well: "inst\\Data\\Main" works before "inst" exists. A failed
    // ASSERT here leaves only this helper, and the test that called it runs on.
    void makeDir(const std::string& relative) { ASSERT_EQ(CreateDirectoryPath(at(relative).c_str()), 1); }
    std::string base_;
};

// ---------------------------------------------------------------- components

class DescriptionComponents : public DescriptionFixture {};

// Five lines in the list section but three components: the line without an equals sign and the one
// with an empty key are skipped. The values in the list do not matter, and an empty one ("Keep=")
// still counts. The three sections cover no keys at all, both display names, and an English
// display name only.
const char kComponents[] = "[ISections]\r\n"
                           "Main=anything\r\n"
                           "a line without equals\r\n"
                           "=ghost\r\n"
                           "Opt=1\r\n"
                           "Keep=\r\n"
                           "[Sec.Main]\r\n"
                           "[Sec.Opt]\r\n"
                           "au=1\r\nsnf=0\r\nd=bin\r\n"
                           "un=Дополнительно\r\nune=Optional\r\n"
                           "[Sec.Keep]\r\n"
                           "au=1\r\nse=1\r\nanp=0\r\n"
                           "une=English only\r\n";

TEST_F(DescriptionComponents, RecordsFromTheirSections)
{
    // With English off, "Keep" has no "un" key, so its display name falls back to the component
    // name and not to the English text.
    struct {
        int english;
        const char* optDisplay;
        const char* keepDisplay;
    } languages[] = {{1, "Optional", "English only"}, {0, "Дополнительно", "Keep"}};
    std::string ini = useDescription(kComponents);
    // The second pass reads into the state that the first one left, so a count that is still 3
    // also shows that a reading replaces the list and does not append to it.
    for (const auto& l : languages) {
        g_setup.english = l.english;
        ASSERT_EQ(setupReadComponents(ini.c_str()), 1);
        ASSERT_EQ(g_setup.componentCount, 3);
        const ComponentRecord* c = g_setup.components;
        EXPECT_STREQ(c[3].name, ""); // the terminating record

        EXPECT_STREQ(c[0].name, "Main");
        EXPECT_STREQ(c[0].displayName, "Main"); // an empty section gives every default
        EXPECT_STREQ(c[0].subDir, "");
        EXPECT_EQ(c[0].selectable, 0);
        EXPECT_EQ(c[0].keepExisting, 0);
        EXPECT_EQ(c[0].askIfNewer, 1);
        EXPECT_EQ(c[0].preselectOnUpgrade, 1);

        EXPECT_STREQ(c[1].name, "Opt");
        EXPECT_STREQ(c[1].displayName, l.optDisplay);
        EXPECT_STREQ(c[1].subDir, "bin");
        // This follows from "au=1". "Main" lacks the key and is not selectable.
        EXPECT_EQ(c[1].selectable, 1);
        EXPECT_EQ(c[1].preselectOnUpgrade, 0);

        EXPECT_STREQ(c[2].name, "Keep");
        EXPECT_STREQ(c[2].displayName, l.keepDisplay);
        // "se=1" turns keepExisting on and "anp=0" turns askIfNewer off, the reverse of the
        // defaults that "Main" shows above.
        EXPECT_EQ(c[2].keepExisting, 1);
        EXPECT_EQ(c[2].askIfNewer, 0);
    }
}

TEST_F(DescriptionComponents, InitialStatesFollowPreviousInstallation)
{
    // A first installation checks every component. After a previous installation "snf" decides:
    // Opt with snf=0 starts unchecked, while Keep without the key takes the default 1 and stays
    // checked.
    struct {
        int prevInstalled;
        int checked[3]; // Main, Opt (snf=0), Keep (snf default 1)
    } cases[] = {{0, {1, 1, 1}}, {1, {1, 0, 1}}};
    useDescription(kComponents);
    // Both rows load the same description, so the second pass is also the check that the changes
    // made at the end of the first one do not survive.
    for (const auto& c : cases) {
        g_setup.prevInstalled = c.prevInstalled;
        ComponentRecord* list = setupLoadComponents();
        ASSERT_TRUE(list);
        for (int i = 0; i < 3; i++) {
            EXPECT_EQ(list[i].initiallyChecked, c.checked[i]) << list[i].name << " prev " << c.prevInstalled;
            // A component the user cannot choose counts as selected from the start. A selectable
            // one stays at 0 after loading, even where initiallyChecked is 1.
            EXPECT_EQ(list[i].selected, list[i].selectable ? 0 : 1) << list[i].name;
            EXPECT_EQ(list[i].checkBoxId, 0);
        }
        // What the page did to the list is gone after the next load.
        list[1].selected = 1;
        list[1].checkBoxId = 1001;
    }
}

TEST_F(DescriptionComponents, MissingSectionReportsAndEmptiesTheList)
{
    g_setup.english = 0;
    useDescription(kComponents);
    // Fills the list first, so that the null pointer and the zero count below are the work of the
    // failed reading and not just the initial state.
    ASSERT_TRUE(setupLoadComponents());
    std::string ini = useDescription("[Sec.Main]\r\nau=1\r\n");
    BoxAnswerer answer;
    EXPECT_EQ(setupReadComponents(ini.c_str()), 0);
    EXPECT_FALSE(g_setup.components);
    EXPECT_EQ(g_setup.componentCount, 0);
    EXPECT_FALSE(setupLoadComponents());
    std::vector<SeenBox> seen = answer.boxes();
    // One box from the direct reading and one from setupLoadComponents, which reads the
    // description again and fails in the same way.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "ISections not defined!"); // English in both languages
}

// ------------------------------------------------------------------ services

class DescriptionServices : public DescriptionFixture {};

// Each key of [ISvcs] leads to a section "Svc.<key>" with the description. [ISvcs0] gives the same
// key the name of a settings section, "Svcenv.<value>". Of the five keys "zero" has type 0 and
// "nameless" has no "n", so three descriptions remain. "dup" repeats the service name of "a" and
// refers to a settings section that does not exist.
const char kServices[] = "[ISvcs]\r\n"
                         "a=1\r\nzero=1\r\nb=1\r\ndup=1\r\nnameless=1\r\n"
                         "[Svc.a]\r\n"
                         "n=SvcA\r\nbin=a.exe\r\nap=bin\r\ndne=Service A\r\ndnr=Служба А\r\nt=16\r\n"
                         "[Svc.zero]\r\n"
                         "n=SvcZero\r\nbin=zero.exe\r\nt=0\r\n"
                         "[Svc.b]\r\n"
                         "n=DrvB\r\nbin=b.sys\r\nt=1\r\n"
                         "[Svc.dup]\r\n"
                         "n=SvcA\r\nbin=dup.exe\r\nt=16\r\n"
                         "[Svc.nameless]\r\n"
                         "bin=x.exe\r\nt=16\r\n"
                         "[ISvcs0]\r\n"
                         "a=envA\r\nzero=envA\r\nb=envB\r\ndup=noSuchEnv\r\nnameless=envA\r\n"
                         "[Svcenv.envA]\r\n"
                         "d=DrvB`Tcpip\r\ns=2\r\nsts=1\r\n"
                         "[Svcenv.envB]\r\n"
                         "s=-1\r\n";

TEST_F(DescriptionServices, TablesFromDescription)
{
    std::string ini = useDescription(kServices);
    EXPECT_EQ(setupReadServices(ini.c_str()), 1);

    // "zero" (t=0) and "nameless" leave their slots to the next description.
    const ServiceDescription* d = g_setup.serviceDescriptions;
    EXPECT_STREQ(d[0].name, "SvcA");
    EXPECT_STREQ(d[0].exeName, "a.exe");
    EXPECT_STREQ(d[0].exeSubDir, "bin");
    EXPECT_STREQ(d[0].displayNameEn, "Service A");
    EXPECT_STREQ(d[0].displayNameRu, "Служба А");
    EXPECT_EQ(d[0].serviceType, 16);
    EXPECT_STREQ(d[1].name, "DrvB");
    EXPECT_STREQ(d[1].exeName, "b.sys");
    EXPECT_FALSE(d[1].exeSubDir);
    EXPECT_FALSE(d[1].displayNameEn);
    EXPECT_EQ(d[1].serviceType, 1);
    // A repeated service name does not merge descriptions: "dup" keeps a slot of its own, although
    // its table entry below points to slot 0.
    EXPECT_STREQ(d[2].exeName, "dup.exe");
    EXPECT_FALSE(d[3].name);
    // "nameless" was the last to be read and has a "bin", so a null here shows that a given up
    // slot is cleared and not left half filled.
    EXPECT_FALSE(d[3].exeName);

    const ServiceTableEntry* t = g_setup.serviceTable;
    // The table follows the order of [ISvcs0] and has three entries, because "zero" and "nameless"
    // are listed there but have no description to point to.
    EXPECT_EQ(t[0].description, &d[0]);
    EXPECT_EQ(multiString(t[0].dependencies), "DrvB|Tcpip|");
    EXPECT_EQ(t[0].startType, 2);
    EXPECT_EQ(t[0].startAfterInstall, 1);
    EXPECT_EQ(t[1].description, &d[1]);
    // Without a "d" key the pointer is null, not a pointer to an empty list.
    EXPECT_EQ(multiString(t[1].dependencies), "<none>");
    EXPECT_EQ(t[1].startType, -1); // do not create
    EXPECT_EQ(t[1].startAfterInstall, 0);
    // The same "n" as "a": the first description carrying it; no settings section.
    EXPECT_EQ(t[2].description, &d[0]);
    EXPECT_EQ(multiString(t[2].dependencies), "<none>");
    EXPECT_EQ(t[2].startType, 0);
    EXPECT_EQ(t[2].startAfterInstall, 0);
    EXPECT_FALSE(t[3].description);
    EXPECT_EQ(setupHasServices(), 1);
}

TEST_F(DescriptionServices, ReadingAgainGivesTheSameTablesWithoutGrowth)
{
    std::string ini = useDescription(kServices);
    // Puts both whole arrays into one text, unused slots included, so a leftover in a later slot
    // shows up too. Description pointers are written as indexes, with -1 for null, and strings by
    // content, since their addresses may change from one reading to the next.
    auto snapshot = [] {
        std::string s;
        for (const ServiceDescription& d : g_setup.serviceDescriptions)
            s += std::string(d.name ? d.name : "-") + "/" + (d.exeName ? d.exeName : "-") + ";";
        for (const ServiceTableEntry& e : g_setup.serviceTable)
            s += std::to_string(e.description ? e.description - g_setup.serviceDescriptions : -1) + ":" +
                 multiString(e.dependencies) + ":" + std::to_string(e.startType) + ";";
        return s;
    };
    setupReadServices(ini.c_str());
    std::string first = snapshot();
    // Measured after the first reading and after "first" was built, so neither one-time
    // allocations nor the snapshot text count as growth.
    size_t before = heapInUse();
    for (int i = 0; i < 50; i++)
        setupReadServices(ini.c_str());
    size_t after = heapInUse();
    EXPECT_EQ(snapshot(), first);
    // The margin of 256 bytes allows for small one-off changes but not for a steady loss: 6 bytes
    // kept per reading make 300 after 50 readings and fail the test.
    EXPECT_LT(after, before + 256) << "the readings allocate " << (after - before) / 50 << " bytes each";
}

// The section read is "ISvcs" plus masterStop plus twice target64Bit, where any nonzero masterStop
// counts as 1: (1, 1) reads ISvcs3 and (-3, 0) reads ISvcs1. Each of the four sections lists one
// service of its own, so the name in the first table entry tells which section was used.
TEST_F(DescriptionServices, ConfigurationNumber)
{
    std::string content = "[ISvcs]\r\nc0=\r\nc1=\r\nc2=\r\nc3=\r\n";
    for (int n = 0; n < 4; n++)
        content += "[Svc.c" + std::to_string(n) + "]\r\nn=Svc" + std::to_string(n) + "\r\nt=16\r\n[ISvcs" +
                   std::to_string(n) + "]\r\nc" + std::to_string(n) + "=e\r\n";
    std::string ini = useDescription(content);
    struct {
        int masterStop, target64Bit;
        const char* service;
    } cases[] = {{0, 0, "Svc0"}, {1, 0, "Svc1"}, {0, 1, "Svc2"}, {1, 1, "Svc3"}, {-3, 0, "Svc1"}};
    for (const auto& c : cases) {
        g_setup.masterStop = c.masterStop;
        g_setup.target64Bit = c.target64Bit;
        EXPECT_EQ(setupReadServices(ini.c_str()), 1);
        ASSERT_TRUE(g_setup.serviceTable[0].description) << c.masterStop << "/" << c.target64Bit;
        EXPECT_STREQ(g_setup.serviceTable[0].description->name, c.service);
        // The passes share one table, and a second entry would mean that more than the one
        // configuration section was read or that an earlier pass left something behind.
        EXPECT_FALSE(g_setup.serviceTable[1].description);
    }
}

// The list that the service manager gets, byte for byte: each name with its
// NUL and one more NUL at the end; no list without a name.
TEST_F(DescriptionServices, DependencyLists)
{
    struct {
        const char* value;
        // The expected bytes carry an explicit length, because a std::string made from a plain
        // literal ends at the first NUL. "QzAcquisition" has 13 characters, and its own NUL and
        // the closing one make 15.
        std::string bytes; // empty: no list
    } cases[] = {
        {"", ""},
        {"QzAcquisition", std::string("QzAcquisition\0\0", 15)},
        {"QzAcquisition`Tcpip`RpcSs", std::string("QzAcquisition\0Tcpip\0RpcSs\0\0", 27)},
        {"A``B`", std::string("A\0B\0\0", 5)}, // an empty name would end the list before B
        {"`", ""},
    };
    for (const auto& c : cases) {
        std::string ini = useDescription(std::string("[ISvcs]\r\ns=\r\n[Svc.s]\r\nn=S\r\nt=16\r\n"
                                                     "[ISvcs0]\r\ns=e\r\n[Svcenv.e]\r\nd=") +
                                         c.value + "\r\n");
        EXPECT_EQ(setupReadServices(ini.c_str()), 1);
        ASSERT_TRUE(g_setup.serviceTable[0].description) << c.value;
        const char* list = g_setup.serviceTable[0].dependencies;
        if (c.bytes.empty()) {
            EXPECT_FALSE(list) << c.value;
            continue;
        }
        // Must come before the comparison, since a std::string cannot be built from a null
        // pointer. The comparison then reads just as many bytes as the case expects, both closing
        // NULs included.
        ASSERT_TRUE(list) << c.value;
        EXPECT_EQ(std::string(list, c.bytes.size()), c.bytes) << c.value;
    }
}

// The removal merges the lists of several settings sections into one buffer:
// names that do not fit are left out whole, the list stays ended.
TEST_F(DescriptionServices, DependencyListsAppended)
{
    char list[16];
    // The filler makes every byte that was not written recognizable. The NUL in front then turns
    // the buffer into an empty list, the state that appending starts from.
    memset(list, 'x', sizeof list);
    list[0] = 0;
    // Two names of two letters take 3 bytes each with their NULs, and the closing NUL brings the
    // list to 7 of the 16 bytes.
    EXPECT_EQ(setupAppendDependencies(list, sizeof list, "Ab`Cd"), 1);
    EXPECT_EQ(std::string(list, 7), std::string("Ab\0Cd\0\0", 7));
    // "LongerName" would need 6 + 11 + 1 = 18 bytes and is left out, but "Ef" after it needs only
    // 6 + 3 + 1 = 10 and is still added. The 0 reports that something was left out, not that
    // nothing was appended.
    EXPECT_EQ(setupAppendDependencies(list, sizeof list, "LongerName`Ef"), 0);
    EXPECT_EQ(std::string(list, 10), std::string("Ab\0Cd\0Ef\0\0", 10));
    // The byte behind the closing NUL is still the filler, so no part of the name that did not fit
    // was copied and cut off afterwards.
    EXPECT_EQ(list[10], 'x');
    // An earlier overflow does not close the buffer: the list grows to 9 + 2 + 1 = 12 bytes and
    // the result is 1 again.
    EXPECT_EQ(setupAppendDependencies(list, sizeof list, "G"), 1);
    EXPECT_EQ(std::string(list, 12), std::string("Ab\0Cd\0Ef\0G\0\0", 12));
}

TEST_F(DescriptionServices, SectionsMissingOrEmpty)
{
    // The result is 0 when [ISvcs] or the configuration's own section is missing, and no box is
    // shown then. A section that is there but has no usable line gives 1 and the box. A section
    // whose only service has no name gives 1 without a box. A missing configuration section still
    // leaves the descriptions filled, as the second case shows.
    struct {
        const char* content;
        int result;
        bool box;
        bool descriptions;
    } cases[] = {
        {"[Other]\r\nx=1\r\n", 0, false, false},
        {"[ISvcs]\r\ns=\r\n[Svc.s]\r\nn=S\r\nt=16\r\n", 0, false, true},
        {"[ISvcs]\r\ns=\r\n[Svc.s]\r\nn=S\r\nt=16\r\n[ISvcs0]\r\nno equals here\r\n", 1, true, true},
        {"[ISvcs]\r\ns=\r\n[Svc.s]\r\nt=16\r\n[ISvcs0]\r\ns=e\r\n", 1, false, false},
    };
    g_setup.english = 1;
    for (const auto& c : cases) {
        // Both descriptions of a pass go into the same desc.ini, so the full one has to be read
        // before the second is written. Empty tables afterwards then mean that the reading cleared
        // them.
        std::string ini = useDescription(kServices);
        setupReadServices(ini.c_str()); // tables full before
        ini = useDescription(c.content);
        // Created after the first reading, so that only boxes of the second one are counted.
        BoxAnswerer answer(IDNO);
        EXPECT_EQ(setupReadServices(ini.c_str()), c.result) << c.content;
        EXPECT_EQ(setupHasServices(), 0) << c.content;
        EXPECT_EQ(g_setup.serviceDescriptions[0].name != 0, c.descriptions) << c.content;
        std::vector<SeenBox> seen = answer.boxes();
        ASSERT_EQ(seen.size(), c.box ? 1u : 0u) << c.content;
        if (c.box) {
            EXPECT_EQ(seen[0].caption, "ATTENTION!");
            EXPECT_EQ(seen[0].text, "No services in configuration!");
        }
    }
}

// ------------------------------------------------------------- archive check

class DescriptionArchive : public DescriptionFixture {
protected:
    // Builds an unpacked archive with three section folders and lists their full paths in
    // g_setup.sectionDirs as a multi-string. English and trademark 1 are the defaults here, and a
    // test that needs another language changes it itself.
    void SetUp() override
    {
        DescriptionFixture::SetUp();
        g_setup.english = 1;
        g_setup.trademark = 1;
        lstrcpyA(g_setup.unpackDir, at("unp").c_str());
        for (const char* section : {"Main", "Opt", "Extra"}) {
            makeDir(std::string("unp\\") + section);
            sectionDirs_ += at(std::string("unp\\") + section) + '\0';
        }
        sectionDirs_ += '\0';
        // g_setup points into the fixture's own string, so sectionDirs_ must not be changed from
        // here on: growing it could move the buffer.
        g_setup.sectionDirs = &sectionDirs_[0];
    }
    // Each file holds 1000 bytes, so a sum of sizes shows directly how many files were counted.
    // The folder has to exist before the call.
    void fill(const std::string& dir, int count, const char* prefix)
    {
        for (int i = 0; i < count; i++)
            writeFile(dir + "\\" + prefix + std::to_string(i) + ".bin", std::string(1000, 'z'));
    }
    void select(std::vector<const char*> names)
    {
        // One zeroed record more than there are names, to end the list as the reader does. g_setup
        // borrows the vector's memory, so a later select call makes the earlier record pointers
        // invalid.
        list_.assign(names.size() + 1, ComponentRecord());
        for (size_t i = 0; i < names.size(); i++) {
            lstrcpyA(list_[i].name, names[i]);
            list_[i].selected = 1;
        }
        g_setup.components = list_.data();
        g_setup.componentCount = (int)names.size();
    }
    void TearDown() override
    {
        // The records belong to list_, so g_setup lets go of them before the base class cleans up
        // and the vector is destroyed.
        g_setup.components = 0;
        DescriptionFixture::TearDown();
    }
    std::string sectionDirs_;
    std::vector<ComponentRecord> list_;
};

TEST_F(DescriptionArchive, FileEntryRules)
{
    // An entry must be in the archive if its section has no "Utm" or if the list there contains
    // trademark 1. The numbers are compared by value up to the first other character: "01" and
    // "1x" count as 1, "11" and "x" do not, and in "0, 1" the item with the leading blank does not
    // match. Result 1 for an absent file means that this run does not need it. Folders and lines
    // without a name are passed over.
    struct {
        const char* line;
        const char* fileSection; // settings of the entry's file section
        int result;
    } cases[] = {
        {"k=plain.dat", "", 0},
        {"k=listed.dat", "Utm=0,1,2", 0},
        {"k=first.dat", "Utm=1", 0},
        {"k=leadzero.dat", "Utm=3,01", 0},
        {"k=suffix.dat", "Utm=1x", 0},
        {"k=other.dat", "Utm=3", 1},
        {"k=eleven.dat", "Utm=11", 1},
        {"k=letter.dat", "Utm=x", 1},
        {"k=blank.dat", "Utm=0, 1", 1},
        {"k=folder", "Type=dir", 1},
        {"k=FOLDER2", "Type=DIR", 1},
        {"k=", "", 1},
        {"no equals", "", 1},
        {"k=Present.dat", "Utm=0,1,2", 1},
        {"key=extra.dat", "", 1}, // only in an unselected component's section
        // Names that reach out of the sections, or name a device, are not in the archive.
        {"k=..\\Extra\\extra.dat", "", 0},
        {"k=..\\..\\..\\..\\..\\windows\\system32\\kernel32.dll", "", 0},
        {"k=Extra/../Extra/extra.dat", "", 0},
        {"k=NUL", "", 0},
        {"k=con.dat", "", 0},
    };
    // The value of an entry is also the name of the section with its settings, so one description
    // can hold the settings of every case at once.
    std::string content;
    for (const auto& c : cases)
        if (strchr(c.line, '='))
            content += std::string("[") + (strchr(c.line, '=') + 1) + "]\r\n" + c.fileSection + "\r\n";
    useDescription(content);
    // Written in lower case while the entry asks for "Present.dat": the lookup ignores case. The
    // file lies in the second section folder, so the search does not end with the first one.
    writeFile("unp\\Opt\\present.dat", "p");
    writeFile("unp\\Extra\\extra.dat", "e");
    for (const auto& c : cases) {
        BoxAnswerer answer;
        EXPECT_EQ(setupCheckFileEntry(c.line), c.result) << c.line << " " << c.fileSection;
        std::vector<SeenBox> seen = answer.boxes();
        ASSERT_EQ(seen.size(), c.result ? 0u : 1u) << c.line;
        if (!c.result) {
            // The message repeats the name as the entry spells it, not a resolved path.
            EXPECT_EQ(seen[0].text,
                      std::string("ERROR: File ") + (strchr(c.line, '=') + 1) + " not present in the archive!\n");
        }
    }
}

TEST_F(DescriptionArchive, SectionDirectoryByComponentName)
{
    ComponentRecord c = {};
    // The last part of the path has to match as a whole, in any case: "EXTRA" finds the third
    // folder, while the prefix "Mai" and "Main\\" with its trailing backslash find nothing.
    struct {
        const char* name;
        int entry; // index in sectionDirs, -1 none
    } cases[] = {{"Main", 0}, {"EXTRA", 2}, {"opt", 1}, {"Mai", -1}, {"Main\\", -1}, {"Other", -1}};
    // Keeps the addresses of the entries, because the result is compared as a pointer into
    // sectionDirs itself. A copy with the same text would not pass.
    std::vector<const char*> entries;
    for (const char* p = g_setup.sectionDirs; *p; p += strlen(p) + 1)
        entries.push_back(p);
    for (const auto& k : cases) {
        lstrcpyA(c.name, k.name);
        EXPECT_EQ(setupFindSectionDir(&c), k.entry < 0 ? 0 : entries[k.entry]) << k.name;
    }
    g_setup.sectionDirs = 0;
    lstrcpyA(c.name, "Main");
    EXPECT_FALSE(setupFindSectionDir(&c));
}

TEST_F(DescriptionArchive, ComponentBytesCountSelectedSectionsOnly)
{
    fill("unp\\Main", 10, "m");
    fill("unp\\Opt", 20, "o");
    fill("unp\\Extra", 5, "x"); // not selected
    makeDir("unp\\Main\\sub");
    fill("unp\\Main\\sub", 3, "s");
    useDescription("[Info]\r\nVersion=1.3\r\n");
    select({"Main", "opt", "Extra"});
    list_[2].selected = 0;
    // A leftover total that the check has to replace. Adding to it would give 42345 in place of
    // 30000.
    g_setup.componentBytes = 12345;
    EXPECT_EQ(instCheckInstFiles(), 1);
    // Ten files of Main and twenty of Opt with 1000 bytes each. The three in Main's subfolder are
    // not counted, since the sum does not go down into subfolders, and "opt" is matched to its
    // folder in spite of the case.
    EXPECT_EQ(g_setup.componentBytes, 30000u);
    EXPECT_EQ(setupSumFileSizes(at("unp\\Main\\sub").c_str()), 3000u);
    EXPECT_EQ(setupSumFileSizes(at("unp\\missing").c_str()), 0u);
}

TEST_F(DescriptionArchive, MissingSectionStopsTheCheck)
{
    // This entry would raise a box of its own if the file lists were read, so the single box below
    // proves the order: sections first, then files.
    useDescription("[Files]\r\nk=never.dat\r\n");
    select({"Main", "Gone"});
    g_setup.english = 0;
    BoxAnswerer answer;
    EXPECT_EQ(instCheckInstFiles(), 0);
    std::vector<SeenBox> seen = answer.boxes();
    ASSERT_EQ(seen.size(), 1u); // the file lists are not reached
    // With English off this message still comes in English, unlike the one for a missing file.
    EXPECT_EQ(seen[0].text, "ERROR: Section Gone not present!\n");
}

TEST_F(DescriptionArchive, VolatileFilesAreCheckedAfterFiles)
{
    struct {
        int english;
        const char* message;
    } languages[] = {{1, "ERROR: File vol.dat not present in the archive!\n"},
                     {0, "ERROR: Файл vol.dat отсутствует в архиве!\n"}};
    // Everything under [Files] passes: "extra.dll" is found although only Main is selected, and
    // "data" is a folder by its section. The first failure therefore comes from [VolatileFiles],
    // where "vol.dat" and "second.dat" are both absent but only the first is reported.
    useDescription("[Files]\r\na=main.dll\r\nb=extra.dll\r\nc=data\r\n[data]\r\nType=dir\r\n"
                   "[VolatileFiles]\r\nv=kept.dat\r\nw=vol.dat\r\nx=second.dat\r\n");
    writeFile("unp\\Main\\main.dll", "m");
    writeFile("unp\\Extra\\extra.dll", "e");
    writeFile("unp\\Opt\\kept.dat", "k");
    select({"Main"});
    for (const auto& l : languages) {
        g_setup.english = l.english;
        BoxAnswerer answer;
        EXPECT_EQ(instCheckInstFiles(), 0);
        std::vector<SeenBox> seen = answer.boxes();
        ASSERT_EQ(seen.size(), 1u); // stops at the first missing file
        EXPECT_EQ(seen[0].text, l.message);
    }
    // With both files in place the same description passes, which shows that the failures above
    // came from these two names alone.
    writeFile("unp\\Opt\\vol.dat", "v");
    writeFile("unp\\Opt\\second.dat", "s");
    EXPECT_EQ(instCheckInstFiles(), 1);
}

// The shortcuts this run would make: their folder one of the Start Menu,
// Programs, Desktop and Startup folders, their name below it, their target
// below the installation directory. An entry without a shortcut for this
// run (spf -1, no name in its keys) has nothing to check.
TEST_F(DescriptionArchive, StartMenuItems)
{
    // Together with English and trademark 1 from SetUp, this makes the check read "elnk1" for the
    // shortcut name and "spf" for the folder. The cases with "elnk0" and "spf95" rest on that
    // choice.
    g_setup.windowsNt = 1;
    const char* folderMessage = "ERROR: Start Menu item QZ\\A names the special folder %d, which is no Start Menu, "
                                "Programs, Desktop or Startup folder!\n";
    const char* nameMessage = "ERROR: Start Menu item %s leads out of its folder or of the installation directory!\n";
    enum { kPasses, kFolder, kName };
    const struct {
        const char* item; // the shortcut section's keys
        int refusal;
        const char* named; // what the message names: the folder's number or the item
    } cases[] = {
        {"elnk1=QZ\\A\r\nspf=23", kPasses, 0},
        {"elnk1=A\r\nspf=25\r\ntrg=bin\\main.exe", kPasses, 0},
        {"elnk1=QZ\\A\r\nspf=2\r\nspf95=37", kPasses, 0}, // the other family's key
        {"elnk1=QZ\\A\r\nspf=-1", kPasses, 0},
        {"elnk0=QZ\\A\r\nspf=37", kPasses, 0}, // another trademark's name
        {"elnk1=QZ\\A\r\nspf=37", kFolder, "37"},
        {"elnk1=QZ\\A\r\nspf=36", kFolder, "36"},
        {"elnk1=QZ\\A\r\nspf=0", kFolder, "0"},
        {"elnk1=QZ\\A\r\nspf=x", kFolder, "0"},
        {"elnk1=QZ\\A\r\nspf=5", kFolder, "5"},
        {"elnk1=..\\..\\system32\\A\r\nspf=23", kName, "..\\..\\system32\\A"},
        {"elnk1=C:\\A\r\nspf=23", kName, "C:\\A"},
        {"elnk1=\\A\r\nspf=23", kName, "\\A"},
        {"elnk1=QZ\\\r\nspf=23", kName, "QZ\\"},
        {"elnk1=QZ\\con\r\nspf=23", kName, "QZ\\con"},
        {"elnk1=QZ\\A\r\nspf=23\r\ntrg=..\\..\\windows\\system32\\cmd.exe", kName, "QZ\\A"},
        {"elnk1=QZ\\A\r\nspf=23\r\ntrg=C:\\windows\\notepad.exe", kName, "QZ\\A"},
    };
    select({"Main"});
    for (const auto& c : cases) {
        useDescription(std::string("[Start Menu]\r\n1=tool.exe\r\n[tool.exe]\r\n") + c.item + "\r\n");
        BoxAnswerer answer;
        EXPECT_EQ(instCheckInstFiles(), c.refusal == kPasses) << c.item;
        // Comparing whole lists checks the number of boxes along with their text, and a passing
        // case expects an empty list.
        std::vector<std::string> expected, seen;
        if (c.refusal == kFolder)
            expected.push_back(formatted(folderMessage, atoi(c.named)));
        else if (c.refusal == kName)
            expected.push_back(formatted(nameMessage, c.named));
        for (const SeenBox& box : answer.boxes())
            seen.push_back(box.text);
        EXPECT_EQ(seen, expected) << c.item;
    }
    // The first refused entry stops the check, in the run's language.
    g_setup.english = 0;
    // Both entries would be refused, the second one for its name, so one box shows that the check
    // ended at the first. The names now come from "lnk1", the key for a run that is not in
    // English.
    useDescription("[Start Menu]\r\n1=a\r\n2=b\r\n[a]\r\nlnk1=QZ\\A\r\nspf=37\r\n[b]\r\nlnk1=..\\B\r\nspf=2\r\n");
    BoxAnswerer answer;
    EXPECT_EQ(instCheckInstFiles(), 0);
    std::vector<SeenBox> seen = answer.boxes();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "ERROR: Пункт StartMenu QZ\\A указывает на специальную папку 37, не являющуюся папкой "
                            "меню Пуск, Программы, Рабочий стол или Автозагрузка!\n");
}

// A service's "bin" is a bare file name and its "ap" a relative path that
// stays below the installation directory: the binary path made of them
// names a file of the installation and nothing else.
TEST(DescriptionServiceFiles, BinAndApValues)
{
    // A missing or empty "ap" means the installation directory itself, but a missing or empty
    // "bin" names no file and is refused. A quote would end the quoted path early and turn the
    // rest into arguments, and percent signs could be expanded to another path. Windows drops a
    // trailing dot, so "qzsvc.exe." would name a different file than it says. "C:cmd.exe" is
    // relative to the current directory of that drive. A plain "." as "ap" is refused as well,
    // while one trailing backslash is accepted.
    struct {
        const char *bin, *ap;
        int inside;
    } cases[] = {
        {"qzsvc.exe", 0, 1},
        {"qzarc.exe", "Archive", 1},
        {"qzarc.exe", "Archive\\", 1},
        {"drv.sys", "Drivers\\x64", 1},
        {"qz svc.exe", "Plant Server", 1}, // quoted as a whole when composed
        {"qzsvc.exe", "", 1},
        {0, 0, 0},
        {"", 0, 0},
        {"..", 0, 0},
        {"..\\..\\cmd.exe", 0, 0},
        {"sub\\x.exe", 0, 0},
        {"sub/x.exe", 0, 0},
        {"C:\\Windows\\system32\\cmd.exe", 0, 0},
        {"C:cmd.exe", 0, 0},
        {"\\\\host\\share\\x.exe", 0, 0},
        {"qzarc.exe\" /evil-arg \"x", 0, 0},
        {"\"qzarc.exe\"", 0, 0},
        {"qzsvc.exe.", 0, 0},
        {"x\tz.exe", 0, 0},
        {"%ComSpec%", 0, 0},
        {"NUL", 0, 0},
        {"qzsvc.exe", "..\\..\\..\\windows\\system32", 0},
        {"qzsvc.exe", "Archive\\..\\..", 0},
        {"qzsvc.exe", ".", 0},
        {"qzsvc.exe", "\\Windows", 0},
        {"qzsvc.exe", "C:\\Windows", 0},
        {"qzsvc.exe", "C:Windows", 0},
        {"qzsvc.exe", "\\\\host\\share", 0},
        {"qzsvc.exe", "a\"b", 0},
        {"qzsvc.exe", "%SystemRoot%", 0},
        {"qzsvc.exe", "drivers\\COM1", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setupServiceFilesInside(c.bin, c.ap), c.inside)
            << (c.bin ? c.bin : "(none)") << " in " << (c.ap ? c.ap : "(none)");
}

// A described service whose program would lie elsewhere fails the archive
// check with the file lists' message, after the file lists passed.
TEST_F(DescriptionArchive, ServiceProgramsOutsideFailTheCheck)
{
    // The message shows "ap", a backslash and "bin" joined together. Without "ap" only "bin"
    // appears, and without "bin" the text ends in the backslash, as in "Archive\\".
    const struct {
        const char* values;
        const char* shown; // null: passes
    } cases[] = {
        {"bin=qzarc.exe\r\nap=Archive\r\n", 0},
        {"bin=cmd.exe\r\nap=..\\..\\..\\windows\\system32\r\n", "..\\..\\..\\windows\\system32\\cmd.exe"},
        {"bin=qzarc.exe\" /evil-arg \"x\r\n", "qzarc.exe\" /evil-arg \"x"},
        {"ap=Archive\r\n", "Archive\\"},
    };
    select({"Main"});
    for (const auto& c : cases) {
        std::string ini = useDescription(std::string("[ISvcs]\r\nok=1\r\nbad=1\r\n[Svc.ok]\r\nn=QzOk\r\n"
                                                     "bin=qzsvc.exe\r\nt=16\r\n[Svc.bad]\r\nn=QzBad\r\nt=16\r\n") +
                                         c.values);
        // The description has no [ISvcs0], so the service table stays empty and the result is not
        // looked at. The check below still refuses the bad program, which shows that it goes by
        // the descriptions and not by the table.
        setupReadServices(ini.c_str());
        // Makes sure that the second service really took a slot. Had it been dropped by the
        // reader, there would be nothing to refuse and the case would say nothing about its
        // values.
        ASSERT_STREQ(g_setup.serviceDescriptions[1].name, "QzBad") << c.values;
        for (int english : {1, 0}) {
            g_setup.english = english;
            BoxAnswerer answer;
            EXPECT_EQ(instCheckInstFiles(), c.shown ? 0 : 1) << c.values;
            std::vector<std::string> seen;
            for (const SeenBox& box : answer.boxes())
                seen.push_back(box.text);
            std::vector<std::string> expected;
            if (c.shown)
                expected.push_back(std::string(english ? "ERROR: File " : "ERROR: Файл ") + c.shown +
                                   (english ? " not present in the archive!\n" : " отсутствует в архиве!\n"));
            EXPECT_EQ(seen, expected) << c.values;
        }
    }
}

// -------------------------------------------------------- installation record

class DescriptionRecord : public DescriptionFixture {};

TEST_F(DescriptionRecord, DateTimeText)
{
    // SYSTEMTIME puts the day of the week between month and day, so {2022, 3, 4, 17, ...} is 17
    // March and the 4 does not appear in the text. Milliseconds are cut off and not rounded: 999
    // leaves the second at 59. A year below 1000 is padded to four digits.
    struct {
        SYSTEMTIME time;
        const char* text;
    } cases[] = {
        {{2022, 3, 4, 17, 9, 5, 3, 0}, "17.03.2022 09:05:03"},
        {{1999, 12, 5, 31, 23, 59, 59, 999}, "31.12.1999 23:59:59"},
        {{987, 1, 0, 1, 0, 0, 0, 0}, "01.01.0987 00:00:00"},
    };
    for (const auto& c : cases) {
        char text[64];
        memset(text, 'x', sizeof text);
        // The result is the length without the closing NUL, 19 for each of these cases. The filler
        // put in before would show up in the text if that NUL were not written.
        EXPECT_EQ(setupFormatDateTime(text, &c.time), (int)strlen(c.text));
        EXPECT_STREQ(text, c.text);
    }
}

TEST_F(DescriptionRecord, WritesVersionTimeAndTrademark)
{
    makeDir("inst\\Data\\Main");
    std::string installed = writeFile("inst\\velmserv.ini", "[Info]\r\nVersion=2.3\r\n[ISvcs]\r\na=1\r\n"
                                                            "[Start Menu]\r\nm=item\r\n[Files]\r\nf=a.dll\r\n");
    lstrcpyA(g_setup.installDir, (at("inst") + "\\").c_str());
    // Written as eight hexadecimal digits with leading zeros, so this value is stored as
    // "00020003".
    g_setup.packageVersion = 0x00020003;
    g_setup.trademark = 1;
    SYSTEMTIME now;
    char before[40], after[40];
    GetLocalTime(&now);
    // The record takes its time from the clock during the call, which can pass into the next
    // second. The text is therefore taken before and after, and either one is accepted.
    setupFormatDateTime(before, &now);
    EXPECT_EQ(instWriteInstRecord(), 1);
    GetLocalTime(&now);
    setupFormatDateTime(after, &now);
    WritePrivateProfileStringA(0, 0, 0, 0);

    EXPECT_EQ(profileString(at("inst\\Data\\Main\\brimlet.ini"), "Main", "Version"), "00020003");
    EXPECT_EQ(profileString(installed, "Info", "Cprt"), "1");
    std::string time = profileString(installed, "Info", "InstTime");
    EXPECT_TRUE(time == before || time == after) << time << " not " << before << " or " << after;
    // The rest of the installed description stays for later runs.
    EXPECT_EQ(profileString(installed, "Info", "Version"), "2.3");
    EXPECT_EQ(profileString(installed, "ISvcs", "a"), "1");
    EXPECT_EQ(profileString(installed, "Start Menu", "m"), "item");
    EXPECT_EQ(profileString(installed, "Files", "f"), "a.dll");

    // No package version: brimlet.ini is not touched.
    DeleteFileA(at("inst\\Data\\Main\\brimlet.ini").c_str());
    g_setup.packageVersion = 0;
    g_setup.trademark = 12;
    EXPECT_EQ(instWriteInstRecord(), 1);
    WritePrivateProfileStringA(0, 0, 0, 0);
    EXPECT_FALSE(exists(at("inst\\Data\\Main\\brimlet.ini")));
    EXPECT_EQ(profileString(installed, "Info", "Cprt"), "12");

    // No installation directory: nothing lands in the Windows or current directory.
    char windows[MAX_PATH], current[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    GetCurrentDirectoryA(sizeof current, current);
    // A profile name without a folder goes to the Windows directory, and a plain relative file
    // name goes to the current one. Both places must be free of the file beforehand, or the checks
    // after the call would prove nothing.
    ASSERT_FALSE(exists(std::string(windows) + "\\velmserv.ini"));
    ASSERT_FALSE(exists(std::string(current) + "\\velmserv.ini"));
    g_setup.installDir[0] = 0;
    // An empty installation directory is no error: the step reports success and writes nothing in
    // either place.
    EXPECT_EQ(instWriteInstRecord(), 1);
    WritePrivateProfileStringA(0, 0, 0, 0);
    EXPECT_FALSE(exists(std::string(windows) + "\\velmserv.ini"));
    EXPECT_FALSE(exists(std::string(current) + "\\velmserv.ini"));
}

// A record file that cannot be written stops the step with a message
// naming it and the error; the files after it are not written.
TEST_F(DescriptionRecord, FileThatCannotBeWrittenStopsTheStep)
{
    const char kEnglish[] = "Cannot write the installation record %s (%u)!";
    const char kRussian[] = "Невозможно записать файл установки %s (%u)!";
    // The two cases also fix the order of writing. In the first, brimlet.ini fails and
    // velmserv.ini gets no InstTime. In the second, Data\Main exists, so the step gets past
    // brimlet.ini and fails at velmserv.ini.
    struct {
        const char* what;
        bool dataMain;     // Data\Main is there
        bool held;         // another program holds velmserv.ini open
        const char* named; // the file the message names
        DWORD error;
        int english;
    } cases[] = {
        {"no Data\\Main for brimlet.ini", false, false, "inst\\Data\\Main\\brimlet.ini", ERROR_PATH_NOT_FOUND, 1},
        {"velmserv.ini held open", true, true, "inst\\velmserv.ini", ERROR_SHARING_VIOLATION, 0},
    };
    for (const auto& c : cases) {
        // Each case starts from a new tree, so that a Data\Main folder or a written record from
        // another case cannot change which file fails.
        DeleteTree(at("inst").c_str());
        makeDir("inst");
        if (c.dataMain)
            makeDir("inst\\Data\\Main");
        std::string installed = writeFile("inst\\velmserv.ini", "[Info]\r\nVersion=2.3\r\n");
        // A share mode of 0 keeps every other open of the file from succeeding while the handle
        // lives, which is what produces the sharing violation.
        HANDLE held = c.held ? CreateFileA(installed.c_str(), GENERIC_READ, 0, 0, OPEN_EXISTING, 0, 0)
                             : INVALID_HANDLE_VALUE;
        lstrcpyA(g_setup.installDir, (at("inst") + "\\").c_str());
        g_setup.packageVersion = 0x00020003;
        g_setup.english = c.english;
        BoxAnswerer boxes;
        EXPECT_EQ(instWriteInstRecord(), 0) << c.what;
        WritePrivateProfileStringA(0, 0, 0, 0);
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        auto seen = boxes.boxes();
        ASSERT_EQ(seen.size(), 1u) << c.what;
        EXPECT_EQ(seen[0].text, formatted(c.english ? kEnglish : kRussian, at(c.named).c_str(), c.error)) << c.what;
        EXPECT_EQ(profileString(installed, "Info", "InstTime"), "<none>") << c.what;
    }
}

TEST_F(DescriptionRecord, DeletesStaleFilesOfTheInstallationDirectoryOnly)
{
    makeDir("inst\\sub");
    makeDir("inst\\d.ch"); // a matching directory must not block the files after it
    // Both extensions are matched in any case, with further dots or blanks in the name, and only
    // directly in the installation directory.
    const char* gone[] = {"a.ch", "b.CH", "c.prp", "e.ch", "f.Prp", "g.ch", "two.dots.ch", "long name.ch", "z.ch"};
    // x.prpx and y.prp~ match "*.prp" only through their short names.
    const char* kept[] = {"keep.txt", "a.chx", "sub\\x.ch", "d.ch\\inner.ch", "prp", "x.prpx", "y.prp~", "r.ch"};
    for (const char* f : gone)
        writeFile(std::string("inst\\") + f, "x");
    for (const char* f : kept)
        writeFile(std::string("inst\\") + f, "x");
    SetFileAttributesA(at("inst\\r.ch").c_str(), FILE_ATTRIBUTE_READONLY); // cannot be deleted
    // FindFirstFileA gives this name back with real backslashes, "q\..\..\victim.ch".
    writeFile("victim.ch", "x");
    std::string inst = at("inst\\");
    // U+FF3C is the full-width backslash, an ordinary character in a file name, so the wide call
    // creates a single file directly in "inst". The folder path is widened character by character,
    // which holds for plain ASCII paths.
    HANDLE h = CreateFileW((std::wstring(inst.begin(), inst.end()) + L"q\xFF3C..\xFF3C..\xFF3Cvictim.ch").c_str(),
                           GENERIC_WRITE, 0, 0, CREATE_NEW, 0, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    lstrcpyA(g_setup.installDir, (at("inst") + "\\").c_str());
    // The step succeeds although "r.ch" could not be deleted: a stale file that stays behind is
    // not an error.
    EXPECT_EQ(instWriteInstRecord(), 1);
    EXPECT_TRUE(exists(at("victim.ch")));
    for (const char* f : gone)
        EXPECT_FALSE(exists(at(std::string("inst\\") + f))) << f;
    for (const char* f : kept)
        EXPECT_TRUE(exists(at(std::string("inst\\") + f))) << f;
    EXPECT_TRUE(exists(at("inst\\d.ch")));
}
} // namespace
