// Between the shared part of the package tool's host calls (hostfs.cpp) and
// the file of each system (hostfs_posix.cpp, hostfs_win32.cpp): the name
// helpers both sides use, and the conversions each system gives. Not for
// the rest of the tool, which calls hostfs.h.
#pragma once
#include <string>

namespace hostfs {
inline constexpr char kRecordEncoding[] = "Windows-1251";

int isAscii(const std::string& s);
// Each byte beyond ASCII as \xNN: for a name that cannot be shown as it is.
std::string escapedBytes(const std::string& s);
// Adds what to the comma-separated list, each character once.
void addMissing(std::string* missing, const std::string& what);

// Each system's: 1 when every character of the name has an exact form in the
// other encoding and converts back unchanged.
int convertToRecord(const std::string& local, std::string* record);
int convertToLocal(const std::string& record, std::string* local);
// Each system's: the characters of a name that have no form in the other
// encoding; *invalid the bytes of a local name that are no character of its encoding.
std::string missingInRecord(const std::string& local, std::string* invalid);
std::string missingInLocal(const std::string& record);
} // namespace hostfs
