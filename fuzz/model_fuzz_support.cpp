/*
 * Turns fuzz input into files for readers that take a path, then drives whatever model loads
 * through its evaluation code. A target calls write_input and passes a loader for the returned
 * path to load_and_exercise, which hands a loaded model to exercise and then destroys it.
 * Evaluation results are discarded, since only reaching the code matters here.
 */
#include "model_fuzz_support.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <vector>

#include "models/load_model.h"
#include "scene3d/mesh.h"

namespace ov_fuzz {

namespace {

// Depth first, parent before children; repeated names are kept.
void conditions_properties(const ov::ModelCondition& condition, std::vector<std::string>& names) {
    names.push_back(condition.property);
    for (const ov::ModelCondition& child : condition.children) conditions_properties(child, names);
}

} // namespace

namespace {

// Removes the folder and its inputs when the process ends.
struct ScratchFolder {
    std::filesystem::path path;
    ~ScratchFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code error;
        std::filesystem::remove_all(path, error);
    }
};

} // namespace

const std::filesystem::path& scratch_folder() {
    // Built once per process and removed at normal exit; an abort skips the destructor and leaves
    // the folder behind.
    static const ScratchFolder folder{[] {
        // Memory-backed when the system has such a folder: inputs are written
        // every run, and disk writeback would otherwise set the pace.
        std::error_code error;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", error)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string pattern = (base / "ov_model_fuzz_XXXXXX").string();
        // mkdtemp fills in the X's in place, so pattern then holds a name unique to this process
        // and parallel fuzzers don't overwrite each other's inputs.
        if (!mkdtemp(pattern.data())) std::abort();
        return std::filesystem::path(pattern);
    }()};
    return folder.path;
}

std::string write_input(const std::string& name, const std::uint8_t* data, std::size_t size) {
    const std::filesystem::path path = scratch_folder() / name;
    // Truncation stops a shorter input from keeping the tail of a longer earlier one.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path.string();
}

void exercise(ov::Model& model) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Ten samples per clip: five times, each with both flags off, then both on.
    for (std::size_t clip = 0; clip < model.clips.size(); ++clip)
        for (const float time : {-1.0f, 0.0f, 0.37f, 1e9f, nan})
            for (const bool loop : {false, true})
                ov::sample_model_clip(&model, static_cast<int>(clip), time, loop, loop);
    ov::reset_model_pose(&model);
    std::vector<std::string> names;
    for (const ov::ModelAnimation& animation : model.animations) names.push_back(animation.property);
    for (const ov::ModelVisibility& rule : model.visibility) conditions_properties(rule.condition, names);
    // Set before the parts are evaluated, so their animations and conditions see 0.75.
    for (const std::string& name : names) ov::set_model_property(&model, name, 0.75f);
    for (const ov::ModelPart& part : model.parts) {
        (void)ov::detail::model_animation_transform(model, part);
        (void)ov::detail::model_animation_alpha(model, part);
        (void)ov::model_part_is_visible(&model, part);
    }
}

void load_and_exercise(const std::function<ov::Model*()>& load) {
    // Declared before the scope so that it outlives it.
    std::vector<ov::detail::DeferredMesh> queued;
    ov::detail::DeferredMeshScope scope(queued);
    ov::Model* model = load();
    if (model) exercise(*model);
    ov::destroy_model(model); // owns every queued mesh
}

} // namespace ov_fuzz
