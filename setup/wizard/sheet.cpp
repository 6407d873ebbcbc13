// The wizard as a whole: the page table, the sheet with its watermark and
// title font, and the rules that every page follows.
#include "wizard/wizard.h"
#include "wizard/pages.h"
#include "base/messages.h"
#include "resources/resource.h"
#include <commctrl.h>
#include <stddef.h>

namespace {
struct PageEntry {
    int templateId;
    DLGPROC procedure;
};

// The order of the sheet: Next and Back move along it unless a page jumps.
const PageEntry kPages[] = {
    {IDD_WELCOME, guiWelcomePage},
    {IDD_MAINTENANCE, guiMaintenancePage},
    {IDD_DESTINATION, guiDestinationPage},
    {IDD_COMPONENTS, guiComponentsPage},
    {IDD_READY, guiReadyPage},
    {IDD_FINISH, guiFinishPage},
};
const int kPageCount = sizeof kPages / sizeof kPages[0];

// Wizard97 in its first form with a watermark given as a bitmap handle.
const DWORD kSheetFlags = 0x00002000 | 0x00008000 | 0x00010000;
const int kWatermarkWidth = 1500, kWatermarkHeight = 180;

HPROPSHEETPAGE s_pages[kPageCount];
PROPSHEETHEADERA s_header;

HFONT makeTitleFont()
{
    // The size that every Windows version understands: up to the message font.
    NONCLIENTMETRICSA metrics;
    memset(&metrics, 0, sizeof metrics);
    metrics.cbSize = offsetof(NONCLIENTMETRICSA, lfMessageFont) + sizeof(LOGFONTA);
    if (!SystemParametersInfoA(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0))
        return 0;
    LOGFONTA font = metrics.lfMessageFont;
    font.lfWeight = FW_BOLD;
    lstrcpynA(font.lfFaceName, "Verdana Bold", LF_FACESIZE);
    HDC screen = GetDC(0);
    font.lfHeight = -(GetDeviceCaps(screen, LOGPIXELSY) * 12 / 72);
    ReleaseDC(0, screen);
    return CreateFontIndirectA(&font);
}
} // namespace

void guiHandOver() { setupSetQuestionHandler(guiYesNoAll); }

int guiBuildWizard()
{
    guiHandOver();
    CoInitialize(0); // the shortcuts need COM; an earlier call makes this one harmless
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    int count = 0;
    for (const PageEntry& entry : kPages) {
        PROPSHEETPAGEA page;
        memset(&page, 0, sizeof page);
        page.dwSize = sizeof page;
        page.hInstance = g_setup.moduleInstance;
        page.pszTemplate = MAKEINTRESOURCEA(entry.templateId);
        page.pfnDlgProc = entry.procedure;
        s_pages[count++] = CreatePropertySheetPageA(&page);
    }
    if (!count)
        return 10001;
    memset(&s_header, 0, sizeof s_header);
    s_header.dwSize = sizeof s_header;
    s_header.dwFlags = kSheetFlags;
    s_header.hInstance = g_setup.moduleInstance;
    s_header.nPages = count;
    s_header.phpage = s_pages;
    s_header.hbmWatermark = guiMakeWatermark(g_setup.moduleInstance,
                                             g_setup.english ? IDB_WATERMARK_EN : IDB_WATERMARK_RU,
                                             kWatermarkWidth, kWatermarkHeight);
    g_setup.titleFont = makeTitleFont();
    return 0;
}

void guiRunWizard()
{
    g_setup.wizardResult = SETUP_EXIT_CANCELLED;
    PropertySheetA(&s_header);
    g_setup.ownerWindow = 0;
}

void guiFreeWizard()
{
    g_setup.ownerWindow = 0;
    if (g_setup.titleFont)
        DeleteObject(g_setup.titleFont);
    g_setup.titleFont = 0;
    if (s_header.hbmWatermark)
        DeleteObject(s_header.hbmWatermark);
    s_header.hbmWatermark = 0;
}

namespace {
const char* s_currentTitle; // the title that the last first-shown page set
}

INT_PTR guiPageProcedure(const PageHandlers& handlers, HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG && handlers.init)
        handlers.init(page);
    if (message == WM_COMMAND && handlers.command)
        handlers.command(page, LOWORD(wParam));
    if (message != WM_NOTIFY)
        return FALSE;
    switch (((NMHDR*)lParam)->code) {
    case PSN_SETACTIVE:
        g_setup.ownerWindow = page;
        PostMessageA(GetParent(page), PSM_SETWIZBUTTONS, 0, handlers.buttons);
        // Some sheets reset their caption when they change pages; the title
        // stays the one that the last newly shown page set.
        if (s_currentTitle)
            PostMessageA(GetParent(page), PSM_SETTITLEA, 0, (LPARAM)s_currentTitle);
        if (handlers.activate)
            handlers.activate(page);
        return FALSE;
    case PSN_KILLACTIVE:
        g_setup.ownerWindow = 0;
        return FALSE;
    case PSN_WIZNEXT:
        return handlers.next ? handlers.next(page) : FALSE;
    case PSN_WIZFINISH:
        if (handlers.finish)
            handlers.finish(page);
        return FALSE;
    }
    return FALSE;
}

void guiEndWizard(HWND page) { PostMessageA(GetParent(page), PSM_PRESSBUTTON, PSBTN_CANCEL, 0); }

void guiSetSheetTitle(HWND page, int withVersion)
{
    // Posted, so that the sheet's own settling of a new page, which resets
    // its caption, is over when the title arrives. Each page posts once; a
    // buffer per page keeps every posted text alive.
    static char titles[kPageCount][128];
    static int next;
    char* title = titles[next++ % kPageCount];
    lstrcpynA(title, guiWizardTitle(withVersion), sizeof titles[0]);
    s_currentTitle = title;
    PostMessageA(GetParent(page), PSM_SETTITLEA, 0, (LPARAM)title);
}

void guiSetTitleFont(HWND page, int control)
{
    SendDlgItemMessageA(page, control, WM_SETFONT, (WPARAM)g_setup.titleFont, TRUE);
}

INT_PTR guiJumpTo(HWND page, int templateId)
{
    SetWindowLongPtrA(page, DWLP_MSGRESULT, templateId);
    return TRUE;
}
