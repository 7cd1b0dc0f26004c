// OBJ files as meshes and as models with their MTL materials.
#include <filesystem>
#include <map>

#include "core/error.h"
#include "models/model_files.h"
#include "models/model_helpers.h"
#include "models/model_textures.h"
#include "models/obj.h"
#include "models/text_scan.h"

namespace ov {

namespace {

using MtlTable = std::map<std::string, MtlEntry>;

// The last word of the rest of the line: options such as "-bm 1" before a
// file name are skipped. Empty when the line has no word.
std::string last_word(std::string_view rest) {
    std::string_view last;
    for (std::string_view word = detail::next_word(rest); !word.empty(); word = detail::next_word(rest)) last = word;
    return std::string(last);
}

void read_mtl_line(std::string_view line, MtlTable& table, MtlEntry*& current) {
    std::string_view rest = line;
    const std::string_view keyword = detail::next_word(rest);
    if (keyword == "newmtl") {
        current = &table[std::string(detail::next_word(rest))];
        return;
    }
    if (!current) return; // statements before the first material belong to none
    if (keyword == "Kd") {
        float rgb[3];
        bool read = true;
        for (float& channel : rgb) read = read && detail::read_float_field(rest, channel);
        if (read) current->colour = Colour{to_byte(rgb[0]), to_byte(rgb[1]), to_byte(rgb[2]), 255};
    } else if (keyword == "map_Kd") {
        current->texture = last_word(rest);
    } else if (keyword == "norm" || keyword == "map_Bump" || keyword == "map_bump" || keyword == "bump") {
        current->normal_map = last_word(rest);
    }
}

// An unreadable library (or one that is not a regular file, or is longer
// than the limit) leaves the table empty without a message.
MtlTable read_mtl(const std::filesystem::path& path) {
    MtlTable table;
    std::vector<unsigned char> bytes;
    if (!read_file(path, bytes, max_material_library_bytes)) return table;
    MtlEntry* current = nullptr;
    detail::LineScanner lines(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    for (std::string_view line; lines.next(line);) read_mtl_line(line, table, current);
    return table;
}

// Texture names are relative to the OBJ file's folder.
void apply_material(ModelPart& part, const MtlEntry& entry, const std::filesystem::path& folder,
                    detail::ModelTextures& textures) {
    part.material.colour = entry.colour;
    if (!entry.texture.empty()) part.material.texture = textures.file(folder / detail::forward_slashes(entry.texture));
    if (!entry.normal_map.empty())
        part.material.normal_map = textures.file(folder / detail::forward_slashes(entry.normal_map));
}

// The OBJ file at `path` parsed into `data`; false with a message. Files
// that cannot be opened or read, are no regular files or are longer than the
// model file limit share one message.
bool parse_obj_at(const std::string& path, Colour colour, ObjData& data) {
    const detail::RegularFile file(path);
    const ObjFileRead read = file.is_open() && file.size() <= max_model_file_bytes ? parse_obj_file(file, colour, data)
                                                                                   : ObjFileRead::unreadable;
    if (read == ObjFileRead::unreadable) return detail::fail("Unable to open OBJ file: " + path);
    return read == ObjFileRead::parsed;
}

// Every group's triangles in one mesh.
Mesh* merged_mesh(ObjData& data) {
    std::vector<Vertex3D> vertices = std::move(data.groups.front().vertices);
    std::vector<std::uint32_t> indices = std::move(data.groups.front().indices);
    for (std::size_t g = 1; g < data.groups.size(); ++g) {
        const ObjGroup& group = data.groups[g];
        const auto base = static_cast<std::uint32_t>(vertices.size());
        vertices.insert(vertices.end(), group.vertices.begin(), group.vertices.end());
        for (std::uint32_t index : group.indices) indices.push_back(base + index);
    }
    return detail::create_mesh_from_owned(std::move(vertices), std::move(indices));
}

} // namespace

Mesh* load_obj_mesh_from_memory(const char* text, std::size_t size, Colour colour) {
    ObjData data;
    return parse_obj(text, size, colour, data) ? merged_mesh(data) : nullptr;
}

Mesh* load_obj_mesh(const std::string& path, Colour colour) {
    ObjData data;
    return parse_obj_at(path, colour, data) ? merged_mesh(data) : nullptr;
}

Model* load_obj_model(const std::string& path) {
    ObjData data;
    if (!parse_obj_at(path, Colour{255, 255, 255, 255}, data)) return nullptr;
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    const MtlTable materials = data.material_library.empty() ? MtlTable{} : read_mtl(folder / data.material_library);

    auto* model = new Model;
    detail::ModelTextures textures(*model);
    for (ObjGroup& group : data.groups) {
        Mesh* mesh = detail::create_mesh_from_owned(std::move(group.vertices), std::move(group.indices));
        if (!mesh) {
            destroy_model(model);
            return nullptr;
        }
        model->meshes.push_back(mesh);
        ModelPart part;
        part.name = group.name;
        part.mesh = mesh;
        if (const auto entry = materials.find(group.name); entry != materials.end())
            apply_material(part, entry->second, folder, textures);
        model->parts.push_back(std::move(part));
    }
    return model;
}

} // namespace ov
