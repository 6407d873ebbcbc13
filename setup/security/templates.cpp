// Builds the security kinds from fixed ACE templates: every user may use
// fully, read for everyone, and the inherited rule of directory trees.
#include "security/security.h"

#define SEC_SUBS(a, b) {a, b, SEC_NO_SUBAUTHORITY, SEC_NO_SUBAUTHORITY, SEC_NO_SUBAUTHORITY, \
                        SEC_NO_SUBAUTHORITY, SEC_NO_SUBAUTHORITY, SEC_NO_SUBAUTHORITY}
#define SEC_EVERYONE 1, SEC_SUBS(0, SEC_NO_SUBAUTHORITY)
#define SEC_ADMINS 5, SEC_SUBS(32, 544)
#define SEC_SYSTEM 5, SEC_SUBS(18, SEC_NO_SUBAUTHORITY)
#define SEC_CREATOR 3, SEC_SUBS(0, SEC_NO_SUBAUTHORITY)

// The mask of directory ACEs is one bit wider than FILE_ALL_ACCESS on purpose.
enum : DWORD { DIR_FULL = 0x001F03FF, DIR_READ = 0x001200A9, INHERIT = 0x3 };

const AceTemplate secAllAccessAces[4] = {
    {SEC_EVERYONE, 1, GENERIC_ALL, 0},
    {SEC_ADMINS, 1, GENERIC_ALL, 0},
    {SEC_SYSTEM, 1, GENERIC_ALL, 0},
    {SEC_CREATOR, 1, GENERIC_ALL, 0},
};
const AceTemplate secReadForAllAces[4] = {
    {SEC_EVERYONE, 1, GENERIC_READ | GENERIC_EXECUTE, 0},
    {SEC_ADMINS, 1, GENERIC_ALL, 0},
    {SEC_SYSTEM, 1, GENERIC_ALL, 0},
    {SEC_CREATOR, 1, GENERIC_ALL, 0},
};
const AceTemplate secDirTreeAces[4] = {
    {SEC_EVERYONE, 1, DIR_READ, INHERIT},
    {SEC_ADMINS, 1, DIR_FULL, INHERIT},
    {SEC_SYSTEM, 1, DIR_FULL, INHERIT},
    {SEC_CREATOR, 1, DIR_FULL, INHERIT},
};

PACL secBuildAcl(const AceTemplate* templates, unsigned count)
{
    if (count == 0 || count > SEC_MAX_ACES)
        return 0;
    PSID sids[SEC_MAX_ACES] = {};
    PACL acl = 0;
    DWORD size = sizeof(ACL);
    unsigned made = 0;
    for (; made < count; made++) {
        const AceTemplate& t = templates[made];
        SID_IDENTIFIER_AUTHORITY authority = {{0, 0, 0, 0, 0, (BYTE)t.authority}};
        BYTE subCount = 0;
        while (subCount < 8 && t.subAuthorities[subCount] != SEC_NO_SUBAUTHORITY)
            subCount++;
        const DWORD* s = t.subAuthorities;
        if (!subCount || !AllocateAndInitializeSid(&authority, subCount, s[0], s[1], s[2], s[3], s[4], s[5],
                                                   s[6], s[7], &sids[made]))
            goto out;
        size += 8 + GetLengthSid(sids[made]); // ACE header and mask, then the SID
    }
    acl = (PACL)LocalAlloc(LMEM_ZEROINIT, size);
    if (!acl)
        goto out;
    if (!InitializeAcl(acl, size, ACL_REVISION))
        goto fail;
    for (unsigned i = 0; i < count; i++) {
        const AceTemplate& t = templates[i];
        BOOL added = t.allow ? AddAccessAllowedAceEx(acl, ACL_REVISION, t.aceFlags, t.accessMask, sids[i])
                             : AddAccessDeniedAceEx(acl, ACL_REVISION, t.aceFlags, t.accessMask, sids[i]);
        if (!added)
            goto fail;
    }
    goto out;
fail:
    LocalFree(acl);
    acl = 0;
out:
    for (unsigned i = 0; i < made; i++)
        FreeSid(sids[i]);
    return acl;
}

int secBuildDescriptor(const AceTemplate* templates, unsigned count, SECURITY_DESCRIPTOR* descriptor)
{
    PACL acl = secBuildAcl(templates, count);
    if (!acl)
        return 0;
    if (!InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(descriptor, TRUE, acl, FALSE)) {
        LocalFree(acl);
        return 0;
    }
    return 1; // the descriptor owns the DACL for the life of the process
}

// Directories are made owned by the Administrators group and with a
// protected DACL: nothing of the place they are made in is inherited (at a
// drive root of Windows 6 that would be Modify for Authenticated Users), and
// the user who ran the setup does not own them.
static struct {
    BYTE revision, count;
    SID_IDENTIFIER_AUTHORITY authority;
    DWORD rids[2];
} s_admins = {SID_REVISION, 2, {SECURITY_NT_AUTHORITY}, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS}};

static int secOwnDirectoryTree(SECURITY_DESCRIPTOR* descriptor)
{
    return SetSecurityDescriptorOwner(descriptor, (PSID)&s_admins, FALSE) &&
           SetSecurityDescriptorControl(descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
}

int secBuildTemplates()
{
    if (g_setup.securityReady)
        return g_setup.securityReady == 1;
    g_setup.securityReady = -1;
    if (!secBuildDescriptor(secAllAccessAces, 4, &g_setup.secAllAccess.descriptor) ||
        !secBuildDescriptor(secReadForAllAces, 4, &g_setup.secReadForAll.descriptor) ||
        !secBuildDescriptor(secDirTreeAces, 4, &g_setup.secDirTree.descriptor) ||
        !secOwnDirectoryTree(&g_setup.secDirTree.descriptor))
        return 0;
    g_setup.securityReady = 1;
    return 1;
}

int secDirTreeOwnerAndDacl(PSID* owner, PACL* dacl)
{
    BOOL present = FALSE, defaulted = FALSE;
    *owner = (PSID)&s_admins;
    *dacl = 0;
    return g_setup.securityReady == 1 &&
           GetSecurityDescriptorDacl(&g_setup.secDirTree.descriptor, &present, dacl, &defaulted) && present && *dacl;
}
