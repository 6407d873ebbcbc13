// The three prepared access rules (security kinds) of the setup and the
// builders they are made with. All trustees are well-known SIDs.
#pragma once
#include "driver/state.h"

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
