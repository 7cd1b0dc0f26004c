#pragma once
// The bytecode D3DCompile hands out on this platform: SPIR-V with the
// reflection the pipeline states are checked against (the stage, and every
// register the entry point uses).
//
// The blob is a sequence of 32-bit words in the machine's byte order:
//   'OVSH' magic, format revision 1, stage (0 vertex, 1 pixel, 2 compute),
//   shader model (50 or 51), binding count B, SPIR-V word count W, total
//   size in bytes;
//   B bindings, each: register class (0 b, 1 t, 2 s, 3 u), register, space,
//   register count (0: unbounded array), constant-buffer bytes, name length N,
//   then the N bytes of the name padded with zeros to whole words;
//   the W words of SPIR-V.

#include "d3d12_platform.h"
#include "hlsl_compile.h"

#include <optional>
#include <string>
#include <vector>

namespace ov::detail::d3d12_platform {

enum class ShaderStage : std::uint32_t { Vertex, Pixel, Compute };

struct ShaderBlobContents {
    ShaderStage stage = ShaderStage::Vertex;
    std::uint32_t shader_model = 50;
    std::vector<ov::platform::HlslBinding> bindings;
    std::vector<std::uint32_t> spirv;
};

std::vector<unsigned char> encode_shader_blob(const ShaderBlobContents& contents);
// Empty for bytes that are not a whole shader blob of ours.
std::optional<ShaderBlobContents> decode_shader_blob(const void* data, SIZE_T size);

// "vertex", "pixel" or "compute", for messages.
const char* stage_name(ShaderStage stage);

} // namespace ov::detail::d3d12_platform
