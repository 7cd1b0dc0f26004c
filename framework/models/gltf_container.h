#pragma once
// The two containers of a glTF model: JSON text, or a GLB file whose chunks
// hold the JSON text and one binary buffer. Which one a file is follows from
// its first bytes, not its name.

#include <cstdint>
#include <span>
#include <string>

namespace ov::detail {

struct GltfContainer {
    std::span<const std::uint8_t> json; // the JSON text
    std::span<const std::uint8_t> bin;  // the first BIN chunk's data (GLB only)
    bool has_bin = false;
};

// Splits `file` into its JSON text and BIN chunk. A file that does not begin
// with a GLB header is all JSON text. False with "GLB file has no JSON chunk"
// in the last error when a GLB file's chunk scan finds no JSON chunk. The
// spans point into `file`.
bool split_gltf_container(std::span<const std::uint8_t> file, GltfContainer& out);

} // namespace ov::detail
