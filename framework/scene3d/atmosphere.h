#pragma once
// The scene environment of 3D drawing: the sun, sky colours, distance fog, an
// optional physically based atmosphere (Rayleigh and Mie single scattering
// over a spherical planet) and four cloud layer slots.
//
// set_environment_3d makes a copy current: mesh draws whose material asks for
// fog then receive the fog terms derived once here, and draw_sky_3d draws the
// sky into the active 3D surface. Distances are in the scene's unit; the
// defaults are metres of an Earth-sized planet.
//
// Threads: the pure functions (cloud_layer and the atmosphere_* queries) may
// be called from any thread; everything else is main-thread only.

#include <glm/glm.hpp>

#include <cstdint>

#include "draw2d/bitmap.h"

namespace ov {

namespace detail {
struct MeshDrawParams;
}

// Cloud presets; any other value is accepted and keeps the default parameters.
enum class CloudType : std::int32_t {
    Cumulus = 0,
    Stratocumulus = 1,
    Stratus = 2,
    Altocumulus = 3,
    Cirrus = 4,
    Cumulonimbus = 5,
};

struct CloudLayer {
    bool enabled = false;
    CloudType type = CloudType::Cumulus; // selects the shape terms of the sky record
    float altitude = 2500.0f;            // also the layer's drawing-order key
    float coverage = 0.5f;
    float density = 0.9f;
    float scale = 6000.0f; // horizontal pattern size; at least 1 where used
    float softness = 0.35f;
    float wind_x = 12.0f; // pattern speed along the first horizontal axis
    float wind_z = 4.0f;  // pattern speed along the second
    bool billowy = false;
    float thickness = 1500.0f; // vertical extent; at least 1 where used
};

inline constexpr int cloud_layer_slots = 4;

struct Environment3D {
    glm::vec3 sun_direction{-0.4f, -1.0f, -0.6f}; // direction sunlight travels, need not be unit length
    float sun_intensity = 1.0f;
    float sun_size_degrees = 1.2f;          // angular diameter of the sun disc; 0 or less: no disc
    glm::vec3 up{0.0f, 1.0f, 0.0f};         // need not be unit length
    float altitude = 0.0f;                  // the viewer's height above the planet surface
    glm::dvec3 world_offset{0.0, 0.0, 0.0}; // handed to the sky shader as floats
    double time = 0.0;                      // moves the clouds with their wind speeds
    Colour zenith_colour{70, 120, 215, 255};
    Colour horizon_colour{175, 205, 235, 255};
    bool fog_enabled = true;
    Colour fog_colour{175, 205, 235, 255}; // simple model; alpha is not read
    float fog_density = 0.0f;              // simple model: extinction at altitude 0
    float fog_height_falloff = 0.0004f;    // simple model: decrease with altitude
    bool physical_atmosphere = false;      // scattering model for sky, fog and fog colour
    float planet_radius = 6371000.0f;
    float atmosphere_height = 100000.0f;
    glm::vec3 rayleigh_scattering{5.8e-6f, 1.35e-5f, 3.31e-5f}; // per colour channel
    float mie_scattering = 2.1e-5f;                             // Mie extinction is 1.11 times this
    float rayleigh_scale_height = 8000.0f;
    float mie_scale_height = 1200.0f;
    float mie_anisotropy = 0.76f;
    float atmosphere_fog_scale = 1.0f; // multiplier of the physical fog extinction
    glm::vec3 ground_albedo{0.18f, 0.2f, 0.15f};
    CloudLayer clouds[cloud_layer_slots] = {};
};

// Copies the environment and derives the fog terms of later mesh draws.
void set_environment_3d(const Environment3D& environment);
// Switches fog and the sky off until the next set_environment_3d.
void clear_environment_3d();
// Draws the sky into the active 3D surface.
bool draw_sky_3d();

// An enabled layer of that type with its preset parameters. Any thread.
CloudLayer cloud_layer(CloudType type);
// The colour of sunlight reaching the viewer. Any thread.
glm::vec3 atmosphere_sun_colour(const Environment3D& environment);
// The fraction of light left after `distance` through the fog. Any thread.
glm::vec3 atmosphere_transmittance(const Environment3D& environment, float distance);
// The sky colour seen in `direction` (not zero). Any thread.
glm::vec3 atmosphere_sky_colour(const Environment3D& environment, const glm::vec3& direction);

namespace detail {

// Fills the camera basis of a mesh draw; false (record untouched) when no 3D
// surface is active.
bool apply_pbr_camera(MeshDrawParams& params);
// Fills the fog terms of a mesh draw when `fog` is set and the current
// environment has fog.
void apply_environment(MeshDrawParams& params, bool fog);

} // namespace detail
} // namespace ov
