#pragma once
// The Vulkan back end's fifteen built-in programs as data: fixed ids, the
// names create_shader and create_compute_shader know them by, their SPIR-V
// files, push-constant layouts, descriptor sets and named parameters with
// defaults and byte offsets. The GLSL sources under data/shaders/vulkan
// declare the same blocks; a reflection test holds the two together. Also the
// byte layout of the tiled lighting's four storage buffers, and the checks of
// program push sizes, storage bindings and device limits against the fixed
// layouts. Keep no state; any thread.

#include "backends/vulkan/vulkan_light_storage_layout.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ov::detail {

inline constexpr std::uint32_t light_cull_program_id = 0x80000000u;
inline constexpr std::uint32_t first_builtin_effect_id = 0x80000001u;
inline constexpr std::uint32_t last_builtin_effect_id = 0x8000000Eu;

// Every effect's vertex stage takes a 64-byte projection at push offset 0;
// the fragment parameter block follows it.
inline constexpr std::uint32_t effect_projection_bytes = 64;
inline constexpr std::uint32_t effect_block_push_offset = effect_projection_bytes;
inline constexpr std::uint32_t largest_effect_block_bytes = 32;
// The lighting effect samples its batch texture and this many more.
inline constexpr std::uint32_t lighting_extra_textures = 8;

enum class EffectStage : std::uint8_t { fragment, compute };

// The set_shader_* call that writes a parameter.
enum class EffectSetter : std::uint8_t { int1, int2, float1, float2 };

// How the parameter sits in the block. A float1 setter on a vec2 parameter
// writes its one value into both floats; `none` is accepted and not stored.
enum class EffectValueType : std::uint8_t { i32, ivec2, f32, vec2, none };

// The descriptor sets a program's pipeline layout holds.
enum class EffectDescriptors : std::uint8_t {
    batch_texture, // set 0: texture_layout, the batch texture's own set
    lighting,      // set 0: lighting_layout (0 one image, 1 eight); set 1: storage_layout
    composite,     // set 0: composite_layout (0 the batch texture, 1 the glow)
    storage,       // set 0: storage_layout (four storage buffers)
};

// Which projection slot "uProjection" writes and the draw pushes.
enum class EffectProjection : std::uint8_t { none, lighting, vignette, shared };

struct EffectParameter {
    std::string_view name;
    EffectSetter setter;
    EffectValueType type;
    std::uint32_t offset; // in the parameter block; the push offset adds push_offset
    std::uint32_t size;
    std::array<float, 2> defaults; // converted to i32 for the integer types
};

struct EffectProgram {
    std::uint32_t id;
    std::string_view name;
    std::string_view file; // relative to the shader root
    int ordinal;           // the renderer's effect number; 0 for light-cull
    EffectStage stage;
    std::uint32_t push_offset;
    std::uint32_t push_size;
    EffectDescriptors descriptors;
    EffectProjection projection;
    bool premultiplied_source; // colour source factor one instead of source alpha
    // The setter through which a name the program lacks is a no-op that still
    // succeeds; none when such a name fails.
    std::optional<EffectSetter> unknown_names_accepted_by;
    bool writes_make_current; // false for light-cull
    std::span<const EffectParameter> parameters;
};

namespace effect_tables {

using enum EffectSetter;
using enum EffectValueType;

inline constexpr EffectParameter light_cull[] = {
    {"screenSize", int2, ivec2, 0, 8, {0, 0}},
    {"tileCount", int2, ivec2, 8, 8, {0, 0}},
    {"lightCount", int1, i32, 16, 4, {0, 0}},
};
inline constexpr EffectParameter lighting[] = {
    {"tileCount", int2, ivec2, 0, 8, {0, 0}},        {"lightCount", int1, i32, 8, 4, {0, 0}},
    {"shadowLightCount", int1, i32, 12, 4, {0, 0}},  {"ambient", float1, f32, 16, 4, {0, 0}},
    {"flipVertical", int1, i32, 20, 4, {0, 0}},      {"useNormals", int1, i32, 24, 4, {0, 0}},
    {"lightHeight", float1, f32, 28, 4, {64.0f, 0}},
};
inline constexpr EffectParameter vignette[] = {
    {"radius", float1, f32, 0, 4, {0, 0}},
    {"softness", float1, f32, 4, 4, {0, 0}},
    {"intensity", float1, f32, 8, 4, {0, 0}},
};
inline constexpr EffectParameter colour_adjust[] = {
    {"brightness", float1, f32, 0, 4, {0, 0}},    {"contrast", float1, f32, 4, 4, {1.0f, 0}},
    {"saturation", float1, f32, 8, 4, {1.0f, 0}}, {"exposure", float1, f32, 12, 4, {0, 0}},
    {"source", int1, none, 0, 0, {0, 0}},
};
inline constexpr EffectParameter chromatic_aberration[] = {
    {"strength", float1, f32, 0, 4, {0, 0}},
};
inline constexpr EffectParameter pixelate[] = {
    {"resolution", float2, vec2, 0, 8, {0, 0}},
    {"pixelSize", float1, vec2, 8, 8, {8.0f, 8.0f}},
};
inline constexpr EffectParameter radial_blur[] = {
    {"centre", float2, vec2, 0, 8, {0.5f, 0.5f}},
    {"strength", float1, f32, 8, 4, {0.25f, 0}},
    {"samples", int1, i32, 12, 4, {8.0f, 0}},
};
inline constexpr EffectParameter heat_haze[] = {
    {"strength", float1, f32, 0, 4, {0.008f, 0}},
    {"frequency", float1, f32, 4, 4, {24.0f, 0}},
    {"time", float1, f32, 8, 4, {0, 0}},
};
inline constexpr EffectParameter shockwave[] = {
    {"centre", float2, vec2, 0, 8, {0.5f, 0.5f}},
    {"radius", float1, f32, 8, 4, {0.25f, 0}},
    {"width", float1, f32, 12, 4, {0.08f, 0}},
    {"strength", float1, f32, 16, 4, {0.025f, 0}},
};
inline constexpr EffectParameter crt[] = {
    {"resolution", float2, vec2, 0, 8, {0, 0}},
    {"pixelSize", float1, f32, 8, 4, {4.0f, 0}},
    {"scanlineStrength", float1, f32, 12, 4, {0.35f, 0}},
    {"curvature", float1, f32, 16, 4, {0.18f, 0}},
};
inline constexpr EffectParameter dither[] = {
    {"resolution", float2, vec2, 0, 8, {0, 0}},
    {"pixelSize", float1, f32, 8, 4, {1.0f, 0}},
    {"levels", float1, f32, 12, 4, {4.0f, 0}},
};
inline constexpr EffectParameter film_grain[] = {
    {"strength", float1, f32, 0, 4, {0.08f, 0}},
    {"time", float1, f32, 4, 4, {0, 0}},
};
inline constexpr EffectParameter bloom_bright[] = {
    {"threshold", float1, f32, 0, 4, {0, 0}},
};
inline constexpr EffectParameter bloom_blur[] = {
    {"texel", float2, vec2, 0, 8, {0, 0}},      {"direction", float2, vec2, 8, 8, {0, 0}},
    {"radius", float1, f32, 16, 4, {0, 0}},     {"premultipliedSource", int1, i32, 20, 4, {0, 0}},
    {"opacity", float1, f32, 24, 4, {1.0f, 0}}, {"premultipliedOutput", int1, i32, 28, 4, {0, 0}},
};
inline constexpr EffectParameter bloom_composite[] = {
    {"intensity", float1, f32, 0, 4, {0, 0}},
};

} // namespace effect_tables

// In id order: light-cull first, then 0x80000001..0x8000000E.
inline constexpr EffectProgram effect_programs[] = {
    {light_cull_program_id, "light-cull", "vulkan/vulkan_light_cull.comp.spv", 0, EffectStage::compute, 0, 20,
     EffectDescriptors::storage, EffectProjection::none, false, std::nullopt, false, effect_tables::light_cull},
    {0x80000001u, "lighting", "vulkan/vulkan_lighting.frag.spv", 1, EffectStage::fragment, 64, 32,
     EffectDescriptors::lighting, EffectProjection::lighting, false, EffectSetter::int1, true, effect_tables::lighting},
    {0x80000002u, "vignette", "vulkan/vulkan_vignette.frag.spv", 2, EffectStage::fragment, 64, 12,
     EffectDescriptors::batch_texture, EffectProjection::vignette, false, EffectSetter::float1, true,
     effect_tables::vignette},
    {0x80000003u, "bloom-bright", "vulkan/vulkan_bright_pass.frag.spv", 12, EffectStage::fragment, 64, 4,
     EffectDescriptors::batch_texture, EffectProjection::shared, false, std::nullopt, true,
     effect_tables::bloom_bright},
    {0x80000004u, "bloom-blur", "vulkan/vulkan_blur.frag.spv", 13, EffectStage::fragment, 64, 32,
     EffectDescriptors::batch_texture, EffectProjection::shared, true, std::nullopt, true, effect_tables::bloom_blur},
    {0x80000005u, "bloom-composite", "vulkan/vulkan_composite.frag.spv", 14, EffectStage::fragment, 64, 4,
     EffectDescriptors::composite, EffectProjection::shared, false, std::nullopt, true, effect_tables::bloom_composite},
    {0x80000006u, "colour-adjust", "vulkan/vulkan_colour_adjust.frag.spv", 3, EffectStage::fragment, 64, 16,
     EffectDescriptors::batch_texture, EffectProjection::shared, false, EffectSetter::float1, true,
     effect_tables::colour_adjust},
    {0x80000007u, "chromatic-aberration", "vulkan/vulkan_chromatic_aberration.frag.spv", 4, EffectStage::fragment, 64,
     4, EffectDescriptors::batch_texture, EffectProjection::shared, false, std::nullopt, true,
     effect_tables::chromatic_aberration},
    {0x80000008u, "pixelate", "vulkan/vulkan_pixelate.frag.spv", 5, EffectStage::fragment, 64, 16,
     EffectDescriptors::batch_texture, EffectProjection::shared, false, std::nullopt, true, effect_tables::pixelate},
    {0x80000009u, "radial-blur", "vulkan/vulkan_radial_blur.frag.spv", 6, EffectStage::fragment, 64, 16,
     EffectDescriptors::batch_texture, EffectProjection::shared, false, EffectSetter::float1, true,
     effect_tables::radial_blur},
    {0x8000000Au, "heat-haze", "vulkan/vulkan_heat_haze.frag.spv", 7, EffectStage::fragment, 64, 12,
     EffectDescriptors::batch_texture, EffectProjection::shared, false, EffectSetter::float1, true,
     effect_tables::heat_haze},
    {0x8000000Bu, "crt", "vulkan/vulkan_crt.frag.spv", 9, EffectStage::fragment, 64, 20,
     EffectDescriptors::batch_texture, EffectProjection::shared, false, EffectSetter::float1, true, effect_tables::crt},
    {0x8000000Cu, "dither", "vulkan/vulkan_dither.frag.spv", 10, EffectStage::fragment, 64, 16,
     EffectDescriptors::batch_texture, EffectProjection::shared, false, EffectSetter::float1, true,
     effect_tables::dither},
    {0x8000000Du, "shockwave", "vulkan/vulkan_shockwave.frag.spv", 8, EffectStage::fragment, 64, 20,
     EffectDescriptors::batch_texture, EffectProjection::shared, false, EffectSetter::float1, true,
     effect_tables::shockwave},
    {0x8000000Eu, "film-grain", "vulkan/vulkan_film_grain.frag.spv", 11, EffectStage::fragment, 64, 8,
     EffectDescriptors::batch_texture, EffectProjection::shared, false, EffectSetter::float1, true,
     effect_tables::film_grain},
};

// The program of that name and stage (graphics names are the fourteen
// effects, the compute name is "light-cull"); null for any other name,
// including a null pointer.
const EffectProgram* find_effect_program(const char* name, EffectStage stage);
// The program with that id; null outside 0x80000000..0x8000000E.
const EffectProgram* find_effect_program(std::uint32_t id);
// The parameter written by `setter` under `name`; null when none (a null name
// included). Matching is per setter: "tileCount" on lighting is an int2 only.
const EffectParameter* find_effect_parameter(const EffectProgram& program, const char* name, EffectSetter setter);

using EffectBlock = std::array<std::byte, largest_effect_block_bytes>;
// The program's parameter block holding its defaults (the first push_size
// bytes; the rest zero).
EffectBlock default_effect_block(const EffectProgram& program);
// Stores one setter call's value (`value`: 4 or 8 bytes as the setter passes
// them) at the parameter's place; a 4-byte value for an 8-byte parameter fills
// both halves. Parameters of type none store nothing. False, with nothing
// written, when the place lies outside `block` or the value is wider than the
// parameter.
bool store_effect_parameter(const EffectParameter& parameter, std::span<std::byte> block,
                            std::span<const std::byte> value);

// The tiled lighting's storage buffers, as the program writes and reads them.
struct LightStorageLight {
    float x = 0.0f; // pixels of the lit area, y down
    float y = 0.0f;
    float radius = 0.0f; // pixels
    float intensity = 0.0f;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f}; // rgb; alpha scales the intensity
};
static_assert(sizeof(LightStorageLight) == OV_LIGHT_STRIDE);
static_assert(offsetof(LightStorageLight, radius) == OV_LIGHT_RADIUS_OFFSET);
static_assert(offsetof(LightStorageLight, intensity) == OV_LIGHT_INTENSITY_OFFSET);
static_assert(offsetof(LightStorageLight, colour) == OV_LIGHT_COLOUR_OFFSET);

struct LightStorageGrid {
    std::int32_t screen_size[2] = {0, 0};
    std::int32_t tile_count[2] = {0, 0};
    std::int32_t tile_size[2] = {0, 0};
    std::int32_t light_count = 0;
};
static_assert(sizeof(LightStorageGrid) == OV_LIGHT_GRID_SIZE);
static_assert(offsetof(LightStorageGrid, tile_count) == OV_LIGHT_GRID_TILE_COUNT_OFFSET);
static_assert(offsetof(LightStorageGrid, tile_size) == OV_LIGHT_GRID_TILE_SIZE_OFFSET);
static_assert(offsetof(LightStorageGrid, light_count) == OV_LIGHT_GRID_LIGHT_COUNT_OFFSET);

inline constexpr std::uint32_t light_tile_capacity = OV_LIGHT_TILE_CAPACITY;
inline constexpr std::uint32_t light_cull_group_size = OV_LIGHT_CULL_GROUP_SIZE;

// Bytes each of the four buffers needs for `lights` lights on a grid of
// `tiles` tiles, in front-end binding order 2, 3, 4, 5; 0 is sized as 1, since
// a storage descriptor needs a non-empty buffer.
std::array<std::uint64_t, OV_LIGHT_STORAGE_BUFFER_COUNT> light_storage_sizes(std::uint32_t lights, std::uint32_t tiles);

// Push constants and bindings against the fixed layouts and the device.

// The compute programs' descriptor layout: storage buffers at bindings 0-7,
// storage images at 8-15.
inline constexpr std::uint32_t compute_storage_buffer_slots = 8;
inline constexpr std::uint32_t compute_storage_image_slots = 8;
inline constexpr char push_limit_message[] = "Vulkan program uniforms exceed the push-constant limit.";

// `bytes` rounded up to whole 4-byte words, as push ranges must be; bytes
// beyond what any device allows come out as 0xFFFFFFFC.
std::uint32_t push_range_bytes(std::uint64_t bytes);
// Whether a user graphics program's fragment block of `uniform_bytes`, pushed
// after the 64-byte projection, fits `max_push_constants_size`.
bool graphics_push_fits(std::uint64_t uniform_bytes, std::uint32_t max_push_constants_size);
// Whether a compute program's push block of `push_bytes` (from offset 0) fits.
bool compute_push_fits(std::uint64_t push_bytes, std::uint32_t max_push_constants_size);
// The compute layout binding of a front-end storage-buffer or storage-image
// binding; none for bindings the layout does not hold (skipped at dispatch).
std::optional<std::uint32_t> compute_buffer_binding(std::uint32_t binding);
std::optional<std::uint32_t> compute_image_binding(std::uint32_t binding);
// The slot (0-3) of the lighting storage set that a front-end storage binding
// fills; none outside bindings 2-5.
std::optional<std::uint32_t> light_storage_slot(std::uint32_t binding);

// The first limit of the device below what the back end's fixed layouts need
// (push ranges of the built-in, mesh and effect pipelines; descriptor sets per
// pipeline; storage buffers, storage images and sampled images per stage), as
// a sentence; empty when everything fits.
std::string unmet_device_limit(const VkPhysicalDeviceLimits& limits);

} // namespace ov::detail
