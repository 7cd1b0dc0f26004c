// Instance buffers and the per-frame pool of transient ones. Main thread.

#include "scene3d/instance_pool.h"

#include "core/display.h"
#include "core/display_hooks.h"
#include "core/error.h"
#include "core/renderer.h"
#include "draw2d/colour_floats.h"

#include <algorithm>
#include <bit>

namespace ov {
namespace {

// The smallest transient buffer; larger ones take the next power of two.
constexpr std::uint64_t min_transient_capacity = 256;

struct TransientInstanceBuffer {
    InstanceBuffer* buffer = nullptr; // owned; null once destroyed from outside, never used again
    bool in_use = false;
};

// Entries are never erased one by one; the list shrinks only when the whole pool is released.
std::vector<TransientInstanceBuffer> transient_buffers;

// Frees the GPU side only; the record stays for the caller to delete. An id of 0 marks a buffer
// from an earlier display, which the current renderer must not be asked to destroy.
void release_on_renderer(const InstanceBuffer& buffer) {
    detail::Renderer* renderer = detail::active_renderer();
    if (const std::uint32_t id = detail::current_instance_buffer_id(buffer); id != 0 && renderer) {
        renderer->destroy_instance_buffer(id);
    }
}

// Constructed during static initialisation, which hands the display the pool's recycle and release
// functions.
const detail::DisplayHookRegistration registration([](detail::DisplayHooks& hooks) {
    hooks.recycle_instance_buffers = detail::recycle_transient_instance_buffers;
    hooks.release_instance_buffers = detail::release_transient_instance_buffers;
});

} // namespace

InstanceBuffer* create_instance_buffer(std::uint64_t capacity) {
    detail::Renderer* renderer = detail::active_renderer();
    std::uint32_t id = 0;
    // Taken before the back end is called, so a message it reports itself is kept and the general
    // one is used only when nothing was reported.
    const std::uint64_t reported = detail::reported_errors();
    if (capacity == 0 || !renderer || !renderer->create_instance_buffer(capacity, id)) {
        return detail::fail_unless_reported(reported,
                                            "Instance buffers are not supported by the active graphics backend",
                                            static_cast<InstanceBuffer*>(nullptr));
    }
    return new InstanceBuffer{id, capacity, 0, detail::renderer_generation()};
}

bool update_instance_buffer(InstanceBuffer* buffer, const std::vector<InstanceData3D>& instances) {
    detail::Renderer* renderer = detail::active_renderer();
    if (!buffer || !renderer) {
        return detail::fail("update_instance_buffer requires an instance buffer");
    }
    // Both sides count instances, not bytes.
    if (instances.size() > buffer->capacity) {
        return detail::fail("Instance buffer is too small for the instances given");
    }
    std::vector<detail::InstanceGpu> records;
    records.reserve(instances.size());
    std::transform(instances.begin(), instances.end(), std::back_inserter(records), detail::to_instance_gpu);
    const std::uint64_t reported = detail::reported_errors();
    // A buffer from an earlier display passes id 0 here and is refused, so the update fails
    // instead of writing to another buffer.
    if (!renderer->update_instance_buffer(detail::current_instance_buffer_id(*buffer), records.data(),
                                          records.size())) {
        return detail::fail_unless_reported(reported, "Unable to update the instance buffer");
    }
    // Changed only after the upload succeeds; a failed update leaves the old count.
    buffer->count = records.size();
    return true;
}

void destroy_instance_buffer(InstanceBuffer* buffer) {
    if (!buffer) {
        return;
    }
    // A pooled buffer's entry is set to null, not erased. Without this the pool could hand out the
    // freed record again, or delete it a second time on release.
    for (TransientInstanceBuffer& entry : transient_buffers) {
        if (entry.buffer == buffer) {
            entry.buffer = nullptr;
        }
    }
    // Must come before the delete, since it reads the record's id and generation.
    release_on_renderer(*buffer);
    delete buffer;
}

namespace detail {

std::uint32_t current_instance_buffer_id(const InstanceBuffer& buffer) {
    return id_of_current_renderer(buffer.generation, buffer.id);
}

InstanceGpu to_instance_gpu(const InstanceData3D& instance) {
    InstanceGpu gpu;
    gpu.model = instance.model;
    gpu.colour = colour_floats(instance.colour);
    return gpu;
}

// Takes the first free buffer that is large enough, not the closest fit, so a request for 10 may
// get one of 4096. When none fits, a count of 256 or less makes a buffer of 256, and 300 makes one
// of 512.
InstanceBuffer* acquire_transient_instance_buffer(std::uint64_t count) {
    auto fits = [count](const TransientInstanceBuffer& entry) {
        return entry.buffer && !entry.in_use && entry.buffer->capacity >= count;
    };
    auto found = std::find_if(transient_buffers.begin(), transient_buffers.end(), fits);
    if (found == transient_buffers.end()) {
        const std::uint64_t capacity = count <= min_transient_capacity ? min_transient_capacity : std::bit_ceil(count);
        InstanceBuffer* buffer = create_instance_buffer(capacity);
        if (!buffer) {
            return nullptr;
        }
        transient_buffers.push_back({buffer, false});
        // push_back may reallocate the list and invalidate `found`, so it is pointed at the new
        // last entry.
        found = transient_buffers.end() - 1;
    }
    // Stays set until the next recycle, so two acquisitions in one frame get different buffers and
    // the second cannot overwrite the first one's instances.
    found->in_use = true;
    return found->buffer;
}

// Keeps the GPU buffers and their old contents; only the marks are cleared, so the next frame can
// reuse them without creating new ones.
void recycle_transient_instance_buffers() {
    for (TransientInstanceBuffer& entry : transient_buffers) {
        entry.in_use = false;
    }
}

void release_transient_instance_buffers() {
    std::vector<TransientInstanceBuffer> entries;
    // The shared list is emptied before anything is freed, so it never holds a pointer to a
    // deleted record.
    entries.swap(transient_buffers);
    for (const TransientInstanceBuffer& entry : entries) {
        if (entry.buffer) {
            // Needs the renderer that made the buffers to be still active; otherwise only the
            // records are freed.
            release_on_renderer(*entry.buffer);
            delete entry.buffer;
        }
    }
}

} // namespace detail
} // namespace ov
