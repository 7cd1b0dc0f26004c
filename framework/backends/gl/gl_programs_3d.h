#pragma once
// The built-in mesh and terrain programs of the OpenGL back end, one variant
// per set of shading features a draw uses
// (backends/shared/shading_features.h). Each variant keeps its uniform
// locations, looked up once after linking. Main thread only.

#include "backends/shared/shading_features.h"

#include <GL/glew.h>

#include <cstdint>
#include <string>
#include <unordered_map>

namespace ov::detail::gl {

// Each feature bit becomes a "#define OV_<name> 1" in both stages.
namespace feature_3d = detail::feature_3d;
using detail::mesh_features;
using detail::terrain_features;

// `source` with the feature defines after its "#version" line (at the top
// when it has none), followed by a #line that keeps the log's line numbers.
std::string with_feature_defines(const std::string& source, std::uint32_t features);

// Locations of every uniform the mesh and terrain paths set (-1: absent,
// which GL ignores).
struct Uniforms3D {
    GLint texture = -1, normal_map = -1, material = -1, shadow_map = -1, local_shadow_map = -1;
    GLint albedo = -1, normals = -1;
    GLint shadow = -1, shadow_matrix = -1, pbr = -1, emissive = -1;
    GLint camera_right = -1, camera_up = -1, camera_forward = -1, camera_position = -1;
    GLint locals = -1, shadowed_locals = -1; // "uLocals" and "uLocals[64]"
    GLint mvp = -1, normal_rows = -1, light = -1, light_colour = -1;
    GLint fog_colour = -1, fog_beta = -1, fog_view = -1;
    GLint terrain = -1, layers = -1, average = -1, macro = -1;
};

struct Program3D {
    GLuint program = 0;
    Uniforms3D uniforms;
};

// The variants of one built-in program (a vertex and a fragment file), built
// on first use and kept until clear().
class ProgramVariants3D {
public:
    ProgramVariants3D(const char* vertex_file, const char* fragment_file)
        : vertex_file(vertex_file), fragment_file(fragment_file) {}
    ProgramVariants3D(const ProgramVariants3D&) = delete;
    ProgramVariants3D& operator=(const ProgramVariants3D&) = delete;

    // The variant for `features`, or null when its files cannot be read or
    // built (the log is dropped; the next draw tries again).
    const Program3D* find_or_build(std::uint32_t features);
    // Both files' texts; false, with the first unreadable file named in
    // `error`, when either reads empty.
    bool read_sources(std::string& vertex_text, std::string& fragment_text, std::string& error) const;
    // Deletes every variant.
    void clear();

private:
    const char* vertex_file;
    const char* fragment_file;
    std::unordered_map<std::uint32_t, Program3D> variants;
};

} // namespace ov::detail::gl
