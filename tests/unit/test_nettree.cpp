// The tree of the machine selection dialog, enumerated one level at a time
// on a network of the test's own.
#include "fakenet.h"
#include "network/nettree.h"
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {
std::vector<std::string> childNames(const NetTreeNode* node)
{
    std::vector<std::string> names;
    for (DWORD i = 0; i < node->childCount; i++)
        names.push_back(std::to_string(node->children[i].depth) + " " + guiNodeName(&node->children[i]));
    return names;
}

const NetTreeNode* childNamed(const NetTreeNode* node, const char* name)
{
    for (DWORD i = 0; i < node->childCount; i++)
        if (!strcmp(guiNodeName(&node->children[i]), name))
            return &node->children[i];
    return 0;
}

TEST(NetTree, EnumeratesOneLevelSortedAndOnlyOnce)
{
    FakeNetwork network;
    HANDLE heap = HeapCreate(0, 4096, 0);
    NetTree* tree = (NetTree*)HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(NetTree));
    tree->root = (NetTreeNode*)HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(NetTreeNode));
    tree->root->depth = -1;

    guiEnumNetNode(heap, tree, tree->root);
    // The record with neither name is left out; one without a remote name sorts by its provider.
    EXPECT_EQ(childNames(tree->root), (std::vector<std::string>{"0 Another Provider", "0 Plant Network"}));
    NetTreeNode* plantNetwork = (NetTreeNode*)childNamed(tree->root, "Plant Network");
    guiEnumNetNode(heap, tree, plantNetwork);
    EXPECT_EQ(childNames(plantNetwork), (std::vector<std::string>{"1 BROKEN", "1 CLOSED", "1 Directory", "1 EMPTY",
                                                                  "1 Other", "1 PLANT", "1 WORKGROUP"}));
    // Servers come in three batches; their names lose the backslashes and
    // sort without regard to letter case.
    NetTreeNode* plant = (NetTreeNode*)childNamed(plantNetwork, "PLANT");
    guiEnumNetNode(heap, tree, plant);
    EXPECT_EQ(childNames(plant), (std::vector<std::string>{"2 Alpha", "2 beta", "2 srv-a", "2 SRV-B", "2 srv-c"}));
    EXPECT_STREQ(childNamed(plant, "srv-a")->resource->lpComment, "Acquisition");
    const DWORD buffersSoFar = tree->bufferCount;
    EXPECT_EQ(buffersSoFar, 2u + 4u + 3u); // every batch of the three levels, and nothing else

    // Known children are not enumerated again.
    guiEnumNetNode(heap, tree, plant);
    EXPECT_EQ(network.opened("PLANT"), 1);
    EXPECT_EQ(plant->childCount, 5u);

    // A container that cannot be opened, one that fails after its first
    // batch, and one without anything in it get no children; nothing is kept.
    for (const char* name : {"CLOSED", "BROKEN", "EMPTY"}) {
        NetTreeNode* node = (NetTreeNode*)childNamed(plantNetwork, name);
        guiEnumNetNode(heap, tree, node);
        EXPECT_EQ(node->childCount, 0u) << name;
        EXPECT_EQ(network.opened(name), 1) << name;
    }
    EXPECT_EQ(tree->bufferCount, buffersSoFar);
    EXPECT_TRUE(network.sizesAsAsked()); // as many records as fit into 8192 bytes
    guiFreeNetTree(heap, tree);
    EXPECT_TRUE(HeapValidate(heap, 0, 0));
    HeapDestroy(heap);
}

TEST(NetTree, ClosedStateOfEachDisplayType)
{
    const struct {
        DWORD displayType;
        int state;
    } cases[] = {{RESOURCEDISPLAYTYPE_SERVER, 0},  {RESOURCEDISPLAYTYPE_DOMAIN, 1}, {RESOURCEDISPLAYTYPE_GENERIC, 3},
                 {RESOURCEDISPLAYTYPE_NETWORK, 3}, {RESOURCEDISPLAYTYPE_TREE, 5},   {RESOURCEDISPLAYTYPE_SHARE, 7},
                 {RESOURCEDISPLAYTYPE_GROUP, 7},   {RESOURCEDISPLAYTYPE_ROOT, 7}};
    for (const auto& c : cases) {
        NETRESOURCEA r = {};
        r.dwDisplayType = c.displayType;
        EXPECT_EQ(guiNodeClosedState(&r), c.state) << c.displayType;
    }
}
} // namespace
