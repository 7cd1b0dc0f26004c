#pragma once
// Instance buffers (GPU arrays of per-instance model matrices and colours)
// and the per-frame pool of transient instance buffers behind the vector form
// of ov::draw_mesh_instanced. Main thread.

#include "scene3d/draw_records.h"

#include <cstdint>
#include <vector>

namespace ov {

// One instance of an instanced draw.
struct InstanceData3D {
    glm::mat4 model{1.0f};
    Colour colour{};
};

// Owned by its creator; freed by destroy_instance_buffer.
struct InstanceBuffer {
    std::uint32_t id = 0;       // the back end's instance-buffer id
    std::uint64_t capacity = 0; // instances it can hold
    std::uint64_t count = 0;    // instances it holds
    int generation = 0;         // display generation whose renderer made `id`
};

// Null with the reason in the last error for capacity 0 or a back end without
// instance buffers.
InstanceBuffer* create_instance_buffer(std::uint64_t capacity);
// Replaces the buffer's instances; refused when they do not fit.
bool update_instance_buffer(InstanceBuffer* buffer, const std::vector<InstanceData3D>& instances);
// Null is ignored. A pooled buffer leaves the pool for good. A buffer of an
// earlier display only has its record freed.
void destroy_instance_buffer(InstanceBuffer* buffer);

namespace detail {

// The buffer's id for today's renderer: 0 for a buffer made under an earlier
// display (its id may name another buffer now), which every back end refuses.
std::uint32_t current_instance_buffer_id(const InstanceBuffer& buffer);

// The GPU form of an instance: the matrix, and the colour bytes / 255.
InstanceGpu to_instance_gpu(const InstanceData3D& instance);

// A free pooled buffer of at least `count` instances, marked in use for the
// rest of the frame; grown as needed (256, or the next power of two above the
// count). Null (with the creation's message) when none can be made.
InstanceBuffer* acquire_transient_instance_buffer(std::uint64_t count);

// Marks every pooled buffer free for reuse; once per frame.
void recycle_transient_instance_buffers();

// Destroys every pooled buffer on the renderer and empties the pool; called by
// the display's shutdown before the renderer is deleted.
void release_transient_instance_buffers();

} // namespace detail
} // namespace ov
