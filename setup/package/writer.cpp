// The writer: files appended to a container as records. Each file is read in
// chunks of whole blocks; a chunk's blocks are compressed and both checksums
// taken over them from zero, on worker threads when there are more jobs than
// one, and the chunks are written in list order, their checksums joined
// into the record's. Blocks and their boundaries are those of one thread
// reading block after block, so the container's bytes do not depend on the
// number of jobs.
#include "package/checksum.h"
#include "package/format.h"
#include "package/package.h"
#include "package/reader.h"
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <stdlib.h>
#include <string.h>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

using namespace lzreader;

namespace {
const uint32_t kChunkInput = 16 * LZ_BLOCK_INPUT; // file bytes per chunk, at most
// What a chunk's output holds at most: every piece's record header and
// blocks (a length word and at most the raw bytes each), and room for the
// compressor's worst case past the last block before it is found too long.
// The reader stops taking small files into a chunk when their headers fill it.
const uint32_t kChunkOutput = kChunkInput + 64 * 1024;
const uint32_t kCompressSlack = LZ_COMPRESS_WORST - LZ_BLOCK_INPUT;

// The part of one file in a chunk: its whole data, or whole blocks of it.
struct Piece {
    size_t file;           // its index in the list
    int first, last;       // it begins the file (a record header goes before it), ends it
    LzRecordHeader header; // first: times, attributes and name; sizes and checksums 0
    uint32_t inAt, length; // its file bytes in the chunk's input
    uint32_t outAt, stored; // its block stream in the chunk's output (behind the header)
    uint32_t nc, cc;       // over its bytes and over its blocks, each from 0
};

// Small files travel many to a chunk, large ones in several chunks, from the
// reader to the writer through an encoder.
struct Chunk {
    std::vector<Piece> pieces;
    std::string failure;   // after the pieces, the packing fails with this text
    unsigned char* input;  // kChunkInput bytes
    unsigned char* output; // kChunkOutput bytes
    uint32_t inUsed, outBound; // input read; output the pieces can take at most
    uint32_t outUsed;      // output written by the encoder
    int encoded;           // output is ready (under the lock when workers run)
};

// The blocks of a piece as the format stores them: compressed, or raw where
// compression would not pay. work: the compressor's (null: all raw).
void encodePiece(Piece* piece, const unsigned char* input, unsigned char* output, void* work)
{
    uint32_t nc = 0, cc = 0, stored = 0;
    for (uint32_t at = 0; at < piece->length;) {
        const unsigned char* in = input + piece->inAt + at;
        uint32_t got = piece->length - at < LZ_BLOCK_INPUT ? piece->length - at : LZ_BLOCK_INPUT, n = 0;
        unsigned char* block = output + piece->outAt + stored;
        int raw = compressWith(in, got, block + 2, &n, work) != 0 || n > got;
        if (raw) {
            memcpy(block + 2, in, got);
            n = got;
        }
        block[0] = (unsigned char)n;
        block[1] = (unsigned char)((n >> 8) | (raw ? 0 : 0x80));
        if (raw && got == LZ_BLOCK_INPUT) { // the data once for both checksums
            uint32_t data = lzChecksum(0, in, got);
            nc = fullBlockShift(nc) ^ data;
            cc = fullBlockShift(lzChecksum(cc, block, 2)) ^ data;
        } else {
            nc = lzChecksum(nc, in, got);
            cc = lzChecksum(cc, block, 2 + n);
        }
        stored += 2 + n;
        at += got;
    }
    piece->nc = nc;
    piece->cc = cc;
    piece->stored = stored;
}

// The pieces one after the other, each behind the room for its header.
void encodeChunk(Chunk* c, void* work)
{
    uint32_t at = 0;
    for (Piece& piece : c->pieces) {
        piece.outAt = at + (piece.first ? (uint32_t)LZ_RECORD_HEADER_SIZE : 0u);
        encodePiece(&piece, c->input, c->output, work);
        at = piece.outAt + piece.stored;
    }
    c->outUsed = at;
}

struct Packing {
    const char* containerPath;
    LzFile container;
    std::vector<const char*> files, names; // names[i] null: the file's own name
    // The reader: the file being read.
    size_t nextFile;
    LzFile source;
    // The writer: the container's end, the record being written.
    int64_t end;
    LzRecordHeader record;
    uint64_t decoded, stored; // the record's sizes before they are cut to 32 bits
    int64_t headerAt;         // its header in the container; -1: in the chunk being written
    LzNameSet seen; // no two records whose names readers would take for one file
    uint64_t latest;  // record times later than this become it (SOURCE_DATE_EPOCH); 0: none
    // Between the threads, under lock: chunks waiting for a worker, chunks
    // read and not yet written (in list order), buffers to fill again.
    std::mutex lock;
    std::condition_variable queued, written;
    std::deque<Chunk*> waiting, order;
    std::vector<Chunk*> spare;
    int stopping; // the workers are to end
    int writing;  // a thread is writing the head of the order
    int failed;   // the packing failed with this text:
    std::string failure;
};

Chunk* newChunk(Packing* p)
{
    Chunk* c = 0;
    std::unique_lock<std::mutex> hold(p->lock);
    if (!p->spare.empty()) {
        c = p->spare.back();
        p->spare.pop_back();
    } else {
        hold.unlock();
        c = new (std::nothrow) Chunk();
        if (!c)
            return 0;
        c->input = (unsigned char*)malloc(kChunkInput);
        c->output = (unsigned char*)malloc(kChunkOutput);
        if (!c->input || !c->output) {
            free(c->input);
            free(c->output);
            delete c;
            return 0;
        }
    }
    c->pieces.clear();
    c->failure.clear();
    c->inUsed = c->outBound = c->outUsed = 0;
    c->encoded = 0;
    return c;
}

void freeChunk(Chunk* c)
{
    free(c->input);
    free(c->output);
    delete c;
}

// The failure of the reader at this point of the list, in c.
void failChunk(Chunk* c, const char* format, const char* a, unsigned b = 0)
{
    char text[1024];
    lzSetError(text, sizeof text, format, a, b);
    c->failure = text;
}

// Opens the next file and fills its record header, checked in the order of
// the one-thread writer: 1, or 0 with the failure in c.
uint64_t clampTime(uint64_t time, uint64_t latest)
{
    return latest && time > latest ? latest : time;
}

int openFile(Packing* p, Chunk* c, LzRecordHeader* h)
{
    const char* path = p->files[p->nextFile];
    const char* given = p->names[p->nextFile];
    const char* name = given ? given : lzFileNameOf(path);
    p->source = lzfOpenPlain(path);
    if (p->source == LZ_NO_FILE) {
        failChunk(c, "Cannot open file %s as a plain file (%u)", path, lzfLastError());
        return 0;
    }
    // Sizes are 32-bit: a larger file would be stored with its size cut
    // short and be refused by every reader, so none is packed. The writer's
    // sums also catch a file that grows while it is read, and a stored form
    // (raw blocks add two bytes each) that passes the limit.
    int64_t size = lzfSize(p->source);
    LzFileInfo info;
    if (size >= 0 && !lzFitsRecord((uint64_t)size)) {
        failChunk(c, "File %s is 4 GiB or larger: a record holds at most %u bytes", path,
                  (unsigned)LZ_RECORD_SIZE_MAX);
    } else if (!lzfGetInfo(p->source, &info)) {
        failChunk(c, "GetFileInformationByHandle(%s) failed (%u)", path, lzfLastError());
    } else if (strlen(name) >= LZ_NAME_SIZE) {
        // Write no record that readers would refuse: the name needs its
        // terminator within the field and must be a bare name (a Linux file
        // may be called a:b).
        failChunk(c, "Too long filename %s", given ? given : path);
    } else {
        memset(h, 0, sizeof *h);
        h->headerSize = LZ_RECORD_HEADER_SIZE;
        h->lastWriteTime = clampTime(info.lastWriteTime, p->latest);
        h->creationTime = clampTime(info.creationTime, p->latest);
        h->attributes = info.attributes;
        memcpy(h->name, name, strlen(name));
        if (lzIsBareName(h->name))
            return 1;
        failChunk(c, "Wrong file name %s", given ? given : path);
    }
    lzfClose(p->source);
    p->source = LZ_NO_FILE;
    return 0;
}

// The next chunk in list order, or null when the list is done; a chunk with
// a failure ends the reading. *noMemory: null for want of memory.
Chunk* readChunk(Packing* p, int* noMemory)
{
    *noMemory = 0;
    if (p->source == LZ_NO_FILE && p->nextFile == p->files.size())
        return 0;
    Chunk* c = newChunk(p);
    if (!c) {
        *noMemory = 1;
        return 0;
    }
    // A piece goes in while the chunk has room for one more block of input and
    // for its header and that block in the output.
    const uint32_t outRoom = kChunkOutput - kCompressSlack;
    while (c->inUsed + LZ_BLOCK_INPUT <= kChunkInput &&
           c->outBound + LZ_RECORD_HEADER_SIZE + 2 + LZ_BLOCK_INPUT <= outRoom) {
        if (p->source == LZ_NO_FILE && p->nextFile == p->files.size())
            break;
        Piece piece;
        piece.file = p->nextFile;
        piece.first = p->source == LZ_NO_FILE;
        if (piece.first && !openFile(p, c, &piece.header))
            break;
        uint32_t header = piece.first ? (uint32_t)LZ_RECORD_HEADER_SIZE : 0u;
        // Whole blocks, so that they fall where one thread's block by block would.
        uint32_t blocks = (kChunkInput - c->inUsed) / LZ_BLOCK_INPUT;
        uint32_t outBlocks = (outRoom - c->outBound - header) / (2 + LZ_BLOCK_INPUT);
        uint32_t want = (blocks < outBlocks ? blocks : outBlocks) * LZ_BLOCK_INPUT;
        piece.inAt = c->inUsed;
        piece.length = 0;
        if (!lzfRead(p->source, c->input + c->inUsed, want, &piece.length))
            failChunk(c, "Error reading file %s (%u)", p->files[p->nextFile], lzfLastError());
        piece.last = piece.length < want;
        if (!c->failure.empty() || piece.last) {
            lzfClose(p->source);
            p->source = LZ_NO_FILE;
            p->nextFile++;
        }
        if (!c->failure.empty())
            break;
        c->inUsed += piece.length;
        c->outBound += header + piece.length + 2 * ((piece.length + LZ_BLOCK_INPUT - 1) / LZ_BLOCK_INPUT);
        c->pieces.push_back(piece);
    }
    c->encoded = !c->failure.empty() && c->pieces.empty();
    return c;
}

// Where a piece takes its record past 4 GiB, the text of the first block
// that does, as a writer going block by block would meet it.
void sizeFailure(Packing* p, const Chunk* c, const Piece& piece, char* error, size_t errorSize)
{
    uint64_t decoded = p->decoded, stored = p->stored;
    const unsigned char* blocks = c->output + piece.outAt;
    for (uint32_t at = 0, in = 0; at < piece.stored; in += LZ_BLOCK_INPUT) {
        uint32_t n = (blocks[at] | blocks[at + 1] << 8) & 0x7FFF;
        decoded += piece.length - in < LZ_BLOCK_INPUT ? piece.length - in : LZ_BLOCK_INPUT;
        stored += 2 + n;
        at += 2 + n;
        if (!lzFitsRecord(decoded) || !lzFitsRecord(stored))
            break;
    }
    lzSetError(error, errorSize, "File %s does not fit a record: its %s size reaches 4 GiB (at most %u bytes)",
               p->files[piece.file], lzFitsRecord(decoded) ? "stored" : "decoded", (unsigned)LZ_RECORD_SIZE_MAX);
}

// Writes an encoded chunk after those before it, with the record headers
// that it holds or completes: 1, or 0 (text in error).
int writeChunk(Packing* p, Chunk* c, char* error, size_t errorSize)
{
    for (const Piece& piece : c->pieces) {
        unsigned char* here = c->output + piece.outAt - LZ_RECORD_HEADER_SIZE; // when first
        if (piece.first) {
            p->record = piece.header;
            p->decoded = p->stored = 0;
            p->headerAt = -1;
        }
        if (!lzFitsRecord(p->decoded + piece.length) || !lzFitsRecord(p->stored + piece.stored)) {
            sizeFailure(p, c, piece, error, errorSize);
            return 0;
        }
        p->record.nc = lzChecksumCombine(p->record.nc, piece.nc, piece.length);
        p->record.cc = lzChecksumCombine(p->record.cc, piece.cc, piece.stored);
        p->decoded += piece.length;
        p->stored += piece.stored;
        p->record.decodedSize = (uint32_t)p->decoded;
        p->record.storedSize = (uint32_t)p->stored;
        if (piece.first && !piece.last) // rewritten when the record is complete
            p->headerAt = p->end + (here - c->output);
        if (piece.first) {
            lzEncodeRecordHeader(here, p->record);
        } else if (piece.last) { // the header went out with an earlier chunk
            unsigned char raw[LZ_RECORD_HEADER_SIZE];
            lzEncodeRecordHeader(raw, p->record);
            if (!lzfSeek(p->container, p->headerAt) || !lzfWrite(p->container, raw, sizeof raw) ||
                !lzfSeek(p->container, p->end)) {
                lzSetError(error, errorSize, "Error writing file %s (%u)", p->containerPath, lzfLastError());
                return 0;
            }
        }
        if (piece.last && !lzNoteName(&p->seen, p->containerPath, p->record.name, 0, error, errorSize))
            return 0;
    }
    if (!lzfWrite(p->container, c->output, c->outUsed)) {
        lzSetError(error, errorSize, "Error writing file %s (%u)", p->containerPath, lzfLastError());
        return 0;
    }
    p->end += c->outUsed;
    if (!c->failure.empty()) {
        lzSetError(error, errorSize, "%s", c->failure.c_str());
        return 0;
    }
    return 1;
}

// Writes the chunks at the head of the order that are encoded, whichever
// thread finds them ready, one at a time; hold has the lock.
void writeReady(Packing* p, std::unique_lock<std::mutex>& hold)
{
    while (!p->writing && !p->failed && !p->order.empty() && p->order.front()->encoded) {
        Chunk* c = p->order.front();
        p->order.pop_front();
        p->writing = 1;
        hold.unlock();
        char text[1024];
        int ok = writeChunk(p, c, text, sizeof text);
        hold.lock();
        p->writing = 0;
        p->spare.push_back(c);
        if (!ok) {
            p->failed = 1;
            p->failure = text;
        }
        p->written.notify_all();
    }
}

void encodeWorker(Packing* p)
{
    void* work = malloc(kCompressWork); // none: raw blocks, as the compressor gives without memory
    std::unique_lock<std::mutex> hold(p->lock);
    for (;;) {
        p->queued.wait(hold, [p] { return p->stopping || !p->waiting.empty(); });
        if (p->stopping)
            break;
        Chunk* c = p->waiting.front();
        p->waiting.pop_front();
        hold.unlock();
        encodeChunk(c, work);
        hold.lock();
        c->encoded = 1;
        writeReady(p, hold);
    }
    hold.unlock();
    free(work);
}

// The reader on this thread, the encoders on workers (none: here as well),
// the writing on whichever finds the next chunk in order ready. Chunks are
// in flight from their reading to their writing, a few per worker.
int packAll(Packing* p, int jobs, char* error, size_t errorSize)
{
    std::vector<std::thread> workers;
    for (int t = 0; jobs > 1 && t < jobs; t++) {
        try {
            workers.emplace_back(encodeWorker, p);
        } catch (const std::system_error&) {
            break; // as many as the system gives
        }
    }
    void* work = workers.empty() ? malloc(kCompressWork) : 0;
    const size_t inFlight = workers.empty() ? 1 : 2 * workers.size() + 2;
    std::unique_lock<std::mutex> hold(p->lock);
    for (;;) {
        p->written.wait(hold, [&] { return p->failed || p->order.size() < inFlight; });
        if (p->failed)
            break;
        hold.unlock(); // the reader's state is this thread's
        int noMemory = 0;
        Chunk* c = readChunk(p, &noMemory);
        hold.lock();
        if (noMemory && !p->failed) {
            p->failed = 1;
            p->failure = "Not enough memory (" + std::string(p->containerPath) + ")";
        }
        if (!c)
            break;
        int lastRead = !c->failure.empty(); // the reading ends there
        p->order.push_back(c);
        if (c->encoded) { // a failure, written in its turn
        } else if (workers.empty()) {
            hold.unlock();
            encodeChunk(c, work);
            hold.lock();
            c->encoded = 1;
        } else {
            p->waiting.push_back(c);
            p->queued.notify_one();
        }
        writeReady(p, hold);
        if (lastRead)
            break;
    }
    p->written.wait(hold, [p] { return p->failed || (p->order.empty() && !p->writing); });
    p->stopping = 1;
    p->queued.notify_all();
    hold.unlock();
    for (std::thread& t : workers)
        t.join();
    for (Chunk* c : p->order) // left by a failure
        p->spare.push_back(c);
    p->order.clear();
    free(work);
    if (p->failed)
        lzSetError(error, errorSize, "%s", p->failure.c_str());
    return !p->failed;
}

// Seconds since 1970 that a FILETIME holds.
const unsigned long long kEpochMax = 0xFFFFFFFFFFFFFFFFULL / 10000000ULL - 11644473600ULL;

// Appends the files of the list to the open container: 1, or 0 (text in error).
int appendFiles(const char* containerPath, LzFile container, const std::vector<const char*>& files,
                const std::vector<const char*>& names, int jobs, char* error, size_t errorSize)
{
    Packing p;
    p.containerPath = containerPath;
    p.container = container;
    p.files = files;
    p.names = names;
    p.nextFile = 0;
    p.source = LZ_NO_FILE;
    p.end = lzfTell(container);
    p.stopping = p.writing = p.failed = 0;
    p.latest = 0;
    lzSourceDateEpoch(&p.latest);
    lzNameSetInit(&p.seen);
    int ok = 0;
    if (!lzCheckSourceDateEpoch(error, errorSize))
        ; // nothing packed
    else if (p.end < 0)
        lzSetError(error, errorSize, "Error writing file %s (%u)", containerPath, lzfLastError());
    else
        ok = packAll(&p, jobs, error, errorSize);
    if (p.source != LZ_NO_FILE)
        lzfClose(p.source);
    for (Chunk* c : p.spare)
        freeChunk(c);
    lzNameSetFree(&p.seen);
    return ok;
}
} // namespace

int lzSourceDateEpoch(uint64_t* time)
{
    const char* epoch = getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch)
        return 0;
    unsigned long long seconds = 0;
    for (const char* c = epoch; *c; c++) {
        if (*c < '0' || *c > '9' || seconds > (kEpochMax - (unsigned)(*c - '0')) / 10)
            return -1;
        seconds = seconds * 10 + (unsigned)(*c - '0');
    }
    *time = (uint64_t)(seconds + 11644473600ULL) * 10000000ULL;
    return 1;
}

int lzCheckSourceDateEpoch(char* error, size_t errorSize)
{
    uint64_t time;
    if (lzSourceDateEpoch(&time) >= 0)
        return 1;
    // Packed with other times than the ones asked for, a package would only
    // seem reproducible.
    lzSetError(error, errorSize, "SOURCE_DATE_EPOCH=%s is not a whole number of seconds since 1970",
               getenv("SOURCE_DATE_EPOCH"));
    return 0;
}

uint64_t lzContainerTime()
{
    uint64_t epoch;
    return lzSourceDateEpoch(&epoch) > 0 ? epoch : lzfNow();
}

int lzAppendFile(const char* containerPath, LzFile container, const char* sourcePath, char* error,
                 size_t errorSize)
{
    return lzAppendFileAs(containerPath, container, sourcePath, 0, error, errorSize);
}

int lzAppendFileAs(const char* containerPath, LzFile container, const char* sourcePath, const char* recordName,
                   char* error, size_t errorSize)
{
    return appendFiles(containerPath, container, {sourcePath}, {recordName}, 1, error, errorSize);
}

int lzPackFiles(const char* containerPath, const char* fileList, char* error, size_t errorSize)
{
    return lzPackFilesJobs(containerPath, fileList, 0, 1, error, errorSize);
}

int lzPackFilesNamed(const char* containerPath, const char* fileList, const char* nameList, char* error,
                     size_t errorSize)
{
    return lzPackFilesJobs(containerPath, fileList, nameList, 1, error, errorSize);
}

int lzPackFilesJobs(const char* containerPath, const char* fileList, const char* nameList, int jobs, char* error,
                    size_t errorSize)
{
    if (error && errorSize)
        error[0] = 0;
    if (!lzCheckSourceDateEpoch(error, errorSize))
        return 0;
    std::vector<const char*> files, names;
    for (const char* p = fileList; p && *p; p += strlen(p) + 1) {
        if (!lzfExists(p)) {
            lzSetError(error, errorSize, "No access to file %s", p);
            return 0;
        }
        files.push_back(p);
    }
    // The files before the first without a name are packed; that one fails.
    size_t named = 0;
    for (const char* name = nameList; named < files.size() && (!nameList || *name); named++) {
        names.push_back(name);
        if (name)
            name += strlen(name) + 1;
    }
    LzFile container = lzfCreate(containerPath, 0);
    if (container == LZ_NO_FILE) {
        lzSetError(error, errorSize, "Cannot create file %s (%u)", containerPath, lzfLastError());
        return 0;
    }
    unsigned char header[LZ_CONTAINER_HEADER_SIZE];
    lzEncodeContainerHeader(header, lzContainerTime());
    int ok = lzfWrite(container, header, sizeof header);
    if (!ok)
        lzSetError(error, errorSize, "Error writing file %s (%u)", containerPath, lzfLastError());
    if (ok) {
        std::vector<const char*> packed(files.begin(), files.begin() + named);
        ok = appendFiles(containerPath, container, packed, names, jobs, error, errorSize);
    }
    if (ok && named < files.size()) {
        lzSetError(error, errorSize, "No record name for file %s", files[named]);
        ok = 0;
    }
    lzfClose(container);
    if (!ok)
        lzfDelete(containerPath);
    return ok;
}
