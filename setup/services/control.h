// What the service operations, the ownership test and the saved
// configuration share inside services/: the manager's handle opened, one
// service opened, the message of a failed operation (manager.cpp) and the
// ownership test (owned.cpp).
#pragma once
#include <windows.h>

// Every message names the service and the Win32 error, in the run's language.
void svcReport(const char* english, const char* russian, const char* name, DWORD error);
// 1 when the manager is open; else the message.
int svcManagerOpen();
// Null with the Win32 error left for the caller when it cannot be opened.
SC_HANDLE svcOpen(const char* name);
struct OwnServiceDirs;
// 1 when the open service is the product's; else its message, naming the
// operation, the service and its binary, is shown.
int svcActsOnOurs(SC_HANDLE service, const char* operation, const char* name, const OwnServiceDirs* own);
