// What the pages decide and do on Next, apart from their windows: the
// wizard's pages and the unattended run (which builds no sheet) both call
// these, so both take the same defaults and do the same work. Each one that
// can fail sets g_setup.wizardResult; a message of theirs goes through the
// message door (shown by a page's run, logged by an unattended one).
#pragma once
#include "base/state.h"

// The welcome page's Next: unpacks the package (with the progress bar, when
// one is set), reads what depends on the unpacked description (its registry
// value name and services) and looks for the installation that this value
// names. 1 when unpacked; *found: 1 when an installation was found. 0 with
// SETUP_EXIT_UNPACK_FAILED when the package could not be unpacked.
int guiUnpackAndFind(int* found);

// The destination page's offer: the directory chosen before, else the
// installation found, else the description's default.
const char* guiOfferedInstallDir();
// The destination page's Next: dir (without or with its backslash) becomes
// g_setup.installDir once its root can be written, and the run's targets
// are filled (setupFillTargets, with the directory that the registry value
// names now); else the refusal is reported, wizardResult is
// SETUP_EXIT_DESTINATION_REFUSED, and 0. A path of the wrong form, a root or
// a folder of the system (engine/destination.h) is refused before that with
// SETUP_EXIT_INSTALL_REFUSED: the page stays.
int guiAcceptInstallDir(const char* dir);

// How many components the components page can offer: one check box each.
enum { GUI_COMPONENT_BOXES = 16 };
// The components page's list, loaded anew with every record's initial state
// (initiallyChecked); a selectable component beyond the page's boxes cannot
// be chosen and keeps its initial state. Null when none could be read.
ComponentRecord* guiOfferComponents();
// The services box: offered when the package has services; checked on a
// fresh machine, and on an upgrade when some of them are installed there.
int guiServicesOffered();
int guiServicesChecked();

// The components page's Next as the switches choose: of the components the
// page lets choose (selectable), those named in names (section names of the
// description, letter case ignored, separated by commas) and no other; with
// names "", the page's initial choice (initiallyChecked). 0 when a name is
// no component of the list (logged; the choice is then not to be used).
int guiChoosePresetComponents(ComponentRecord* list, const char* names);

// The ready page's Next: the install sequence. 1 = installed (wizardResult
// 0); else wizardResult says why, and 0. guiReportInstallAborted then tells
// that the installation ends.
int guiInstall();
void guiReportInstallAborted();

// The exit code of a run that did its work (installed, upgraded or removed):
// an interactive run ends with 0, its boxes having told; an unattended one
// with SETUP_EXIT_INSTALLED_WITH_ERRORS when a step failed and the run went
// on (files left to the next restart or not: the failure is what the script
// must see), else SETUP_EXIT_RESTART_NEEDED when files are replaced or
// deleted at the next restart, else 0.
int guiDoneExitCode(int unattended, int restartFiles, int failuresGoneOn);

// The maintenance page's Next in a removal: the uninstallation, with or
// without the product's data (g_setup.fullRemoval). 1 = removed, reported,
// wizardResult 0; else wizardResult SETUP_EXIT_UNINSTALL_STOPPED, and 0.
int guiRemove();
