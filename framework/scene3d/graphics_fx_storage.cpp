// ov::StorageBuffer and the compute helpers.

#include "scene3d/graphics_fx.h"

#include "core/display.h"
#include "core/error.h"
#include "core/renderer.h"

#include <utility>

namespace ov {
namespace {

// The byte range [offset, offset + bytes) is non-empty and lies inside a
// buffer of `size` bytes; the sum is never formed, so it cannot wrap.
bool range_inside(std::uint64_t offset, std::uint64_t bytes, std::uint64_t size) {
    return bytes != 0 && offset <= size && bytes <= size - offset;
}

// Groups of `local` that cover `total`; written without total + local - 1,
// which wraps for totals near the top of the range.
std::uint32_t groups_for(std::uint32_t total, std::uint32_t local) {
    return total / local + (total % local != 0 ? 1u : 0u);
}

} // namespace

StorageBuffer::StorageBuffer(std::uint64_t bytes) {
    create(bytes);
}

StorageBuffer::~StorageBuffer() {
    destroy();
}

StorageBuffer::StorageBuffer(StorageBuffer&& other) noexcept
    : id_(std::exchange(other.id_, 0)), generation_(other.generation_), size_(std::exchange(other.size_, 0)) {}

StorageBuffer& StorageBuffer::operator=(StorageBuffer&& other) noexcept {
    if (this != &other) {
        destroy();
        id_ = std::exchange(other.id_, 0);
        generation_ = other.generation_;
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

bool StorageBuffer::create(std::uint64_t bytes) {
    destroy();
    detail::Renderer* r = detail::active_renderer();
    if (bytes == 0 || !r) return false;
    generation_ = detail::renderer_generation();
    const bool created = r->create_storage_buffer(bytes, id_);
    if (created) size_ = bytes;
    return created;
}

std::uint32_t StorageBuffer::handle() const {
    return detail::id_of_current_renderer(generation_, id_);
}

void StorageBuffer::destroy() {
    if (id_ == 0) return;
    if (detail::Renderer* r = detail::active_renderer(); r && handle() != 0) r->destroy_storage_buffer(id_);
    id_ = 0;
    size_ = 0;
}

bool StorageBuffer::upload(const void* data, std::uint64_t bytes, std::uint64_t offset) {
    detail::Renderer* r = detail::active_renderer();
    if (handle() == 0 || data == nullptr || !range_inside(offset, bytes, size_) || !r) return false;
    return r->upload_storage_buffer(id_, offset, bytes, data, false);
}

bool StorageBuffer::readback(void* out, std::uint64_t bytes, std::uint64_t offset) const {
    detail::Renderer* r = detail::active_renderer();
    if (handle() == 0 || out == nullptr || !range_inside(offset, bytes, size_) || !r) return false;
    return r->readback_storage_buffer(id_, offset, bytes, out);
}

bool StorageBuffer::bind(std::uint32_t binding) const {
    detail::Renderer* r = detail::active_renderer();
    if (handle() == 0 || !r) return false;
    // A back end tells a binding it does not have only through the last error.
    const std::uint64_t reported = detail::reported_errors();
    r->bind_storage_buffer(binding, id_);
    return detail::reported_errors() == reported;
}

void compute_barrier() {
    if (detail::Renderer* r = detail::active_renderer()) r->storage_barrier();
}

bool dispatch_compute_for(const Shader& shader, std::uint32_t total_x, std::uint32_t total_y, std::uint32_t total_z,
                          std::uint32_t local_x, std::uint32_t local_y, std::uint32_t local_z) {
    detail::Renderer* r = detail::active_renderer();
    if (local_x == 0 || local_y == 0 || local_z == 0 || !r) return false;
    return r->dispatch_compute(shader.handle(), groups_for(total_x, local_x), groups_for(total_y, local_y),
                               groups_for(total_z, local_z));
}

} // namespace ov
