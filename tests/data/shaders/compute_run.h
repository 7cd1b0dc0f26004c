#pragma once
// One compute program run once on the first Vulkan device with a compute
// queue (lavapipe under the test environment, with the validation layer the
// test registers), straight through the API: a shader whose numbers are
// compared needs nothing of a renderer but its buffers.

#include <cstdint>
#include <string>
#include <vector>

namespace ov_test {

// A buffer of the program's descriptor set 0, read back after the run.
struct ComputeBuffer {
    std::uint32_t binding = 0;
    bool storage = false;            // a storage buffer; else a uniform buffer
    std::vector<float> values;       // its contents, then what the program left there
};

// Runs the SPIR-V compute program `spirv` (entry point "main") over
// `invocations` work groups along x, with `buffers`. False with the reason in
// `error`.
bool run_compute(const std::vector<std::uint32_t>& spirv, std::uint32_t invocations,
                 std::vector<ComputeBuffer>& buffers, std::string& error);

} // namespace ov_test
