// Look-ups over the built-in program tables and the parameter-block writes.

#include "backends/vulkan/vulkan_effect_layouts.h"

#include "backends/vulkan/vulkan_pipeline_description.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ov::detail {
namespace {

// Writes each 4-byte component as the type the block declares, because the table keeps all
// defaults as floats. For radial-blur's "samples", 8.0f becomes the integer 8 at byte 12; copying
// the float's bits instead would give the shader a huge number. A parameter of type none has size
// 0, so the loop writes nothing. The place is not checked against the block, so table offsets must
// stay inside it, and a size above 8 would read past the two defaults.
void store_defaults(const EffectParameter& parameter, std::span<std::byte> block) {
    const bool integer = parameter.type == EffectValueType::i32 || parameter.type == EffectValueType::ivec2;
    const std::uint32_t components = parameter.size / 4;
    for (std::uint32_t i = 0; i < components; ++i) {
        std::byte* at = block.data() + parameter.offset + i * 4;
        if (integer) {
            const auto value = static_cast<std::int32_t>(std::lround(parameter.defaults[i]));
            std::memcpy(at, &value, sizeof value);
        } else {
            std::memcpy(at, &parameter.defaults[i], sizeof(float));
        }
    }
}

// The id look-up indexes the table.
constexpr bool ids_follow_table_order() {
    for (std::size_t i = 0; i < std::size(effect_programs); ++i) {
        if (effect_programs[i].id != light_cull_program_id + i) return false;
    }
    // The length must match too: 0x8000000E - 0x80000000 + 1 is 15 entries. Adding a program means
    // moving last_builtin_effect_id as well, or the build stops here.
    return std::size(effect_programs) == last_builtin_effect_id - light_cull_program_id + 1;
}
static_assert(ids_follow_table_order());
static_assert(effect_projection_bytes == projection_push_bytes);

// The largest fixed push range: the mesh pipelines' vertex bytes 0..112 and
// fragment bytes 112..128.
constexpr std::uint32_t mesh_push_end = 128;
// The mesh pipelines bind sets 0 to 5.
constexpr std::uint32_t most_bound_sets = 6;
// The lighting fragment stage samples its batch texture and eight more.
constexpr std::uint32_t lighting_sampled_images = 1 + lighting_extra_textures;

// Takes the furthest push byte any built-in pipeline reaches. The longest effects, lighting and
// bloom-blur, end at 64 + 32 = 96, so the mesh range of 128 decides until some effect block grows
// past 64 bytes.
constexpr std::uint32_t largest_builtin_push_end() {
    std::uint32_t end = mesh_push_end;
    for (const EffectProgram& program : effect_programs) end = std::max(end, program.push_offset + program.push_size);
    return end;
}

// The largest multiple of 4 that fits in 32 bits.
constexpr std::uint32_t largest_push_range = 0xFFFFFFFCu;

} // namespace

const EffectProgram* find_effect_program(const char* name, EffectStage stage) {
    // Must come before the search, since comparing a string_view with a null char pointer is
    // undefined.
    if (!name) return nullptr;
    const auto found = std::find_if(std::begin(effect_programs), std::end(effect_programs),
                                    [&](const EffectProgram& p) { return p.stage == stage && p.name == name; });
    return found == std::end(effect_programs) ? nullptr : &*found;
}

const EffectProgram* find_effect_program(std::uint32_t id) {
    // The range test keeps the subtraction below from wrapping or running past the table. Id
    // 0x80000003 gives index 3, bloom-bright, which holds only while the table stays in id order.
    if (id < light_cull_program_id || id > last_builtin_effect_id) return nullptr;
    return &effect_programs[id - light_cull_program_id];
}

// An entry of type none is returned like any other, so colour-adjust's "source" counts as found
// and store_effect_parameter then accepts its value without storing it.
const EffectParameter* find_effect_parameter(const EffectProgram& program, const char* name, EffectSetter setter) {
    if (!name) return nullptr;
    const auto found = std::find_if(program.parameters.begin(), program.parameters.end(),
                                    [&](const EffectParameter& p) { return p.setter == setter && p.name == name; });
    return found == program.parameters.end() ? nullptr : &*found;
}

EffectBlock default_effect_block(const EffectProgram& program) {
    EffectBlock block{};
    for (const EffectParameter& parameter : program.parameters) store_defaults(parameter, block);
    return block;
}

bool store_effect_parameter(const EffectParameter& parameter, std::span<std::byte> block,
                            std::span<const std::byte> value) {
    // Tested before the sizes: such a parameter has size 0, so any real value would otherwise be
    // refused as too wide.
    if (parameter.type == EffectValueType::none) return true;
    // The empty test also guards the remainder against division by zero. A 4-byte value suits a
    // size of 4 or 8, while 8 bytes into 4, or 3 into 8, is refused.
    if (value.empty() || value.size() > parameter.size || parameter.size % value.size() != 0) return false;
    // Comparing with the room left after the offset, rather than adding offset and size, keeps the
    // test free of 32-bit overflow.
    if (parameter.offset > block.size() || parameter.size > block.size() - parameter.offset) return false;
    // Repeats the value until the parameter is full: pixelate's "pixelSize" has size 8 at offset
    // 8, so one float lands at bytes 8 and 12.
    for (std::size_t at = 0; at < parameter.size; at += value.size()) {
        std::memcpy(block.data() + parameter.offset + at, value.data(), value.size());
    }
    return true;
}

std::array<std::uint64_t, OV_LIGHT_STORAGE_BUFFER_COUNT> light_storage_sizes(std::uint32_t lights,
                                                                             std::uint32_t tiles) {
    // Held in 64 bits so that the products below are not cut to 32 bits for large counts.
    const std::uint64_t light_slots = std::max(lights, 1u);
    const std::uint64_t tile_slots = std::max(tiles, 1u);
    return {light_slots * OV_LIGHT_STRIDE, tile_slots * OV_LIGHT_TILE_COUNT_STRIDE,
            tile_slots * OV_LIGHT_TILE_CAPACITY * OV_LIGHT_TILE_INDEX_STRIDE, OV_LIGHT_GRID_SIZE};
}

std::uint32_t push_range_bytes(std::uint64_t bytes) {
    // Capping first keeps the + 3 from wrapping and the result within 32 bits. Below the cap, 13
    // becomes 16, 16 stays 16 and 0 stays 0.
    if (bytes >= largest_push_range) return largest_push_range;
    return static_cast<std::uint32_t>((bytes + 3) & ~std::uint64_t{3});
}

bool graphics_push_fits(std::uint64_t uniform_bytes, std::uint32_t max_push_constants_size) {
    // The sum is made in 64 bits because 64 + 0xFFFFFFFC would wrap to 60 in 32 bits and seem to
    // fit. With a limit of 128, 61 bytes round to 64 and fit; 65 round to 68 and do not.
    return std::uint64_t{effect_block_push_offset} + push_range_bytes(uniform_bytes) <= max_push_constants_size;
}

bool compute_push_fits(std::uint64_t push_bytes, std::uint32_t max_push_constants_size) {
    return push_range_bytes(push_bytes) <= max_push_constants_size;
}

std::optional<std::uint32_t> compute_buffer_binding(std::uint32_t binding) {
    if (binding >= compute_storage_buffer_slots) return std::nullopt;
    return binding;
}

std::optional<std::uint32_t> compute_image_binding(std::uint32_t binding) {
    if (binding >= compute_storage_image_slots) return std::nullopt;
    // Images follow the buffer slots in the same set, so image binding 2 becomes layout binding
    // 10.
    return compute_storage_buffer_slots + binding;
}

std::optional<std::uint32_t> light_storage_slot(std::uint32_t binding) {
    if (binding < OV_LIGHT_STORAGE_FIRST_BINDING ||
        binding - OV_LIGHT_STORAGE_FIRST_BINDING >= OV_LIGHT_STORAGE_BUFFER_COUNT) {
        return std::nullopt;
    }
    // Binding 3 gives slot 1, the same order in which light_storage_sizes lists its sizes.
    return binding - OV_LIGHT_STORAGE_FIRST_BINDING;
}

std::string unmet_device_limit(const VkPhysicalDeviceLimits& limits) {
    if (limits.maxPushConstantsSize < largest_builtin_push_end()) {
        return "The Vulkan device allows too few push-constant bytes for the built-in pipelines.";
    }
    if (limits.maxBoundDescriptorSets < most_bound_sets) {
        return "The Vulkan device allows too few descriptor sets per pipeline.";
    }
    // The eight compute slots are the larger need; the lighting set holds only four storage
    // buffers.
    if (limits.maxPerStageDescriptorStorageBuffers < compute_storage_buffer_slots) {
        return "The Vulkan device allows too few storage buffers per shader stage.";
    }
    if (limits.maxPerStageDescriptorStorageImages < compute_storage_image_slots) {
        return "The Vulkan device allows too few storage images per shader stage.";
    }
    // Vulkan limits images and samplers separately, so the lighting stage's nine textures must fit
    // under both.
    if (limits.maxPerStageDescriptorSampledImages < lighting_sampled_images ||
        limits.maxPerStageDescriptorSamplers < lighting_sampled_images) {
        return "The Vulkan device allows too few sampled images per shader stage.";
    }
    return {};
}

} // namespace ov::detail
