// The shipped HLSL files against the root signatures and constant layouts the
// Direct3D 12 back end binds them with: each compiles at its profile, its
// includes expanded as the back end reads it, and uses exactly the registers
// its root signature provides, with constant buffers of the sizes the
// renderer fills. The mesh pixel shader is compiled with none and with all of
// its feature defines.

#include "backends/shared/shading_features.h"
#include "platform/d3d12/hlsl_compile.h"
#include "core/shader_source.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>

namespace {

using ov::platform::HlslBinding;
using ov::platform::HlslRegisterKind;

struct Register {
    HlslRegisterKind kind;
    std::uint32_t index;
    std::uint32_t bytes; // constant buffers: the size the renderer fills

    bool operator==(const Register&) const = default;
};

constexpr auto cbv = HlslRegisterKind::ConstantBuffer;
constexpr auto srv = HlslRegisterKind::ShaderResource;
constexpr auto smp = HlslRegisterKind::Sampler;

// 2D: 16 root constants at b0 (the projection), the batch texture and sampler.
constexpr std::uint32_t projection_bytes = 16 * 4;
// Meshes: 48 root constants at b0, the lights block at b1 (176 bytes of
// terms, 16 local lights of 64 bytes and 4 shadowed lights of 384).
constexpr std::uint32_t mesh_constant_bytes = 48 * 4;
constexpr std::uint32_t lights_block_bytes = 176 + 16 * 64 + 4 * 384;
// Sky: the 448-byte block at b0.
constexpr std::uint32_t sky_block_bytes = 28 * 16;

struct BuiltinCase {
    const char* file;
    const char* profile;
    std::vector<Register> registers;
    bool all_features = false; // every shading feature's define set
};

std::vector<Register> used_registers(const std::vector<HlslBinding>& bindings) {
    std::vector<Register> out;
    for (const HlslBinding& binding : bindings) {
        EXPECT_EQ(binding.space, 0u) << binding.name;
        EXPECT_EQ(binding.count, 1u) << binding.name;
        out.push_back({binding.kind, binding.register_index, binding.bytes});
    }
    std::sort(out.begin(), out.end(), [](const Register& x, const Register& y) {
        return std::tie(x.kind, x.index) < std::tie(y.kind, y.index);
    });
    return out;
}

class BuiltinHlsl : public testing::TestWithParam<BuiltinCase> {};

TEST_P(BuiltinHlsl, MatchesItsRootSignature) {
    const BuiltinCase& c = GetParam();
    const std::string text =
        ov::detail::read_shader_source(std::filesystem::path(OV_TEST_SOURCE_DIR) / "data" / "shaders" / "d3d" / c.file);
    ASSERT_FALSE(text.empty()) << c.file;
    std::string defines;
    if (c.all_features) {
        for (const ov::detail::FeatureDefine& define : ov::detail::feature_3d_defines) {
            defines += std::string("#define ") + define.name + " 1\n";
        }
    }
    ov::platform::HlslCompileOutput output;
    ASSERT_TRUE(ov::platform::compile_hlsl(defines + text, "main", c.profile, true, output))
        << c.file << ": " << output.log;
    EXPECT_EQ(used_registers(output.bindings), c.registers) << c.file;
}

INSTANTIATE_TEST_SUITE_P(Files, BuiltinHlsl,
                         testing::Values(BuiltinCase{"default_2d.vert.hlsl", "vs_5_0", {{cbv, 0, projection_bytes}}},
                                         BuiltinCase{"default_2d.frag.hlsl", "ps_5_0", {{srv, 0, 0}, {smp, 0, 0}}},
                                         BuiltinCase{"mesh3d.vert.hlsl", "vs_5_0", {{cbv, 0, mesh_constant_bytes}}},
                                         BuiltinCase{
                                             "mesh3d_instanced.vert.hlsl", "vs_5_0", {{cbv, 0, mesh_constant_bytes}}},
                                         BuiltinCase{"mesh3d.frag.hlsl", "ps_5_0", {{cbv, 0, mesh_constant_bytes}}},
                                         BuiltinCase{"mesh3d.frag.hlsl",
                                                     "ps_5_0",
                                                     {{cbv, 0, mesh_constant_bytes},
                                                      {cbv, 1, lights_block_bytes},
                                                      {srv, 0, 0},
                                                      {srv, 1, 0},
                                                      {srv, 2, 0},
                                                      {srv, 3, 0},
                                                      {srv, 4, 0},
                                                      {smp, 0, 0},
                                                      {smp, 1, 0},
                                                      {smp, 2, 0}},
                                                     true},
                                         BuiltinCase{"sky.vert.hlsl", "vs_5_0", {}},
                                         BuiltinCase{"sky.frag.hlsl", "ps_5_0", {{cbv, 0, sky_block_bytes}}}),
                         [](const testing::TestParamInfo<BuiltinCase>& info) {
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return info.param.all_features ? name + "_all_features" : name;
                         });

} // namespace
