// Readers of the installation description and of the setup's own settings:
// product identity and branding, the registry value name, the previous
// installation on the target.
#pragma once
#include "driver/state.h"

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
