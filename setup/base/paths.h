// Path and text primitives that every part of the setup uses: drive paths
// (D:\Prog\) and administrative-share paths (\\machine\D$\Prog\), at most
// 519 characters, and the date text of the setup.
#pragma once
#include <windows.h>

void AppendBackslash(char* path);
// The one join of the setup: out = dir + part, one backslash between them
// (none after an empty dir or a dir that ends in one), and a final backslash
// when asDir and part is not empty. 0 when the whole does not fit in size
// bytes with its NUL; out then holds what does. out may not overlap dir or part.
int PathJoin(char* out, size_t size, const char* dir, const char* part, int asDir);
// The one parser of path roots. Letters here are ASCII only: a drive letter
// or a name character that another code page would read otherwise is none.
int IsAsciiLetter(int c);
int IsAsciiLetterOrDigit(int c);
// "X:" with a letter X: a drive path, full or drive-relative (C:x).
int PathHasDriveLetter(const char* path);
// "X:\": the full drive form.
int PathIsDriveForm(const char* path);
// "\\" and a character that is no backslash: where a machine name (or a
// device namespace) starts. The form that -dir= and the pages accept.
int PathIsShareForm(const char* path);
// "\\?" or "\\.": the device namespaces \\?\ and \\.\, which name no
// machine (no machine name starts with '?' or '.').
int PathIsDeviceForm(const char* path);
// Length of "\\machine\X$" at the start of path (the machine may be empty),
// what follows unread; 0 for any other start.
size_t PathAdminShareLength(const char* path);
// Length of the part of a path that is never created: "D:\" or
// "\\server\share\" (or "\\server\" without a share); 0 for any other path.
size_t PathRootLength(const char* path);
// Length of the root of a full path: "D:\" or "\\server\share\" with both
// names, a device form included; 0 for any other start, also "\\server\".
size_t PathFullRootLength(const char* path);
// 1 when a relative path stays below the directory it is joined on: not
// rooted, each part between backslashes empty or a bare file name (no "..",
// drive, device name or name that Windows would change).
int RelativeStaysBelow(const char* relative);
// 1 when path names something below dir (a full path, with or without its
// trailing backslash): dir's parts, compared part by part without letter
// case, followed by a non-empty rest that RelativeStaysBelow accepts.
// C:\QZ\Server2\x.exe is not inside C:\QZ\Server, nor is dir itself.
int PathLiesInside(const char* path, const char* dir);
// What makes a full path unfit for a directory or file the setup writes.
// The same rules hold for -dir= and -log=, the destination page and the
// directory chooser: Windows would open another place than the one written
// (it drops a final dot or blank of a step, opens a device for CON or
// aux.txt in any step, joins doubled backslashes), the path depends on
// where it is read (C:x, x, \x) or on an environment (a '%').
enum PathFault {
    PATH_FAULT_NONE,
    PATH_FAULT_EMPTY,
    PATH_FAULT_NOT_FULL,   // not X:\... nor \\server...: drive-relative, rooted or bare
    PATH_FAULT_CHARACTER,  // a control or one of < > : " | ? * /
    PATH_FAULT_DOT_STEP,   // a step "." or ".."
    PATH_FAULT_TRAILING,   // a step ending in a dot or a blank
    PATH_FAULT_DEVICE,     // a step that names a device: CON, NUL, COM1, aux.txt ...
    PATH_FAULT_VARIABLE,   // a '%': an environment variable would be read as its name
    PATH_FAULT_DOUBLED,    // two backslashes in a row past the leading \\ of a share
};
// A fault of path (the form first, then the steps from the left, then a
// '%'); PATH_FAULT_NONE for a path the setup may use. A final backslash is
// no step.
PathFault PathFormFault(const char* path);
// Why a fault is refused, in the run's language: "a step ends with a dot or a blank".
const char* PathFaultText(PathFault fault);
// The first existing part of path below its root ("D:\" or "\\server\share\")
// that is a link or junction (a reparse point), copied into found; 0 when
// there is none. Writing below such a part would land in another place.
int FindLinkInPath(const char* path, char found[520]);
// \\machine\D$\rest becomes D:\rest in place; 1 also for a path that is not
// UNC (left alone), 0 for a UNC path of another form (left alone).
int setupAdminShareToLocalPath(char* path);
// "%02u.%02u.%04u %02u:%02u:%02u" (day, month, year, hour, minute, second)
// into text (36 bytes hold any SYSTEMTIME); returns the length of the text.
int setupFormatDateTime(char* text, const SYSTEMTIME* time);
