#pragma once
// One compute program run once on the first Vulkan device (lavapipe under the
// test environment, with the validation layer the test registers), straight
// through the API on the benchmarks' raw device: a shader whose numbers are
// compared needs nothing of a renderer but its buffers.

#include <cstdint>
#include <vector>

namespace ov_test {

// A buffer of the program's descriptor set 0, read back after the run.
struct ComputeBuffer {
    std::uint32_t binding = 0;
    bool storage = false;      // a storage buffer; else a uniform buffer
    std::vector<float> values; // its contents, then what the program left there
};

// Runs the SPIR-V compute program `spirv` (entry point "main") over
// `groups` work groups along x, with `buffers`. False when a Vulkan call
// failed; the call and its result are on standard error.
bool run_compute(const std::vector<std::uint32_t>& spirv, std::uint32_t groups, std::vector<ComputeBuffer>& buffers);

} // namespace ov_test
