#pragma once
// The plain value types (camera, lights, material) the 3D front end builds
// the renderer's draw records (core/renderer_records.h) from.
//
// Plain data: no operations, any thread.

#include <cstdint>

#include <glm/glm.hpp>

#include "core/renderer_records.h"
#include "draw2d/bitmap.h"

namespace ov {

// A perspective camera; the defaults look at the origin from +z.
struct Camera {
    glm::vec3 position{0.0f, 0.0f, 3.0f};
    glm::vec3 target{0.0f, 0.0f, 0.0f};
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    float fov_degrees = 60.0f; // vertical
    float near_plane = 0.1f;
    float far_plane = 1000.0f;
};

// The directional light; the defaults are the 3D module's initial light.
struct Light3D {
    glm::vec3 direction{-0.4f, -1.0f, -0.6f}; // direction of travel, need not be unit length
    float ambient = 0.25f;
    glm::vec3 colour{1.0f, 1.0f, 1.0f}; // 0..1 per channel
};

// A point light, or a spot light when outer_degrees > 0 and direction is not
// zero. The clamps named here are applied when a draw uses the light.
struct LocalLight3D {
    glm::vec3 position{0.0f};
    glm::vec3 colour{1.0f, 1.0f, 1.0f}; // 0..1 per channel
    float intensity = 1.0f;             // colour multiplier; negative counts as 0
    float range = 10.0f;                // counts as at least 0.001
    glm::vec3 direction{0.0f};          // spot axis, need not be unit length
    float inner_degrees = 0.0f;         // half-angle of the fully lit cone; negative counts as 0
    float outer_degrees = 0.0f;         // half-angle of the lit cone; <= 0 point light, above 89 counts as 89
    bool casts_shadow = false;
};

// Terrain layer terms a terrain material points to; their meaning is the
// terrain shader's. An albedo_array of 0 makes the record ignored.
struct TerrainLayers {
    std::uint32_t albedo_array = 0; // texture-array id
    std::uint32_t normal_array = 0; // texture-array id, 0 none
    std::int32_t layer_index[terrain_layer_count] = {};
    std::int32_t layer_int_a[terrain_layer_count] = {};
    float layer_scale[terrain_layer_count] = {};
    std::int32_t layer_int_b[terrain_layer_count] = {};
    glm::vec3 average_colour[terrain_layer_count] = {};
    float average_weight[terrain_layer_count] = {};
    std::int32_t macro_int = 0;
    float macro_scale = 0.0f;
    float macro_term = 0.0f;
};

// How a mesh is shaded. Bitmaps and the terrain record are not owned.
inline constexpr int terrain_term_count = 7;
struct Material {
    Colour colour{};  // red, green, blue always; alpha only for blended draws
    bool lit = false; // lighting, normal mapping, shadows and local lights
    Bitmap* texture = nullptr;
    Bitmap* normal_map = nullptr; // only when lit; a flat normal otherwise
    std::int32_t cull = 0;        // 0 back faces, 1 front faces, 2 none; front faces are counter-clockwise
    bool fog = false;
    float alpha_cutoff = 0.0f; // fragments with alpha below it are discarded
    std::int32_t blend = 0;    // 0 opaque, 1 alpha, 2 additive; any other non-zero value is 1
    bool pbr = false;          // physically based shading, only together with lit
    float metallic = 1.0f;     // 0..1, clamped at use
    float roughness = 1.0f;    // 0..1, clamped at use
    Bitmap* metallic_roughness = nullptr;
    float occlusion = 1.0f;   // 0..1, clamped at use
    glm::vec3 emissive{0.0f}; // each channel at least 0 at use
    bool terrain = false;     // terrain shading instead of mesh shading
    float terrain_terms[terrain_term_count] = {};
    TerrainLayers* terrain_layers = nullptr;
};

} // namespace ov
