// Whether an existing directory belongs to the administrators: who owns it
// and who else its access rule lets change it. Decided on the descriptor
// alone, so that the rule can be tried on descriptors built in memory.
#include "security/security.h"
#include <sddl.h>
#include <string.h>

namespace {
// Everyone, for a directory without a DACL, which grants everyone everything.
SID_IDENTIFIER_AUTHORITY kWorldAuthority = {SECURITY_WORLD_SID_AUTHORITY};
struct {
    BYTE revision, count;
    SID_IDENTIFIER_AUTHORITY authority;
    DWORD rid;
} kEveryone = {SID_REVISION, 1, kWorldAuthority, SECURITY_WORLD_RID};

// S-<revision>-<authority>-<sub authorities...>, the authority's last byte only.
bool sidIs(PSID sid, BYTE authority, BYTE count, const DWORD* subs)
{
    if (!sid || !IsValidSid(sid) || *GetSidSubAuthorityCount(sid) != count)
        return false;
    const SID_IDENTIFIER_AUTHORITY* a = GetSidIdentifierAuthority(sid);
    for (int i = 0; i < 5; i++)
        if (a->Value[i])
            return false;
    if (a->Value[5] != authority)
        return false;
    for (BYTE i = 0; i < count; i++)
        if (*GetSidSubAuthority(sid, i) != subs[i])
            return false;
    return true;
}

// The accounts a directory of the installation may belong to: Administrators,
// SYSTEM, and TrustedInstaller, the system's own installer service, which
// owns the Program Files folders of Windows 6 and runs as SYSTEM.
bool isTrustedAccount(PSID sid, PSID runningUser)
{
    static const DWORD admins[] = {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS};
    static const DWORD system[] = {SECURITY_LOCAL_SYSTEM_RID};
    static const DWORD installer[] = {80, 956008885u, 3418522649u, 1831038044u, 1853292631u, 2271478464u};
    return sidIs(sid, 5, 2, admins) || sidIs(sid, 5, 1, system) || sidIs(sid, 5, 6, installer) ||
           (runningUser && sid && IsValidSid(sid) && IsValidSid(runningUser) && EqualSid(sid, runningUser));
}

// CREATOR OWNER and CREATOR GROUP stand for whoever creates an object inside
// and match no one on the directory itself; OWNER RIGHTS is its owner, which
// the owner test has judged.
bool isPlaceholder(PSID sid)
{
    static const DWORD creatorOwner[] = {SECURITY_CREATOR_OWNER_RID};
    static const DWORD creatorGroup[] = {SECURITY_CREATOR_GROUP_RID};
    static const DWORD ownerRights[] = {4};
    return sidIs(sid, 3, 1, creatorOwner) || sidIs(sid, 3, 1, creatorGroup) || sidIs(sid, 3, 1, ownerRights);
}

bool isDenyAce(BYTE type)
{
    return type == ACCESS_DENIED_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
           type == ACCESS_DENIED_CALLBACK_ACE_TYPE || type == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
}

// The trustee of an allowing ACE; null for a kind whose layout is not known.
PSID aceTrustee(ACE_HEADER* header)
{
    switch (header->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
        return &((ACCESS_ALLOWED_ACE*)header)->SidStart;
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: {
        ACCESS_ALLOWED_OBJECT_ACE* ace = (ACCESS_ALLOWED_OBJECT_ACE*)header;
        BYTE* at = (BYTE*)&ace->ObjectType;
        if (ace->Flags & ACE_OBJECT_TYPE_PRESENT)
            at += sizeof(GUID);
        if (ace->Flags & ACE_INHERITED_OBJECT_TYPE_PRESENT)
            at += sizeof(GUID);
        return (PSID)at;
    }
    default:
        return 0;
    }
}

// The owner test and the entries' test of secCheckDirectoryOwnership; what
// the flags name is not looked at.
enum { kSkipOwner = 1, kSkipInherited = 2 };
int checkDirectory(PSECURITY_DESCRIPTOR sd, PSID runningUser, PSID* offender, int skip)
{
    *offender = 0;
    PSID owner = 0;
    BOOL defaulted = FALSE;
    if (!sd || (!(skip & kSkipOwner) &&
                (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) || !isTrustedAccount(owner, runningUser)))) {
        *offender = owner;
        return SEC_OWNERSHIP_OWNER;
    }
    BOOL present = FALSE;
    PACL dacl = 0;
    if (!GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted) || !present || !dacl) {
        *offender = (PSID)&kEveryone;
        return SEC_OWNERSHIP_ACCESS;
    }
    for (DWORD i = 0; i < dacl->AceCount; i++) {
        ACE_HEADER* header = 0;
        if (!GetAce(dacl, i, (void**)&header))
            return SEC_OWNERSHIP_ACCESS;
        // What is only passed on to new entries does not apply here; what
        // this run creates inside gets an access rule of its own.
        if (isDenyAce(header->AceType) || (header->AceFlags & INHERIT_ONLY_ACE) ||
            ((skip & kSkipInherited) && (header->AceFlags & INHERITED_ACE)))
            continue;
        // The mask follows the header in every kind of allowing ACE.
        if (!(((ACCESS_ALLOWED_ACE*)header)->Mask & SEC_DIRECTORY_WRITES))
            continue;
        PSID trustee = aceTrustee(header);
        if (trustee && (isTrustedAccount(trustee, runningUser) || isPlaceholder(trustee)))
            continue;
        *offender = trustee;
        return SEC_OWNERSHIP_ACCESS;
    }
    return SEC_OWNERSHIP_OK;
}
} // namespace

int secCheckDirectoryOwnership(PSECURITY_DESCRIPTOR sd, PSID runningUser, PSID* offender)
{
    return checkDirectory(sd, runningUser, offender, 0);
}

int secJudgeDirectory(PSECURITY_DESCRIPTOR sd, PSID runningUser, const SecDirectoryFacts* facts, int* verdict,
                      PSID* offender)
{
    int skip = facts && facts->place == SEC_PLACE_BELOW ? kSkipOwner : 0;
    *verdict = checkDirectory(sd, runningUser, offender, skip);
    if (*verdict == SEC_OWNERSHIP_OK)
        return SEC_DIRECTORY_ACCEPT;
    int proven = facts && facts->recordThere && facts->registeredThere && facts->servicesThere;
    if (!sd || !facts || facts->place == SEC_PLACE_WAY)
        return SEC_DIRECTORY_REFUSE; // what lies on the way down is never ours to change
    if (facts->place == SEC_PLACE_TOP)
        return proven ? SEC_DIRECTORY_MEND : SEC_DIRECTORY_REFUSE;
    // Below an installation the product's library sets the rules: only what
    // came down from the installation directory is the earlier version's.
    PSID own = 0;
    if (proven && checkDirectory(sd, runningUser, &own, kSkipOwner | kSkipInherited) == SEC_OWNERSHIP_OK)
        return SEC_DIRECTORY_MEND;
    *verdict = SEC_OWNERSHIP_OK;
    *offender = 0;
    return SEC_DIRECTORY_ACCEPT;
}

void secAccountName(PSID sid, char* name, size_t size)
{
    if (!size)
        return;
    name[0] = 0;
    if (!sid || !IsValidSid(sid)) {
        lstrcpynA(name, "?", (int)size);
        return;
    }
    char account[256], domain[256];
    DWORD accountSize = sizeof account, domainSize = sizeof domain;
    SID_NAME_USE use;
    if (LookupAccountSidA(0, sid, account, &accountSize, domain, &domainSize, &use)) {
        char both[520];
        wsprintfA(both, domain[0] ? "%s\\%s" : "%s%s", domain, account);
        lstrcpynA(name, both, (int)size);
        return;
    }
    char* text = 0;
    if (ConvertSidToStringSidA(sid, &text)) {
        lstrcpynA(name, text, (int)size);
        LocalFree(text);
    } else {
        lstrcpynA(name, "?", (int)size);
    }
}
