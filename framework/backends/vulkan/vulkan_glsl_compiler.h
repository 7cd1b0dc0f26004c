#pragma once
// GLSL to SPIR-V for the Vulkan back end's user programs, through the
// external glslangValidator. Each compilation writes its source into a
// private folder of this process (made once with mkdtemp under the system's
// temporary folder), runs the compiler there without a shell and removes its
// three files again, whatever the outcome. Main thread (the renderer's).

#include "core/renderer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ov::detail {

// Compiles `glsl` as `stage` (anything but vertex or fragment compiles as a
// compute stage) into `words`; false with one sentence (and the compiler's
// log, when it wrote one) in `error`.
bool compile_glsl_to_spirv(ShaderStage stage, const std::string& glsl, std::vector<std::uint32_t>& words,
                           std::string& error);

// Compilations so far in this process; each takes the next number for the
// names of its files ("orvane_shader_" n "." stage).
std::uint64_t shader_file_counter();

// The folder this process's compilations use; empty until the first one.
std::filesystem::path shader_file_folder();

// The compiler that runs; tests point it at stand-ins for failure paths.
extern std::string glslang_validator_path;

} // namespace ov::detail
