// The components page: a check box for every component that the description
// lets the user choose; Next stores the choices in the component records.
#include "wizard/wizard.h"
#include "wizard/pages.h"
#include "wizard/choices.h"
#include "base/messages.h"
#include "resources/resource.h"

namespace {
// The boxes in the order they are given out: left column, then right.
const int kBoxes[] = {IDC_COMP_1,  IDC_COMP_2,  IDC_COMP_3,  IDC_COMP_4,  IDC_COMP_5,  IDC_COMP_6,
                      IDC_COMP_7,  IDC_COMP_8,  IDC_COMP_9,  IDC_COMP_10, IDC_COMP_11, IDC_COMP_12,
                      IDC_COMP_13, IDC_COMP_14, IDC_COMP_15, IDC_COMP_16};
static_assert(sizeof kBoxes / sizeof kBoxes[0] == GUI_COMPONENT_BOXES, "one box per component offered");

ComponentRecord* s_list; // the list loaded on activation, until Next

void activate(HWND page)
{
    s_list = 0;
    for (int id : kBoxes)
        ShowWindow(GetDlgItem(page, id), SW_HIDE);
    s_list = guiOfferComponents(); // anew, with every record's initial state
    int used = 0;
    for (ComponentRecord* c = s_list; c && c->name[0]; c++) {
        c->checkBoxId = 0;
        if (!c->selectable)
            continue;
        c->checkBoxId = kBoxes[used++];
        SetDlgItemTextA(page, c->checkBoxId, c->displayName);
        ShowWindow(GetDlgItem(page, c->checkBoxId), SW_SHOWNORMAL);
        CheckDlgButton(page, c->checkBoxId, c->initiallyChecked ? BST_CHECKED : BST_UNCHECKED);
    }
    SetDlgItemTextA(page, IDC_INSTALL_SERVICES, Localized("Install services", "Установить службы"));
    if (guiServicesOffered()) {
        CheckDlgButton(page, IDC_INSTALL_SERVICES, guiServicesChecked() ? BST_CHECKED : BST_UNCHECKED);
        ShowWindow(GetDlgItem(page, IDC_INSTALL_SERVICES), SW_SHOWNORMAL);
    } else {
        ShowWindow(GetDlgItem(page, IDC_INSTALL_SERVICES), SW_HIDE);
    }
}

INT_PTR storeChoices(HWND page)
{
    g_setup.installServices = IsDlgButtonChecked(page, IDC_INSTALL_SERVICES) == BST_CHECKED;
    for (ComponentRecord* c = s_list; c && c->name[0]; c++)
        if (c->selectable)
            c->selected = IsDlgButtonChecked(page, c->checkBoxId) == BST_CHECKED;
    s_list = 0;
    return FALSE;
}

void init(HWND page)
{
    guiSetSheetTitle(page, 1);
    SetDlgItemTextA(page, IDC_COMP_HEADING,
                    Localized("Select components to install:", "Выберите компоненты для установки:"));
}

const PageHandlers kComponents = {PSWIZB_BACK | PSWIZB_NEXT, init, 0, activate, storeChoices, 0};
} // namespace

INT_PTR CALLBACK guiComponentsPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam)
{
    return guiPageProcedure(kComponents, page, message, wParam, lParam);
}

