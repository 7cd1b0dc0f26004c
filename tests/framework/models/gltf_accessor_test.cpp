// Typed accessor reads: every layout check in its order with its message,
// and the conversion of each component type, normalized or not.

#include "gltf_fixtures.h"

#include "core/error.h"
#include "models/gltf.h"

#include <gtest/gtest.h>

namespace {

using ov_test::Bytes;
using ov_test::Json;

// A document with one 64-byte buffer of the bytes 0..63 and one view over all of it.
ov::Gltf document_with(const Json& accessor, const Json& view = {{"buffer", 0}, {"byteLength", 64}}) {
    ov::Gltf gltf;
    gltf.document = {{"accessors", Json::array({accessor})}, {"bufferViews", Json::array({view})}};
    Bytes bytes(64);
    // Each byte equals its own offset, so the values read back show which bytes were used.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    gltf.buffers.push_back(bytes);
    return gltf;
}

// Leaves out the byte offset and the normalized flag, so cases built on it use the defaults unless
// they add a member.
Json accessor(const std::string& type, int component_type, int count) {
    return {{"bufferView", 0}, {"componentType", component_type}, {"count", count}, {"type", type}};
}

// Takes the value by copy, so rows can vary a shared accessor or view without changing it for the
// others.
Json with(Json value, const std::string& key, const Json& member) {
    value[key] = member;
    return value;
}

TEST(GltfAccessor, MalformedAccessorsFailWithTheFirstFailingChecksMessage) {
    const Json vec3 = accessor("VEC3", 5126, 2);
    const Json view = {{"buffer", 0}, {"byteLength", 64}};
    // Each row breaks one rule against the 64-byte buffer. A VEC3 of floats takes 12 bytes, so six
    // need 72, and three at stride 40 would end at 80 + 12 = 92. A view of 60 bytes at offset 8
    // would end at 68. Stride 14 is not a multiple of the 4-byte component, and stride 8 is
    // smaller than the element.
    const struct {
        const char* name;
        Json accessor;
        Json view;
        int index;
        std::string message;
        // Shows how far the read got. It stays -1 when the index is refused and becomes 0 for an
        // unknown or missing type. A known type reports its count even if a later check fails: 1
        // for the scalar with a refused component type, 3 for VEC3.
        int components;
    } table[] = {
        {"index past the list", vec3, view, 1, "glTF accessor index is out of range", -1},
        {"negative index", vec3, view, -1, "glTF accessor index is out of range", -1},
        {"MAT3", accessor("MAT3", 5126, 1), view, 0, "Unsupported glTF accessor type", 0},
        {"signed int", accessor("SCALAR", 5124, 1), view, 0, "Unsupported glTF accessor type", 1},
        {"no type", Json{{"bufferView", 0}, {"componentType", 5126}}, view, 0, "Unsupported glTF accessor type", 0},
        {"sparse with a view", with(vec3, "sparse", Json::object()), view, 0, "Sparse glTF accessors are not supported",
         3},
        {"no view", Json{{"componentType", 5126}, {"count", 1}, {"type", "VEC3"}}, view, 0,
         "glTF accessor has no bufferView", 3},
        {"view past the list", with(vec3, "bufferView", 3), view, 0, "glTF bufferView index is out of range", 3},
        {"view index 1e30", with(vec3, "bufferView", 1e30), view, 0, "glTF bufferView index is out of range", 3},
        {"no buffer", vec3, Json{{"byteLength", 64}}, 0, "glTF buffer index is out of range", 3},
        {"view past the buffer", vec3, Json{{"buffer", 0}, {"byteOffset", 8}, {"byteLength", 60}}, 0,
         "Invalid glTF bufferView or accessor layout", 3},
        {"view offset past the buffer", vec3, Json{{"buffer", 0}, {"byteOffset", 100}}, 0,
         "Invalid glTF bufferView or accessor layout", 3},
        {"accessor offset past the view", with(vec3, "byteOffset", 68), view, 0,
         "Invalid glTF bufferView or accessor layout", 3},
        {"misaligned accessor offset", with(vec3, "byteOffset", 2), view, 0,
         "Invalid glTF bufferView or accessor layout", 3},
        {"misaligned view offset", vec3, Json{{"buffer", 0}, {"byteOffset", 1}, {"byteLength", 60}}, 0,
         "Invalid glTF bufferView or accessor layout", 3},
        {"stride 2", vec3, with(view, "byteStride", 2), 0, "Invalid glTF bufferView or accessor layout", 3},
        {"stride 14", vec3, with(view, "byteStride", 14), 0, "Invalid glTF bufferView or accessor layout", 3},
        {"stride 256", vec3, with(view, "byteStride", 256), 0, "Invalid glTF bufferView or accessor layout", 3},
        {"stride 8 below the element", vec3, with(view, "byteStride", 8), 0,
         "Invalid glTF bufferView or accessor layout", 3},
        {"six elements in 64 bytes", accessor("VEC3", 5126, 6), view, 0,
         "glTF accessor reads past the end of its bufferView", 3},
        {"stride 40 leaves room for two", accessor("VEC3", 5126, 3), with(view, "byteStride", 40), 0,
         "glTF accessor reads past the end of its bufferView", 3},
    };
    for (const auto& row : table) {
        const ov::Gltf gltf = document_with(row.accessor, row.view);
        std::vector<double> values;
        // A value the reader never reports, so an untouched output can be told from a count of 0.
        int components = -1;
        // Neighbouring rows often expect the same message. Without this, one left by the previous
        // row could pass for the current one.
        ov::clear_error();
        EXPECT_FALSE(ov::read_accessor(gltf, row.index, values, components)) << row.name;
        EXPECT_EQ(ov::last_error(), row.message) << row.name;
        EXPECT_EQ(components, row.components) << row.name;
    }
}

TEST(GltfAccessor, WellFormedLayoutsRead) {
    const Json view = {{"buffer", 0}, {"byteLength", 64}};
    std::vector<double> values;
    int components = 0;
    // Two VEC3 floats 40 bytes apart, stride 40 the largest that fits.
    ASSERT_TRUE(ov::read_accessor(document_with(accessor("VEC2", 5121, 2), with(view, "byteStride", 40)), 0, values,
                                  components));
    // Two single-byte components are read at offset 0 and two more at 40, the start of the second
    // element. The stride is larger than the element, so the bytes between are skipped.
    EXPECT_EQ(values, (std::vector<double>{0, 1, 40, 41}));
    // A stride equal to the element size is allowed. Five elements end at byte 60, inside the
    // view, and give 5 * 3 = 15 values.
    ASSERT_TRUE(ov::read_accessor(document_with(accessor("VEC3", 5126, 5), with(view, "byteStride", 12)), 0, values,
                                  components));
    EXPECT_EQ(values.size(), 15u);
    // A count of zero is a valid read. The vector still holds the 15 values from before, so this
    // also shows that old contents are dropped.
    ASSERT_TRUE(ov::read_accessor(document_with(accessor("VEC3", 5126, 0)), 0, values, components));
    EXPECT_TRUE(values.empty());
    // Two 2-byte components from offset 60 end exactly at byte 64, the last position that fits.
    ASSERT_TRUE(ov::read_accessor(document_with(with(accessor("SCALAR", 5123, 2), "byteOffset", 62 - 2)), 0, values,
                                  components));
    // The low byte comes first: 60 + 61 * 256 = 15676 and 62 + 63 * 256 = 16190.
    EXPECT_EQ(values, (std::vector<double>{60 | 61 << 8, 62 | 63 << 8}));
}

TEST(GltfAccessor, ComponentsConvertByTypeAndNormalizedFlag) {
    // Normalized signed values are divided by the largest positive value and held at -1: byte 0x80
    // is -128 / 127, just below -1, while 0x81 is exactly -127 / 127. Unsigned bytes divide by
    // 255. The flag leaves the last two component types unchanged, and 4000000000 also checks that
    // a 32-bit value isn't read as signed.
    const struct {
        int component_type;
        bool normalized;
        Bytes bytes;
        double expected;
    } table[] = {
        {5120, false, {0x80}, -128},
        {5120, true, {0x80}, -1},
        {5120, true, {0x7F}, 1},
        {5120, true, {0x81}, -1},
        {5121, true, {0xFF}, 1},
        {5121, false, {0xFF}, 255},
        {5122, true, {0x00, 0x80}, -1},
        {5122, true, {0xFF, 0x7F}, 1},
        {5123, true, {0xFF, 0xFF}, 1},
        {5123, false, {0x34, 0x12}, 0x1234},
        {5125, true, {0x00, 0x28, 0x6B, 0xEE}, 4000000000.0},
        {5126, true, {0x00, 0x00, 0xC0, 0x3F}, 1.5},
    };
    for (const auto& row : table) {
        ov::Gltf gltf;
        Bytes bytes = row.bytes;
        // Pads the shorter components with zeros so the buffer fills the 4-byte view declared
        // below.
        bytes.resize(4, 0);
        gltf.buffers.push_back(bytes);
        Json acc = accessor("SCALAR", row.component_type, 1);
        // The key is left out of the other rows, so they also check that a missing flag means not
        // normalized.
        if (row.normalized) acc["normalized"] = true;
        gltf.document = {{"accessors", Json::array({acc})},
                         {"bufferViews", Json::array({{{"buffer", 0}, {"byteLength", 4}}})}};
        std::vector<double> values;
        int components = 0;
        ASSERT_TRUE(ov::read_accessor(gltf, 0, values, components)) << row.component_type << ": " << ov::last_error();
        // Using at makes an empty result throw, where plain indexing would be undefined behaviour.
        EXPECT_DOUBLE_EQ(values.at(0), row.expected) << row.component_type << (row.normalized ? " normalized" : "");
    }
}

TEST(GltfAccessor, AnAccessorThatIsNotAnObjectThrowsTheLibrarysTypeError) {
    ov::Gltf gltf;
    // Index 0 is in range, so the reader gets as far as looking up a member in the number 5, which
    // the JSON library answers with an exception. Callers can therefore see a throw as well as a
    // false result.
    gltf.document = {{"accessors", Json::array({5})}};
    std::vector<double> values;
    int components = 0;
    EXPECT_THROW(ov::read_accessor(gltf, 0, values, components), nlohmann::json::type_error);
}

} // namespace
