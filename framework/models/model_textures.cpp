/*
 * Loads each image of a model at most once and counts its decoded pixels against a budget. Both
 * public routes, files and embedded data, meet in one cached lookup that decodes on a miss and
 * passes the result on for acceptance. Accepted bitmaps go into the model's list, while the caches
 * keep plain pointers to them.
 */
#include "models/model_textures.h"

#include "core/error.h"

#include <system_error>

namespace ov::detail {
namespace {

// The file `path` names, with links, "." and ".." resolved as the system
// resolves them; a path that names no file stays as it is, so its load
// fails as it would alone.
std::filesystem::path resolved_file(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error ? path : resolved;
}

} // namespace

ModelTextures::ModelTextures(Model& model, std::uint64_t budget_bytes) : model_(model), budget_bytes_(budget_bytes) {}

Bitmap* ModelTextures::file(const std::filesystem::path& path) {
    return file(path, [&] { return load_bitmap(path.string()); });
}

Bitmap* ModelTextures::file(const std::filesystem::path& path, const Decoder& decode) {
    return shared(files_, resolved_file(path), path.string(), decode);
}

Bitmap* ModelTextures::embedded(const std::string& source, const std::string& what, const Decoder& decode) {
    return shared(embedded_, source, what, decode);
}

template <typename Key>
Bitmap* ModelTextures::shared(std::map<Key, Bitmap*, std::less<>>& known, Key key, const std::string& what,
                              const Decoder& decode) {
    // A stored null counts as found, so a failed or refused source is not decoded again.
    if (const auto found = known.find(key); found != known.end()) {
        return found->second;
    }
    Bitmap* bitmap = adopt(decode(), what);
    known.emplace(std::move(key), bitmap);
    return bitmap;
}

Bitmap* ModelTextures::adopt(Bitmap* bitmap, const std::string& what) {
    if (!bitmap) {
        return nullptr;
    }
    const std::uint64_t bytes =
        static_cast<std::uint64_t>(bitmap->width) * static_cast<std::uint64_t>(bitmap->height) * bitmap_bytes_per_pixel;
    // held_bytes_ never exceeds the budget, so the subtraction cannot wrap, whereas adding `bytes`
    // to it might.
    if (bytes > budget_bytes_ - held_bytes_) {
        // The model does not hold the bitmap yet, so a refused one must be destroyed here.
        destroy_bitmap(bitmap);
        return fail("Model texture " + what + " not loaded: the model's textures would hold more than " +
                        std::to_string(budget_bytes_) + " bytes of pixels",
                    nullptr);
    }
    held_bytes_ += bytes;
    bitmap->mipmaps = true;
    bitmap->anisotropy = model_texture_anisotropy;
    model_.bitmaps.push_back(bitmap);
    return bitmap;
}

} // namespace ov::detail
