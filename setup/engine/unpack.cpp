// The three stages of unpacking: write the package (from the resource, or a
// newer one beside the setup), extract its section containers, then turn each
// section container into a directory of its files and read its description.
#include "engine/unpack.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "base/paths.h"
#include "package/entries.h"
#include "package/package.h"
#include <io.h>
#include <stdlib.h>
#include <string.h>

namespace {
// Bytes of the section containers: done counts those already finished, total all of them, so that
// one bar runs across the whole stage.
struct SectionProgress {
    DWORD done;
    DWORD total;
};

// The bar moves at most every kProgressMs while a stage runs, and shows its
// end at once: each move repaints it, which costs some milliseconds on some
// systems, and the blocks of a stage come far faster than an eye follows.
const DWORD kProgressMs = 40;

// One timestamp serves all stages. A value of 100 or more skips the time limit, so the end of a
// stage is shown even right after another move.
void stageProgress(DWORD percent)
{
    static DWORD s_shownAt;
    DWORD now = GetTickCount();
    // The unsigned difference stays right when the tick count wraps to zero.
    if (percent < 100 && now - s_shownAt < kProgressMs)
        return;
    s_shownAt = now;
    SetProgress(percent);
}

// context points to the package size as a DWORD. MulDiv keeps the product in 64 bits: position
// 50,000,000 of 200,000,000 gives 25, though the product exceeds 32 bits. Size 0 counts as
// finished, which avoids the division.
void packageProgress(void* context, uint32_t position)
{
    DWORD size = *(DWORD*)context;
    stageProgress(size ? (DWORD)MulDiv(position, 100, size) : 100);
}

// position counts within the current container only. With done 300, total 1000 and position 200
// the bar shows 50.
void sectionProgress(void* context, uint32_t position)
{
    SectionProgress* p = (SectionProgress*)context;
    stageProgress(p->total ? (DWORD)MulDiv(position + p->done, 100, p->total) : 100);
}
} // namespace

// Each stage needs what the one before it left: server.pkf in unpackDir, then the list in
// g_setup.sectionDirs. The first failure ends the chain; the stage has then shown its message
// itself.
int setupUnpackPackage()
{
    return setupWritePackageFile() && setupExtractPackage() && setupUnpackSections();
}

int setupWritePackageFile()
{
    char target[SETUP_PATH_SIZE + 16];
    wsprintfA(target, "%s\\server.pkf", g_setup.unpackDir);
    SetProgress(0);
    const char* failure = setupCopyEmbeddedPackage(g_setup.moduleInstance, target);
    if (failure) {
        ReportError(failure);
        return 0;
    }
    return 1;
}

const char* setupCopyEmbeddedPackage(HINSTANCE instance, const char* target)
{
    if (setupFindNewerPackage(target))
        return 0;
    HRSRC found = FindResourceA(instance, "DATA", "PKF");
    if (!found)
        return "Cannot find data resource!";
    HGLOBAL loaded = LoadResource(instance, found);
    if (!loaded)
        return "Cannot load data resource!";
    const char* data = (const char*)LockResource(loaded);
    if (!data)
        return "Cannot lock data resource!";
    DWORD size = SizeofResource(instance, found);
    if (!size)
        return "SizeofResource() failed!";
    HANDLE file = (HANDLE)lzfCreate(target, 0); // never through what stands at the place
    if (file == INVALID_HANDLE_VALUE)
        return setupFormat(Localized("Cannot create file %s (%u)!", "Невозможно создать файл %s (%u)!"), target,
                           (unsigned)GetLastError());
    for (DWORD written = 0; written < size;) {
        DWORD piece = size - written < 0x4000 ? size - written : 0x4000;
        if (!lzfWrite((LzFile)file, data + written, piece)) {
            DWORD error = lzfLastError();
            CloseHandle(file);
            return setupFormat(Localized("Error writing file %s (%u)!", "Ошибка записи в файл %s (%u)!"), target,
                               (unsigned)error);
        }
        written += piece;
        stageProgress((DWORD)MulDiv(written, 100, size));
    }
    CloseHandle(file);
    return 0; // resources need no release on Win32
}

// 1 = the newer package now stands at target. Every 0 is silent and makes the caller write the
// embedded package instead.
int setupFindNewerPackage(const char* target)
{
    char newDir[SETUP_PATH_SIZE + 1], prefix[SETUP_INI_TEXT_SIZE];
    if (!setupReadNewerPackage(newDir, prefix))
        return 0;
    AppendBackslash(newDir);
    // A prefix names one directory beside the others: "x\..\..\evil" is none.
    if (!lzIsBareFileName(prefix))
        return 0;
    char candidate[SETUP_PATH_SIZE + 300];
    // Directory D:\Pkg with prefix ab gives D:\Pkg\_ab\server.pkf.
    wsprintfA(candidate, "%s_%s\\server.pkf", newDir, prefix);
    // The old entry is removed only once a candidate exists. TRUE makes CopyFileA fail if
    // something stands at target again by then, rather than overwrite it.
    return _access(candidate, 0) == 0 && lzwRemoveFileEntry(target) && CopyFileA(candidate, target, TRUE);
}

int setupExtractPackage()
{
    char package[SETUP_PATH_SIZE + 16], error[256];
    wsprintfA(package, "%s\\server.pkf", g_setup.unpackDir);
    DWORD size = setupGetFileSize(package);
    SetProgress(0);
    char* list = lzExtractAll(package, g_setup.unpackDir, error, sizeof error, packageProgress, &size);
    if (!list) {
        ReportError(setupFormat(Localized("Error extracting section files to %s,\ncheck space on destination "
                                          "drive\n[%s].",
                                          "Ошибка извлечения файлов секций в каталог %s,\nпроверьте место на "
                                          "диске назначения\n[%s]."),
                                g_setup.unpackDir, error));
        return 0;
    }
    // The list is a heap block owned by g_setup: container paths one after another, each ending in
    // a zero, with an empty string as the end. A list from an earlier call is released here.
    free(g_setup.sectionDirs);
    g_setup.sectionDirs = list;
    lzfDelete(package);
    return 1;
}

int setupUnpackSections()
{
    SetProgress(0);
    char temp[SETUP_PATH_SIZE + 16];
    wsprintfA(temp, "%s\\$TMP$", g_setup.unpackDir);
    SectionProgress progress = {0, 0};
    for (const char* c = g_setup.sectionDirs; c && *c; c += strlen(c) + 1)
        progress.total += setupGetFileSize(c);
    for (const char* c = g_setup.sectionDirs; c && *c; c += strlen(c) + 1) {
        if (!CreateDirectoryA(temp, &g_setup.secDirTree.attributes)) {
            DWORD error = GetLastError();
            ReportSystemError(setupFormat("setupUnpackSections(): cannot create %s (%u)!\n", temp, (unsigned)error),
                              error);
            return 0;
        }
        char error[256];
        char* files = lzExtractAll(c, temp, error, sizeof error, sectionProgress, &progress);
        if (!files) {
            ReportError(setupFormat(Localized("Error extracting files from %s,\ncheck space on drive\n[%s].",
                                              "Ошибка извлечения файлов из %s,\nпроверьте место на диске\n[%s]."),
                                    c, error));
            return 0;
        }
        free(files); // only the section directory stays
        progress.done += setupGetFileSize(c);
        lzfDelete(c);
        if (!setupWaitFileGone(c, 5000)) {
            ReportError(setupFormat("Cannot delete %s!", c));
            return 0;
        }
        while (!setupMoveFile(temp, c)) {
            DWORD error = GetLastError();
            if (AskQuestion(SETUP_ASK_RENAME_RETRY,
                            setupFormat(Localized("Cannot rename %s to %s (%u)!\nTry again?",
                                                  "Невозможно переименовать %s  -> %s (%u)!\nПопробовать еще раз?"),
                                        temp, c, (unsigned)error),
                            AttentionCaption(), MB_YESNO | MB_ICONQUESTION) != IDYES)
                return 0;
        }
        setupReadProductInfo(c);
    }
    return 1;
}

// 0xFFFFFFFF stands for no usable size: nothing found, a directory, or a file of 4 GB or more.
DWORD setupGetFileSize(const char* path)
{
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(path, &found);
    if (find == INVALID_HANDLE_VALUE)
        return 0xFFFFFFFFu;
    FindClose(find);
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || found.nFileSizeHigh)
        return 0xFFFFFFFFu;
    return found.nFileSizeLow;
}

// No flag for replacing or copying is passed to MoveFileExA, so an existing newName or another
// volume makes the move fail. Write-through lets it return only when the move has reached the
// disk.
int setupMoveFile(const char* existing, const char* newName)
{
    if (!g_setup.windowsNt)
        return MoveFileA(existing, newName);
    typedef BOOL(WINAPI * MoveFileExFn)(LPCSTR, LPCSTR, DWORD);
    MoveFileExFn moveEx = (MoveFileExFn)(void*)GetProcAddress(GetModuleHandleA("kernel32.dll"), "MoveFileExA");
    if (!moveEx) {
        // The caller shows GetLastError, so this failure needs a code of its own.
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
    }
    return moveEx(existing, newName, MOVEFILE_WRITE_THROUGH);
}

int setupWaitFileGone(const char* path, int milliseconds)
{
    for (;;) {
        if (_access(path, 0) != 0)
            return 1;
        milliseconds -= SETUP_FILE_GONE_POLL_MS;
        if (milliseconds < 0)
            return 0;
        Sleep(SETUP_FILE_GONE_POLL_MS);
    }
}
