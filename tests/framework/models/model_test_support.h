#pragma once
// Helpers of the model tests: fixture files written into a scratch folder,
// and loads that run inside a deferred-mesh scope so that readers need no
// renderer (their meshes keep their CPU copies for inspection).

#include "core/error.h"
#include "models/model.h"
#include "scene3d/mesh.h"
#include "scratch_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ov_test {

// Writes `text` to `folder / name` and returns the path as a string.
inline std::string write_text(const std::filesystem::path& folder, const std::string& name, const std::string& text) {
    const std::filesystem::path path = folder / name;
    write_bytes(path, Bytes(text.begin(), text.end()));
    return path.string();
}

struct ModelDeleter {
    void operator()(ov::Model* model) const { ov::destroy_model(model); }
};
using ModelPtr = std::unique_ptr<ov::Model, ModelDeleter>;

// Runs a reader with mesh creation deferred, so no display is needed.
class DeferredLoad {
public:
    ModelPtr operator()(const std::function<ov::Model*()>& load) {
        ov::detail::DeferredMeshScope scope(queued);
        ov::clear_error();
        return ModelPtr(load());
    }
    std::vector<ov::detail::DeferredMesh> queued;
};

// Whether the last error is a texture refused for its model's texture budget.
inline bool texture_budget_refused() {
    return ov::last_error().find("the model's textures would hold more than") != std::string::npos;
}

// A PNG file SDL_image decodes: 1 x 1, one opaque pixel.
inline void write_png(const std::filesystem::path& path) {
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
        0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
        0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    write_bytes(path, Bytes(png, png + sizeof(png)));
}

} // namespace ov_test
