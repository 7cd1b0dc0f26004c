#pragma once
// glTF fixtures built by the tests: a document with one binary buffer that
// accessors are appended to, written as JSON with the buffer embedded as
// base64, as JSON beside an external .bin file, or as a GLB container.

#include "scratch_files.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ov_test {

using Json = nlohmann::json;

struct GltfBuilder {
    Json doc = {{"asset", {{"version", "2.0"}}}};
    Bytes bin;

    // Appends raw bytes (4-byte aligned) as a new buffer view; returns its index.
    int add_view(const Bytes& bytes, int stride = 0);
    // Appends an accessor over the values, stored as floats, or as the
    // component type given; returns its index.
    int add_floats(const std::vector<float>& values, const std::string& type);
    int add_integers(const std::vector<std::uint32_t>& values, const std::string& type, int component_type,
                     bool normalized = false);
    // A mesh of one triangle-list primitive and a node using it; returns the node.
    int add_triangle_node(const std::vector<float>& positions, const std::string& name = {});

    // Whole files; the buffer goes where each form puts it.
    std::string write_embedded(const std::filesystem::path& dir, const std::string& name);
    std::string write_external(const std::filesystem::path& dir, const std::string& name, const std::string& bin_name);
    std::string write_glb(const std::filesystem::path& dir, const std::string& name);
    Bytes glb_bytes();
};

// A GLB container of the given chunks (type, data), with a header claiming `version`.
Bytes glb_container(const std::vector<std::pair<std::uint32_t, Bytes>>& chunks, std::uint32_t version = 2);

inline constexpr std::uint32_t chunk_json = 0x4E4F534A;
inline constexpr std::uint32_t chunk_bin = 0x004E4942;

std::string base64(const Bytes& bytes);

} // namespace ov_test
