// Feeds arbitrary text to the GLSL line rewrite of the Direct3D 12 back end,
// as each stage, with a shared sampler list and a fragment location map. Any
// crash, hang or sanitizer report is a fault; refusals with a message are the
// expected outcome. glslang and SPIRV-Cross are not exercised here.
#include "backends/d3d12/d3d12_shader_translator.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string glsl(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> samplers;
    ov::detail::TranslatedShader vertex;
    std::string rewritten;
    std::string error;
    ov::detail::preprocess_glsl(glsl, ov::detail::TranslateStage::Vertex, nullptr, &samplers, vertex, rewritten, error);
    for (const auto stage : {ov::detail::TranslateStage::Fragment, ov::detail::TranslateStage::Compute}) {
        ov::detail::TranslatedShader shader;
        ov::detail::preprocess_glsl(glsl, stage, &vertex.output_locations, &samplers, shader, rewritten, error);
    }
    return 0;
}
