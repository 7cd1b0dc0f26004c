#pragma once
// The byte layout of one glTF accessor inside its buffer view, checked before
// a single byte is read, and the conversion of its components to doubles.
// Pure functions; any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace ov::detail {

struct AccessorLayout {
    std::uint32_t component_type = 0; // 5120 to 5126, validated by gltf_component_size
    std::uint64_t components = 0;     // per element: 1, 2, 3, 4 or 16
    std::uint64_t count = 0;
    bool normalized = false;
    std::uint64_t view_offset = 0;
    std::uint64_t view_length = 0;
    std::uint64_t accessor_offset = 0;
    std::uint64_t stride = 0;
    bool explicit_stride = false;
};

// Bytes of one component of a supported component type; 0 for any other.
std::uint64_t gltf_component_size(std::uint32_t component_type);

// Null when the layout fits `buffer_bytes`, else the message of the first
// check that fails ("Invalid glTF bufferView or accessor layout", "glTF
// accessor reads past the end of its bufferView").
const char* check_accessor_layout(const AccessorLayout& layout, std::uint64_t buffer_bytes);

// Reads a checked layout: count x components doubles, element by element.
void read_accessor_values(const AccessorLayout& layout, std::span<const std::uint8_t> buffer,
                          std::vector<double>& values);

} // namespace ov::detail
