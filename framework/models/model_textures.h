#pragma once
// The textures of one model load. Each image is decoded once however often,
// and however spelled, the model names it: a file by the file its name
// resolves to, embedded data by the bytes it decodes from. Together they hold
// at most a budget of decoded pixels; a texture past it is refused with a
// message and the model goes on without it, as without any texture that
// cannot be loaded. Failures are kept too, so each source is tried once.
//
// One load's object, used by one thread at a time; textures are decoded into
// CPU pixels only.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "draw2d/bitmap.h"
#include "models/model.h"

namespace ov::detail {

// The decoded pixels (RGBA8) the textures of one model may hold: 64
// textures of 2048 x 2048, or four of the largest image the bitmap loader
// takes.
inline constexpr std::uint64_t max_model_texture_bytes = std::uint64_t{1} << 30;

// Every texture a model reader loads is filtered this much.
inline constexpr float model_texture_anisotropy = 16.0f;

class ModelTextures {
public:
    // Decodes a texture's image; null with the reason in the last error.
    using Decoder = std::function<Bitmap*()>;

    // `budget_bytes` is the decoded pixels the model's textures may hold.
    explicit ModelTextures(Model& model, std::uint64_t budget_bytes = max_model_texture_bytes);

    // The image file at `path`, through load_bitmap or, when given, `decode`.
    Bitmap* file(const std::filesystem::path& path);
    Bitmap* file(const std::filesystem::path& path, const Decoder& decode);
    // Image data inside the model file, named by `source` (the same for every
    // reference to the same bytes) and, in a message, by `what`.
    Bitmap* embedded(const std::string& source, const std::string& what, const Decoder& decode);

private:
    // The texture known as `key` in `known`, decoded on its first use.
    template <typename Key>
    Bitmap* shared(std::map<Key, Bitmap*, std::less<>>& known, Key key, const std::string& what, const Decoder& decode);
    // Marks a new texture as a model's and gives it to the model, or refuses it.
    Bitmap* adopt(Bitmap* bitmap, const std::string& what);

    Model& model_;
    std::uint64_t budget_bytes_;
    std::uint64_t held_bytes_ = 0;
    std::map<std::filesystem::path, Bitmap*, std::less<>> files_; // by the file a name resolves to
    std::map<std::string, Bitmap*, std::less<>> embedded_;
};

} // namespace ov::detail
