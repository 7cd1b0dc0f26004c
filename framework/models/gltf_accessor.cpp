// Typed reading of glTF accessors, with every layout check before any read.

#include "models/gltf.h"

#include "models/gltf_numbers.h"

#include "core/error.h"
#include "models/gltf_accessor_layout.h"

namespace ov {
namespace {

using detail::Json;

// Doubles take eight bytes each, so this many values stay below 2^63 bytes and the size of the
// output array cannot overflow.
constexpr std::uint64_t max_accessor_values = (1ull << 60) - 1;

// Gives 0 for any other type, MAT2 and MAT3 included, which read_accessor turns into an error.
int type_components(const std::string& type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4") return 4;
    if (type == "MAT4") return 16;
    return 0;
}

} // namespace

// `components` is written before the checks are finished, while `values` is touched only after all
// of them have passed. A caller must therefore not read anything into `components` when the result
// is false.
bool read_accessor(const Gltf& gltf, int index, std::vector<double>& values, int& components) {
    const Json& accessors = detail::member_or(gltf.document, "accessors", detail::empty_json_array());
    const Json* accessor = detail::array_entry(accessors, index);
    if (!accessor) {
        return detail::fail("glTF accessor index is out of range");
    }
    components = type_components(detail::scalar_member<std::string>(*accessor, "type", ""));
    detail::AccessorLayout layout;
    layout.component_type = detail::saturating_member<std::uint32_t>(*accessor, "componentType", 0);
    layout.components = static_cast<std::uint64_t>(components);
    layout.count = detail::saturating_member<std::uint32_t>(*accessor, "count", 0);
    layout.normalized = detail::scalar_member<bool>(*accessor, "normalized", false);
    const std::uint64_t size = detail::gltf_component_size(layout.component_type);
    // A zero must be caught here, because the size limit below divides by the number of
    // components.
    if (size == 0 || components == 0) {
        return detail::fail("Unsupported glTF accessor type");
    }
    const std::uint64_t element = layout.components * size;
    if (layout.count > max_accessor_values / layout.components) {
        return detail::fail("glTF accessor is too large");
    }
    // A sparse accessor replaces some of its base values, so reading the base alone would return
    // wrong data without notice.
    if (detail::find_member(*accessor, "sparse")) {
        return detail::fail("Sparse glTF accessors are not supported");
    }
    const Json* view_index = detail::find_member(*accessor, "bufferView");
    if (!view_index) {
        return detail::fail("glTF accessor has no bufferView");
    }
    const Json& views = detail::member_or(gltf.document, "bufferViews", detail::empty_json_array());
    const Json* view = detail::array_entry(views, detail::saturating_integer<std::int64_t>(*view_index));
    if (!view) {
        return detail::fail("glTF bufferView index is out of range");
    }
    const std::int64_t buffer = detail::saturating_member<std::int64_t>(*view, "buffer", -1);
    // The range is that of the loaded buffers, not the JSON array, so load_buffers must have run
    // before any accessor is read.
    if (buffer < 0 || static_cast<std::uint64_t>(buffer) >= gltf.buffers.size()) {
        return detail::fail("glTF buffer index is out of range");
    }
    // The offsets and the length are held to 32 bits, so sums of them in 64-bit fields cannot
    // wrap.
    layout.view_offset = detail::saturating_member<std::uint32_t>(*view, "byteOffset", 0);
    layout.view_length = detail::saturating_member<std::uint32_t>(*view, "byteLength", 0);
    layout.accessor_offset = detail::saturating_member<std::uint32_t>(*accessor, "byteOffset", 0);
    const Json* stride = detail::find_member(*view, "byteStride");
    layout.explicit_stride = stride != nullptr;
    // Without a byteStride the elements are packed: a VEC3 of floats advances by 3 x 4 = 12 bytes.
    layout.stride = stride ? detail::saturating_integer<std::uint64_t>(*stride) : element;
    const std::span<const std::uint8_t> bytes = gltf_buffer(gltf, static_cast<std::size_t>(buffer));
    if (const char* message = detail::check_accessor_layout(layout, bytes.size())) {
        return detail::fail(message);
    }
    detail::read_accessor_values(layout, bytes, values);
    return true;
}

} // namespace ov
