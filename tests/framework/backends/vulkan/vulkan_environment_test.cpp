// The environment block's byte layouts and slot table, the 3D variant index
// and the 3D pipeline descriptions, as pure functions; no device.

#include "backends/vulkan/vulkan_choices.h"
#include "backends/vulkan/vulkan_environment.h"
#include "backends/vulkan/vulkan_pipeline_description.h"
#include "core/renderer_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using ov::detail::MeshDrawParams;

// A record whose every float is its own word index + 1, so copied bytes can
// be traced to their source.
MeshDrawParams traced_params(float locals, float shadowed) {
    MeshDrawParams p;
    auto* words = reinterpret_cast<float*>(&p);
    // Every four-byte word is overwritten, whatever its member's type, so a test that depends on
    // terrain_normals has to set it after this call.
    for (std::size_t i = 0; i < sizeof(p) / sizeof(float); ++i) words[i] = static_cast<float>(i + 1);
    // The counts go in after the loop, which has just put traced values in these two words as
    // well.
    p.camera_position.w = locals;
    p.shadow.w = shadowed;
    return p;
}

// Takes byte offsets, half open and in multiples of 4, and turns them into float indices. An empty
// range passes, as when 16 lights end at 1264 and shadowed lights start there.
bool all_zero(const std::vector<float>& out, std::size_t from_byte, std::size_t to_byte) {
    for (std::size_t b = from_byte; b < to_byte; b += 4) {
        if (out[b / 4] != 0.0f) return false;
    }
    return true;
}

// Compares raw bytes rather than floats, so the NaN counts of one mesh case still match
// themselves. Zero bytes compare equal, which covers a case without lights.
bool copied(const std::vector<float>& out, std::size_t at_byte, const void* source, std::size_t bytes) {
    return std::memcmp(reinterpret_cast<const std::uint8_t*>(out.data()) + at_byte, source, bytes) == 0;
}

TEST(VulkanEnvironment, MeshLayoutSizesAndCounts) {
    struct Case {
        float locals;
        float shadowed;
        std::uint64_t size;
        int lights_written;
    };
    // The size ends after the last light in use. Lights of 64 bytes start at 240 and shadowed ones
    // of 384 bytes at 1264, so 3 lights give 240 + 192 = 432, while 2.7 shadowed ones count as 2
    // and give 1264 + 768 = 2032. Counts of 20 and 9 are capped at 16 and 4; -1, 0.4 and NaN count
    // as none.
    const Case cases[] = {{20, 0, 1264, 16},
                          {-1, 0, 240, 0},
                          {3, 0.4f, 432, 3},
                          {3, 2.7f, 2032, 3},
                          {std::nanf(""), std::nanf(""), 240, 0},
                          {16, 9, 2800, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locals);
        const MeshDrawParams p = traced_params(c.locals, c.shadowed);
        // Filled with -1 so that a word the layout leaves unwritten fails the zero checks.
        std::vector<float> out(ov::detail::environment_slot_bytes / 4, -1.0f);
        EXPECT_EQ(ov::detail::fill_mesh_environment(out.data(), p), c.size);
        EXPECT_TRUE(copied(out, 0, &p.light_colour, 16));
        EXPECT_TRUE(copied(out, 64, &p.pbr, 16));
        EXPECT_TRUE(copied(out, 144, &p.camera_position, 16));
        EXPECT_TRUE(copied(out, 160, &p.shadow, 16));
        EXPECT_TRUE(copied(out, 176, &p.shadow_matrix, 64));
        const std::size_t lights_end = 240 + 64 * static_cast<std::size_t>(c.lights_written);
        EXPECT_TRUE(copied(out, 240, p.locals, lights_end - 240));
        const int m = ov::record_light_count(c.shadowed, ov::max_shadowed_lights_3d);
        // With shadowed lights the unused light entries up to 1264 must be zero; without them the
        // zeros run to the end of the slot, beyond the returned size.
        EXPECT_TRUE(all_zero(out, lights_end, m > 0 ? 1264 : ov::detail::environment_slot_bytes));
        if (m > 0) {
            EXPECT_TRUE(copied(out, 1264, p.shadowed, 384 * static_cast<std::size_t>(m)));
            EXPECT_TRUE(all_zero(out, 1264 + 384 * static_cast<std::size_t>(m), ov::detail::environment_slot_bytes));
        }
    }
}

TEST(VulkanEnvironment, TerrainLayout) {
    MeshDrawParams p = traced_params(20, 2);
    p.terrain_normals = 0;
    std::vector<float> out(ov::detail::environment_slot_bytes / 4, -1.0f);
    // 2240 is 1472 plus two shadowed lights of 384 bytes, and 1472 is 448 plus room for sixteen
    // lights of 64.
    EXPECT_EQ(ov::detail::fill_terrain_environment(out.data(), p), 2240u);
    EXPECT_EQ(out[332 / 4], 0.0f) << "no normal array";
    EXPECT_EQ(out[348 / 4], 16.0f);
    EXPECT_TRUE(copied(out, 64, p.layers, 128));
    EXPECT_TRUE(copied(out, 192, p.average, 128));
    EXPECT_TRUE(copied(out, 320, &p.macro, 12));
    EXPECT_TRUE(copied(out, 336, &p.normal_rows[1], 12));
    EXPECT_TRUE(copied(out, 352, &p.shadow, 16));
    EXPECT_TRUE(copied(out, 368, &p.shadow_matrix, 64));
    EXPECT_TRUE(copied(out, 432, &p.pbr, 16));
    EXPECT_TRUE(copied(out, 448, p.locals, 1024));
    EXPECT_TRUE(copied(out, 1472, p.shadowed, 768));
    EXPECT_TRUE(all_zero(out, 2240, ov::detail::environment_slot_bytes));

    p = traced_params(3, 0);
    p.terrain_normals = 4;
    // Resets the buffer so zeros left by the first fill cannot stand in for ones the second has to
    // write.
    std::fill(out.begin(), out.end(), -1.0f);
    EXPECT_EQ(ov::detail::fill_terrain_environment(out.data(), p), 640u);
    // Four becomes 1: the word is a flag, not the value of terrain_normals.
    EXPECT_EQ(out[332 / 4], 1.0f);
    EXPECT_TRUE(all_zero(out, 640, ov::detail::environment_slot_bytes));
}

TEST(VulkanEnvironment, SlotsAreSharedOnlyWithTheLastEqualEnvironment) {
    std::vector<std::uint8_t> block(ov::detail::environment_block_bytes);
    ov::detail::EnvironmentSlots slots;
    std::string error;
    std::vector<std::uint8_t> a(ov::detail::environment_slot_bytes, 1);
    std::vector<std::uint8_t> b(ov::detail::environment_slot_bytes + 1, 2);
    std::uint32_t offset = 99;
    EXPECT_FALSE(slots.write(block.data(), b.data(), b.size(), offset, error));
    EXPECT_EQ(error, "Vulkan environment block is too large.");
    ASSERT_TRUE(slots.write(block.data(), a.data(), a.size(), offset, error)) << "exactly one slot";
    EXPECT_EQ(offset, 0u);
    ASSERT_TRUE(slots.write(block.data(), a.data(), a.size(), offset, error));
    EXPECT_EQ(offset, 0u) << "A, A share a slot";
    ASSERT_TRUE(slots.write(block.data(), b.data(), 64, offset, error));
    EXPECT_EQ(offset, 3072u);
    ASSERT_TRUE(slots.write(block.data(), a.data(), a.size(), offset, error));
    EXPECT_EQ(offset, 6144u) << "A, B, A take three";
    EXPECT_EQ(slots.used(), 3u);
    EXPECT_EQ(block[6144], 1);
    // These 32 bytes match the start of the last environment, so the length has to be part of the
    // comparison.
    ASSERT_TRUE(slots.write(block.data(), a.data(), 32, offset, error));
    EXPECT_EQ(offset, 9216u) << "equal bytes of another size are another environment";

    slots.reset();
    std::uint32_t word = 0;
    for (std::uint32_t i = 0; i < ov::detail::environment_slot_count; ++i) {
        // A new value each time keeps a write from sharing the previous slot, so the loop uses up
        // all 1024.
        word = i;
        ASSERT_TRUE(slots.write(block.data(), &word, sizeof(word), offset, error));
    }
    word = 77777;
    EXPECT_FALSE(slots.write(block.data(), &word, sizeof(word), offset, error)) << "the 1025th";
    EXPECT_EQ(error, "Vulkan environment block is full for this frame.");
    // The comparison with the last environment has to come before the check for room, and the
    // refused 77777 must not have replaced what is remembered as last.
    word = ov::detail::environment_slot_count - 1;
    EXPECT_TRUE(slots.write(block.data(), &word, sizeof(word), offset, error)) << "equal to the last still works";
    slots.reset();
    // Had the last environment survived the reset, this equal word would have returned the offset
    // of slot 1023.
    ASSERT_TRUE(slots.write(block.data(), &word, sizeof(word), offset, error));
    EXPECT_EQ(offset, 0u);
}

TEST(VulkanEnvironment, VariantIndexAndCulling) {
    struct Case {
        std::int32_t cull;
        std::int32_t blend;
        std::uint32_t index;
    };
    // The index is blend * 3 + cull, so cull 1 with blend 1 gives 4. A blend outside 0 to 2 counts
    // as 2 and a cull outside 0 to 2 as 0, so (0, 5) gives 6 and (-3, 1) gives 3.
    const Case cases[] = {{0, 0, 0}, {1, 1, 4}, {2, 2, 8}, {0, 5, 6}, {0, -1, 6}, {7, 0, 0}, {-3, 1, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(ov::detail::mesh_variant_index(c.cull, c.blend), c.index) << c.cull << " " << c.blend;
    }
    // The cull mode comes back out of the index as its remainder by 3: 3 gives back, 7 gives front
    // and 8 gives none.
    EXPECT_EQ(ov::detail::mesh_variant_cull(3), static_cast<VkCullModeFlags>(VK_CULL_MODE_BACK_BIT));
    EXPECT_EQ(ov::detail::mesh_variant_cull(7), static_cast<VkCullModeFlags>(VK_CULL_MODE_FRONT_BIT));
    EXPECT_EQ(ov::detail::mesh_variant_cull(8), static_cast<VkCullModeFlags>(VK_CULL_MODE_NONE));
}

TEST(VulkanEnvironment, MeshAndSkyPipelineDescriptions) {
    // Made-up handles are enough because the description only passes them on; two different values
    // show which layout went into which set.
    const auto texture = reinterpret_cast<VkDescriptorSetLayout>(std::uintptr_t{1});
    const auto environment = reinterpret_cast<VkDescriptorSetLayout>(std::uintptr_t{2});
    ov::detail::GraphicsPipelineRequest mesh;
    mesh.set_layout = texture;
    mesh.environment_layout = environment;
    mesh.depth_vertex = true;
    mesh.mesh_vertex = true;
    mesh.additive = true;
    const auto d = ov::detail::describe_graphics_pipeline(mesh);
    EXPECT_EQ(d.kind, ov::detail::PipelineKind::Mesh3D);
    const std::vector<VkDescriptorSetLayout> sets = {texture, texture, environment, texture, texture, texture};
    EXPECT_EQ(d.set_layouts, sets);
    ASSERT_EQ(d.push_ranges.size(), 2u);
    // The two ranges lie end to end and total 128 bytes, the least push constant space Vulkan
    // guarantees.
    EXPECT_EQ(d.push_ranges[0].size, 112u);
    EXPECT_EQ(d.push_ranges[1].offset, 112u);
    EXPECT_EQ(d.push_ranges[1].size, 16u);
    EXPECT_EQ(d.blend.srcColorBlendFactor, VK_BLEND_FACTOR_SRC_ALPHA);
    EXPECT_EQ(d.blend.dstColorBlendFactor, VK_BLEND_FACTOR_ONE);
    EXPECT_TRUE(d.depth_test);
    EXPECT_FALSE(d.depth_write);
    EXPECT_EQ(d.depth_compare, VK_COMPARE_OP_LESS);
    EXPECT_EQ(d.bindings.size(), 1u);
    EXPECT_EQ(d.attributes.size(), 6u);
    mesh.instanced = true;
    mesh.depth_write = true;
    const auto instanced = ov::detail::describe_graphics_pipeline(mesh);
    ASSERT_EQ(instanced.bindings.size(), 2u);
    EXPECT_EQ(instanced.bindings[1].inputRate, VK_VERTEX_INPUT_RATE_INSTANCE);
    // Five instance attributes follow the six of the vertex, the last at location 10 and byte 64
    // of the 80-byte stride.
    EXPECT_EQ(instanced.bindings[1].stride, 80u);
    EXPECT_EQ(instanced.attributes.size(), 11u);
    EXPECT_EQ(instanced.attributes.back().location, 10u);
    EXPECT_EQ(instanced.attributes.back().offset, 64u);
    EXPECT_TRUE(instanced.depth_write);

    ov::detail::GraphicsPipelineRequest sky;
    sky.environment_layout = environment;
    sky.sky = true;
    sky.depth_vertex = true;
    sky.depth_write = true;
    const auto s = ov::detail::describe_graphics_pipeline(sky);
    EXPECT_EQ(s.kind, ov::detail::PipelineKind::Sky);
    EXPECT_EQ(s.set_layouts, std::vector<VkDescriptorSetLayout>{environment});
    EXPECT_TRUE(s.push_ranges.empty());
    EXPECT_TRUE(s.bindings.empty());
    EXPECT_TRUE(s.depth_test);
    EXPECT_FALSE(s.depth_write) << "the sky never writes depth";
    // Less-or-equal lets the sky pass where its depth equals the stored one, which the strict
    // comparison of meshes would reject.
    EXPECT_EQ(s.depth_compare, VK_COMPARE_OP_LESS_OR_EQUAL);
}

} // namespace
