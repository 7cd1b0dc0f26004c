#include "backends/gl/gl_mesh_batch.h"

#include <cstddef>
#include <cstring>

namespace ov::detail::gl {
namespace {

constexpr int colour_rows = 3;

// The records' bytes from offset `from` up to offset `to`.
bool same_bytes(const MeshDrawParams& a, const MeshDrawParams& b, std::size_t from, std::size_t to) {
    return std::memcmp(reinterpret_cast<const unsigned char*>(&a) + from,
                       reinterpret_cast<const unsigned char*>(&b) + from, to - from) == 0;
}

// A blended draw's alpha (the emissive w) multiplies the vertex alpha as the
// instance alpha would, so it may differ between draws; 0 (opaque) may not.
bool alpha_by_instance(const MeshDrawParams& params) {
    return params.emissive.w > 0.0f;
}

} // namespace

bool batchable_features(std::uint32_t features) {
    constexpr std::uint32_t normal_free =
        feature_3d::texture | feature_3d::alpha_test | feature_3d::fog | feature_3d::translucent;
    return (features & ~normal_free) == 0;
}

bool same_batch_record(const MeshDrawParams& a, const MeshDrawParams& b) {
    // The record is packed (no padding), so its bytes compare as its fields.
    const bool same_alpha = alpha_by_instance(a) ? alpha_by_instance(b) : a.emissive.w == b.emissive.w;
    return same_alpha && glm::vec3(a.emissive) == glm::vec3(b.emissive) &&
           same_bytes(a, b, offsetof(MeshDrawParams, light), offsetof(MeshDrawParams, emissive)) &&
           same_bytes(a, b, offsetof(MeshDrawParams, camera_right), sizeof(MeshDrawParams));
}

InstanceGpu batch_instance(const MeshDrawParams& params) {
    InstanceGpu instance;
    instance.model = params.mvp;
    for (int row = 0; row < colour_rows; ++row) instance.colour[row] = params.normal_rows[row].w;
    instance.colour.w = alpha_by_instance(params) ? params.emissive.w : 1.0f;
    return instance;
}

MeshDrawParams batch_record(const MeshDrawParams& first) {
    MeshDrawParams record = first;
    record.mvp = glm::mat4(1.0f);
    for (int row = 0; row < colour_rows; ++row) record.normal_rows[row].w = 1.0f;
    if (alpha_by_instance(first)) record.emissive.w = 1.0f;
    return record;
}

} // namespace ov::detail::gl
