#pragma once
// Wavefront OBJ geometry with the colours and textures of its MTL material
// library. One parser feeds a model (one part per material group) and plain
// meshes (all groups in one colour, no material library).
//
// Any thread: the reader keeps no state between calls; on an
// asynchronous-loading worker its meshes are queued for the main thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/regular_file.h"
#include "draw2d/bitmap.h"
#include "models/model.h"
#include "models/obj_corner_table.h"
#include "scene3d/draw_records.h"
#include "scene3d/mesh.h"

namespace ov {

// The geometry of one material.
struct ObjGroup {
    std::string name;                   // from usemtl; empty for faces before any usemtl
    std::vector<Vertex3D> vertices;     // one per distinct corner of the group
    std::vector<std::uint32_t> indices; // three per triangle
    std::vector<bool> has_normal;       // per vertex: its corner named a normal
    detail::ObjCornerTable corners;     // corner to vertex
};

struct ObjData {
    std::vector<ObjGroup> groups; // in order of first appearance
    std::string material_library; // the last mtllib name, empty when none
};

// One material of an MTL file.
struct MtlEntry {
    Colour colour{255, 255, 255, 255};
    std::string texture;    // map_Kd file name, empty for none
    std::string normal_map; // norm or bump file name, empty for none
};

// Fills `data` from OBJ text; false with a message in the last error. Every
// vertex gets `colour`.
bool parse_obj(const char* text, std::size_t size, Colour colour, ObjData& data);

enum class ObjFileRead { parsed, invalid, unreadable };

// parse_obj for the text of an opened file, read a block at a time (the
// whole file is never held in memory). Invalid with the parser's message;
// unreadable, without a message, when reading the file fails.
ObjFileRead parse_obj_file(const detail::RegularFile& file, Colour colour, ObjData& data);

// Every group's triangles in one mesh; null with the parser's or
// create_mesh's message.
Mesh* load_obj_mesh_from_memory(const char* text, std::size_t size, Colour colour);
Mesh* load_obj_mesh(const std::string& path, Colour colour);

// A material library longer than this is left unread, as a missing one is:
// real libraries hold a few kilobytes of text.
inline constexpr std::uint64_t max_material_library_bytes = 64ull << 20;

// One part and one mesh per material group, coloured and textured from the
// material library; null with a message.
Model* load_obj_model(const std::string& path);

} // namespace ov
