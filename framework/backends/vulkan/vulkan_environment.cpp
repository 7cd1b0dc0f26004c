/*
 * Packs a draw's lighting, fog and material values into the byte layout of an environment block,
 * then places such blocks in the fixed-size slots of a larger one. The two fill functions clear a
 * whole slot's worth of memory, write a fixed header and append the lights, returning the bytes in
 * use. EnvironmentSlots::write takes data and a size of that kind, copies them into the next slot
 * and reports its byte offset, or reuses the latest slot when nothing changed. Its slot count and
 * last copy carry over between calls until reset starts again at slot 0.
 */
#include "backends/vulkan/vulkan_environment.h"

#include "core/renderer_records.h"

#include <cmath>
#include <cstring>

namespace ov::detail {
namespace {

constexpr std::uint64_t mesh_header_bytes = 240;
// Leaves 1024 bytes after the 240-byte header for local lights; the terrain layout leaves the same
// room, 448 to 1472. The shadowed lights start here however few local lights there are.
constexpr std::uint64_t mesh_shadowed_start = 1264;
constexpr std::uint64_t terrain_header_bytes = 448;
constexpr std::uint64_t terrain_shadowed_start = 1472;

// Writes `size` bytes of `source` at byte `offset` of `out`.
void put(float* out, std::uint64_t offset, const void* source, std::size_t size) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(out) + offset, source, size);
}

// The lights after a header: n local lights from `header`, m shadowed lights
// from `shadowed_start`; returns the environment's size.
std::uint64_t put_lights(float* out, const MeshDrawParams& p, std::uint64_t header, std::uint64_t shadowed_start) {
    const int n = record_light_count(p.camera_position.w, max_local_lights_3d);
    const int m = record_light_count(p.shadow.w, max_shadowed_lights_3d);
    put(out, header, p.locals, static_cast<std::size_t>(n) * sizeof(LocalLightGpu));
    // Without shadowed lights the size ends at the last local light, so a mesh with no lights uses
    // just its 240 header bytes. With any, the size also spans the unused local places, which the
    // caller's memset has left zero.
    if (m == 0) return header + static_cast<std::uint64_t>(n) * sizeof(LocalLightGpu);
    put(out, shadowed_start, p.shadowed, static_cast<std::size_t>(m) * sizeof(ShadowedLightGpu));
    return shadowed_start + static_cast<std::uint64_t>(m) * sizeof(ShadowedLightGpu);
}

} // namespace

std::uint64_t fill_mesh_environment(float* out, const MeshDrawParams& p) {
    // Clears the full slot, not just the bytes used, so `out` must have room for
    // environment_slot_bytes.
    std::memset(out, 0, environment_slot_bytes);
    const glm::vec4 header[] = {p.light_colour, p.fog_colour, p.fog_beta,       p.fog_view,        p.pbr,   p.emissive,
                                p.camera_right, p.camera_up,  p.camera_forward, p.camera_position, p.shadow};
    put(out, 0, header, sizeof(header));
    put(out, sizeof(header), &p.shadow_matrix, sizeof(p.shadow_matrix));
    // Eleven vec4s take 176 bytes and the matrix 64, giving 240. A field added to the header
    // without moving the constants fails here.
    static_assert(sizeof(header) + sizeof(glm::mat4) == mesh_header_bytes);
    return put_lights(out, p, mesh_header_bytes, mesh_shadowed_start);
}

std::uint64_t fill_terrain_environment(float* out, const MeshDrawParams& p) {
    std::memset(out, 0, environment_slot_bytes);
    const glm::vec4 fog[] = {p.light_colour, p.fog_colour, p.fog_beta, p.fog_view};
    put(out, 0, fog, sizeof(fog));
    put(out, 64, p.layers, sizeof(p.layers));
    put(out, 192, p.average, sizeof(p.average));
    const glm::vec4 macro(p.macro, p.terrain_normals != 0 ? 1.0f : 0.0f);
    put(out, 320, &macro, sizeof(macro));
    // The w component carries the local light count, obtained by the same call as in put_lights so
    // that it matches the number of lights written.
    const glm::vec4 terrain(glm::vec3(p.normal_rows[1]),
                            static_cast<float>(record_light_count(p.camera_position.w, max_local_lights_3d)));
    put(out, 336, &terrain, sizeof(terrain));
    put(out, 352, &p.shadow, sizeof(p.shadow));
    put(out, 368, &p.shadow_matrix, sizeof(p.shadow_matrix));
    put(out, 432, &p.pbr, sizeof(p.pbr));
    return put_lights(out, p, terrain_header_bytes, terrain_shadowed_start);
}

bool EnvironmentSlots::write(std::uint8_t* block, const void* data, std::uint64_t size, std::uint32_t& offset,
                             std::string& error) {
    if (size > environment_slot_bytes) {
        error = "Vulkan environment block is too large.";
        return false;
    }
    // Only the latest slot is compared, so data A, B, A takes three slots. This comes before the
    // full test, so a repeat still succeeds when no slot is left.
    if (slots > 0 && size == last_bytes && std::memcmp(last.data(), data, size) == 0) {
        offset = static_cast<std::uint32_t>((slots - 1) * environment_slot_bytes);
        return true;
    }
    if (slots >= environment_slot_count) {
        error = "Vulkan environment block is full for this frame.";
        return false;
    }
    offset = static_cast<std::uint32_t>(slots * environment_slot_bytes);
    std::memcpy(block + offset, data, size);
    // Keeps a copy for the next comparison, so `block` is never read back. The size check at the
    // top bounds this copy as well as the slot.
    std::memcpy(last.data(), data, size);
    last_bytes = size;
    ++slots;
    return true;
}

// With no slots counted, the next write cannot match the old copy and goes to offset 0,
// overwriting what was there.
void EnvironmentSlots::reset() {
    slots = 0;
    last_bytes = 0;
}

} // namespace ov::detail
