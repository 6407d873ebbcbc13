// The MPR calls of the tests' own network.
#include "fakenet.h"
#include <string.h>

// Answers network enumeration from a table by swapping the functions in g_netEnumCalls, which the
// destructor puts back. The replacements are static and reach the living object through current_,
// so only one may live at a time. Each open hands out a Cursor that keeps its place in the table
// between enumerate calls, until close deletes it.
FakeNetwork* FakeNetwork::current_ = 0;

FakeNetwork::FakeNetwork(std::vector<FakeResource> resources) : resources_(resources), saved_(g_netEnumCalls)
{
    current_ = this;
    InitializeCriticalSection(&lock_);
    // Manual reset and set from the start: opening the root waits only after holdRoot().
    release_ = CreateEventA(0, TRUE, TRUE, 0);
    g_netEnumCalls = {open, enumerate, close};
}

FakeNetwork::~FakeNetwork()
{
    SetEvent(release_);
    g_netEnumCalls = saved_;
    current_ = 0;
    CloseHandle(release_);
    DeleteCriticalSection(&lock_);
}

int FakeNetwork::opened(const std::string& container)
{
    EnterCriticalSection(&lock_);
    int n = opens_[container];
    LeaveCriticalSection(&lock_);
    return n;
}

DWORD APIENTRY FakeNetwork::open(DWORD scope, DWORD type, DWORD usage, LPNETRESOURCEA container, LPHANDLE handle)
{
    FakeNetwork* self = current_;
    std::string key;
    // The root counts under "", and a node without a remote name under its provider, as "Another
    // Provider" does.
    if (container)
        key = container->lpRemoteName ? container->lpRemoteName : container->lpProvider;
    EnterCriticalSection(&self->lock_);
    self->opens_[key]++;
    LeaveCriticalSection(&self->lock_);
    // Waits outside the lock, so opened() still answers while the root is held.
    if (!container)
        WaitForSingleObject(self->release_, 10000);
    if (scope != RESOURCE_GLOBALNET || type != RESOURCETYPE_ANY || usage != RESOURCEUSAGE_CONTAINER)
        return ERROR_INVALID_PARAMETER;
    if (key == "CLOSED")
        return ERROR_ACCESS_DENIED;
    *handle = (HANDLE) new Cursor{key, 0, 0};
    return NO_ERROR;
}

DWORD APIENTRY FakeNetwork::enumerate(HANDLE handle, LPDWORD count, LPVOID buffer, LPDWORD size)
{
    FakeNetwork* self = current_;
    Cursor* cursor = (Cursor*)handle;
    if (*count != 0xFFFFFFFF || *size != 8192)
        self->sizesAsAsked_ = false;
    // Of the three BROKEN servers the first call gives LOST and LOST2; the second fails, so LOST3
    // is never listed.
    if (cursor->container == "BROKEN" && cursor->batches == 1)
        return ERROR_ACCESS_DENIED;
    std::vector<const FakeResource*> batch;
    // next moves past rows of other containers too. The five PLANT servers come as 2, 2 and 1,
    // then ERROR_NO_MORE_ITEMS.
    while (cursor->next < self->resources_.size() && batch.size() < 2) {
        const FakeResource& r = self->resources_[cursor->next++];
        if (cursor->container == r.container)
            batch.push_back(&r);
    }
    if (batch.empty())
        return ERROR_NO_MORE_ITEMS;
    cursor->batches++;
    // The records first, their texts from the end of the buffer.
    NETRESOURCEA* records = (NETRESOURCEA*)buffer;
    char* end = (char*)buffer + *size;
    auto text = [&](const char* s) -> char* {
        if (!s)
            return 0;
        // With 8192 bytes, a first text of 5 characters takes 6 with its zero and starts at offset
        // 8186.
        end -= strlen(s) + 1;
        strcpy(end, s);
        return end;
    };
    for (size_t i = 0; i < batch.size(); i++) {
        NETRESOURCEA r = {};
        r.dwScope = RESOURCE_GLOBALNET;
        r.dwDisplayType = batch[i]->displayType;
        r.dwUsage = batch[i]->displayType == RESOURCEDISPLAYTYPE_SERVER ? RESOURCEUSAGE_CONTAINER : 0;
        r.lpRemoteName = text(batch[i]->remote);
        r.lpProvider = text(batch[i]->provider);
        r.lpComment = text(batch[i]->comment);
        records[i] = r;
    }
    *count = (DWORD)batch.size();
    return NO_ERROR;
}

DWORD APIENTRY FakeNetwork::close(HANDLE handle)
{
    delete (Cursor*)handle;
    return NO_ERROR;
}
