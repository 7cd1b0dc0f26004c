#pragma once
// The AC3D line grammar: header, materials and the object tree, read into
// plain records before any part is built. Private to the AC3D reader.
//
// Any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "draw2d/bitmap.h"

namespace ov {

// Largest vertex or surface count one numvert or numsurf line may declare.
inline constexpr std::uint64_t ac3d_max_declared_count = 10'000'000;

struct AcMaterial {
    std::string name;
    Colour colour;
};

// AcSurface::flags bits.
inline constexpr std::uint32_t ac3d_surface_smooth = 0x10;
inline constexpr std::uint32_t ac3d_surface_two_sided = 0x20;

struct AcSurface {
    std::uint32_t flags = 0;
    std::int32_t material = 0; // never negative
    // Vertex index (always within the object's vertices) and texture coordinate.
    std::vector<std::pair<std::int32_t, glm::vec2>> refs;
};

struct AcObject {
    std::string kind; // world, poly, group...; kept, never interpreted
    std::string name;
    std::string texture;
    glm::vec2 texture_repeat{1.0f, 1.0f};
    glm::vec2 texture_offset{0.0f, 0.0f};
    glm::mat4 matrix{1.0f};          // relative to the parent
    std::vector<glm::vec3> vertices; // in the object's own frame
    std::vector<AcSurface> surfaces;
    std::vector<AcObject> kids;
};

// The file's lines, each up to its line feed with one trailing carriage
// return removed; they point into `text`, which must outlive them.
std::vector<std::string_view> split_ac3d_lines(std::string_view text);

// The characters between the line's first and second double quote; empty
// when it has fewer than two. There is no escape character.
std::string quoted_value(std::string_view line);

// The keyword word, then two finite floats; anything after them is ignored.
bool parse_vec2(std::string_view line, glm::vec2& value);

// One MATERIAL line: a quoted name, then words with their numbers (rgb,
// trans and the ignored rest). False for an invalid declaration.
bool parse_material(std::string_view line, AcMaterial& material);

// One OBJECT block from `line`, children included (at most
// ac3d_max_object_depth levels, `depth` being this block's level from 1);
// `line` moves past it. False with the message in `error`.
bool parse_object(const std::vector<std::string_view>& lines, std::size_t& line, AcObject& object, std::string& error,
                  std::size_t depth = 1);

} // namespace ov
