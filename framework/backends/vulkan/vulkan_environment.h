#pragma once
// The environment block of 3D draws: what a draw's lighting environment looks
// like in one slot of the per-frame buffer (the byte layouts the
// mesh, terrain and sky fragment programs read), and the slot table that
// hands out slots and lets consecutive draws with equal environments share
// one. Pure: no Vulkan calls; the context owns the buffer it writes into.

#include <array>
#include <cstdint>
#include <string>

namespace ov::detail {

struct MeshDrawParams;

// Slots of 3072 bytes, 1024 a frame: the block is 3 MiB.
inline constexpr std::uint64_t environment_slot_bytes = 3072;
inline constexpr std::uint32_t environment_slot_count = 1024;
inline constexpr std::uint64_t environment_block_bytes = environment_slot_bytes * environment_slot_count;
// The sky's environment: its draw record as it is.
inline constexpr std::uint64_t sky_environment_bytes = 448;

// Writes the mesh environment of `params` to `out` (which holds
// environment_slot_bytes) and returns its size: a 240-byte header, the local
// lights from byte 240 and the shadowed lights from byte 1264. Bytes that no
// entry fills are zero.
std::uint64_t fill_mesh_environment(float* out, const MeshDrawParams& params);

// The terrain environment: a 448-byte header, the local lights from byte 448
// and the shadowed lights from byte 1472.
std::uint64_t fill_terrain_environment(float* out, const MeshDrawParams& params);

// The slots of the current frame. A draw whose environment equals the last
// slot's bytes (same size, same bytes) takes that slot again.
class EnvironmentSlots {
public:
    // Copies `size` bytes of `data` into the next slot of `block` (which
    // holds environment_block_bytes) and sets `offset` to the slot's start.
    bool write(std::uint8_t* block, const void* data, std::uint64_t size, std::uint32_t& offset, std::string& error);
    // The next frame starts at slot 0.
    void reset();
    std::uint32_t used() const { return slots; }
    std::uint64_t last_size() const { return last_bytes; }

private:
    std::uint32_t slots = 0;
    std::uint64_t last_bytes = 0;
    // A copy of the last slot, so reuse never reads the mapped device memory.
    std::array<std::uint8_t, environment_slot_bytes> last{};
};

} // namespace ov::detail
