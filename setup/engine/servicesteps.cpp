// The install sequence's steps for services and running programs: stop what
// runs and remove the old services before the copying, create the services
// of the table anew, start the ones marked for it, and put the old services
// back at exit when a run removed them and did not create the new ones.
#include "engine/engine.h"
#include "engine/journal.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "base/log.h"
#include "services/services.h"
#include <string.h>

namespace {
// Bits of a service table entry's state.
enum : unsigned {
    kExisted = 1,      // installed when the installation began (or could not tell)
    kWasRunning = 2,   // running then (or could not tell)
    kCreated = 4,      // this run created it
    kRemovedByRun = 8, // this run removed it
};

const int kProbesPerRound = 5;
const char kProgramsMutex[] = "TamrFtMtx$";
const char kProgramsFile[] = "brimlet.dll";

// The directories whose services are the product's in this installation:
// the registered one (the installation that a move leaves), the earlier one
// in the chosen directory and the chosen one.
const OwnServiceDirs* installOwn()
{
    static OwnServiceDirs own;
    setupOwnServiceDirs(&g_setup.targets, 0, &own);
    return &own;
}

// The entries of the table, from the first up to the first free slot.
template <typename Visit> void forEachEntry(Visit visit)
{
    for (int i = 0; i < SETUP_MAX_SERVICES && g_setup.serviceTable[i].description; i++)
        visit(g_setup.serviceTable[i]);
}

int setupMarkServiceStates()
{
    int anyRunning = 0;
    forEachEntry([](ServiceTableEntry& e) { e.state = 0; });
    forEachEntry([&](ServiceTableEntry& e) {
        if (setupServiceExists(&e) != 0) {
            e.state |= kExisted;
            if (setupIsServiceRunning(&e) != 0)
                e.state |= kWasRunning;
        }
        anyRunning |= (e.state & kWasRunning) != 0;
    });
    // A start type the administrator chose survives the new creation.
    forEachEntry([](ServiceTableEntry& e) {
        int startType = setupGetServiceStartType(&e);
        if (startType != -1)
            e.startType = startType;
    });
    return anyRunning;
}

// An entry that another running entry depends on is stopped after it.
int setupStopRunningServices()
{
    const char* names[SETUP_MAX_SERVICES];
    const char* dependencies[SETUP_MAX_SERVICES];
    bool pending[SETUP_MAX_SERVICES];
    int count = 0;
    forEachEntry([&](ServiceTableEntry& e) {
        names[count] = e.description->name;
        dependencies[count] = e.dependencies;
        pending[count++] = (e.state & kWasRunning) != 0;
    });
    for (int next; (next = setupNextServiceToStop(count, names, dependencies, pending)) >= 0; pending[next] = false)
        if (!setupJournalServiceStop(names[next]) || setupStopService(&g_setup.serviceTable[next], installOwn()) != 1)
            return 0;
    return 1;
}

int setupWaitForPrograms()
{
    return setupAwaitPrograms(
        g_setup.networkMode ? setupProgramsFileFree : setupProgramsMutexFree,
        Localized("Some processes of previous installation are still running!\nCopying impossible. Terminate them and "
                  "try again.\nPress <NO> to abort.",
                  "Какие-то из задач предыдущей установки до сих пор запущены!\nКопирование файлов невозможно. "
                  "Попробуйте завершить эти процессы\nи нажмите <Да> для продолжения установки или <Нет>,\nесли "
                  "желаете ее прервать."));
}

// The point where a test may cut the run: kind and the service's name.
void faultPoint(const char* kind, const char* name)
{
    char point[300];
    wsprintfA(point, "%s:%.280s", kind, name);
    setupFaultPoint(point);
}

int setupRemoveOldServices()
{
    int allRemoved = 1;
    forEachEntry([&](ServiceTableEntry& e) {
        if (!allRemoved || !(e.state & kExisted))
            return;
        if (setupJournalServiceConfig(e.description->name) && setupRemoveService(&e, installOwn()) == 1) {
            e.state |= kRemovedByRun;
            faultPoint("svc-removed", e.description->name);
        } else {
            allRemoved = 0;
        }
    });
    return allRemoved;
}

int setupCreateServices()
{
    int allCreated = 1;
    forEachEntry([&](ServiceTableEntry& e) {
        if (!allCreated || e.startType == -1)
            return;
        // A service of a component left out has no program to run.
        char program[SETUP_PATH_SIZE];
        if (setupServiceProgramSource(e.description, program) == SETUP_TARGET_MISSING) {
            setupLog("service: left out %s (its program %s is in no chosen component and not installed)",
                     e.description->name, program);
            return;
        }
        if (setupJournalServiceCreate(e.description->name) && setupInstallService(&e, g_setup.installDir) == 1) {
            e.state |= kCreated;
            faultPoint("svc-created", e.description->name);
        } else {
            allCreated = 0;
        }
    });
    return allCreated;
}
} // namespace

namespace {
// 1 when the multi-string list names the service (letter case ignored).
bool listed(const char* list, const char* name)
{
    for (const char* d = list; d && *d; d += strlen(d) + 1)
        if (!lstrcmpiA(d, name))
            return true;
    return false;
}
} // namespace

// Windows refuses to stop a service while a service that depends on it runs
// (ERROR_DEPENDENT_SERVICES_RUNNING), and a retry in the same order meets the
// same refusal; so dependents go first, and the list order decides otherwise
// and within a circle.
int setupNextServiceToStop(int count, const char* const* names, const char* const* dependencies, const bool* pending)
{
    int first = -1;
    for (int i = 0; i < count; i++) {
        if (!pending[i])
            continue;
        if (first < 0)
            first = i;
        bool dependentPending = false;
        for (int j = 0; j < count && !dependentPending; j++)
            dependentPending = j != i && pending[j] && listed(dependencies[j], names[i]);
        if (!dependentPending)
            return i;
    }
    return first;
}

int setupAnyServiceExists()
{
    int any = 0;
    forEachEntry([&](ServiceTableEntry& e) {
        if (!any && setupServiceExists(&e) != 0)
            any = 1;
    });
    return any;
}

int setupAwaitPrograms(int (*probe)(), const char* question)
{
    for (;;) {
        for (int i = 0; i < kProbesPerRound; i++) {
            if (i)
                Sleep(SETUP_PROGRAMS_PROBE_PAUSE_MS);
            if (probe())
                return 1;
        }
        if (AskQuestion(SETUP_ASK_PROGRAMS, question, AttentionCaption(), MB_YESNO | MB_ICONSTOP) != IDYES)
            return 0;
    }
}

int setupProgramsMutexFree()
{
    SECURITY_ATTRIBUTES* attributes = g_setup.securityReady ? &g_setup.secAllAccess.attributes : 0;
    SetLastError(0);
    HANDLE mutex = CreateMutexA(attributes, FALSE, kProgramsMutex);
    DWORD error = GetLastError();
    if (!mutex)
        return 1;
    CloseHandle(mutex);
    return error == ERROR_ALREADY_EXISTS ? 0 : 1;
}

int setupProgramsFileFree()
{
    const char* path = setupFormat("%s%s", g_setup.installDir, kProgramsFile);
    HANDLE file = CreateFileA(path, GENERIC_ALL, FILE_SHARE_READ, 0, OPEN_EXISTING, 0, 0);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return 1;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND ? 1 : 0;
}

int instCheckServices()
{
    if (!g_setup.windowsNt)
        return 1;
    const OwnServiceDirs* own = installOwn();
    int allOurs = 1;
    forEachEntry([&](ServiceTableEntry& e) {
        char binary[SETUP_PATH_SIZE];
        if (!allOurs || setupSvcIsOurs(e.description->name, own->dirs, own->count, binary, sizeof binary) >= 0)
            return;
        allOurs = 0;
        ReportError(setupFormat(Localized("The service %s is not one of this product's: its program is %s.\n"
                                          "The installation is refused; nothing has been changed.",
                                          "Служба %s не относится к этому продукту: её программа %s.\n"
                                          "Установка отклонена, ничего не изменено."),
                                e.description->name, binary[0] ? binary : Localized("(unknown)", "(неизвестна)")));
    });
    if (!allOurs)
        g_setup.refusedBeforeChange = 1;
    return allOurs;
}

int instStopServices()
{
    if (!g_setup.windowsNt)
        return 1;
    if (setupMarkServiceStates() || setupAnyServiceExists()) {
        const char* question = setupFormat(
            Localized("Some services in the system %s have to be stopped/replaced.\nDo you wish to stop them now?",
                      "В системе %s запущены службы устанавливаемого ПО!\nДля продолжения установки их необходимо "
                      "остановить.\nПодтверждаете остановку?"),
            g_setup.networkMode ? g_setup.remoteMachine : "");
        if (AskQuestion(SETUP_ASK_STOP_SERVICES, question, AttentionCaption(), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return 0;
        ShowStatus(Localized("Stopping the services ...", "Остановка служб ..."));
        Sleep(SETUP_PAUSE_STATUS_MS);
    }
    while (!setupStopRunningServices())
        if (AskQuestion(SETUP_ASK_STOP_RETRY,
                        Localized("Error stopping services!\nRetry?", "Ошибка остановки служб!\nЖелаете повторить?"),
                        AttentionCaption(), MB_YESNO | MB_ICONQUESTION) != IDYES)
            return 0;
    Sleep(SETUP_PAUSE_AFTER_STOPS_MS);
    if (!setupWaitForPrograms())
        return 0;
    return setupRemoveOldServices();
}

int instInstallServices()
{
    if (!g_setup.windowsNt)
        return 1;
    ShowStatus(Localized("Installing services ...", "Инсталляция служб ..."));
    if (!setupCreateServices())
        return 0;
    g_setup.servicesInstalled = 1;
    return 1;
}

int instStartDrivers()
{
    int allStarted = 1;
    forEachEntry([&](ServiceTableEntry& e) {
        if (!(e.state & kCreated) || !e.startAfterInstall || (e.startType != 2 && e.startType != 3))
            return;
        ShowStatus(Localized("Starting drivers ...", "Запуск драйверов ..."));
        if (!setupStartService(&e, installOwn()))
            allStarted = 0;
    });
    return allStarted;
}

// A run whose journal is still open is undone from it, services and all;
// one that kept a journal has been undone from it already. Without one, only what this run removed comes back, and not what it
// created since: a service it never reached is still installed, and creating
// it again would only fail.
void setupRestoreOldServices()
{
    if (setupJournalRollBack(0) || g_setup.journalBegun)
        return;
    if (g_setup.servicesInstalled || !g_setup.prevInstalled)
        return;
    // The old services were the registered installation's, which a move leaves.
    const char* old = g_setup.targets.registeredDir[0] ? g_setup.targets.registeredDir : g_setup.prevInstallDir;
    forEachEntry([&](ServiceTableEntry& e) {
        if ((e.state & kRemovedByRun) && !(e.state & kCreated) && e.startType != -1)
            setupInstallService(&e, old);
    });
}
