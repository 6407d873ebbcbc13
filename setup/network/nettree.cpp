// The machine selection dialog's tree: lazy MPR enumeration of one node's
// children in 8192-byte batches, sorted by name, all from a private heap.
#include "network/nettree.h"
#include <stdlib.h>

// Builds the dialog's network tree one level at a time and takes it down again. guiEnumNetNode
// lists a node's children through this replaceable call table, collects buffers and nodes in local
// arrays, and hands both over only once the whole listing succeeded. Nodes hold pointers into the
// raw enumeration buffers, so the tree owns those buffers until guiFreeNetTree releases them along
// with the nodes.
NetEnumCalls g_netEnumCalls = {WNetOpenEnumA, WNetEnumResourceA, WNetCloseEnum};

int guiNodeClosedState(const NETRESOURCEA* resource)
{
    // A null resource, as the root has, counts as generic and so gets the network state.
    switch (resource ? resource->dwDisplayType : RESOURCEDISPLAYTYPE_GENERIC) {
    case RESOURCEDISPLAYTYPE_SERVER:
        return kNodeServer;
    case RESOURCEDISPLAYTYPE_DOMAIN:
        return kNodeDomainClosed;
    case RESOURCEDISPLAYTYPE_GENERIC:
    case RESOURCEDISPLAYTYPE_NETWORK:
        return kNodeNetworkClosed;
    case RESOURCEDISPLAYTYPE_TREE:
        return kNodeTreeClosed;
    default:
        return kNodeOtherClosed;
    }
}

const char* guiNodeName(const NetTreeNode* node)
{
    const NETRESOURCEA* r = node->resource;
    if (!r)
        return "";
    if (r->lpRemoteName)
        return r->lpRemoteName;
    return r->lpProvider ? r->lpProvider : "";
}

namespace {
int byName(const void* a, const void* b)
{
    return lstrcmpiA(guiNodeName((const NetTreeNode*)a), guiNodeName((const NetTreeNode*)b));
}

// Makes room for one more element in a heap array; 0 when out of memory.
int grow(HANDLE heap, void** array, DWORD count, DWORD* capacity, size_t elementSize)
{
    // Capacity goes 8, 16, 32 and so on. The array may move, so callers must not keep element
    // pointers across a call; on failure the old array and capacity stay valid.
    if (count < *capacity)
        return 1;
    DWORD more = *capacity ? *capacity * 2 : 8;
    void* bigger = *array ? HeapReAlloc(heap, 0, *array, more * elementSize) : HeapAlloc(heap, 0, more * elementSize);
    if (!bigger)
        return 0;
    *array = bigger;
    *capacity = more;
    return 1;
}

// Frees the descendants' arrays depth first. The node itself stays, because it lies inside its
// parent's array or, for the root, in a block of its own.
void freeChildren(HANDLE heap, NetTreeNode* node)
{
    for (DWORD i = 0; i < node->childCount; i++)
        freeChildren(heap, &node->children[i]);
    if (node->children)
        HeapFree(heap, 0, node->children);
    node->children = 0;
    node->childCount = 0;
}
} // namespace

void guiEnumNetNode(HANDLE heap, NetTree* tree, NetTreeNode* node)
{
    // A node that yielded nothing keeps a zero count, so it is enumerated again on the next call.
    if (node->childCount)
        return;
    HANDLE enumeration;
    if (g_netEnumCalls.open(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEUSAGE_CONTAINER, node->resource,
                            &enumeration) != NO_ERROR)
        return;
    void** batch = 0;
    DWORD batchCount = 0, batchCapacity = 0;
    NetTreeNode* children = 0;
    DWORD childCount = 0, childCapacity = 0;
    DWORD result = NO_ERROR;
    int outOfMemory = 0;
    while (!outOfMemory) {
        void* buffer = HeapAlloc(heap, 0, kNetEnumBufferSize);
        if (!buffer || !grow(heap, (void**)&batch, batchCount, &batchCapacity, sizeof *batch)) {
            if (buffer)
                HeapFree(heap, 0, buffer);
            outOfMemory = 1;
            break;
        }
        // Both values are overwritten by each call and must be set anew every round; 0xFFFFFFFF
        // asks for as many entries as fit.
        DWORD count = 0xFFFFFFFF, size = kNetEnumBufferSize;
        result = g_netEnumCalls.enumerate(enumeration, &count, buffer, &size);
        if (result != NO_ERROR) {
            HeapFree(heap, 0, buffer);
            break;
        }
        // From here the cleanup at the end owns the buffer, so later exits must not free it
        // themselves.
        batch[batchCount++] = buffer;
        NETRESOURCEA* records = (NETRESOURCEA*)buffer;
        for (DWORD i = 0; i < count && !outOfMemory; i++) {
            NETRESOURCEA* record = &records[i];
            // Only the pointer moves, the text stays in the buffer: \\ALPHA is then shown and
            // sorted as ALPHA.
            if (record->lpRemoteName)
                while (*record->lpRemoteName == '\\')
                    record->lpRemoteName++;
            if (!record->lpRemoteName && !record->lpProvider)
                continue;
            if (!grow(heap, (void**)&children, childCount, &childCapacity, sizeof *children)) {
                outOfMemory = 1;
                break;
            }
            NetTreeNode child = {kNodeServer, node->depth + 1, record, 0, 0};
            children[childCount++] = child;
        }
    }
    g_netEnumCalls.close(enumeration);

    // Any ending other than ERROR_NO_MORE_ITEMS discards the children already collected, so a node
    // never shows a partial list.
    if (!outOfMemory && result == ERROR_NO_MORE_ITEMS && batchCount && childCount) {
        DWORD total = tree->bufferCount + batchCount;
        // The last step that can fail. If it does, the old buffer list is still valid and the tree
        // is unchanged.
        void** kept = (void**)(tree->buffers ? HeapReAlloc(heap, 0, tree->buffers, total * sizeof(void*))
                                             : HeapAlloc(heap, 0, total * sizeof(void*)));
        if (kept) {
            qsort(children, childCount, sizeof *children, byName);
            for (DWORD i = 0; i < batchCount; i++)
                kept[tree->bufferCount + i] = batch[i];
            tree->buffers = kept;
            tree->bufferCount = total;
            node->children = children;
            node->childCount = childCount;
            // Only the list goes; the buffers in it now belong to the tree.
            HeapFree(heap, 0, batch);
            return;
        }
    }
    // Nothing is kept: what was collected goes back to the heap.
    for (DWORD i = 0; i < batchCount; i++)
        HeapFree(heap, 0, batch[i]);
    if (batch)
        HeapFree(heap, 0, batch);
    if (children)
        HeapFree(heap, 0, children);
}

void guiFreeNetTree(HANDLE heap, NetTree* tree)
{
    if (!tree)
        return;
    if (tree->root) {
        freeChildren(heap, tree->root);
        HeapFree(heap, 0, tree->root);
    }
    for (DWORD i = 0; i < tree->bufferCount; i++)
        HeapFree(heap, 0, tree->buffers[i]);
    if (tree->buffers)
        HeapFree(heap, 0, tree->buffers);
    HeapFree(heap, 0, tree);
}
