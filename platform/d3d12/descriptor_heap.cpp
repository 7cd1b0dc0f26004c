/*
 * Reserves handle ranges from the device for a heap's descriptors and keeps their records behind a
 * mutex. Reads past the end give an empty record and writes there are dropped.
 */
#include "descriptor_heap.h"

#include "device.h"

namespace ov::detail::d3d12_platform {

DescriptorHeap::DescriptorHeap(Device& device, const D3D12_DESCRIPTOR_HEAP_DESC& desc, UINT increment)
    : TrackedChild(device), heap_desc(desc), step(increment),
      cpu_start(device.reserve_cpu_handles(UINT64{desc.NumDescriptors} * increment)),
      gpu_start((desc.Flags & D3D12_DESCRIPTOR_HEAP_FLAG_SHADER_VISIBLE) != 0
                    ? device.reserve_gpu_handles(UINT64{desc.NumDescriptors} * increment)
                    : 0),
      records(desc.NumDescriptors) {
    // Comes last because add_heap files the heap under the handle bases set above.
    device.add_heap(this);
}

DescriptorHeap::~DescriptorHeap() {
    // Runs before the members are destroyed, as remove_heap still reads the bases.
    device().remove_heap(this);
}

DescriptorRecord DescriptorHeap::read(UINT index) const {
    std::lock_guard<std::mutex> lock(mutex);
    return index < records.size() ? records[index] : DescriptorRecord{};
}

void DescriptorHeap::write(UINT index, const DescriptorRecord& record) {
    std::lock_guard<std::mutex> lock(mutex);
    if (index < records.size()) records[index] = record;
}

} // namespace ov::detail::d3d12_platform
