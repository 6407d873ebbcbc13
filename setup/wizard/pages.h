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

// The page becomes the owner of every message box, and its buttons are posted.
void guiPageActive(HWND page, DWORD buttons);
// Ends the wizard through a posted Cancel: the running notification finishes first.
void guiEndWizard(HWND page);
// The sheet's window text, set once when a page is first shown.
void guiSetSheetTitle(HWND page, int withVersion);
void guiSetTitleFont(HWND page, int control);
// PSN_WIZNEXT: move to the page of dialog template id instead of the next one.
INT_PTR guiJumpTo(HWND page, int templateId);
// The notification code of a WM_NOTIFY from the sheet.
inline UINT guiNotification(LPARAM lParam) { return ((NMHDR*)lParam)->code; }
