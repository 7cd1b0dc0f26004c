// The current environment, its fog terms for mesh draws, the sky record and
// the cloud presets.

#include "scene3d/atmosphere.h"

#include "core/display.h"
#include "core/error.h"
#include "core/renderer.h"
#include "draw2d/colour_floats.h"
#include "scene3d/atmosphere_scattering.h"
#include "scene3d/draw_records.h"
#include "scene3d/surface3d.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace ov {
namespace {

// The degree-to-radian factor of the sky and fog terms.
constexpr float sky_degrees_to_radians = 0.01745329f;

// Physical fog colour: the sky seen just above the horizon, at a right angle
// to the sun's azimuth.
constexpr float fog_view_lift = 0.03f;
// Measured against |up x sun| of two unit vectors, the sine of the angle between them; 0.001 is
// about 0.06 degrees.
constexpr float parallel_sun_limit = 0.001f;

// The sky record's w of vector 5 when no sun disc is drawn (beyond any cosine).
constexpr float no_sun_disc = 2.0f;

// Cloud terms of the sky record.
constexpr float min_cloud_extent = 1.0f;
constexpr double cloud_wrap_periods = 1024.0;
constexpr float cloud_density_scale = 5.0f;
constexpr float min_cloud_density = 0.05f;
constexpr float cloud_constant = 0.5f;
constexpr float billowy_term = 3.0f;
constexpr float flat_term = 1.0f;
// At or below this speed the heading is a fixed 0, since the angle of a near-zero vector carries
// no meaning.
constexpr float still_wind = 0.0001f;

Environment3D current;
bool have_environment = false;
// Both extinction and switch: while it is zero, apply_environment leaves the record alone and
// fog_colour may still hold an older environment's value.
glm::vec3 fog_beta{0.0f};
glm::vec3 fog_colour{0.0f};

struct CloudPreset {
    float altitude, coverage, density, scale, softness, wind_x, wind_z;
    bool billowy;
    float thickness;
};

// Indexed by the numeric CloudType, as is cloud_shapes. A new enumerator needs a row at the same
// index in both, because is_preset checks against this array's size alone.
constexpr std::array<CloudPreset, 6> cloud_presets = {{
    {1500.0f, 0.45f, 0.9f, 3500.0f, 0.35f, 12.0f, 4.0f, true, 1200.0f},
    {1300.0f, 0.6f, 0.85f, 5000.0f, 0.4f, 12.0f, 4.0f, true, 600.0f},
    {700.0f, 0.8f, 0.8f, 12000.0f, 0.6f, 12.0f, 4.0f, false, 400.0f},
    {4500.0f, 0.5f, 0.6f, 4000.0f, 0.45f, 12.0f, 4.0f, false, 500.0f},
    {9000.0f, 0.5f, 0.6f, 9000.0f, 0.85f, 30.0f, 8.0f, false, 300.0f},
    {1000.0f, 0.42f, 1.0f, 8000.0f, 0.3f, 12.0f, 4.0f, true, 9000.0f},
}};

// The shader's shape terms of each preset type; other types use the first.
constexpr std::array<glm::vec4, 6> cloud_shapes = {{
    {1.0f, 1.0f, 0.0f, 0.0f},
    {1.7f, 1.3f, 1.0f, 0.0f},
    {1.0f, 0.6f, 1.0f, -0.08f},
    {1.0f, 1.8f, 1.0f, 0.0f},
    {5.0f, 1.6f, 3.0f, 0.04f},
    {1.0f, 0.7f, 2.0f, 0.0f},
}};

// The enum's underlying type is signed and other numbers can be cast in, so both ends are tested:
// -1 and 6 are rejected before they could index a table.
bool is_preset(CloudType type) {
    const auto index = static_cast<std::int32_t>(type);
    return index >= 0 && index < static_cast<std::int32_t>(cloud_presets.size());
}

glm::vec3 colour_of(Colour colour) {
    return glm::vec3(detail::colour_floats(colour));
}

// The camera of the active surface, or false when none is active.
bool active_camera(detail::ActiveCameraInfo& info) {
    info = detail::ActiveCameraInfo{};
    return detail::active_camera_info(info);
}

float tan_half_fov(const Camera& camera) {
    return std::tan(camera.fov_degrees * sky_degrees_to_radians * 0.5f);
}

float inverse_size(std::int32_t size) {
    return 1.0f / static_cast<float>(std::max(size, 1));
}

float aspect_of(const detail::ActiveCameraInfo& info) {
    return static_cast<float>(info.width) / static_cast<float>(std::max(info.height, 1));
}

struct CameraBasis {
    glm::vec3 forward;
    glm::vec3 right;
    glm::vec3 up;
};

// Needs a target apart from the position and a camera.up not parallel to the view, or the
// normalisations divide by zero. camera.up need not be perpendicular: up is rebuilt from right and
// forward, and as those are perpendicular unit vectors it already has unit length.
CameraBasis camera_basis(const Camera& camera) {
    CameraBasis basis;
    basis.forward = glm::normalize(camera.target - camera.position);
    basis.right = glm::normalize(glm::cross(basis.forward, camera.up));
    basis.up = glm::cross(basis.right, basis.forward);
    return basis;
}

glm::vec3 physical_fog_colour(const Environment3D& environment) {
    const glm::dvec3 up = detail::atmosphere_up(environment);
    glm::dvec3 side = glm::cross(up, detail::towards_sun(environment));
    // With the sun straight overhead or underfoot the cross product has no usable direction, and
    // as there is no azimuth to avoid, another horizontal axis serves.
    if (glm::length(side) < parallel_sun_limit) {
        side = glm::cross(up, glm::dvec3(1.0, 0.0, 0.0));
    }
    // The side vector is horizontal, so adding 0.03 of up tilts the view to atan(0.03), about 1.7
    // degrees above the horizon.
    const glm::dvec3 view = glm::normalize(glm::normalize(side) + static_cast<double>(fog_view_lift) * up);
    return glm::vec3(detail::physical_sky_colour(environment, view));
}

// Fills four sky vectors from one cloud layer.
void fill_cloud_slot(const CloudLayer& layer, double time, glm::vec4* out) {
    // The lower limits keep the wrap period and the division by thickness below away from zero.
    const float scale = std::max(layer.scale, min_cloud_extent);
    const float thickness = std::max(layer.thickness, min_cloud_extent);
    const double period = cloud_wrap_periods * scale;
    out[0] = glm::vec4(layer.altitude, layer.coverage, layer.density, scale);
    // The remainder is taken in double before narrowing, as a float would lose fine movement at
    // large times. Wind 12 at time 400000 drifts 4800000; with scale 3500 the period is 3584000,
    // so -1216000 is stored.
    out[1] = glm::vec4(layer.softness, static_cast<float>(-std::fmod(static_cast<double>(layer.wind_x) * time, period)),
                       static_cast<float>(-std::fmod(static_cast<double>(layer.wind_z) * time, period)), thickness);
    const bool windy = std::sqrt(layer.wind_x * layer.wind_x + layer.wind_z * layer.wind_z) > still_wind;
    // Dividing by thickness makes the total through the full layer independent of its height:
    // preset 0 gives 5 * 0.9 / 1200 = 0.00375 per unit, 4.5 over 1200 units. The heading uses the
    // negated wind, matching the sign of the drift offsets.
    out[2] =
        glm::vec4(cloud_density_scale * std::max(layer.density, min_cloud_density) / thickness, cloud_constant,
                  layer.billowy ? billowy_term : flat_term, windy ? std::atan2(-layer.wind_z, -layer.wind_x) : 0.0f);
    out[3] = is_preset(layer.type) ? cloud_shapes[static_cast<std::size_t>(layer.type)] : cloud_shapes[0];
}

// The enabled layers, farthest from the viewer's altitude first (stable).
void fill_cloud_slots(const Environment3D& environment, detail::SkyDrawParams& sky) {
    std::vector<const CloudLayer*> layers;
    for (const CloudLayer& layer : environment.clouds) {
        if (layer.enabled) {
            layers.push_back(&layer);
        }
    }
    const float altitude = environment.altitude;
    // For a viewer at 2000, a layer at 9000 (distance 7000) precedes one at 1500 (distance 500).
    // Equal distances keep the slot order.
    std::stable_sort(layers.begin(), layers.end(), [altitude](const CloudLayer* a, const CloudLayer* b) {
        return std::fabs(a->altitude - altitude) > std::fabs(b->altitude - altitude);
    });
    constexpr int first_cloud_vector = 12;
    constexpr int vectors_per_cloud = 4;
    // Enabled layers are packed from vector 12 on, so four of them end at vector 27. Vectors of
    // unused slots are not written and keep the initial values from draw_sky_3d.
    for (std::size_t k = 0; k < layers.size(); ++k) {
        fill_cloud_slot(*layers[k], environment.time,
                        &sky.vectors[first_cloud_vector + vectors_per_cloud * static_cast<int>(k)]);
    }
}

// Reads the global environment, so the caller must have checked have_environment. The vector
// positions and the scalars packed into w are a fixed layout that the sky shader depends on.
void fill_sky_record(const detail::ActiveCameraInfo& info, detail::SkyDrawParams& sky) {
    const CameraBasis basis = camera_basis(info.camera);
    const float t = tan_half_fov(info.camera);
    const Environment3D& e = current;
    sky.vectors[0] = glm::vec4(basis.right, aspect_of(info) * t);
    sky.vectors[1] = glm::vec4(basis.up, t);
    sky.vectors[2] = glm::vec4(basis.forward, e.physical_atmosphere ? 1.0f : 0.0f);
    sky.vectors[3] = glm::vec4(glm::vec3(detail::towards_sun(e)), e.sun_intensity);
    sky.vectors[4] = glm::vec4(glm::vec3(detail::atmosphere_up(e)), e.altitude);
    // The disc is stored as the cosine of its half angle: 1.2 degrees gives cos(0.6) = 0.99995.
    sky.vectors[5] = glm::vec4(colour_of(e.zenith_colour),
                               e.sun_size_degrees > 0.0f ? std::cos(e.sun_size_degrees * sky_degrees_to_radians * 0.5f)
                                                         : no_sun_disc);
    sky.vectors[6] = glm::vec4(colour_of(e.horizon_colour), e.mie_anisotropy);
    sky.vectors[7] = glm::vec4(e.rayleigh_scattering, e.rayleigh_scale_height);
    sky.vectors[8] = glm::vec4(e.mie_scattering, e.mie_scale_height, e.planet_radius, e.atmosphere_height);
    sky.vectors[9] = glm::vec4(glm::vec3(e.world_offset), 0.0f);
    sky.vectors[10] = glm::vec4(e.ground_albedo, 0.0f);
    sky.vectors[11] = glm::vec4(glm::vec3(detail::sun_colour(e)), 0.0f);
    fill_cloud_slots(e, sky);
}

} // namespace

// The fog colour is derived once here rather than per mesh, so later edits to the caller's
// environment have no effect until it is set again.
void set_environment_3d(const Environment3D& environment) {
    have_environment = true;
    current = environment;
    if (!environment.fog_enabled) {
        fog_beta = glm::vec3(0.0f);
        return;
    }
    fog_beta = glm::vec3(detail::fog_extinction(environment));
    fog_colour = environment.physical_atmosphere ? physical_fog_colour(environment) : colour_of(environment.fog_colour);
}

// The old environment and fog_colour stay in memory, but both are read only after have_environment
// has been checked.
void clear_environment_3d() {
    have_environment = false;
    fog_beta = glm::vec3(0.0f);
}

bool draw_sky_3d() {
    detail::Renderer* renderer = detail::active_renderer();
    detail::ActiveCameraInfo info;
    if (!renderer || !active_camera(info)) {
        return detail::fail("draw_sky_3d requires an active 3D surface");
    }
    if (!have_environment) {
        return detail::fail("draw_sky_3d requires set_environment_3d() first");
    }
    detail::SkyDrawParams sky{};
    fill_sky_record(info, sky);
    if (!renderer->draw_sky(sky)) {
        return detail::fail("The active graphics backend cannot draw the sky");
    }
    return true;
}

CloudLayer cloud_layer(CloudType type) {
    CloudLayer layer;
    layer.enabled = true;
    layer.type = type;
    if (is_preset(type)) {
        const CloudPreset& preset = cloud_presets[static_cast<std::size_t>(type)];
        layer.altitude = preset.altitude;
        layer.coverage = preset.coverage;
        layer.density = preset.density;
        layer.scale = preset.scale;
        layer.softness = preset.softness;
        layer.wind_x = preset.wind_x;
        layer.wind_z = preset.wind_z;
        layer.billowy = preset.billowy;
        layer.thickness = preset.thickness;
    }
    return layer;
}

glm::vec3 atmosphere_sun_colour(const Environment3D& environment) {
    return glm::vec3(detail::sun_colour(environment));
}

glm::vec3 atmosphere_transmittance(const Environment3D& environment, float distance) {
    if (!environment.fog_enabled) {
        return glm::vec3(1.0f);
    }
    // Extinction is taken at the viewer's altitude and held constant along the path: 0.001 over
    // 1000 units leaves e^-1 = 0.368. Negative distances count as 0 and leave 1.
    const double travelled = std::max(static_cast<double>(distance), 0.0);
    return glm::vec3(glm::exp(-detail::fog_extinction(environment) * travelled));
}

glm::vec3 atmosphere_sky_colour(const Environment3D& environment, const glm::vec3& direction) {
    const glm::dvec3 view = glm::normalize(glm::dvec3(direction));
    return glm::vec3(environment.physical_atmosphere ? detail::physical_sky_colour(environment, view)
                                                     : detail::simple_sky_colour(environment, view));
}

namespace detail {

// Right and up are scaled to the half extents of the view, so forward + x * right + y * up with x
// and y in -1..1 spans the picture. The existing w components are preserved, as are fog_view.x and
// y.
bool apply_pbr_camera(MeshDrawParams& params) {
    ActiveCameraInfo info;
    if (!active_camera(info)) {
        return false;
    }
    const CameraBasis basis = camera_basis(info.camera);
    const float t = tan_half_fov(info.camera);
    const float aspect = aspect_of(info);
    params.camera_right = glm::vec4(basis.right * t * aspect, params.camera_right.w);
    params.camera_up = glm::vec4(basis.up * t, params.camera_up.w);
    params.camera_forward = glm::vec4(basis.forward, params.camera_forward.w);
    params.fog_view.z = inverse_size(info.width);
    params.fog_view.w = inverse_size(info.height);
    return true;
}

void apply_environment(MeshDrawParams& params, bool fog) {
    ActiveCameraInfo info;
    // The camera lookup comes last, so draws without fog skip it.
    if (!fog || !have_environment || fog_beta.x + fog_beta.y + fog_beta.z <= 0.0f || !active_camera(info)) {
        return;
    }
    const float t = tan_half_fov(info.camera);
    params.fog_colour = glm::vec4(fog_colour, params.fog_colour.w);
    params.fog_beta = glm::vec4(fog_beta, params.fog_beta.w);
    // z and w get the same values as in apply_pbr_camera, so the two functions can run in either
    // order.
    params.fog_view = glm::vec4(aspect_of(info) * t, t, inverse_size(info.width), inverse_size(info.height));
}

} // namespace detail
} // namespace ov
