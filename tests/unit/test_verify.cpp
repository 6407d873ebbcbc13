// The decision of -verify on facts given to it: an installation that matches
// the package, then one change each (a file's bytes, its size, a file
// missing or unreadable, a file that the package lacks, a component left
// out, the record's values, a service's program, start type and
// dependencies, a shortcut, a journal left behind, nothing installed) and
// the differences that it must name, no more.
#include "support.h"
#include "wizard/verify.h"
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>

namespace {
const char kDir[] = "C:\\QZ\\";
enum { MAIN, DOCS }; // the components: Main always installed, Docs chosen on the page

// An installation that matches its package, for a case to change.
struct Installation {
    std::vector<VerifyPackageFile> files;
    std::vector<std::string> record; // the files its record lists
    int selectable[2] = {0, 1};
    VerifyService service;
    VerifyShortcut shortcut;
    const char* journal = 0;
    const char* dir = kDir;
    int recordFound = 1;
    DWORD recordVersion = 0x00020003, dataVersion = 0x00020003, recordTrademark = 0;

    Installation()
    {
        addFile("qzsvc.exe", MAIN, 1000, 0x1111);
        addFile("readme.txt", MAIN, 10, 0x2222);
        addFile("Data\\Main\\brimlet.ini", MAIN, 30, 0x3333).written = 1;
        addFile("Docs\\manual.txt", DOCS, 50, 0x4444);
        record = {"qzsvc.exe", "readme.txt", "Data\\Main\\brimlet.ini", "Docs\\manual.txt"};
        memset(&service, 0, sizeof service);
        service.name = "QzAcquisition";
        strcpy(service.program, "C:\\QZ\\qzsvc.exe");
        strcpy(service.binary, "C:\\QZ\\qzsvc.exe");
        service.startType = 2;
        service.dependencies = "Tcpip\0Dhcp\0";
        service.installed = 1;
        strcpy(service.found.binaryPath, "c:\\qz\\QZSVC.EXE"); // as the manager may hold it
        service.found.startType = 2;
        memcpy(service.found.dependencies, "dhcp\0TCPIP\0", 12);
        service.found.dependenciesSize = 12;
        memset(&shortcut, 0, sizeof shortcut);
        strcpy(shortcut.file, "C:\\Menu\\QZ\\Read me.lnk");
        strcpy(shortcut.target, "C:\\QZ\\readme.txt");
        shortcut.state = VERIFY_LINK_READ;
        strcpy(shortcut.found, "C:\\QZ\\readme.txt");
    }
    VerifyPackageFile& addFile(const char* name, int component, DWORD size, DWORD sum)
    {
        VerifyPackageFile f;
        memset(&f, 0, sizeof f);
        wsprintfA(f.target, "%s%s", kDir, name);
        f.size = f.found.size = size;
        f.sum = f.found.sum = sum;
        f.component = component;
        f.found.presence = VERIFY_PRESENT;
        files.push_back(f);
        return files.back();
    }
    VerifyPackageFile& file(const char* name)
    {
        for (VerifyPackageFile& f : files)
            if (std::string(f.target) == std::string(kDir) + name)
                return f;
        throw std::string(name);
    }
    std::vector<std::string> differences()
    {
        std::string list;
        for (const std::string& r : record)
            list += std::string(kDir) + r + '\0';
        list += '\0';
        VerifyFacts f;
        memset(&f, 0, sizeof f);
        f.installDir = dir;
        f.recordFound = recordFound;
        f.journal = journal;
        f.recordFiles = list.c_str();
        f.files = files.data();
        f.fileCount = (int)files.size();
        f.selectable = selectable;
        f.componentCount = 2;
        f.services = &service;
        f.serviceCount = 1;
        f.shortcuts = &shortcut;
        f.shortcutCount = 1;
        f.packageVersion = 0x00020003;
        f.recordVersion = recordVersion;
        f.dataVersion = dataVersion;
        f.recordTrademark = recordTrademark;
        TextList out;
        EXPECT_TRUE(setupTextListStart(&out));
        int count = verifyDifferences(&f, &out);
        std::vector<std::string> texts;
        for (const char* t = out.text; *t; t += strlen(t) + 1)
            texts.push_back(t);
        free(out.text);
        EXPECT_EQ(count, (int)texts.size());
        return texts;
    }
};

struct Case {
    const char* what;
    std::function<void(Installation&)> change;
    std::vector<std::string> differences;
};

class Verify : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(freshEnglishState(), 1); }
};

TEST_F(Verify, DifferencesNamedFromTheFactsAlone)
{
    const Case cases[] = {
        {"all as the package has it", [](Installation&) {}, {}},
        {"the same size, other bytes", [](Installation& i) { i.file("readme.txt").found.sum = 0x2223; },
         {"C:\\QZ\\readme.txt: changed: its checksum is 00002223, the package's 00002222"}},
        {"another size", [](Installation& i) { i.file("readme.txt").found.size = 12; },
         {"C:\\QZ\\readme.txt: 12 bytes, the package's file 10 bytes"}},
        {"missing", [](Installation& i) { i.file("qzsvc.exe").found.presence = VERIFY_ABSENT; },
         {"C:\\QZ\\qzsvc.exe: missing"}},
        {"a directory at its place",
         [](Installation& i) {
             i.file("readme.txt").found.presence = VERIFY_UNREADABLE;
             i.file("readme.txt").found.error = ERROR_DIRECTORY;
         },
         {"C:\\QZ\\readme.txt: cannot be read as a file (267)"}},
        {"a record file, which the record step writes into",
         [](Installation& i) { i.file("Data\\Main\\brimlet.ini").found.sum = 0x9999; }, {}},
        {"a record file missing",
         [](Installation& i) { i.file("Data\\Main\\brimlet.ini").found.presence = VERIFY_ABSENT; },
         {"C:\\QZ\\Data\\Main\\brimlet.ini: missing"}},
        {"a file the package lacks", [](Installation& i) { i.record.push_back("old.dll"); },
         {"C:\\QZ\\old.dll: the installation record lists it, this setup's package has no such file"}},
        {"a component left out on the page",
         [](Installation& i) { i.file("Docs\\manual.txt").found.presence = VERIFY_ABSENT; }, {}},
        {"a component that cannot be left out, its file missing",
         [](Installation& i) {
             i.file("Docs\\manual.txt").found.presence = VERIFY_ABSENT;
             i.selectable[DOCS] = 0;
         },
         {"C:\\QZ\\Docs\\manual.txt: missing"}},
        {"another version, data version and trademark",
         [](Installation& i) { i.recordVersion = 0x00020004, i.dataVersion = 0x00020002, i.recordTrademark = 1; },
         {"the installed version is 2.4, this setup's 2.3",
          "the data version of Data\\Main\\brimlet.ini is 00020002, this setup writes 00020003",
          "the installation was made for trademark 1, this setup is for 0"}},
        {"the service not installed", [](Installation& i) { i.service.installed = 0; },
         {"service QzAcquisition: not installed"}},
        {"the service unreadable", [](Installation& i) { i.service.installed = -1; },
         {"service QzAcquisition: its configuration cannot be read"}},
        {"the service's program elsewhere",
         [](Installation& i) { strcpy(i.service.found.binaryPath, "C:\\Other\\qzsvc.exe"); },
         {"service QzAcquisition: its program is C:\\Other\\qzsvc.exe, this setup installs C:\\QZ\\qzsvc.exe"}},
        {"the service's start type", [](Installation& i) { i.service.found.startType = 3; },
         {"service QzAcquisition: start type 3, this setup sets 2"}},
        {"a dependency dropped",
         [](Installation& i) {
             memcpy(i.service.found.dependencies, "Dhcp\0", 6);
             i.service.found.dependenciesSize = 6;
         },
         {"service QzAcquisition: depends on Dhcp, this setup sets Tcpip, Dhcp"}},
        {"a dependency added", [](Installation& i) { i.service.dependencies = 0; },
         {"service QzAcquisition: depends on dhcp, TCPIP, this setup sets nothing"}},
        {"a service whose program's component was left out",
         [](Installation& i) {
             strcpy(i.service.program, "C:\\QZ\\Docs\\manual.txt");
             i.file("Docs\\manual.txt").found.presence = VERIFY_ABSENT;
             i.service.installed = 0;
         },
         {}},
        {"the shortcut missing", [](Installation& i) { i.shortcut.state = VERIFY_LINK_MISSING; },
         {"shortcut C:\\Menu\\QZ\\Read me.lnk: missing"}},
        {"the shortcut no shortcut", [](Installation& i) { i.shortcut.state = VERIFY_LINK_UNREADABLE; },
         {"shortcut C:\\Menu\\QZ\\Read me.lnk: cannot be read as a shortcut"}},
        {"the shortcut pointing elsewhere", [](Installation& i) { strcpy(i.shortcut.found, "C:\\Other\\x.exe"); },
         {"shortcut C:\\Menu\\QZ\\Read me.lnk: points to C:\\Other\\x.exe, this setup to C:\\QZ\\readme.txt"}},
        {"a shortcut into a component left out",
         [](Installation& i) {
             strcpy(i.shortcut.target, "C:\\QZ\\Docs\\manual.txt");
             i.file("Docs\\manual.txt").found.presence = VERIFY_ABSENT;
             i.shortcut.state = VERIFY_LINK_MISSING;
         },
         {}},
        {"a journal left by a cut run", [](Installation& i) { i.journal = "C:\\WINDOWS\\QzSetup\\journal.log"; },
         {"the journal C:\\WINDOWS\\QzSetup\\journal.log of a setup run that did not end is there: the installation "
          "may be half changed (the next run that changes it undoes the journal first)"}},
        {"no registry value", [](Installation& i) { i.dir = 0; },
         {"nothing is installed: the product's registry value is not there"}},
        {"no record where the value points", [](Installation& i) { i.recordFound = 0; },
         {"nothing is installed: the registry value names C:\\QZ\\, which holds no installation record"}},
    };
    for (const Case& c : cases) {
        Installation installation;
        c.change(installation);
        EXPECT_EQ(installation.differences(), c.differences) << c.what;
    }
}
} // namespace
