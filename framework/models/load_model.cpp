/*
 * Sends a path to one of three readers by its lower-cased extension, and draws a loaded model part
 * by part. For each part, drawing tests visibility first, then the animated alpha, and builds the
 * matrix last, so a hidden part costs no matrix work. Drawing leaves the model unchanged, since
 * the alpha goes into a copy of the part's material.
 */
#include "models/load_model.h"

#include <cctype>
#include <cmath>
#include <filesystem>

#include "core/error.h"
#include "models/ac3d.h"
#include "models/gltf.h"
#include "models/obj.h"
#include "scene3d/mesh_draw.h"

namespace ov {

namespace {

std::string lower_extension(const std::string& path) {
    std::string extension = std::filesystem::path(path).extension().string();
    // tolower is undefined for a negative char, so each byte passes through unsigned char first.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// 255 * alpha rounded with halves away from zero, 255 above 1.
std::uint8_t alpha_byte(float alpha) {
    // An alpha of 0.5 gives 127.5 and so 128; draw_model has already dropped anything lower, so no
    // negative value arrives from there.
    return alpha > 1.0f ? 255 : static_cast<std::uint8_t>(std::lround(255.0f * alpha));
}

} // namespace

Model* load_model(const std::string& path) {
    const std::string extension = lower_extension(path);
    if (extension == ".obj") return load_obj_model(path);
    if (extension == ".ac") return load_ac3d_model(path);
    if (extension == ".gltf" || extension == ".glb") return load_gltf_model(path);
    return detail::fail<Model*>("Unsupported model format: " + path, nullptr);
}

bool draw_model(const Model* model, const glm::mat4& model_matrix) {
    if (!model) return detail::fail("draw_model requires a model");
    bool all_drawn = true;
    for (const ModelPart& part : model->parts) {
        if (!detail::model_part_visible(*model, part)) continue;
        const float alpha = detail::model_animation_alpha(*model, part);
        if (!(alpha >= 0.5f)) // below the threshold, and NaN, hide the part
            continue;
        Material material = part.material;
        material.colour.a = alpha_byte(alpha);
        const glm::mat4 matrix = model_matrix * detail::model_animation_transform(*model, part) * part.transform;
        // draw_mesh stands left of && so that it still runs after an earlier part has failed.
        all_drawn = draw_mesh(part.mesh, matrix, material) && all_drawn;
    }
    return all_drawn;
}

bool model_part_is_visible(const Model* model, const ModelPart& part) {
    return model && detail::model_part_visible(*model, part);
}

} // namespace ov
