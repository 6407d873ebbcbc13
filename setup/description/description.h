// Readers of the installation description and of the setup's own settings:
// product identity and branding, the registry value name, the previous
// installation on the target.
#pragma once
#include "base/state.h"

// The longest text of a description value: 259 characters.
enum { SETUP_INI_TEXT_SIZE = 260 };

// The product's key under registryRoot; its value regBasePath names the
// installation directory.
#define SETUP_REG_KEY "Software\\Tamrelco"

void setupReadRegBasePath();
void setupReadProductInfo(const char* sectionDir);
// Text of a branding key, at most 511 characters, empty when not found. The
// buffer is overwritten by the next call.
const char* setupGetCprtString(const char* key);
int setupFindPrevInstallation();
void setupMakeAdminSharePath(char* path);
int setupParseIniNumber(const char* text, int defaultValue);
// Reads "%u.%u" into (major << 16) + minor; 0 when the text is no version.
int setupParseVersion(const char* text, DWORD* version);
// One "key=value" line of a description section, cut to 127 characters: the
// key is left in entry, the value is returned; null for a line without "=".
const char* setupSplitIniLine(const char* line, char entry[128]);

// Components ([ISections], [Sec.<name>]): the list g_setup.components ends
// with an empty-name record; reading it again releases the previous list.
ComponentRecord* setupLoadComponents(); // null when none could be read
int setupReadComponents(const char* ini);
int setup_Prep1Sec(const char* ini, const char* name);

// Service descriptions and the service table of the target's configuration.
int setupReadServices(const char* ini);
void setupReadServiceDesc(const char* ini, const char* key);
void setupReadServiceEnv(const char* ini, const char* key, const char* settingsName);
// An allocated copy of the value in *result, null when it is empty.
int setupReadAndAllocIniStr(const char* ini, const char* section, const char* key, char** result);
// Adds the names of a "d" value of a settings section (names separated by
// grave accents: "QzAcquisition`Tcpip"; empty ones left out) to the
// multi-string list in a buffer of capacity bytes: each name with its NUL,
// the list ended by one more NUL ("" alone is the empty list). A name that
// does not fit is left out: 0 then, else 1. strlen(value) + 2 bytes always
// hold the names of one value.
int setupAppendDependencies(char* list, size_t capacity, const char* value);
int setupHasServices();
// 1 when a service description's binary stays inside the installation
// directory: exeName a bare file name and exeSubDir (null or empty: none) a
// relative path that stays below it, neither with a "%".
int setupServiceFilesInside(const char* exeName, const char* exeSubDir);

// Archive check of the install sequence and the sizes of the selected components.
int instCheckInstFiles();
const char* setupFindSectionDir(const ComponentRecord* component); // entry of sectionDirs or null
int setupCheckFileEntry(const char* line);
DWORD setupSumFileSizes(const char* dir);

// The installation record. Its files below the installation directory: 0 the
// installed description (velmserv.ini), 1 the data version file; null past
// the last.
const char* setupRecordFile(int index);
// Writes the record's values into the files below dir (ending in a
// backslash): the package version, the time now and the trademark. 1 =
// written; 0 after the message naming the file that could not be written.
int setupWriteRecordValues(const char* dir, const SYSTEMTIME* now);

// Shortcut entries of the description and of the installed record.
// Blanks and tabs at both ends of text go.
void shcTrimBlanks(char* text);
// The shortcut path below its special folder (without ".lnk", empty = none)
// and the CSIDL of that folder (-1 = none) of one shortcut section, under the
// keys that the language, the trademark and the Windows family choose.
void shcReadItem(const char* ini, const char* section, char path[260], int* csidl);

// The special folders a shortcut may stand in: the Start Menu, Programs,
// Desktop and Startup folders, common or per user. A description naming
// another fails the archive check; a record naming another stops the removal.
int shcFolderAllowed(int csidl);
// 1 when a shortcut path of the description (as shcReadItem gives it) names
// a file below its folder: blanks at its ends aside, RelativeStaysBelow and
// a last part that is a name.
int shcItemNameSound(const char* relative);
