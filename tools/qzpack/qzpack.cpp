// qzpack: the product makers' command-line tool for packages. It packs files
// or a tree of sections, lists and verifies packages, and extracts them
// without touching files already in the destination unless told to.
#include "hostfs.h"
#include "package/package.h"
#include <atomic>
#include <functional>
#include <mutex>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {
const size_t kErrorSize = 1024;
const int kMaxJobs = 64;

const char kUsage[] =
    "usage: qzpack create [-j N] PACKAGE FILE...\n"
    "       qzpack sections [-j N] PACKAGE DIR\n"
    "       qzpack list [-r] PACKAGE\n"
    "       qzpack test [-r] [-j N] PACKAGE\n"
    "       qzpack extract [-f] [-j N] PACKAGE DIR\n"
    "       qzpack --help\n"
    "\n"
    "  create    pack the files, in this order, as records named by their file names\n"
    "  sections  pack the plain files of each subdirectory of DIR (in name order) as a\n"
    "            section container, and the sections (in name order) as PACKAGE\n"
    "            (create and sections: plain files below 4 GiB; a link refuses the run)\n"
    "  list      one line per record: decoded and stored size, stored/decoded ratio,\n"
    "            last write time (UTC), attributes, NC and CC (hex), name\n"
    "  test      decode every record and check its sizes and checksums; writes nothing\n"
    "  extract   write every record into DIR (made if missing); on failure none stays\n"
    "\n"
    "  -r    also the records of nested containers (sections), named SECTION/NAME,\n"
    "        read from the decoded data as it comes (nothing written), at most %u deep\n"
    "  -f    replace files in DIR (a link there is replaced, never written through);\n"
    "        without it nothing is extracted if one exists\n"
    "  -j N  create, sections: compress on N threads (1 to 64; default: one per\n"
    "        processor); the package is the same byte for byte with any N\n"
    "        test, extract: N records at a time, each in its own thread (default 1)\n"
    "\n"
    "Record names are in Windows-1251, converted from and to the names here:\n"
    "%s.\n"
    "Exit status: 0 success, 1 damaged package or failed operation, 2 wrong usage.\n";

void printUsage(FILE* to) { fprintf(to, kUsage, (unsigned)LZ_NESTING_MAX, localEncoding()); }

void say(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

void say(const char* format, ...)
{
    fflush(stdout); // keeps listed lines ahead of the message on a shared terminal
    va_list args;
    va_start(args, format);
    fputs("qzpack: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
}

struct Options {
    int recursive, force, help, jobs; // jobs 0: not given
    std::vector<const char*> operands;
};

// 1 when text is a whole number of jobs from 1 to kMaxJobs.
int parseJobs(const char* text, int* jobs)
{
    char* end = 0;
    long n = text && *text ? strtol(text, &end, 10) : 0;
    if (!end || *end || n < 1 || n > kMaxJobs)
        return 0;
    *jobs = (int)n;
    return 1;
}

// 1: parsed; 0: wrong usage (message printed). allowed: the option letters of the command.
int parseOptions(int argc, char** argv, const char* allowed, Options* o)
{
    int ok = 1, operandsOnly = 0;
    for (int i = 2; i < argc && ok; i++) {
        const char* a = argv[i];
        if (operandsOnly || a[0] != '-' || !a[1]) {
            o->operands.push_back(a);
        } else if (!strcmp(a, "--")) {
            operandsOnly = 1;
        } else if (!strcmp(a, "--help")) {
            o->help = 1;
        } else if (a[1] == '-') {
            say("unknown option %s", a);
            ok = 0;
        } else {
            for (const char* p = a + 1; *p && ok; p++) {
                if (*p == 'h') {
                    o->help = 1;
                } else if (!strchr(allowed, *p)) {
                    say("unknown option -%c for %s", *p, argv[1]);
                    ok = 0;
                } else if (*p == 'r') {
                    o->recursive = 1;
                } else if (*p == 'f') {
                    o->force = 1;
                } else if (*p == 'j') { // -j N or -jN
                    const char* value = p[1] ? p + 1 : i + 1 < argc ? argv[++i] : 0;
                    if (!parseJobs(value, &o->jobs)) {
                        say("-j needs a number of jobs from 1 to %d", kMaxJobs);
                        ok = 0;
                    }
                    break;
                }
            }
        }
    }
    return ok;
}

// Record names are converted to their local form wherever the tool shows or
// writes them; a name with none is refused where a file would need it.
int localNameMap(void*, const char* record, char* out, size_t outSize, char* error, size_t errorSize)
{
    std::string local, why;
    if (!toLocalName(record, &local, &why)) {
        lzSetError(error, errorSize, "record %s has no name in %s: %s", shownBytes(record).c_str(), localEncoding(),
                   why.c_str());
        return 0;
    }
    if (local.size() >= outSize) {
        lzSetError(error, errorSize, "record %s: its name is too long here", local.c_str());
        return 0;
    }
    memcpy(out, local.c_str(), local.size() + 1);
    return 1;
}

const LzNameMap kLocalNames = {localNameMap, 0};

// The local form of a record name (or of SECTION/NAME), escaped when it has none.
std::string shownName(const std::string& record)
{
    std::string local, why;
    return toLocalName(record, &local, &why) ? local : shownBytes(record);
}

// Why lzIsBareFileName refuses a record name, for the message.
const char* whyNotBare(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return "empty, . or ..";
    if (name.size() >= LZ_NAME_SIZE)
        return "longer than 259 characters";
    for (unsigned char c : name)
        if (c < 0x20 || strchr("\\/:*?\"<>|", c))
            return "a character that Windows file names cannot hold (\\ / : * ? \" < > | or a control character)";
    if (name.back() == ' ' || name.back() == '.')
        return "a final blank or point, which Windows drops";
    return "a reserved device name of Windows (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$, CONOUT$), "
           "which names a device whatever its extension";
}

// The files (or section containers) that become the records of container
// need names a reader accepts, in Windows-1251, no two alike when case is
// ignored: Windows would extract them into one file. Their record names go
// to *records, NUL-separated as lzPackFilesNamed takes them.
int checkRecordNames(const std::string& container, const std::vector<std::string>& paths, std::string* records)
{
    LzNameSet seen;
    lzNameSetInit(&seen);
    int ok = 1;
    records->clear();
    for (size_t i = 0; ok && i < paths.size(); i++) {
        const std::string& path = paths[i];
        std::string record, why;
        char err[kErrorSize];
        if (!toRecordName(lastComponent(path), &record, &why)) {
            say("%s: the name has no Windows-1251 form, the code page of record names: %s", path.c_str(),
                why.c_str());
            ok = 0;
        } else if (!lzIsBareFileName(record.c_str())) {
            say("%s: no record can have this name: %s", path.c_str(), whyNotBare(record));
            ok = 0;
        } else if (!lzNoteName(&seen, container.c_str(), record.c_str(), &kLocalNames, err, sizeof err)) {
            say("%s: %s", path.c_str(), err);
            ok = 0;
        }
        records->append(record).push_back('\0');
    }
    lzNameSetFree(&seen);
    return ok;
}

// No link becomes a record, wherever it points: the package is to hold what
// the tree holds, and a link out of the tree would pack somebody else's file.
const char kNoLinks[] = "a link; no link is packed, not even one into the tree (put a copy of what it points to in "
                        "its place)";

// A file that becomes a record: a plain file below the format's size limit.
// A missing one is the library's to refuse.
int checkInputFile(const std::string& path)
{
    int kind = entryKind(path);
    uint64_t size = 0;
    if (kind == KIND_LINK) {
        say("%s: %s", path.c_str(), kNoLinks);
        return 0;
    }
    if (kind != KIND_NONE && kind != KIND_FILE) {
        say("%s: not a plain file", path.c_str());
        return 0;
    }
    if (kind == KIND_FILE && fileSize(path, &size) && !lzFitsRecord(size)) {
        say("%s: %s bytes, 4 GiB or more; a record holds at most %u bytes (the format's sizes are 32-bit)",
            path.c_str(), std::to_string((unsigned long long)size).c_str(), (unsigned)LZ_RECORD_SIZE_MAX);
        return 0;
    }
    return 1;
}

int checkPackagePath(const std::string& package)
{
    if (lastComponent(package).empty() || pathKind(package) == KIND_DIR) {
        say("%s: a directory, not a package file", package.c_str());
        return 0;
    }
    return 1;
}

// Threads that pack: as asked, else one per processor.
int packJobs(const Options& o)
{
    unsigned processors = std::thread::hardware_concurrency();
    return o.jobs ? o.jobs : processors < 1 ? 1 : processors > (unsigned)kMaxJobs ? kMaxJobs : (int)processors;
}

// records: the record names checkRecordNames gave, one per file.
int packFiles(const std::string& containerPath, const std::vector<std::string>& files, const std::string& records,
              int jobs)
{
    std::string list;
    for (const std::string& f : files)
        list.append(f).push_back('\0');
    list.push_back('\0');
    char err[kErrorSize];
    int ok = lzPackFilesJobs(containerPath.c_str(), list.c_str(), records.c_str(), jobs, err, sizeof err);
    if (!ok)
        say("%s", err);
    return ok;
}

// Packages are packed in a temporary directory beside their place and moved
// there only when complete: a failure leaves an earlier package as it was,
// and no input is read while the output grows over it.
int makeStaging(const std::string& package, std::string* temp)
{
    std::string parent = parentOf(package);
    if (!makeTempDir(parent, temp)) {
        say("cannot create a temporary directory in %s (%u)", parent.c_str(), lzfLastError());
        return 0;
    }
    return 1;
}

int publish(const std::string& staged, const std::string& package)
{
    if (!replaceFile(staged, package)) {
        say("cannot write %s (%u)", package.c_str(), lzfLastError());
        return 0;
    }
    return 1;
}

// A SOURCE_DATE_EPOCH that is no number refuses a packing before anything is read.
int epochUsable()
{
    char err[256];
    if (lzCheckSourceDateEpoch(err, sizeof err))
        return 1;
    say("%s", err);
    return 0;
}

int cmdCreate(const Options& o)
{
    std::string package = o.operands[0];
    std::vector<std::string> files(o.operands.begin() + 1, o.operands.end());
    if (!epochUsable() || !checkPackagePath(package))
        return 0;
    int inputsOk = 1;
    for (const std::string& f : files)
        inputsOk = checkInputFile(f) && inputsOk; // each refusal said
    if (!inputsOk)
        return 0;
    std::string records;
    if (!checkRecordNames(package, files, &records))
        return 0;
    std::string temp;
    if (!makeStaging(package, &temp))
        return 0;
    std::string staged = joinPath(temp, lastComponent(package));
    int ok = packFiles(staged, files, records, packJobs(o)) && publish(staged, package);
    removeTempTree(temp);
    return ok;
}

int cmdSections(const Options& o)
{
    std::string package = o.operands[0], dir = o.operands[1];
    std::vector<std::string> entries, sections, records; // records: each section's record names
    std::vector<std::vector<std::string>> files;
    std::string sectionRecords;
    if (!epochUsable() || !checkPackagePath(package))
        return 0;
    if (pathKind(dir) != KIND_DIR || !listDirectory(dir, &entries)) {
        say("%s: not a directory that can be read", dir.c_str());
        return 0;
    }
    // Everything is listed and checked before anything is written. A link in
    // DIR or in a section refuses the tree, even one that would be ignored.
    int inputsOk = 1;
    for (const std::string& name : entries) {
        std::string path = joinPath(dir, name);
        int kind = entryKind(path);
        if (kind == KIND_DIR) {
            sections.push_back(path);
        } else if (kind == KIND_LINK) {
            say("%s: %s", path.c_str(), kNoLinks);
            inputsOk = 0;
        } else {
            say("ignoring %s: sections are the subdirectories", path.c_str());
        }
    }
    if (inputsOk && sections.empty()) {
        say("%s: no subdirectories, so no sections", dir.c_str());
        return 0;
    }
    for (const std::string& section : sections) {
        std::vector<std::string> inSection, plain;
        if (!listDirectory(section, &inSection)) {
            say("cannot read directory %s (%u)", section.c_str(), lzfLastError());
            return 0;
        }
        for (const std::string& name : inSection) {
            std::string path = joinPath(section, name);
            int kind = entryKind(path);
            if (kind == KIND_FILE || kind == KIND_LINK)
                inputsOk = checkInputFile(path) && inputsOk;
            else
                say("ignoring %s: a section holds only plain files", path.c_str());
            if (kind == KIND_FILE)
                plain.push_back(path);
        }
        files.push_back(plain);
    }
    if (!inputsOk || !checkRecordNames(package, sections, &sectionRecords))
        return 0;
    for (size_t i = 0; i < sections.size(); i++) {
        records.emplace_back();
        if (!checkRecordNames(lastComponent(sections[i]), files[i], &records.back()))
            return 0;
    }

    // Section containers go to temp/s under their directory's name (the
    // record name), the package to temp/p: the two can never collide. A
    // section's record carries the time the packing began (SOURCE_DATE_EPOCH
    // when set, as the containers' headers do), not that of its temporary file.
    std::string temp;
    if (!makeStaging(package, &temp))
        return 0;
    std::string sectionDir = joinPath(temp, "s"), packageDir = joinPath(temp, "p");
    std::vector<std::string> containers;
    const uint64_t made = lzContainerTime();
    const int jobs = packJobs(o);
    int ok = makeDirectory(sectionDir) && makeDirectory(packageDir);
    if (!ok)
        say("cannot create a temporary directory in %s (%u)", temp.c_str(), lzfLastError());
    for (size_t i = 0; ok && i < sections.size(); i++) {
        containers.push_back(joinPath(sectionDir, lastComponent(sections[i])));
        ok = packFiles(containers.back(), files[i], records[i], jobs);
        if (ok && !setFileTime(containers.back(), made)) {
            say("cannot set the time of %s (%u)", containers.back().c_str(), lzfLastError());
            ok = 0;
        }
        // Its files fit records one by one; together they may not fit one.
        uint64_t size = 0;
        if (ok && fileSize(containers.back(), &size) && !lzFitsRecord(size)) {
            say("%s: the section packs to %s bytes, 4 GiB or more; a record holds at most %u bytes (the format's "
                "sizes are 32-bit)",
                sections[i].c_str(), std::to_string((unsigned long long)size).c_str(), (unsigned)LZ_RECORD_SIZE_MAX);
            ok = 0;
        }
    }
    std::string staged = joinPath(packageDir, lastComponent(package));
    ok = ok && packFiles(staged, containers, sectionRecords, jobs) && publish(staged, package);
    removeTempTree(temp);
    return ok;
}

// out has room for any int in each field, which the compiler cannot rule out.
void formatTime(uint64_t filetime, char out[80])
{
    int64_t seconds = (int64_t)(filetime / 10000000u) - 11644473600LL; // since 1970
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        days--;
    }
    // The civil date of a day count from 1970-01-01 (proleptic Gregorian, eras of 400 years).
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    int64_t dayOfEra = days - era * 146097;
    int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    int64_t monthIndex = (5 * dayOfYear + 2) / 153; // from March
    int day = (int)(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
    int month = (int)(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
    int year = (int)(yearOfEra + era * 400 + (month <= 2));
    snprintf(out, 80, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, (int)(rest / 3600), (int)(rest / 60 % 60),
             (int)(rest % 60));
}

void printListHeader()
{
    printf("%10s %10s %7s  %-19s  %-8s  %-8s  %-8s  %s\n", "decoded", "stored", "ratio", "last write (UTC)", "attr",
           "NC", "CC", "name");
}

void printRecord(const LzRecordHeader& h, const std::string& name)
{
    char when[80], ratio[16] = "      -";
    formatTime(h.lastWriteTime, when);
    if (h.decodedSize)
        snprintf(ratio, sizeof ratio, "%6.1f%%", 100.0 * h.storedSize / h.decodedSize);
    printf("%10u %10u %7s  %s  %08X  %08X  %08X  %s\n", (unsigned)h.decodedSize, (unsigned)h.storedSize, ratio,
           when, (unsigned)h.attributes, (unsigned)h.nc, (unsigned)h.cc, name.c_str());
}

int seekTo(const char* path, LzFile container, int64_t position, char* err)
{
    if (lzfSeek(container, position))
        return 1;
    lzSetError(err, kErrorSize, "Cannot read file %s (%u)", path, lzfLastError());
    return 0;
}

// What a list or test walk has met: records at the top, inside nested containers.
struct Tally {
    int list; // print each record
    unsigned records, nestedRecords;
};

void visitRecord(void* context, const LzRecordHeader& h, const char* holders, unsigned depth)
{
    Tally* t = (Tally*)context;
    if (t->list)
        printRecord(h, shownName(std::string(holders) + h.name));
    (depth ? t->nestedRecords : t->records)++;
}

// The library's walk for a list or a test; -r walks nested containers from
// their decoded data, never through temporary files.
LzWalk makeWalk(int verify, int recursive, Tally* tally)
{
    LzWalk w = {(verify ? LZ_WALK_VERIFY : 0) | (recursive ? LZ_WALK_NESTED : 0), &kLocalNames, visitRecord, tally};
    return w;
}

struct RecordSpan {
    std::string local; // the record's local name (extraction only)
    int64_t at, end;   // the record header, the end of its data
};

// The records of a container from their headers alone, each stream skipped,
// refusing a name that folds like an earlier one's; withLocal: also each
// record's local name, refusing one that has none. 0 on a failure (text in
// err), with the records before it in *spans.
int scanRecords(const char* path, int withLocal, std::vector<RecordSpan>* spans, char* err)
{
    LzFile container = lzOpenContainer(path, err, kErrorSize);
    if (container == LZ_NO_FILE)
        return 0;
    LzNameSet seen;
    lzNameSetInit(&seen);
    int ok = 1;
    for (;;) {
        LzRecordHeader h;
        char local[LZ_PATH_SIZE] = "";
        int64_t at = lzfTell(container);
        int read = lzReadRecordHeader(path, container, &h, err, kErrorSize);
        if (read > 0 && (!lzNoteName(&seen, path, h.name, &kLocalNames, err, kErrorSize) ||
                         (withLocal && !localNameMap(0, h.name, local, sizeof local, err, kErrorSize))))
            read = 0;
        if (read <= 0) {
            ok = read < 0;
            break;
        }
        int64_t end = lzfTell(container) + h.storedSize;
        spans->push_back({local, at, end});
        if (!seekTo(path, container, end, err)) {
            ok = 0;
            break;
        }
    }
    lzNameSetFree(&seen);
    lzfClose(container);
    return ok;
}

// Workers that take the records of one container in turn, each through its
// own handle. After a failure no later record is taken, and the failure
// reported is the first in record order, as one worker alone would meet it.
struct Pool {
    const char* path;
    const std::vector<RecordSpan>* spans;
    std::atomic<size_t> next;
    std::mutex lock;                  // guards what follows
    size_t firstFailed;               // spans->size() while none failed
    std::string failure;              // its text
    std::vector<std::string> written; // extraction: the files written so far
};

void initPool(Pool* p, const char* path, const std::vector<RecordSpan>* spans)
{
    p->path = path;
    p->spans = spans;
    p->next = 0;
    p->firstFailed = spans->size();
}

// The index of the next record to work on; spans->size() when there is none.
size_t takeRecord(Pool* p)
{
    size_t i = p->next++;
    std::lock_guard<std::mutex> hold(p->lock);
    return i < p->firstFailed ? i : p->spans->size();
}

void noteFailure(Pool* p, size_t index, const char* text)
{
    std::lock_guard<std::mutex> hold(p->lock);
    if (index < p->firstFailed) {
        p->firstFailed = index;
        p->failure = text;
    }
}

// Runs work(0) .. work(jobs - 1), the last on this thread; fewer when threads cannot be had.
void runWorkers(int jobs, const std::function<void(int)>& work)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < jobs - 1; t++) {
        try {
            threads.emplace_back(work, t);
        } catch (const std::system_error&) {
            break;
        }
    }
    work(jobs - 1);
    for (std::thread& t : threads)
        t.join();
}

void testWorker(Pool* p, const LzWalk* walk)
{
    char err[kErrorSize] = "";
    LzFile container = lzOpenContainer(p->path, err, sizeof err);
    for (size_t i; (i = takeRecord(p)) < p->spans->size();) {
        int result = 0;
        if (container != LZ_NO_FILE && seekTo(p->path, container, (*p->spans)[i].at, err))
            result = lzWalkRecord(p->path, container, 0, walk, err, kErrorSize);
        if (result < 0) // the scan saw a header here
            lzSetError(err, kErrorSize, "Cannot read file %s (%u)", p->path, lzfLastError());
        if (result != 1)
            noteFailure(p, i, err);
    }
    if (container != LZ_NO_FILE)
        lzfClose(container);
}

// The scan has checked the names of the top records; each worker walks whole
// records, nested ones included, by the same rules as one walk alone.
int testParallel(const char* path, int jobs, int recursive, Tally* total, char* err)
{
    std::vector<RecordSpan> spans;
    // A damaged header ends the scan; the records before it are tested first.
    int scanned = scanRecords(path, 0, &spans, err);
    std::string scanFailure = err;
    Pool pool;
    initPool(&pool, path, &spans);
    std::vector<Tally> tallies(jobs, *total);
    std::vector<LzWalk> walks;
    for (int t = 0; t < jobs; t++)
        walks.push_back(makeWalk(1, recursive, &tallies[t]));
    if (!spans.empty())
        runWorkers(jobs, [&](int t) { testWorker(&pool, &walks[t]); });
    for (const Tally& t : tallies) {
        total->records += t.records;
        total->nestedRecords += t.nestedRecords;
    }
    if (pool.firstFailed < spans.size())
        lzSetError(err, kErrorSize, "%s", pool.failure.c_str());
    else if (!scanned)
        lzSetError(err, kErrorSize, "%s", scanFailure.c_str());
    return pool.firstFailed == spans.size() && scanned;
}

int cmdList(const Options& o)
{
    char err[kErrorSize] = "";
    Tally tally = {1, 0, 0};
    LzWalk walk = makeWalk(0, o.recursive, &tally);
    printListHeader();
    int ok = lzWalkContainer(o.operands[0], &walk, err, sizeof err);
    if (!ok)
        say("%s", err);
    return ok;
}

int cmdTest(const Options& o)
{
    char err[kErrorSize] = "";
    Tally tally = {0, 0, 0};
    LzWalk walk = makeWalk(1, o.recursive, &tally);
    int ok = o.jobs > 1 ? testParallel(o.operands[0], o.jobs, o.recursive, &tally, err)
                        : lzWalkContainer(o.operands[0], &walk, err, sizeof err);
    if (!ok)
        say("%s", err);
    else if (o.recursive)
        printf("%s: %u records and %u nested records, all sound\n", o.operands[0], tally.records,
               tally.nestedRecords);
    else
        printf("%s: %u records, all sound\n", o.operands[0], tally.records);
    return ok;
}

// The extraction's bar on standard error, fed by one or more workers.
struct Progress {
    int64_t total;
    std::atomic<int64_t> done; // container bytes behind the workers
    std::atomic<int> shown;    // percent on the screen, -1 before the first
    std::mutex screen;
};

// One worker's last position. Positions come in 32 bits; differences of
// them stay right past 4 GiB.
struct ProgressSlot {
    Progress* progress;
    uint32_t last;
};

void drawProgress(Progress* p, int percent)
{
    const int width = 40;
    char bar[width + 1];
    for (int i = 0; i < width; i++)
        bar[i] = i < percent * width / 100 ? '#' : '.';
    bar[width] = 0;
    fprintf(stderr, "\rextracting [%s] %3d%%", bar, percent);
    fflush(stderr);
    p->shown = percent;
}

void advanceProgress(Progress* p, uint32_t bytes)
{
    int64_t done = p->done += bytes;
    int percent = p->total > 0 ? (int)(done * 100 / p->total) : 0;
    if (percent > 100)
        percent = 100;
    if (percent != p->shown && p->screen.try_lock()) {
        drawProgress(p, percent);
        p->screen.unlock();
    }
}

void onProgress(void* context, uint32_t position)
{
    ProgressSlot* slot = (ProgressSlot*)context;
    advanceProgress(slot->progress, position - slot->last);
    slot->last = position;
}

void extractWorker(Pool* p, const char* dir, Progress* progress)
{
    char err[kErrorSize] = "";
    LzFile container = lzOpenContainer(p->path, err, sizeof err);
    ProgressSlot slot = {progress, 0};
    for (size_t i; (i = takeRecord(p)) < p->spans->size();) {
        const RecordSpan& span = (*p->spans)[i];
        char out[LZ_PATH_SIZE];
        int result = 0;
        slot.last = (uint32_t)span.at;
        if (container != LZ_NO_FILE && seekTo(p->path, container, span.at, err))
            result = lzReadRecordAs(p->path, container, dir, &kLocalNames, 0, out, err, kErrorSize,
                                    progress ? onProgress : 0, &slot);
        if (result < 0)
            lzSetError(err, kErrorSize, "Cannot read file %s (%u)", p->path, lzfLastError());
        if (result != 1) {
            noteFailure(p, i, err);
            continue;
        }
        if (progress)
            advanceProgress(progress, (uint32_t)span.end - slot.last); // the last block
        std::lock_guard<std::mutex> hold(p->lock);
        p->written.push_back(out);
    }
    if (container != LZ_NO_FILE)
        lzfClose(container);
}

// lzExtractAll with the records shared out to workers; as there, a failure
// takes back every file written.
int extractParallel(const char* path, const char* dir, const std::vector<RecordSpan>& spans, int jobs,
                    Progress* progress, char* err)
{
    Pool pool;
    initPool(&pool, path, &spans);
    if (progress)
        progress->done = spans.front().at;
    runWorkers(jobs, [&](int) { extractWorker(&pool, dir, progress); });
    if (pool.firstFailed == spans.size())
        return 1;
    for (const std::string& file : pool.written)
        lzfDelete(file.c_str());
    lzSetError(err, kErrorSize, "%s", pool.failure.c_str());
    return 0;
}

int cmdExtract(const Options& o)
{
    const char* package = o.operands[0];
    std::string dir = o.operands[1];
    char err[kErrorSize] = "";
    std::vector<RecordSpan> spans;
    // Every header, name and local name is checked before anything is written.
    if (!scanRecords(package, 1, &spans, err)) {
        say("%s", err);
        return 0;
    }
    int kind = pathKind(dir);
    if (kind != KIND_NONE && kind != KIND_DIR) {
        say("%s: not a directory", dir.c_str());
        return 0;
    }
    if (!o.force && kind == KIND_DIR) {
        // A link counts too, even a dangling one: -f replaces it like a file.
        unsigned existing = 0;
        for (const RecordSpan& span : spans) {
            std::string target = joinPath(dir, span.local);
            if (entryExists(target)) {
                say("%s exists", target.c_str());
                existing++;
            }
        }
        if (existing) {
            say("nothing extracted: %u file(s) would be overwritten (-f replaces them)", existing);
            return 0;
        }
    }
    if (kind == KIND_NONE && !makeDirectory(dir)) {
        say("cannot create directory %s (%u)", dir.c_str(), lzfLastError());
        return 0;
    }
    Progress progress;
    progress.total = 0;
    progress.done = 0;
    progress.shown = -1;
    ProgressSlot slot = {&progress, 0};
    int showProgress = stderrIsTerminal(), ok = 0;
    if (showProgress) {
        LzFile f = lzfOpenRead(package, 0);
        progress.total = f != LZ_NO_FILE ? lzfSize(f) : 0;
        if (f != LZ_NO_FILE)
            lzfClose(f);
    }
    if (o.jobs > 1 && spans.size() > 1) { // the scan refused two records that would be one file
        ok = extractParallel(package, dir.c_str(), spans, o.jobs, showProgress ? &progress : 0, err);
    } else {
        char* written = lzExtractAllAs(package, dir.c_str(), &kLocalNames, err, sizeof err,
                                       showProgress ? onProgress : 0, &slot);
        ok = written != 0;
        free(written);
    }
    if (showProgress) {
        if (ok)
            drawProgress(&progress, 100);
        fputc('\n', stderr);
    }
    if (!ok) {
        say("%s", err);
        if (kind == KIND_NONE)
            removeDirectory(dir); // made here and left empty
    }
    return ok;
}

struct Command {
    const char* name;
    const char* options;
    size_t minOperands, maxOperands;
    int (*run)(const Options&);
};

const Command kCommands[] = {
    {"create", "j", 2, (size_t)-1, cmdCreate},
    {"sections", "j", 2, 2, cmdSections},
    {"list", "r", 1, 1, cmdList},
    {"test", "rj", 1, 1, cmdTest},
    {"extract", "fj", 2, 2, cmdExtract},
};
} // namespace

int main(int argc, char** argv)
{
    initNames();
    if (argc >= 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
        printUsage(stdout);
        return 0;
    }
    const Command* command = 0;
    for (const Command& c : kCommands)
        if (argc >= 2 && !strcmp(argv[1], c.name))
            command = &c;
    if (!command) {
        if (argc >= 2)
            say("unknown command %s", argv[1]);
        printUsage(stderr);
        return 2;
    }
    Options o = {0, 0, 0, 0, {}};
    if (!parseOptions(argc, argv, command->options, &o)) {
        printUsage(stderr);
        return 2;
    }
    if (o.help) {
        printUsage(stdout);
        return 0;
    }
    if (o.operands.size() < command->minOperands || o.operands.size() > command->maxOperands) {
        say("%s: wrong number of arguments", command->name);
        printUsage(stderr);
        return 2;
    }
    if (!lzLibraryMatches()) {
        say("the compression library does not match this program");
        return 1;
    }
    return command->run(o) ? 0 : 1;
}
