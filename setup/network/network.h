// Network installation: the remote target machine (its name, service
// manager, registry, Windows version and directory) and the dialog that
// picks the machine from the network.
#pragma once
#include "base/state.h"

// Start-up steps of network mode, in their order. Each shows its own
// message when it fails (the selection may fail silently) and returns 0.
int setupSelectRemoteMachine();
int setupOpenRemoteServiceManager();
int setupConnectRemoteRegistry();

// The target's version in the layout of GetVersion (bit 31 clear), read from
// its registry under g_setup.registryRoot; also sets winMajor and
// target64Bit. 1 = read; 0 = failed (shown).
int setupNGetWindowsVersion(DWORD* version);
// The target's Windows directory as the target sees it (C:\WINDOWS):
// the length of the text plus 1, or 0 when it cannot be read (shown).
int setupNGetWindowsDirectory(char* buffer, DWORD size);

// 1 when name is \\ followed by a plain computer name: 1 to 15 letters
// (also those of the ANSI code page), digits, '-', '_' or '.', not beginning
// with a point. Anything else could name another place than a machine once
// it stands in a path (\\.\, \\?\, \\host\share) or in a call.
int setupIsPlainMachineName(const char* name);
// 1 when name is \\ followed by a name that the command line may give: a
// plain computer name as above; a fully qualified DNS name of up to 253
// characters, labels of 1 to 63 letters, digits and '-' (not at either end
// of a label) with single points between, the last label not all digits
// (an IPv4 address, at most 15 characters, passes as a plain name). The
// selection dialog keeps to plain names.
int setupIsCommandLineMachineName(const char* name);

// The machine selection dialog: 1 when a name (\\name) was written into
// buffer, else 0. No owner window.
int guiSelectMachine(char* buffer, DWORD size);
