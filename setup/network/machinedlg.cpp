// The machine selection dialog "EnumDlgBox": the Windows network as a tree
// in an owner-drawn list (providers, domains and workgroups, servers) and an
// edit field with the chosen or typed name. Its state lives in a context
// that a thread-local slot points to, its tree in a private heap that goes
// in one piece when the dialog closes. The network is enumerated one level
// at a time, when a node is opened, on a worker thread: the dialog stays
// responsive (and shows "Working..." until the first level is there) while
// a provider takes its time; the result arrives as a posted message. On the
// dialog's own thread a provider that waits for the network (an unreachable
// domain, a server that has gone: many seconds) would freeze the window with
// it: no repaint, no Cancel, a window the system marks as not responding.
// The worker writes only the children of the node it was given (one
// enumeration at a time), and the dialog waits for it before the tree goes.
#include "network/network.h"
#include "network/nettree.h"
#include "base/messages.h"
#include "base/window.h"
#include "resources/resource.h"
#include <string.h>

namespace {
const DWORD kNoSlot = 0xFFFFFFFF; // TLS_OUT_OF_INDEXES
// Allocated by the first guiSelectMachine call and kept for later ones. The slot's value belongs
// to one thread, so the worker cannot use context() and gets the context as its thread parameter.
DWORD s_slot = kNoSlot;

// kNameLimit is kTypedNameLimit plus the two leading backslashes: 15 + 2 = 17.
enum {
    kPictureSize = 16,
    kIndentPerLevel = 16,
    kNameOffset = 20,
    kBackgroundEntry = 10, // of the pictures' colour table
    kTypedNameLimit = 15,
    kNameLimit = 17, // what OK takes of the edit field, backslashes included
};
// Item data of the placeholder row, not a pointer: entryNode and drawEntry must test for it before
// they treat the data as a node.
const LPARAM kWorkingEntry = -1;

// Starts zeroed, so a null handle or pointer means "not created yet". guiSelectMachine owns it and
// frees it after the modal dialog has returned.
struct EnumDlgContext {
    HANDLE heap;
    NetTree* tree;
    HBITMAP normal[kNodeStateCount];
    HBITMAP highlighted[kNodeStateCount];
    HFONT font;
    HBRUSH highlightBrush;
    TEXTMETRICA metrics;
    WNDPROC previousListProc;
    char* result;
    DWORD resultSize; // in: the buffer's size; out: the size the name needs
    // An enumeration under way (one at a time): the worker, if one runs, and
    // the node and list index it reports.
    int enumerating;
    // Null while no thread runs, also during an enumeration without one: a node whose children are
    // known already, or a thread that could not be created.
    HANDLE worker;
    NetTreeNode* pending;
    int pendingIndex;
};

// Null before the first dialog, after the dialog has closed and on other threads; the window
// procedures then fall back to default handling.
EnumDlgContext* context() { return s_slot == kNoSlot ? 0 : (EnumDlgContext*)TlsGetValue(s_slot); }

HWND listOf(HWND dialog) { return GetDlgItem(dialog, IDC_MACHINE_LIST); }

// The larger of text height and picture height. Windows can ask for it before WM_INITDIALOG, so
// the metrics must be filled in before the dialog is created.
int entryHeight(const EnumDlgContext* c)
{
    return c->metrics.tmHeight > kPictureSize ? (int)c->metrics.tmHeight : (int)kPictureSize;
}

// Null for the "Working..." row and for an index outside the list, which lets callers walk past
// the last row without a count. The list holds no strings, so the item data is the node pointer
// given when the row was added.
NetTreeNode* entryNode(HWND list, int index)
{
    LRESULT data = SendMessageA(list, LB_GETITEMDATA, index, 0);
    return data == LB_ERR || data == kWorkingEntry ? 0 : (NetTreeNode*)data;
}

const char* remoteName(const NetTreeNode* node)
{
    return node && node->resource && node->resource->lpRemoteName && node->resource->lpRemoteName[0]
               ? node->resource->lpRemoteName
               : 0;
}

// Switching redraw on again does not paint what changed meanwhile, hence the invalidation. Calls
// come in pairs, FALSE before a bulk change and TRUE after it.
void setRedraw(HWND list, BOOL on)
{
    SendMessageA(list, WM_SETREDRAW, on, 0);
    if (on)
        InvalidateRect(list, 0, TRUE);
}

// --- Pictures ---------------------------------------------------------------

// A 16-colour picture with its background entry in the given colour; none
// when the resource is not such a picture.
HBITMAP loadNodePicture(int id, COLORREF background)
{
    // The resource is read raw, not through LoadBitmap, because its colour table has to be changed
    // before the bitmap is made.
    HRSRC found = FindResourceA(g_setup.moduleInstance, MAKEINTRESOURCEA(id), (LPCSTR)RT_BITMAP);
    HGLOBAL loaded = found ? LoadResource(g_setup.moduleInstance, found) : 0;
    const BITMAPINFOHEADER* header = loaded ? (const BITMAPINFOHEADER*)LockResource(loaded) : 0;
    DWORD size = found ? SizeofResource(g_setup.moduleInstance, found) : 0;
    const DWORD tableSize = 16 * sizeof(RGBQUAD);
    // The size test comes first, so that the header's fields are read from inside the resource.
    // Then only a plain 40-byte header, 4 bits a pixel and a full table of 16 colours pass, the
    // layout that the struct below copies.
    if (!header || size < sizeof *header + tableSize || header->biSize != sizeof *header || header->biBitCount != 4 ||
        (header->biClrUsed && header->biClrUsed != 16) || header->biWidth <= 0)
        return 0;
    // A negative height marks a top-down bitmap; the number of rows is its absolute value.
    DWORD rows = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    // Rows are padded to 32 bits: 16 pixels take 64 bits, so 8 bytes, while 18 pixels take 72 bits
    // and are padded to 12 bytes.
    DWORD rowBytes = ((header->biWidth * 4 + 31) / 32) * 4;
    if (size < sizeof *header + tableSize + rowBytes * rows)
        return 0;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[16];
    } info;
    // Header and table are copied because resource memory is not to be written to; the pixels stay
    // where they are.
    memcpy(&info, header, sizeof info);
    RGBQUAD& entry = info.colours[kBackgroundEntry];
    entry.rgbRed = GetRValue(background);
    entry.rgbGreen = GetGValue(background);
    entry.rgbBlue = GetBValue(background);
    entry.rgbReserved = 0;
    HDC screen = GetDC(0);
    // The pixels follow the table directly, at offset 40 + 64 = 104, which is sizeof info.
    HBITMAP picture = CreateDIBitmap(screen, &info.header, CBM_INIT, (const BYTE*)header + sizeof info,
                                     (const BITMAPINFO*)&info, DIB_RGB_COLORS);
    ReleaseDC(0, screen);
    return picture;
}

// The picture resources must be numbered consecutively from IDB_NET_SERVER in the order of the
// node states. A picture that fails to load stays null and drawEntry leaves it out.
void loadPictures(EnumDlgContext* c)
{
    COLORREF window = GetSysColor(COLOR_WINDOW), highlight = GetSysColor(COLOR_HIGHLIGHT);
    for (int state = 0; state < kNodeStateCount; state++) {
        c->normal[state] = loadNodePicture(IDB_NET_SERVER + state, window);
        c->highlighted[state] = loadNodePicture(IDB_NET_SERVER + state, highlight);
    }
    c->highlightBrush = CreateSolidBrush(highlight);
}

// Handles are set to null once deleted, so this can run again and loadPictures can fill them anew,
// as onColours does.
void freePictures(EnumDlgContext* c)
{
    for (int state = 0; state < kNodeStateCount; state++) {
        HBITMAP* both[] = {&c->normal[state], &c->highlighted[state]};
        for (HBITMAP* picture : both) {
            if (*picture)
                DeleteObject(*picture);
            *picture = 0;
        }
    }
    if (c->highlightBrush)
        DeleteObject(c->highlightBrush);
    c->highlightBrush = 0;
}

// --- Enumeration ------------------------------------------------------------

DWORD WINAPI enumerateNode(void* parameter)
{
    EnumDlgContext* c = (EnumDlgContext*)parameter;
    // Everything needed after the enumeration is read from the context now, before the call that
    // may take long.
    NetTree* tree = c->tree;
    NetTreeNode* node = c->pending;
    int index = c->pendingIndex;
    guiEnumNetNode(c->heap, tree, node);
    // Nothing of the context is touched after this: the dialog may be gone.
    if (node == tree->root)
        PostMessageA(tree->dialog, WM_ROOTENUMERATED, 0, 0);
    else
        PostMessageA(tree->dialog, WM_NODEENUMERATED, index, (LPARAM)node);
    return 0;
}

void startEnumeration(EnumDlgContext* c, NetTreeNode* node, int index)
{
    c->enumerating = 1;
    c->pending = node;
    c->pendingIndex = index;
    guiWaitCursor();
    c->worker = CreateThread(0, 0, enumerateNode, c, 0, 0);
    if (!c->worker)
        enumerateNode(c); // no thread to be had: here and now
}

// Called on the result message, where the wait is short, and on closing, where it lasts until the
// provider has answered. Without a worker it just clears the state.
void endEnumeration(EnumDlgContext* c)
{
    if (c->worker) {
        WaitForSingleObject(c->worker, INFINITE); // it has posted its last message
        CloseHandle(c->worker);
        c->worker = 0;
    }
    c->enumerating = 0;
    c->pending = 0;
}

void rootEnumerated(HWND dialog, EnumDlgContext* c)
{
    endEnumeration(c);
    HWND list = listOf(dialog);
    guiWaitCursor();
    setRedraw(list, FALSE);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    char computer[kTypedNameLimit + 1] = "";
    DWORD length = sizeof computer;
    if (!GetComputerNameA(computer, &length))
        computer[0] = 0;
    char defaultName[kTypedNameLimit + 3];
    wsprintfA(defaultName, "\\\\%s", computer);
    NetTreeNode* root = c->tree->root;
    for (DWORD i = 0; i < root->childCount; i++) {
        root->children[i].state = guiNodeClosedState(root->children[i].resource);
        SendMessageA(list, LB_ADDSTRING, 0, (LPARAM)&root->children[i]);
    }
    HWND edit = GetDlgItem(dialog, IDC_MACHINE_NAME);
    if (!GetWindowTextLengthA(edit))
        SetWindowTextA(edit, defaultName);
    SendMessageA(list, LB_SETCURSEL, 0, 0);
    setRedraw(list, TRUE);
    guiArrowCursor();
}

void nodeEnumerated(HWND dialog, EnumDlgContext* c, int index, NetTreeNode* node)
{
    endEnumeration(c);
    HWND list = listOf(dialog);
    if (entryNode(list, index) != node)
        index = (int)SendMessageA(list, LB_FINDSTRING, (WPARAM)-1, (LPARAM)node); // data, as there are no strings
    if (index >= 0 && node->childCount) {
        guiWaitCursor();
        node->state = guiNodeClosedState(node->resource) + 1;
        setRedraw(list, FALSE);
        for (DWORD i = node->childCount; i-- > 0;) {
            node->children[i].state = guiNodeClosedState(node->children[i].resource);
            SendMessageA(list, LB_INSERTSTRING, index + 1, (LPARAM)&node->children[i]);
        }
        setRedraw(list, TRUE);
        guiArrowCursor();
    }
    EnableWindow(GetDlgItem(dialog, IDC_MACHINE_LABEL), TRUE);
}

// Double-click or Enter on the selected entry: a server is chosen, a closed
// container opens (enumerated the first time only), an open one closes.
void openEntry(HWND dialog, EnumDlgContext* c)
{
    HWND list = listOf(dialog);
    int index = (int)SendMessageA(list, LB_GETCURSEL, 0, 0);
    NetTreeNode* node = index >= 0 ? entryNode(list, index) : 0;
    if (!node)
        return;
    if (node->state == kNodeServer) {
        // OK takes the name from the edit field, which drawEntry filled when this row got the
        // focus.
        SendMessageA(dialog, WM_COMMAND, IDOK, 0);
        return;
    }
    // Neither opening nor closing is allowed while an enumeration runs, so the rows do not move
    // under the pending index.
    if (c->enumerating)
        return;
    // Closed container states are odd, open ones even.
    if (node->state % 2) {
        EnableWindow(GetDlgItem(dialog, IDC_MACHINE_LABEL), FALSE);
        if (node->childCount) { // known already: shown again as they were found
            // Set although no worker runs: a second Enter before the posted message is handled
            // would otherwise insert the children twice. endEnumeration clears it.
            c->enumerating = 1;
            PostMessageA(dialog, WM_NODEENUMERATED, index, (LPARAM)node);
        } else {
            startEnumeration(c, node, index);
        }
        return;
    }
    node->state--;
    setRedraw(list, FALSE);
    // Descendants are the rows right after the node with a greater depth. With depths 0, 1, 2, 1,
    // 0 and the first row closing, three rows go and the loop stops at the second 0. Index + 1
    // stays fixed because the later rows move up.
    for (;;) {
        NetTreeNode* next = entryNode(list, index + 1);
        if (!next || next->depth <= node->depth)
            break;
        SendMessageA(list, LB_DELETESTRING, index + 1, 0);
    }
    setRedraw(list, TRUE);
}

// --- Drawing ----------------------------------------------------------------

void drawEntry(HWND dialog, EnumDlgContext* c, const DRAWITEMSTRUCT* item)
{
    // An empty list box sends item -1 when it gets the focus; there is nothing to draw then.
    if (item->CtlID != IDC_MACHINE_LIST || (int)item->itemID < 0)
        return;
    HDC dc = item->hDC;
    RECT r = item->rcItem;
    const NetTreeNode* node = (LPARAM)item->itemData == kWorkingEntry ? 0 : (const NetTreeNode*)item->itemData;
    if (item->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) {
        if (!node) {
            FillRect(dc, &r, (HBRUSH)GetStockObject(WHITE_BRUSH));
            TextOutA(dc, r.left + 2, r.top + 2, "Working...", 10);
        } else {
            int selected = (item->itemState & ODS_SELECTED) != 0;
            int indent = node->depth * kIndentPerLevel;
            FillRect(dc, &r, selected && c->highlightBrush ? c->highlightBrush : (HBRUSH)GetStockObject(WHITE_BRUSH));
            // A state outside the picture arrays is drawn as a closed container of the "other"
            // kind, so the index stays in range.
            int state = node->state > kNodeOtherOpen || node->state < 0 ? kNodeOtherClosed : node->state;
            HBITMAP picture = selected ? c->highlighted[state] : c->normal[state];
            COLORREF oldText = SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            COLORREF oldBack = SetBkColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
            if (picture) {
                HDC from = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(from, picture);
                // Centred vertically: in a row from 40 to 60 the 16-pixel picture starts at (100 -
                // 16) / 2 = 42.
                BitBlt(dc, r.left + indent, (r.top + r.bottom - kPictureSize) / 2, kPictureSize, kPictureSize, from, 0,
                       0, SRCCOPY);
                SelectObject(from, old);
                DeleteDC(from);
            }
            const NETRESOURCEA* resource = node->resource;
            const char* name = remoteName(node);
            // A top-level entry without a remote name shows its provider's name.
            if (!name)
                name = node->depth == 0 && resource->lpProvider ? resource->lpProvider : "???";
            int y = (r.top + r.bottom - c->metrics.tmHeight) / 2;
            // At depth 2 the text starts at 2 * 16 + 20 = 52, to the right of the picture.
            TextOutA(dc, indent + kNameOffset, y, name, lstrlenA(name));
            if (resource->lpComment && resource->lpComment[0])
                TextOutA(dc, r.right / 2, y, resource->lpComment, lstrlenA(resource->lpComment));
            // The device context is the list box's, so its colours are put back.
            SetTextColor(dc, oldText);
            SetBkColor(dc, oldBack);
        }
    }
    if (item->itemAction & ODA_FOCUS) {
        // The rectangle is drawn by XOR: the call on gaining the focus shows it, the same call on
        // losing it wipes it out.
        DrawFocusRect(dc, &r);
        if (item->itemState & ODS_FOCUS) {
            // A server's name as OK would take it; anything else is no machine.
            char text[kNameLimit + 3] = "";
            const char* name = remoteName(node);
            if (name && node->resource->dwDisplayType == RESOURCEDISPLAYTYPE_SERVER) {
                lstrcpyA(text, "\\\\");
                // Copies at most 17 characters and a null behind the two backslashes, which fills
                // the 20 bytes of the buffer at most.
                lstrcpynA(text + 2, name, kNameLimit + 1);
            }
            // For an entry that is no server the field becomes empty, and OK on an empty field
            // ends the dialog as cancelled.
            SetDlgItemTextA(dialog, IDC_MACHINE_NAME, text);
        }
    }
}

// --- Keys -------------------------------------------------------------------

INT_PTR keyToEntry(HWND dialog, EnumDlgContext* c, UINT key)
{
    // Answers WM_VKEYTOITEM: -2 tells the list box that the key is dealt with, -1 leaves it to the
    // default action.
    HWND list = listOf(dialog);
    int count = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    if (count <= 0)
        return -1;
    int current = (int)SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (current < 0)
        current = 0;
    RECT client;
    GetClientRect(list, &client);
    // Whole rows that fit in the list, at least one, so that Page Up and Page Down still move in a
    // very low list.
    int page = (client.bottom - client.top) / entryHeight(c);
    if (page < 1)
        page = 1;
    int target, quiet = 0;
    switch (key) {
    case VK_PRIOR:
        target = current - page < 0 ? 0 : current - page;
        quiet = 1;
        break;
    case VK_NEXT:
        // Clamped to the last row: with 10 rows, a page of 4 and row 8 selected, the target is 9.
        target = current + page > count - 1 ? count - 1 : current + page;
        quiet = 1;
        break;
    case VK_END:
        target = count - 1;
        break;
    case VK_HOME:
        target = 0;
        break;
    case VK_UP:
        target = current > 0 ? current - 1 : 0;
        break;
    case VK_DOWN:
        target = current < count - 1 ? current + 1 : count - 1;
        break;
    default:
        return -1;
    }
    if (quiet)
        setRedraw(list, FALSE);
    SendMessageA(list, LB_SETCURSEL, target, 0);
    if (quiet)
        setRedraw(list, TRUE);
    return -2;
}

// Folds case for A to Z alone; other characters must match byte for byte.
int sameLetter(char a, char b)
{
    if (a >= 'A' && a <= 'Z')
        a = (char)(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z')
        b = (char)(b - 'A' + 'a');
    return a == b;
}

INT_PTR charToEntry(HWND dialog, char typed)
{
    HWND list = listOf(dialog);
    if (typed == '\r') {
        // Enter takes the path of a double-click, through onCommand and onList to openEntry.
        SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_MACHINE_LIST, LBN_DBLCLK), (LPARAM)list);
        return -2;
    }
    int count = (int)SendMessageA(list, LB_GETCOUNT, 0, 0);
    int current = (int)SendMessageA(list, LB_GETCURSEL, 0, 0);
    // The search starts behind the selection, wraps round and tries the selected row last: with 5
    // rows and row 3 selected it tries 4, 0, 1, 2, 3. Without a selection, current is -1 and the
    // search begins at row 0.
    for (int step = 1; step <= count; step++) {
        int index = (current + step) % count;
        const char* name = remoteName(entryNode(list, index));
        if (name && sameLetter(name[0], typed)) {
            SendMessageA(list, LB_SETCURSEL, index, 0);
            return -2;
        }
    }
    return -1;
}

// --- The list box, subclassed ------------------------------------------------

LRESULT CALLBACK listProcedure(HWND list, UINT message, WPARAM wParam, LPARAM lParam)
{
    EnumDlgContext* c = context();
    WNDPROC previous = c ? c->previousListProc : 0;
    // Without a context or a saved procedure there is nothing to pass the message on to.
    if (!previous)
        return DefWindowProcA(list, message, wParam, lParam);
    if (message == WM_SETCURSOR) {
        // The dialog decides on the cursor, so the wait cursor also shows over the list while an
        // enumeration runs.
        SendMessageA(GetParent(list), WM_SETCURSOR, (WPARAM)list, 1);
        return 0;
    }
    // The previous procedure runs first, because its WM_GETDLGCODE answer is the one extended
    // below.
    LRESULT result = CallWindowProcA(previous, list, message, wParam, lParam);
    if (message == WM_GETDLGCODE) {
        // Enter reaches the list while it has the focus, where it opens the
        // entry; every other key keeps its meaning in the dialog (Tab, Escape).
        const MSG* msg = (const MSG*)lParam;
        // lParam is null when the dialog manager asks in general and not about a particular
        // message.
        if (msg && (msg->message == WM_KEYDOWN || msg->message == WM_CHAR) && msg->wParam == VK_RETURN)
            result |= DLGC_WANTALLKEYS;
    }
    return result;
}

// --- Set-up and the commands ---------------------------------------------------

void giveThreeDimensionalLook(HWND dialog)
{
    // The low byte of GetVersion is the major version. From 4 on Windows draws the look itself;
    // before that CTL3D32 does, if it is present.
    if ((GetVersion() & 0xFF) >= 4) {
        SetWindowLongA(dialog, GWL_STYLE, GetWindowLongA(dialog, GWL_STYLE) | DS_3DLOOK);
        return;
    }
    HMODULE ctl3d = GetModuleHandleA("CTL3D32.DLL");
    if (!ctl3d)
        ctl3d = LoadLibraryA("CTL3D32.DLL"); // kept for the life of the process
    if (!ctl3d)
        return;
    typedef BOOL(WINAPI * RegisterFn)(HINSTANCE);
    typedef BOOL(WINAPI * IsAutoSubclassFn)();
    typedef BOOL(WINAPI * SubclassDlgExFn)(HWND, DWORD);
    RegisterFn registerApp = (RegisterFn)(void*)GetProcAddress(ctl3d, "Ctl3dRegister");
    IsAutoSubclassFn isAutoSubclass = (IsAutoSubclassFn)(void*)GetProcAddress(ctl3d, "Ctl3dIsAutoSubclass");
    SubclassDlgExFn subclassDialog = (SubclassDlgExFn)(void*)GetProcAddress(ctl3d, "Ctl3dSubclassDlgEx");
    if (registerApp)
        registerApp(g_setup.moduleInstance);
    // With automatic subclassing in force the library takes care of dialogs itself, so the
    // explicit call is left out.
    if (!(isAutoSubclass && isAutoSubclass()) && subclassDialog)
        subclassDialog(dialog, 0xFFFF);
}

INT_PTR initDialog(HWND dialog, EnumDlgContext* c)
{
    giveThreeDimensionalLook(dialog);
    NetTree* tree = (NetTree*)HeapAlloc(c->heap, HEAP_ZERO_MEMORY, sizeof(NetTree));
    NetTreeNode* root = tree ? (NetTreeNode*)HeapAlloc(c->heap, HEAP_ZERO_MEMORY, sizeof(NetTreeNode)) : 0;
    if (!root) {
        if (tree)
            HeapFree(c->heap, 0, tree);
        EndDialog(dialog, ERROR_NOT_ENOUGH_MEMORY);
        return TRUE;
    }
    root->depth = -1;
    tree->dialog = dialog;
    tree->root = root;
    c->tree = tree;
    startEnumeration(c, root, -1);

    loadPictures(c);
    HWND list = listOf(dialog);
    c->previousListProc = (WNDPROC)SetWindowLongPtrA(list, GWLP_WNDPROC, (LONG_PTR)listProcedure);
    SendMessageA(list, LB_ADDSTRING, 0, kWorkingEntry);
    HWND edit = GetDlgItem(dialog, IDC_MACHINE_NAME);
    if (c->font) {
        SendMessageA(list, WM_SETFONT, (WPARAM)c->font, FALSE);
        SendMessageA(edit, WM_SETFONT, (WPARAM)c->font, FALSE);
    }
    SendMessageA(edit, EM_LIMITTEXT, kTypedNameLimit, 0);
    EnableWindow(GetDlgItem(dialog, IDC_MACHINE_HELP), FALSE);
    guiCenterOnScreen(dialog); // made without an owner (below), so it is centred
    return TRUE;
}

void destroyDialog(HWND dialog, EnumDlgContext* c)
{
    endEnumeration(c); // a worker still enumerating writes into the tree
    freePictures(c);
    // The dialog gets WM_DESTROY before its child windows go, so the list still exists here. It
    // gets its own procedure back for its last messages.
    if (c->previousListProc)
        SetWindowLongPtrA(listOf(dialog), GWLP_WNDPROC, (LONG_PTR)c->previousListProc);
    c->previousListProc = 0;
    guiFreeNetTree(c->heap, c->tree);
    c->tree = 0;
}

void choose(HWND dialog, EnumDlgContext* c)
{
    char typed[kNameLimit + 1] = "";
    // Cuts a longer text to 17 characters, as the buffer has 18 bytes.
    GetDlgItemTextA(dialog, IDC_MACHINE_NAME, typed, sizeof typed);
    if (!typed[0]) {
        EndDialog(dialog, ERROR_CANCELLED);
        return;
    }
    char name[kNameLimit + 3];
    // A name that already starts with a backslash is taken as it stands.
    if (typed[0] == '\\') {
        lstrcpyA(name, typed);
    } else {
        wsprintfA(name, "\\\\%s", typed);
        // 17 typed characters and the prefix make 19, which the buffer of 20 holds; the name is
        // then cut to 17.
        name[kNameLimit] = 0;
    }
    DWORD needed = (DWORD)lstrlenA(name) + 1;
    // The size counts the terminating null: two backslashes and a six-letter name need 9 bytes. If
    // the buffer is missing or too small it is left untouched and guiSelectMachine returns 0.
    int fits = c->result && c->resultSize >= needed;
    if (fits)
        lstrcpyA(c->result, name);
    c->resultSize = needed;
    EndDialog(dialog, fits ? NO_ERROR : ERROR_MORE_DATA);
}

// --- The dialog procedure and its tables -------------------------------------

typedef INT_PTR (*MessageHandler)(HWND dialog, EnumDlgContext* c, WPARAM wParam, LPARAM lParam);
typedef void (*CommandHandler)(HWND dialog, EnumDlgContext* c, int code);

INT_PTR onInit(HWND d, EnumDlgContext* c, WPARAM, LPARAM) { return initDialog(d, c); }
INT_PTR onRootEnumerated(HWND d, EnumDlgContext* c, WPARAM, LPARAM)
{
    rootEnumerated(d, c);
    return TRUE;
}
INT_PTR onNodeEnumerated(HWND d, EnumDlgContext* c, WPARAM w, LPARAM l)
{
    nodeEnumerated(d, c, (int)w, (NetTreeNode*)l);
    return TRUE;
}
INT_PTR onMeasure(HWND, EnumDlgContext* c, WPARAM, LPARAM l)
{
    ((MEASUREITEMSTRUCT*)l)->itemHeight = entryHeight(c);
    return TRUE;
}
INT_PTR onDraw(HWND d, EnumDlgContext* c, WPARAM, LPARAM l)
{
    drawEntry(d, c, (const DRAWITEMSTRUCT*)l);
    return TRUE;
}
INT_PTR onVKey(HWND d, EnumDlgContext* c, WPARAM w, LPARAM) { return keyToEntry(d, c, LOWORD(w)); }
INT_PTR onChar(HWND d, EnumDlgContext*, WPARAM w, LPARAM) { return charToEntry(d, (char)LOWORD(w)); }
INT_PTR onColours(HWND d, EnumDlgContext* c, WPARAM, LPARAM)
{
    freePictures(c);
    loadPictures(c);
    InvalidateRect(listOf(d), 0, TRUE);
    return TRUE;
}
INT_PTR onCursor(HWND d, EnumDlgContext* c, WPARAM, LPARAM)
{
    if (!c->enumerating)
        return FALSE;
    guiWaitCursor();
    SetWindowLongPtrA(d, DWLP_MSGRESULT, TRUE);
    return TRUE;
}
INT_PTR onDestroy(HWND d, EnumDlgContext* c, WPARAM, LPARAM)
{
    destroyDialog(d, c);
    return FALSE;
}

void onOk(HWND d, EnumDlgContext* c, int) { choose(d, c); }
void onCancel(HWND d, EnumDlgContext*, int) { EndDialog(d, ERROR_CANCELLED); }
void onHelp(HWND, EnumDlgContext*, int) {} // there is no help: the button stays disabled
void onList(HWND d, EnumDlgContext* c, int code)
{
    if (code == LBN_DBLCLK)
        openEntry(d, c);
}
// Declared ahead because kMessages names it before its definition.
INT_PTR onCommand(HWND d, EnumDlgContext* c, WPARAM w, LPARAM);

// Searched from the top by dialogProcedure; a message without an entry gets the default handling.
const struct {
    UINT message;
    MessageHandler handle;
} kMessages[] = {
    {WM_INITDIALOG, onInit},
    {WM_ROOTENUMERATED, onRootEnumerated},
    {WM_NODEENUMERATED, onNodeEnumerated},
    {WM_MEASUREITEM, onMeasure},
    {WM_DRAWITEM, onDraw},
    {WM_VKEYTOITEM, onVKey},
    {WM_CHARTOITEM, onChar},
    {WM_SYSCOLORCHANGE, onColours},
    {WM_SETCURSOR, onCursor},
    {WM_COMMAND, onCommand},
    {WM_DESTROY, onDestroy},
};

const struct {
    int id;
    CommandHandler handle;
} kCommands[] = {
    {IDOK, onOk},
    {IDCANCEL, onCancel},
    {IDC_MACHINE_HELP, onHelp},
    {IDC_MACHINE_LIST, onList},
};

// The low word of wParam is the control, the high word its notification code, which only onList
// looks at.
INT_PTR onCommand(HWND d, EnumDlgContext* c, WPARAM w, LPARAM)
{
    for (const auto& command : kCommands)
        if (command.id == LOWORD(w)) {
            command.handle(d, c, HIWORD(w));
            return TRUE;
        }
    return FALSE;
}

INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The context comes from the thread's slot and not from WM_INITDIALOG's parameter, because
    // some messages arrive before that one.
    EnumDlgContext* c = context();
    if (!c)
        return FALSE;
    for (const auto& entry : kMessages)
        if (entry.message == message)
            return entry.handle(dialog, c, wParam, lParam);
    return FALSE;
}
} // namespace

// Runs the dialog modally and returns 1 only when a name has been copied into the buffer;
// cancelling, a buffer too small and lack of memory all give 0.
int guiSelectMachine(char* buffer, DWORD size)
{
    if (s_slot == kNoSlot) {
        s_slot = TlsAlloc();
        if (s_slot == kNoSlot)
            return 0;
    }
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(EnumDlgContext));
    EnumDlgContext* c = memory ? (EnumDlgContext*)GlobalLock(memory) : 0;
    if (!c) {
        if (memory)
            GlobalFree(memory);
        return 0; // out of memory
    }
    // Must come before the dialog is created, since both window procedures find the context
    // through the slot.
    TlsSetValue(s_slot, c);
    c->result = buffer;
    c->resultSize = size;
    // Stands as the result if the heap cannot be created.
    INT_PTR code = ERROR_NOT_ENOUGH_MEMORY;
    // Created without HEAP_NO_SERIALIZE, so the worker and the dialog thread may both allocate
    // from it; a maximum of 0 lets it grow.
    c->heap = HeapCreate(0, 4096, 0);
    if (!c->heap) {
        ShowBox("Cannot create heap!", "DEDEZOVU", MB_SYSTEMMODAL, BOX_UNOWNED);
    } else {
        HDC screen = GetDC(0);
        int dpi = GetDeviceCaps(screen, LOGPIXELSY);
        unsigned twipsPerPixel = 1440u / (unsigned)(dpi > 0 ? dpi : 96);
        LOGFONTA font;
        memset(&font, 0, sizeof font);
        // About 8 points, at 20 twips a point plus 10 for rounding. At 96 dpi a pixel is 15 twips,
        // so 170 / 15 gives 11; at 120 dpi 170 / 12 gives 14. The minus sign asks for character
        // height without internal leading.
        font.lfHeight = -(LONG)((8u * 20 + 10) / (twipsPerPixel ? twipsPerPixel : 1));
        font.lfWeight = 100;
        font.lfPitchAndFamily = FF_SWISS;
        lstrcpyA(font.lfFaceName, "MS Sans Serif");
        c->font = CreateFontIndirectA(&font);
        // The metrics have to be those of the list's font, so it is selected before measuring;
        // without it the stock GUI font is measured.
        HGDIOBJ old = SelectObject(screen, c->font ? (HGDIOBJ)c->font : GetStockObject(DEFAULT_GUI_FONT));
        GetTextMetricsA(screen, &c->metrics);
        SelectObject(screen, old);
        ReleaseDC(0, screen);
        // The template's texts are Russian in both languages. A dialog made
        // by the ANSI call would have them passed through the system's code
        // page, which turns them into question marks on all but the Cyrillic
        // one; made by the wide call the windows keep them as written.
        code = DialogBoxParamW(g_setup.moduleInstance, L"EnumDlgBox", 0, dialogProcedure, 0);
        // By now WM_DESTROY has waited for the worker, so no thread uses the heap any more.
        HeapDestroy(c->heap); // the whole tree at once
        if (c->font)
            DeleteObject(c->font);
    }
    // Cleared before the memory is freed, so that context() cannot return a dangling pointer.
    TlsSetValue(s_slot, 0);
    GlobalUnlock(memory);
    GlobalFree(memory);
    // A dialog that could not be created gives -1 and so counts as no choice.
    return code == NO_ERROR;
}
