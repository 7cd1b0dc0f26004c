#pragma once
// A shader blob's SPIR-V as the Vulkan device runs it. glslang leaves each
// resource at DescriptorSet = its space and Binding = its register, so b0, t0
// and s0 would share a binding; the layer moves every resource to the binding
// its register takes (vulkan_pipeline.h says which), links the pixel shader's
// inputs to the vertex shader's outputs by semantic (as Direct3D does, where
// glslang numbered both in declaration order) and drops the semantic
// decorations, which a device needs an extension for.

#include "hlsl_compile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ov::detail::d3d12_platform {

// The interface variables of a stage by semantic (upper case, as glslang
// writes them: "TEXCOORD0", "POSITION"), with their locations.
using SemanticLocations = std::map<std::string, std::uint32_t>;

struct SpirvInterface {
    SemanticLocations inputs;
    SemanticLocations outputs;
};

// The stage's inputs and outputs that have a location and a semantic.
SpirvInterface spirv_interface(const std::vector<std::uint32_t>& spirv);

// What a resource variable is, which decides its Vulkan descriptor type.
enum class SpirvResource {
    UniformBuffer,
    StorageBuffer,
    SampledImage,
    StorageImage,
    UniformTexelBuffer,
    StorageTexelBuffer,
    Sampler,
};
// The module's resource variables by the name glslang reflected them under.
std::map<std::string, SpirvResource> spirv_resources(const std::vector<std::uint32_t>& spirv);

// Where resources the entry point does not use go (glslang keeps them, but
// reflects only what is used): bindings from here on, which no layout has.
constexpr std::uint32_t unused_resource_binding = 1000;

// `spirv` with every resource variable in set 0 at the binding `binding_of`
// gives its register (by the name glslang reflected it under), the inputs
// named in `input_locations` at those locations, no semantic decorations,
// and, with `point_size`, a point size of 1 written by the entry point (a
// vertex shader drawing points). Empty, with the reason in `error`, for
// SPIR-V that does not read.
std::vector<std::uint32_t>
placed_spirv(const std::vector<std::uint32_t>& spirv,
             const std::function<std::optional<std::uint32_t>(const std::string& name)>& binding_of,
             const SemanticLocations& input_locations, bool point_size, std::string& error);

} // namespace ov::detail::d3d12_platform
