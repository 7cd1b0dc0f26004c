// The per-device and per-object parts of the layer's diagnostics.

#include "command_list.h"
#include "descriptor_heap.h"
#include "device.h"
#include "layer_diagnostics.h"
#include "resource.h"

namespace ov::detail::d3d12_platform {

namespace {
// Yields null both for a null pointer and for a device of another implementation, so the functions
// below need only one check.
Device* ours(ID3D12Device* device) {
    return dynamic_cast<Device*>(device);
}
} // namespace

// An empty result can mean an empty log or a device that is not the layer's; the two look the
// same.
std::vector<ValidationMessage> validation_messages(ID3D12Device* device) {
    Device* d = ours(device);
    return d != nullptr ? d->messages() : std::vector<ValidationMessage>{};
}

std::vector<CapturedWork> captured_work(ID3D12Device* device) {
    Device* d = ours(device);
    return d != nullptr ? d->captures() : std::vector<CapturedWork>{};
}

std::vector<PresentRecord> presents(ID3D12Device* device) {
    Device* d = ours(device);
    return d != nullptr ? d->present_log() : std::vector<PresentRecord>{};
}

void clear_device_log(ID3D12Device* device) {
    if (Device* d = ours(device)) d->clear_log();
}

// The count is 0 for a foreign device as well as for one that has executed nothing.
UINT64 execution_count(ID3D12Device* device) {
    Device* d = ours(device);
    return d != nullptr ? d->execution_total() : 0;
}

// The list is copied, so later recording or a Reset does not change the result.
std::vector<Command> recorded_commands(ID3D12GraphicsCommandList* list) {
    auto* l = dynamic_cast<CommandList*>(list);
    return l != nullptr ? *l->commands() : std::vector<Command>{};
}

// COMMON is also the answer for a foreign resource.
D3D12_RESOURCE_STATES tracked_state(ID3D12Resource* resource, UINT subresource) {
    auto* r = dynamic_cast<Resource*>(resource);
    return r != nullptr ? r->state(subresource) : D3D12_RESOURCE_STATE_COMMON;
}

std::vector<unsigned char> subresource_bytes(ID3D12Resource* resource, UINT subresource) {
    auto* r = dynamic_cast<Resource*>(resource);
    // The index is checked before contents is asked for it.
    if (r == nullptr || subresource >= r->subresources()) return {};
    const HostBytes& bytes = r->contents(subresource);
    return {bytes.begin(), bytes.end()};
}

bool set_subresource_bytes(ID3D12Resource* resource, UINT subresource, const std::vector<unsigned char>& bytes) {
    auto* r = dynamic_cast<Resource*>(resource);
    // The checks run left to right, so the size is read only for a valid index. A length that
    // differs by even one byte returns false and changes nothing.
    if (r == nullptr || subresource >= r->subresources() || r->bytes(subresource).size() != bytes.size()) return false;
    r->bytes(subresource).assign(bytes.begin(), bytes.end());
    return true;
}

DescriptorRecord descriptor_at(ID3D12DescriptorHeap* heap, UINT index) {
    auto* h = dynamic_cast<DescriptorHeap*>(heap);
    return h != nullptr ? h->read(index) : DescriptorRecord{};
}

// Only resources and devices are asked; other objects give an empty name.
std::string object_name(ID3D12Object* object) {
    if (auto* r = dynamic_cast<Resource*>(object)) return r->name();
    if (auto* d = dynamic_cast<Device*>(object)) return d->name();
    return {};
}

// Release returns the count after its decrement: from 3, AddRef makes 4 and Release reports 3. The
// object must still be alive.
ULONG reference_count(IUnknown* object) {
    if (object == nullptr) return 0;
    object->AddRef();
    return object->Release();
}

} // namespace ov::detail::d3d12_platform
