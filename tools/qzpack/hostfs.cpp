// What the package tool's host calls do alike on every system: path names,
// removing a temporary tree, and the messages for names without a form.
#include "hostfs.h"
#include "hostfs_system.h"
#include "package/fileio.h"
#include <stdio.h>

namespace {
// A forward slash separates on every system, next to the system's own LZ_SEPARATOR.
int isSeparator(char c) { return c == '/' || c == LZ_SEPARATOR; }
} // namespace

int entryExists(const std::string& path) { return entryKind(path) != KIND_NONE; }

// Works depth first, because a directory has to be empty before it can be removed. The names are
// collected before anything is deleted, so the deletions do not disturb the listing.
void removeTempTree(const std::string& path)
{
    std::vector<std::string> names;
    listDirectory(path, &names);
    for (const std::string& name : names) {
        std::string entry = joinPath(path, name);
        // Links are never followed: only what this program made here goes.
        if (entryKind(entry) == KIND_DIR)
            removeTempTree(entry);
        else
            lzfDelete(entry.c_str());
    }
    removeDirectory(path);
}

std::string joinPath(const std::string& dir, const std::string& name)
{
    // An empty dir gives the bare name, not a path from the root, and a final separator is not
    // doubled.
    if (dir.empty() || isSeparator(dir.back()))
        return dir + name;
    return dir + LZ_SEPARATOR + name;
}

std::string parentOf(const std::string& path)
{
    size_t at = path.size();
    while (at && !isSeparator(path[at - 1]))
        at--;
    if (!at)
        return ".";
    // A separator at the very start is kept as the root: "/a" gives "/", while "a/b" gives "a". A
    // name without a separator has returned "." above.
    return at == 1 ? path.substr(0, 1) : path.substr(0, at - 1);
}

std::string lastComponent(const std::string& path)
{
    size_t at = path.size();
    while (at && !isSeparator(path[at - 1]))
        at--;
    // A path that ends in a separator gives an empty string.
    return path.substr(at);
}

int hostfs::isAscii(const std::string& s)
{
    // The bytes are read as unsigned, since a signed char would be negative from 0x80 on and pass
    // the test.
    for (unsigned char c : s)
        if (c >= 0x80)
            return 0;
    return 1;
}

std::string hostfs::escapedBytes(const std::string& s)
{
    std::string out;
    for (unsigned char c : s) {
        char hex[8];
        snprintf(hex, sizeof hex, "\\x%02X", c);
        // Byte 0xE9 becomes the four characters \xE9; ASCII bytes, a backslash included, stay as
        // they are.
        out += c >= 0x80 ? std::string(hex) : std::string(1, (char)c);
    }
    return out;
}

void hostfs::addMissing(std::string* missing, const std::string& what)
{
    // Separators around both list and item make the search match whole entries: "b" is not found
    // in "ab, c".
    std::string listed = ", " + *missing + ",";
    if (listed.find(", " + what + ",") != std::string::npos)
        return; // each character once
    if (!missing->empty())
        *missing += ", ";
    *missing += what;
}

int toRecordName(const std::string& local, std::string* record, std::string* why)
{
    if (hostfs::convertToRecord(local, record))
        return 1;
    std::string invalid, missing = hostfs::missingInRecord(local, &invalid);
    // Invalid bytes are reported ahead of missing characters. Only *why is set on this path, and
    // the result is 0.
    if (!invalid.empty())
        *why = "its bytes are not " + std::string(localEncoding()) + " (" + invalid + ")";
    else if (!missing.empty())
        *why = missing + (missing.find(',') != std::string::npos ? " are" : " is") + " not in " +
               hostfs::kRecordEncoding;
    else
        *why = "it does not convert to " + std::string(hostfs::kRecordEncoding) + " and back unchanged";
    return 0;
}

int toLocalName(const std::string& record, std::string* local, std::string* why)
{
    if (hostfs::convertToLocal(record, local))
        return 1;
    std::string missing = hostfs::missingInLocal(record);
    // A comma means that the list holds several entries, which decides between "have" and "has".
    if (!missing.empty())
        *why = missing + (missing.find(',') != std::string::npos ? " have" : " has") + " no form in " +
               localEncoding();
    else
        *why = "it does not convert to " + std::string(localEncoding()) + " and back unchanged";
    return 0;
}

std::string shownBytes(const std::string& name) { return hostfs::escapedBytes(name); }
