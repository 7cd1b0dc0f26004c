/*
 * Builds glTF test files in memory: raw bytes go into one growing binary buffer, while the views,
 * accessors, meshes and nodes that refer to it by index go into a JSON document. Floats and
 * integers are both appended through add_view, which keeps the buffer's declared length in step
 * with the bytes. The writers put any URI into a copy, so one builder can produce several file
 * forms and still grow. Appending replaces the whole buffers array, so a test that edits that
 * array does so after its last append.
 */
#include "gltf_fixtures.h"

#include <cstring>

#include <glm/glm.hpp>

namespace ov_test {
namespace {

void put_u32(Bytes& out, std::uint32_t v) {
    // Writes the lowest byte first whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void pad_to_four(Bytes& bytes, std::uint8_t fill) {
    while (bytes.size() % 4 != 0) bytes.push_back(fill);
}

int components_of(const std::string& type) {
    if (type == "SCALAR") return 1;
    if (type == "VEC2") return 2;
    if (type == "VEC3") return 3;
    if (type == "VEC4") return 4;
    // Any other type counts as 16 numbers, which is right for MAT4. Another matrix type would need
    // its own case, or the accessor's count would be too small.
    return 16;
}

std::string text(const Json& doc) {
    return doc.dump();
}

} // namespace

int GltfBuilder::add_view(const Bytes& bytes, int stride) {
    // Padding comes before the offset is recorded, so it belongs to no view. After 6 bytes of data
    // the next view starts at 8, and the first still has length 6.
    pad_to_four(bin, 0);
    Json view = {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}};
    if (stride > 0) view["byteStride"] = stride;
    bin.insert(bin.end(), bytes.begin(), bytes.end());
    // The key is missing at first; indexing creates a null, and push_back turns a null into an
    // array.
    doc["bufferViews"].push_back(view);
    // Replaces the array instead of changing one number, so a URI or second buffer set earlier is
    // lost.
    doc["buffers"] = Json::array({{{"byteLength", bin.size()}}});
    return static_cast<int>(doc["bufferViews"].size() - 1);
}

int GltfBuilder::add_floats(const std::vector<float>& values, const std::string& type) {
    Bytes bytes(values.size() * 4);
    // Copies the floats in the host's byte order, which matches glTF's little-endian data only on
    // a little-endian host.
    std::memcpy(bytes.data(), values.data(), bytes.size());
    const int view = add_view(bytes);
    doc["accessors"].push_back({{"bufferView", view},
                                {"componentType", 5126},
                                {"count", values.size() / components_of(type)},
                                {"type", type}});
    return static_cast<int>(doc["accessors"].size() - 1);
}

int GltfBuilder::add_integers(const std::vector<std::uint32_t>& values, const std::string& type, int component_type,
                              bool normalized) {
    // Component types up to 5121 take one byte, 5122 and 5123 two, and higher ones four. Only that
    // many low bytes of each value are kept, so 300 stored as 5121 becomes 44.
    const int size = component_type <= 5121 ? 1 : component_type <= 5123 ? 2 : 4;
    Bytes bytes;
    for (const std::uint32_t v : values)
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    const int view = add_view(bytes);
    Json accessor = {{"bufferView", view},
                     {"componentType", component_type},
                     {"count", values.size() / components_of(type)},
                     {"type", type}};
    if (normalized) accessor["normalized"] = true;
    doc["accessors"].push_back(accessor);
    return static_cast<int>(doc["accessors"].size() - 1);
}

int GltfBuilder::add_triangle_node(const std::vector<float>& positions, const std::string& name) {
    const int position = add_floats(positions, "VEC3");
    // The box starts from the first vertex, so the caller must pass at least three floats.
    // Starting from zero would wrongly pull the origin into the box.
    glm::vec3 low(positions[0], positions[1], positions[2]);
    glm::vec3 high = low;
    for (std::size_t i = 0; i + 2 < positions.size(); i += 3) {
        low = glm::min(low, glm::vec3(positions[i], positions[i + 1], positions[i + 2]));
        high = glm::max(high, glm::vec3(positions[i], positions[i + 1], positions[i + 2]));
    }
    doc["accessors"][position]["min"] = {low.x, low.y, low.z};
    doc["accessors"][position]["max"] = {high.x, high.y, high.z};
    // The primitive has no indices, mode or material; tests add those by hand. Each call makes a
    // new mesh, so nodes that share one must also be written by hand.
    doc["meshes"].push_back({{"primitives", Json::array({{{"attributes", {{"POSITION", position}}}}})}});
    Json node = {{"mesh", doc["meshes"].size() - 1}};
    if (!name.empty()) node["name"] = name;
    doc["nodes"].push_back(node);
    return static_cast<int>(doc["nodes"].size() - 1);
}

std::string GltfBuilder::write_embedded(const std::filesystem::path& dir, const std::string& name) {
    Json copy = doc;
    // Indexing would create a buffer entry in a document that has none, so an empty buffer gets no
    // URI.
    if (!bin.empty()) copy["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64(bin);
    const std::string body = text(copy);
    write_bytes(dir / name, Bytes(body.begin(), body.end()));
    return (dir / name).string();
}

std::string GltfBuilder::write_external(const std::filesystem::path& dir, const std::string& name,
                                        const std::string& bin_name) {
    Json copy = doc;
    // The name goes in unescaped, so a space in it reaches the loader as a plain space.
    copy["buffers"][0]["uri"] = bin_name;
    write_bytes(dir / bin_name, bin);
    const std::string body = text(copy);
    write_bytes(dir / name, Bytes(body.begin(), body.end()));
    return (dir / name).string();
}

Bytes GltfBuilder::glb_bytes() {
    const std::string body = text(doc);
    Bytes json(body.begin(), body.end());
    // JSON is padded with spaces because a parser accepts trailing blanks but not zero bytes.
    pad_to_four(json, ' ');
    Bytes data = bin;
    pad_to_four(data, 0);
    return glb_container({{chunk_json, json}, {chunk_bin, data}});
}

std::string GltfBuilder::write_glb(const std::filesystem::path& dir, const std::string& name) {
    write_bytes(dir / name, glb_bytes());
    return (dir / name).string();
}

Bytes glb_container(const std::vector<std::pair<std::uint32_t, Bytes>>& chunks, std::uint32_t version) {
    Bytes out;
    put_u32(out, 0x46546C67);
    put_u32(out, version);
    put_u32(out, 0); // total length, patched below
    for (const auto& [type, data] : chunks) {
        // Stores the data's length as given and adds no padding, which lets tests build unaligned
        // chunks.
        put_u32(out, static_cast<std::uint32_t>(data.size()));
        put_u32(out, type);
        out.insert(out.end(), data.begin(), data.end());
    }
    const auto total = static_cast<std::uint32_t>(out.size());
    // The total covers the header too: one chunk of 8 bytes gives 12 + 8 + 8 = 28.
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<std::uint8_t>(total >> (8 * i));
    return out;
}

std::string base64(const Bytes& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Packs three bytes into 24 bits, with zero for those past the end. The bytes 251 and 255
        // give the groups 62, 63 and 60, so "+/8" and one "=" in place of the fourth.
        const std::uint32_t n = (bytes[i] << 16) | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

} // namespace ov_test
