// The head of every log: which program ran (its path, SHA-256 and signature),
// on which Windows, machine and account, in which language; an administrator
// who reads a log later knows what ran where without asking anyone.
#include "driver/driver.h"
#include "base/log.h"
#include <wincrypt.h>
#include <softpub.h>
#include <wintrust.h>
#include <stdio.h>
#include <string.h>

namespace {
// Bytes read and hashed at a time in setupFileSha256, so the memory needed does not grow with the
// size of the file.
const DWORD kHashPiece = 65536;

// path in UTF-16 for the calls that take no ANSI form; 0 when it does not convert.
int widePath(const char* path, WCHAR wide[SETUP_PATH_SIZE])
{
    // The length -1 converts the closing NUL too, so a success is at least 1. A path that does not
    // fit gives 0 and leaves the last error, which setupSignatureText puts in its text.
    return MultiByteToWideChar(CP_ACP, 0, path, -1, wide, SETUP_PATH_SIZE) > 0;
}

// The name of the certificate that signed the file's embedded signature; 0
// when it has none that can be read.
int signerName(const WCHAR* path, char* name, DWORD size)
{
    HCERTSTORE store = 0;
    HCRYPTMSG message = 0;
    DWORD encoding = 0, content = 0, format = 0;
    // The query asks for an embedded PKCS #7 signature alone, so a file signed only through a
    // catalog ends here with 0. On success the store and the message belong to this function,
    // which closes both below.
    if (!CryptQueryObject(CERT_QUERY_OBJECT_FILE, path, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                          CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &message, 0))
        return 0;
    int found = 0;
    DWORD infoSize = 0;
    // The first call has no buffer and only tells the size; the second fills the block. Index 0
    // means that the first signer is the one named.
    if (CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, 0, &infoSize) && infoSize) {
        CMSG_SIGNER_INFO* info = (CMSG_SIGNER_INFO*)LocalAlloc(LPTR, infoSize);
        if (info && CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, info, &infoSize)) {
            // CERT_FIND_SUBJECT_CERT matches by issuer and serial number, so the other fields stay
            // zero. Both point into info's block, which must therefore live until the search is
            // over.
            CERT_INFO wanted = {};
            wanted.Issuer = info->Issuer;
            wanted.SerialNumber = info->SerialNumber;
            PCCERT_CONTEXT cert = CertFindCertificateInStore(store, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, 0,
                                                             CERT_FIND_SUBJECT_CERT, &wanted, 0);
            if (cert) {
                // The returned count includes the closing NUL: 1 means an empty name, which counts
                // as not found.
                found = CertGetNameStringA(cert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, 0, name, size) > 1;
                CertFreeCertificateContext(cert);
            }
        }
        LocalFree(info);
    }
    CryptMsgClose(message);
    CertCloseStore(store, 0);
    return found;
}

// WinVerifyTrust's verdict on the file's Authenticode signature, offline (no
// revocation look-up, no window): 0 when it is sound, else the reason.
LONG verifyTrust(const WCHAR* path)
{
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof file;
    file.pcwszFilePath = path;
    WINTRUST_DATA data = {};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG verdict = WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &data);
    // The verifying call leaves state behind data that only a second call with the same structure
    // and the close action frees. The verdict is kept from the first call, since the second one's
    // result says nothing about the signature.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust((HWND)INVALID_HANDLE_VALUE, &action, &data);
    return verdict;
}

// From Windows 8.1 on, GetVersionEx answers according to the program's manifest, so the logged
// version can be lower than the real one.
void windowsLine()
{
    OSVERSIONINFOEXA version = {};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExA((OSVERSIONINFOA*)&version)) {
        setupLog("windows: the version cannot be told: %s", setupErrorText(GetLastError()));
        return;
    }
    // A domain controller has a product type of its own and is logged as a server too.
    const char* kind = version.wProductType == VER_NT_WORKSTATION ? "workstation" : "server";
    setupLog("windows: %lu.%lu build %lu%s%s, %s, %s", (unsigned long)version.dwMajorVersion,
             (unsigned long)version.dwMinorVersion, (unsigned long)version.dwBuildNumber,
             version.szCSDVersion[0] ? " " : "", version.szCSDVersion, kind,
             setupIsWow64() ? "64-bit (this 32-bit setup under WOW64)" : "32-bit");
}

void machineLine()
{
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "", dns[256] = "";
    DWORD size = sizeof name, dnsSize = sizeof dns;
    if (!GetComputerNameA(name, &size))
        lstrcpynA(name, setupErrorText(GetLastError()), sizeof name);
    // The DNS name is added only when it differs by more than case: SRV1 with srv1 logs one name,
    // SRV1 with srv1.example.com logs both.
    if (GetComputerNameExA(ComputerNameDnsFullyQualified, dns, &dnsSize) && dns[0] && lstrcmpiA(dns, name))
        setupLog("machine: %s (%s)", name, dns);
    else
        setupLog("machine: %s", name);
}

// The account of the process's token (DOMAIN\name), so that a run under
// SYSTEM or another administrator shows as such.
void accountLine()
{
    HANDLE token = 0;
    // TokenUser returns the structure with its SID behind it in the same buffer; the union gives
    // room for both and the alignment that TOKEN_USER needs.
    union {
        TOKEN_USER user;
        char bytes[512];
    } buffer;
    DWORD size = 0;
    char name[256] = "", domain[256] = "";
    DWORD nameSize = sizeof name, domainSize = sizeof domain;
    SID_NAME_USE use;
    DWORD error = 0;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        error = GetLastError();
    else {
        // The error is taken before CloseHandle, which may change it; 0 stands for success below.
        if (!GetTokenInformation(token, TokenUser, &buffer, sizeof buffer, &size) ||
            !LookupAccountSidA(0, buffer.user.User.Sid, name, &nameSize, domain, &domainSize, &use))
            error = GetLastError();
        CloseHandle(token);
    }
    if (!error)
        setupLog("account: %s%s%s", domain, domain[0] ? "\\" : "", name);
    else
        setupLog("account: cannot be told: %s", setupErrorText(error));
}
} // namespace

int setupFileSha256(const char* path, char hex[65])
{
    hex[0] = 0;
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, 0);
    // The chain stops at the first failure, and handles not reached stay 0, which the clean-up
    // tests.
    int done = file != INVALID_HANDLE_VALUE &&
               CryptAcquireContextA(&provider, 0, 0, PROV_RSA_AES, CRYPT_VERIFYCONTEXT | CRYPT_SILENT) &&
               CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash);
    // Static, so 64 KB stay off the stack; in return, two calls must not run at the same time.
    static BYTE piece[kHashPiece];
    // The end of the file is a successful read of 0 bytes, which leaves done at 1; a failed read
    // or hash leaves it 0.
    for (DWORD got = 0; done; ) {
        done = ReadFile(file, piece, kHashPiece, &got, 0);
        if (!done || !got)
            break;
        done = CryptHashData(hash, piece, got, 0);
    }
    BYTE value[32];
    DWORD size = sizeof value;
    done = done && CryptGetHashParam(hash, HP_HASHVAL, value, &size, 0) && size == sizeof value;
    // Saved before the clean-up calls can overwrite it, and set again at the end, because callers
    // report the failure through GetLastError.
    DWORD error = GetLastError();
    // Byte i fills places 2i and 2i+1, followed by a NUL that the next byte overwrites; the last
    // NUL lands at hex[64], hence the 65 chars.
    if (done)
        for (int i = 0; i < 32; i++)
            wsprintfA(hex + 2 * i, "%02x", value[i]);
    // The hash goes before the provider it was created from.
    if (hash)
        CryptDestroyHash(hash);
    if (provider)
        CryptReleaseContext(provider, 0);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    SetLastError(done ? 0 : error);
    return done;
}

// Needs size of at least 1. _snprintf writes no NUL when the text is cut, so the last byte is set
// by hand on both ways out.
void setupSignatureText(const char* path, char* out, size_t size)
{
    WCHAR wide[SETUP_PATH_SIZE];
    if (!widePath(path, wide)) {
        _snprintf(out, size - 1, "cannot be checked: %s", setupErrorText(GetLastError()));
        out[size - 1] = 0;
        return;
    }
    LONG verdict = verifyTrust(wide);
    char name[256] = "";
    // Asked whatever the verdict, so a signature that fails verification still shows whose it
    // claims to be.
    int named = signerName(wide, name, sizeof name);
    if (!verdict)
        _snprintf(out, size - 1, "signed by %s", named ? name : "an unnamed signer");
    else if (named)
        _snprintf(out, size - 1, "signed by %s, not trusted: %s", name, setupErrorText((DWORD)verdict));
    else if (verdict == TRUST_E_NOSIGNATURE || verdict == TRUST_E_SUBJECT_FORM_UNKNOWN ||
             verdict == TRUST_E_PROVIDER_UNKNOWN)
        _snprintf(out, size - 1, "not signed");
    else
        _snprintf(out, size - 1, "not signed, or its signature cannot be read: %s", setupErrorText((DWORD)verdict));
    out[size - 1] = 0;
}

int setupWriteLogHead()
{
    char path[SETUP_PATH_SIZE] = "";
    DWORD n = GetModuleFileNameA(0, path, sizeof path);
    // A result equal to the buffer's size means a cut path, which must not be hashed as if it were
    // the program's.
    if (!n || n >= sizeof path)
        setupLog("setup: program: its path cannot be told: %s", setupErrorText(GetLastError()));
    else {
        setupLog("setup: program %s", path);
        char hex[65];
        if (setupFileSha256(path, hex))
            setupLog("setup: SHA-256 %s", hex);
        else
            setupLog("setup: SHA-256 cannot be computed: %s", setupErrorText(GetLastError()));
        char signature[512];
        setupSignatureText(path, signature, sizeof signature);
        setupLog("setup: signature: %s", signature);
    }
    windowsLine();
    machineLine();
    accountLine();
    setupLog("language: %s (ANSI code page %u%s)", g_setup.english ? "English" : "Russian", (unsigned)GetACP(),
             g_setup.forceEnglish ? ", -en" : "");
    return 1;
}
