// The network as the machine selection dialog shows it: a tree of the
// resources that MPR enumerates, one level at a time, every node and buffer
// allocated from the dialog's private heap.
#pragma once
#include <windows.h>
#include <winnetwk.h>

// Node states: the icon drawn and what opening the entry does. A closed
// container state plus 1 is its open state.
enum NetNodeState {
    kNodeServer = 0,
    kNodeDomainClosed = 1,
    kNodeDomainOpen = 2,
    kNodeNetworkClosed = 3,
    kNodeNetworkOpen = 4,
    kNodeTreeClosed = 5,
    kNodeTreeOpen = 6,
    kNodeOtherClosed = 7,
    kNodeOtherOpen = 8,
    kNodeStateCount = 9,
};

struct NetTreeNode {
    int state;
    int depth;              // the first level has 0, the root -1
    NETRESOURCEA* resource; // in one of the tree's buffers; none for the root
    DWORD childCount;       // 0: not enumerated, or nothing found
    NetTreeNode* children;  // sorted by name
};

struct NetTree {
    HWND dialog;
    DWORD bufferCount;
    void** buffers; // the enumeration buffers the nodes point into
    NetTreeNode* root;
};

// The MPR calls of the enumeration; a test puts a network of its own here.
struct NetEnumCalls {
    DWORD(APIENTRY* open)(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEA container, LPHANDLE handle);
    DWORD(APIENTRY* enumerate)(HANDLE handle, LPDWORD count, LPVOID buffer, LPDWORD size);
    DWORD(APIENTRY* close)(HANDLE handle);
};
extern NetEnumCalls g_netEnumCalls;

enum {
    kNetEnumBufferSize = 8192,
    WM_ROOTENUMERATED = WM_USER + 100, // no parameters
    WM_NODEENUMERATED = WM_USER + 101, // wParam: list index of the node, lParam: the node
};

// The closed state of a resource's display type.
int guiNodeClosedState(const NETRESOURCEA* resource);
// The name a node sorts by: its remote name, else its provider's; never null.
const char* guiNodeName(const NetTreeNode* node);
// Enumerates the children of a node that has none yet, from heap; nothing
// changes when the enumeration fails or an allocation does.
void guiEnumNetNode(HANDLE heap, NetTree* tree, NetTreeNode* node);
// Frees what the tree holds; the heap itself stays.
void guiFreeNetTree(HANDLE heap, NetTree* tree);
