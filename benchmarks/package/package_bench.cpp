// Throughput of the package library next to lzop in the same run: pack, test,
// extract and list of a corpus copied from this machine's files, and the two
// checksums against their byte-by-byte forms and zlib's crc32().
#include "package/checksum.h"
#include "package/package.h"
#include <zlib.h>

#include <algorithm>
#include <errno.h>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sched.h>
#include <set>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

// Times this project's packing, checking, extracting and listing against tar and lzop on files
// copied from the machine. Started with --run, main does a single library operation and exits;
// otherwise it builds a Variant, whose names and paths the contender functions read, and passes it
// to runVariant. That function hands tables of contenders to measure and measureCalls, which time
// them in turn and fill one Sample per row. Packing comes first because the test, extract and list
// steps read the archives it leaves. Tree packing and checksums are measured separately, and the
// ratio lines with goals collect in a Verdicts printed at the end.
extern char** environ;

namespace fs = std::filesystem;

namespace {
const double kMB = 1e6; // figures are in MB = 10^6 bytes, GB = 10^9 bytes
const uint64_t kManyFileMax = 4ull << 20;   // per file, many-files corpus
const uint64_t kLargeFileMin = 8ull << 20;  // per file, few-large-files corpus
const uint64_t kLargeFileMax = 40ull << 20;
const size_t kChecksumBuffer = 64u << 20;

// Shared by the library calls made in this process, each of which is handed the buffer for its
// message. Print it right after a failing call, before another call can replace the text.
char g_error[1024];

struct Source {
    std::string path;
    uint64_t size;
    uint64_t hash; // selection order: deterministic, but mixes the folders
};

// Filled in stages: main sets title, dir and corpus, copyIn adds names and the byte counts, and
// finishCorpus sorts the names and derives the lists and output paths. The contenders rely on all
// of it, so none may run before finishCorpus has succeeded.
struct Variant {
    const char* title;
    std::string dir;      // scratch folder of this variant
    std::string corpus;   // the copied files, flat
    std::vector<std::string> names; // sorted
    uint64_t bytes = 0;
    // Each copied file lands in exactly one of the three kinds, so the file counts add up to
    // names.size() and the byte counts to bytes.
    uint32_t elfFiles = 0, textFiles = 0, otherFiles = 0;
    uint64_t elfBytes = 0, textBytes = 0, otherBytes = 0;
    std::string fileList;  // NUL-separated full paths for lzPackFiles
    std::string listFile;  // that list in a file, for the fresh-process runs
    std::string namesFile; // the same names for tar --null -T
    std::string tarPath, tarAgain, ours, peer, piped, outTar, oursDir, tarDir;
};

// best and median are wall time. cpu belongs to the run that gave best, not to the run with the
// least processor time.
struct Sample {
    double best = 0, median = 0, cpu = 0; // seconds; cpu of the best run
};

// A step returns false to stop the whole benchmark. It sets *cpu only when the work ran in a child
// process; in-process steps leave it alone, and measureCalls then measures the time itself.
typedef bool (*Step)(Variant& v, double* cpu);

struct Contender {
    const char* label;
    Step prepare; // untimed, may be null
    Step run;
};

// The monotonic clock does not jump when the system time is set, so differences between two calls
// are usable as durations. A reading of 2 s and 500000000 ns gives 2.5.
double now()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + t.tv_nsec * 1e-9;
}

// RUSAGE_SELF covers this process with its threads but not its children, so it only suits
// contenders that run in this process. Spawned ones report their own time through spawnWait.
double selfCpu()
{
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Each byte is XORed in and the product wraps modulo 2^64. The loop variable is unsigned char so
// that bytes above 0x7F are not sign-extended into the upper bits, which would make the hash
// depend on the signedness of char.
uint64_t fnv1a(const std::string& s)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// Runs a program with stdin/stdout optionally redirected; its CPU time
// (children included) goes to *cpu. True when it exited with status 0.
bool spawnWait(const std::vector<std::string>& args, const char* in, const char* out, double* cpu)
{
    // These pointers borrow the strings in args, which stay alive for the whole call. The null
    // pushed after them ends the array, as the spawn call requires.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back((char*)a.c_str());
    argv.push_back(0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (in)
        posix_spawn_file_actions_addopen(&actions, 0, in, O_RDONLY, 0);
    // O_TRUNC makes a shorter result replace a longer earlier one completely.
    if (out)
        posix_spawn_file_actions_addopen(&actions, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    // The p form looks the program up in PATH, so callers can name tar or lzop without a folder.
    // The error comes back as the return value rather than in errno, which is why rc goes to
    // strerror.
    int rc = posix_spawnp(&pid, argv[0], &actions, 0, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        fprintf(stderr, "cannot start %s: %s\n", argv[0], strerror(rc));
        return false;
    }
    int status = 0;
    struct rusage u;
    // wait4 reaps exactly this child and returns its resource use, which includes descendants the
    // child itself waited for. That is how a pipeline run by /bin/sh reports the time of both its
    // programs.
    if (wait4(pid, &status, 0, &u) != pid)
        return false;
    if (cpu)
        *cpu = u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
    // A child ended by a signal counts as failed just like one with a nonzero status. The number
    // printed is the raw wait status, so exit code 1 shows as 256.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
        return false;
    }
    return true;
}

bool shell(const std::string& command, double* cpu) { return spawnWait({"/bin/sh", "-c", command}, 0, 0, cpu); }

// An unset or empty variable gives the fallback. Text that does not start with a number parses as
// 0, and an explicit 0 is kept, which is how QZ_BENCH_LARGE=0 switches the second corpus off.
uint64_t envNumber(const char* name, uint64_t fallback)
{
    const char* s = getenv(name);
    return s && *s ? strtoull(s, 0, 10) : fallback;
}

// Gives 0 when the file cannot be examined, the same as for an empty file.
uint64_t fileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (uint64_t)st.st_size : 0;
}

// create_directory returns false when the folder is still there, so a removal that did not
// complete makes this fail instead of letting old files mix with new output. The parent folder
// must already exist.
bool resetDir(const std::string& dir)
{
    std::error_code e;
    fs::remove_all(dir, e);
    return fs::create_directory(dir, e);
}

bool sameContents(const std::string& a, const std::string& b)
{
    FILE* fa = fopen(a.c_str(), "rb");
    FILE* fb = fopen(b.c_str(), "rb");
    bool same = fa && fb;
    // The two 1 MiB buffers are kept between calls, since this runs once per corpus file. The
    // function must therefore not be called from two threads at once.
    static std::vector<char> x(1 << 20), y(1 << 20);
    while (same) {
        size_t na = fread(x.data(), 1, x.size(), fa), nb = fread(y.data(), 1, y.size(), fb);
        same = na == nb && memcmp(x.data(), y.data(), na) == 0;
        // A short read marks the end of both files, since the counts were just found equal. For a
        // length that is an exact multiple of 1 MiB, one more round reads 0 bytes from each and
        // ends here.
        if (na < x.size())
            break;
    }
    if (fa)
        fclose(fa);
    if (fb)
        fclose(fb);
    return same;
}

// Regular files (no symbolic links) under a folder, sorted by path.
std::vector<Source> scanRoot(const char* root)
{
    std::vector<Source> out;
    // The error_code overloads keep an unreadable or vanished folder from throwing. If the root
    // itself cannot be opened, e is set at once, the loop does not start and the list is empty.
    std::error_code e;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, e), end;
    for (; !e && it != end; it.increment(e)) {
        std::error_code se;
        // is_regular_file follows links, so the symlink test is needed too; without it a linked
        // library would enter the corpus once per link.
        if (!it->is_symlink(se) && it->is_regular_file(se)) {
            uint64_t size = it->file_size(se);
            if (!se)
                out.push_back({it->path().string(), size, fnv1a(it->path().string())});
        }
    }
    std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
    return out;
}

bool hasSuffix(const std::string& s, const char* suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// The name as readers compare names (case ignored, as on Windows).
std::string folded(const std::string& name)
{
    // The result has the length of the input, so this relies on folding mapping every character to
    // exactly one character.
    std::string out(name.size(), '\0');
    lzFoldName(name.c_str(), &out[0]);
    return out;
}

// A name the record reader accepts, unique within the corpus (used holds the folded names).
std::string corpusName(const std::string& path, std::set<std::string>& used)
{
    std::string base = fs::path(path).filename().string();
    // An empty result tells fill to pass over this file. The 200-character limit also leaves room
    // for the suffix added below.
    if (base.size() > 200 || !lzIsBareFileName(base.c_str()))
        return "";
    std::string name = base;
    // The suffix starts at 2: if README is taken the next file becomes README~2, then README~3.
    // The comparison uses folded names, so names that differ only in case also get a suffix
    // although the Linux folder could hold both.
    for (int k = 2; used.count(folded(name)); k++)
        name = base + "~" + std::to_string(k);
    used.insert(folded(name));
    return name;
}

// Copies one file into the corpus and sorts it as ELF, text (no NUL in its
// first 4 KB) or other. False when the source cannot be read.
bool copyIn(Variant& v, const std::string& from, const std::string& name)
{
    int in = open(from.c_str(), O_RDONLY);
    if (in < 0)
        return false;
    std::string to = v.corpus + "/" + name;
    // O_EXCL refuses to overwrite, so a name clash shows up as a failed copy instead of silently
    // replacing a file that is already counted.
    int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (out < 0) {
        close(in);
        return false;
    }
    static std::vector<char> buffer(1 << 20);
    uint64_t total = 0;
    // Decided once, from the first chunk read, and still -1 at the end only if the file had no
    // bytes.
    int kind = -1; // 0 ELF, 1 text, 2 other
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, buffer.data(), buffer.size());
        if (n < 0)
            ok = false;
        if (n <= 0)
            break;
        if (kind < 0) {
            size_t head = std::min<size_t>((size_t)n, 4096);
            // The ELF test must come before the NUL search, because ELF headers contain NUL bytes
            // and such files would otherwise be counted as other.
            if (n >= 4 && memcmp(buffer.data(), "\x7f" "ELF", 4) == 0)
                kind = 0;
            else
                kind = memchr(buffer.data(), 0, head) ? 2 : 1;
        }
        // A partial write counts as a failure, so a full scratch disk cannot leave a shortened
        // file in the corpus.
        if (write(out, buffer.data(), (size_t)n) != n) {
            ok = false;
            break;
        }
        total += (uint64_t)n;
    }
    close(in);
    close(out);
    if (!ok) {
        // The totals and names are updated only after this point, so a failed copy leaves no trace
        // in the Variant and the later size and record checks still match.
        unlink(to.c_str());
        return false;
    }
    if (kind < 0)
        kind = 1; // empty files count as text
    v.bytes += total;
    if (kind == 0)
        v.elfFiles++, v.elfBytes += total;
    else if (kind == 1)
        v.textFiles++, v.textBytes += total;
    else
        v.otherFiles++, v.otherBytes += total;
    v.names.push_back(name);
    return true;
}

// Takes candidates in hash order until the byte budget is (nearly) used up.
void fill(Variant& v, std::vector<Source> candidates, uint64_t budget, std::set<std::string>& used)
{
    // Equal hashes fall back to the path, which makes the order total and the choice repeatable
    // for the same set of files.
    std::sort(candidates.begin(), candidates.end(), [](const Source& a, const Source& b) {
        return a.hash != b.hash ? a.hash < b.hash : a.path < b.path;
    });
    // Bytes already present from earlier folders are subtracted, so the budget applies to this
    // call alone.
    uint64_t start = v.bytes;
    for (const Source& s : candidates) {
        // A file that is too large is passed over rather than ending the loop, so smaller ones
        // later in the order can still fill the gap. With 5 MB left, a 7 MB file is skipped and a
        // following 3 MB file is taken.
        if (v.bytes - start + s.size > budget)
            continue;
        std::string name = corpusName(s.path, used);
        // corpusName has already reserved the folded name. Releasing it after a failed copy lets a
        // later file with the same name use it without a suffix.
        if (!name.empty() && !copyIn(v, s.path, name))
            used.erase(folded(name));
        // Stops once less than 64 KiB remains, instead of trying every remaining candidate for a
        // tiny gain.
        if (budget - (v.bytes - start) < 64 * 1024)
            break;
    }
}

bool finishCorpus(Variant& v)
{
    // Both lists are written from this order, so our package and the tar hold the files in the
    // same sequence.
    std::sort(v.names.begin(), v.names.end());
    v.fileList.clear();
    v.namesFile = v.dir + "/names0";
    FILE* f = fopen(v.namesFile.c_str(), "wb");
    if (!f)
        return false;
    for (const std::string& n : v.names) {
        v.fileList += v.corpus + "/" + n;
        v.fileList += '\0';
        // Size plus one writes the terminating NUL as the separator that tar --null expects. The
        // names are bare because tar is run with -C on the corpus folder.
        fwrite(n.c_str(), 1, n.size() + 1, f);
    }
    // The additional NUL forms an empty entry that ends the list: two files give "a\0b\0\0". Only
    // the library's list has it, not the names file for tar.
    v.fileList += '\0';
    fclose(f);
    v.listFile = v.dir + "/files0";
    f = fopen(v.listFile.c_str(), "wb");
    if (!f)
        return false;
    fwrite(v.fileList.data(), 1, v.fileList.size(), f);
    fclose(f);
    v.tarPath = v.dir + "/corpus.tar";
    v.tarAgain = v.dir + "/again.tar";
    v.ours = v.dir + "/ours.qzp";
    v.peer = v.dir + "/peer.tar.lzo";
    v.piped = v.dir + "/piped.tar.lzo";
    v.outTar = v.dir + "/out.tar";
    v.oursDir = v.dir + "/x-ours";
    v.tarDir = v.dir + "/x-tar";
    // The bytes lzop compresses: the same files in one tar, made beforehand.
    return spawnWait({"tar", "cf", v.tarPath, "-C", v.corpus, "--null", "-T", v.namesFile}, 0, 0, 0);
}

// ---- the contenders: ours through the library, the peer as programs ----

bool unlinkOurs(Variant& v, double*) { return unlink(v.ours.c_str()) == 0 || errno == ENOENT; }
bool unlinkPeer(Variant& v, double*) { return unlink(v.peer.c_str()) == 0 || errno == ENOENT; }
bool unlinkPiped(Variant& v, double*) { return unlink(v.piped.c_str()) == 0 || errno == ENOENT; }
bool unlinkTarAgain(Variant& v, double*) { return unlink(v.tarAgain.c_str()) == 0 || errno == ENOENT; }
bool unlinkOutTar(Variant& v, double*) { return unlink(v.outTar.c_str()) == 0 || errno == ENOENT; }
bool emptyOursDir(Variant& v, double*) { return resetDir(v.oursDir); }
bool emptyTarDir(Variant& v, double*) { return resetDir(v.tarDir); }

// Our side's four operations, the same whether they run in this process or in
// a fresh one started as "package_bench --run OP ...".
bool packCore(const char* container, const char* fileList)
{
    if (lzPackFiles(container, fileList, g_error, sizeof g_error))
        return true;
    fprintf(stderr, "lzPackFiles: %s\n", g_error);
    return false;
}

// The library's own walk counts what list and test meet: records, decoded bytes.
struct WalkCount {
    uint64_t records, decoded;
};

// The context is the WalkCount that walkCore put into the LzWalk. The decoded size comes from the
// record header, so this works the same whether or not the walk verifies the data.
void countRecord(void* context, const LzRecordHeader& h, const char*, unsigned)
{
    WalkCount* count = (WalkCount*)context;
    count->records++;
    count->decoded += h.decodedSize;
}

bool walkCore(const char* container, int flags, const char* what, WalkCount* count)
{
    // The walk holds only a pointer to the caller's counter, so the counter can be zeroed
    // afterwards and must outlive the call. Flags of 0 give the listing walk, LZ_WALK_VERIFY the
    // checking one.
    LzWalk walk = {flags, 0, countRecord, count};
    *count = {0, 0};
    if (lzWalkContainer(container, &walk, g_error, sizeof g_error))
        return true;
    fprintf(stderr, "%s: %s\n", what, g_error);
    return false;
}

bool testCore(const char* container, uint64_t expectedRecords)
{
    WalkCount count;
    if (!walkCore(container, LZ_WALK_VERIFY, "verify", &count))
        return false;
    // Compares the record count with the number of files packed, so a walk that succeeds but meets
    // fewer records than expected is still a failure.
    if (count.records != expectedRecords) {
        fprintf(stderr, "verify: %llu records, %llu files\n", (unsigned long long)count.records,
                (unsigned long long)expectedRecords);
        return false;
    }
    return true;
}

bool extractCore(const char* container, const char* directory)
{
    // The returned list belongs to the caller and is released below; a null result means failure,
    // with the reason in g_error.
    char* list = lzExtractAll(container, directory, g_error, sizeof g_error, 0, 0);
    if (!list) {
        fprintf(stderr, "lzExtractAll: %s\n", g_error);
        return false;
    }
    free(list);
    return true;
}

bool listCore(const char* container, uint64_t expectedBytes)
{
    WalkCount count;
    if (!walkCore(container, 0, "list", &count))
        return false;
    // The decoded sizes in the headers must add up to the corpus bytes counted by copyIn, which
    // proves that the walk reached every record without decoding anything.
    uint64_t decoded = count.decoded;
    if (decoded != expectedBytes) {
        fprintf(stderr, "list: %llu bytes listed, %llu packed\n", (unsigned long long)decoded,
                (unsigned long long)expectedBytes);
        return false;
    }
    return true;
}

// The child side of the fresh-process runs; its exit code tells the outcome.
int runChild(int argc, char** argv)
{
    std::string op = argc > 2 ? argv[2] : "";
    bool ok = false;
    if (op == "pack" && argc == 5) {
        FILE* f = fopen(argv[4], "rb");
        std::string list;
        char chunk[65536];
        size_t n;
        // Appending by length keeps the NUL separators inside the string. The list already ends in
        // an empty entry, so passing c_str() below hands over the complete list.
        while (f && (n = fread(chunk, 1, sizeof chunk, f)) > 0)
            list.append(chunk, n);
        if (f)
            fclose(f);
        ok = f && packCore(argv[3], list.c_str());
    } else if (op == "test" && argc == 5) {
        ok = testCore(argv[3], strtoull(argv[4], 0, 10));
    } else if (op == "extract" && argc == 5) {
        ok = extractCore(argv[3], argv[4]);
    } else if (op == "list" && argc == 5) {
        ok = listCore(argv[3], strtoull(argv[4], 0, 10));
    } else {
        fprintf(stderr, "usage: package_bench [--run pack|test|extract|list CONTAINER ARG]\n");
    }
    return ok ? 0 : 1;
}

std::string selfPath()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink does not terminate its result, so the string is built from the returned length. The
    // fallback name has no slash and is therefore searched for in PATH.
    return n > 0 ? std::string(path, (size_t)n) : std::string("package_bench");
}

// Ours runs in a fresh process like lzop does, so neither side inherits the
// other's heap or caches; the in-process rows show what a long-lived caller sees.
bool oursPack(Variant& v, double* cpu)
{
    return spawnWait({selfPath(), "--run", "pack", v.ours, v.listFile}, 0, 0, cpu);
}

bool oursTest(Variant& v, double* cpu)
{
    // The expected record count travels as text, and the child turns it back into a number in
    // runChild before it calls testCore.
    return spawnWait({selfPath(), "--run", "test", v.ours, std::to_string(v.names.size())}, 0, 0, cpu);
}

bool oursExtract(Variant& v, double* cpu)
{
    return spawnWait({selfPath(), "--run", "extract", v.ours, v.oursDir}, 0, 0, cpu);
}

bool oursList(Variant& v, double* cpu)
{
    return spawnWait({selfPath(), "--run", "list", v.ours, std::to_string(v.bytes)}, 0, 0, cpu);
}

bool oursTestHere(Variant& v, double*) { return testCore(v.ours.c_str(), v.names.size()); }
bool oursExtractHere(Variant& v, double*) { return extractCore(v.ours.c_str(), v.oursDir.c_str()); }

// The -c option sends the result to standard output, which spawnWait redirects into the peer file.
// The input is the tar made in finishCorpus, so tar's own time is not part of this row.
bool peerPack(Variant& v, double* cpu) { return spawnWait({"lzop", "-3", "-c", v.tarPath}, 0, v.peer.c_str(), cpu); }

bool pipedPack(Variant& v, double* cpu)
{
    return shell("tar cf - -C '" + v.corpus + "' --null -T '" + v.namesFile + "' | lzop -3 > '" + v.piped + "'",
                 cpu);
}

bool tarCreate(Variant& v, double* cpu)
{
    return spawnWait({"tar", "cf", v.tarAgain, "-C", v.corpus, "--null", "-T", v.namesFile}, 0, 0, cpu);
}

bool peerTest(Variant& v, double* cpu) { return spawnWait({"lzop", "-t", "-q", v.peer}, 0, "/dev/null", cpu); }

bool peerExtract(Variant& v, double* cpu) { return spawnWait({"lzop", "-d", "-c", v.peer}, 0, v.outTar.c_str(), cpu); }

bool pipedExtract(Variant& v, double* cpu)
{
    // Reads the archive left by peerPack, and tarDir must exist because tar does not create the
    // folder given to -C; emptyTarDir provides it before each run.
    return shell("lzop -d -c '" + v.peer + "' | tar xf - -C '" + v.tarDir + "'", cpu);
}

bool tarExtract(Variant& v, double* cpu) { return spawnWait({"tar", "xf", v.tarPath, "-C", v.tarDir}, 0, 0, cpu); }

bool peerList(Variant& v, double* cpu) { return spawnWait({"lzop", "-l", v.peer}, 0, "/dev/null", cpu); }

// A contender as calls: prepare (untimed, may be empty) and the timed run,
// which gives its CPU time when it ran elsewhere (else it stays below 0).
struct Call {
    std::function<bool(double*)> prepare, run;
};

// One untimed warm-up run of each contender, then the timed runs in turn so
// that both sides see the same state of the machine.
bool measureCalls(const std::vector<Call>& c, int reps, Sample* out)
{
    // reps must be at least 1: with no timed run the lists below would be empty and have no best
    // element. main enforces this.
    size_t count = c.size();
    std::vector<std::vector<double>> wall(count), cpu(count);
    for (int rep = -1; rep < reps; rep++) {
        for (size_t i = 0; i < count; i++) {
            double spent = 0;
            // Runs before the clocks are read, so deleting earlier output is not charged to the
            // contender. An empty function is skipped.
            if (c[i].prepare && !c[i].prepare(&spent))
                return false;
            double cpu0 = selfCpu(), t0 = now();
            // The negative value marks CPU time as not reported. A spawned step replaces it with 0
            // or more, so a value still below 0 means that the work happened in this process.
            spent = -1;
            if (!c[i].run(&spent))
                return false;
            double t = now() - t0;
            if (spent < 0)
                spent = selfCpu() - cpu0; // ran in this process
            if (rep >= 0) {
                wall[i].push_back(t);
                cpu[i].push_back(spent);
            }
        }
    }
    for (size_t i = 0; i < count; i++) {
        // The index, not just the value, is kept so that cpu can be taken from the same run as the
        // best wall time.
        size_t best = std::min_element(wall[i].begin(), wall[i].end()) - wall[i].begin();
        out[i].best = wall[i][best];
        out[i].cpu = cpu[i][best];
        std::vector<double> sorted = wall[i];
        std::sort(sorted.begin(), sorted.end());
        // With an even count this is the upper of the two middle values: for 4 runs it takes the
        // third smallest.
        out[i].median = sorted[sorted.size() / 2];
    }
    return true;
}

bool measure(Variant& v, const Contender* c, size_t count, int reps, Sample* out)
{
    std::vector<Call> calls;
    for (size_t i = 0; i < count; i++) {
        // Plain copies of the two pointers are captured, so the calls do not depend on the table.
        // v is captured by reference, which holds because the calls are used up before this
        // function returns. A null prepare becomes an empty function.
        Step prepare = c[i].prepare, run = c[i].run;
        calls.push_back({prepare ? std::function<bool(double*)>([&v, prepare](double* cpu) { return prepare(v, cpu); })
                                 : std::function<bool(double*)>(),
                         [&v, run](double* cpu) { return run(v, cpu); }});
    }
    return measureCalls(calls, reps, out);
}

void printRow(const char* op, const char* label, const Sample& s, uint64_t bytes)
{
    // Seconds become milliseconds, and the rate uses the corpus bytes, not the archive size:
    // 120000000 bytes in 0.5 s show as 240.0 MB/s.
    printf("  %-8s %-38s %9.2f %9.2f %9.1f %9.2f\n", op, label, s.best * 1e3, s.median * 1e3, bytes / kMB / s.best,
           s.cpu * 1e3);
}

// A goal of 0 means there is no goal and the ratio is printed for information. A ratio above 1
// means ours is faster, because it is peer time divided by our time.
void printRatio(const char* op, const char* against, double ratio, double goal)
{
    if (goal > 0)
        printf("  %-8s ours / %-32s %6.3f   goal >= %.2f  %s\n", op, against, ratio, goal,
               ratio >= goal ? "PASS" : "MISS");
    else
        printf("  %-8s ours / %-32s %6.3f   (informational)\n", op, against, ratio);
}

struct Verdicts {
    std::vector<std::string> lines;
};

void goal(Verdicts& g, const char* what, double ratio, double wanted)
{
    char line[200];
    snprintf(line, sizeof line, "%-58s %6.3f  >= %.2f  %s", what, ratio, wanted, ratio >= wanted ? "PASS" : "MISS");
    g.lines.push_back(line);
}

// QZ_BENCH_ONLY=pack,test,extract,list,tree,checksums narrows the run (for profiling).
bool wanted(const char* op)
{
    const char* only = getenv("QZ_BENCH_ONLY");
    if (!only || !*only)
        return true;
    // Commas around both the list and the name allow only whole entries to match. Spaces are not
    // removed, so "pack, test" selects pack but not test.
    std::string list = std::string(",") + only + ",";
    return list.find(std::string(",") + op + ",") != std::string::npos;
}

bool runVariant(Variant& v, int reps, Verdicts& g)
{
    printf("\n== %s: %zu files, %.2f MB of file bytes, in %s\n", v.title, v.names.size(), v.bytes / kMB,
           v.corpus.c_str());
    printf("   ELF %u files %.1f MB, text %u files %.1f MB, other %u files %.1f MB; tar of them %.2f MB\n", v.elfFiles,
           v.elfBytes / kMB, v.textFiles, v.textBytes / kMB, v.otherFiles, v.otherBytes / kMB,
           fileSize(v.tarPath) / kMB);
    printf("   wall ms, best and median of %d after one warm-up run each, single-threaded;\n", reps);
    printf("   MB/s = file bytes of the corpus / best time, for every contender; cpu = user+sys ms of the best run;\n");
    printf("   ours runs as a fresh process (this program with --run), like lzop, unless the row says otherwise\n");
    printf("  %-8s %-38s %9s %9s %9s %9s\n", "op", "contender", "best ms", "median ms", "MB/s", "cpu ms");

    // The row order in each of these tables is fixed by the ratio code further down, which picks
    // samples by index: here 0 is ours, 1 the peer and 2 the pipeline. Moving or inserting a row
    // means changing those indexes and the sample array sizes too.
    const Contender pack[] = {
        {"ours lzPackFiles (fresh process)", unlinkOurs, oursPack},
        {"lzop -3 -c corpus.tar > file (peer)", unlinkPeer, peerPack},
        {"tar cf - files | lzop -3 > file", unlinkPiped, pipedPack},
        {"tar cf file files (tar alone)", unlinkTarAgain, tarCreate},
    };
    Sample sp[4];
    if (wanted("pack")) {
        if (!measure(v, pack, 4, reps, sp))
            return false;
        for (int i = 0; i < 4; i++)
            printRow("pack", pack[i].label, sp[i], v.bytes);
    } else if (!packCore(v.ours.c_str(), v.fileList.c_str()) || !peerPack(v, 0)) {
        return false; // the later steps need both archives
    }

    const Contender test[] = {
        {"ours verify every record (fresh process)", 0, oursTest},
        {"lzop -t -q file.tar.lzo (peer)", 0, peerTest},
        {"ours verify, in this process", 0, oursTestHere},
    };
    Sample st[3];
    if (wanted("test")) {
        if (!measure(v, test, 3, reps, st))
            return false;
        for (int i = 0; i < 3; i++)
            printRow("test", test[i].label, st[i], v.bytes);
    }

    const Contender extract[] = {
        {"ours lzExtractAll (fresh process)", emptyOursDir, oursExtract},
        {"lzop -d -c file.tar.lzo > file (peer)", unlinkOutTar, peerExtract},
        {"lzop -d -c file.tar.lzo | tar xf -", emptyTarDir, pipedExtract},
        {"tar xf corpus.tar (tar alone)", emptyTarDir, tarExtract},
        {"ours lzExtractAll, in this process", emptyOursDir, oursExtractHere},
    };
    Sample sx[5];
    if (wanted("extract")) {
        if (!measure(v, extract, 5, reps, sx))
            return false;
        for (int i = 0; i < 5; i++)
            printRow("extract", extract[i].label, sx[i], v.bytes);
    }

    const Contender list[] = {
        {"ours header walk (fresh process)", 0, oursList},
        {"lzop -l file.tar.lzo (peer)", 0, peerList},
    };
    Sample sl[2];
    if (wanted("list")) {
        if (!measure(v, list, 2, reps, sl))
            return false;
        for (int i = 0; i < 2; i++)
            printRow("list", list[i].label, sl[i], v.bytes);
    }

    if (wanted("extract")) {
        // The last runs' outputs must be the corpus again, on both sides.
        bool same = sameContents(v.outTar, v.tarPath);
        for (const std::string& n : v.names)
            same = same && sameContents(v.oursDir + "/" + n, v.corpus + "/" + n);
        if (!same) {
            fprintf(stderr, "extracted files differ from the corpus\n");
            return false;
        }
        printf("   (extracted files of both sides compared equal to the corpus)\n");
    }

    uint64_t oursSize = fileSize(v.ours), peerSize = fileSize(v.peer);
    printf("  sizes: ours %.2f MB (%.1f%% of file bytes), lzop -3 of the tar %.2f MB (%.1f%%), ours/lzop %.3f\n",
           oursSize / kMB, 100.0 * oursSize / v.bytes, peerSize / kMB, 100.0 * peerSize / v.bytes,
           (double)oursSize / peerSize);

    printf("  throughput ratios (ours/peer = peer best time / ours best time):\n");
    std::string prefix = std::string(v.title) + ": ";
    if (wanted("pack")) {
        // Peer time over our time: if lzop needs 300 ms and ours 200 ms, the ratio is 1.5, which
        // meets a goal of 1.0.
        double ratio = sp[1].best / sp[0].best;
        printRatio("pack", "lzop -3 of the tar (peer)", ratio, 1.0);
        printRatio("pack", "tar | lzop -3", sp[2].best / sp[0].best, 0);
        goal(g, (prefix + "pack ours/lzop -3").c_str(), ratio, 1.0);
    }
    if (wanted("test")) {
        double ratio = st[1].best / st[0].best;
        printRatio("test", "lzop -t (peer)", ratio, 0.9);
        printRatio("test", "lzop -t, ours in this process", st[1].best / st[2].best, 0);
        goal(g, (prefix + "test ours/lzop -t").c_str(), ratio, 0.9);
    }
    if (wanted("extract")) {
        double ratio = sx[1].best / sx[0].best;
        printRatio("extract", "lzop -d to a file (peer)", ratio, 0.9);
        printRatio("extract", "lzop -d | tar xf", sx[2].best / sx[0].best, 0);
        printRatio("extract", "lzop -d, ours in this process", sx[1].best / sx[4].best, 0);
        goal(g, (prefix + "extract ours/lzop -d").c_str(), ratio, 0.9);
    }
    if (wanted("list"))
        printRatio("list", "lzop -l", sl[1].best / sl[0].best, 0);
    return true;
}

// ---- checksums over one buffer in memory ----

typedef uint32_t (*ChecksumFn)(const unsigned char* p, size_t n);
uint32_t runChecksumBytewise(const unsigned char* p, size_t n) { return lzChecksumBytewise(0, p, n); }
uint32_t runChecksum(const unsigned char* p, size_t n) { return lzChecksum(0, p, n); }
uint32_t runCrcBytewise(const unsigned char* p, size_t n) { return ~crc32UpdateBytewise(0xFFFFFFFFu, p, n); }
uint32_t runCrc(const unsigned char* p, size_t n) { return ~crc32Update(0xFFFFFFFFu, p, n); }
uint32_t runZlibCrc(const unsigned char* p, size_t n) { return (uint32_t)crc32(0L, p, (uInt)n); }

bool runChecksums(int reps, Verdicts& g)
{
    std::vector<unsigned char> buffer(kChecksumBuffer);
    uint64_t x = 0x9E3779B97F4A7C15ull; // xorshift: same bytes every run
    // Each step writes 8 bytes at once, which fits because the buffer size is a multiple of 8.
    for (size_t i = 0; i < buffer.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        memcpy(&buffer[i], &x, 8);
    }
    const unsigned char* p = buffer.data();
    size_t n = buffer.size();
    struct {
        const char* label;
        ChecksumFn fn;
        double t;
        uint32_t value;
    } rows[] = {
        {"lzChecksumBytewise (byte by byte)", runChecksumBytewise, 0, 0},
        {"lzChecksum (16-byte folding)", runChecksum, 0, 0},
        {"crc32UpdateBytewise (byte by byte)", runCrcBytewise, 0, 0},
        {"crc32Update (slicing-by-16)", runCrc, 0, 0},
        {"zlib crc32()", runZlibCrc, 0, 0},
    };
    printf("\n== checksums over %zu MiB in memory, best of %d after one warm-up run, taken in turn\n", n >> 20, reps);
    for (int rep = -1; rep < reps; rep++) {
        for (auto& r : rows) {
            double t0 = now();
            uint32_t value = r.fn(p, n);
            double t = now() - t0;
            // The warm-up supplies the reference value and sets the time to a huge number, so the
            // first timed run always replaces it. Later runs must give the same value.
            if (rep < 0) {
                r.value = value;
                r.t = 1e30;
            } else if (value != r.value) {
                fprintf(stderr, "%s changed between runs\n", r.label);
                return false;
            } else {
                r.t = std::min(r.t, t);
            }
        }
    }
    for (auto& r : rows)
        printf("  %-38s %8.2f ms %7.2f GB/s  value %08X\n", r.label, r.t * 1e3, n / 1e9 / r.t, r.value);
    // Rows 0 and 1 must agree with each other, and rows 2, 3 and 4 must give one CRC. The speeds
    // mean nothing if a fast form computes something else, so a mismatch fails the run.
    if (rows[0].value != rows[1].value || rows[2].value != rows[3].value || rows[3].value != rows[4].value) {
        fprintf(stderr, "checksum values disagree\n");
        return false;
    }
    double fold = rows[0].t / rows[1].t, slice = rows[2].t / rows[3].t, zlib = rows[4].t / rows[3].t;
    printf("  lzChecksum / lzChecksumBytewise          %6.2f x   goal >= 3.00  %s\n", fold, fold >= 3 ? "PASS" : "MISS");
    printf("  crc32Update / crc32UpdateBytewise        %6.2f x   (informational)\n", slice);
    printf("  crc32Update / zlib crc32()               %6.2f x   goal >= 1.00  %s\n", zlib, zlib >= 1 ? "PASS" : "MISS");
    goal(g, "checksums: lzChecksum/lzChecksumBytewise", fold, 3.0);
    goal(g, "checksums: crc32Update/zlib crc32()", zlib, 1.0);
    return true;
}

// ---- qzpack sections of a product tree against tar | lzop -3 ----

// The plain files of each subdirectory of the tree, both in name order, as qzpack takes them.
std::vector<std::vector<std::string>> treeSections(const std::string& tree, uint64_t* bytes)
{
    std::vector<std::string> dirs;
    std::error_code e;
    // Only direct subdirectories become sections. Files lying in the tree's top folder and
    // anything nested deeper than one level are not collected.
    for (const auto& entry : fs::directory_iterator(tree, e))
        if (entry.is_directory(e) && !entry.is_symlink(e))
            dirs.push_back(entry.path().string());
    std::sort(dirs.begin(), dirs.end());
    std::vector<std::vector<std::string>> out;
    *bytes = 0;
    for (const std::string& dir : dirs) {
        // Added before the folder is read, so an empty folder still yields an empty section and
        // the section count matches the folder count.
        out.emplace_back();
        for (const auto& entry : fs::directory_iterator(dir, e))
            if (entry.is_regular_file(e) && !entry.is_symlink(e)) {
                out.back().push_back(entry.path().string());
                *bytes += entry.file_size(e);
            }
        std::sort(out.back().begin(), out.back().end());
    }
    return out;
}

// One thread's packing of files taken apart, file after file with buffers
// kept, as the writer goes: opening and reading a file, compressing its
// blocks, both checksums (one pass over a full raw block for both, as the
// writer takes it), and writing the record in pieces; each step timed.
struct Phases {
    double read = 0, compress = 0, checksums = 0, write = 0;
    uint64_t in = 0, out = 0;
    double sum() const { return read + compress + checksums + write; }
};

bool timePhases(const std::vector<std::string>& files, const std::string& outPath, Phases* ph)
{
    const size_t kPiece = 256 * 1024;
    std::vector<unsigned char> data, stored, piece;
    std::vector<char> rawFull; // per block: a full block stored raw
    std::vector<unsigned char> block(LZ_COMPRESS_WORST);
    LzFile out = lzfCreate(outPath.c_str(), 0);
    bool ok = out != LZ_NO_FILE;
    for (size_t i = 0; ok && i < files.size(); i++) {
        double t0 = now();
        LzFile f = lzfOpenPlain(files[i].c_str());
        LzFileInfo info;
        // A failed open becomes size -1, which makes the combined test below false before the file
        // handle is used.
        int64_t size = f == LZ_NO_FILE ? -1 : lzfSize(f);
        uint32_t got = 0;
        data.resize(size > 0 ? (size_t)size : 0);
        // The read length is cast to 32 bits, and the byte count is compared with the full size,
        // so a file of 4 GiB or more is reported as unreadable instead of being measured in part.
        // An empty file passes and yields only a header.
        ok = size >= 0 && lzfGetInfo(f, &info) && lzfRead(f, data.data(), (uint32_t)size, &got) &&
             got == (uint64_t)size;
        if (f != LZ_NO_FILE)
            lzfClose(f);
        if (!ok)
            fprintf(stderr, "cannot read %s\n", files[i].c_str());
        double t1 = now();
        stored.clear();
        rawFull.clear();
        for (size_t at = 0; at < data.size(); at += LZ_BLOCK_INPUT) {
            uint32_t length = (uint32_t)std::min<size_t>(LZ_BLOCK_INPUT, data.size() - at), n = 0;
            // A block is stored raw when compression fails or makes it larger; equal length still
            // counts as compressed.
            bool raw = lzCompress(data.data() + at, length, block.data(), &n) != 0 || n > length;
            const unsigned char* from = raw ? data.data() + at : block.data();
            n = raw ? length : n;
            // Two length bytes precede each block, low byte first, with the top bit set for a
            // compressed block. A compressed length of 0x1234 is stored as 34 92, a raw one as 34
            // 12. The length must therefore fit in 15 bits.
            stored.push_back((unsigned char)n);
            stored.push_back((unsigned char)((n >> 8) | (raw ? 0 : 0x80)));
            stored.insert(stored.end(), from, from + n);
            rawFull.push_back(raw && length == LZ_BLOCK_INPUT);
        }
        double t2 = now();
        uint32_t nc = 0, cc = 0;
        // at steps through the original bytes and sat through the stored ones. They advance
        // differently because a stored block takes 2 bytes plus its own length n.
        for (size_t b = 0, at = 0, sat = 0; b < rawFull.size(); b++, at += LZ_BLOCK_INPUT) {
            uint32_t length = (uint32_t)std::min<size_t>(LZ_BLOCK_INPUT, data.size() - at);
            uint32_t n = (stored[sat] | stored[sat + 1] << 8) & 0x7FFF;
            if (rawFull[b]) {
                // For a full raw block the stored bytes equal the original ones, so one checksum
                // serves both sums. The stored sum must take in the two length bytes first, since
                // they come before the block, and only then be combined with the shared result.
                uint32_t once = lzChecksum(0, data.data() + at, length);
                nc = lzChecksumCombine(nc, once, length);
                cc = lzChecksumCombine(lzChecksum(cc, stored.data() + sat, 2), once, length);
            } else {
                nc = lzChecksum(nc, data.data() + at, length);
                cc = lzChecksum(cc, stored.data() + sat, 2 + n);
            }
            sat += 2 + n;
        }
        double t3 = now();
        unsigned char header[LZ_RECORD_HEADER_SIZE] = {(unsigned char)nc, (unsigned char)cc};
        piece.insert(piece.end(), header, header + sizeof header);
        piece.insert(piece.end(), stored.begin(), stored.end());
        // Records gather until 256 KiB are waiting, so many small files share one write. The last
        // file flushes whatever remains.
        if (ok && (piece.size() >= kPiece || i + 1 == files.size())) {
            ok = lzfWrite(out, piece.data(), (uint32_t)piece.size());
            piece.clear();
        }
        double t4 = now();
        ph->read += t1 - t0;
        ph->compress += t2 - t1;
        ph->checksums += t3 - t2;
        ph->write += t4 - t3;
        ph->in += data.size();
        ph->out += sizeof header + stored.size();
    }
    if (out != LZ_NO_FILE)
        lzfClose(out);
    // Only the timing matters, so the output goes away whether or not the run succeeded.
    unlink(outPath.c_str());
    return ok;
}

std::string jobsText(int jobs) { return std::to_string(jobs); }

// qzpack sections on 1, 2 and all processors against tar | lzop -3 of the
// same tree, the packages compared byte for byte across the thread counts;
// then where one thread's time goes.
bool runTree(const std::string& tree, const std::string& scratch, int reps, Verdicts& g)
{
    uint64_t bytes = 0;
    std::vector<std::vector<std::string>> sections = treeSections(tree, &bytes);
    size_t files = 0;
    for (const auto& s : sections)
        files += s.size();
    unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    // The counts end with all processors, capped at 64. With 8 processors this gives 1, 2, 8; with
    // 2, the repeated 2 is dropped by unique; with 1, the list is 1, 2, 1, and the trailing
    // smaller value is removed below, leaving 1, 2.
    std::vector<int> jobs = {1, 2, (int)std::min(processors, 64u)};
    jobs.erase(std::unique(jobs.begin(), jobs.end()), jobs.end());
    if (jobs.back() < jobs[jobs.size() > 1 ? jobs.size() - 2 : 0])
        jobs.pop_back();
    printf("\n== product tree: %zu files, %.2f MB in %zu sections, in %s\n", files, bytes / kMB, sections.size(),
           tree.c_str());
    printf("   qzpack sections -j N (a fresh process, SOURCE_DATE_EPOCH fixed) against tar | lzop -3; wall ms,\n");
    printf("   best and median of %d after one warm-up run each; %u processors\n", reps, processors);
    printf("  %-8s %-38s %9s %9s %9s %9s\n", "op", "contender", "best ms", "median ms", "MB/s", "cpu ms");
    // The children inherit this. A fixed time is needed for the byte comparison of the packages,
    // since runs at different moments could otherwise differ.
    setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
    std::vector<Call> calls;
    std::vector<std::string> labels, outs;
    for (int j : jobs) {
        outs.push_back(scratch + "/tree-j" + jobsText(j) + ".qzp");
        labels.push_back("qzpack sections -j " + jobsText(j));
        // A copy that the lambdas capture by value, because outs can move its strings when it
        // grows.
        std::string out = outs.back();
        calls.push_back({[out](double*) { return unlink(out.c_str()) == 0 || errno == ENOENT; },
                         [out, j, tree](double* cpu) {
                             return spawnWait({QZ_PACK_TOOL, "sections", "-j", jobsText(j), out, tree}, 0, "/dev/null",
                                              cpu);
                         }});
    }
    std::string peer = scratch + "/tree.tar.lzo", tar = scratch + "/tree.tar";
    labels.push_back("tar cf - tree | lzop -3 > file");
    calls.push_back({[peer](double*) { return unlink(peer.c_str()) == 0 || errno == ENOENT; },
                     [peer, tree](double* cpu) {
                         return shell("tar cf - -C '" + tree + "' . | lzop -3 > '" + peer + "'", cpu);
                     }});
    labels.push_back("tar cf file tree (tar alone)");
    calls.push_back({[tar](double*) { return unlink(tar.c_str()) == 0 || errno == ENOENT; },
                     [tar, tree](double* cpu) { return spawnWait({"tar", "cf", tar, "-C", tree, "."}, 0, 0, cpu); }});
    std::vector<Sample> samples(calls.size());
    bool ok = measureCalls(calls, reps, samples.data());
    // Removed before the result is checked, so the variable does not stay set on the failure path
    // either.
    unsetenv("SOURCE_DATE_EPOCH");
    if (!ok)
        return false;
    for (size_t i = 0; i < calls.size(); i++)
        printRow("pack", labels[i].c_str(), samples[i], bytes);
    bool same = true;
    for (const std::string& out : outs)
        same = same && sameContents(out, outs.front());
    // The lambda is called in place, and the string it returns lives until the end of this printf
    // statement, so the pointer from c_str() remains valid while it is printed.
    printf("   packages of -j %s: %s\n", [&] {
        std::string list;
        for (int j : jobs)
            list += (list.empty() ? "" : ", ") + jobsText(j);
        return list;
    }().c_str(), same ? "identical byte for byte" : "DIFFERENT");
    if (!same) {
        fprintf(stderr, "qzpack sections gave other bytes on other thread counts\n");
        return false;
    }
    printf("  sizes: ours %.2f MB, tar | lzop -3 %.2f MB, ours/lzop %.3f\n", fileSize(outs.front()) / kMB,
           fileSize(peer) / kMB, (double)fileSize(outs.front()) / fileSize(peer));
    // The pipeline was added right after the qzpack calls, so its sample follows the one for the
    // last thread count.
    const Sample& piped = samples[jobs.size()];
    printf("  throughput ratios (tar | lzop -3 best time / ours best time):\n");
    for (size_t i = 0; i < jobs.size(); i++) {
        double ratio = piped.best / samples[i].best;
        // Only the highest thread count is held to a goal; the others pass 0 and are printed for
        // information.
        printRatio("pack", ("tar | lzop -3, qzpack -j " + jobsText(jobs[i])).c_str(), ratio,
                   i + 1 == jobs.size() ? 1.0 : 0);
        if (i + 1 == jobs.size())
            goal(g, ("tree: qzpack sections -j " + jobsText(jobs[i]) + " / tar | lzop -3").c_str(), ratio, 1.0);
    }

    // Where one thread's time goes: the section pass over the files, then
    // the package pass over the section containers (made here, all threads).
    std::vector<std::string> containers;
    for (size_t i = 0; i < sections.size(); i++) {
        std::string list, container = scratch + "/section" + std::to_string(i);
        for (const std::string& f : sections[i])
            list.append(f).push_back('\0');
        // Closes the list with an empty entry, as finishCorpus does. An empty section gives a list
        // of that single NUL.
        list.push_back('\0');
        if (!lzPackFilesJobs(container.c_str(), list.c_str(), 0, jobs.back(), g_error, sizeof g_error)) {
            fprintf(stderr, "lzPackFilesJobs: %s\n", g_error);
            return false;
        }
        containers.push_back(container);
    }
    std::vector<std::string> all;
    for (const auto& s : sections)
        all.insert(all.end(), s.begin(), s.end());
    Phases pass[2];
    for (int rep = -1; rep < reps; rep++) { // a warm-up, then each step's best over the rounds
        Phases round[2];
        if (!timePhases(all, scratch + "/phases.out", &round[0]) ||
            !timePhases(containers, scratch + "/phases.out", &round[1]))
            return false;
        for (int i = 0; i < 2 && rep >= 0; i++) {
            Phases& best = pass[i];
            // The first timed round is copied, because the stored times start at 0 and std::min
            // would keep that 0 for good. Each step keeps its own minimum, so the four values may
            // come from different rounds and their sum can be below that of any one round.
            bool firstRound = rep == 0;
            best.read = firstRound ? round[i].read : std::min(best.read, round[i].read);
            best.compress = firstRound ? round[i].compress : std::min(best.compress, round[i].compress);
            best.checksums = firstRound ? round[i].checksums : std::min(best.checksums, round[i].checksums);
            best.write = firstRound ? round[i].write : std::min(best.write, round[i].write);
            best.in = round[i].in;
            best.out = round[i].out;
        }
    }
    for (const std::string& c : containers)
        unlink(c.c_str());
    double total = pass[0].sum() + pass[1].sum();
    printf("  where one thread's time goes (in this process, the steps of each file timed in turn; each step's\n");
    printf("  best of %d rounds):\n", reps);
    printf("  %-34s %10s %10s %10s %7s\n", "step", "files ms", "sections ms", "both ms", "share");
    const struct {
        const char* label;
        // A pointer to member lets one loop print the same field of both passes.
        double Phases::*field;
    } steps[] = {{"open and read the inputs", &Phases::read},
                 {"LZO1X-1 of every block", &Phases::compress},
                 {"both checksums (NC and CC)", &Phases::checksums},
                 {"write the records", &Phases::write}};
    for (const auto& s : steps)
        printf("  %-34s %10.1f %10.1f %10.1f %6.1f%%\n", s.label, pass[0].*s.field * 1e3, pass[1].*s.field * 1e3,
               (pass[0].*s.field + pass[1].*s.field) * 1e3, 100 * (pass[0].*s.field + pass[1].*s.field) / total);
    printf("  %-34s %10.1f %10.1f %10.1f  (passes of %.1f and %.1f MB)\n", "sum", pass[0].sum() * 1e3,
           pass[1].sum() * 1e3, total * 1e3, pass[0].in / kMB, pass[1].in / kMB);
    // samples[0] is the run with one thread, since jobs begins with 1.
    printf("  qzpack sections -j 1 best %.1f ms: %.1f ms beyond the steps (checks of the tree, start, temporary files)\n",
           samples[0].best * 1e3, (samples[0].best - total) * 1e3);
    return true;
}

bool buildMany(Variant& v, const std::vector<std::vector<Source>>& roots, uint64_t target)
{
    // A third of the bytes from each folder, files up to 4 MiB: many files.
    std::set<std::string> used;
    for (size_t r = 0; r < roots.size(); r++) {
        std::vector<Source> small;
        for (const Source& s : roots[r])
            if (s.size <= kManyFileMax)
                small.push_back(s);
        // What is still missing is shared among the folders left, so a folder that falls short
        // passes its share on. With a target of 120 MB the first gets 40 MB; if it supplies only
        // 30, the second may take (120 - 30) / 2 = 45.
        uint64_t budget = (target - v.bytes) / (roots.size() - r);
        fill(v, small, budget, used);
    }
    return finishCorpus(v);
}

bool buildLarge(Variant& v, const std::vector<std::vector<Source>>& roots, uint64_t target)
{
    // A few large programs and libraries; archives that are compressed already are left out.
    std::vector<Source> large;
    for (const auto& root : roots)
        for (const Source& s : root)
            if (s.size >= kLargeFileMin && s.size <= kLargeFileMax && !hasSuffix(s.path, ".jar") &&
                !hasSuffix(s.path, ".zip") && !hasSuffix(s.path, ".gz") && !hasSuffix(s.path, ".xz") &&
                !hasSuffix(s.path, ".zst") && !hasSuffix(s.path, ".bz2"))
                large.push_back(s);
    std::set<std::string> used;
    fill(v, large, target, used);
    return finishCorpus(v);
}
} // namespace

int main(int argc, char** argv)
{
    // Handled before any setup, so a child does just its one operation; otherwise its measured
    // time would include building a corpus.
    if (argc > 1 && !strcmp(argv[1], "--run"))
        return runChild(argc, argv);
    uint64_t target = envNumber("QZ_BENCH_CORPUS_MB", 120) * 1000000ull;
    int reps = (int)std::max<uint64_t>(1, envNumber("QZ_BENCH_REPS", 3));
    bool withLarge = envNumber("QZ_BENCH_LARGE", 1) != 0;
    const char* base = getenv("QZ_BENCH_DIR");
    if (!base || !*base)
        base = "/dev/shm";
    // QZ_BENCH_CPU pins this process and so every peer it starts to one processor.
    const char* cpuText = getenv("QZ_BENCH_CPU");
    if (cpuText && *cpuText) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(atoi(cpuText), &set);
        // The setting is inherited by child processes, so this must happen before the first one is
        // started.
        if (sched_setaffinity(0, sizeof set, &set) != 0) {
            fprintf(stderr, "cannot pin to processor %s\n", cpuText);
            return 1;
        }
    }
    if (!lzLibraryMatches()) {
        fprintf(stderr, "the LZO library does not match this build\n");
        return 1;
    }
    if (!spawnWait({"lzop", "--version"}, 0, "/dev/null", 0)) {
        fprintf(stderr, "lzop is needed (Debian package lzop)\n");
        return 1;
    }
    std::string scratchName = std::string(base) + "/qzbench-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable, terminated buffer
    // rather than a constant string.
    std::vector<char> scratch(scratchName.begin(), scratchName.end());
    scratch.push_back(0);
    if (!mkdtemp(scratch.data())) {
        fprintf(stderr, "cannot make a scratch folder under %s\n", base);
        return 1;
    }
    struct statfs sf;
    bool tmpfs = statfs(scratch.data(), &sf) == 0 && sf.f_type == 0x01021994; // TMPFS_MAGIC
    printf("package library benchmark: scratch %s (%s), corpus target %.0f MB (QZ_BENCH_CORPUS_MB)%s%s\n",
           scratch.data(), tmpfs ? "tmpfs, in memory" : "not tmpfs: disk speed counts", target / kMB,
           cpuText && *cpuText ? ", pinned to processor " : "", cpuText && *cpuText ? cpuText : "");

    // The folder scans and both corpora are needed only for these four operations; a run limited
    // to tree or checksums skips them.
    bool archives = wanted("pack") || wanted("test") || wanted("extract") || wanted("list");
    const char* rootNames[] = {"/usr/bin", "/usr/lib", "/usr/share"};
    std::vector<std::vector<Source>> roots;
    for (const char* r : rootNames)
        if (archives)
            roots.push_back(scanRoot(r));

    Variant many, large;
    many.title = "many files";
    many.dir = std::string(scratch.data()) + "/many";
    many.corpus = many.dir + "/corpus";
    large.title = "few large files";
    large.dir = std::string(scratch.data()) + "/large";
    large.corpus = large.dir + "/corpus";
    Verdicts g;
    // The corpus must reach nine tenths of the target, 108 MB for the default 120, so that results
    // from a machine with few files are not mistaken for comparable ones. The large corpus below
    // only has to contain at least one file.
    bool ok = !archives ||
              (fs::create_directories(many.corpus) && buildMany(many, roots, target) && many.bytes >= target * 9 / 10);
    if (!ok)
        fprintf(stderr, "cannot build the many-files corpus (%.1f MB found)\n", many.bytes / kMB);
    ok = ok && (!archives || runVariant(many, reps, g));
    if (ok && archives && withLarge) {
        std::error_code e;
        fs::remove_all(many.dir, e); // keep the scratch space small
        ok = fs::create_directories(large.corpus) && buildLarge(large, roots, target) && !large.names.empty();
        if (!ok)
            fprintf(stderr, "cannot build the large-files corpus\n");
        ok = ok && runVariant(large, reps, g);
    }
    const char* tree = getenv("QZ_BENCH_TREE");
    if (ok && wanted("tree")) {
        // At least 3 rounds are run here, even if QZ_BENCH_REPS asks for fewer.
        if (tree && *tree)
            ok = runTree(tree, scratch.data(), std::max(reps, 3), g);
        else
            printf("\n== product tree: skipped (QZ_BENCH_TREE names none; run.sh makes it)\n");
    }
    ok = ok && (!wanted("checksums") || runChecksums(reps, g));

    if (ok) {
        printf("\n== goals (informational; the exit code does not depend on them)\n");
        for (const std::string& line : g.lines)
            printf("  %s\n", line.c_str());
    }
    // Reached on failure as well, so the scratch folder is removed unless this variable is set;
    // any value, even an empty one, keeps it.
    if (!getenv("QZ_BENCH_KEEP")) {
        std::error_code e;
        fs::remove_all(scratch.data(), e);
    } else {
        printf("scratch kept: %s\n", scratch.data());
    }
    return ok ? 0 : 1;
}
