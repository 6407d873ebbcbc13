// The setup's own directory chooser: a path box, the path's folders and a
// drive combo, locally or on the administrative shares of one machine. It
// only navigates and checks the form of the name; it creates nothing.
#include "wizard/chooser.h"
#include "wizard/wizard.h"
#include "base/messages.h"
#include "base/paths.h"
#include "resources/resource.h"
#include <winnetwk.h>
#include <string.h>

namespace {
enum {
    kItemHeight = 18,
    kFolderWidth = 18,
    kDriveWidth = 16,
    kIndentPerLevel = 4,
    kDriveStringsSize = 512,
};
const COLORREF kWhite = RGB(255, 255, 255);
const char* const kDriveBitmaps[kDriveTypeCount] = {"DR_UNK", "DR_NRD", "DR_REM", "DR_HDD",
                                                     "DR_NET", "DR_CDR", "DR_RAM"};

// The characters a directory name may hold after its drive.
int isNameChar(unsigned char c)
{
    if (c >= 0x80)
        return IsCharAlphaA((CHAR)c) != 0;
    return IsAsciiLetterOrDigit(c) || (c && strchr(" #$%&'()+,-.;<=>[\\]^_{}~@`", c));
}

int hasWildcard(const char* text) { return strpbrk(text, "*?") != 0; }

// Mask bit of a drive type; 0 for a type the chooser does not know.
int driveTypeBit(UINT type) { return type < kDriveTypeCount ? 1 << type : 0; }

// Row of the drive table for an item's bit; the first row for any other.
int driveRow(ULONG_PTR bit)
{
    for (int row = 0; row < kDriveTypeCount; row++)
        if (bit == (ULONG_PTR)1 << row)
            return row;
    return 0;
}

ChooserRecord* recordOf(HWND dialog) { return (ChooserRecord*)GetWindowLongPtrA(dialog, GWLP_USERDATA); }

// Item text of list or combo into text (SETUP_PATH_SIZE); 0 when there is
// none or it would not fit.
int itemText(HWND control, int combo, int index, char* text)
{
    LRESULT length = SendMessageA(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, index, 0);
    text[0] = 0;
    if (index < 0 || length < 0 || length >= SETUP_PATH_SIZE)
        return 0;
    SendMessageA(control, combo ? CB_GETLBTEXT : LB_GETTEXT, index, (LPARAM)text);
    return 1;
}

void addItem(HWND control, int combo, const char* text, ULONG_PTR data)
{
    LRESULT index = SendMessageA(control, combo ? CB_ADDSTRING : LB_ADDSTRING, 0, (LPARAM)text);
    if (index >= 0)
        SendMessageA(control, combo ? CB_SETITEMDATA : LB_SETITEMDATA, index, data);
}

// Length of the root at the start of a path (x: or \\machine\x$, the machine
// named), 0 if none: the chooser walks drives, never other shares.
size_t rootLength(const char* path)
{
    if (PathIsShareForm(path))
        return PathAdminShareLength(path);
    return PathHasDriveLetter(path) ? 2 : 0;
}

void drawItem(const DRAWITEMSTRUCT* item, const ChooserRecord* record)
{
    if (!(item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)))
        return; // focus rectangles are not drawn
    int selected = (item->itemState & ODS_SELECTED) != 0;
    RECT r = item->rcItem;
    FillRect(item->hDC, &r, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    char text[SETUP_PATH_SIZE + 1];
    int combo = item->CtlID == IDC_CHOOSE_DRIVES;
    if ((int)item->itemID < 0 || !itemText(item->hwndItem, combo, item->itemID, text))
        return;
    int top = r.top + (r.bottom - r.top - kItemHeight) / 2;
    const char* shown = text;
    if (combo) {
        if (record)
            guiDrawTransparent(item->hDC, record->drives[driveRow(item->itemData)], r.left, top, kWhite);
        r.left += kDriveWidth + 4;
    } else {
        // Indented by the levels below the root; a root shows its backslash.
        size_t root = rootLength(text);
        int levels = 0;
        for (const char* p = text + root; *p; p++)
            if (*p == '\\') {
                levels++;
                shown = p + 1;
            }
        if (shown == text)
            lstrcatA(text, "\\");
        r.left += kIndentPerLevel * levels;
        if (record)
            guiDrawTransparent(item->hDC, item->itemData ? record->closedFolder : record->openFolder, r.left, top,
                               kWhite);
        r.left += kFolderWidth + 4;
    }
    int oldMode = SetBkMode(item->hDC, TRANSPARENT);
    COLORREF oldColour = SetTextColor(item->hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    DrawTextA(item->hDC, shown, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SetTextColor(item->hDC, oldColour);
    SetBkMode(item->hDC, oldMode);
}

void loadBitmaps(ChooserRecord* record)
{
    record->openFolder = LoadBitmapA(record->module, "FOPENED");
    record->closedFolder = LoadBitmapA(record->module, "FCLOSED");
    for (int row = 0; row < kDriveTypeCount; row++)
        record->drives[row] = LoadBitmapA(record->module, kDriveBitmaps[row]);
}

void freeBitmaps(ChooserRecord* record)
{
    HBITMAP* all[kDriveTypeCount + 2] = {&record->openFolder, &record->closedFolder};
    for (int row = 0; row < kDriveTypeCount; row++)
        all[row + 2] = &record->drives[row];
    for (HBITMAP* bitmap : all) {
        if (*bitmap)
            DeleteObject(*bitmap);
        *bitmap = 0;
    }
}

void initDialog(HWND dialog, ChooserRecord* record)
{
    SetWindowLongPtrA(dialog, GWLP_USERDATA, (LONG_PTR)record);
    SetWindowTextA(dialog, record->title[0] ? record->title : "Choose directory");
    SetDlgItemTextA(dialog, IDCANCEL, Localized("Cancel", "Отмена"));
    SetDlgItemTextA(dialog, IDC_CHOOSE_DIRS_LABEL, Localized("Directories:", "Каталоги:"));
    SetDlgItemTextA(dialog, IDC_CHOOSE_DRIVES_LABEL, Localized("Drives:", "Диски:"));
    SetDlgItemTextA(dialog, IDC_CHOOSE_NETWORK, Localized("Network", "Сеть"));
    SetDlgItemTextA(dialog, IDC_CHOOSE_PROMPT, record->prompt);
    SendDlgItemMessageA(dialog, IDC_CHOOSE_PATH, EM_LIMITTEXT, SETUP_PATH_SIZE - 1, 0);
    loadBitmaps(record);
    if (record->mask & kRemoteDriveBit)
        ShowWindow(GetDlgItem(dialog, IDC_CHOOSE_NETWORK), SW_SHOW);
    guiFillDriveCombo(dialog, record->path, record->mask);
    guiSetDirPath(dialog, record->path);
    SetFocus(GetDlgItem(dialog, IDC_CHOOSE_DIRS));
}

void acceptPath(HWND dialog, ChooserRecord* record)
{
    char path[SETUP_PATH_SIZE];
    HWND edit = GetDlgItem(dialog, IDC_CHOOSE_PATH);
    // A path longer than the buffers is refused, never cut to another one.
    int fits = GetWindowTextLengthA(edit) < SETUP_PATH_SIZE;
    GetWindowTextA(edit, path, sizeof path);
    // The name's characters first, then what the destination page refuses
    // as well (a dot or blank at a step's end, a device, a '%', ...).
    PathFault fault = fits && guiIsValidDirName(path) ? PathFormFault(path) : PATH_FAULT_NONE;
    if (!fits || !guiIsValidDirName(path) || fault != PATH_FAULT_NONE) {
        char message[SETUP_PATH_SIZE + 512];
        if (fault == PATH_FAULT_NONE)
            wsprintfA(message, "%s%s", path, Localized("\n- bad directory name!", "\n- недопустимое имя каталога!"));
        else
            wsprintfA(message, "%s%s%s.", path, Localized("\n- bad directory name: ", "\n- недопустимое имя каталога: "),
                      PathFaultText(fault));
        // The caption is Russian in both languages; as ANSI text it would be
        // read in the system's code page, garbled on any but the Cyrillic one.
        WCHAR wideMessage[sizeof message];
        if (!MultiByteToWideChar(CP_ACP, 0, message, -1, wideMessage, sizeof message))
            wideMessage[0] = 0;
        MessageBoxW(dialog, wideMessage, L"ВНИМАНИЕ!", MB_ICONERROR);
        return;
    }
    lstrcpyA(record->path, path);
    record->accepted = 1;
    EndDialog(dialog, 1);
}

void command(HWND dialog, ChooserRecord* record, int id, int code, HWND control)
{
    char text[SETUP_PATH_SIZE + 1];
    switch (id) {
    case IDC_CHOOSE_DIRS:
        if (!itemText(control, 0, (int)SendMessageA(control, LB_GETCURSEL, 0, 0), text))
            return;
        if (code == LBN_SELCHANGE) {
            if (strlen(text) <= 2)
                lstrcatA(text, "\\");
            SetDlgItemTextA(dialog, IDC_CHOOSE_PATH, text);
        } else if (code == LBN_DBLCLK) {
            guiFillDirList(control, text);
        }
        return;
    case IDC_CHOOSE_DRIVES:
        if (code == CBN_SELCHANGE && itemText(control, 1, (int)SendMessageA(control, CB_GETCURSEL, 0, 0), text) &&
            text[0]) {
            lstrcatA(text, "\\");
            guiSetDirPath(dialog, text);
        }
        return;
    case IDC_CHOOSE_NETWORK:
        if (code == BN_CLICKED && WNetConnectionDialog(dialog, RESOURCETYPE_DISK) == NO_ERROR) {
            GetDlgItemTextA(dialog, IDC_CHOOSE_PATH, text, SETUP_PATH_SIZE);
            guiFillDriveCombo(dialog, text, record->mask);
        }
        return;
    case IDOK:
        acceptPath(dialog, record);
        return;
    case IDCANCEL:
        EndDialog(dialog, 0);
        return;
    }
}

INT_PTR CALLBACK chooserProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    ChooserRecord* record = recordOf(dialog);
    switch (message) {
    case WM_INITDIALOG:
        initDialog(dialog, (ChooserRecord*)lParam);
        return FALSE; // the focus is set
    case WM_MEASUREITEM: {
        MEASUREITEMSTRUCT* measure = (MEASUREITEMSTRUCT*)lParam;
        if (measure->CtlID != IDC_CHOOSE_DIRS && measure->CtlID != IDC_CHOOSE_DRIVES)
            return FALSE;
        measure->itemHeight = kItemHeight;
        return TRUE;
    }
    case WM_DRAWITEM:
        if (wParam != IDC_CHOOSE_DIRS && wParam != IDC_CHOOSE_DRIVES)
            return FALSE;
        drawItem((const DRAWITEMSTRUCT*)lParam, record);
        return TRUE;
    case WM_COMMAND:
        if (record)
            command(dialog, record, LOWORD(wParam), HIWORD(wParam), (HWND)lParam);
        return TRUE;
    case WM_DESTROY:
        if (record)
            freeBitmaps(record);
        return FALSE;
    }
    return FALSE;
}
} // namespace

void guiPrepareChooser(ChooserRecord* record, HINSTANCE module, int mask, const char* path, const char* title,
                       const char* prompt)
{
    ZeroMemory(record, sizeof *record);
    record->module = module;
    // A path the buffer cannot hold whole is not taken at all.
    if (path && strnlen(path, SETUP_PATH_SIZE) < SETUP_PATH_SIZE)
        lstrcpyA(record->path, path);
    if (record->path[0] == '\\' && record->path[1] == '\\') {
        record->shareMode = 1;
        const char* machineEnd = strchr(record->path + 2, '\\');
        size_t length = machineEnd ? machineEnd + 1 - record->path : strlen(record->path);
        // \\machine alone gets its backslash; a machine name past the buffer
        // leaves the prefix empty, so that no share is offered.
        if (length + !machineEnd < kChooserPrefixSize) {
            memcpy(record->serverPrefix, record->path, length);
            if (!machineEnd)
                record->serverPrefix[length++] = '\\';
            record->serverPrefix[length] = 0;
        }
    }
    record->mask = mask & 0x7F ? mask & 0x7F : 0x7F;
    if (record->shareMode)
        record->mask = kFixedDriveBit;
    if (title)
        lstrcpynA(record->title, title, sizeof record->title);
    if (prompt)
        lstrcpynA(record->prompt, prompt, sizeof record->prompt);
}

int guiChooseDirectory(HINSTANCE module, HWND owner, int mask, char* path, const char* title, const char* prompt)
{
    ChooserRecord record;
    guiPrepareChooser(&record, module, mask, path, title, prompt);
    if (DialogBoxParamA(module, MAKEINTRESOURCEA(IDD_CHOOSE_DIRECTORY), owner, chooserProc, (LPARAM)&record) ==
        -1) {
        ReportError(setupFormat("guiChooseDirectory(): Cannot show the dialog (%u)!", (unsigned)GetLastError()));
        return 0;
    }
    if (record.accepted)
        lstrcpyA(path, record.path);
    return record.accepted;
}

int guiIsValidDirName(const char* text)
{
    const unsigned char* p = (const unsigned char*)text;
    if (strlen(text) < 4)
        return 0;
    if (PathIsShareForm(text))
        return 1;
    if (!PathIsDriveForm(text))
        return 0;
    for (p += 3; *p; p++)
        if (!isNameChar(*p))
            return 0;
    return 1;
}

int guiIsDriveRoot(const char* text)
{
    size_t root = rootLength(text);
    return root && (!text[root] || (text[root] == '\\' && !text[root + 1]));
}

int guiDirExists(const char* path)
{
    size_t length = strlen(path);
    // A wildcard would find some other entry.
    if (!length || length >= SETUP_PATH_SIZE || hasWildcard(path))
        return 0;
    char pattern[SETUP_PATH_SIZE + 8];
    int root = guiIsDriveRoot(path);
    if (root)
        wsprintfA(pattern, "%s%s", path, path[length - 1] == '\\' ? "*.*" : "\\*.*");
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(root ? pattern : path, &found);
    if (find == INVALID_HANDLE_VALUE)
        // An empty disk is a root all the same; a drive without a medium or
        // an unreachable share is not.
        return root && GetLastError() == ERROR_FILE_NOT_FOUND;
    FindClose(find);
    return root || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void guiFillDirList(HWND list, const char* path)
{
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    char work[SETUP_PATH_SIZE];
    if (strnlen(path, SETUP_PATH_SIZE) >= SETUP_PATH_SIZE)
        return;
    lstrcpyA(work, path);
    size_t length = strlen(work);
    while (length && (work[length - 1] == ' ' || work[length - 1] == '\\'))
        work[--length] = 0;

    // The walk starts at a root; on a share the machine name is no level.
    size_t start = 0;
    if (work[0] == '\\' && work[1] == '\\') {
        const char* machineEnd = strchr(work + 2, '\\');
        if (!machineEnd)
            return;
        start = machineEnd + 1 - work;
    }
    char current[SETUP_PATH_SIZE] = "";
    for (size_t i = start;; i++) {
        char c = work[i];
        if (c && c != '\\')
            continue;
        work[i] = 0;
        const char* last = strrchr(work, '\\');
        const char* name = last ? last + 1 : work;
        // An empty, "." or ".." level would show one place under another's name.
        int ok = current[0] ? *name && strcmp(name, ".") && strcmp(name, "..") : guiIsDriveRoot(work);
        ok = ok && guiDirExists(work);
        if (ok) {
            addItem(list, 0, work, 0);
            lstrcpyA(current, work);
        }
        work[i] = c;
        if (!ok || !c)
            break;
    }
    if (!current[0])
        return;
    SendMessageA(list, LB_SETCURSEL, SendMessageA(list, LB_GETCOUNT, 0, 0) - 1, 0);

    char pattern[SETUP_PATH_SIZE + 8];
    wsprintfA(pattern, "%s\\*.*", current);
    WIN32_FIND_DATAA found;
    HANDLE find = FindFirstFileA(pattern, &found);
    if (find == INVALID_HANDLE_VALUE)
        return;
    size_t base = strlen(current);
    do {
        // A name the ANSI code page cannot hold comes back with "?" or in a
        // best-fit form that names another entry or none: a subdirectory is
        // listed only under a name that finds it again, and only once.
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || found.cFileName[0] == '.' ||
            strpbrk(found.cFileName, "\\/?") || base + 1 + strlen(found.cFileName) >= SETUP_PATH_SIZE)
            continue;
        char child[SETUP_PATH_SIZE];
        wsprintfA(child, "%s\\%s", current, found.cFileName);
        if (guiDirExists(child) && SendMessageA(list, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)child) == LB_ERR)
            addItem(list, 0, child, 1);
    } while (FindNextFileA(find, &found));
    FindClose(find);
}

void guiSetDirPath(HWND dialog, const char* path)
{
    SetDlgItemTextA(dialog, IDC_CHOOSE_PATH, strlen(path) > 3 || guiDirExists(path) ? path : "");
    guiFillDirList(GetDlgItem(dialog, IDC_CHOOSE_DIRS), path);
}

void guiFillDriveCombo(HWND dialog, const char* hint, int mask)
{
    const ChooserRecord* record = recordOf(dialog);
    HWND combo = GetDlgItem(dialog, IDC_CHOOSE_DRIVES);
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    int shareMode = record && record->shareMode;
    if (shareMode) {
        for (char letter = 'C'; letter <= 'R' && record->serverPrefix[0]; letter++) {
            char share[SETUP_PATH_SIZE];
            wsprintfA(share, "%s%c$", record->serverPrefix, letter);
            if (guiDirExists(share))
                addItem(combo, 1, share, kFixedDriveBit);
        }
    } else {
        char roots[kDriveStringsSize + 1] = "";
        DWORD length = GetLogicalDriveStringsA(kDriveStringsSize, roots);
        for (const char* root = roots; length && length <= kDriveStringsSize && *root; root += strlen(root) + 1) {
            char drive[3] = {root[0], ':', 0};
            CharLowerBuffA(drive, 1);
            int bit = driveTypeBit(GetDriveTypeA(root));
            if (bit & mask)
                addItem(combo, 1, drive, bit);
        }
    }

    // The hint selects its machine (share mode) or its drive letter.
    char cut[SETUP_PATH_SIZE] = "";
    if (hint && strnlen(hint, SETUP_PATH_SIZE) < SETUP_PATH_SIZE)
        lstrcpyA(cut, hint);
    if (shareMode) {
        char* machineEnd = cut[0] && cut[1] ? strchr(cut + 2, '\\') : 0;
        if (machineEnd)
            *machineEnd = 0;
    } else if (cut[0]) {
        cut[1] = 0;
    }
    LRESULT index = cut[0] ? SendMessageA(combo, CB_FINDSTRING, (WPARAM)-1, (LPARAM)cut) : CB_ERR;
    SendMessageA(combo, CB_SETCURSEL, index == CB_ERR ? 0 : index, 0);
}

void guiDrawTransparent(HDC dc, HBITMAP bitmap, int x, int y, COLORREF transparent)
{
    BITMAP info;
    if (!bitmap || !GetObjectA(bitmap, sizeof info, &info))
        return;
    int width = info.bmWidth, height = info.bmHeight;
    HDC image = CreateCompatibleDC(dc);
    HDC maskDc = CreateCompatibleDC(dc);
    HBITMAP mask = CreateBitmap(width, height, 1, 1, 0);
    if (image && maskDc && mask) {
        HGDIOBJ oldImage = SelectObject(image, bitmap);
        HGDIOBJ oldMask = SelectObject(maskDc, mask);
        // The mask is white where the picture has the transparent colour.
        COLORREF oldImageBack = SetBkColor(image, transparent);
        BitBlt(maskDc, 0, 0, width, height, image, 0, 0, SRCCOPY);
        SetBkColor(image, oldImageBack);
        // Picture XOR, mask AND, picture XOR: the background stays where the
        // mask is white, the picture replaces it where the mask is black.
        COLORREF oldText = SetTextColor(dc, RGB(0, 0, 0));
        COLORREF oldBack = SetBkColor(dc, kWhite);
        BitBlt(dc, x, y, width, height, image, 0, 0, SRCINVERT);
        BitBlt(dc, x, y, width, height, maskDc, 0, 0, SRCAND);
        BitBlt(dc, x, y, width, height, image, 0, 0, SRCINVERT);
        SetBkColor(dc, oldBack);
        SetTextColor(dc, oldText);
        SelectObject(maskDc, oldMask);
        SelectObject(image, oldImage);
    }
    if (mask)
        DeleteObject(mask);
    if (maskDc)
        DeleteDC(maskDc);
    if (image)
        DeleteDC(image);
}
