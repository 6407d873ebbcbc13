// Unpacking of the setup's embedded package into one directory per section
// below the temporary unpack directory.
#pragma once
#include "base/state.h"

int setupUnpackPackage();
int setupWritePackageFile();
// Null on success, else the message text to show.
const char* setupCopyEmbeddedPackage(HINSTANCE instance, const char* target);
int setupFindNewerPackage(const char* target);
int setupExtractPackage();
int setupUnpackSections();
DWORD setupGetFileSize(const char* path);
int setupMoveFile(const char* existing, const char* newName);
int setupWaitFileGone(const char* path, int milliseconds);
