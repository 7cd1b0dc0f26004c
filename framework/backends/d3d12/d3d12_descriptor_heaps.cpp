// D3D12Renderer: the four descriptor heaps, their per-frame transient regions
// and the per-frame constant ring.
//
// Persistent views are written into the CPU heaps first and copied to the
// same index of the shader-visible heaps, so a draw needs no descriptor work
// for them. Per-frame data is bump-allocated from regions that restart when
// the context's frame serial has changed since they were last used.

#include "backends/d3d12/d3d12_buffers.h"
#include "backends/d3d12/d3d12_renderer_object.h"

#include <cstring>

namespace ov::detail {
namespace {

// Constant-buffer views start on 256-byte boundaries and are never smaller
// than one 16-byte register.
constexpr std::uint64_t constant_alignment = D3D12_CONSTANT_BUFFER_DATA_PLACEMENT_ALIGNMENT;
constexpr std::uint64_t smallest_constant_block = 16;

const char* const constants_full = "The D3D12 shader constant buffer is full for this frame.";
const char* const descriptors_full = "The D3D12 transient descriptor heap is full for this frame.";

HRESULT create_heap(ID3D12Device* device, D3D12_DESCRIPTOR_HEAP_TYPE type, std::uint32_t count, bool shader_visible,
                    ComPtr<ID3D12DescriptorHeap>& heap) {
    D3D12_DESCRIPTOR_HEAP_DESC desc{};
    desc.Type = type;
    desc.NumDescriptors = count;
    desc.Flags = shader_visible ? D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE : D3D12_DESCRIPTOR_HEAP_FLAG_NONE;
    desc.NodeMask = 0;
    return device->CreateDescriptorHeap(&desc, IID_PPV_ARGS(heap.ReleaseAndGetAddressOf()));
}

} // namespace

// Creates the four heaps together or leaves the members as they were: the new heaps stay in locals
// until the last creation has succeeded, so a failed call can simply be repeated. Returns false
// without a device; `message` is not set here.
bool D3D12Renderer::ensure_descriptor_heaps() {
    if (shader_heap && sampler_heap && cpu_srv_heap && cpu_sampler_heap) return true;
    if (!context.device) return false;
    ID3D12Device* device = context.device;
    ComPtr<ID3D12DescriptorHeap> shader;
    ComPtr<ID3D12DescriptorHeap> samplers;
    ComPtr<ID3D12DescriptorHeap> cpu_srv;
    ComPtr<ID3D12DescriptorHeap> cpu_samplers;
    // In this order; a failure drops the ones this call made.
    if (FAILED(create_heap(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, shader_heap_descriptors, true, shader)) ||
        FAILED(create_heap(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, sampler_heap_descriptors, true, samplers)) ||
        FAILED(create_heap(device, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV, persistent_srv_slots, false, cpu_srv)) ||
        FAILED(create_heap(device, D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER, cached_sampler_slots, false, cpu_samplers))) {
        return false;
    }
    shader_heap = shader;
    sampler_heap = samplers;
    cpu_srv_heap = cpu_srv;
    cpu_sampler_heap = cpu_samplers;
    // The device decides the size of a descriptor, per heap type. A CPU heap and its
    // shader-visible partner share the type, so one increment serves both.
    srv_increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
    sampler_increment = device->GetDescriptorHandleIncrementSize(D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
    return true;
}

// Address of a slot, as heap start plus slot times increment in bytes: with an increment of 32,
// slot 3 lies 96 bytes in. The slot is not checked against the heap's size, and the increment must
// be that of the heap's own type.
D3D12_CPU_DESCRIPTOR_HANDLE D3D12Renderer::cpu_slot(ID3D12DescriptorHeap* heap, std::uint32_t slot,
                                                   std::uint32_t increment) const {
    D3D12_CPU_DESCRIPTOR_HANDLE handle = heap->GetCPUDescriptorHandleForHeapStart();
    handle.ptr += static_cast<SIZE_T>(slot) * increment;
    return handle;
}

// The heap must be a shader-visible one, as only those have GPU handles.
D3D12_GPU_DESCRIPTOR_HANDLE D3D12Renderer::gpu_slot(ID3D12DescriptorHeap* heap, std::uint32_t slot,
                                                    std::uint32_t increment) const {
    D3D12_GPU_DESCRIPTOR_HANDLE handle = heap->GetGPUDescriptorHandleForHeapStart();
    handle.ptr += static_cast<UINT64>(slot) * increment;
    return handle;
}

// The transient views lie behind the persistent ones in the same heap, so `first_slot` comes back
// as an index into the whole heap, ready for cpu_slot and gpu_slot.
bool D3D12Renderer::allocate_transient_descriptors(std::uint32_t count, std::uint32_t& first_slot) {
    return take_transient(transient_descriptors, transient_srv_slots, persistent_srv_slots, count, first_slot);
}

bool D3D12Renderer::allocate_transient_samplers(std::uint32_t count, std::uint32_t& first_slot) {
    return take_transient(transient_samplers, transient_sampler_slots, cached_sampler_slots, count, first_slot);
}

// Bump allocation inside [base, base + region). With base 100, region 50 and next 45, a count of 5
// returns slot 145 and fills the region; one more then fails. A refused count does not advance the
// cursor, so a smaller request can still succeed.
bool D3D12Renderer::take_transient(TransientCursor& cursor, std::uint32_t region, std::uint32_t base,
                                   std::uint32_t count, std::uint32_t& first_slot) {
    if (cursor.frame_serial != context.frame_serial) {
        cursor.frame_serial = context.frame_serial;
        cursor.next = 0;
    }
    // `next` never passes `region`, so the subtraction cannot wrap, whereas `next + count` could
    // for a huge count.
    if (count > region - cursor.next) {
        message = descriptors_full;
        return false;
    }
    first_slot = base + cursor.next;
    cursor.next += count;
    return true;
}

// Copies the data into the ring and returns its GPU address, or 0 on failure. The ring buffer is
// created on first use; if that fails, 0 comes back with `message` unchanged, while a full ring
// sets it.
std::uint64_t D3D12Renderer::allocate_constants(const void* data, std::uint64_t size) {
    if (!constant_ring.buffer) {
        if (!context.device) return 0;
        ComPtr<ID3D12Resource> buffer;
        if (FAILED(create_buffer(context.device, D3D12_HEAP_TYPE_UPLOAD, constant_ring_bytes, D3D12_RESOURCE_FLAG_NONE,
                                 D3D12_RESOURCE_STATE_GENERIC_READ, buffer))) {
            return 0;
        }
        const D3D12_RANGE nothing_read{0, 0};
        void* mapped = nullptr;
        if (FAILED(buffer->Map(0, &nothing_read, &mapped)) || mapped == nullptr) return 0;
        // Stored only after Map has succeeded, so a ring that has a buffer also has a valid
        // pointer. It stays mapped, which D3D12 allows for upload heaps.
        constant_ring.buffer = buffer;
        constant_ring.mapped = static_cast<std::uint8_t*>(mapped);
    }
    // Restarting overwrites the previous frame's constants, which relies on present having waited
    // for that frame.
    if (constant_ring.frame_serial != context.frame_serial) {
        constant_ring.frame_serial = context.frame_serial;
        constant_ring.offset = 0;
    }
    // Sizes near 2^64 must not wrap into a small step.
    if (size > constant_ring_bytes) {
        message = constants_full;
        return 0;
    }
    const std::uint64_t block = size < smallest_constant_block ? smallest_constant_block : size;
    // A size of 300 takes a step of 512, and a size of 0 or 10 counts as 16 and takes 256, so the
    // next block starts aligned again.
    const std::uint64_t step = (block + constant_alignment - 1) / constant_alignment * constant_alignment;
    if (step > constant_ring_bytes - constant_ring.offset) {
        message = constants_full;
        return 0;
    }
    std::memcpy(constant_ring.mapped + constant_ring.offset, data, static_cast<std::size_t>(size));
    const std::uint64_t address = constant_ring.buffer->GetGPUVirtualAddress() + constant_ring.offset;
    constant_ring.offset += step;
    return address;
}

} // namespace ov::detail
