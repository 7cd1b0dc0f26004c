// glTF URIs: embedded data, or files beside the model.

#include "models/gltf.h"

#include "models/gltf_uri.h"
#include "models/model_helpers.h"

namespace ov {

namespace detail {

std::optional<std::filesystem::path> gltf_uri_file(const Gltf& gltf, const std::string& uri) {
    if (uri.starts_with("data:")) {
        return std::nullopt;
    }
    const std::string name = percent_decode(uri);
    if (name.find('\0') != std::string::npos) {
        return std::nullopt; // the path would silently end at the NUL
    }
    return gltf.base_dir / std::filesystem::path(name);
}

} // namespace detail

bool load_uri(const Gltf& gltf, const std::string& uri, std::vector<std::uint8_t>& bytes,
              std::uint64_t max_file_bytes) {
    if (uri.starts_with("data:")) {
        const std::size_t comma = uri.find(',');
        if (comma == std::string::npos) {
            return false;
        }
        bytes = detail::decode_base64(std::string_view(uri).substr(comma + 1));
        return true;
    }
    const std::optional<std::filesystem::path> file = detail::gltf_uri_file(gltf, uri);
    return file && read_file(*file, bytes, max_file_bytes);
}

} // namespace ov
