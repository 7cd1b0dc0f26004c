#pragma once
// The records that cross the renderer's 3D operations: the mesh vertex, the
// instance record, the per-draw mesh record and the sky record, with the
// limits that size them.
//
// They are byte layouts shared by the front end, every back end and the
// shader files: each size and every offset a back end reads is asserted
// below. glm's vectors are 4-byte aligned here and several vec4 fields sit at
// offsets that are not multiples of 16, so these records must never get
// alignas(16) or glm's aligned gentypes. Matrices are column-major and follow
// OpenGL clip conventions (right-handed view space, clip depth -1..1).
//
// Plain data: no operations, any thread.

#include <cstddef>
#include <cstdint>

#include <glm/glm.hpp>

namespace ov {

// The mesh vertex, an 80-byte GPU vertex format (attributes 0 to 5).
struct Vertex3D {
    glm::vec3 position{0.0f}; // object space
    glm::vec3 normal{0.0f};   // object space
    glm::vec4 colour{0.0f};   // 0..1
    glm::vec2 uv{0.0f};
    // xyz direction, w handedness: bitangent = -w * cross(normal, tangent).
    // All zero in every vertex of a mesh means "none given": mesh creation
    // then generates them.
    glm::vec4 tangent{0.0f};
    glm::vec4 extra{0.0f}; // a spare attribute every builder leaves zero
};
static_assert(sizeof(Vertex3D) == 80, "Vertex3D is an 80-byte vertex format");
static_assert(offsetof(Vertex3D, position) == 0);
static_assert(offsetof(Vertex3D, normal) == 12);
static_assert(offsetof(Vertex3D, colour) == 24);
static_assert(offsetof(Vertex3D, uv) == 40);
static_assert(offsetof(Vertex3D, tangent) == 48);
static_assert(offsetof(Vertex3D, extra) == 64);

// Local (point or spot) lights a draw can receive.
inline constexpr int max_local_lights_3d = 16;
// Local lights that can cast shadows at once.
inline constexpr int max_shadowed_lights_3d = 4;
// A draw's light count, carried as a float, as a whole number within
// 0..limit: a NaN or negative count is 0 and a fraction is truncated, so no
// back end reads past the record's light arrays.
inline int record_light_count(float count, int limit) {
    if (!(count >= 1.0f)) return 0;
    return count >= static_cast<float>(limit) ? limit : static_cast<int>(count);
}
// Shadow faces of one local light: six for a point light, one for a spot.
inline constexpr int shadow_faces_per_light_3d = 6;

// Terrain layers a terrain draw blends.
inline constexpr int terrain_layer_count = 8;

namespace detail {

// One instance of an instance buffer (80 bytes, attributes 6 to 10).
struct InstanceGpu {
    glm::mat4 model{1.0f};
    glm::vec4 colour{0.0f}; // colour bytes / 255
};
static_assert(sizeof(InstanceGpu) == 80, "InstanceGpu is an 80-byte instance format");
static_assert(offsetof(InstanceGpu, model) == 0);
static_assert(offsetof(InstanceGpu, colour) == 64);

// One local light as the shaders read it.
struct LocalLightGpu {
    glm::vec4 position_range{0.0f};   // position, max(0.001, range)
    glm::vec4 colour_cos_outer{0.0f}; // colour * max(0, intensity), cos(outer) or -1 for a point light
    // unit spot axis, 1 / (cos inner - cos outer) (999.99994 when that is below
    // 0.001); all zero for a point light
    glm::vec4 axis_cone{0.0f};
    glm::vec4 shadow_terms{0.0f}; // shadowed-light slot or -1, near, far, 0
};
static_assert(sizeof(LocalLightGpu) == 64);

// The light-space matrices of one shadow-casting local light's faces, first
// face first; unused faces stay zero.
struct ShadowedLightGpu {
    // Zero, not glm's identity default: unused faces must stay zero.
    glm::mat4 faces[shadow_faces_per_light_3d] = {glm::mat4(0.0f), glm::mat4(0.0f), glm::mat4(0.0f),
                                                  glm::mat4(0.0f), glm::mat4(0.0f), glm::mat4(0.0f)};
};
static_assert(sizeof(ShadowedLightGpu) == 384);

// Vec4 slots of the shaders' "uLocals" array: the local lights, then the
// shadowed lights from element 64 on.
inline constexpr int local_light_vec4s = 4;
inline constexpr int shadowed_light_vec4s = 24;
inline constexpr int shadowed_lights_first_vec4 = max_local_lights_3d * local_light_vec4s;
static_assert(sizeof(LocalLightGpu) == local_light_vec4s * sizeof(glm::vec4));
static_assert(sizeof(ShadowedLightGpu) == shadowed_light_vec4s * sizeof(glm::vec4));

// Values of the x of MeshDrawParams::shadow.
inline constexpr float shadow_mode_off = 0.0f;
inline constexpr float shadow_mode_receive = 1.0f;
inline constexpr float shadow_mode_caster = 2.0f;

// Values of MeshDrawParams::cull and ::blend.
inline constexpr std::int32_t cull_back = 0;
inline constexpr std::int32_t cull_front = 1;
inline constexpr std::int32_t cull_none = 2;
inline constexpr std::int32_t blend_opaque = 0;
inline constexpr std::int32_t blend_alpha = 1;
inline constexpr std::int32_t blend_additive = 2;

// The per-draw record of draw_mesh and draw_mesh_instanced: packed 32-bit
// words. The quoted names are the GLSL uniforms each field feeds.
struct MeshDrawParams {
    glm::mat4 mvp{0.0f}; // "uMvp": projection * view * model
    // "uNormalRows": xyz the rows of the normal matrix, w the material's rgb.
    // Terrain: (0, 0, 0, -1), then the two "uTerrain" vectors.
    glm::vec4 normal_rows[3] = {};
    glm::vec4 light{0.0f};                                  // "uLight": unit vector towards the light, ambient
    std::uint32_t texture = 0;                              // "uTexture" id, 0 none
    std::uint32_t normal_map = 0;                           // "uNormalMap" id, 0 none
    std::int32_t cull = cull_back;                          // cull_*
    std::int32_t blend = blend_opaque;                      // blend_*; depth writes only when opaque
    glm::vec4 fog_colour{0.0f};                             // "uFogColour"
    glm::vec4 fog_beta{0.0f};                               // "uFogBeta": extinction per channel, zero: no fog
    glm::vec4 fog_view{0.0f};                               // "uFogView": aspect*tan, tan, 1/width, 1/height
    glm::vec4 light_colour{0.0f};                           // "uLightColour": rgb, w alpha cutoff
    glm::vec4 pbr{0.0f};                                    // "uPbr": on, metallic, roughness, occlusion
    glm::vec4 emissive{0.0f};                               // "uEmissive": rgb, w blended alpha (0 when opaque)
    glm::vec4 camera_right{0.0f};                           // "uCameraRight": right * tan * aspect
    glm::vec4 camera_up{0.0f};                              // "uCameraUp": up * tan
    glm::vec4 camera_forward{0.0f};                         // "uCameraForward"
    glm::vec4 camera_position{0.0f};                        // "uCameraPosition": xyz, w local-light count
    LocalLightGpu locals[max_local_lights_3d] = {};         // "uLocals" 0..63
    ShadowedLightGpu shadowed[max_shadowed_lights_3d] = {}; // "uLocals" 64..159
    glm::mat4 shadow_matrix{0.0f};                          // "uShadowMatrix": world to directional light clip
    // "uShadow": mode (shadow_mode_*), bias, scale term, shadowed-light count
    glm::vec4 shadow{0.0f};
    std::uint32_t shadow_map = 0;                // "uShadowMap" id
    std::uint32_t local_shadow_map = 0;          // "uLocalShadowMap" id
    std::uint32_t material_map = 0;              // "uMaterial" id (metallic-roughness)
    std::uint32_t terrain_albedo = 0;            // "uAlbedo" array id; not 0 selects the terrain path
    std::uint32_t terrain_normals = 0;           // "uNormals" array id
    glm::vec4 layers[terrain_layer_count] = {};  // "uLayers"
    glm::vec4 average[terrain_layer_count] = {}; // "uAverage"
    glm::vec3 macro{0.0f};                       // "uMacro" xyz; its w says whether terrain_normals is set
    std::uint32_t reserved = 0;                  // always 0
};
static_assert(sizeof(MeshDrawParams) == 3236, "MeshDrawParams is a packed record of 809 words");
static_assert(offsetof(MeshDrawParams, normal_rows) == 64);
static_assert(offsetof(MeshDrawParams, light) == 112);
static_assert(offsetof(MeshDrawParams, texture) == 128);
static_assert(offsetof(MeshDrawParams, normal_map) == 132);
static_assert(offsetof(MeshDrawParams, cull) == 136);
static_assert(offsetof(MeshDrawParams, blend) == 140);
static_assert(offsetof(MeshDrawParams, fog_colour) == 144);
static_assert(offsetof(MeshDrawParams, fog_beta) == 160);
static_assert(offsetof(MeshDrawParams, fog_view) == 176);
static_assert(offsetof(MeshDrawParams, light_colour) == 192);
static_assert(offsetof(MeshDrawParams, pbr) == 208);
static_assert(offsetof(MeshDrawParams, emissive) == 224);
static_assert(offsetof(MeshDrawParams, camera_right) == 240);
static_assert(offsetof(MeshDrawParams, camera_up) == 256);
static_assert(offsetof(MeshDrawParams, camera_forward) == 272);
static_assert(offsetof(MeshDrawParams, camera_position) == 288);
static_assert(offsetof(MeshDrawParams, locals) == 304);
static_assert(offsetof(MeshDrawParams, shadowed) == 1328, "the shadowed lights follow the locals directly");
static_assert(offsetof(MeshDrawParams, shadow_matrix) == 2864);
static_assert(offsetof(MeshDrawParams, shadow) == 2928);
static_assert(offsetof(MeshDrawParams, shadow_map) == 2944);
static_assert(offsetof(MeshDrawParams, local_shadow_map) == 2948);
static_assert(offsetof(MeshDrawParams, material_map) == 2952);
static_assert(offsetof(MeshDrawParams, terrain_albedo) == 2956);
static_assert(offsetof(MeshDrawParams, terrain_normals) == 2960);
static_assert(offsetof(MeshDrawParams, layers) == 2964);
static_assert(offsetof(MeshDrawParams, average) == 3092);
static_assert(offsetof(MeshDrawParams, macro) == 3220);
static_assert(offsetof(MeshDrawParams, reserved) == 3232);

// The sky record: 28 vec4 handed whole to the sky shaders ("uSky"), filled by
// the 3D module's sky draw. Vectors 0..11 hold the camera basis, sun, sky
// colours and atmosphere terms; 12..27 four cloud layers of four vectors.
inline constexpr int sky_vector_count = 28;
struct SkyDrawParams {
    glm::vec4 vectors[sky_vector_count] = {};
};
static_assert(sizeof(SkyDrawParams) == 448, "SkyDrawParams is 28 vec4");

} // namespace detail
} // namespace ov
