#pragma once
// What the Vulkan renderer keeps of its built-in programs (the tables are in
// vulkan_effect_layouts.h): modules, pipelines per target sample count,
// parameter blocks, projections and the texture units of lighting and the
// bloom composite.

#include "backends/vulkan/vulkan_effect_layouts.h"
#include "backends/vulkan/vulkan_records.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>

namespace ov::detail {

// How an effect's draw meets the target: blended as the batch's blend mode
// says, added (the blur in the additive mode), or written over it.
enum class EffectBlending { blended, additive, overwrite };
inline constexpr std::size_t effect_blending_count = 3;

// One built-in graphics program. Its single-sample pipeline is made at
// start-up (create_shader hands out the id only when it exists); other
// sample counts are made when the effect first draws into such a target.
struct BuiltinEffect {
    const EffectProgram* program = nullptr;
    VulkanShaderModule fragment_module;
    // By EffectBlending, then sample count. Additive is the bloom blur's, for
    // the additive blend mode; overwrite is for the passes into a target just
    // cleared (Renderer::set_overwrite_2d).
    std::array<std::map<int, VulkanGraphicsPipeline>, effect_blending_count> pipelines;
    EffectBlock parameters{};
    std::string failure; // why its program could not be made at start-up; empty when it was
};

inline constexpr std::size_t builtin_effect_count = last_builtin_effect_id - first_builtin_effect_id + 1;
inline constexpr std::size_t lighting_units = lighting_extra_textures + 1;

struct BuiltinEffects {
    VulkanShaderModule light_cull_module;
    VulkanComputePipeline light_cull_pipeline;
    EffectBlock light_cull_parameters{};
    VulkanDescriptorSetLayout composite_layout;
    std::array<BuiltinEffect, builtin_effect_count> effects; // by id - first_builtin_effect_id
    std::uint32_t composite_texture = 0;                     // the glow; 0 means the default texture
    std::array<std::uint32_t, lighting_units> lighting_textures{};
    std::array<float, 16> lighting_projection{};
    std::array<float, 16> vignette_projection{};
    std::array<float, 16> effect_projection{};
};

} // namespace ov::detail
