// Feeds arbitrary bytes to the glTF reader as a .gltf or .glb file's
// contents. Any crash, hang, sanitizer report or runaway allocation is a
// fault; failures with a message are the expected outcome. Meshes are
// queued as on a loading worker, so no display is needed; file URIs resolve
// into an empty folder. The loaded model's clips and pose are exercised too.
#include "models/gltf.h"
#include "models/model.h"
#include "scene3d/mesh.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <span>
#include <vector>

namespace {

// Keeps the fuzzer fast on node graphs that multiply their paths.
constexpr std::uint64_t fuzz_visit_budget = 20000;

const std::filesystem::path& empty_folder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path path = std::filesystem::temp_directory_path() / "orvane_gltf_fuzz_empty";
        std::filesystem::create_directories(path);
        return path;
    }();
    return folder;
}

void exercise(ov::Model& model) {
    const float times[] = {-1.0f, 0.37f, 1e9f, std::numeric_limits<float>::quiet_NaN()};
    for (int clip = 0; clip < static_cast<int>(model.clips.size()); ++clip) {
        for (const float t : times) {
            ov::sample_model_clip(&model, clip, t, true, true);
            ov::sample_model_clip(&model, clip, t, false, false);
        }
    }
    ov::reset_model_pose(&model);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<ov::detail::DeferredMesh> queued;
    ov::detail::DeferredMeshScope scope(queued);
    ov::Model* model = ov::detail::load_gltf_from_bytes(std::span(data, size), empty_folder(), fuzz_visit_budget);
    if (model) {
        exercise(*model);
    }
    ov::destroy_model(model);
    return 0;
}
