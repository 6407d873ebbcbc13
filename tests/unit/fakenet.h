// A network of the tests' own for the machine selection (Wine's MPR offers
// none): the MPR calls of the network tree answered from a table while a
// FakeNetwork lives.
#pragma once
#include "network/nettree.h"
#include <windows.h>
#include <map>
#include <string>
#include <vector>

struct FakeResource {
    const char* container; // the remote name (or provider) of the node it belongs to; "" for the first level
    DWORD displayType;
    const char* remote;
    const char* provider;
    const char* comment;
};

// Providers, domains, a directory tree, another kind of container and
// servers; names as MPR gives them, servers with their backslashes.
inline const FakeResource kNetwork[] = {
    {"", RESOURCEDISPLAYTYPE_NETWORK, "Plant Network", "Plant Network", 0},
    {"", RESOURCEDISPLAYTYPE_GENERIC, 0, "Another Provider", 0},
    {"", RESOURCEDISPLAYTYPE_NETWORK, 0, 0, 0}, // neither name: not shown
    {"Plant Network", RESOURCEDISPLAYTYPE_DOMAIN, "WORKGROUP", "Plant Network", 0},
    {"Plant Network", RESOURCEDISPLAYTYPE_DOMAIN, "PLANT", "Plant Network", 0},
    {"Plant Network", RESOURCEDISPLAYTYPE_DOMAIN, "EMPTY", "Plant Network", 0},
    {"Plant Network", RESOURCEDISPLAYTYPE_DOMAIN, "BROKEN", "Plant Network", 0},
    {"Plant Network", RESOURCEDISPLAYTYPE_DOMAIN, "CLOSED", "Plant Network", 0},
    {"Plant Network", RESOURCEDISPLAYTYPE_TREE, "Directory", "Plant Network", 0},
    {"Plant Network", RESOURCEDISPLAYTYPE_SHARE, "Other", "Plant Network", 0},
    {"PLANT", RESOURCEDISPLAYTYPE_SERVER, "\\\\SRV-B", "Plant Network", "Archive"},
    {"PLANT", RESOURCEDISPLAYTYPE_SERVER, "\\\\srv-a", "Plant Network", "Acquisition"},
    {"PLANT", RESOURCEDISPLAYTYPE_SERVER, "\\\\Alpha", "Plant Network", 0},
    {"PLANT", RESOURCEDISPLAYTYPE_SERVER, "\\\\beta", "Plant Network", 0},
    {"PLANT", RESOURCEDISPLAYTYPE_SERVER, "\\\\srv-c", "Plant Network", 0},
    {"WORKGROUP", RESOURCEDISPLAYTYPE_SERVER, "\\\\WS1", "Plant Network", 0},
    {"BROKEN", RESOURCEDISPLAYTYPE_SERVER, "\\\\LOST", "Plant Network", 0},
    {"BROKEN", RESOURCEDISPLAYTYPE_SERVER, "\\\\LOST2", "Plant Network", 0},
    {"BROKEN", RESOURCEDISPLAYTYPE_SERVER, "\\\\LOST3", "Plant Network", 0},
    {"Directory", RESOURCEDISPLAYTYPE_SERVER, "\\\\TREE1", "Plant Network", 0},
};
inline const std::vector<FakeResource> kNoNetwork; // nothing to be found

// The network the MPR calls see while one lives: what is listed, in batches
// of two records, how often each container was opened, and the container
// that fails to open (CLOSED) or fails after its first batch (BROKEN).
// A container may be made to wait until released.
class FakeNetwork {
public:
    FakeNetwork(std::vector<FakeResource> resources = std::vector<FakeResource>(std::begin(kNetwork),
                                                                                std::end(kNetwork)));
    ~FakeNetwork();
    int opened(const std::string& container);
    void holdRoot() { ResetEvent(release_); }
    void releaseRoot() { SetEvent(release_); }
    bool sizesAsAsked() const { return sizesAsAsked_; }

private:
    struct Cursor {
        std::string container;
        size_t next;
        int batches;
    };
    static DWORD APIENTRY open(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEA container, LPHANDLE handle);
    static DWORD APIENTRY enumerate(HANDLE handle, LPDWORD count, LPVOID buffer, LPDWORD size);
    static DWORD APIENTRY close(HANDLE handle);
    static FakeNetwork* current_;
    std::vector<FakeResource> resources_;
    NetEnumCalls saved_;
    CRITICAL_SECTION lock_;
    HANDLE release_;
    std::map<std::string, int> opens_;
    bool sizesAsAsked_ = true;
};
