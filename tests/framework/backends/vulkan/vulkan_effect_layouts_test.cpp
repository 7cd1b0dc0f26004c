// The built-in program tables as the renderer looks them up: names and ids,
// parameters per setter, default blocks, value stores and the lighting
// storage sizes; push sizes, storage bindings and device limits against the
// fixed layouts. No device.

#include "backends/vulkan/vulkan_effect_layouts.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

namespace {

using ov::detail::EffectParameter;
using ov::detail::EffectProgram;
using ov::detail::EffectSetter;
using ov::detail::EffectStage;
using ov::detail::find_effect_parameter;
using ov::detail::find_effect_program;

// Checks the static tables that describe the built-in effect programs, and the arithmetic that
// fits them into fixed Vulkan layouts, by running tables of cases through the lookup and size
// functions. A program is found by name and stage or by id; its parameters are then found by name
// and setter, and each gives an offset and size within the program's EffectBlock. That block
// starts from the stored defaults, is changed by store_effect_parameter and has its first
// push_size bytes pushed. The small readers copy values out of the block with memcpy, because it
// holds raw bytes. The remaining tests cover light storage sizes, push-constant rounding, binding
// slots and device limits.
float float_at(const ov::detail::EffectBlock& block, std::uint32_t offset) {
    float value = 0.0f;
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

std::int32_t int_at(const ov::detail::EffectBlock& block, std::uint32_t offset) {
    std::int32_t value = 0;
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

TEST(VulkanEffectLayouts, NamesMapToTheFixedIdsPerStage) {
    // The misses each test one rule: a name counts only in its own stage, matching is exact in
    // case, spelling and length ("bloom" does not find "bloom-blur"), and an empty or null name
    // finds nothing instead of crashing.
    const struct {
        const char* name;
        EffectStage stage;
        std::uint32_t id; // 0: not found
    } cases[] = {
        {"light-cull", EffectStage::compute, 0x80000000u},
        {"lighting", EffectStage::fragment, 0x80000001u},
        {"vignette", EffectStage::fragment, 0x80000002u},
        {"bloom-bright", EffectStage::fragment, 0x80000003u},
        {"bloom-blur", EffectStage::fragment, 0x80000004u},
        {"bloom-composite", EffectStage::fragment, 0x80000005u},
        {"colour-adjust", EffectStage::fragment, 0x80000006u},
        {"chromatic-aberration", EffectStage::fragment, 0x80000007u},
        {"pixelate", EffectStage::fragment, 0x80000008u},
        {"radial-blur", EffectStage::fragment, 0x80000009u},
        {"heat-haze", EffectStage::fragment, 0x8000000Au},
        {"crt", EffectStage::fragment, 0x8000000Bu},
        {"dither", EffectStage::fragment, 0x8000000Cu},
        {"shockwave", EffectStage::fragment, 0x8000000Du},
        {"film-grain", EffectStage::fragment, 0x8000000Eu},
        {"light-cull", EffectStage::fragment, 0},
        {"lighting", EffectStage::compute, 0},
        {"Vignette", EffectStage::fragment, 0},
        {"color-adjust", EffectStage::fragment, 0},
        {"bloom", EffectStage::fragment, 0},
        {"", EffectStage::fragment, 0},
        {nullptr, EffectStage::fragment, 0},
        {nullptr, EffectStage::compute, 0},
    };
    for (const auto& c : cases) {
        const EffectProgram* program = find_effect_program(c.name, c.stage);
        // Streaming a null character pointer into the failure message is undefined, so a printable
        // text takes its place.
        const char* shown = c.name ? c.name : "(null)";
        if (c.id == 0) {
            EXPECT_EQ(program, nullptr) << shown;
            continue;
        }
        ASSERT_NE(program, nullptr) << shown;
        EXPECT_EQ(program->id, c.id) << shown;
        // Pointers are compared, so both lookups must return the same table entry and not merely
        // an equal copy.
        EXPECT_EQ(find_effect_program(c.id), program) << shown;
    }
}

TEST(VulkanEffectLayouts, IdsOutsideTheBuiltInRangeAreNoPrograms) {
    // The built-in ids run from 0x80000000 to 0x8000000E. The list takes the neighbours just
    // outside, 0x7FFFFFFF and 0x8000000F, together with small ids and the largest value, which
    // would index past the table if the range were not checked.
    for (const std::uint32_t id : {0u, 1u, 0x7FFFFFFFu, 0x8000000Fu, 0x80000010u, 0xFFFFFFFFu}) {
        EXPECT_EQ(find_effect_program(id), nullptr) << std::hex << id;
    }
}

TEST(VulkanEffectLayouts, OrdinalsFilesAndPushRanges) {
    // Fragment programs push from byte 64, behind the 64-byte projection, while the compute
    // program has no projection and starts at 0. Lighting, for example, fills bytes 64 to 95.
    // Ordinals do not follow the ids: the three bloom programs have ids 3 to 5 above the base but
    // ordinals 12 to 14.
    const struct {
        std::uint32_t id;
        int ordinal;
        const char* file;
        std::uint32_t push_offset;
        std::uint32_t push_size;
    } cases[] = {
        {0x80000000u, 0, "vulkan/vulkan_light_cull.comp.spv", 0, 20},
        {0x80000001u, 1, "vulkan/vulkan_lighting.frag.spv", 64, 32},
        {0x80000002u, 2, "vulkan/vulkan_vignette.frag.spv", 64, 12},
        {0x80000003u, 12, "vulkan/vulkan_bright_pass.frag.spv", 64, 4},
        {0x80000004u, 13, "vulkan/vulkan_blur.frag.spv", 64, 32},
        {0x80000005u, 14, "vulkan/vulkan_composite.frag.spv", 64, 4},
        {0x80000006u, 3, "vulkan/vulkan_colour_adjust.frag.spv", 64, 16},
        {0x80000007u, 4, "vulkan/vulkan_chromatic_aberration.frag.spv", 64, 4},
        {0x80000008u, 5, "vulkan/vulkan_pixelate.frag.spv", 64, 16},
        {0x80000009u, 6, "vulkan/vulkan_radial_blur.frag.spv", 64, 16},
        {0x8000000Au, 7, "vulkan/vulkan_heat_haze.frag.spv", 64, 12},
        {0x8000000Bu, 9, "vulkan/vulkan_crt.frag.spv", 64, 20},
        {0x8000000Cu, 10, "vulkan/vulkan_dither.frag.spv", 64, 16},
        {0x8000000Du, 8, "vulkan/vulkan_shockwave.frag.spv", 64, 20},
        {0x8000000Eu, 11, "vulkan/vulkan_film_grain.frag.spv", 64, 8},
    };
    for (const auto& c : cases) {
        const EffectProgram* program = find_effect_program(c.id);
        ASSERT_NE(program, nullptr) << std::hex << c.id;
        EXPECT_EQ(program->ordinal, c.ordinal) << program->name;
        EXPECT_EQ(program->file, c.file) << program->name;
        EXPECT_EQ(program->push_offset, c.push_offset) << program->name;
        EXPECT_EQ(program->push_size, c.push_size) << program->name;
        // Every parameter lies inside the block it is pushed with.
        for (const EffectParameter& parameter : program->parameters) {
            // Lighting's lightHeight is the tight case: offset 28 plus size 4 is exactly the push
            // size of 32.
            EXPECT_LE(parameter.offset + parameter.size, program->push_size) << program->name << " " << parameter.name;
        }
    }
}

TEST(VulkanEffectLayouts, ParametersMatchPerSetter) {
    using enum EffectSetter;
    // Offsets count from the start of the program's own block, not of the push range: pixelSize of
    // pixelate is at 8 here and is pushed at 64 + 8 = 72. A size of 0 marks a name that is
    // accepted but has no storage, as with "source" on colour-adjust.
    const struct {
        std::uint32_t id;
        const char* name;
        EffectSetter setter;
        int offset; // -1: no such parameter for that setter
        std::uint32_t size;
    } cases[] = {
        {0x80000000u, "screenSize", int2, 0, 8},
        {0x80000000u, "tileCount", int2, 8, 8},
        {0x80000000u, "lightCount", int1, 16, 4},
        {0x80000000u, "lightCount", float1, -1, 0},
        {0x80000001u, "tileCount", int2, 0, 8},
        {0x80000001u, "tileCount", int1, -1, 0},
        {0x80000001u, "tileCount", float2, -1, 0},
        {0x80000001u, "shadowLightCount", int1, 12, 4},
        {0x80000001u, "ambient", float1, 16, 4},
        {0x80000001u, "ambient", int1, -1, 0},
        {0x80000001u, "flipVertical", int1, 20, 4},
        {0x80000001u, "useNormals", int1, 24, 4},
        {0x80000001u, "lightHeight", float1, 28, 4},
        {0x80000002u, "softness", float1, 4, 4},
        {0x80000002u, "intensity", float1, 8, 4},
        {0x80000006u, "exposure", float1, 12, 4},
        {0x80000006u, "source", int1, 0, 0},
        {0x80000006u, "source", float1, -1, 0},
        {0x80000008u, "pixelSize", float1, 8, 8},
        {0x80000008u, "pixelSize", float2, -1, 0},
        {0x80000008u, "resolution", float2, 0, 8},
        {0x80000009u, "samples", int1, 12, 4},
        {0x8000000Bu, "pixelSize", float1, 8, 4},
        {0x8000000Bu, "curvature", float1, 16, 4},
        {0x8000000Cu, "levels", float1, 12, 4},
        {0x8000000Du, "strength", float1, 16, 4},
        {0x8000000Eu, "time", float1, 4, 4},
        {0x80000003u, "threshold", float1, 0, 4},
        {0x80000003u, "source", int1, -1, 0},
        {0x80000004u, "direction", float2, 8, 8},
        {0x80000004u, "premultipliedSource", int1, 20, 4},
        {0x80000004u, "opacity", float1, 24, 4},
        {0x80000004u, "premultipliedOutput", int1, 28, 4},
        {0x80000005u, "intensity", float1, 0, 4},
        {0x80000005u, "bloomTex", int1, -1, 0},
        {0x80000002u, "uProjection", float1, -1, 0},
        {0x80000002u, nullptr, float1, -1, 0},
    };
    for (const auto& c : cases) {
        const EffectProgram* program = find_effect_program(c.id);
        ASSERT_NE(program, nullptr);
        const char* shown = c.name ? c.name : "(null)";
        // The setter is part of the key: "lightCount" is found through int1 but not through
        // float1. A name alone must not match, or float bits would be written where the shader
        // reads an integer.
        const EffectParameter* parameter = find_effect_parameter(*program, c.name, c.setter);
        // Misses are handled before the cast below, which would turn -1 into 4294967295.
        if (c.offset < 0) {
            EXPECT_EQ(parameter, nullptr) << program->name << " " << shown;
            continue;
        }
        ASSERT_NE(parameter, nullptr) << program->name << " " << shown;
        EXPECT_EQ(parameter->offset, static_cast<std::uint32_t>(c.offset)) << program->name << " " << shown;
        EXPECT_EQ(parameter->size, c.size) << program->name << " " << shown;
    }
}

TEST(VulkanEffectLayouts, UnknownNamesAreAcceptedOnlyWhereTheProgramSaysSo) {
    using enum EffectSetter;
    // An empty accepted_by means that unknown names are refused whichever setter is used. Where a
    // setter is given, only that one tolerates them: int1 for lighting, float1 for vignette. The
    // compute program is the single entry whose writes do not make it current.
    const struct {
        std::uint32_t id;
        std::optional<EffectSetter> accepted_by;
        bool writes_make_current;
    } cases[] = {
        {0x80000000u, std::nullopt, false}, {0x80000001u, int1, true},         {0x80000002u, float1, true},
        {0x80000003u, std::nullopt, true},  {0x80000004u, std::nullopt, true}, {0x80000005u, std::nullopt, true},
        {0x80000006u, float1, true},        {0x80000007u, std::nullopt, true}, {0x80000008u, std::nullopt, true},
        {0x80000009u, float1, true},        {0x8000000Au, float1, true},       {0x8000000Bu, float1, true},
        {0x8000000Cu, float1, true},        {0x8000000Du, float1, true},       {0x8000000Eu, float1, true},
    };
    for (const auto& c : cases) {
        const EffectProgram* program = find_effect_program(c.id);
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(program->unknown_names_accepted_by, c.accepted_by) << program->name;
        EXPECT_EQ(program->writes_make_current, c.writes_make_current) << program->name;
    }
}

TEST(VulkanEffectLayouts, DefaultBlocksHoldTheStoredDefaults) {
    // Each offset is listed under the type it is stored as, since the check reads raw bytes.
    // Radial-blur shows both: floats at 0, 4 and 8, then the integer 8 at offset 12.
    const struct {
        std::uint32_t id;
        std::vector<std::pair<std::uint32_t, float>> floats;
        std::vector<std::pair<std::uint32_t, std::int32_t>> ints;
    } cases[] = {
        {0x80000000u, {}, {{0, 0}, {4, 0}, {8, 0}, {12, 0}, {16, 0}}},
        {0x80000001u, {{16, 0.0f}, {28, 64.0f}}, {{0, 0}, {4, 0}, {8, 0}, {12, 0}, {20, 0}, {24, 0}}},
        {0x80000002u, {{0, 0.0f}, {4, 0.0f}, {8, 0.0f}}, {}},
        {0x80000006u, {{0, 0.0f}, {4, 1.0f}, {8, 1.0f}, {12, 0.0f}}, {}},
        {0x80000007u, {{0, 0.0f}}, {}},
        {0x80000008u, {{0, 0.0f}, {4, 0.0f}, {8, 8.0f}, {12, 8.0f}}, {}},
        {0x80000009u, {{0, 0.5f}, {4, 0.5f}, {8, 0.25f}}, {{12, 8}}},
        {0x8000000Au, {{0, 0.008f}, {4, 24.0f}, {8, 0.0f}}, {}},
        {0x8000000Du, {{0, 0.5f}, {4, 0.5f}, {8, 0.25f}, {12, 0.08f}, {16, 0.025f}}, {}},
        {0x8000000Bu, {{0, 0.0f}, {4, 0.0f}, {8, 4.0f}, {12, 0.35f}, {16, 0.18f}}, {}},
        {0x8000000Cu, {{8, 1.0f}, {12, 4.0f}}, {}},
        {0x8000000Eu, {{0, 0.08f}, {4, 0.0f}}, {}},
        {0x80000003u, {{0, 0.0f}}, {}},
        {0x80000004u, {{0, 0.0f}, {8, 0.0f}, {16, 0.0f}, {24, 1.0f}}, {{20, 0}, {28, 0}}},
        {0x80000005u, {{0, 0.0f}}, {}},
    };
    for (const auto& c : cases) {
        const EffectProgram* program = find_effect_program(c.id);
        ASSERT_NE(program, nullptr);
        const ov::detail::EffectBlock block = ov::detail::default_effect_block(*program);
        for (const auto& [offset, value] : c.floats) {
            // Exact equality is right here: the defaults are stored constants that are copied, not
            // computed, so even 0.08f must come back bit for bit.
            EXPECT_EQ(float_at(block, offset), value) << program->name << " @" << offset;
        }
        for (const auto& [offset, value] : c.ints) {
            EXPECT_EQ(int_at(block, offset), value) << program->name << " @" << offset;
        }
        // Nothing past the program's own block.
        for (std::size_t at = program->push_size; at < block.size(); ++at) {
            EXPECT_EQ(block[at], std::byte{0}) << program->name << " @" << at;
        }
    }
}

TEST(VulkanEffectLayouts, StoresFillTheParameterOrRefuse) {
    const EffectProgram& pixelate = *find_effect_program(0x80000008u);
    const EffectProgram& blur = *find_effect_program(0x80000004u);
    const EffectProgram& colour_adjust = *find_effect_program(0x80000006u);
    // One block serves the parameters of three programs below. That works because a store looks
    // only at the parameter's offset and size and at the bytes it is given, not at which program
    // the block was made for.
    ov::detail::EffectBlock block = ov::detail::default_effect_block(pixelate);
    const float four = 4.0f;
    const float pair[2] = {3.0f, 5.0f};

    // One float into the vec2 "pixelSize" writes both halves.
    ASSERT_TRUE(ov::detail::store_effect_parameter(*find_effect_parameter(pixelate, "pixelSize", EffectSetter::float1),
                                                   block, std::as_bytes(std::span(&four, 1))));
    EXPECT_EQ(float_at(block, 8), 4.0f);
    EXPECT_EQ(float_at(block, 12), 4.0f);

    const EffectParameter& direction = *find_effect_parameter(blur, "direction", EffectSetter::float2);
    // Here the value is as wide as the parameter, so the two halves are stored as they are,
    // replacing both 4.0 values.
    ASSERT_TRUE(ov::detail::store_effect_parameter(direction, block, std::as_bytes(std::span(pair))));
    EXPECT_EQ(float_at(block, 8), 3.0f);
    EXPECT_EQ(float_at(block, 12), 5.0f);

    // A value wider than its parameter, or a block too small, writes nothing.
    const EffectParameter& radius = *find_effect_parameter(blur, "radius", EffectSetter::float1);
    const ov::detail::EffectBlock before = block;
    // Eight bytes offered to a 4-byte parameter. Writing them all would overrun into
    // premultipliedSource, the next parameter at offset 20.
    EXPECT_FALSE(ov::detail::store_effect_parameter(radius, block, std::as_bytes(std::span(pair))));
    // Radius takes bytes 16 to 19, so a block cut to 18 bytes contains only half of it. The store
    // must refuse outright and not write the part that fits.
    EXPECT_FALSE(
        ov::detail::store_effect_parameter(radius, std::span(block).first(18), std::as_bytes(std::span(&four, 1))));
    // An empty value has nothing to repeat, so it is refused and not taken as zero.
    EXPECT_FALSE(ov::detail::store_effect_parameter(radius, block, {}));
    EXPECT_EQ(block, before);

    // "source" on colour-adjust is accepted and stored nowhere.
    EXPECT_TRUE(ov::detail::store_effect_parameter(*find_effect_parameter(colour_adjust, "source", EffectSetter::int1),
                                                   block, std::as_bytes(std::span(&four, 1))));
    EXPECT_EQ(block, before);
}

TEST(VulkanEffectLayouts, LightStorageSizesFollowTheSharedLayout) {
    // The four sizes are 32 bytes per light, 4 per tile, 128 per tile and a fixed 28. With 10
    // lights and 12 tiles that is 320, 48, 1536 and 28. A count of zero is sized as one, so that
    // no buffer is empty. The last row needs 64-bit arithmetic: 0xFFFFFFFF * 32 is far beyond 32
    // bits.
    const struct {
        std::uint32_t lights;
        std::uint32_t tiles;
        std::array<std::uint64_t, 4> sizes;
    } cases[] = {
        {1, 1, {32, 4, 128, 28}},
        {10, 12, {320, 48, 12 * 128, 28}},
        {0, 0, {32, 4, 128, 28}},
        {0xFFFFFFFFu, 0xFFFFFFFFu, {0xFFFFFFFFull * 32, 0xFFFFFFFFull * 4, 0xFFFFFFFFull * 128, 28}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ov::detail::light_storage_sizes(c.lights, c.tiles), c.sizes) << c.lights << " lights " << c.tiles;
    }
}

TEST(VulkanProgramLimits, PushSizesRoundToWordsAndFitTheDeviceLimit) {
    constexpr std::uint32_t lavapipe = 128;
    // Sizes round up to a multiple of four before they are compared. For graphics the projection
    // is added: 64 + 64 = 128 just fits, while 65 becomes 68 and 68 + 64 = 132 does not. Compute
    // has the full 128 bytes, so 128 fits and 129, rounded to 132, does not. The last two rows
    // would overflow 32 bits when rounded and are held at the largest multiple of four.
    const struct {
        std::uint64_t bytes;
        std::uint32_t rounded;
        bool graphics_fits; // after the 64-byte projection
        bool compute_fits;
    } cases[] = {
        {0, 0, true, true},
        {1, 4, true, true},
        {4, 4, true, true},
        {6, 8, true, true},
        {64, 64, true, true},
        {65, 68, false, true}, // a mat4 and a float: too much after the projection
        {68, 68, false, true},
        {128, 128, false, true},
        {129, 132, false, false},
        {0xFFFFFFFFull, 0xFFFFFFFCu, false, false},
        {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFCu, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ov::detail::push_range_bytes(c.bytes), c.rounded) << c.bytes;
        EXPECT_EQ(ov::detail::graphics_push_fits(c.bytes, lavapipe), c.graphics_fits) << c.bytes;
        EXPECT_EQ(ov::detail::compute_push_fits(c.bytes, lavapipe), c.compute_fits) << c.bytes;
    }
    // The limit is the device's and not a fixed 128: with 256 bytes available, 192 plus the
    // 64-byte projection fits exactly.
    EXPECT_TRUE(ov::detail::graphics_push_fits(192, 256));
}

TEST(VulkanProgramLimits, StorageBindingsOutsideTheLayoutsHaveNoSlot) {
    // Buffers keep their binding numbers 0 to 7 and images are moved up by eight, so image 0
    // becomes binding 8 and image 7 becomes 15. Light slots are the binding minus two: 2 gives
    // slot 0 and 5 gives slot 3. The largest value checks that adding eight cannot wrap round into
    // the valid range.
    const struct {
        std::uint32_t binding;
        std::optional<std::uint32_t> buffer;
        std::optional<std::uint32_t> image;
        std::optional<std::uint32_t> light_slot;
    } cases[] = {
        {0, 0u, 8u, std::nullopt},
        {1, 1u, 9u, std::nullopt},
        {2, 2u, 10u, 0u},
        {5, 5u, 13u, 3u},
        {6, 6u, 14u, std::nullopt},
        {7, 7u, 15u, std::nullopt},
        {8, std::nullopt, std::nullopt, std::nullopt},  // would land on a storage-image binding
        {16, std::nullopt, std::nullopt, std::nullopt}, // beyond the layout
        {0xFFFFFFFFu, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ov::detail::compute_buffer_binding(c.binding), c.buffer) << c.binding;
        EXPECT_EQ(ov::detail::compute_image_binding(c.binding), c.image) << c.binding;
        EXPECT_EQ(ov::detail::light_storage_slot(c.binding), c.light_slot) << c.binding;
    }
}

TEST(VulkanProgramLimits, DeviceLimitsBelowTheFixedLayoutsAreNamed) {
    // Starts from zeroed limits, so a limit that the function checks and this list leaves out
    // would count as unmet and fail the first expectation. Whoever adds a checked limit has to add
    // it here too.
    VkPhysicalDeviceLimits lavapipe{};
    lavapipe.maxPushConstantsSize = 128;
    lavapipe.maxBoundDescriptorSets = 8;
    lavapipe.maxPerStageDescriptorSamplers = 32;
    lavapipe.maxPerStageDescriptorStorageBuffers = 32;
    lavapipe.maxPerStageDescriptorSampledImages = 128;
    lavapipe.maxPerStageDescriptorStorageImages = 64;
    EXPECT_EQ(ov::detail::unmet_device_limit(lavapipe), "");

    // The smallest values Vulkan guarantees where they fall short.
    const struct {
        const char* what;
        void (*lower)(VkPhysicalDeviceLimits&);
        const char* message;
    } cases[] = {
        {"push bytes", [](VkPhysicalDeviceLimits& l) { l.maxPushConstantsSize = 124; },
         "The Vulkan device allows too few push-constant bytes for the built-in pipelines."},
        {"sets", [](VkPhysicalDeviceLimits& l) { l.maxBoundDescriptorSets = 4; },
         "The Vulkan device allows too few descriptor sets per pipeline."},
        {"storage buffers", [](VkPhysicalDeviceLimits& l) { l.maxPerStageDescriptorStorageBuffers = 4; },
         "The Vulkan device allows too few storage buffers per shader stage."},
        {"storage images", [](VkPhysicalDeviceLimits& l) { l.maxPerStageDescriptorStorageImages = 4; },
         "The Vulkan device allows too few storage images per shader stage."},
        {"sampled images", [](VkPhysicalDeviceLimits& l) { l.maxPerStageDescriptorSampledImages = 8; },
         "The Vulkan device allows too few sampled images per shader stage."},
        {"samplers", [](VkPhysicalDeviceLimits& l) { l.maxPerStageDescriptorSamplers = 8; },
         "The Vulkan device allows too few sampled images per shader stage."},
    };
    for (const auto& c : cases) {
        // A fresh copy for each row keeps the limits lowered by earlier rows from hiding the one
        // under test.
        VkPhysicalDeviceLimits limits = lavapipe;
        c.lower(limits);
        EXPECT_EQ(ov::detail::unmet_device_limit(limits), c.message) << c.what;
    }
}

} // namespace
