#pragma once
// Files a model names: paths written in the model relative to its own folder,
// and the textures it owns. Any thread: textures are decoded into CPU pixels
// only.

#include <filesystem>
#include <string>

#include "draw2d/bitmap.h"
#include "models/model.h"

namespace ov::detail {

// Every texture a model reader loads is filtered this much.
inline constexpr float model_texture_anisotropy = 16.0f;

// `name` with every backslash turned into a slash, as files written on
// Windows spell their folders.
std::string forward_slashes(std::string name);

// `name` (backslashes as slashes) joined to `folder`, an absolute name
// replacing the folder, with "." and ".." resolved textually.
std::filesystem::path resolve_model_path(const std::filesystem::path& folder, const std::string& name);

// Decodes the file as a texture of `model`: mipmaps on, anisotropy 16, listed
// in the model's bitmaps. Null with the bitmap loader's message.
Bitmap* load_model_texture(Model& model, const std::filesystem::path& path);

} // namespace ov::detail
