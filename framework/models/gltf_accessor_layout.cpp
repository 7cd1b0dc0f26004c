/*
 * Checks that the elements of an accessor lie inside their buffer view and converts them to
 * doubles. The component size drives both halves: it gives the element size and alignment for the
 * check and the step between components for the read. check_accessor_layout must have returned
 * null for the same layout and buffer size before read_accessor_values runs, since the reading
 * loop tests no bounds itself. No state is kept between calls.
 */
#include "models/gltf_accessor_layout.h"

#include "core/byte_order.h"

#include <algorithm>
#include <cstring>

namespace ov::detail {
namespace {

// The component type numbers of glTF. 5124 has no entry here, so its size is 0 and the layout is
// refused.
constexpr std::uint32_t signed_byte = 5120;
constexpr std::uint32_t unsigned_byte = 5121;
constexpr std::uint32_t signed_short = 5122;
constexpr std::uint32_t unsigned_short = 5123;
constexpr std::uint32_t unsigned_int = 5125;
constexpr std::uint32_t float_type = 5126;
// A written byteStride must be a multiple of 4 from 4 to 252: 12 passes, 14 does not. A packed
// stride is exempt, so three-byte elements without a byteStride are accepted.
constexpr std::uint64_t min_explicit_stride = 4;
constexpr std::uint64_t max_explicit_stride = 252;
constexpr std::uint64_t stride_alignment = 4;

// `normalized` matters only for the 8-bit and 16-bit types; 32-bit integers and floats ignore it.
// The default case is the float, which relies on the type having been validated earlier.
double component_at(const std::uint8_t* p, std::uint32_t type, bool normalized) {
    switch (type) {
    case signed_byte: {
        const double v = static_cast<std::int8_t>(p[0]);
        // The signed range has one more negative value: -128 / 127 is about -1.008, so it is
        // clamped to -1. The 16-bit case does the same for -32768.
        return normalized ? std::max(-1.0, v / 127.0) : v;
    }
    case unsigned_byte:
        return normalized ? p[0] / 255.0 : p[0];
    case signed_short: {
        const double v = static_cast<std::int16_t>(load_le16(p));
        return normalized ? std::max(-1.0, v / 32767.0) : v;
    }
    case unsigned_short:
        return normalized ? load_le16(p) / 65535.0 : load_le16(p);
    case unsigned_int:
        return load_le32(p);
    default: {
        const std::uint32_t bits = load_le32(p);
        float v = 0.0f;
        // Copying the bits turns the integer into a float without breaking the aliasing rules.
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }
    }
}

} // namespace

std::uint64_t gltf_component_size(std::uint32_t component_type) {
    switch (component_type) {
    case signed_byte:
    case unsigned_byte:
        return 1;
    case signed_short:
    case unsigned_short:
        return 2;
    case unsigned_int:
    case float_type:
        return 4;
    default:
        return 0;
    }
}

const char* check_accessor_layout(const AccessorLayout& layout, std::uint64_t buffer_bytes) {
    const std::uint64_t size = gltf_component_size(layout.component_type);
    const std::uint64_t element = layout.components * size;
    // Also guards the remainders by `size` below against a division by zero.
    if (element == 0) {
        return "Unsupported glTF accessor type";
    }
    const bool stride_ok =
        !layout.explicit_stride || (layout.stride >= min_explicit_stride && layout.stride <= max_explicit_stride &&
                                    layout.stride % stride_alignment == 0);
    // The order matters: each subtraction is made only after the test before it has shown that it
    // cannot wrap. Requiring the stride to be at least one element also keeps it above zero for
    // the division further down.
    if (buffer_bytes < layout.view_offset || buffer_bytes - layout.view_offset < layout.view_length ||
        layout.view_length < layout.accessor_offset || layout.view_offset % size != 0 ||
        layout.accessor_offset % size != 0 || layout.stride < element || !stride_ok) {
        return "Invalid glTF bufferView or accessor layout";
    }
    // An empty accessor needs no room, and `count - 1` would wrap for it.
    if (layout.count > 0) {
        const std::uint64_t room = layout.view_length - layout.accessor_offset;
        // The last element needs only its own bytes, not a whole stride. Three elements of 12
        // bytes with stride 16 need 2 x 16 + 12 = 44: with room 44, (44 - 12) / 16 = 2 is enough,
        // with 43 it gives 1 and fails. Dividing avoids a product that could overflow.
        if (room < element || (room - element) / layout.stride < layout.count - 1) {
            return "glTF accessor reads past the end of its bufferView";
        }
    }
    return nullptr;
}

void read_accessor_values(const AccessorLayout& layout, std::span<const std::uint8_t> buffer,
                          std::vector<double>& values) {
    const std::uint64_t size = gltf_component_size(layout.component_type);
    values.resize(layout.count * layout.components);
    const std::uint8_t* first = buffer.data() + layout.view_offset + layout.accessor_offset;
    std::size_t out = 0;
    for (std::uint64_t i = 0; i < layout.count; ++i) {
        // Bytes between the end of an element and the next stride, such as other interleaved
        // attributes, are stepped over.
        const std::uint8_t* element = first + i * layout.stride;
        for (std::uint64_t c = 0; c < layout.components; ++c) {
            values[out++] = component_at(element + c * size, layout.component_type, layout.normalized);
        }
    }
}

} // namespace ov::detail
