// Readers of the installation description, of the installed record (the
// description copied into a previous installation) and of the setup's own
// settings: product identity and branding, the registry value name, the
// previous installation on the target, components, files, services,
// shortcuts and the offers of the finish page.
#pragma once
#include "base/state.h"

// The longest text of a description value: 259 characters.
enum { SETUP_INI_TEXT_SIZE = 260 };
// The sizes, with the NUL, that the reader takes of the description's longer
// values (the builder's check reads them from here): a branding value, a
// service's "bin", "ap" and display names, a service's dependency list "d",
// a [Files] entry's "Dir", and the whole of [Files] or [VolatileFiles].
enum {
    SETUP_BRANDING_VALUE_SIZE = 512,
    SETUP_SERVICE_VALUE_SIZE = 1024,
    SETUP_DEPENDENCY_VALUE_SIZE = 512,
    SETUP_RECORD_DIR_SIZE = 784,
    SETUP_FILE_LIST_BYTES = 0x20000,
};

// The product's key under registryRoot; its value regBasePath names the
// installation directory.
#define SETUP_REG_KEY "Software\\Tamrelco"

void setupReadRegBasePath();
// The maker's name of the branding: Publisher of its names section, else
// the name of the product's key below Software (SETUP_REG_KEY). 255 characters.
void setupReadPublisher(char publisher[256]);
void setupReadProductInfo(const char* sectionDir);
// Text of a branding key, at most 511 characters, empty when not found. The
// buffer is overwritten by the next call.
const char* setupGetCprtString(const char* key);
int setupFindPrevInstallation();
// The directory that the product's registry value names, with its final
// backslash (through the administrative share in network mode): 1 = read;
// 0 with dir empty when there is none or it is no directory path.
int setupReadRegisteredDir(char dir[SETUP_PATH_SIZE]);
void setupMakeAdminSharePath(char* path);
int setupParseIniNumber(const char* text, int defaultValue);
// Reads "%u.%u" into (major << 16) + minor; 0 when the text is no version.
int setupParseVersion(const char* text, DWORD* version);
// The version ([Info] Version, 127 characters) of the installed record ini
// in *version: 1 when it is one, else 0 (nothing installed there).
int setupReadInstalledVersion(const char* ini, DWORD* version);
// The same version as it is written there ("" when there is none).
enum { SETUP_VERSION_TEXT_SIZE = 128 };
void setupReadInstalledVersionText(const char* ini, char text[SETUP_VERSION_TEXT_SIZE]);
// The settings beside the setup (velmserv.ini in the setup program's
// directory) that point to a newer package: the directory of [Info]
// NewInstDir (519 characters, no backslash added) and the SetupExePfx of
// the trademark's branding section. 1 when both are there, else 0 (the
// prefix is not read without the directory).
int setupReadNewerPackage(char newDir[SETUP_PATH_SIZE], char prefix[SETUP_INI_TEXT_SIZE]);
// One "key=value" line of a description section, cut to 127 characters: the
// key is left in entry, the value is returned; null for a line without "=".
const char* setupSplitIniLine(const char* line, char entry[128]);

// Components ([ISections], [Sec.<name>]): the list g_setup.components ends
// with an empty-name record; reading it again releases the previous list.
ComponentRecord* setupLoadComponents(); // null when none could be read
int setupReadComponents(const char* ini);
int setup_Prep1Sec(const char* ini, const char* name);

// Service descriptions and the service table of the target's configuration.
enum { SETUP_SERVICE_LIST_BYTES = 1024 };
// The lines of [ISvcs] of ini, the description or the installed record, one
// "key=..." line for each service, each with its NUL and one more after the
// last; the characters read, 0 when there are none.
DWORD setupReadServiceList(const char* ini, char lines[SETUP_SERVICE_LIST_BYTES]);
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
// A service of the installed record, as one line of its [ISvcs] names it.
struct RecordService {
    char name[SETUP_INI_TEXT_SIZE]; // "n" of its Svc.<key> section; empty: none
    char dependencies[1024];        // what it depends on in any of the configurations (setupAppendDependencies)
};
// The service of one line of setupReadServiceList on the record ini: "Svc."
// and the line's key, 259 characters in all, name its section; the "d"
// values of the settings that [ISvcs0] to [ISvcs3] give the key make its
// dependencies. A service without a name has none.
void setupReadRecordService(const char* ini, const char* line, RecordService* service);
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
// The "ASubDir" of the file section name of ini: the directory below the
// component's target directory that the file goes to; empty: the target.
void setupReadSubDir(const char* ini, const char* name, char subDir[SETUP_INI_TEXT_SIZE]);
// The same for every file of a step, with the description read once: which
// names have a section of their own, so that only those are read again.
// setupReadFileSubDirs gives null when it cannot read the names; a null list
// reads the description for every file, as setupReadSubDir does.
// (base/names.h frees the set).
struct NameSet;
NameSet* setupReadFileSubDirs(const char* ini);
void setupFileSubDir(const NameSet* sections, const char* ini, const char* name, char subDir[SETUP_INI_TEXT_SIZE]);
// The lines of [Files] of ini, "file=section" each with its NUL and one more
// after the last, in a buffer of size bytes: the characters read, size - 2
// when the section did not fit (its last line may then be cut).
DWORD setupReadFileList(const char* ini, char* lines, DWORD size);
// The keys of a file section that the removal reads from the installed record.
struct RecordFileEntry {
    char type[50]; // "Type": "dir" (any letter case) for a directory entry
    char dir[SETUP_RECORD_DIR_SIZE]; // "Dir": the file's directory below the installation directory
};
void setupReadFileEntry(const char* ini, const char* section, RecordFileEntry* entry);

// The installation description's file name: in the package's first section,
// beside the setup (its settings) and installed as the record's first file.
#define SETUP_DESCRIPTION_FILE "velmserv.ini"
// The installation record. Its files below the installation directory: 0 the
// installed description (SETUP_DESCRIPTION_FILE), 1 the data version file,
// 2 the directories the installations made (SETUP_RECORD_CREATED); null past
// the last.
const char* setupRecordFile(int index);
enum { SETUP_RECORD_CREATED = 2 };
#define SETUP_RECORD_CREATED_FILE "qzdirs.ini"

// The directories that the installations into one directory made, relative
// to it ("." the directory itself), in its [Created] section: list holds
// NUL-terminated paths ended by an empty one. known 0 writes that the list is
// not known (the first installation predates it). 1 = written; 0 after the
// message naming the file.
int setupWriteCreatedDirs(const char* path, const char* list, int known);
// 1 with the list (free() it) when the file at path holds a known one; 0 with
// null when it does not (no file, an unknown list, a damaged count).
int setupReadCreatedDirs(const char* path, char** list);
// Writes the record's values into the files below dir (ending in a
// backslash): the package version, the time now and the trademark. 1 =
// written; 0 after the message naming the file that could not be written.
int setupWriteRecordValues(const char* dir, const SYSTEMTIME* now);
// The trademark that the installed record ini was written for ([Info] Cprt, 0
// when missing).
DWORD setupReadRecordTrademark(const char* ini);

// The offers of the finish page: the lines of [InstdRunsE] (English) or
// [InstdRuns] of the description, "key=caption|command", in a buffer of
// size bytes. When the section does not fit, its last line, which may be
// cut, is left out.
void setupReadRunAfter(char* lines, DWORD size);

// Shortcut entries of the description and of the installed record.
// Blanks and tabs at both ends of text go.
void shcTrimBlanks(char* text);
// The shortcut path below its special folder (without ".lnk", empty = none)
// and the CSIDL of that folder (-1 = none) of one shortcut section, under the
// keys that the language, the trademark and the Windows family choose.
void shcReadItem(const char* ini, const char* section, char path[260], int* csidl);
// One shortcut section as the install step and the archive check read it:
// path and csidl as shcReadItem gives them, then the shortcut's target
// ("trg", below the installation directory; the section's name when
// missing), its description ("edsc" in English, else "dsc") and its
// arguments ("arg").
struct ShcItem {
    char path[SETUP_INI_TEXT_SIZE];
    int csidl;
    char target[SETUP_INI_TEXT_SIZE];
    char description[SETUP_INI_TEXT_SIZE];
    char arguments[SETUP_INI_TEXT_SIZE];
};
void shcReadShortcut(const char* ini, const char* section, ShcItem* item);
// The lines of [Start Menu] of ini, the description or the installed
// record, "key=section" each with its NUL and one more after the last, in a
// buffer of size bytes.
void shcReadStartMenu(const char* ini, char* lines, DWORD size);

// The special folders a shortcut may stand in: the Start Menu, Programs,
// Desktop and Startup folders, common or per user. A description naming
// another fails the archive check; a record naming another stops the removal.
int shcFolderAllowed(int csidl);
// 1 when a shortcut path of the description (as shcReadItem gives it) names
// a file below its folder: blanks at its ends aside, RelativeStaysBelow and
// a last part that is a name.
int shcItemNameSound(const char* relative);
