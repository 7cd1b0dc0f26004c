#pragma once
// Small helpers every model reader shares. Any thread: they touch nothing
// shared.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "scene3d/draw_records.h"

namespace ov {

// The largest model file (OBJ, glTF, GLB, AC3D, FlightGear XML, animation
// JSON) a reader takes in: as much as all of a glTF file's buffers together.
inline constexpr std::uint64_t max_model_file_bytes = 1ull << 30;

// Replaces `bytes` with the whole file, read as raw bytes. False, with
// `bytes` untouched and no message, when the path is not a readable regular
// file (a FIFO or device could block or never end) or is longer than
// `max_bytes`, which is measured before anything is read.
bool read_file(const std::filesystem::path& path, std::vector<unsigned char>& bytes,
               std::uint64_t max_bytes = max_model_file_bytes);

// A 0..1 colour channel as a byte: below 0 (and NaN) gives 0, above 1 gives
// 255, otherwise 255 * value rounded with halves away from zero.
std::uint8_t to_byte(double value);

// Gives each vertex whose flag is false the normalised sum of the
// unnormalised face normals of the triangles using it; vertices no
// non-degenerate triangle uses keep their normal. `has_normal` has one entry
// per vertex and every index is valid (callers guarantee both); one or two
// indices after the last whole triangle are ignored.
void generate_missing_normals(std::vector<Vertex3D>& vertices, const std::vector<std::uint32_t>& indices,
                              const std::vector<bool>& has_normal);

} // namespace ov
