// The unattended run: no sheet and no window. It does what the pages do when
// every choice is left as they offer it, or as the switches chose: unpack
// (the welcome page's Next), find the installation, then over it the upgrade
// or the removal, else the destination, the components and the services box,
// and the install sequence. The questions on the way go to the answer
// policy; nothing runs after the installation.
#include "wizard/wizard.h"
#include "wizard/choices.h"
#include "description/description.h"
#include "base/log.h"
#include "base/messages.h"
#include <objbase.h>
#include <string.h>

namespace {
// The destination, the components and the services box, then the install
// sequence; wizardResult tells how it ended.
void install()
{
    const char* dir = g_setup.presetInstallDir[0] ? g_setup.presetInstallDir : guiOfferedInstallDir();
    setupLog("destination: %s", dir);
    if (!guiAcceptInstallDir(dir))
        return;
    ComponentRecord* list = guiOfferComponents();
    if (!guiChoosePresetComponents(list, g_setup.presetComponents)) {
        g_setup.wizardResult = SETUP_EXIT_SWITCH_REFUSED;
        return;
    }
    for (ComponentRecord* c = list; c && c->name[0]; c++)
        setupLog("component %s: %s", c->name, c->selected ? "installed" : "left out");
    int checked = g_setup.presetServices >= 0 ? g_setup.presetServices : guiServicesChecked();
    g_setup.installServices = guiServicesOffered() && checked;
    setupLog("services: %s", g_setup.installServices ? "installed" : "left out");
    if (!guiInstall()) {
        guiReportInstallAborted();
        return;
    }
    // Nobody saw the boxes of the steps that failed while the run went on:
    // the code tells the script that the installation is not whole, or that
    // it is whole once the machine restarts.
    if (g_setup.failuresGoneOn)
        setupLog("install: installed, with errors (%d failures after which the run went on)", g_setup.failuresGoneOn);
    g_setup.wizardResult = guiDoneExitCode(1, g_setup.restartFiles, g_setup.failuresGoneOn);
}

void run()
{
    // Removal is offered only for an installation found before unpacking.
    setupFindPrevInstallation();
    if (g_setup.presetRemoval) {
        if (!g_setup.prevInstalled) {
            setupLog("removal: no installation of the product was found");
            g_setup.wizardResult = SETUP_EXIT_UNINSTALL_STOPPED;
            return;
        }
        g_setup.uninstallChosen = 1;
        g_setup.fullRemoval = g_setup.presetRemoval == 2;
        setupLog("removal of %s%s", g_setup.prevInstallDir, g_setup.fullRemoval ? " with its data" : "");
        if (guiRemove())
            g_setup.wizardResult = guiDoneExitCode(1, g_setup.restartFiles, 0);
        return;
    }
    int found;
    if (!guiUnpackAndFind(&found))
        return;
    if (found)
        setupLog("upgrade of %s (version %u.%u)", g_setup.prevInstallDir, (unsigned)HIWORD(g_setup.prevVersion),
                 (unsigned)LOWORD(g_setup.prevVersion));
    install();
}
} // namespace

static ComponentRecord* findComponent(ComponentRecord* list, const char* name)
{
    for (ComponentRecord* c = list; c && c->name[0]; c++)
        if (!lstrcmpiA(c->name, name))
            return c;
    return 0;
}

int guiChoosePresetComponents(ComponentRecord* list, const char* names)
{
    for (ComponentRecord* c = list; c && c->name[0]; c++)
        if (c->selectable)
            c->selected = names[0] ? 0 : c->initiallyChecked != 0;
    int known = 1;
    // Every name between the commas counts: an empty one is no component either.
    for (const char* at = names; names[0];) {
        const char* end = strchr(at, ',');
        size_t length = end ? (size_t)(end - at) : strlen(at);
        char name[sizeof list->name];
        lstrcpynA(name, at, (int)(length < sizeof name ? length + 1 : sizeof name));
        ComponentRecord* c = length < sizeof name ? findComponent(list, name) : 0;
        if (!c) {
            setupLog("component refused: \"%s\" is no component of the package", name);
            known = 0;
        } else if (c->selectable) {
            c->selected = 1;
        }
        if (!end)
            break;
        at = end + 1;
    }
    return known;
}

void guiRunUnattended()
{
    CoInitialize(0); // the shortcuts need COM; an earlier call makes this one harmless
    g_setup.ownerWindow = 0;
    g_setup.wizardResult = -1; // until a step has said how it ended
    run();
    if (g_setup.unanswered)
        g_setup.wizardResult = SETUP_EXIT_UNANSWERED;
    setupLog("unattended run ends: %d", g_setup.wizardResult);
}
