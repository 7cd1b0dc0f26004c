/*
 * Finds the JSON text and the binary chunk of a model file without copying either. Input without
 * the GLB magic is passed through whole as JSON; otherwise the chunks are walked in order and the
 * first of each kind is kept. The results are views, so the file's bytes must outlive them.
 */
#include "models/gltf_container.h"

#include "core/error.h"
#include "core/byte_order.h"

namespace ov::detail {
namespace {

// The tags are compared as little-endian words, so the lowest byte is the first character in the
// file.
constexpr std::uint32_t glb_magic = 0x46546C67;  // "glTF"
constexpr std::uint32_t chunk_json = 0x4E4F534A; // "JSON"
constexpr std::uint32_t chunk_bin = 0x004E4942;  // "BIN\0"
constexpr std::uint64_t glb_header_bytes = 12;
constexpr std::uint64_t chunk_header_bytes = 8;
constexpr std::uint64_t smallest_glb_with_chunk = 20;
constexpr std::uint64_t chunk_alignment = 4;

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::uint64_t offset) {
    return load_le32(bytes.data() + offset);
}

} // namespace

bool split_gltf_container(std::span<const std::uint8_t> file, GltfContainer& out) {
    out = {};
    if (file.size() < glb_header_bytes || u32_at(file, 0) != glb_magic) {
        out.json = file;
        return true;
    }
    if (file.size() < smallest_glb_with_chunk) {
        return fail("GLB file has no JSON chunk");
    }
    bool has_json = false;
    // Offsets stay in 64 bits: a chunk length near 2^32 must not wrap.
    std::uint64_t at = glb_header_bytes;
    while (at + chunk_header_bytes <= file.size()) {
        const std::uint64_t length = u32_at(file, at);
        const std::uint32_t type = u32_at(file, at + 4);
        const std::uint64_t data = at + chunk_header_bytes;
        // The loop condition keeps `data` within the file, so the subtraction cannot wrap. A
        // truncated chunk ends the scan, but chunks found before it still count.
        if (file.size() - data < length) {
            break;
        }
        const std::span<const std::uint8_t> chunk = file.subspan(data, length);
        if (type == chunk_json && !has_json) {
            out.json = chunk;
            has_json = true;
        } else if (type == chunk_bin && !out.has_bin) {
            out.bin = chunk;
            out.has_bin = true;
        }
        // Chunks start on multiples of four: a length of 5 advances by 8.
        at = data + (length + chunk_alignment - 1) / chunk_alignment * chunk_alignment;
    }
    if (!has_json) {
        return fail("GLB file has no JSON chunk");
    }
    return true;
}

} // namespace ov::detail
