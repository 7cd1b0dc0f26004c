/*
 * Builds and caches one GL program per feature mask. A miss in find_or_build reads both shader
 * files, puts the feature defines into each text, links them and looks up the uniform locations,
 * which are stored beside the program. Later draws with the same mask only pay for a map lookup.
 * The map owns the programs until clear().
 */
#include "backends/gl/gl_programs_3d.h"

#include "backends/gl/gl_program_build.h"

#include <string_view>

namespace ov::detail::gl {

namespace {

constexpr std::string_view version_directive = "#version";

GLint location(GLuint program, const char* name) {
    return glGetUniformLocation(program, name);
}

Uniforms3D find_uniforms(GLuint program) {
    Uniforms3D u;
    u.texture = location(program, "uTexture");
    u.normal_map = location(program, "uNormalMap");
    u.material = location(program, "uMaterial");
    u.shadow_map = location(program, "uShadowMap");
    u.local_shadow_map = location(program, "uLocalShadowMap");
    u.albedo = location(program, "uAlbedo");
    u.normals = location(program, "uNormals");
    u.shadow = location(program, "uShadow");
    u.shadow_matrix = location(program, "uShadowMatrix");
    u.pbr = location(program, "uPbr");
    u.emissive = location(program, "uEmissive");
    u.camera_right = location(program, "uCameraRight");
    u.camera_up = location(program, "uCameraUp");
    u.camera_forward = location(program, "uCameraForward");
    u.camera_position = location(program, "uCameraPosition");
    u.locals = location(program, "uLocals");
    // An array element has a location of its own, so a write can start at element 64; it is -1
    // when the linked program has no such active element.
    u.shadowed_locals = location(program, "uLocals[64]");
    u.mvp = location(program, "uMvp");
    u.normal_rows = location(program, "uNormalRows");
    u.light = location(program, "uLight");
    u.light_colour = location(program, "uLightColour");
    u.fog_colour = location(program, "uFogColour");
    u.fog_beta = location(program, "uFogBeta");
    u.fog_view = location(program, "uFogView");
    u.terrain = location(program, "uTerrain");
    u.layers = location(program, "uLayers");
    u.average = location(program, "uAverage");
    u.macro = location(program, "uMacro");
    return u;
}

} // namespace

std::string with_feature_defines(const std::string& source, std::uint32_t features) {
    std::size_t insert_at = 0;
    int first_line = 1;
    if (source.compare(0, version_directive.size(), version_directive) == 0) {
        const std::size_t end = source.find('\n');
        insert_at = end == std::string::npos ? source.size() : end + 1;
        first_line = 2;
    }
    // A source that is nothing but a version line without a newline needs one first, or the
    // defines would run into it. The test for insert_at > 0 also keeps back() from being called on
    // an empty string.
    std::string defines = insert_at == source.size() && insert_at > 0 && source.back() != '\n' ? "\n" : "";
    for (const FeatureDefine& define : feature_3d_defines) {
        if ((features & define.bit) != 0) defines += std::string("#define ") + define.name + " 1\n";
    }
    defines += "#line " + std::to_string(first_line) + "\n";
    std::string result = source;
    result.insert(insert_at, defines);
    return result;
}

// The whole mask is the key, so masks differing in any bit get separate programs. Failures are not
// stored, which is why a later call reads the files again. The returned pointer survives later
// insertions, since unordered_map does not move its elements, but not clear().
const Program3D* ProgramVariants3D::find_or_build(std::uint32_t features) {
    const auto found = variants.find(features);
    if (found != variants.end()) return &found->second;
    std::string vertex_text;
    std::string fragment_text;
    std::string ignored;
    if (!read_sources(vertex_text, fragment_text, ignored)) return nullptr;
    const GLuint program = build_program(with_feature_defines(vertex_text, features),
                                         with_feature_defines(fragment_text, features), ignored);
    if (program == 0) return nullptr;
    const auto [inserted, unused] = variants.emplace(features, Program3D{program, find_uniforms(program)});
    return &inserted->second;
}

bool ProgramVariants3D::read_sources(std::string& vertex_text, std::string& fragment_text, std::string& error) const {
    vertex_text = load_glsl_shader(vertex_file);
    fragment_text = load_glsl_shader(fragment_file);
    // When both texts are empty, the vertex file is the one named.
    const char* unread = vertex_text.empty() ? vertex_file : fragment_text.empty() ? fragment_file : nullptr;
    if (unread != nullptr) error = unreadable_glsl_shader(unread);
    return unread == nullptr;
}

void ProgramVariants3D::clear() {
    // The map holds bare GL names, so they must be deleted before the entries are dropped.
    for (const auto& [features, variant] : variants) glDeleteProgram(variant.program);
    variants.clear();
}

} // namespace ov::detail::gl
