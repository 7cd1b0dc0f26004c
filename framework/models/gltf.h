#pragma once
// glTF 2.0 models, as JSON text or a GLB container, read into a Model: the
// node hierarchy, skins and keyframe clips, and one part per triangle-list
// primitive of every node reached from the scene's roots, with its material
// and images. Unsupported features (cameras, samplers, extra texture
// coordinate sets, morph targets, most extensions) are ignored.
//
// Items that cannot be used (a bad accessor, an undecodable image, a clip
// channel) are skipped, some leaving a message in the last error, which a
// successful load never clears.
//
// Bounds against hostile files: the BIN chunk of a GLB file is shared by
// every buffer without a URI rather than copied; the buffers of one file
// hold at most max_gltf_buffer_bytes; the walk over the nodes makes at most
// max_gltf_node_visits visits; integers read from the JSON saturate.
//
// Any thread: the reader keeps no state between calls; on an
// asynchronous-loading worker its meshes are queued for the main thread.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "models/json_access.h"
#include "models/model.h"
#include "models/model_textures.h"

namespace ov {

inline constexpr std::uint64_t max_gltf_buffer_bytes = 1ull << 30;
inline constexpr std::uint64_t max_gltf_node_visits = 1000000;

// The document of one load.
struct Gltf {
    detail::Json document;
    std::filesystem::path base_dir; // relative URIs are resolved against it
    // The bytes of each "buffers" entry in order; an entry that takes the
    // BIN chunk stays empty here and is flagged in `uses_bin`.
    std::vector<std::vector<std::uint8_t>> buffers;
    std::vector<std::uint8_t> bin; // the GLB file's BIN chunk
    std::vector<bool> uses_bin;    // per buffer; missing entries count as false
    std::uint64_t node_visits = 0; // visits the scene walk has made
    std::uint64_t node_visit_budget = max_gltf_node_visits;
};

// The bytes of buffer `index` (the BIN chunk for an entry that takes it).
std::span<const std::uint8_t> gltf_buffer(const Gltf& gltf, std::size_t index);

using GltfMeshCache = std::map<std::pair<int, int>, Mesh*>; // (mesh, primitive); null for a failed one

// One load's images: each image index resolved once, to the texture its
// source shares with every other image of the same source.
struct GltfImageCache {
    explicit GltfImageCache(Model& model) : textures(model) {}
    std::map<int, Bitmap*> by_index; // null for a failed one
    detail::ModelTextures textures;
};

// Per-vertex skin data of one skinned primitive.
struct SkinAttributes {
    std::vector<glm::uvec4> joints;
    std::vector<glm::vec4> weights;
};

// A new model, or null with the reason in the last error.
Model* load_gltf_model(const std::string& path);

// Fills `bytes` from a "data:" URI (the base64 after its first comma) or from
// the percent-decoded file name relative to `base_dir`. False without a
// message when no bytes could be had (a data URI without a comma, a name that
// decodes to a NUL byte, a file that is not a readable regular file or is
// longer than `max_file_bytes`).
bool load_uri(const Gltf& gltf, const std::string& uri, std::vector<std::uint8_t>& bytes,
              std::uint64_t max_file_bytes = max_gltf_buffer_bytes);

// Reads accessor `index` into doubles, element after element; `components`
// receives the components per element (1, 2, 3, 4 or 16) once the type is
// known. False with the message of the first failed check.
bool read_accessor(const Gltf& gltf, int index, std::vector<double>& values, int& components);

// The local matrix of one node of the document.
glm::mat4 node_matrix(const detail::Json& node);

// The load's stages, in the order load_gltf_model runs them. None fails the
// load; only the JSON library's type errors leave them.
void build_gltf_nodes(Model& model, const Gltf& gltf);
void load_gltf_skins(Model& model, const Gltf& gltf);
void visit_gltf_node(Model& model, Gltf& gltf, int node, const glm::mat4& parent, int depth, GltfMeshCache& meshes,
                     GltfImageCache& images);
void load_gltf_clips(Model& model, const Gltf& gltf);

// One triangle-list primitive as a new mesh of the model; null when it is
// skipped or invalid. `skin` receives the per-vertex skin data when given.
Mesh* build_gltf_primitive(Model& model, const Gltf& gltf, const detail::Json& primitive, SkinAttributes* skin);

// Image `index` decoded as a texture of the model, once per load for every
// image that names the same file, data URI or bytes of a buffer.
Bitmap* load_gltf_image(Gltf& gltf, int index, GltfImageCache& images);

namespace detail {

// The file a non-data URI names; none for a data URI or a name that decodes
// to a NUL byte.
std::optional<std::filesystem::path> gltf_uri_file(const Gltf& gltf, const std::string& uri);

// load_gltf_model on a file's bytes; relative URIs resolve against `base_dir`.
// A smaller visit budget lets tests and the fuzzer reach the limit quickly.
Model* load_gltf_from_bytes(std::span<const std::uint8_t> file, const std::filesystem::path& base_dir,
                            std::uint64_t node_visit_budget = max_gltf_node_visits);

} // namespace detail
} // namespace ov
