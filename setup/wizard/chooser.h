// The directory chooser's record and steps, shared by the chooser and its
// tests only; the rest of the setup calls guiChooseDirectory (wizard.h).
#pragma once
#include "base/state.h"

enum {
    kChooserPrefixSize = 260, // \\machine\ and the NUL
    kChooserTextSize = 128,   // title and prompt
    kDriveTypeCount = 7,      // DRIVE_UNKNOWN .. DRIVE_RAMDISK, mask bit 1 << type
    kFixedDriveBit = 1 << DRIVE_FIXED,
    kRemoteDriveBit = 1 << DRIVE_REMOTE,
};

// Passed to the dialog and kept in its GWLP_USERDATA for its lifetime.
struct ChooserRecord {
    int accepted;
    int shareMode; // the initial path began with two backslashes
    HBITMAP openFolder, closedFolder;
    HINSTANCE module;
    HBITMAP drives[kDriveTypeCount];
    char path[SETUP_PATH_SIZE];
    char serverPrefix[kChooserPrefixSize]; // share mode: \\machine\ of the initial path
    int mask;
    char title[kChooserTextSize];
    char prompt[kChooserTextSize];
};

// Fills a cleared record from the caller's arguments, as guiChooseDirectory
// does before it opens the dialog.
void guiPrepareChooser(ChooserRecord* record, HINSTANCE module, int mask, const char* path, const char* title,
                       const char* prompt);
// 1 when OK may accept text: x:\ and at least one character, each of them
// one a directory name may hold, or any \\machine\... path.
int guiIsValidDirName(const char* text);
// x:, x:\, \\machine\x$ or \\machine\x$\ .
int guiIsDriveRoot(const char* text);
// 1 = a directory, or a root with something in it or nothing at all.
int guiDirExists(const char* path);
// The path's existing ancestors (item data 0, the last one selected), then
// the subdirectories of the last one (item data 1).
void guiFillDirList(HWND list, const char* path);
void guiSetDirPath(HWND dialog, const char* path);
// The drives of the record's mode that the mask allows, the one the hint
// names selected (else the first).
void guiFillDriveCombo(HWND dialog, const char* hint, int mask);
// Draws bitmap at x, y leaving the pixels of the transparent colour alone.
void guiDrawTransparent(HDC dc, HBITMAP bitmap, int x, int y, COLORREF transparent);
