// What the pages decide and do on Next, shared by the sheet and the
// unattended run.
#include "wizard/choices.h"
#include "description/description.h"
#include "base/log.h"
#include "base/messages.h"
#include "base/paths.h"
#include "engine/destination.h"
#include "engine/engine.h"
#include "engine/unpack.h"
#include "uninstall/uninstall.h"
#include <string.h>

// Carries out the wizard's decisions on the shared g_setup state, from unpacking to installing or
// removing. Unpacking has to come first, because the registry value name and the services are read
// from the unpacked description, and the search for an earlier installation needs that name. A
// failing step leaves its exit code in wizardResult; only a finished install or removal sets it to
// 0.
int guiUnpackAndFind(int* found)
{
    *found = 0;
    ShowProgress();
    int unpacked = setupUnpackPackage();
    HideProgress();
    if (!unpacked) {
        g_setup.wizardResult = SETUP_EXIT_UNPACK_FAILED;
        return 0;
    }
    setupReadRegBasePath();
    setupReadServices(g_setup.descriptionIni);
    *found = setupFindPrevInstallation();
    return 1;
}

const char* guiOfferedInstallDir()
{
    return g_setup.installDir[0]       ? g_setup.installDir
           : g_setup.prevInstallDir[0] ? g_setup.prevInstallDir
                                       : g_setup.defaultInstallDir;
}

int guiAcceptInstallDir(const char* dir)
{
    if (dir[0] && setupRefuseDestination(dir)) {
        g_setup.wizardResult = SETUP_EXIT_INSTALL_REFUSED;
        return 0;
    }
    size_t length = strlen(dir);
    if (length + (length && dir[length - 1] != '\\') < SETUP_PATH_SIZE) {
        strcpy(g_setup.installDir, dir);
        AppendBackslash(g_setup.installDir);
        if (setupCanWriteTo(g_setup.installDir)) {
            char registered[SETUP_PATH_SIZE];
            setupReadRegisteredDir(registered);
            setupFillTargets(&g_setup.targets, g_setup.installDir, registered);
            return 1;
        }
    }
    AskUser(Localized("Chosen media/path is write protected!\nInstallation will be aborted..",
                      "Выбранный для установки путь недоступен для записи!\nУстановка ПО будет прервана.."),
            "", MB_ICONERROR);
    g_setup.wizardResult = SETUP_EXIT_DESTINATION_REFUSED;
    return 0;
}

ComponentRecord* guiOfferComponents()
{
    ComponentRecord* list = setupLoadComponents();
    int boxes = 0;
    // A null list skips the loop and is returned as null; an empty name ends the records.
    for (ComponentRecord* c = list; c && c->name[0]; c++) {
        if (!c->selectable)
            continue;
        // Only selectable records use up boxes: of 18, the 17th and 18th become fixed at their
        // initial state.
        if (boxes == GUI_COMPONENT_BOXES) {
            c->selectable = 0;
            c->selected = c->initiallyChecked != 0;
            continue;
        }
        boxes++;
    }
    return list;
}

int guiServicesOffered() { return setupHasServices(); }

int guiServicesChecked() { return !g_setup.prevInstalled || setupAnyServiceExists(); }

namespace {
// Both paths log what the next restart still has to do (the files are named above).
void logRestartNeeded(const char* done)
{
    if (g_setup.restartFiles)
        setupLog("%s, restart needed: %d files are replaced or deleted at the next restart", done,
                 g_setup.restartFiles);
}
} // namespace

int guiDoneExitCode(int unattended, int restartFiles, int failuresGoneOn)
{
    if (!unattended)
        return 0;
    if (failuresGoneOn)
        return SETUP_EXIT_INSTALLED_WITH_ERRORS;
    return restartFiles ? SETUP_EXIT_RESTART_NEEDED : 0;
}

int guiInstall()
{
    g_setup.workReached = 1; // the choices of the pages are final
    if (instRunInstallSequence()) {
        g_setup.wizardResult = 0;
        logRestartNeeded("install: installed");
        return 1;
    }
    g_setup.wizardResult = g_setup.downgradeRefused      ? SETUP_EXIT_DOWNGRADE_REFUSED
                           : g_setup.refusedBeforeChange ? SETUP_EXIT_INSTALL_REFUSED
                                                         : SETUP_EXIT_INSTALL_STOPPED;
    return 0;
}

void guiReportInstallAborted()
{
    AskUser(Localized("Installation will be aborted", "Установка ПО будет прервана!"), "", MB_ICONERROR);
}

int guiRemove()
{
    g_setup.workReached = 2;
    if (!setupUninstall()) {
        g_setup.wizardResult = SETUP_EXIT_UNINSTALL_STOPPED;
        return 0;
    }
    AskUser(Localized("Software successfully uninstalled.", "Продукт успешно удален."), g_setup.productLongName,
            MB_ICONINFORMATION);
    g_setup.wizardResult = 0;
    logRestartNeeded("removal: removed");
    return 1;
}
