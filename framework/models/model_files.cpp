#include "models/model_files.h"

#include <algorithm>

namespace ov::detail {

std::string forward_slashes(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::filesystem::path resolve_model_path(const std::filesystem::path& folder, const std::string& name) {
    return (folder / forward_slashes(name)).lexically_normal();
}

Bitmap* load_model_texture(Model& model, const std::filesystem::path& path) {
    Bitmap* bitmap = load_bitmap(path.string());
    if (!bitmap) return nullptr;
    bitmap->mipmaps = true;
    bitmap->anisotropy = model_texture_anisotropy;
    model.bitmaps.push_back(bitmap);
    return bitmap;
}

} // namespace ov::detail
