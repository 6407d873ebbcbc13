// The install steps that hand over to the product's upgrade library
// "qzsupgr.dll": the version check with the upgrade question before anything
// is written, the data conversion after the copy, the access rights at the end.
#include "description/description.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "base/log.h"
#include "engine/engine.h"
#include "base/paths.h"
#include "engine/upgrade_api.h"
#include <string.h>

static const char kUpgradeDllName[] = "qzsupgr.dll";

// Only the library at its full path is ever loaded: a bare or relative name
// would let the search path find another "qzsupgr.dll" and run it with the
// administrator's rights. Any share form counts, a device form too: the path
// is the one the record names, taken as written.
static int isFullUpgradeDllPath(const char* path)
{
    int full = PathIsDriveForm(path) || PathIsShareForm(path);
    const char* name = strrchr(path, '\\');
    return full && name && !lstrcmpiA(name + 1, kUpgradeDllName);
}

static int upgradeDllExists()
{
    DWORD attributes = GetFileAttributesA(g_setup.upgradeDllPath);
    return g_setup.upgradeDllPath[0] && attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Loads the library and tells it the language before anything else. Null
// with the Win32 error in *error when it cannot be loaded.
static HMODULE loadUpgradeDll(DWORD* error)
{
    *error = ERROR_BAD_PATHNAME;
    if (!isFullUpgradeDllPath(g_setup.upgradeDllPath))
        return 0;
    // The steps report a library that does not load; no system box first.
    UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The library's own dependencies come from its directory, not from ours.
    HMODULE dll = LoadLibraryExA(g_setup.upgradeDllPath, 0, LOAD_WITH_ALTERED_SEARCH_PATH);
    *error = dll ? 0 : GetLastError();
    SetErrorMode(mode);
    if (!dll)
        return 0;
    SetupSetLangIdFn setLangId = (SetupSetLangIdFn)(void*)GetProcAddress(dll, "setup_SetLangId");
    if (setLangId)
        setLangId(g_setup.english ? 1 : 0);
    return dll;
}

// The installation directory as the version and data hooks take it: one
// final backslash removed.
static void dirWithoutBackslash(char copy[SETUP_PATH_SIZE])
{
    lstrcpynA(copy, g_setup.installDir, SETUP_PATH_SIZE);
    size_t n = strlen(copy);
    if (n && copy[n - 1] == '\\')
        copy[n - 1] = 0;
}

// The library takes the product's data over (its conversion after the copy,
// for a fresh installation too, and its check before it over an earlier
// version) and may ask about it in windows of its own, owned by
// g_setup.ownerWindow: none in an unattended run, which has no window. So
// the answer policy decides, once and before anything is changed, whether an
// unattended run hands over at all: Yes (the default) lets the library work
// as in any run, No refuses the installation here as the library's own
// refusal would, and unanswered the run ends with SETUP_EXIT_UNANSWERED.
// An interactive run asks nothing here: the library asks for itself.
static int consentToUpgradeDll(DWORD prevVersion)
{
    if (!upgradeDllExists())
        return 1;
    return AskPolicyConsent(
        SETUP_ASK_DATA,
        setupFormat(Localized("The upgrade library %s takes over the data in %s (version %u.%u to %u.%u).",
                              "Библиотека обновления %s принимает данные в %s (версия %u.%u -> %u.%u)."),
                    g_setup.upgradeDllPath, g_setup.installDir, (unsigned)(prevVersion >> 16),
                    (unsigned)(prevVersion & 0xFFFF), (unsigned)(g_setup.packageVersion >> 16),
                    (unsigned)(g_setup.packageVersion & 0xFFFF)));
}

SetupVersionVerdict setupJudgeVersion(const char* installed, DWORD package, int unattended, int downgradeAllowed,
                                      SetupAnswer newerSwitch)
{
    SetupVersionVerdict verdict = {0, 0, newerSwitch};
    DWORD version;
    if (!installed || !installed[0])
        return verdict; // nothing installed there
    verdict.downgrade = !setupParseVersion(installed, &version) || version > package;
    if (!verdict.downgrade || !unattended)
        return verdict;
    if (!downgradeAllowed) {
        verdict.refused = 1;
        return verdict;
    }
    // Going back whole: no newer file of the later version stays beside the older ones.
    if (newerSwitch == SETUP_ANSWER_DEFAULT)
        verdict.newerFiles = SETUP_ANSWER_YES;
    return verdict;
}

namespace {
// The version installed in dir, judged for this run: 0 after the message when
// an unattended run is refused there; else the verdict's answer for the
// newer files is the policy's from now on.
int judgeInstalledVersion(const char* dir)
{
    char ini[SETUP_PATH_SIZE + 16], installed[SETUP_VERSION_TEXT_SIZE];
    wsprintfA(ini, "%s" SETUP_DESCRIPTION_FILE, dir);
    setupReadInstalledVersionText(ini, installed);
    SetupVersionVerdict verdict =
        setupJudgeVersion(installed, g_setup.packageVersion, g_setup.unattended, g_setup.presetDowngrade,
                          (SetupAnswer)g_setup.answers[SETUP_ASK_NEWER_FILE]);
    unsigned major = HIWORD(g_setup.packageVersion), minor = LOWORD(g_setup.packageVersion);
    DWORD version;
    int readable = setupParseVersion(installed, &version);
    if (verdict.refused) {
        g_setup.downgradeRefused = 1;
        ReportError(readable ? setupFormat(Localized("The installed version %s in %s is newer than this package's "
                                                     "%u.%u. An unattended run goes back to an older version only "
                                                     "with -downgrade=yes.",
                                                     "Установленная версия %s в %s новее версии этого пакета "
                                                     "%u.%u. Без окон возврат к старой версии выполняется только с "
                                                     "ключом -downgrade=yes."),
                                           installed, dir, major, minor)
                             : setupFormat(Localized("The version of the installation in %s cannot be read (\"%s\"): "
                                                     "it may be newer than this package's %u.%u. An unattended run "
                                                     "installs over it only with -downgrade=yes.",
                                                     "Невозможно прочитать версию установки в %s (\"%s\"): она может "
                                                     "быть новее версии этого пакета %u.%u. Без окон установка "
                                                     "поверх неё выполняется только с ключом -downgrade=yes."),
                                           dir, installed, major, minor));
        return 0;
    }
    if (verdict.downgrade && g_setup.unattended)
        setupLog("install: downgrade from %s in %s to %u.%u (-downgrade=yes); an installed file newer than the "
                 "package's: %s", installed, dir, major, minor,
                 verdict.newerFiles == SETUP_ANSWER_YES ? "yes" : verdict.newerFiles == SETUP_ANSWER_STOP ? "stop" : "no");
    g_setup.answers[SETUP_ASK_NEWER_FILE] = (unsigned char)verdict.newerFiles;
    return 1;
}
} // namespace

int instCheckPrevInstVersion()
{
    g_setup.prevInstallDir[0] = 0;
    g_setup.prevInstallIni[0] = 0;
    g_setup.prevInstalled = 0;
    g_setup.prevVersion = 0;
    size_t length = strlen(g_setup.installDir);
    // Without a directory "velmserv.ini" would be read from the Windows directory.
    if (!length)
        return 1;
    if (length + (g_setup.installDir[length - 1] != '\\') >= SETUP_PATH_SIZE) {
        ReportError(setupFormat("instCheckPrevInstVersion(): Path too long: %s!\n", g_setup.installDir));
        return 0;
    }
    strcpy(g_setup.prevInstallDir, g_setup.installDir);
    AppendBackslash(g_setup.prevInstallDir);
    wsprintfA(g_setup.prevInstallIni, "%s" SETUP_DESCRIPTION_FILE, g_setup.prevInstallDir);
    // Before any change: the version here and, when the run moves the
    // installation, the registered one's, which the run replaces too.
    const char* registered = g_setup.targets.registeredDir;
    if (!judgeInstalledVersion(g_setup.prevInstallDir) ||
        (registered[0] && lstrcmpiA(registered, g_setup.prevInstallDir) && !judgeInstalledVersion(registered)))
        return 0;

    DWORD version;
    if (!setupReadInstalledVersion(g_setup.prevInstallIni, &version))
        return consentToUpgradeDll(0); // nothing installed here: no check, the conversion to come
    g_setup.prevInstalled = 1;
    g_setup.prevVersion = version;

    if (version < g_setup.packageVersion) {
        const char* question = setupFormat(
            Localized("You are going to upgrade fron software version %u.%u to version %u.%u.\n"
                      "After you complete the installation the downgrade can be problematic.\n"
                      "We strongly recommend you to abort the installation and make backup copies\n"
                      "of your work files and configuration for possible downgrade purposes.\n"
                      "Do you really wish to proceed?",
                      "Вы собираетесь совершить переход от версии ПО  %u.%u к версии %u.%u.\n"
                      "После установки возврат к старой версии будет затруднен.\n"
                      "Рекомендуем сделать Backup-копию файлов комплекса.\n"
                      "Подтверждаете установку?"),
            (unsigned)(version >> 16), (unsigned)(version & 0xFFFF), (unsigned)(g_setup.packageVersion >> 16),
            (unsigned)(g_setup.packageVersion & 0xFFFF));
        if (AskQuestion(SETUP_ASK_UPGRADE, question, AttentionCaption(), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return 0;
    }
    if (!consentToUpgradeDll(version))
        return 0;

    if (!g_setup.windowsNt || !upgradeDllExists())
        return 1;
    DWORD error;
    HMODULE dll = loadUpgradeDll(&error);
    if (!dll) {
        ReportError(setupFormat("instCheckPrevInstVersion(): Cannot load %s (ec=%d)!\n", kUpgradeDllName, (int)error));
        return 0;
    }
    int result = 1;
    SetupCheckUpdateIdFn check = (SetupCheckUpdateIdFn)(void*)GetProcAddress(dll, "setup_CheckUpdateId");
    char dir[SETUP_PATH_SIZE];
    dirWithoutBackslash(dir);
    if (check && dir[0])
        result = check(g_setup.ownerWindow, dir, g_setup.prevVersion, g_setup.packageVersion);
    FreeLibrary(dll);
    if (!check)
        ReportError(setupFormat("instCheckPrevInstVersion(): Wrong library %s !\n", kUpgradeDllName));
    return result ? 1 : 0;
}

int instUpgradePrevInstVersion()
{
    if (g_setup.prevVersion >= g_setup.packageVersion || !upgradeDllExists())
        return 1;
    DWORD error;
    HMODULE dll = loadUpgradeDll(&error);
    if (!dll) {
        ReportError(setupFormat("instUpgradePrevInstVersion(): Cannot load %s (ec=%d)!\n", g_setup.upgradeDllPath,
                                (int)error));
        g_setup.failuresGoneOn++; // the data stay as they were, and the installation goes on
        return 1;
    }
    int result = 1;
    SetupUpdateDataFn update = (SetupUpdateDataFn)(void*)GetProcAddress(dll, "setup_UpdateData");
    char dir[SETUP_PATH_SIZE];
    dirWithoutBackslash(dir);
    if (update && g_setup.installDir[0])
        result = update(g_setup.ownerWindow, dir, g_setup.prevVersion, g_setup.packageVersion);
    FreeLibrary(dll);
    if (!update) {
        ReportError(setupFormat("instUpgradePrevInstVersion(): Wrong library %s !\n", g_setup.upgradeDllPath));
        g_setup.failuresGoneOn++;
    }
    return result ? 1 : 0;
}

int instSecurityObjects1()
{
    if (!g_setup.upgradeDllPath[0])
        return 1;
    ShowStatus(Localized("Setting up security objects (1) ...", "Настройка объектов безопасности (1) ..."));
    DWORD error;
    HMODULE dll = loadUpgradeDll(&error);
    if (!dll) {
        // The product's rights are the library's business; the run goes on,
        // with a library that is there and does not load as a failure.
        if (upgradeDllExists())
            g_setup.failuresGoneOn++;
        return 1;
    }
    SetupSetFileSecuritiesFn secure = (SetupSetFileSecuritiesFn)(void*)GetProcAddress(dll, "setup_SetFileSecurities");
    // The installation directory with its backslash, which a 519-character
    // path has no room for; without a directory the library is not called.
    char dir[SETUP_PATH_SIZE + 1];
    lstrcpynA(dir, g_setup.installDir, SETUP_PATH_SIZE);
    AppendBackslash(dir);
    if (secure && dir[0] && strlen(dir) < SETUP_PATH_SIZE)
        secure(g_setup.ownerWindow, dir);
    FreeLibrary(dll);
    return 1;
}

int instSecurityObjects2()
{
    if (g_setup.windowsNt) {
        ShowStatus(Localized(SETUP_STATUS_SECURITY_2_EN, SETUP_STATUS_SECURITY_2_RU));
        Sleep(SETUP_PAUSE_STATUS_MS);
    }
    return 1;
}
