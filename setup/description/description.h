// Readers of the installation description and of the setup's own settings:
// product identity and branding, the registry value name, the previous
// installation on the target.
#pragma once
#include "driver/state.h"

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

// Archive check of the install sequence and the sizes of the selected components.
int instCheckInstFiles();
const char* setupFindSectionDir(const ComponentRecord* component); // entry of sectionDirs or null
int setupCheckFileEntry(const char* line);
DWORD setupSumFileSizes(const char* dir);

// Installation record and the removal of stale files of the old version.
// The record's files below the installation directory: 0 the installed
// description (velmserv.ini), 1 the data version file; null past the last.
const char* setupRecordFile(int index);
int instWriteInstRecord();
void setupDeleteByMask(const char* dir, const char* mask);
