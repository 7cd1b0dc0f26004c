// The OBJ text parser: attribute lists, face corners and material groups.
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "core/error.h"
#include "draw2d/colour_floats.h"
#include "models/model_helpers.h"
#include "models/obj.h"
#include "models/obj_huge_pages.h"
#include "models/text_scan.h"

namespace ov {

namespace {

constexpr std::int64_t no_index = -1;

struct ObjAttributes {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> texcoords;
};

// Reads `count` floats from the words of `rest`; false when one is missing or
// malformed. Words after them are ignored.
template <std::size_t count>
bool read_floats(std::string_view rest, float (&out)[count]) {
    for (float& value : out)
        if (!detail::read_float_field(rest, value)) return false;
    return true;
}

bool ends_field(const char* at, const char* end) {
    return at == end || *at == '/' || detail::is_blank(*at);
}

// The index field at `at`, up to the next "/", blank or the end: a whole
// base-10 signed 32-bit integer with an optional sign; empty is 0. Where the
// field ends, or null when it is no such integer.
const char* read_index_field(const char* at, const char* end, std::int32_t& index) {
    index = 0;
    if (ends_field(at, end)) return at;
    if (*at == '+') {
        ++at;
        if (at == end || *at == '-') return nullptr;
    }
    const char* const number_end = detail::read_int32(at, end, index);
    if (!number_end || !ends_field(number_end, end)) return nullptr;
    return number_end;
}

// A positive index counts from the list's start (1 based), a negative one
// from its current end; 0 is none. Out-of-range results are left out of
// range for the caller to refuse.
std::int64_t resolve_index(std::int32_t index, std::size_t length) {
    if (index > 0) return static_cast<std::int64_t>(index) - 1;
    if (index < 0) return static_cast<std::int64_t>(length) + index;
    return no_index;
}

bool in_list(std::int64_t index, std::size_t length) {
    return index >= 0 && static_cast<std::uint64_t>(index) < length;
}

class ObjParser {
public:
    ObjParser(Colour colour, ObjData& data) : colour_(detail::colour_floats(colour)), data_(data) {
        for (std::size_t i = 0; i < data_.groups.size(); ++i) group_index_.emplace(data_.groups[i].name, i);
        select_group("");
    }

    bool parse_line(std::string_view line) {
        // The four statements of nearly every line, written with one blank
        // after the keyword, are told apart without splitting off the word.
        if (line.size() >= 2 && line[1] == ' ') {
            if (line[0] == 'v') return read_vec3(line.substr(1), attributes_.positions), true;
            if (line[0] == 'f') return read_face(line.substr(1));
        } else if (line.size() >= 3 && line[0] == 'v' && line[2] == ' ') {
            if (line[1] == 't') return read_vec2(line.substr(2), attributes_.texcoords), true;
            if (line[1] == 'n') return read_vec3(line.substr(2), attributes_.normals), true;
        }
        std::string_view rest = line;
        const std::string_view keyword = detail::next_word(rest);
        if (keyword == "v")
            read_vec3(rest, attributes_.positions);
        else if (keyword == "vn")
            read_vec3(rest, attributes_.normals);
        else if (keyword == "vt")
            read_vec2(rest, attributes_.texcoords);
        else if (keyword == "f")
            return read_face(rest);
        else if (keyword == "usemtl")
            select_group(std::string(detail::next_word(rest)));
        else if (keyword == "mtllib")
            data_.material_library = std::string(detail::trim_blanks(rest));
        return true;
    }

private:
    static void read_vec3(std::string_view rest, std::vector<glm::vec3>& list) {
        float v[3];
        if (read_floats(rest, v)) list.emplace_back(v[0], v[1], v[2]);
    }

    static void read_vec2(std::string_view rest, std::vector<glm::vec2>& list) {
        float v[2];
        if (read_floats(rest, v)) list.emplace_back(v[0], v[1]);
    }

    void select_group(const std::string& name) {
        const auto [it, added] = group_index_.emplace(name, data_.groups.size());
        if (added) {
            data_.groups.emplace_back();
            data_.groups.back().name = name;
        }
        current_ = it->second;
    }

    // Reads the corner word at `at` (not a blank), up to the next blank or
    // the end, as a corner of the attributes read so far. Where the word
    // ends, or null with the message set.
    const char* read_corner(const char* at, const char* end, ObjCorner& corner) const {
        std::int32_t fields[3] = {0, 0, 0};
        for (std::size_t field = 0;; ++field) {
            if (field == 3) return detail::fail<const char*>("Invalid OBJ face corner", nullptr);
            at = read_index_field(at, end, fields[field]);
            if (!at) return detail::fail<const char*>("Invalid OBJ face index", nullptr);
            if (at == end || *at != '/') break;
            ++at;
        }
        corner = ObjCorner{resolve_index(fields[0], attributes_.positions.size()),
                           resolve_index(fields[1], attributes_.texcoords.size()),
                           resolve_index(fields[2], attributes_.normals.size())};
        if (!in_list(corner.position, attributes_.positions.size()))
            return detail::fail<const char*>("OBJ face references a missing position", nullptr);
        if (corner.texcoord != no_index && !in_list(corner.texcoord, attributes_.texcoords.size()))
            return detail::fail<const char*>("OBJ face references a missing texture coordinate", nullptr);
        if (corner.normal != no_index && !in_list(corner.normal, attributes_.normals.size()))
            return detail::fail<const char*>("OBJ face references a missing normal", nullptr);
        return at;
    }

    // The corner's vertex in its group, appended when new. Corners are
    // numbered as their vertices are appended, so a corner's number is its
    // vertex.
    std::uint32_t vertex_of(ObjGroup& group, const ObjCorner& corner) {
        bool added = false;
        const std::uint32_t vertex = group.corners.find_or_add(corner, added);
        if (added) append_vertex(group, corner);
        return vertex;
    }

    void append_vertex(ObjGroup& group, const ObjCorner& corner) {
        Vertex3D vertex;
        vertex.position = attributes_.positions[static_cast<std::size_t>(corner.position)];
        const bool has_normal = corner.normal != no_index;
        vertex.normal =
            has_normal ? attributes_.normals[static_cast<std::size_t>(corner.normal)] : glm::vec3(0.0f, 1.0f, 0.0f);
        vertex.colour = colour_;
        if (corner.texcoord != no_index) {
            const glm::vec2 uv = attributes_.texcoords[static_cast<std::size_t>(corner.texcoord)];
            vertex.uv = glm::vec2(uv.x, 1.0f - uv.y);
        }
        group.vertices.push_back(vertex);
        group.has_normal.push_back(has_normal);
    }

    bool read_face(std::string_view rest) {
        face_.clear();
        ObjGroup& group = data_.groups[current_];
        if (!sized_first_group_) {
            // Most large files are one group whose corners are about its
            // positions, so the first group with faces starts that large
            // (in huge pages) instead of growing there by copies.
            sized_first_group_ = true;
            const std::size_t positions = attributes_.positions.size();
            group.vertices.reserve(positions);
            detail::advise_huge_pages(group.vertices.data(), group.vertices.capacity() * sizeof(Vertex3D));
            group.has_normal.reserve(positions);
            group.corners.reserve(positions);
        }
        const char* at = rest.data();
        const char* const end = at + rest.size();
        for (;;) {
            while (at != end && detail::is_blank(*at)) ++at;
            if (at == end) break;
            ObjCorner corner;
            at = read_corner(at, end, corner);
            if (!at) return false;
            face_.push_back(vertex_of(group, corner));
        }
        if (face_.size() < 3) return true;
        // The fan in one step: a face line may hold millions of corners.
        std::vector<std::uint32_t>& indices = group.indices;
        const std::size_t start = indices.size();
        indices.resize(start + 3 * (face_.size() - 2));
        std::uint32_t* out = indices.data() + start;
        const std::uint32_t* corners = face_.data();
        for (std::size_t k = 2; k < face_.size(); ++k) {
            *out++ = corners[0];
            *out++ = corners[k - 1];
            *out++ = corners[k];
        }
        return true;
    }

    glm::vec4 colour_;
    ObjData& data_;
    ObjAttributes attributes_;
    std::unordered_map<std::string, std::size_t> group_index_;
    std::size_t current_ = 0;
    bool sized_first_group_ = false;
    std::vector<std::uint32_t> face_; // reused for every face
};

} // namespace

namespace {

bool parse_lines(ObjParser& parser, const char* text, std::size_t size) {
    detail::LineScanner lines(text, size);
    for (std::string_view line; lines.next(line);)
        if (!parser.parse_line(line)) return false;
    return true;
}

// Drops the groups without faces and fills in missing normals.
bool finish_groups(ObjData& data) {
    std::erase_if(data.groups, [](const ObjGroup& group) { return group.indices.empty(); });
    for (ObjGroup& group : data.groups) generate_missing_normals(group.vertices, group.indices, group.has_normal);
    if (data.groups.empty()) return detail::fail("OBJ data contains no faces");
    return true;
}

constexpr const char* empty_message = "OBJ data is empty";

} // namespace

bool parse_obj(const char* text, std::size_t size, Colour colour, ObjData& data) {
    if (!text || size == 0) return detail::fail(empty_message);
    ObjParser parser(colour, data);
    return parse_lines(parser, text, size) && finish_groups(data);
}

ObjFileRead parse_obj_file(const detail::RegularFile& file, Colour colour, ObjData& data) {
    if (file.size() == 0) return detail::fail(empty_message, ObjFileRead::invalid);
    ObjParser parser(colour, data);
    switch (detail::read_line_blocks(
        file, [&](const char* text, std::size_t size) { return parse_lines(parser, text, size); })) {
    case detail::LineBlocksRead::unreadable:
        return ObjFileRead::unreadable;
    case detail::LineBlocksRead::stopped:
        return ObjFileRead::invalid;
    case detail::LineBlocksRead::whole:
        break;
    }
    return finish_groups(data) ? ObjFileRead::parsed : ObjFileRead::invalid;
}

} // namespace ov
