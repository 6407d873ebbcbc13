// What the pages of the sheet share: their dialog procedures, for the page
// table, and the rules that every page follows.
#pragma once
#include <windows.h>
#include <prsht.h>

INT_PTR CALLBACK guiWelcomePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK guiMaintenancePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK guiDestinationPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK guiComponentsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK guiReadyPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK guiFinishPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// What a page does on top of the rules that every page follows: on
// activation it owns every message box and posts its buttons, on leaving it
// owns none; Next moves on unless the page's handler jumps (guiJumpTo).
// Handlers that a page does not need are null.
struct PageHandlers {
    DWORD buttons;                            // posted on every activation
    void (*init)(HWND page);                  // WM_INITDIALOG: once, when first shown
    void (*command)(HWND page, int control);  // WM_COMMAND
    void (*activate)(HWND page);              // PSN_SETACTIVE
    INT_PTR (*next)(HWND page);               // PSN_WIZNEXT
    void (*finish)(HWND page);                // PSN_WIZFINISH
};
INT_PTR guiPageProcedure(const PageHandlers& handlers, HWND page, UINT message, WPARAM wParam, LPARAM lParam);
// Ends the wizard through a posted Cancel: the running notification finishes first.
void guiEndWizard(HWND page);
// The sheet's window text, set once when a page is first shown.
void guiSetSheetTitle(HWND page, int withVersion);
void guiSetTitleFont(HWND page, int control);
// PSN_WIZNEXT: move to the page of dialog template id instead of the next one.
INT_PTR guiJumpTo(HWND page, int templateId);
