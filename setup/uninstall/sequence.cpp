// The uninstall sequence: its steps in their order with their status texts,
// and the steps that need no file of their own: the services, the programs
// still running, the registration value. Nothing a step removed is put back
// when a later one stops.
#include "uninstall/uninstall.h"
#include "description/description.h"
#include "driver/driver.h"
#include "engine/engine.h"
#include "services/services.h"
#include <stdio.h>
#include <string.h>

namespace {
const DWORD kStepPauseMs = 300;
enum { kSectionBytes = 1024, kTextSize = 260 };

int cleanRegistry()
{
    uninstCleanRegistry();
    return 1; // its failures are reported, and the removal still succeeds
}

void reportServicesFailed()
{
    uninstShowError(Localized("Uninstall", "Деинсталляция"),
                    Localized("Services removal error!", "Ошибка при удалении служб!"));
}

struct UninstallStep {
    const char* statusEn;
    const char* statusRu;
    int (*run)();
    void (*onFailure)(); // its own message after the step's, or null
};

const UninstallStep kUninstallSteps[] = {
    {"Removing services..", "Удаление служб..", uninstRemoveServices, reportServicesFailed},
    {"Check running progs..", "Проверка работы ПО..", uninstWaitForPrograms, 0},
    {"Start menu cleanup..", "Очистка Старт-меню..", uninstCleanStartMenu, 0},
    {"File removal..", "Удаление файлов..", uninstRemoveFiles, 0},
    {"Registry cleanup..", "Очистка реестра..", cleanRegistry, 0},
};
} // namespace

void uninstShowError(const char* caption, const char* text)
{
    MessageBoxA(g_setup.ownerWindow, text, caption, MB_ICONERROR);
}

int setupUninstall()
{
    if (g_setup.fullRemoval &&
        AskUser(Localized("You are going to perform full romval of software along with user data and "
                          "configuration. \nIf you didn't back up that data, it can be lost completely.\n\nProceed?",
                          "Вы собираетесь совершить полное удаление пакета вместе с пользовательской "
                          "конфигурацией и текущими данными. \nЕсли резервное копирование этих актуальных данных "
                          "не совершалось, они будут потеряны безвозвратно. \n\nЖелаете продолжить деинсталляцию?"),
                Localized("Attention!", "Внимание!"), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return 0;
    g_setup.trademark = GetPrivateProfileIntA("Info", "Cprt", 0, g_setup.prevInstallIni);
    for (const UninstallStep& step : kUninstallSteps) {
        ShowStatus(Localized(step.statusEn, step.statusRu));
        Sleep(kStepPauseMs);
        if (!step.run()) {
            if (step.onFailure)
                step.onFailure();
            return 0;
        }
    }
    ShowStatus(Localized("Uninstall done.", "Деинсталляция завершена."));
    return 1;
}

int uninstRemoveServices()
{
    char section[kSectionBytes] = "";
    GetPrivateProfileSectionA("ISvcs", section, sizeof section, g_setup.prevInstallIni);
    for (const char* line = section; *line; line += strlen(line) + 1) {
        // "Svc." and the key of the line, 259 characters in all.
        char key[kTextSize], name[kTextSize];
        _snprintf(key, sizeof key - 1, "Svc.%.*s", (int)strcspn(line, "="), line);
        key[sizeof key - 1] = 0;
        GetPrivateProfileStringA(key, "n", "", name, sizeof name, g_setup.prevInstallIni);
        if (!name[0] || setupSvcExistsByName(name) != 1)
            continue; // not installed, or it cannot be told: nothing to remove
        if (setupIsSvcRunningByName(name) == 1 && setupStopSvcByName(name) < 1)
            return 0;
        if (g_setup.removalEnabled && setupRemoveSvcByName(name) < 1)
            return 0;
    }
    return 1;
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
        uninstReportCleanup(setupFormat(Localized("Cannot open registry key HKLM\\%s (%u)",
                                                  "Невозможно открыть ключ реестра HKLM\\%s (%u)"),
                                        SETUP_REG_KEY, (unsigned)result));
        return;
    }
    if (g_setup.removalEnabled && (result = RegDeleteValueA(key, g_setup.regBasePath)) != ERROR_SUCCESS)
        uninstReportCleanup(setupFormat(Localized("Cannot delete registry value HKLM\\%s\\%s (%u)",
                                                  "Невозможно удалить значение из реестра HKLM\\%s\\%s (%u)"),
                                        SETUP_REG_KEY, g_setup.regBasePath, (unsigned)result));
    RegCloseKey(key);
}
