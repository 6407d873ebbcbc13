// The three prepared access rules (security kinds) of the setup and the
// builders they are made with. All trustees are well-known SIDs.
#pragma once
#include "base/state.h"

struct AceTemplate {
    DWORD authority;          // low byte: last byte of the SID identifier authority
    DWORD subAuthorities[8];  // up to the first 0xFFFFFFFF
    DWORD allow;              // nonzero: access-allowed ACE, zero: access-denied
    DWORD accessMask;
    DWORD aceFlags;
};

enum { SEC_NO_SUBAUTHORITY = 0xFFFFFFFFu, SEC_MAX_ACES = 64 };

// A DACL allocated with LocalAlloc, or null. count: 1 to 64.
PACL secBuildAcl(const AceTemplate* templates, unsigned count);
int secBuildDescriptor(const AceTemplate* templates, unsigned count, SECURITY_DESCRIPTOR* descriptor);
int secBuildTemplates();

// The templates of the three kinds, in ACE order (four entries each).
extern const AceTemplate secAllAccessAces[4];
extern const AceTemplate secReadForAllAces[4];
extern const AceTemplate secDirTreeAces[4];

// Whether an existing directory belongs to the administrators. Its owner
// must be Administrators, SYSTEM, the system's installer service or the
// account running the setup (runningUser), and no other account may be
// granted any right in SEC_DIRECTORY_WRITES on it; a directory without a
// DACL grants everyone everything. Denying entries and those that only pass
// on to new entries (inherit-only) do not count. On refusal *offender is the
// owner or the granted account (null when the descriptor does not name one).
enum { SEC_OWNERSHIP_OK = 0, SEC_OWNERSHIP_OWNER = 1, SEC_OWNERSHIP_ACCESS = 2 };
// Writing data or attributes, adding entries, deleting the directory or its
// entries, changing its access rule or owner, and the generic rights with them.
enum : DWORD {
    SEC_DIRECTORY_WRITES = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | DELETE |
                           FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL
};
int secCheckDirectoryOwnership(PSECURITY_DESCRIPTOR sd, PSID runningUser, PSID* offender);

// What the target check does with an existing directory that the run writes,
// from its descriptor and what is known of the place. A directory that an
// earlier version made without the protected rule (at a drive root of
// Windows 6 it inherits Modify for Authenticated Users) is mended when it is
// proven to be the product's own installation: its record, the registered
// value and its services all name it. Below such an installation only what
// came down from above is mended (the product's library gives the rest).
enum { SEC_PLACE_WAY = 0, SEC_PLACE_TOP = 1, SEC_PLACE_BELOW = 2 };
struct SecDirectoryFacts {
    int place;           // SEC_PLACE_*: on the way down, the installation directory, below it
    int recordThere;     // the installed record in the installation directory reads a version
    int registeredThere; // the product's registry value names the installation directory
    int servicesThere;   // every installed service of the product's table runs a program in it
};
enum { SEC_DIRECTORY_ACCEPT = 0, SEC_DIRECTORY_MEND = 1, SEC_DIRECTORY_REFUSE = 2 };
// SEC_DIRECTORY_*; *verdict and *offender as secCheckDirectoryOwnership
// (SEC_OWNERSHIP_OK for an accepted one). facts null: on the way.
int secJudgeDirectory(PSECURITY_DESCRIPTOR sd, PSID runningUser, const SecDirectoryFacts* facts, int* verdict,
                      PSID* offender);
// The owner (Administrators) and protected DACL (secDirTree) of a mended
// directory; 0 before secBuildTemplates.
int secDirTreeOwnerAndDacl(PSID* owner, PACL* dacl);
// "DOMAIN\name" of an account, the SID as text when it has no name, "?" without one.
void secAccountName(PSID sid, char* name, size_t size);
