// -verify: the installation on the target against what this setup would
// install there: every file of the installed record against the size and
// checksum that the package's record of it holds, the services as the
// manager holds them, the registry value and the record, the Start Menu
// shortcuts. It reads and changes nothing but its own unpack directory;
// every difference goes to the log, and without -silent into one box.
#include "wizard/wizard.h"
#include "wizard/verify.h"
#include "description/description.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/paths.h"
#include "engine/engine.h"
#include "engine/journal.h"
#include "engine/shortcuts.h"
#include "engine/unpack.h"
#include "package/checksum.h"
#include "package/package.h"
#include "uninstall/uninstall.h"
#include <objbase.h>
#include <stdlib.h>
#include <string.h>

namespace {
// Returns 1 so that a caller can append a difference and count it in one expression: `return
// add(...)` for a check that reports at most one, `n += add(...)` for one that may report several.
// The count therefore goes up by one with each text handed to the list.
int add(TextList* out, const char* text)
{
    setupTextListAdd(out, text);
    return 1;
}

// Letter case is ignored, as Windows does with file names. A file that placeFiles could put
// nowhere has the target "?", so no full path finds it. Returns 0 when the package has nothing for
// the path; the callers treat that as a case of its own.
const VerifyPackageFile* packageFileAt(const VerifyFacts* f, const char* path)
{
    for (int i = 0; i < f->fileCount; i++)
        if (!lstrcmpiA(f->files[i].target, path))
            return &f->files[i];
    return 0;
}

// A component counts as installed when it cannot be left out, or when one of
// its files stands at its place.
int componentInstalled(const VerifyFacts* f, int component)
{
    // The range is tested before the array is read, so -1 (no component matched) and an empty
    // table both count as installed. Files of unknown ownership are then compared instead of being
    // passed over.
    if (component < 0 || component >= f->componentCount || !f->selectable[component])
        return 1;
    // Anything but absent is enough, so a file that is there but cannot be read also shows that
    // its component was installed.
    for (int i = 0; i < f->fileCount; i++)
        if (f->files[i].component == component && f->files[i].found.presence != VERIFY_ABSENT)
            return 1;
    return 0;
}

// An item that points at path (a service's program, a shortcut's target) is
// made when a component installed brings that file, or it stands there.
int itemExpected(const VerifyFacts* f, const char* path)
{
    // A path that the package does not bring gives no reason to leave the item out, so it is
    // expected. That includes the empty program path of a service whose path could not be built.
    const VerifyPackageFile* file = packageFileAt(f, path);
    return !file || file->found.presence != VERIFY_ABSENT || componentInstalled(f, file->component);
}

// Reports at most one difference for a file; each test relies on the ones before it. A missing
// file is reported only if its component counts as installed: of a selectable component with three
// files, one missing beside two present is a difference, but with all three missing the component
// was left out and nothing is said.
int fileDifference(const VerifyFacts* f, const char* path, TextList* out)
{
    const VerifyPackageFile* file = packageFileAt(f, path);
    if (!file)
        return add(out, setupFormat(Localized("%s: the installation record lists it, this setup's package has no such file",
                                              "%s: запись об установке называет его, в пакете этой программы установки "
                                              "такого файла нет"),
                                    path));
    if (!componentInstalled(f, file->component))
        return 0;
    const VerifyRead& r = file->found;
    if (r.presence == VERIFY_ABSENT)
        return add(out, setupFormat(Localized("%s: missing", "%s: отсутствует"), path));
    if (r.presence == VERIFY_UNREADABLE)
        return add(out, setupFormat(Localized("%s: cannot be read as a file (%u)", "%s: не читается как файл (%u)"),
                                    path, (unsigned)r.error));
    // The setup writes these record files itself, so their contents need not equal the package's
    // copy. The test stands after the presence checks because a missing or unreadable one must
    // still be reported.
    if (file->written)
        return 0; // the record's values are compared instead
    // Size goes before checksum: it makes the plainer message, and the checksums are then compared
    // only for files of equal length.
    if (r.size != file->size)
        return add(out, setupFormat(Localized("%s: %u bytes, the package's file %u bytes",
                                              "%s: %u байт, файл пакета %u байт"),
                                    path, (unsigned)r.size, (unsigned)file->size));
    if (r.sum != file->sum)
        return add(out, setupFormat(Localized("%s: changed: its checksum is %08X, the package's %08X",
                                              "%s: изменён: его контрольная сумма %08X, в пакете %08X"),
                                    path, (unsigned)r.sum, (unsigned)file->sum));
    return 0;
}

// A multi-string as "a, b" for a message (cut to size).
void listText(const char* list, char* text, size_t size)
{
    text[0] = 0;
    // The list is a run of zero-terminated names closed by an empty one; a null list is taken as
    // empty.
    for (const char* p = list; p && *p; p += strlen(p) + 1) {
        // The 3 covers the ", " and the final zero. With a 256-byte buffer and 250 characters
        // used, a name of 2 characters still goes in (255), while one of 3 ends the list (256).
        size_t used = strlen(text);
        if (used + strlen(p) + 3 >= size)
            break;
        wsprintfA(text + used, used ? ", %s" : "%s", p);
    }
    // An empty list gets a word of its own, so that the message does not read "depends on"
    // followed by a gap.
    if (!text[0])
        lstrcpynA(text, Localized("nothing", "ничего"), (int)size);
}

// Each name of a in b, letter case aside.
int everyNameIn(const char* a, const char* b)
{
    // This tests one direction only; the caller asks both ways round to learn whether two lists
    // hold the same names. Order and repeats do not matter. An empty or null a gives 1, and a name
    // in a against an empty b gives 0.
    for (const char* p = a; p && *p; p += strlen(p) + 1) {
        int found = 0;
        for (const char* q = b; q && *q && !found; q += strlen(q) + 1)
            found = !lstrcmpiA(p, q);
        if (!found)
            return 0;
    }
    return 1;
}

// A service that is missing or unreadable yields one difference and ends there, since nothing of
// its configuration can be compared. Otherwise program, start type and dependencies are checked
// independently, so one service can add up to three.
int serviceDifferences(const VerifyFacts* f, const VerifyService* s, TextList* out)
{
    // A service whose program belongs to a component that was left out is not expected, so its
    // absence is no difference.
    if (!itemExpected(f, s->program))
        return 0;
    if (s->installed == 0)
        return add(out, setupFormat(Localized("service %s: not installed", "служба %s: не установлена"), s->name));
    if (s->installed < 0)
        return add(out, setupFormat(Localized("service %s: its configuration cannot be read",
                                              "служба %s: её настройки не читаются"),
                                    s->name));
    int n = 0;
    // When readServices could not build the wanted command line it left "?" here, which shows up
    // as a difference from the real path.
    if (lstrcmpiA(s->found.binaryPath, s->binary))
        n += add(out, setupFormat(Localized("service %s: its program is %s, this setup installs %s",
                                            "служба %s: её программа %s, эта программа установки ставит %s"),
                                  s->name, s->found.binaryPath, s->binary));
    if ((int)s->found.startType != s->startType)
        n += add(out, setupFormat(Localized("service %s: start type %u, this setup sets %d",
                                            "служба %s: тип запуска %u, эта программа установки задаёт %d"),
                                  s->name, (unsigned)s->found.startType, s->startType));
    // A size of 0 or 1 has no room for a name beside its terminator, so it is treated as no
    // dependencies at all.
    const char* held = s->found.dependenciesSize > 1 ? s->found.dependencies : 0;
    // Both directions are needed: the first call finds a dependency that the service has too many,
    // the second one that it lacks.
    if (!everyNameIn(held, s->dependencies) || !everyNameIn(s->dependencies, held)) {
        char found[256], wanted[256];
        listText(held, found, sizeof found);
        listText(s->dependencies, wanted, sizeof wanted);
        n += add(out, setupFormat(Localized("service %s: depends on %s, this setup sets %s",
                                            "служба %s: зависит от %s, эта программа установки задаёт %s"),
                                  s->name, found, wanted));
    }
    return n;
}

// Gives at most one difference. The state is tested before the targets are compared, because
// s->found holds a target only when the shortcut could be read.
int shortcutDifference(const VerifyFacts* f, const VerifyShortcut* s, TextList* out)
{
    if (!itemExpected(f, s->target))
        return 0;
    // Missing and unreadable are kept apart: in the first case nothing stands at the place, in the
    // second something does but gave no target.
    if (s->state == VERIFY_LINK_MISSING)
        return add(out, setupFormat(Localized("shortcut %s: missing", "ярлык %s: отсутствует"), s->file));
    if (s->state == VERIFY_LINK_UNREADABLE)
        return add(out, setupFormat(Localized("shortcut %s: cannot be read as a shortcut",
                                              "ярлык %s: не читается как ярлык"),
                                    s->file));
    if (lstrcmpiA(s->found, s->target))
        return add(out, setupFormat(Localized("shortcut %s: points to %s, this setup to %s",
                                              "ярлык %s: указывает на %s, эта программа установки - на %s"),
                                    s->file, s->found, s->target));
    return 0;
}

// The three values are compared independently, so an older installation can give a line for the
// version and another for the data version. Both are held against the same packed package version.
int recordDifferences(const VerifyFacts* f, TextList* out)
{
    int n = 0;
    DWORD p = f->packageVersion;
    // The high word is the part before the dot and the low word the part after it: 0x00020005 is
    // shown as 2.5.
    if (f->recordVersion != p)
        n += add(out, setupFormat(Localized("the installed version is %u.%u, this setup's %u.%u",
                                            "установлена версия %u.%u, у этой программы установки %u.%u"),
                                  HIWORD(f->recordVersion), LOWORD(f->recordVersion), HIWORD(p), LOWORD(p)));
    if (f->dataVersion != p)
        n += add(out, setupFormat(Localized("the data version of Data\\Main\\brimlet.ini is %08X, this setup writes %08X",
                                            "версия данных в Data\\Main\\brimlet.ini %08X, эта программа установки "
                                            "записывает %08X"),
                                  (unsigned)f->dataVersion, (unsigned)p));
    // Trademarks are plain numbers here; a record whose trademark was not read as this setup's
    // shows as made for another.
    if (f->recordTrademark != f->trademark)
        n += add(out, setupFormat(Localized("the installation was made for trademark %u, this setup is for %u",
                                            "установка сделана для торговой марки %u, эта программа установки - для %u"),
                                  (unsigned)f->recordTrademark, (unsigned)f->trademark));
    return n;
}
} // namespace

// Judges only the facts already gathered and reads nothing from the machine itself. It appends one
// text per difference and returns their number. The order matters: without an installation
// directory or a record there is nothing to compare, so those two cases return early.
int verifyDifferences(const VerifyFacts* f, TextList* out)
{
    int n = 0;
    // A leftover journal does not end the comparison: the installation behind it is still
    // compared, and this line, being first, explains differences that follow from a half-finished
    // run.
    if (f->journal)
        n += add(out, setupFormat(Localized("the journal %s of a setup run that did not end is there: the "
                                            "installation may be half changed (the next run that changes it "
                                            "undoes the journal first)",
                                            "есть журнал %s незавершённого запуска программы установки: установка "
                                            "может быть изменена наполовину (следующий запуск, меняющий её, "
                                            "сначала отменит журнал)"),
                                  f->journal));
    if (!f->installDir)
        return n + add(out, Localized("nothing is installed: the product's registry value is not there",
                                      "ничего не установлено: значения реестра продукта нет"));
    if (!f->recordFound)
        return n + add(out, setupFormat(Localized("nothing is installed: the registry value names %s, which holds no "
                                                  "installation record",
                                                  "ничего не установлено: значение реестра указывает на %s, где нет "
                                                  "записи об установке"),
                                        f->installDir));
    n += recordDifferences(f, out);
    // A null list is reported here and the loop below then does nothing, while the services and
    // shortcuts are still compared.
    if (!f->recordFiles)
        n += add(out, Localized("the installation record's list of files cannot be read",
                                "список файлов записи об установке не читается"));
    // The record's list leads, not the package's: each path that the record names is looked up
    // among the package's files.
    for (const char* path = f->recordFiles; path && *path; path += strlen(path) + 1)
        n += fileDifference(f, path, out);
    for (int i = 0; i < f->serviceCount; i++)
        n += serviceDifferences(f, &f->services[i], out);
    for (int i = 0; i < f->shortcutCount; i++)
        n += shortcutDifference(f, &f->shortcuts[i], out);
    return n;
}

namespace {
// What the verification gathers from the package and the target.
struct Gathered {
    // The files and sections arrays run in parallel: index i in both means the same package file,
    // and they grow together. guiRunVerify frees the heap blocks of this struct; the facts given
    // to verifyDifferences only point into them, so they must live until the result has been told.
    VerifyPackageFile* files;
    int fileCount, fileSpace;
    char (*sections)[LZ_NAME_SIZE]; // each file's section, for its component
    int* selectable;
    VerifyService services[SETUP_MAX_SERVICES];
    VerifyShortcut* shortcuts;
    int shortcutCount;
    char* recordFiles;
    // VerifyFacts::journal points into this buffer when a journal is found, so it belongs to the
    // struct and not to the function that fills it.
    char journal[SETUP_PATH_SIZE];
};

// Each file record of a section container: its name, size and checksum.
void noteRecord(void* context, const LzRecordHeader& header, const char* holders, unsigned depth)
{
    Gathered* g = (Gathered*)context;
    // Only records one level down are taken, the files inside a section; other depths of the
    // nested walk are ignored.
    if (depth != 1)
        return;
    // The space starts at 64 entries and doubles from there: 64, 128, 256.
    if (g->fileCount == g->fileSpace) {
        int space = g->fileSpace ? g->fileSpace * 2 : 64;
        VerifyPackageFile* files = (VerifyPackageFile*)realloc(g->files, space * sizeof *files);
        char(*sections)[LZ_NAME_SIZE] = (char(*)[LZ_NAME_SIZE])realloc(g->sections, space * sizeof *sections);
        // A block that realloc has moved makes the old pointer invalid, so each success is stored
        // at once, even if the other array failed to grow. fileSpace rises only when both have,
        // which keeps it true for the smaller of the two.
        if (files)
            g->files = files;
        if (sections)
            g->sections = sections;
        if (!files || !sections)
            return;
        g->fileSpace = space;
    }
    VerifyPackageFile* file = &g->files[g->fileCount];
    memset(file, 0, sizeof *file);
    lstrcpynA(file->target, header.name, sizeof file->target); // the name until its target is known
    // The decoded size is the one to keep, since it is compared with the length of the unpacked
    // file on the target.
    file->size = header.decodedSize;
    file->sum = header.nc;
    // The first part of holders names the section. For "main/sub", strcspn gives 4, and the 1
    // added makes room for the zero, so "main" is copied.
    lstrcpynA(g->sections[g->fileCount], holders, (int)strcspn(holders, "/") + 1);
    g->fileCount++;
}

// The package written into the unpack directory is walked for its files'
// records before it is unpacked as every run unpacks it.
int unpackNoting(Gathered* g)
{
    // The walk opens server.pkf in the unpack directory, so the package has to be written there
    // first.
    if (!setupWritePackageFile())
        return 0;
    char package[SETUP_PATH_SIZE + 16], error[256];
    wsprintfA(package, "%s\\server.pkf", g_setup.unpackDir);
    // g travels as the walk's context and comes back to noteRecord, which fills the file list.
    LzWalk walk = {LZ_WALK_NESTED, 0, noteRecord, g};
    if (!lzWalkContainer(package, &walk, error, sizeof error)) {
        ReportError(setupFormat(Localized("Error extracting section files to %s,\ncheck space on destination drive\n[%s].",
                                          "Ошибка извлечения файлов секций в каталог %s,\nпроверьте место на диске "
                                          "назначения\n[%s]."),
                                g_setup.unpackDir, error));
        return 0;
    }
    // The sections are unpacked only if the package was extracted; a failure of either makes the
    // whole function return 0.
    return setupExtractPackage() && setupUnpackSections();
}

// A file as it stands, read without following a link at its place.
void readFile(const char* path, VerifyRead* r)
{
    memset(r, 0, sizeof *r);
    // Full sharing lets the open succeed while another program, such as a running service, holds
    // the file open for writing or deletion.
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                              OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, 0);
    if (file == INVALID_HANDLE_VALUE) {
        r->error = GetLastError();
        // A missing file and a missing directory on the way to it both mean absent. Any other
        // error leaves open that something is there, so it counts as unreadable and the code is
        // kept for the message.
        r->presence = r->error == ERROR_FILE_NOT_FOUND || r->error == ERROR_PATH_NOT_FOUND ? VERIFY_ABSENT
                                                                                            : VERIFY_UNREADABLE;
        return;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // Unreadable is assumed until the handle proves to be an ordinary file; the branches below
    // only add the reason.
    r->presence = VERIFY_UNREADABLE;
    if (!GetFileInformationByHandle(file, &info))
        r->error = GetLastError();
    else if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        r->error = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? ERROR_DIRECTORY : ERROR_CANT_ACCESS_FILE;
    else
        r->presence = VERIFY_PRESENT;
    // Static to keep 64 KB off the stack. The buffer is shared by all calls, so this function must
    // not run on two threads at once.
    static unsigned char block[65536];
    DWORD got = 0;
    // The loop is entered only for an ordinary file. Checksum and size build up from the zeros set
    // by memset, block by block; a read that returns no bytes marks the end.
    while (r->presence == VERIFY_PRESENT && ReadFile(file, block, sizeof block, &got, 0) && got) {
        r->sum = lzChecksum(r->sum, block, got);
        r->size += got;
    }
    CloseHandle(file);
}

// The package's files at the places this setup puts them in dir.
void placeFiles(Gathered* g, const char* dir)
{
    // Turns the bare names noted by noteRecord into full target paths and reads what stands there.
    // It needs the component table loaded, because the section name leads to the component and the
    // component to the target.
    for (int i = 0; i < g->fileCount; i++) {
        VerifyPackageFile* file = &g->files[i];
        char name[LZ_NAME_SIZE], target[SETUP_PATH_SIZE] = "";
        // The name is copied out because file->target is about to be overwritten with the path
        // worked out from it.
        lstrcpynA(name, file->target, sizeof name);
        file->component = -1;
        for (int c = 0; c < g_setup.componentCount; c++)
            if (!lstrcmpiA(g_setup.components[c].name, g->sections[i]))
                file->component = c;
        // The component test comes first, so that the table is never indexed with -1.
        if (file->component < 0 || !setupCopyTargetOf(dir, &g_setup.components[file->component],
                                                       g_setup.descriptionIni, name, target)) {
            strcpy(file->target, "?"); // the copy step puts it nowhere
            // Absent, so that a file with no place cannot make its component look installed.
            file->found.presence = VERIFY_ABSENT;
            continue;
        }
        strcpy(file->target, target);
        // setupRecordFile is asked for r = 0, 1, 2 and so on until it returns null. One match is
        // enough to mark the file as written by the setup.
        for (int r = 0; setupRecordFile(r); r++) {
            char record[SETUP_PATH_SIZE];
            file->written |= PathJoin(record, sizeof record, dir, setupRecordFile(r), 0) && !lstrcmpiA(record, target);
        }
        readFile(target, &file->found);
    }
}

// Fills g->services from the front and returns how many were filled. Table entries without a
// description or name, or with start type -1, are skipped and leave no gap.
int readServices(Gathered* g, const char* dir)
{
    int n = 0;
    for (const ServiceTableEntry& e : g_setup.serviceTable) {
        const ServiceDescription* d = e.description;
        if (!d || !d->name || e.startType == -1)
            continue;
        VerifyService* s = &g->services[n++];
        memset(s, 0, sizeof *s);
        s->name = d->name;
        s->startType = e.startType;
        // Only the pointer is kept, so the service table must stay unchanged until the comparison
        // is done.
        s->dependencies = e.dependencies;
        char programDir[SETUP_PATH_SIZE];
        // Any step that fails, from the check of the names to the building of the command line,
        // leaves "?" as the wanted command. The service stays in the list and is still looked up
        // below.
        if (!setupServiceFilesInside(d->exeName, d->exeSubDir) ||
            !PathJoin(programDir, sizeof programDir, dir, d->exeSubDir ? d->exeSubDir : "", 1) ||
            !PathJoin(s->program, sizeof s->program, programDir, d->exeName, 0) ||
            !setupServiceBinaryPath(d, dir, s->binary))
            lstrcpynA(s->binary, "?", sizeof s->binary);
        // Three outcomes: 1 when the configuration was read, -1 when the service exists but its
        // configuration could not be read, 0 when there is no such service. The second question is
        // asked only after the first has failed.
        s->installed = setupReadServiceConfig(d->name, &s->found) ? 1 : setupSvcExistsByName(d->name) ? -1 : 0;
    }
    return n;
}

// The Start Menu items of the description (none in network mode, where the
// setup makes none), each with the target of its file.
void readShortcuts(Gathered* g, const char* dir)
{
    if (g_setup.networkMode)
        return;
    // Receives the lines as a run of zero-terminated strings; the first byte is cleared so that
    // the loops find an empty list if nothing is written.
    char lines[1024];
    lines[0] = 0;
    shcReadStartMenu(g_setup.descriptionIni, lines, sizeof lines);
    int count = 0;
    for (const char* line = lines; *line; line += strlen(line) + 1)
        count++;
    // The count is an upper limit, as some lines may be passed over. One extra entry keeps the
    // request above zero, and if the allocation fails the loop below does not run.
    g->shortcuts = (VerifyShortcut*)calloc(count + 1, sizeof *g->shortcuts);
    for (const char* line = lines; g->shortcuts && *line; line += strlen(line) + 1) {
        char key[128];
        const char* section = setupSplitIniLine(line, key);
        ShcItem item;
        if (!section)
            continue;
        shcReadShortcut(g_setup.descriptionIni, section, &item);
        // The slot is claimed only by the increment at the end of the loop, so an item that is
        // passed over leaves it to the next one.
        VerifyShortcut* s = &g->shortcuts[g->shortcutCount];
        size_t folderLength;
        // The order counts: the item's folder and path are checked before the file name is built
        // from them, and the target must stay below the installation directory before it is joined
        // to it.
        if (item.csidl == -1 || !item.path[0] || !shcFolderAllowed(item.csidl) ||
            !shcItemFile(item.path, item.csidl, s->file, &folderLength) || !RelativeStaysBelow(item.target) ||
            !PathJoin(s->target, sizeof s->target, dir, item.target, 0))
            continue;
        int owner = shcShortcutOwner(s->file, dir, s->found);
        // shcShortcutOwner leaves the shortcut's target in s->found. A shortcut that exists but
        // gave an empty target is the unreadable case.
        s->state = owner == SHC_MISSING ? VERIFY_LINK_MISSING : s->found[0] ? VERIFY_LINK_READ : VERIFY_LINK_UNREADABLE;
        g->shortcutCount++;
    }
}

// The record's versions and trademark, as a later run reads them.
void readRecord(VerifyFacts* f, const char* dir)
{
    char path[SETUP_PATH_SIZE], text[64];
    // The path built here is used again for the trademark, which is why that is read before path
    // is reused for the second record file.
    f->recordFound = PathJoin(path, sizeof path, dir, setupRecordFile(0), 0) &&
                     setupReadInstalledVersion(path, &f->recordVersion);
    f->recordTrademark = f->recordFound ? setupReadRecordTrademark(path) : 0;
    // Cleared first, so that a path that cannot be built gives the data version 0.
    text[0] = 0;
    if (PathJoin(path, sizeof path, dir, setupRecordFile(1), 0))
        GetPrivateProfileStringA("Main", "Version", "", text, sizeof text, path);
    // The value is written in hexadecimal: "00020005" becomes 0x00020005, the same packing as the
    // package version it is compared with.
    f->dataVersion = strtoul(text, 0, 16);
}

// The journal of a run that did not end, where the start-up would have found it.
const char* journalLeft(char path[SETUP_PATH_SIZE])
{
    // Only the journal's existence is tested; it is neither opened nor undone. The result is the
    // caller's own buffer or null, so it is valid as long as that buffer.
    char dir[SETUP_PATH_SIZE];
    return setupJournalDirectory(dir) && PathJoin(path, SETUP_PATH_SIZE, dir, SETUP_JOURNAL_FILE, 0) &&
                   GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES
               ? path
               : 0;
}

// The differences in the log, and without -silent in one box (its first
// lines, when they do not all fit).
void tell(const TextList* differences, int count)
{
    char text[SETUP_MESSAGE_CHARS + 1];
    const char* caption = Localized("Verification of the installation", "Проверка установки");
    if (!count) {
        setupLog("verify: the installation matches this setup");
        lstrcpynA(text, Localized("The installation matches this setup.", "Установка соответствует этой программе "
                                                                           "установки."),
                  sizeof text);
    } else {
        wsprintfA(text, Localized("The installation differs from this setup in %d points:",
                                  "Установка отличается от этой программы установки в %d местах:"),
                  count);
        size_t used = strlen(text);
        int shown = 0;
        for (const char* d = differences->text; d && *d; d += strlen(d) + 1) {
            setupLog("verify: differs: %s", d);
            // The 80 bytes held back leave room for the line break and the closing line with the
            // total. A text too long for the box is skipped there but has already gone to the log,
            // and a shorter one after it may still be shown.
            if (used + strlen(d) + 80 < sizeof text) {
                used += wsprintfA(text + used, "\n%s", d);
                shown++;
            }
        }
        // Added only when something was left out of the box, so that its reader knows to look in
        // the log.
        if (shown < count)
            wsprintfA(text + used, Localized("\n... (%d in all, the log names each)", "\n... (всего %d, каждое "
                                                                                     "названо в протоколе)"),
                      count);
        setupLog("verify: %d differences", count);
    }
    if (!g_setup.unattended)
        ShowBox(text, caption, MB_OK | (count ? MB_ICONWARNING : MB_ICONINFORMATION), BOX_UNOWNED);
}
} // namespace

// Gathers first and judges afterwards: journal, package files, installation, record, then files,
// services and shortcuts, all put into VerifyFacts for verifyDifferences. Returns 0 for a match,
// one exit code for differences and another if the package could not be unpacked.
int guiRunVerify()
{
    CoInitialize(0); // the shortcuts are read through the shell
    g_setup.ownerWindow = 0;
    Gathered g;
    // Zeroed so that the early return and the end of the function can free each pointer, whether
    // or not it was ever allocated.
    memset(&g, 0, sizeof g);
    VerifyFacts f;
    memset(&f, 0, sizeof f);
    f.journal = journalLeft(g.journal);
    if (!unpackNoting(&g)) {
        free(g.files);
        free(g.sections);
        return SETUP_EXIT_UNPACK_FAILED;
    }
    setupReadRegBasePath();
    if (setupFindPrevInstallation()) {
        f.installDir = g_setup.prevInstallDir;
        setupLog("verify: the installation in %s against the package's version %u.%u", f.installDir,
                 (unsigned)HIWORD(g_setup.packageVersion), (unsigned)LOWORD(g_setup.packageVersion));
        readRecord(&f, f.installDir);
    }
    // Without a record verifyDifferences stops before it looks at files, services or shortcuts, so
    // none of them are gathered.
    if (f.recordFound) {
        setupReadServices(g_setup.descriptionIni);
        setupLoadComponents();
        g.selectable = (int*)calloc(g_setup.componentCount + 1, sizeof(int));
        for (int c = 0; g.selectable && c < g_setup.componentCount; c++)
            g.selectable[c] = g_setup.components[c].selectable;
        placeFiles(&g, f.installDir);
        char base[SETUP_PATH_SIZE];
        lstrcpynA(base, f.installDir, sizeof base);
        base[strlen(base) - 1] = 0; // without its final backslash
        g.recordFiles = uninstListFiles(g_setup.prevInstallIni, base);
        f.recordFiles = g.recordFiles;
        f.files = g.files;
        f.fileCount = g.fileCount;
        f.selectable = g.selectable;
        // If the array could not be allocated the count is 0, and componentInstalled then takes
        // each component as installed without touching the null pointer.
        f.componentCount = g.selectable ? g_setup.componentCount : 0;
        f.services = g.services;
        f.serviceCount = readServices(&g, f.installDir);
        readShortcuts(&g, f.installDir);
        f.shortcuts = g.shortcuts;
        f.shortcutCount = g.shortcutCount;
    }
    f.packageVersion = g_setup.packageVersion;
    f.trademark = g_setup.trademark;
    TextList differences = {0, 0, 0};
    setupTextListStart(&differences);
    int count = verifyDifferences(&f, &differences);
    tell(&differences, count);
    // Freed only after tell, because the list's text is what it logs and shows.
    free(differences.text);
    free(g.recordFiles);
    free(g.shortcuts);
    free(g.selectable);
    free(g.sections);
    free(g.files);
    return count ? SETUP_EXIT_VERIFY_DIFFERS : 0;
}
