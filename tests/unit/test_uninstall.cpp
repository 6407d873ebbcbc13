// The uninstallation on a real installation directory, Start Menu, service
// manager and registry of the test machine: how the installed description
// is read (file paths, directory entries, the Start Menu folder, the
// limits), what each step deletes and leaves, and the paths it refuses
// before it deletes anything.
#include "support.h"
#include "boxes.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/paths.h"
#include "engine/shortcuts.h"
#include "security/security.h"
#include "services/services.h"
#include "uninstall/uninstall.h"
#include "engine/journal.h"
#include "engine/engine.h"
#include "engine/paths.h"
#include <shlobj.h>
#include <gtest/gtest.h>
#include <set>
#include <stdlib.h>
#include <string>
#include <vector>

namespace {
const char kFileCaption[] = "Installation file removal";
const char kCleanupCaption[] = "Start meny cleanup";
const char kNothingDeleted[] = "\nNo file has been deleted.";

std::wstring longForm(const std::string& path)
{
    WCHAR wide[2048];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, 2048);
    return std::wstring(L"\\\\?\\") + wide;
}

class Uninstall : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(freshEnglishState(), 1);
        g_setup.windowsNt = 1;
        top_ = tempPath("qz_uninstall_test");
        DeleteTree(top_.c_str());
        base_ = top_ + "\\inst";
        ASSERT_EQ(CreateDirectoryPath((base_ + "\\Sub").c_str()), 1);
        useBase(base_);
    }
    void TearDown() override
    {
        setupCloseServiceManager();
        DeleteTree(top_.c_str());
    }
    static void useBase(const std::string& dir)
    {
        wsprintfA(g_setup.prevInstallDir, "%s\\", dir.c_str());
        wsprintfA(g_setup.prevInstallIni, "%s\\velmserv.ini", dir.c_str());
        setupFillTargets(&g_setup.targets, "", g_setup.prevInstallDir); // as the removal fills them
    }
    // The record; with made_ also the list of the directories the
    // installations made, here the installation directory itself.
    void record(const std::string& text)
    {
        ASSERT_TRUE(writeDescription(g_setup.prevInstallIni, text));
        std::string list = std::string(g_setup.prevInstallDir) + SETUP_RECORD_CREATED_FILE;
        DeleteFileA(list.c_str());
        if (made_) {
            ASSERT_TRUE(writeDescription(list.c_str(), std::string("[Created]\r\n") + made_));
        }
    }
    std::string at(const std::string& relative) const { return base_ + "\\" + relative; }
    // A file below the installation directory, with the directories on its way.
    void plant(const std::string& relative)
    {
        std::string path = at(relative);
        ASSERT_EQ(CreateDirectoryPath(path.substr(0, path.rfind('\\')).c_str()), 1) << relative;
        touch(path);
    }
    // The paths that the record lists, with the boxes shown while listing them.
    std::vector<std::string> listed(std::vector<SeenBox>* boxes = 0, bool* refused = 0)
    {
        BoxAnswerer answer;
        char* list = uninstListFiles(g_setup.prevInstallIni, base_.c_str());
        std::vector<std::string> paths = listOf(list);
        if (refused)
            *refused = list == 0;
        free(list);
        if (boxes)
            *boxes = answer.boxes();
        return paths;
    }
    std::string top_, base_;
    const char* made_ = "Known=1\r\nCount=1\r\n1=.\r\n";
};

// The text before "=" is the file, the text after it its section; "Dir" is
// below the base with one leading and one trailing backslash ignored, and
// its "." and ".." parts are resolved; "Type" dir in any letter case is a
// directory entry, which is not deleted.
TEST_F(Uninstall, FilesAsTheRecordNamesThem)
{
    record("[Files]\r\n"
           "a.dll=a.dll\r\nb.dll=b.dll\r\nc.dll=c.dll\r\nd.dll=d.dll\r\nName=Other\r\n"
           "Data=Data\r\nLogs=Logs\r\nTmp=Tmp\r\nHelp=Help\r\nno equals sign here\r\nf.dll=f.dll\r\ng.dll=g.dll\r\n"
           "[b.dll]\r\nDir=\\Sub\\\r\n"
           "[c.dll]\r\nDir=Sub\\Deep\r\n"
           "[d.dll]\r\nDir=\\\\\r\n"
           "[Other]\r\nDir=X\r\n"
           "[Data]\r\nType=dir\r\n"
           "[Logs]\r\nType=DIR\r\nDir=Logs\r\n"
           "[Tmp]\r\nType=dIr\r\n"
           "[Help]\r\nType=directory\r\n"
           "[f.dll]\r\nDir=Sub\\..\\Other\\.\\\r\n"
           "[g.dll]\r\nDir=Sub/Deep\r\n");
    std::vector<SeenBox> boxes;
    std::vector<std::string> expected = {at("a.dll"),      at("Sub\\b.dll"),      at("Sub\\Deep\\c.dll"),
                                         at("d.dll"),      at("X\\Name"),         at("Help"),
                                         at("Other\\f.dll"), at("Sub\\Deep\\g.dll")};
    EXPECT_EQ(listed(&boxes), expected);
    EXPECT_TRUE(boxes.empty());
    record("[Info]\r\nCprt=0\r\n"); // no [Files]: nothing to delete, nothing refused
    bool refused = true;
    EXPECT_TRUE(listed(&boxes, &refused).empty());
    EXPECT_FALSE(refused);
}

// A path that would lead out of the installation directory, or that would
// have to be cut, stops the step before its first deletion: the files
// listed before and after it, the one outside and the record all stay.
TEST_F(Uninstall, RefusedPathsStopBeforeAnyDeletion)
{
    std::string outside = top_ + "\\v.dll"; // where "..\" from the base leads
    // "Dir" of parts of 200 characters that makes the path total characters long.
    auto dirFor = [&](size_t total) {
        size_t room = total - base_.size() - 2 - 5; // two backslashes and "v.dll"
        std::string dir;
        while (dir.size() + 201 < room)
            dir += std::string(200, 'p') + "\\";
        return dir + std::string(room - dir.size(), 'q');
    };
    const std::string longLine = std::string(129, 'n') + "=" + std::string(130, 's'); // 260 characters
    const std::string outOf = "The path %s does not name a file inside the installation directory " + base_ + ".";
    const struct {
        std::string line, dir, formed, text;
    } cases[] = {
        {"v.dll=v.dll", "..\\..\\Windows", at("..\\..\\Windows\\v.dll"), outOf},
        {"v.dll=v.dll", "..\\", at("..\\v.dll"), outOf},
        {"v.dll=v.dll", "Sub\\..\\..", at("Sub\\..\\..\\v.dll"), outOf},
        {"v.dll=v.dll", "Sub/../..", at("Sub/../..\\v.dll"), outOf},
        {"v.dll=v.dll", "C:\\Windows", at("C:\\Windows\\v.dll"), outOf},
        {"..\\v.dll=v.dll", "", at("..\\v.dll"), outOf},
        {"con=v.dll", "", at("con"), outOf},
        {"v.dll.=v.dll", "", at("v.dll."), outOf},
        {"Sub\\..=v.dll", "", at("Sub\\.."), outOf},
        {"v.dll=v.dll", dirFor(784), at(dirFor(784) + "\\v.dll"), "The path %s is longer than 783 characters."},
        {longLine, "", longLine, "The line %s of [Files] is longer than 259 characters."},
    };
    for (const auto& c : cases) {
        std::string label = c.line.substr(0, 40) + " " + c.dir.substr(0, 40);
        touch(at("first.dll"));
        touch(at("last.dll"));
        touch(outside);
        record("[Files]\r\nfirst.dll=first.dll\r\n" + c.line + "\r\nlast.dll=last.dll\r\n[v.dll]\r\nDir=" + c.dir +
               "\r\n");
        std::string text = c.text;
        text.replace(text.find("%s"), 2, c.formed);
        BoxAnswerer answer;
        EXPECT_EQ(uninstRemoveFiles(), 0) << label;
        EXPECT_EQ(boxLines(answer.boxes()), std::vector<std::string>{std::string(kFileCaption) + ": " + text +
                                                                  kNothingDeleted})
            << label;
        EXPECT_TRUE(isFile(at("first.dll")) && isFile(at("last.dll")) && isFile(outside)) << label;
        EXPECT_TRUE(isFile(g_setup.prevInstallIni)) << label;
    }
    // At the limits themselves the paths are taken.
    record("[Files]\r\n" + longLine.substr(1) + "\r\nv.dll=v.dll\r\n[v.dll]\r\nDir=" + dirFor(783) + "\r\n");
    std::vector<SeenBox> boxes;
    std::vector<std::string> paths = listed(&boxes);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], at(std::string(128, 'n')));
    EXPECT_EQ(paths[1].size(), 783u);
    // The Russian form of a refusal.
    g_setup.english = 0;
    record("[Files]\r\nv.dll=v.dll\r\n[v.dll]\r\nDir=..\r\n");
    listed(&boxes);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Удаление файлов установки");
    EXPECT_EQ(boxes[0].text, "Путь " + base_ + "\\..\\v.dll не указывает на файл внутри каталога установки " + base_ +
                                 ".\nНи один файл не удалён.");
}

// A file path longer than MAX_PATH is deleted like any other, not passed
// over as missing.
TEST_F(Uninstall, LongPathsAreDeleted)
{
    std::string dir = std::string(200, 'p') + "\\" + std::string(200, 'q');
    std::wstring where = longForm(at(std::string(200, 'p')));
    ASSERT_TRUE(CreateDirectoryW(where.c_str(), 0));
    ASSERT_TRUE(CreateDirectoryW(longForm(at(dir)).c_str(), 0));
    std::wstring file = longForm(at(dir + "\\v.dll"));
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, 0, CREATE_NEW, FILE_ATTRIBUTE_READONLY, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    record("[Files]\r\nv.dll=v.dll\r\n[v.dll]\r\nDir=" + dir + "\r\n");
    BoxAnswerer answer;
    EXPECT_EQ(uninstRemoveFiles(), 1);
    EXPECT_TRUE(answer.boxes().empty());
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The section is read whole into 1 MiB; one that does not fit would end in
// a cut line, and is refused.
TEST_F(Uninstall, FilesSectionLimit)
{
    // Lines of 259 characters take 260 bytes of the section each.
    auto section = [](int lines) {
        std::string text = "[Files]\r\n";
        char name[16];
        for (int i = 0; i < lines; i++) {
            wsprintfA(name, "%05d", i);
            text += std::string(name) + std::string(124, 'n') + "=" + std::string(129, 's') + "\r\n";
        }
        return text;
    };
    record(section(4032)); // 1,048,320 bytes and the final terminator
    std::vector<SeenBox> boxes;
    std::vector<std::string> paths = listed(&boxes);
    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(paths.size(), 4032u);
    EXPECT_EQ(paths.back(), at("04031" + std::string(124, 'n')));
    record(section(4034));
    bool refused = false;
    listed(&boxes, &refused);
    EXPECT_TRUE(refused);
    EXPECT_EQ(boxLines(boxes), std::vector<std::string>{std::string(kFileCaption) + ": The section [Files] of " +
                                                     g_setup.prevInstallIni + " does not fit into 1048576 bytes." +
                                                     kNothingDeleted});
}

// The installation directory from the registry must be a full path below a
// root: anything else would put the files, and a full removal, elsewhere.
TEST_F(Uninstall, InstallationDirectoryThatIsNoSoundBase)
{
    const std::string cases[] = {"inst", "C:", "C:QZ", base_ + "\\..\\inst", base_ + ".", "\\\\server\\share",
                                 "\\\\?\\" + base_};
    for (const std::string& dir : cases) {
        useBase(dir);
        BoxAnswerer answer;
        g_setup.fullRemoval = 1;
        EXPECT_EQ(uninstRemoveFiles(), 0) << dir;
        EXPECT_EQ(boxLines(answer.boxes()),
                  std::vector<std::string>{std::string(kFileCaption) + ": The installation directory " + dir +
                                           " is not a full path below the root of a drive or share." +
                                           kNothingDeleted})
            << dir;
    }
    EXPECT_TRUE(isDir(base_));
}

// What goes and what stays: the listed files (a read-only one too), then the
// installed record; a missing file is passed over; directory entries,
// unlisted and volatile files and every directory stay. A dry run deletes
// nothing; full removal takes the whole directory.
TEST_F(Uninstall, DeletesTheListedFilesAndNothingElse)
{
    std::string text = "[Files]\r\na.dll=a.dll\r\nb.dll=b.dll\r\nmissing.dll=missing.dll\r\nData=Data\r\n"
                       "[VolatileFiles]\r\n1=kept.db\r\n[b.dll]\r\nDir=Sub\r\n[Data]\r\nType=dir\r\n";
    record(text);
    touch(at("a.dll"), FILE_ATTRIBUTE_READONLY);
    touch(at("Sub\\b.dll"));
    ASSERT_TRUE(CreateDirectoryA(at("Data").c_str(), 0));
    touch(at("Data\\user.cfg"));
    touch(at("kept.db"));
    touch(at("other.txt"));
    BoxAnswerer answer;
    g_setup.removalEnabled = 0;
    g_setup.fullRemoval = 1;
    EXPECT_EQ(uninstRemoveFiles(), 1);
    for (const char* name : {"a.dll", "Sub\\b.dll", "Data\\user.cfg", "kept.db", "other.txt", "velmserv.ini"})
        EXPECT_TRUE(isFile(at(name))) << name;

    g_setup.removalEnabled = 1;
    g_setup.fullRemoval = 0;
    EXPECT_EQ(uninstRemoveFiles(), 1);
    for (const char* name : {"a.dll", "Sub\\b.dll", "velmserv.ini"})
        EXPECT_FALSE(isFile(at(name))) << name;
    for (const char* name : {"Data\\user.cfg", "kept.db", "other.txt"})
        EXPECT_TRUE(isFile(at(name))) << name;
    EXPECT_TRUE(isDir(at("Sub")));

    record(text);
    g_setup.fullRemoval = 1;
    EXPECT_EQ(uninstRemoveFiles(), 1);
    EXPECT_FALSE(isDir(base_));
    EXPECT_TRUE(isDir(top_));
    EXPECT_TRUE(answer.boxes().empty());
}

// A file that cannot be deleted stops the step with its error; the files
// before it are gone, it and those after it and the record stay, so that a
// second run, once it is free, completes the removal.
TEST_F(Uninstall, StopsAtAFileThatCannotBeDeleted)
{
    record("[Files]\r\na.dll=a.dll\r\nheld.dll=held.dll\r\nz.dll=z.dll\r\n");
    for (const char* name : {"a.dll", "held.dll", "z.dll"})
        touch(at(name));
    HANDLE held = CreateFileA(at("held.dll").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                              OPEN_EXISTING, 0, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        BoxAnswerer answer;
        EXPECT_EQ(uninstRemoveFiles(), 0);
        EXPECT_EQ(boxLines(answer.boxes()), std::vector<std::string>{std::string(kFileCaption) + ": Cannot delete file '" +
                                                                  at("held.dll") + "' - error 32"});
    }
    EXPECT_FALSE(isFile(at("a.dll")));
    for (const char* name : {"held.dll", "z.dll", "velmserv.ini"})
        EXPECT_TRUE(isFile(at(name))) << name;
    CloseHandle(held);
    // A directory where the record names a file: as DeleteFile answers.
    ASSERT_TRUE(CreateDirectoryA(at("z.dll.d").c_str(), 0));
    record("[Files]\r\na.dll=a.dll\r\nheld.dll=held.dll\r\nz.dll.d=z.dll.d\r\nz.dll=z.dll\r\n");
    {
        BoxAnswerer answer;
        EXPECT_EQ(uninstRemoveFiles(), 0);
        EXPECT_EQ(boxLines(answer.boxes()), std::vector<std::string>{std::string(kFileCaption) + ": Cannot delete file '" +
                                                                  at("z.dll.d") + "' - error 5"});
    }
    ASSERT_TRUE(RemoveDirectoryA(at("z.dll.d").c_str()));
    BoxAnswerer answer;
    EXPECT_EQ(uninstRemoveFiles(), 1);
    EXPECT_TRUE(answer.boxes().empty());
    for (const char* name : {"held.dll", "z.dll", "velmserv.ini"})
        EXPECT_FALSE(isFile(at(name))) << name;
}

// Which directories a full removal deletes whole: the installation
// directory alone when the installations made it; else the data directories
// and the directories they made below it, the topmost of those inside one
// another; never a path of the list that leads elsewhere. Without a list
// (an older record) the data directories, and the rest judged by content.
TEST(UninstallPlan, TreesThatAFullRemovalMayDelete)
{
    const char* base = "C:\\Plant";
    const char* const skeleton[] = {"Data\\Main", "Data\\Servers", 0};
    const struct {
        const char* label;
        const char* created; // "|" between the entries; null: the record has no list
        std::vector<std::string> trees;
        int baseMade, byContent;
    } cases[] = {
        {"the directory made", ".|Data|Data\\Main|Bin", {"C:\\Plant"}, 1, 0},
        {"made last in the list", "Bin|.", {"C:\\Plant"}, 1, 0},
        {"nothing made", "", {"C:\\Plant\\Data\\Main", "C:\\Plant\\Data\\Servers"}, 0, 0},
        {"directories made inside", "Data|Data\\Main|Bin|Bin\\Sub",
         {"C:\\Plant\\Data", "C:\\Plant\\Bin"}, 0, 0},
        {"letter case", "DATA", {"C:\\Plant\\DATA"}, 0, 0},
        {"inside a data directory", "Data\\Main\\Tags", {"C:\\Plant\\Data\\Main", "C:\\Plant\\Data\\Servers"}, 0, 0},
        {"paths leading elsewhere", "..|..\\Other|Data\\..\\..|C:\\Windows|\\\\server\\share|\\Windows|C:|Bin\\..",
         {"C:\\Plant\\Data\\Main", "C:\\Plant\\Data\\Servers"}, 0, 0},
        {"an older record", 0, {"C:\\Plant\\Data\\Main", "C:\\Plant\\Data\\Servers"}, 0, 1},
    };
    for (const auto& c : cases) {
        std::string created = c.created ? c.created : "";
        for (char& ch : created)
            if (ch == '|')
                ch = 0;
        created += std::string(2, '\0');
        RemovalTrees plan;
        ASSERT_EQ(uninstPlanTrees(base, c.created ? created.c_str() : 0, skeleton, &plan), 1) << c.label;
        EXPECT_EQ(listOf(plan.trees), c.trees) << c.label;
        EXPECT_EQ(plan.baseMade, c.baseMade) << c.label;
        EXPECT_EQ(plan.byContent, c.byContent) << c.label;
        free(plan.trees);
    }
}

// An installation into a directory that was there: a full removal deletes
// the listed files, the record, the data directories and what the product
// made, keeps the rest and the directory, names them, and succeeds.
TEST_F(Uninstall, FullRemovalKeepsWhatTheProductDidNotMake)
{
    made_ = "Known=1\r\nCount=2\r\n1=Made\r\n2=Made\\Deeper\r\n";
    for (int english : {1, 0}) {
        g_setup.english = english;
        record("[Files]\r\na.dll=a.dll\r\nb.dll=b.dll\r\n[b.dll]\r\nDir=Sub\r\n");
        for (const char* name :
             {"a.dll", "Sub\\b.dll", "Sub\\mine.txt", "notes.txt", "Made\\Deeper\\log.txt", "Data\\Main\\tags.db"})
            plant(name);
        g_setup.fullRemoval = 1;
        BoxAnswerer answer;
        EXPECT_EQ(uninstRemoveFiles(), 1);
        EXPECT_EQ(boxLines(answer.boxes()),
                  std::vector<std::string>{
                      english ? std::string(kFileCaption) + ": The full removal kept the directory " + base_ +
                                    ": the setup did not make it, and deletes only the product's own files and data "
                                    "there. What stays in it:\nData\nnotes.txt\nSub"
                              : "Удаление файлов установки: Полное удаление оставило каталог " + base_ +
                                    ": его создала не программа установки, и она удаляет в нём только файлы и данные "
                                    "продукта. В нём осталось:\nData\nnotes.txt\nSub"});
        for (const char* name : {"a.dll", "Sub\\b.dll", "velmserv.ini", SETUP_RECORD_CREATED_FILE, "Data\\Main\\tags.db"})
            EXPECT_FALSE(isFile(at(name))) << name;
        EXPECT_FALSE(isDir(at("Made")));
        EXPECT_FALSE(isDir(at("Data\\Main")));
        EXPECT_TRUE(isFile(at("notes.txt")) && isFile(at("Sub\\mine.txt")) && isDir(at("Data")));
    }
    // Nothing else there: the directory still stays, and is named.
    DeleteTree(at("Sub").c_str());
    DeleteTree(at("Data").c_str());
    DeleteFileA(at("notes.txt").c_str());
    g_setup.english = 1;
    record("[Files]\r\na.dll=a.dll\r\n");
    plant("a.dll");
    BoxAnswerer answer;
    EXPECT_EQ(uninstRemoveFiles(), 1);
    EXPECT_EQ(boxLines(answer.boxes()), std::vector<std::string>{std::string(kFileCaption) +
                                                              ": The full removal kept the directory " + base_ +
                                                              ": the setup did not make it."});
    EXPECT_TRUE(isDir(base_));
    EXPECT_FALSE(isFile(at("a.dll")));
}

// A record from before the list: the listed files and the data directories
// go, then each directory on their way that is left empty, the installation
// directory last; what the record does not name stays, and is named.
TEST_F(Uninstall, FullRemovalWithoutTheListJudgesByContent)
{
    made_ = 0;
    g_setup.fullRemoval = 1;
    for (int unknown : {1, 0}) {
        record("[Files]\r\na.dll=a.dll\r\nb.dll=b.dll\r\n[b.dll]\r\nDir=Sub\\Deeper\r\n");
        for (const char* name : {"a.dll", "Sub\\Deeper\\b.dll", "Data\\Main\\tags.db", "Data\\Servers\\Tags\\a.db"})
            plant(name);
        if (unknown)
            plant("Sub\\unknown.txt");
        BoxAnswerer answer;
        EXPECT_EQ(uninstRemoveFiles(), 1) << unknown;
        EXPECT_FALSE(isDir(at("Data"))) << unknown;
        EXPECT_FALSE(isDir(at("Sub\\Deeper"))) << unknown;
        if (unknown) {
            EXPECT_EQ(boxLines(answer.boxes()),
                      std::vector<std::string>{std::string(kFileCaption) + ": The full removal kept the directory " +
                                               base_ + ": the installation record does not name what stays in it, and "
                                                       "the setup deletes nothing it does not know:\nSub"});
            EXPECT_TRUE(isFile(at("Sub\\unknown.txt")));
            DeleteFileA(at("Sub\\unknown.txt").c_str());
        } else {
            EXPECT_TRUE(answer.boxes().empty());
            EXPECT_FALSE(isDir(base_));
            EXPECT_TRUE(isDir(top_));
        }
    }
}

// A directory that the product made, below a level that has become a link
// since: the full removal stops before it deletes anything, and what the
// link points at stays.
TEST_F(Uninstall, MadeDirectoryBelowALinkStopsTheFullRemoval)
{
    std::string outside = top_ + "\\outside";
    ASSERT_EQ(CreateDirectoryPath((outside + "\\Inner").c_str()), 1);
    touch(outside + "\\Inner\\v.db");
    if (!plantUnixLink(outside, at("Linked")))
        GTEST_SKIP() << "links can only be planted under Wine";
    made_ = "Known=1\r\nCount=1\r\n1=Linked\\Inner\r\n";
    record("[Files]\r\na.dll=a.dll\r\n");
    touch(at("a.dll"));
    g_setup.fullRemoval = 1;
    BoxAnswerer answer;
    EXPECT_EQ(uninstRemoveFiles(), 0);
    EXPECT_EQ(boxLines(answer.boxes()),
              std::vector<std::string>{std::string(kFileCaption) + ": " + at("Linked") +
                                       " is a link or junction: the setup deletes nothing through it!" +
                                       kNothingDeleted});
    EXPECT_TRUE(isFile(at("a.dll")) && isFile(g_setup.prevInstallIni));
    EXPECT_TRUE(isFile(outside + "\\Inner\\v.db"));
    removeUnixLink(at("Linked"));
}

// A full removal that cannot take the whole directory names the first entry
// that stays, with its error, and fails; the rest went.
TEST_F(Uninstall, FullRemovalNamesWhatStays)
{
    record("[Files]\r\na.dll=a.dll\r\n");
    touch(at("a.dll"));
    ASSERT_TRUE(CreateDirectoryA(at("Data").c_str(), 0));
    touch(at("Data\\user.cfg"));
    touch(at("Data\\log.txt"));
    HANDLE held = CreateFileA(at("Data\\log.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                              OPEN_EXISTING, 0, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    for (int english : {1, 0}) {
        g_setup.english = english;
        g_setup.fullRemoval = 1;
        BoxAnswerer answer;
        EXPECT_EQ(uninstRemoveFiles(), 0);
        auto seen = answer.boxes();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text, (english ? "Cannot remove '" : "Невозможно удалить '") + at("Data\\log.txt") +
                                    (english ? "' - error 32" : "' - ошибка 32"));
        EXPECT_TRUE(isFile(at("Data\\log.txt")));
        EXPECT_FALSE(isFile(at("Data\\user.cfg")));
        EXPECT_FALSE(isFile(at("a.dll")));
        record("[Files]\r\na.dll=a.dll\r\n");
    }
    CloseHandle(held);
}

// A link or junction on the way to a listed file, or at the installation
// directory itself, would send the deletion elsewhere: the step stops before
// its first deletion. One elsewhere inside survives full removal, and so
// does what it points at.
TEST_F(Uninstall, LinksAreNeverFollowed)
{
    std::string outside = top_ + "\\outside";
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), 0));
    touch(outside + "\\v.dll");
    if (!plantUnixLink(outside, at("Sub\\Linked")))
        GTEST_SKIP() << "links can only be planted under Wine";
    ASSERT_TRUE(plantUnixLink(base_, top_ + "\\alias"));
    touch(at("first.dll"));
    record("[Files]\r\nfirst.dll=first.dll\r\nv.dll=v.dll\r\n[v.dll]\r\nDir=Sub\\Linked\r\n");
    {
        BoxAnswerer answer;
        EXPECT_EQ(uninstRemoveFiles(), 0);
        EXPECT_EQ(boxLines(answer.boxes()),
                  std::vector<std::string>{std::string(kFileCaption) + ": " + at("Sub\\Linked") +
                                           " is a link or junction: the setup deletes nothing through it!" +
                                           kNothingDeleted});
    }
    useBase(top_ + "\\alias");
    record("[Files]\r\nfirst.dll=first.dll\r\n");
    {
        BoxAnswerer answer;
        g_setup.fullRemoval = 1;
        EXPECT_EQ(uninstRemoveFiles(), 0);
        EXPECT_EQ(boxLines(answer.boxes()),
                  std::vector<std::string>{std::string(kFileCaption) + ": " + top_ + "\\alias" +
                                           " is a link or junction: the setup deletes nothing through it!" +
                                           kNothingDeleted});
    }
    EXPECT_TRUE(isFile(at("first.dll")));
    EXPECT_TRUE(isFile(outside + "\\v.dll"));

    removeUnixLink(top_ + "\\alias");
    // Full removal: the link inside goes as a link (Windows) or stays (Wine
    // can only reach its target, and it is named as what stays); what it
    // points at stays either way.
    useBase(base_);
    record("[Files]\r\nfirst.dll=first.dll\r\n");
    g_setup.fullRemoval = 1;
    BoxAnswerer answer;
    EXPECT_EQ(uninstRemoveFiles(), 0);
    EXPECT_EQ(boxLines(answer.boxes()),
              std::vector<std::string>{std::string(kFileCaption) + ": Cannot remove '" + at("Sub\\Linked") +
                                       "' - error 1920"});
    EXPECT_FALSE(isFile(at("first.dll")));
    EXPECT_FALSE(isFile(g_setup.prevInstallIni));
    EXPECT_TRUE(isFile(outside + "\\v.dll"));
    removeUnixLink(at("Sub\\Linked"));
}

// A listed file that is itself a link or junction stops the removal before
// anything is deleted: the files listed before it stay, and so does what it
// points at. Wine reports no reparse point for a link to a file; it opens
// only as its target.
TEST_F(Uninstall, ListedLinkStopsTheRemovalBeforeAnyDeletion)
{
    std::string outside = top_ + "\\outside";
    ASSERT_TRUE(CreateDirectoryA(outside.c_str(), 0));
    touch(outside + "\\victim.dll");
    if (!plantUnixLink(outside + "\\victim.dll", at("Sub\\file.dll")))
        GTEST_SKIP() << "links can only be planted under Wine";
    ASSERT_TRUE(plantUnixLink(outside, at("dir.dll")));
    const std::vector<std::string> before = {"a.dll", "b.dll", "Sub\\c.dll"};
    for (const std::string& name : before)
        touch(at(name));
    for (const char* link : {"Sub\\file.dll", "dir.dll"}) {
        std::string name = strrchr(link, '\\') ? strrchr(link, '\\') + 1 : link;
        record("[Files]\r\na.dll=a.dll\r\nb.dll=b.dll\r\nc.dll=c.dll\r\n" + name + "=" + name +
               "\r\nz.dll=z.dll\r\n[c.dll]\r\nDir=Sub\r\n[file.dll]\r\nDir=Sub\r\n");
        BoxAnswerer answer;
        EXPECT_EQ(setupUninstall(), 0) << link;
        EXPECT_EQ(boxLines(answer.boxes()),
                  std::vector<std::string>{std::string(kFileCaption) + ": " + at(link) +
                                           " is a link or junction: the setup deletes nothing through it!" +
                                           kNothingDeleted});
        for (const std::string& name : before)
            EXPECT_TRUE(isFile(at(name))) << name;
        EXPECT_TRUE(isFile(g_setup.prevInstallIni));
        EXPECT_TRUE(isFile(outside + "\\victim.dll"));
    }
    removeUnixLink(at("Sub\\file.dll"));
    removeUnixLink(at("dir.dll"));
}

// The Start Menu folder to remove is the first part of the path of the last
// shortcut entry that makes one; each such entry overwrites it.
class UninstallStartMenu : public Uninstall {
protected:
    void SetUp() override
    {
        Uninstall::SetUp();
        char path[MAX_PATH];
        ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(0, CSIDL_PROGRAMS, 0, 0, path)));
        programs_ = std::string(path) + "\\";
        clean();
        touch(at("tool.exe"));
    }
    void TearDown() override
    {
        clean();
        Uninstall::TearDown();
    }
    void clean()
    {
        for (const char* top : {"QzUn", "QzUnOne", "QzUnTwo", "QzUnTop.lnk", "QzUnRu"}) {
            DeleteTree((programs_ + top).c_str());
            DeleteFileA((programs_ + top).c_str());
        }
    }
    // What stands of ours in the Programs folder, directories with a backslash.
    std::set<std::string> present() const
    {
        std::set<std::string> found;
        for (const char* top : {"QzUn", "QzUnOne", "QzUnTwo", "QzUnRu"}) {
            if (!isDir(programs_ + top))
                continue;
            found.insert(std::string(top) + "\\");
            WIN32_FIND_DATAA entry;
            HANDLE find = FindFirstFileA((programs_ + top + "\\*").c_str(), &entry);
            for (BOOL more = find != INVALID_HANDLE_VALUE; more; more = FindNextFileA(find, &entry))
                if (entry.cFileName[0] != '.')
                    found.insert(std::string(top) + "\\" + entry.cFileName);
            if (find != INVALID_HANDLE_VALUE)
                FindClose(find);
        }
        if (isFile(programs_ + "QzUnTop.lnk"))
            found.insert("QzUnTop.lnk");
        return found;
    }
    // A shortcut of the installation: a shell link to a file inside it.
    bool ours(const std::string& file) { return makeShellLink(file, at("tool.exe")); }
    std::string programs_;
};

TEST_F(UninstallStartMenu, ShortcutsAndTheirFolder)
{
    const char* four = "1=A\r\n2=B\r\n3=C\r\n4=D\r\n[A]\r\nelnk0=QzUn\\A\r\nspf=2\r\n[B]\r\nelnk0=QzUn\\B\r\nspf=2\r\n"
                       "[C]\r\nelnk0=QzUn\\C\r\nspf=2\r\n[D]\r\nelnk0=QzUn\\D\r\nspf=2\r\n";
    const std::string padding = "pad=" + std::string(1020, 'x') + "\r\n"; // the next line lies beyond 1024 bytes
    const struct {
        const char* label;
        std::string section; // [Start Menu] and the shortcut sections
        std::vector<std::string> files;
        int english, removalEnabled;
        DWORD trademark;
        std::set<std::string> left;
    } cases[] = {
        {"four below one folder", four, {"QzUn\\A.lnk", "QzUn\\B.lnk", "QzUn\\C.lnk", "QzUn\\D.lnk"}, 1, 1, 0, {}},
        {"dry run", four, {"QzUn\\A.lnk", "QzUn\\B.lnk"}, 1, 0, 0, {"QzUn\\", "QzUn\\A.lnk", "QzUn\\B.lnk"}},
        {"last entry without a folder",
         "1=A\r\n2=T\r\n[A]\r\nelnk0=QzUn\\A\r\nspf=2\r\n[T]\r\nelnk0=QzUnTop\r\nspf=2\r\n",
         {"QzUn\\A.lnk", "QzUnTop.lnk"}, 1, 1, 0, {"QzUn\\"}},
        {"the last folder counts",
         "1=A\r\n2=B\r\n[A]\r\nelnk0=QzUnOne\\A\r\nspf=2\r\n[B]\r\nelnk0=QzUnTwo\\B\r\nspf=2\r\n",
         {"QzUnOne\\A.lnk", "QzUnTwo\\B.lnk"}, 1, 1, 0, {"QzUnOne\\"}},
        {"entries without a shortcut change nothing",
         "1=A\r\n2=N\r\n3=E\r\n[A]\r\nelnk0=QzUn\\A\r\nspf=2\r\n[N]\r\nelnk0=QzUnTop\r\nspf=-1\r\n"
         "[E]\r\nlnk0=QzUnTop\r\nspf=2\r\n",
         {"QzUn\\A.lnk"}, 1, 1, 0, {}},
        {"Russian names", "1=A\r\n[A]\r\nelnk0=QzUn\\A\r\nlnk0=QzUnRu\\A\r\nspf=2\r\n", {"QzUn\\A.lnk", "QzUnRu\\A.lnk"},
         0, 1, 0, {"QzUn\\", "QzUn\\A.lnk"}},
        {"the recorded trademark", "1=A\r\n[A]\r\nelnk0=QzUnOne\\A\r\nelnk1=QzUn\\A\r\nspf=2\r\n",
         {"QzUn\\A.lnk", "QzUnOne\\A.lnk"}, 1, 1, 1, {"QzUnOne\\", "QzUnOne\\A.lnk"}},
        {"missing shortcuts are gone already", four, {"QzUn\\B.lnk"}, 1, 1, 0, {}},
        {"only 1024 bytes of the section",
         "1=A\r\n" + padding + "2=B\r\n[A]\r\nelnk0=QzUnOne\\A\r\nspf=2\r\n[B]\r\nelnk0=QzUnTwo\\B\r\nspf=2\r\n",
         {"QzUnOne\\A.lnk", "QzUnTwo\\B.lnk"}, 1, 1, 0, {"QzUnTwo\\", "QzUnTwo\\B.lnk"}},
    };
    for (const auto& c : cases) {
        clean();
        for (const std::string& file : c.files) {
            if (file.find('\\') != std::string::npos)
                CreateDirectoryA((programs_ + file.substr(0, file.find('\\'))).c_str(), 0);
            ASSERT_TRUE(ours(programs_ + file)) << file;
        }
        record("[Start Menu]\r\n" + c.section);
        g_setup.english = c.english;
        g_setup.removalEnabled = c.removalEnabled;
        g_setup.trademark = c.trademark;
        BoxAnswerer answer;
        EXPECT_EQ(uninstCleanStartMenu(), 1) << c.label;
        EXPECT_TRUE(answer.boxes().empty()) << c.label;
        EXPECT_EQ(present(), c.left) << c.label;
    }
}

// A shortcut that cannot be deleted is reported and the others still go, and
// the folder that it keeps fails to go; a folder that holds what is not
// ours stays, named. In network mode this machine's Start Menu is not the
// target's.
TEST_F(UninstallStartMenu, FailuresAndNetworkMode)
{
    record("[Start Menu]\r\n1=A\r\n2=B\r\n[A]\r\nelnk0=QzUn\\A\r\nlnk0=QzUn\\A\r\nspf=2\r\n"
           "[B]\r\nelnk0=QzUn\\B\r\nlnk0=QzUn\\B\r\nspf=2\r\n");
    CreateDirectoryA((programs_ + "QzUn").c_str(), 0);
    ASSERT_TRUE(ours(programs_ + "QzUn\\A.lnk"));
    ASSERT_TRUE(ours(programs_ + "QzUn\\B.lnk"));
    touch(programs_ + "QzUn\\Mine.lnk");
    g_setup.networkMode = 1;
    EXPECT_EQ(uninstCleanStartMenu(), 1);
    EXPECT_EQ(present().size(), 4u);
    g_setup.networkMode = 0;
    DeleteFileA((programs_ + "QzUn\\Mine.lnk").c_str());
    // Held without delete sharing: it reads as ours, and cannot be deleted.
    HANDLE held = CreateFileA((programs_ + "QzUn\\A.lnk").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0,
                              OPEN_EXISTING, 0, 0);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    {
        BoxAnswerer answer;
        EXPECT_EQ(uninstCleanStartMenu(), 0);
        EXPECT_EQ(boxLines(answer.boxes()), (std::vector<std::string>{
                                             std::string(kCleanupCaption) + ": Error deleting Start Menu item QzUn\\A (32)",
                                             std::string(kCleanupCaption) +
                                                 ": Error deleting Start Menu directory QzUn (145)"}));
    }
    CloseHandle(held);
    EXPECT_EQ(present(), (std::set<std::string>{"QzUn\\", "QzUn\\A.lnk"}));
    touch(programs_ + "QzUn\\Mine.lnk");
    g_setup.english = 0;
    BoxAnswerer answer;
    EXPECT_EQ(uninstCleanStartMenu(), 1);
    EXPECT_EQ(boxLines(answer.boxes()),
              std::vector<std::string>{"Очистка Старт-меню: Подкаталог StartMenu QzUn оставлен: он содержит Mine.lnk, "
                                       "не принадлежащий установке."});
    EXPECT_EQ(present(), (std::set<std::string>{"QzUn\\", "QzUn\\Mine.lnk"}));
}

// Every Start Menu item is checked before the removal deletes anything: its
// folder one of the allowed, its name below it, no link on the way. A
// refusal names the item and leaves files, shortcuts and folder in place.
TEST_F(UninstallStartMenu, ItemsCheckedBeforeAnyDeletion)
{
    touch(at("a.dll"));
    std::string elsewhere = top_ + "\\elsewhere";
    ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), 0));
    touch(elsewhere + "\\tool.exe");
    const char* ok = "[A]\r\nelnk0=QzUn\\A\r\nspf=2\r\n";
    const std::string nothing = "\nNothing has been removed.";
    const struct {
        const char* label;
        std::string items; // [Start Menu] lines, then the sections besides [A]
        void (*plant)(const std::string& folder, const std::string& elsewhere);
        std::string message; // after the caption
    } cases[] = {
        {"system32", "1=A\r\n2=S\r\n[S]\r\nelnk0=QzUn\\S\r\nspf=37\r\n", 0,
         "The Start Menu item QzUn\\S names the special folder 37, which is no Start Menu, Programs, Desktop or "
         "Startup folder." + nothing},
        {"a name that climbs", "1=A\r\n2=S\r\n[S]\r\nelnk0=QzUn\\..\\..\\S\r\nspf=2\r\n", 0,
         "The Start Menu item QzUn\\..\\..\\S does not name a shortcut inside its folder." + nothing},
    };
    for (const auto& c : cases) {
        clean();
        std::string folder = programs_ + "QzUn\\";
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), 0));
        ASSERT_TRUE(ours(folder + "A.lnk"));
        if (c.plant)
            c.plant(folder, elsewhere);
        std::set<std::string> there = present();
        record("[Start Menu]\r\n" + c.items + ok + "[Files]\r\na.dll=a.dll\r\n");
        BoxAnswerer answer;
        EXPECT_EQ(setupUninstall(), 0) << c.label;
        EXPECT_EQ(boxLines(answer.boxes()), std::vector<std::string>{std::string(kCleanupCaption) + ": " + c.message})
            << c.label;
        EXPECT_EQ(present(), there) << c.label;
        EXPECT_TRUE(isFile(at("a.dll")) && isFile(g_setup.prevInstallIni)) << c.label;
    }
    // A link on the way to an item: QzUn stands for another folder.
    clean();
    if (plantUnixLink(elsewhere, programs_ + "QzUn")) {
        ASSERT_TRUE(ours(elsewhere + "\\A.lnk"));
        record(std::string("[Start Menu]\r\n1=A\r\n") + ok + "[Files]\r\na.dll=a.dll\r\n");
        BoxAnswerer answer;
        EXPECT_EQ(setupUninstall(), 0);
        EXPECT_EQ(boxLines(answer.boxes()),
                  std::vector<std::string>{std::string(kCleanupCaption) + ": " + programs_ + "QzUn" +
                                           " is a link or junction: the setup deletes nothing through it!" + nothing});
        EXPECT_TRUE(isFile(elsewhere + "\\A.lnk") && isFile(at("a.dll")));
        removeUnixLink(programs_ + "QzUn");
    }
}

// A folder to remove that holds what is not the installation's: the
// installation's shortcuts go, the folder stays with the rest, named (box
// and log), and the removal completes.
TEST_F(UninstallStartMenu, FolderWithWhatIsNotOursStays)
{
    std::string elsewhere = top_ + "\\elsewhere";
    ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), 0));
    touch(elsewhere + "\\tool.exe");
    const char* ok = "[A]\r\nelnk0=QzUn\\A\r\nspf=2\r\n";
    const struct {
        const char* label;
        std::string items; // [Start Menu] lines, then the sections besides [A]
        void (*plant)(const std::string& folder, const std::string& elsewhere);
        std::vector<std::string> messages; // after the caption
        std::set<std::string> left;
    } cases[] = {
        {"a user's shortcut in the folder", "1=A\r\n",
         [](const std::string& folder, const std::string&) { touch(folder + "Mine.lnk"); },
         {"The Start Menu folder QzUn stays: it holds Mine.lnk, which is not the installation's."},
         {"QzUn\\", "QzUn\\Mine.lnk"}},
        {"a folder in the folder", "1=A\r\n",
         [](const std::string& folder, const std::string&) { CreateDirectoryA((folder + "Sub").c_str(), 0); },
         {"The Start Menu folder QzUn stays: it holds Sub, which is not the installation's."},
         {"QzUn\\", "QzUn\\Sub"}},
        {"a listed shortcut pointing elsewhere", "1=A\r\n2=B\r\n[B]\r\nelnk0=QzUn\\B\r\nspf=2\r\n",
         [](const std::string& folder, const std::string& elsewhere) {
             makeShellLink(folder + "B.lnk", elsewhere + "\\tool.exe");
         },
         {"", "The Start Menu folder QzUn stays: it holds B.lnk, which is not the installation's."},
         {"QzUn\\", "QzUn\\B.lnk"}},
    };
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0), ERROR_SUCCESS);
    strcpy(g_setup.regBasePath, "QzUnForeign");
    for (const auto& c : cases) {
        clean();
        touch(at("a.dll"));
        RegSetValueExA(key, "QzUnForeign", 0, REG_SZ, (const BYTE*)"x", 2);
        std::string folder = programs_ + "QzUn\\";
        ASSERT_TRUE(CreateDirectoryA(folder.c_str(), 0));
        ASSERT_TRUE(ours(folder + "A.lnk"));
        c.plant(folder, elsewhere);
        record("[Start Menu]\r\n" + c.items + ok + "[Files]\r\na.dll=a.dll\r\n");
        BoxAnswerer answer;
        EXPECT_EQ(setupUninstall(), 1) << c.label;
        std::vector<std::string> expected;
        for (const std::string& message : c.messages)
            expected.push_back(std::string(kCleanupCaption) + ": " +
                               (message.empty() ? "The Start Menu item " + folder + "B.lnk stays: it points to " +
                                                      elsewhere + "\\tool.exe, outside the installation directory " +
                                                      g_setup.prevInstallDir + "."
                                                : message));
        EXPECT_EQ(boxLines(answer.boxes()), expected) << c.label;
        EXPECT_EQ(present(), c.left) << c.label;
        EXPECT_FALSE(isFile(at("a.dll")) || isFile(g_setup.prevInstallIni)) << c.label;
    }
    RegCloseKey(key);
}

// Someone else's shortcut at an item's name outside the folder to remove
// stays, with a note naming it and its target, and the removal completes.
TEST_F(UninstallStartMenu, ForeignShortcutStaysWithANote)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0), ERROR_SUCCESS);
    strcpy(g_setup.regBasePath, "QzUnForeign");
    RegSetValueExA(key, "QzUnForeign", 0, REG_SZ, (const BYTE*)"x", 2);
    touch(at("a.dll"));
    std::string victim = programs_ + "QzUnTop.lnk", elsewhere = top_ + "\\elsewhere.exe";
    touch(elsewhere);
    ASSERT_TRUE(makeShellLink(victim, elsewhere));
    char target[SETUP_PATH_SIZE];
    ASSERT_EQ(shcShortcutOwner(victim.c_str(), g_setup.prevInstallDir, target), SHC_FOREIGN);
    ASSERT_TRUE(CreateDirectoryA((programs_ + "QzUn").c_str(), 0));
    ASSERT_TRUE(ours(programs_ + "QzUn\\A.lnk"));
    record("[Start Menu]\r\n0=T\r\n1=A\r\n[T]\r\nelnk0=QzUnTop\r\nspf=2\r\n[A]\r\nelnk0=QzUn\\A\r\nspf=2\r\n"
           "[Files]\r\na.dll=a.dll\r\n");
    {
        BoxAnswerer answer;
        EXPECT_EQ(setupUninstall(), 1);
        EXPECT_EQ(boxLines(answer.boxes()),
                  std::vector<std::string>{std::string(kCleanupCaption) + ": The Start Menu item " + victim +
                                           " stays: it points to " + target + ", outside the installation directory " +
                                           g_setup.prevInstallDir + "."});
    }
    EXPECT_EQ(present(), std::set<std::string>{"QzUnTop.lnk"});
    EXPECT_FALSE(isFile(at("a.dll")));
    // A file at the name that is no shell link, in Russian.
    DeleteFileA(victim.c_str());
    touch(victim);
    g_setup.english = 0;
    record("[Start Menu]\r\n0=T\r\n[T]\r\nlnk0=QzUnTop\r\nspf=2\r\n");
    BoxAnswerer answer;
    EXPECT_EQ(uninstCleanStartMenu(), 1);
    EXPECT_EQ(boxLines(answer.boxes()),
              std::vector<std::string>{std::string("Очистка Старт-меню: Пункт StartMenu ") + victim +
                                       " оставлен: его нельзя прочесть как ярлык в каталог установки " +
                                       g_setup.prevInstallDir + "."});
    EXPECT_TRUE(isFile(victim));
    RegDeleteValueA(key, "QzUnForeign");
    RegCloseKey(key);
}

// Listed services that are installed go, a stopped one without a stop
// request; one that is not installed, or a line without a name, is passed
// over without a message. A dry run deletes none.
TEST_F(Uninstall, ServicesOfTheRecord)
{
    ASSERT_EQ(setupOpenServiceManager(), 1);
    SC_HANDLE created = CreateServiceA(g_setup.scManager, "QzUnStopped", "QzUnStopped", SERVICE_ALL_ACCESS,
                                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                       at("none.exe").c_str(), 0, 0, 0, 0, 0);
    ASSERT_TRUE(created);
    CloseServiceHandle(created);
    record("[ISvcs]\r\nmissing=1\r\nstopped=1\r\nnameless=1\r\n"
           "[Svc.missing]\r\nn=QzUnMissing\r\n[Svc.stopped]\r\nn=QzUnStopped\r\n[Svc.nameless]\r\nbin=x.exe\r\n");
    BoxAnswerer answer;
    g_setup.removalEnabled = 0;
    EXPECT_EQ(uninstRemoveServices(), 1);
    EXPECT_EQ(setupSvcExistsByName("QzUnStopped"), 1);
    g_setup.removalEnabled = 1;
    EXPECT_EQ(uninstRemoveServices(), 1);
    EXPECT_EQ(setupSvcExistsByName("QzUnStopped"), 0);
    record("[Info]\r\nCprt=0\r\n");
    EXPECT_EQ(uninstRemoveServices(), 1);
    EXPECT_TRUE(answer.boxes().empty());
}

// A listed service whose program lies outside the installation directory is
// another program's: the removal is refused before anything is removed (in
// a dry run too), naming it and its program; the installation's own listed
// before it stays as well. A listed name that cannot be opened is passed over.
TEST_F(Uninstall, ServiceOfAnotherProgramRefusesTheRemoval)
{
    ASSERT_EQ(setupOpenServiceManager(), 1);
    const std::string foreign = top_ + "\\inst2\\victim.exe"; // beside the installation, not in it
    const struct {
        const char* name;
        std::string binary;
    } made[] = {{"QzUnOwn", at("Sub\\own.exe")}, {"QzUnVictim", foreign}};
    for (const auto& m : made) {
        SC_HANDLE created = CreateServiceA(g_setup.scManager, m.name, m.name, SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                                           m.binary.c_str(), 0, 0, 0, 0, 0);
        ASSERT_TRUE(created) << m.name;
        CloseServiceHandle(created);
    }
    record("[Info]\r\nCprt=0\r\n[ISvcs]\r\nbad=1\r\nown=1\r\nvictim=1\r\n[Svc.bad]\r\nn=Qz\\Un\r\n"
           "[Svc.own]\r\nn=QzUnOwn\r\n[Svc.victim]\r\nn=QzUnVictim\r\n[Files]\r\na.dll=a.dll\r\n");
    touch(at("a.dll"));
    for (int removalEnabled : {0, 1}) {
        g_setup.removalEnabled = removalEnabled;
        for (int english : {1, 0}) {
            g_setup.english = english;
            BoxAnswerer answer;
            EXPECT_EQ(setupUninstall(), 0);
            EXPECT_EQ(boxLines(answer.boxes()),
                      std::vector<std::string>{formatted(
                          english ? "Uninstall: The service %s that the installation lists is not one of this "
                                    "product's: its program is %s.\nThe removal is refused; nothing has been removed."
                                  : "Деинсталляция: Служба %s из списка установки не относится к этому продукту: её "
                                    "программа %s.\nДеинсталляция отклонена, ничего не удалено.",
                          "QzUnVictim", foreign.c_str())});
            EXPECT_EQ(setupSvcExistsByName("QzUnOwn"), 1);
            EXPECT_EQ(setupSvcExistsByName("QzUnVictim"), 1);
            EXPECT_TRUE(isFile(at("a.dll")) && isFile(g_setup.prevInstallIni));
        }
    }
    g_setup.english = 1;
    // Without it in the list, the installation's own goes.
    record("[ISvcs]\r\nown=1\r\n[Svc.own]\r\nn=QzUnOwn\r\n");
    BoxAnswerer answer;
    EXPECT_EQ(uninstCheckServices(), 1);
    EXPECT_EQ(uninstRemoveServices(), 1);
    EXPECT_EQ(setupSvcExistsByName("QzUnOwn"), 0);
    // Behind the check, the removal's own operations refuse it as well.
    record("[ISvcs]\r\nvictim=1\r\n[Svc.victim]\r\nn=QzUnVictim\r\n");
    EXPECT_EQ(uninstRemoveServices(), 0);
    EXPECT_EQ(setupSvcExistsByName("QzUnVictim"), 1);
    ASSERT_EQ(answer.boxes().size(), 1u);
    EXPECT_EQ(answer.boxes()[0].text, formatted("setupRemoveService(): Service '%s' is not one of the product's: its "
                                                "program is %s!",
                                                "QzUnVictim", foreign.c_str()));
    SC_HANDLE victim = OpenServiceA(g_setup.scManager, "QzUnVictim", SERVICE_ALL_ACCESS);
    ASSERT_TRUE(victim);
    DeleteService(victim);
    CloseServiceHandle(victim);
}

// What the removal does with an installed service of its list: the record's
// names elsewhere refuse it; the setup's own names (no sound record) go when
// their program lies in the registered directory and stay when it lies
// elsewhere, but not when it cannot be read.
TEST(UninstallServiceVerdict, RecordAndOwnTable)
{
    const struct {
        int fromRecord, ours, binaryKnown, verdict;
    } cases[] = {
        {1, 1, 1, UNINST_SVC_REMOVE}, {1, 0, 0, UNINST_SVC_PASS},   {1, -1, 1, UNINST_SVC_REFUSE},
        {1, -1, 0, UNINST_SVC_REFUSE}, {0, 1, 1, UNINST_SVC_REMOVE}, {0, 0, 0, UNINST_SVC_PASS},
        {0, -1, 1, UNINST_SVC_PASS},   {0, -1, 0, UNINST_SVC_REFUSE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uninstServiceVerdict(c.fromRecord, c.ours, c.binaryKnown), c.verdict)
            << c.fromRecord << " " << c.ours << " " << c.binaryKnown;
}

// The installed record is gone (the directory deleted by hand) or holds no
// section: the setup's own description names the services. Its one whose
// program lies in the registered directory goes though the program is gone;
// its name registered by another program elsewhere stays; the removal ends well.
TEST_F(Uninstall, WithoutARecordTheSetupsOwnServicesGo)
{
    ASSERT_EQ(setupOpenServiceManager(), 1);
    const std::string elsewhere = top_ + "\\inst2\\other.exe";
    const std::string description = top_ + "\\velmserv.ini";
    ASSERT_TRUE(writeDescription(description.c_str(), "[ISvcs]\r\nown=1\r\nelse=1\r\n[Svc.own]\r\nn=QzUnOwn\r\n"
                                                      "[Svc.else]\r\nn=QzUnElse\r\n"));
    lstrcpyA(g_setup.descriptionIni, description.c_str());
    auto make = [](const char* name, const std::string& binary) {
        SC_HANDLE created = CreateServiceA(g_setup.scManager, name, name, SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                           SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, binary.c_str(), 0, 0, 0, 0, 0);
        CloseServiceHandle(created);
        return created != 0;
    };
    for (const char* damage : {"", "no section here\r\n"}) {
        DeleteFileA(g_setup.prevInstallIni);
        if (damage[0]) {
            ASSERT_TRUE(writeDescription(g_setup.prevInstallIni, damage));
        }
        ASSERT_TRUE(make("QzUnOwn", at("Sub\\gone.exe")));
        ASSERT_TRUE(make("QzUnElse", elsewhere));
        {
            BoxAnswerer answer;
            EXPECT_EQ(setupUninstall(), 1) << damage;
        }
        EXPECT_EQ(setupSvcExistsByName("QzUnOwn"), 0) << damage;
        EXPECT_EQ(setupSvcExistsByName("QzUnElse"), 1) << damage;
        dropService("QzUnElse");
        dropService("QzUnOwn");
    }
    // A sound record is the list: a service that it does not name is not the removal's.
    record("[Info]\r\nCprt=0\r\n");
    ASSERT_TRUE(make("QzUnOwn", at("Sub\\gone.exe")));
    BoxAnswerer answer;
    EXPECT_EQ(uninstCheckServices(), 1);
    EXPECT_EQ(uninstRemoveServices(), 1);
    EXPECT_EQ(setupSvcExistsByName("QzUnOwn"), 1);
    dropService("QzUnOwn");
}

// The registration value goes and its key stays; a value or key that is
// not there is reported, and the step has no result to fail with.
TEST_F(Uninstall, RegistrationValue)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key, "QzUnTest", 0, REG_SZ, (const BYTE*)"C:\\x\\", 6), ERROR_SUCCESS);
    strcpy(g_setup.regBasePath, "QzUnTest");
    auto valuePresent = [&] { return RegQueryValueExA(key, "QzUnTest", 0, 0, 0, 0) == ERROR_SUCCESS; };
    BoxAnswerer answer;
    g_setup.removalEnabled = 0;
    uninstCleanRegistry();
    EXPECT_TRUE(valuePresent());
    g_setup.removalEnabled = 1;
    uninstCleanRegistry();
    EXPECT_FALSE(valuePresent());
    EXPECT_TRUE(answer.boxes().empty());
    RegCloseKey(key);
    uninstCleanRegistry();
    g_setup.english = 0;
    uninstCleanRegistry();
    g_setup.registryRoot = HKEY_CURRENT_USER; // which has no such key
    uninstCleanRegistry();
    EXPECT_EQ(boxLines(answer.boxes()),
              (std::vector<std::string>{
                  std::string(kCleanupCaption) + ": Cannot delete registry value HKLM\\Software\\Tamrelco\\QzUnTest (2)",
                  "Очистка Старт-меню: Невозможно удалить значение из реестра HKLM\\Software\\Tamrelco\\QzUnTest (2)",
                  "Очистка Старт-меню: Невозможно открыть ключ реестра HKLM\\Software\\Tamrelco (2)"}));
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, KEY_READ, &key), ERROR_SUCCESS);
    RegCloseKey(key);
}

// The removal keeps a journal: cut after its n-th file (the next file held,
// so that the step stops there, then left as a kill leaves it), the next
// start puts back the files byte for byte, the record, the registration
// value and the service with its start type; no kept file stays.
TEST_F(Uninstall, RemovalCutAfterItsNthFileIsRolledBack)
{
    const std::string journalDir = top_ + "\\journal\\";
    const char* files[] = {"a.dll", "Sub\\b.dll", "c.dll"};
    const char* kService = "QzUnJournaled";
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0), ERROR_SUCCESS);
    strcpy(g_setup.regBasePath, "QzUnJournaled");
    const std::string text = "[Files]\r\na.dll=a.dll\r\nb.dll=b.dll\r\nc.dll=c.dll\r\n[b.dll]\r\nDir=Sub\r\n"
                             "[ISvcs]\r\nj=1\r\n[Svc.j]\r\nn=QzUnJournaled\r\n";
    ASSERT_EQ(setupOpenServiceManager(), 1);
    for (int cut = 0; cut <= 3; cut++) {
        record(text);
        for (const char* name : files) {
            touch(at(name));
            std::string bytes = std::string("bytes of ") + name + std::string("\0\r\n", 3);
            HANDLE h = CreateFileA(at(name).c_str(), GENERIC_WRITE, 0, 0, CREATE_ALWAYS, 0, 0);
            DWORD written = 0;
            WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, 0);
            CloseHandle(h);
        }
        SetFileAttributesA(at("c.dll").c_str(), FILE_ATTRIBUTE_READONLY);
        const std::string ini = contentOf(g_setup.prevInstallIni);
        SC_HANDLE created = CreateServiceA(g_setup.scManager, kService, "QZ journaled", SERVICE_ALL_ACCESS,
                                           SERVICE_WIN32_OWN_PROCESS, SERVICE_DISABLED, SERVICE_ERROR_NORMAL,
                                           at("Sub\\svc.exe").c_str(), 0, 0, 0, 0, 0);
        ASSERT_TRUE(created) << cut;
        CloseServiceHandle(created);
        ASSERT_EQ(RegSetValueExA(key, "QzUnJournaled", 0, REG_SZ, (const BYTE*)"C:\\x\\", 6), ERROR_SUCCESS);

        ASSERT_EQ(setupJournalBegin(journalDir.c_str(), 1), 1);
        HANDLE held = cut < 3 ? CreateFileA(at(files[cut]).c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0)
                              : INVALID_HANDLE_VALUE;
        {
            BoxAnswerer answer;
            EXPECT_EQ(uninstRemoveServices(), 1) << cut;
            EXPECT_EQ(setupSvcExistsByName(kService), 0) << cut;
            EXPECT_EQ(uninstRemoveFiles(), cut == 3 ? 1 : 0) << cut;
            if (cut == 3) {
                uninstCleanRegistry();
                EXPECT_NE(RegQueryValueExA(key, "QzUnJournaled", 0, 0, 0, 0), ERROR_SUCCESS);
                EXPECT_FALSE(isFile(g_setup.prevInstallIni));
            }
            for (int i = 0; i < cut; i++)
                EXPECT_FALSE(isFile(at(files[i]))) << cut << " " << files[i];
        }
        if (held != INVALID_HANDLE_VALUE)
            CloseHandle(held);
        setupJournalClose(); // as a kill leaves it

        BoxAnswerer answer;
        int found = 0;
        JournalRestored restored = {};
        EXPECT_EQ(setupJournalRecover(journalDir.c_str(), &found, &restored), 1) << cut;
        EXPECT_EQ(found, 1) << cut;
        EXPECT_EQ(restored.files, (unsigned)cut + (cut == 3)) << cut << ": the files moved aside, the record";
        EXPECT_EQ(restored.services, 1u) << cut;
        EXPECT_TRUE(answer.boxes().empty()) << cut;
        for (const char* name : files)
            EXPECT_EQ(contentOf(at(name)), std::string("bytes of ") + name + std::string("\0\r\n", 3)) << cut;
        EXPECT_EQ(GetFileAttributesA(at("c.dll").c_str()) & FILE_ATTRIBUTE_READONLY, (DWORD)FILE_ATTRIBUTE_READONLY);
        EXPECT_EQ(contentOf(g_setup.prevInstallIni), ini) << cut;
        EXPECT_EQ(namesIn(base_), (std::vector<std::string>{"Sub", "a.dll", "c.dll", SETUP_RECORD_CREATED_FILE, "velmserv.ini"}))
            << cut;
        EXPECT_EQ(namesIn(at("Sub")), std::vector<std::string>{"b.dll"}) << cut;
        EXPECT_EQ(RegQueryValueExA(key, "QzUnJournaled", 0, 0, 0, 0), ERROR_SUCCESS) << cut;
        ServiceConfig config = readConfig(kService);
        EXPECT_TRUE(config.found) << cut;
        EXPECT_EQ(config.startType, (DWORD)SERVICE_DISABLED) << cut;
        EXPECT_EQ(lstrcmpiA(config.binaryPath.c_str(), at("Sub\\svc.exe").c_str()), 0) << config.binaryPath;
        EXPECT_EQ(config.displayName, "QZ journaled");
        EXPECT_FALSE(isFile(journalDir + SETUP_JOURNAL_FILE)) << cut;
        SetFileAttributesA(at("c.dll").c_str(), FILE_ATTRIBUTE_NORMAL);
        dropService(kService);
    }
    RegDeleteValueA(key, "QzUnJournaled");
    RegCloseKey(key);
}

// The whole sequence keeps its journal in the Windows directory: a removal
// that completed leaves no kept file (beside the files, in the Start Menu)
// and no journal; one whose file step stops is put back at once, the
// shortcut and its folder too.
TEST_F(Uninstall, SequenceCommitsOrRollsBackItsJournal)
{
    char programs[MAX_PATH], dir[SETUP_PATH_SIZE];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(0, CSIDL_PROGRAMS, 0, 0, programs)));
    ASSERT_TRUE(setupJournalDirectory(dir));
    const std::string journal = std::string(dir) + SETUP_JOURNAL_FILE;
    const std::string folder = std::string(programs) + "\\QzUnJ";
    const std::string shortcut = folder + "\\A.lnk";
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0), ERROR_SUCCESS);
    strcpy(g_setup.regBasePath, "QzUnJSequence");
    auto prepare = [&] {
        record("[Start Menu]\r\n1=A\r\n[A]\r\nelnk0=QzUnJ\\A\r\nspf=2\r\n"
               "[Files]\r\na.dll=a.dll\r\nheld.dll=held.dll\r\n");
        touch(at("a.dll"));
        touch(at("held.dll"));
        CreateDirectoryA(folder.c_str(), 0);
        makeShellLink(shortcut, at("a.dll"));
        RegSetValueExA(key, "QzUnJSequence", 0, REG_SZ, (const BYTE*)"x", 2);
    };
    auto noKeptFile = [&] {
        for (const std::string& in : {base_, std::string(programs), folder})
            for (const std::string& name : namesIn(in))
                if (name.compare(0, 3, "~qz") == 0)
                    return false;
        return true;
    };
    prepare();
    const std::string link = contentOf(shortcut);
    HANDLE held = CreateFileA(at("held.dll").c_str(), GENERIC_READ, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    {
        BoxAnswerer answer;
        EXPECT_EQ(setupUninstall(), 0);
        EXPECT_EQ(boxLines(answer.boxes()), std::vector<std::string>{std::string(kFileCaption) + ": Cannot delete file '" +
                                                                  at("held.dll") + "' - error 32"});
    }
    CloseHandle(held);
    EXPECT_TRUE(isFile(at("a.dll")) && isFile(at("held.dll")) && isFile(g_setup.prevInstallIni));
    EXPECT_EQ(contentOf(shortcut), link);
    EXPECT_EQ(RegQueryValueExA(key, "QzUnJSequence", 0, 0, 0, 0), ERROR_SUCCESS);
    EXPECT_TRUE(noKeptFile());
    EXPECT_FALSE(isFile(journal));

    {
        BoxAnswerer answer;
        EXPECT_EQ(setupUninstall(), 1);
        EXPECT_TRUE(answer.boxes().empty());
    }
    EXPECT_FALSE(isFile(at("a.dll")) || isFile(at("held.dll")) || isFile(g_setup.prevInstallIni));
    EXPECT_FALSE(isDir(folder));
    EXPECT_NE(RegQueryValueExA(key, "QzUnJSequence", 0, 0, 0, 0), ERROR_SUCCESS);
    EXPECT_TRUE(noKeptFile());
    EXPECT_FALSE(isFile(journal));
    RegDeleteValueA(key, "QzUnJSequence");
    RegCloseKey(key);
    RemoveDirectoryA(folder.c_str());
}

// The status line's texts as the sequence writes them.
std::vector<std::string>* s_statuses;
WNDPROC s_staticProcedure;
LRESULT CALLBACK recordStatus(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETTEXT && s_statuses)
        s_statuses->push_back((const char*)lParam);
    return CallWindowProcA(s_staticProcedure, window, message, wParam, lParam);
}

// The whole sequence: its status texts in order and the trademark of the
// record; full removal asks first, and No leaves everything in place.
TEST_F(Uninstall, SequenceAndTheFullRemovalQuestion)
{
    char programs[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathA(0, CSIDL_PROGRAMS, 0, 0, programs)));
    std::string shortcut = std::string(programs) + "\\QzUn\\A.lnk";
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SETUP_REG_KEY, 0, 0, 0, KEY_ALL_ACCESS, 0, &key, 0), ERROR_SUCCESS);
    strcpy(g_setup.regBasePath, "QzUnSequence");
    const std::string text = "[Info]\r\nCprt=1\r\n[Start Menu]\r\n1=A\r\n[A]\r\nelnk0=QzUnOne\\A\r\nelnk1=QzUn\\A\r\n"
                             "spf=2\r\n[Files]\r\na.dll=a.dll\r\n";
    auto prepare = [&] {
        record(text);
        touch(at("a.dll"));
        CreateDirectoryA((std::string(programs) + "\\QzUn").c_str(), 0);
        makeShellLink(shortcut, at("a.dll"));
        RegSetValueExA(key, "QzUnSequence", 0, REG_SZ, (const BYTE*)"x", 2);
    };
    auto allThere = [&] {
        return isFile(at("a.dll")) && isFile(g_setup.prevInstallIni) && isFile(shortcut) &&
               RegQueryValueExA(key, "QzUnSequence", 0, 0, 0, 0) == ERROR_SUCCESS;
    };
    HWND status = CreateWindowA("STATIC", "", 0, 0, 0, 100, 20, 0, 0, 0, 0);
    ASSERT_TRUE(status);
    s_staticProcedure = (WNDPROC)SetWindowLongPtrA(status, GWLP_WNDPROC, (LONG_PTR)recordStatus);
    std::vector<std::string> statuses;
    s_statuses = &statuses;
    g_setup.statusLine = status;

    prepare();
    {
        BoxAnswerer answer;
        EXPECT_EQ(setupUninstall(), 1);
        EXPECT_TRUE(answer.boxes().empty());
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"Checking services..", "Removing services..", "Check running progs..",
                                                  "Start menu cleanup..", "File removal..", "Registry cleanup..",
                                                  "Uninstall done."}));
    EXPECT_EQ(g_setup.trademark, 1u);
    EXPECT_FALSE(isFile(at("a.dll")) || isFile(shortcut) || isDir(std::string(programs) + "\\QzUn"));
    EXPECT_NE(RegQueryValueExA(key, "QzUnSequence", 0, 0, 0, 0), ERROR_SUCCESS);
    EXPECT_TRUE(isDir(base_));

    prepare();
    statuses.clear();
    g_setup.fullRemoval = 1;
    {
        BoxAnswerer answer(IDNO);
        EXPECT_EQ(setupUninstall(), 0);
        EXPECT_EQ(boxLines(answer.boxes()),
                  std::vector<std::string>{"Attention!: You are going to perform full romval of software along with "
                                           "user data and configuration. \nIf you didn't back up that data, it can "
                                           "be lost completely.\n\nProceed?"});
    }
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(allThere());
    {
        BoxAnswerer answer(IDYES);
        EXPECT_EQ(setupUninstall(), 1);
        EXPECT_EQ(answer.boxes().size(), 1u);
    }
    EXPECT_FALSE(isDir(base_));
    EXPECT_FALSE(isFile(shortcut));

    g_setup.statusLine = 0;
    s_statuses = 0;
    DestroyWindow(status);
    RegDeleteValueA(key, "QzUnSequence");
    RegCloseKey(key);
    RemoveDirectoryA((std::string(programs) + "\\QzUn").c_str());
}
} // namespace
