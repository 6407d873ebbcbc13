// Fixtures of the package tests (portable: the library's file layer and the C library).
#include "fixture.h"
#include <algorithm>
#include <random>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {
#ifdef _WIN32
// Numbers the directories of one process, so that several ScratchDir objects alive at once get
// different names; the process id keeps concurrent processes apart.
int g_counter;
#endif

// Depth first, since a directory can only be removed once it is empty. Errors are ignored, so a
// path that does not exist is simply left alone.
void removeTree(const std::string& path)
{
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        // FindFirstFileA has already delivered the first entry, hence the test at the end of the
        // loop.
        do {
            std::string name = found.cFileName, full = path + "\\" + name;
            if (name == "." || name == "..")
                continue;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                removeTree(full);
            else
                lzfDelete(full.c_str());
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
    RemoveDirectoryA(path.c_str());
#else
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name, full = path + "/" + name;
            if (name == "." || name == "..")
                continue;
            struct stat st;
            // lstat does not follow links: a symbolic link to a directory is unlinked itself, and
            // nothing outside the tree is deleted.
            if (lstat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                removeTree(full);
            else
                unlink(full.c_str());
        }
        closedir(dir);
    }
    rmdir(path.c_str());
#endif
}
} // namespace

ScratchDir::ScratchDir()
{
#ifdef _WIN32
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    path = std::string(temp) + "qzpk_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++g_counter);
    // A process id can come round again, so a directory of the same name may remain from an
    // earlier run; its files would otherwise show up in names().
    removeTree(path);
    CreateDirectoryA(path.c_str(), 0);
#else
    const char* temp = getenv("TMPDIR");
    std::string pattern = std::string(temp && *temp ? temp : "/tmp") + "/qzpk_XXXXXX";
    // mkdtemp replaces the X's in place, so it needs a writable, NUL-terminated copy of the
    // pattern.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    // An empty path tells the caller that no directory was made; the destructor then finds nothing
    // to open or remove.
    path = mkdtemp(buffer.data()) ? buffer.data() : "";
#endif
}

ScratchDir::~ScratchDir() { removeTree(path); }

std::vector<std::string> ScratchDir::names() const
{
    std::vector<std::string> out;
#ifdef _WIN32
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA((path + "\\*").c_str(), &found);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (strcmp(found.cFileName, ".") && strcmp(found.cFileName, ".."))
                out.push_back(found.cFileName);
        } while (FindNextFileA(find, &found));
        FindClose(find);
    }
#else
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* e = readdir(dir))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                out.push_back(e->d_name);
        closedir(dir);
    }
#endif
    // Directory order is unspecified; sorting lets a test compare the result with a fixed list.
    std::sort(out.begin(), out.end());
    return out;
}

void writeFile(const std::string& path, const Bytes& data)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return;
    if (!data.empty())
        fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

Bytes readFile(const std::string& path)
{
    // An empty file gives the same result as a missing one; fileExists tells them apart.
    Bytes out;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return out;
    unsigned char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
        out.insert(out.end(), buffer, buffer + n);
    fclose(f);
    return out;
}

bool fileExists(const std::string& path) { return lzfExists(path.c_str()) != 0; }

Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes randomBytes(size_t length, uint32_t seed)
{
    // The standard fixes the sequence of mt19937, so a seed gives the same bytes on every
    // platform.
    std::mt19937 random(seed);
    Bytes out(length);
    for (auto& b : out)
        b = (unsigned char)random();
    return out;
}

Bytes compressibleBytes(size_t length)
{
    Bytes out(length);
    const char* words = "valve pump tag alarm trend setpoint ";
    // The index skips a letter now and then and slips by one more every 97 bytes, so the repeats
    // are not exact. For i = 100: 140 + 1 = 141, and 141 % 36 = 33, the "n" of "setpoint".
    for (size_t i = 0; i < length; i++)
        out[i] = (unsigned char)words[(i * 7 / 5 + i / 97) % 36];
    return out;
}

std::string fileList(const std::vector<std::string>& paths)
{
    std::string out;
    for (const auto& p : paths) {
        out += p;
        out += '\0';
    }
    // {"a", "b"} becomes a, NUL, b, NUL, NUL; no paths at all give a single NUL. An empty path
    // among the others would end the list early.
    out += '\0';
    return out;
}

Block rawBlock(const Bytes& data) { return {data, false}; }

std::vector<Block> rawBlocks(const Bytes& data)
{
    std::vector<Block> out;
    // The last block takes what is left: LZ_BLOCK_INPUT + 1 bytes give a full block and one of a
    // single byte, empty data gives no block.
    for (size_t at = 0; at < data.size(); at += LZ_BLOCK_INPUT)
        out.push_back(rawBlock(Bytes(data.begin() + at, data.begin() + std::min(data.size(), at + LZ_BLOCK_INPUT))));
    return out;
}

Block compressedBlock(const Bytes& data)
{
    // Room for incompressible input, which LZO1X makes longer: 1600 bytes get 1600 + 100 + 67 =
    // 1767.
    Bytes out(data.size() + data.size() / 16 + 64 + 3);
    uint32_t n = 0;
    lzCompress(data.data(), (uint32_t)data.size(), out.data(), &n);
    out.resize(n);
    return {out, true};
}

Bytes makeRecord(const std::string& name, const std::vector<Block>& blocks, uint32_t headerSize,
                 uint32_t attributes)
{
    LzRecordHeader h = {};
    h.headerSize = headerSize;
    h.lastWriteTime = 0x01D9000000000000ull;
    h.creationTime = 0x01D8000000000000ull;
    h.attributes = attributes;
    memcpy(h.name, name.c_str(), std::min(name.size(), sizeof h.name));
    Bytes stream;
    for (const Block& b : blocks) {
        // The length takes the low 15 bits and the top bit marks compression, so stored must stay
        // below 0x8000 bytes. 300 compressed bytes give 0x812C, written low byte first as 2C 81.
        uint32_t word = (uint32_t)b.stored.size() | (b.compressed ? 0x8000u : 0);
        size_t at = stream.size();
        stream.push_back((unsigned char)word);
        stream.push_back((unsigned char)(word >> 8));
        stream.insert(stream.end(), b.stored.begin(), b.stored.end());
        // CC runs over the stream as stored, length word included, while NC below runs over the
        // decoded bytes; both carry on from block to block.
        h.cc = lzChecksum(h.cc, stream.data() + at, stream.size() - at);
        Bytes decoded = b.stored;
        if (b.compressed) {
            decoded.assign(0x10000, 0);
            // Passed in as the room available, and afterwards the number of bytes to keep.
            uint32_t length = (uint32_t)decoded.size();
            lzDecompress(b.stored.data(), (uint32_t)b.stored.size(), decoded.data(), &length);
            decoded.resize(length);
        }
        h.nc = lzChecksum(h.nc, decoded.data(), decoded.size());
        h.decodedSize += (uint32_t)decoded.size();
    }
    h.storedSize = (uint32_t)stream.size();
    Bytes out(LZ_RECORD_HEADER_SIZE);
    lzEncodeRecordHeader(out.data(), h);
    // A larger headerSize pads the header with zeros up to the stream. A smaller one changes only
    // the declared size: the full header is still written.
    out.resize(std::max<uint32_t>(headerSize, LZ_RECORD_HEADER_SIZE), 0);
    if (headerSize < LZ_RECORD_HEADER_SIZE)
        out.resize(LZ_RECORD_HEADER_SIZE);
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

Bytes makeContainer(const std::vector<Bytes>& records, uint32_t headerSize)
{
    // At least 8 bytes, because the size field written below occupies bytes 4 to 7 even when a
    // smaller headerSize is declared.
    Bytes out(std::max<uint32_t>(headerSize, 8), 0);
    unsigned char header[LZ_CONTAINER_HEADER_SIZE];
    lzEncodeContainerHeader(header, 0x01D9123456789ABCull);
    memcpy(out.data(), header, std::min<size_t>(out.size(), sizeof header));
    // Has to follow the copy, which would otherwise put the encoder's own value back over the size
    // asked for.
    lzPut32(out.data() + 4, headerSize);
    for (const Bytes& r : records)
        out.insert(out.end(), r.begin(), r.end());
    return out;
}
