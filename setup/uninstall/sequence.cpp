// The uninstall sequence: its steps in their order with their status texts,
// and the steps that need no file of their own: the services, the programs
// still running, the registration value. Every check that can stop the
// removal runs before its first step. From its first change on the removal
// keeps a journal: a step that stops it, or a cut, puts back what the steps
// before had removed.
#include "uninstall/uninstall.h"
#include "description/description.h"
#include "base/messages.h"
#include "base/pauses.h"
#include "base/log.h"
#include "engine/engine.h"
#include "engine/journal.h"
#include "services/services.h"
#include <stdlib.h>
#include <string.h>

namespace {

int cleanRegistry()
{
    uninstCleanRegistry();
    uninstRemoveProgramsEntry();
    return 1; // their failures are reported, and the removal still succeeds
}

void reportServicesFailed()
{
    uninstShowError(Localized("Uninstall", "Деинсталляция"),
                    Localized("Services removal error!", "Ошибка при удалении служб!"));
}

int commitRemoval()
{
    if (setupJournalCommit())
        return 1;
    setupJournalRollBack(0);
    return 0;
}

// A full removal ends with the directory and the user's data in it, which is
// the point of it and which no roll back brings back: everything else is
// committed first, with that tail (the trees, then the registration) in the
// journal before its end, so that a cut there is completed at the next
// start. The registration value goes only once the directory has gone, so
// that a removal stopped there can be run again.
int removeDirectory()
{
    if (!g_setup.fullRemoval || !g_setup.removalEnabled)
        return 1;
    if (!uninstJournalTail() || !commitRemoval())
        return 0;
    setupFaultPoint("removal-tree");
    if (!uninstRemoveDirectory()) {
        setupJournalFinished(); // the tree is told; the registration stays for another removal
        return 0;
    }
    setupFaultPoint("removal-registration");
    return 1;
}

struct UninstallStep {
    const char* name; // for the log
    const char* statusEn; // null: no status of its own
    const char* statusRu;
    int (*run)();
    void (*onFailure)(); // its own message after the step's, or null
};

const UninstallStep kUninstallSteps[] = {
    {"uninstCheckServices", "Checking services..", "Проверка служб..", uninstCheckServices, 0},
    {"uninstRemoveServices", "Removing services..", "Удаление служб..", uninstRemoveServices, reportServicesFailed},
    {"uninstWaitForPrograms", "Check running progs..", "Проверка работы ПО..", uninstWaitForPrograms, 0},
    {"uninstCleanStartMenu", "Start menu cleanup..", "Очистка Старт-меню..", uninstCleanStartMenu, 0},
    {"uninstRemoveFiles", "File removal..", "Удаление файлов..", uninstRemoveFiles, 0},
    {"removeDirectory", 0, 0, removeDirectory, 0},
    {"cleanRegistry", "Registry cleanup..", "Очистка реестра..", cleanRegistry, 0},
};
} // namespace

int uninstServiceVerdict(int fromRecord, int ours, int binaryKnown)
{
    if (ours == 1)
        return UNINST_SVC_REMOVE;
    if (ours == 0)
        return UNINST_SVC_PASS;
    // Installed elsewhere: the record's list names it, so it is no service of
    // the product's; a name of the setup's own table whose program is
    // somewhere else is another program's, but one whose program cannot be
    // read may be the product's.
    return fromRecord || !binaryKnown ? UNINST_SVC_REFUSE : UNINST_SVC_PASS;
}

int uninstCheckAll()
{
    return uninstCheckFiles() && uninstCheckStartMenu();
}

void uninstShowError(const char* caption, const char* text)
{
    ShowBox(text, caption, MB_ICONERROR, BOX_OWNED);
}

int setupUninstall()
{
    if (g_setup.fullRemoval &&
        AskQuestion(SETUP_ASK_FULL_REMOVAL,
                    Localized("You are going to perform full romval of software along with user data and "
                              "configuration. \nIf you didn't back up that data, it can be lost completely.\n\nProceed?",
                              "Вы собираетесь совершить полное удаление пакета вместе с пользовательской "
                              "конфигурацией и текущими данными. \nЕсли резервное копирование этих актуальных данных "
                              "не совершалось, они будут потеряны безвозвратно. \n\nЖелаете продолжить деинсталляцию?"),
                    Localized("Attention!", "Внимание!"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    g_setup.trademark = setupReadRecordTrademark(g_setup.prevInstallIni);
    setupLog("removal: %s of %s", g_setup.fullRemoval ? "full removal" : "removal", g_setup.prevInstallDir);
    setupFillTargets(&g_setup.targets, "", g_setup.prevInstallDir);
    if (!uninstReadOwnDescription()) {
        setupLog("removal: refused, the product's services cannot be told, nothing removed");
        return 0;
    }
    UninstListingFixed fixed;
    if (!uninstCheckAll()) {
        setupLog("removal: refused by its checks, nothing removed");
        return 0;
    }
    if (setupRefuseEarlierRunWaiting()) {
        setupLog("removal: refused, files of an earlier run wait for the next restart, nothing removed");
        return 0;
    }
    if (g_setup.removalEnabled && !setupJournalBegin(0, 1))
        return 0;
    for (const UninstallStep& step : kUninstallSteps) {
        if (step.statusEn) {
            ShowStatus(Localized(step.statusEn, step.statusRu));
            Sleep(SETUP_PAUSE_STATUS_MS);
        }
        DWORD began = GetTickCount();
        int done = step.run();
        setupLog("removal: %s: %s, %lu ms", step.name, done ? "done" : "failed, the run stops",
                 (unsigned long)(GetTickCount() - began));
        if (!done) {
            if (step.onFailure)
                step.onFailure();
            setupJournalRollBack(0);
            return 0;
        }
    }
    if (!commitRemoval())
        return 0;
    uninstRemoveKeptSetupDir();
    setupJournalFinished(); // a full removal's tail is done
    ShowStatus(Localized("Uninstall done.", "Деинсталляция завершена."));
    return 1;
}

namespace {
// One installed service of the record's [ISvcs].
struct ListedService {
    RecordService listed;
    bool running;
};
} // namespace

// Only the installation's own services go: one of another program, named in
// the record, stops the removal before anything is removed. Without a sound
// record the setup's own description names them: every one of them whose
// program lies in the registered directory goes, present or not.
int uninstCheckServices()
{
    const char* ini = uninstListingIni();
    int fromRecord = ini == g_setup.prevInstallIni;
    char section[SETUP_SERVICE_LIST_BYTES] = "";
    setupReadServiceList(ini, section);
    OwnServiceDirs own;
    setupOwnServiceDirs(&g_setup.targets, 1, &own);
    for (const char* line = section; *line; line += strlen(line) + 1) {
        RecordService listed;
        char binary[SETUP_PATH_SIZE];
        setupReadRecordService(ini, line, &listed);
        const char* name = listed.name;
        // What the removal passes over (not installed, cannot be told) it never touches.
        if (!name[0] || setupSvcExistsByName(name) != 1)
            continue;
        int ours = setupSvcIsOurs(name, own.dirs, own.count, binary, sizeof binary);
        int verdict = uninstServiceVerdict(fromRecord, ours, binary[0] != 0);
        if (verdict == UNINST_SVC_PASS && ours)
            setupLog("removal: service %s stays: its program %s is not in %s", name, binary, g_setup.prevInstallDir);
        if (verdict != UNINST_SVC_REFUSE)
            continue;
        uninstShowError(Localized("Uninstall", "Деинсталляция"),
                        setupFormat(Localized("The service %s that the installation lists is not one of this "
                                              "product's: its program is %s.\nThe removal is refused; nothing has "
                                              "been removed.",
                                              "Служба %s из списка установки не относится к этому продукту: её "
                                              "программа %s.\nДеинсталляция отклонена, ничего не удалено."),
                                    name, binary[0] ? binary : Localized("(unknown)", "(неизвестна)")));
        return 0;
    }
    return 1;
}

// The installed services of the list are stopped, dependents first, then
// deleted in list order; one that is not installed, or cannot be told, is
// passed over.
int uninstRemoveServices()
{
    const char* ini = uninstListingIni();
    int fromRecord = ini == g_setup.prevInstallIni;
    OwnServiceDirs own;
    setupOwnServiceDirs(&g_setup.targets, 1, &own);
    char section[SETUP_SERVICE_LIST_BYTES] = "";
    setupReadServiceList(ini, section);
    int lines = 0;
    for (const char* line = section; *line; line += strlen(line) + 1)
        lines++;
    ListedService* found = (ListedService*)calloc(lines + 1, sizeof *found);
    if (!found)
        return 0;
    int count = 0;
    for (const char* line = section; *line; line += strlen(line) + 1) {
        ListedService& service = found[count];
        setupReadRecordService(ini, line, &service.listed);
        if (!service.listed.name[0] || setupSvcExistsByName(service.listed.name) != 1)
            continue;
        // The setup's own names that are another program's stay (the check has told them apart).
        char binary[SETUP_PATH_SIZE];
        if (!fromRecord && uninstServiceVerdict(0, setupSvcIsOurs(service.listed.name, own.dirs, own.count, binary,
                                                                  sizeof binary),
                                                binary[0] != 0) != UNINST_SVC_REMOVE)
            continue;
        service.running = setupIsSvcRunningByName(service.listed.name) == 1;
        count++;
    }
    const char** names = (const char**)calloc(count + 1, sizeof *names);
    const char** dependencies = (const char**)calloc(count + 1, sizeof *dependencies);
    bool* pending = (bool*)calloc(count + 1, sizeof *pending);
    int removed = names && dependencies && pending;
    for (int i = 0; removed && i < count; i++) {
        names[i] = found[i].listed.name;
        dependencies[i] = found[i].listed.dependencies;
        pending[i] = found[i].running;
    }
    for (int next; removed && (next = setupNextServiceToStop(count, names, dependencies, pending)) >= 0;
         pending[next] = false)
        removed = setupJournalServiceStop(names[next]) && setupStopSvcByName(names[next], &own) >= 1;
    for (int i = 0; removed && g_setup.removalEnabled && i < count; i++)
        removed = setupJournalServiceConfig(names[i]) && setupRemoveSvcByName(names[i], &own) >= 1;
    free(pending);
    free(dependencies);
    free(names);
    free(found);
    return removed;
}

int uninstWaitForPrograms()
{
    // The product's programs hold their mutex on the machine that runs the
    // setup, in network mode as well.
    return setupAwaitPrograms(setupProgramsMutexFree,
                              Localized("Some processes of the installation are still running!\nTerminate them and "
                                        "try again.\nPress <NO> to abort.",
                                        "Какие-то из задач предыдущей установки до сих пор запущены!\nПопробуйте "
                                        "завершить эти процессы\nи нажмите <Да> для продолжения уили <Нет>,\nесли "
                                        "желаете прервать."));
}

void uninstCleanRegistry()
{
    HKEY key;
    LONG result = RegOpenKeyExA(g_setup.registryRoot, SETUP_REG_KEY, 0, KEY_SET_VALUE, &key);
    if (result != ERROR_SUCCESS) {
        setupNextBoxError((DWORD)result);
        uninstReportCleanup(setupFormat(Localized("Cannot open registry key HKLM\\%s (%u)",
                                                  "Невозможно открыть ключ реестра HKLM\\%s (%u)"),
                                        SETUP_REG_KEY, (unsigned)result));
        return;
    }
    if (g_setup.removalEnabled && setupJournalRegistryValue(g_setup.registryRoot, SETUP_REG_KEY, g_setup.regBasePath) &&
        (result = RegDeleteValueA(key, g_setup.regBasePath)) == ERROR_SUCCESS)
        setupLog("registry: removed HKLM\\%s\\%s", SETUP_REG_KEY, g_setup.regBasePath);
    else if (g_setup.removalEnabled && result != ERROR_SUCCESS) {
        setupNextBoxError((DWORD)result);
        uninstReportCleanup(setupFormat(Localized("Cannot delete registry value HKLM\\%s\\%s (%u)",
                                                  "Невозможно удалить значение из реестра HKLM\\%s\\%s (%u)"),
                                        SETUP_REG_KEY, g_setup.regBasePath, (unsigned)result));
    }
    RegCloseKey(key);
}
