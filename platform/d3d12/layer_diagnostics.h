#pragma once
// What the CPU Direct3D 12 layer tells its tests, like a debug layer would:
// the count of live API objects (leak checks), injected failures of named
// entry points, and the per-device log of validation messages, captured
// draws and dispatches, and presents. Callable from any thread.

#include "d3d12_platform.h"
#include "command_stream.h"

#include <cstddef>
#include <string>
#include <vector>

namespace ov::detail::d3d12_platform {

// API objects (devices, queues, lists, resources, heaps, fences, swap chains,
// blobs, ...) that have been created and not yet released for the last time.
std::size_t live_object_count();
// Kernel event handles that are open.
std::size_t live_event_count();

// Makes the call of `entry_point` after `skip` further successful calls fail
// with `result` (once). Names are "D3D12CreateDevice", "CreateDXGIFactory2",
// "CreateEventA", or "Interface::Method" such as
// "ID3D12Device::CreateCommandQueue" and "IDXGISwapChain::GetBuffer".
void inject_failure(const std::string& entry_point, HRESULT result, unsigned skip = 0);
void clear_injected_failures();
// Consumes a pending injected failure of `entry_point`; true when the call
// must fail with `result`. The layer's entry points call this first.
bool take_injected_failure(const char* entry_point, HRESULT& result);

// The multisample counts CheckFeatureSupport reports quality levels for
// (each counts 1 level); by default {1, 4}, like Mesa's software driver.
void set_supported_sample_counts(std::vector<UINT> counts);
bool sample_count_supported(UINT count);

// How queues created from now on run their work: on a queue thread after
// ExecuteCommandLists returns, in submission order (the default, as on the
// platform), or synchronously inside ExecuteCommandLists, Signal and Present
// (for tests that need step-by-step control; a queue Wait for a value not
// yet reached is then reported, not waited for).
enum class QueueMode { Timeline, Synchronous };
void set_queue_mode(QueueMode mode);
QueueMode queue_mode();

enum class MessageKind {
    StateMismatch, // a barrier's StateBefore, or a use, disagrees with the tracked state
    InvalidArgument,
    InvalidResource,  // a released or foreign object reached the queue
    Unsupported,      // a call this platform's layer does not carry out
    PipelineMismatch, // a pipeline and its root signature, shaders, bound arguments or targets disagree
    Warning,          // legal, but most likely not what was meant (the platform's debug layer warns too)
    Hazard,           // the CPU reuses, releases or reads what queued work may still use, without a fence wait
};

struct ValidationMessage {
    MessageKind kind = MessageKind::InvalidArgument;
    std::string text;
    ID3D12Resource* resource = nullptr; // the resource concerned, when there is one (may be released)
    UINT subresource = 0;
    D3D12_RESOURCE_STATES expected = D3D12_RESOURCE_STATE_COMMON; // what the command needed
    D3D12_RESOURCE_STATES tracked = D3D12_RESOURCE_STATE_COMMON;  // what the resource was in
};

struct PresentRecord {
    UINT sync_interval = 0;
    UINT flags = 0;
    UINT buffer_index = 0;
    bool shown = false; // copied into the window surface
};

// Whether executed draws and dispatches and presents are kept in the device
// logs (process-wide, default off). Tests turn it on to read them back; off,
// they are dropped as they run, so a program running for hours keeps no
// history of its frames. Turning it off keeps what was captured until cleared.
void keep_captures(bool keep);
bool captures_kept();

// The debug log of one device (from D3D12CreateDevice). The returned copies
// are snapshots; `clear_device_log` empties all three lists.
std::vector<ValidationMessage> validation_messages(ID3D12Device* device);
std::vector<CapturedWork> captured_work(ID3D12Device* device);
std::vector<PresentRecord> presents(ID3D12Device* device);
void clear_device_log(ID3D12Device* device);
// How many ExecuteCommandLists calls the device's queues have taken (counted
// at the call; their work may still be queued).
UINT64 execution_count(ID3D12Device* device);
// The commands recorded on a list since its last Reset.
std::vector<Command> recorded_commands(ID3D12GraphicsCommandList* list);

// The resource's tracked state after everything executed so far.
D3D12_RESOURCE_STATES tracked_state(ID3D12Resource* resource, UINT subresource);
// The bytes of one subresource as the layer stores them: rows of blocks
// (texels, or 4x4 blocks for BC formats) packed without padding, top row
// first, each texel holding its samples one after the other.
std::vector<unsigned char> subresource_bytes(ID3D12Resource* resource, UINT subresource);
// Replaces one subresource's stored bytes (same size), so tests can plant
// contents no API call could make, such as distinct multisample values.
bool set_subresource_bytes(ID3D12Resource* resource, UINT subresource, const std::vector<unsigned char>& bytes);
// The descriptor at `index` of a heap of the layer as it stands now; an empty
// record for another heap or an index past its end.
DescriptorRecord descriptor_at(ID3D12DescriptorHeap* heap, UINT index);
// The name given through SetName (UTF-8), or empty.
std::string object_name(ID3D12Object* object);
// The object's reference count (AddRef and then Release, so it is exact).
ULONG reference_count(IUnknown* object);

} // namespace ov::detail::d3d12_platform
