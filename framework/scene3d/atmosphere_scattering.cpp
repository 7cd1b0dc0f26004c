// Fog extinction and single scattering over a spherical planet.

#include "scene3d/atmosphere_scattering.h"

#include "draw2d/colour_floats.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ov::detail {
namespace {

constexpr double zero_vector_length = 1e-6;
// Mie extinction is this multiple of Mie scattering (absorption included).
constexpr double mie_extinction_factor = 1.11;
constexpr int optical_depth_steps = 6;
constexpr int view_samples = 16;
constexpr double pi = std::numbers::pi;
// Together with the factor 1 + mu * mu this makes the phase integrate to 1 over the sphere, so
// scattering redistributes light without adding to it.
constexpr double rayleigh_phase_scale = 3.0 / (16.0 * pi);
constexpr double mie_phase_scale = 3.0 / (8.0 * pi);
// Keeps the base of the 1.5 power above zero: looking straight at the sun it is (1 - g)^2, which
// reaches 0 at g = 1.
constexpr double mie_phase_floor = 0.0001;
constexpr double mie_phase_exponent = 1.5;
// Ground reflection is lit from this far above the ground point, and scaled.
constexpr double ground_light_lift = 2.0;
constexpr double ground_term_scale = 0.12;

// Simple sky: the zenith blend's exponent, the sun glow's two lobes, and the
// fade below the horizon to a fraction of the horizon colour.
constexpr double zenith_mix_exponent = 0.45;
constexpr double glow_wide_weight = 0.18;
constexpr double glow_wide_power = 48.0;
constexpr double glow_narrow_weight = 0.4;
constexpr double glow_narrow_power = 600.0;
constexpr double below_horizon_rate = 4.0;
constexpr double below_horizon_level = 0.55;

glm::dvec3 unit_or_up(const glm::vec3& v) {
    const glm::dvec3 d(v);
    const double length = glm::length(d);
    return length > zero_vector_length ? d / length : glm::dvec3(0.0, 1.0, 0.0);
}

glm::dvec3 colour_of(Colour colour) {
    return glm::dvec3(colour.r, colour.g, colour.b) / static_cast<double>(colour_channel_max);
}

// A ray from `origin` along the unit `direction` against a sphere around the
// planet's centre: b and the discriminant D(radius).
struct SphereHit {
    // Solving |origin + t * direction| = radius gives t = -b -+ sqrt(D). From 10 above the centre
    // looking straight down at radius 6: b = -10, D = 100 - (100 - 36) = 36, so the distances are
    // 4 and 16.
    double b = 0.0;
    double discriminant = 0.0;

    // Must hold before either distance is asked for, as a negative discriminant has no real root.
    // Spheres behind the origin also pass, with negative distances.
    bool touches() const { return discriminant >= 0.0; }
    double near_distance() const { return -b - std::sqrt(discriminant); }
    double far_distance() const { return std::sqrt(discriminant) - b; }
};

SphereHit intersect(const glm::dvec3& origin, const glm::dvec3& direction, double radius) {
    SphereHit hit;
    hit.b = glm::dot(direction, origin);
    hit.discriminant = hit.b * hit.b - (glm::dot(origin, origin) - radius * radius);
    return hit;
}

double planet_radius(const Environment3D& environment) {
    return environment.planet_radius;
}

double atmosphere_top(const Environment3D& environment) {
    return static_cast<double>(environment.planet_radius) + environment.atmosphere_height;
}

bool planet_blocks(const Environment3D& environment, const glm::dvec3& origin, const glm::dvec3& direction) {
    const SphereHit ground = intersect(origin, direction, planet_radius(environment));
    // Both crossings must lie ahead. From a point below the surface the near one is negative, so
    // the planet does not count as blocking.
    return ground.touches() && ground.far_distance() > 0.0 && ground.near_distance() > 0.0;
}

// The path from a point towards the sun: blocked by the planet, leaving
// through no atmosphere at all, or crossing it with these optical depths.
struct SunPath {
    bool blocked = false;
    bool misses_atmosphere = false;
    double rayleigh = 0.0;
    double mie = 0.0;
};

SunPath sun_path(const Environment3D& environment, const glm::dvec3& origin, const glm::dvec3& sun) {
    SunPath path;
    // Tested first: the far side of the atmosphere found below would otherwise be reached through
    // the planet.
    if (planet_blocks(environment, origin, sun)) {
        path.blocked = true;
        return path;
    }
    const SphereHit top = intersect(origin, sun, atmosphere_top(environment));
    if (!top.touches()) {
        path.misses_atmosphere = true;
        return path;
    }
    optical_depth(environment, origin, sun, top.far_distance(), path.rayleigh, path.mie);
    return path;
}

glm::dvec3 rayleigh_coefficients(const Environment3D& environment) {
    return glm::dvec3(environment.rayleigh_scattering);
}

// e^-(beta_R * rayleigh + 1.11 beta_M * mie) per channel.
glm::dvec3 attenuation(const Environment3D& environment, double rayleigh, double mie) {
    // Depths of 8000 and 1200 with the default coefficients give 0.074 in red and 0.293 in blue,
    // so 93% of red but 75% of blue survives; longer paths redden the light further.
    const glm::dvec3 depth = rayleigh_coefficients(environment) * rayleigh +
                             mie_extinction_factor * static_cast<double>(environment.mie_scattering) * mie;
    return glm::exp(-depth);
}

// Sunlight reaching a point: none when the planet is in the way, all of it
// outside the atmosphere.
glm::dvec3 sunlight_at(const Environment3D& environment, const glm::dvec3& origin, const glm::dvec3& sun) {
    const SunPath path = sun_path(environment, origin, sun);
    if (path.blocked) {
        return glm::dvec3(0.0);
    }
    if (path.misses_atmosphere) {
        return glm::dvec3(1.0);
    }
    return attenuation(environment, path.rayleigh, path.mie);
}

// Relative to 1 at the ground; one scale height up it is e^-1 = 0.368. Heights below ground count
// as 0, or the exponential would grow with depth.
double density(double height, double scale_height) {
    return std::exp(-std::max(height, 0.0) / scale_height);
}

// mu is the cosine between view and sun, g the forward bias. With g = 0.76 the result is about
// 2.83 towards the sun and 0.007 away from it.
double mie_phase(double mu, double g) {
    const double g2 = g * g;
    const double denominator =
        (2.0 + g2) * std::pow(std::max(mie_phase_floor, 1.0 + g2 - 2.0 * g * mu), mie_phase_exponent);
    return mie_phase_scale * (1.0 - g2) * (1.0 + mu * mu) / denominator;
}

} // namespace

glm::dvec3 atmosphere_up(const Environment3D& environment) {
    return unit_or_up(environment.up);
}

// sun_direction is where the light travels, hence the minus sign. A zero vector puts the sun along
// +y, whatever environment.up is.
glm::dvec3 towards_sun(const Environment3D& environment) {
    const glm::dvec3 d(environment.sun_direction);
    const double length = glm::length(d);
    return length > zero_vector_length ? -d / length : glm::dvec3(0.0, 1.0, 0.0);
}

// Evaluated at the viewer's altitude alone, per unit of distance. The simple model gives the three
// channels one value: density 0.001, falloff 0.0004 and altitude 2500 give 0.001 * e^-1 = 0.00037.
glm::dvec3 fog_extinction(const Environment3D& environment) {
    const double altitude = std::max(static_cast<double>(environment.altitude), 0.0);
    if (!environment.physical_atmosphere) {
        const double falloff = std::max(static_cast<double>(environment.fog_height_falloff), 0.0);
        return glm::dvec3(std::max(static_cast<double>(environment.fog_density), 0.0) * std::exp(-falloff * altitude));
    }
    const double mie = mie_extinction_factor * static_cast<double>(environment.mie_scattering);
    // Both terms fall off with the Rayleigh scale height; mie_scale_height plays no part here.
    return static_cast<double>(environment.atmosphere_fog_scale) * (rayleigh_coefficients(environment) + mie) *
           std::exp(-altitude / static_cast<double>(environment.rayleigh_scale_height));
}

// Midpoint rule: a length of 6000 is sampled at 500, 1500 and so on up to 5500. The results are
// equivalent lengths of ground-density air; attenuation applies the coefficients.
void optical_depth(const Environment3D& environment, const glm::dvec3& origin, const glm::dvec3& direction,
                   double length, double& rayleigh, double& mie) {
    rayleigh = 0.0;
    mie = 0.0;
    const double step = length / optical_depth_steps;
    for (int i = 0; i < optical_depth_steps; ++i) {
        const double t = (i + 0.5) * step;
        const double height = glm::length(origin + t * direction) - planet_radius(environment);
        rayleigh += density(height, environment.rayleigh_scale_height) * step;
        mie += density(height, environment.mie_scale_height) * step;
    }
}

glm::dvec3 sun_colour(const Environment3D& environment) {
    const double altitude = std::max(static_cast<double>(environment.altitude), 0.0);
    const glm::dvec3 viewer = (planet_radius(environment) + altitude) * atmosphere_up(environment);
    return sunlight_at(environment, viewer, towards_sun(environment));
}

// view must have unit length, as elevation is the sine of the angle above the horizon. The glow is
// added on top, so the result is not limited to 1.
glm::dvec3 simple_sky_colour(const Environment3D& environment, const glm::dvec3& view) {
    const double elevation = glm::dot(view, atmosphere_up(environment));
    const glm::dvec3 zenith = colour_of(environment.zenith_colour);
    const glm::dvec3 horizon = colour_of(environment.horizon_colour);
    glm::dvec3 base;
    if (elevation >= 0.0) {
        // Elevation 0.5 gives 0.5^0.45 = 0.73 of the zenith colour. At 0 the mix is 0, so both
        // branches meet in the plain horizon colour.
        const double mix = std::pow(std::min(elevation, 1.0), zenith_mix_exponent);
        base = zenith * mix + horizon * (1.0 - mix);
    } else {
        const double f = -below_horizon_rate * elevation;
        // Smoothstep: elevation -0.125 gives f = 0.5, w = 0.5 and 0.775 of the horizon colour;
        // from -0.25 down it stays at 0.55.
        const double w = f > 1.0 ? 1.0 : f * f * (3.0 - 2.0 * f);
        base = horizon * (below_horizon_level * w + (1.0 - w));
    }
    // Both glow exponents are even, so without the lower limit a second glow would appear opposite
    // the sun.
    const double m = std::max(glm::dot(view, towards_sun(environment)), 0.0);
    const double glow =
        glow_wide_weight * std::pow(m, glow_wide_power) + glow_narrow_weight * std::pow(m, glow_narrow_power);
    return base + glow * sun_colour(environment);
}

glm::dvec3 physical_sky_colour(const Environment3D& environment, const glm::dvec3& view) {
    const glm::dvec3 up = atmosphere_up(environment);
    const glm::dvec3 sun = towards_sun(environment);
    const glm::dvec3 viewer = (planet_radius(environment) + static_cast<double>(environment.altitude)) * up;

    const SphereHit top = intersect(viewer, view, atmosphere_top(environment));
    if (!top.touches()) {
        return glm::dvec3(0.0);
    }
    // Inside the atmosphere the near crossing lies behind the viewer, so the ray starts at 0; from
    // outside it starts at the entry point.
    const double t0 = std::max(top.near_distance(), 0.0);
    double t1 = top.far_distance();

    bool ends_on_ground = false;
    const SphereHit ground = intersect(viewer, view, planet_radius(environment));
    if (ground.touches() && ground.far_distance() > 0.0) {
        const double ground_distance = ground.near_distance() > 0.0 ? ground.near_distance() : ground.far_distance();
        if (ground_distance > t0) {
            t1 = std::min(t1, ground_distance);
            ends_on_ground = true;
        }
    }
    // Covers an atmosphere lying wholly behind the viewer, where the far distance is negative.
    if (t1 - t0 <= 0.0) {
        return glm::dvec3(0.0);
    }

    const glm::dvec3 beta_r = rayleigh_coefficients(environment);
    const double beta_m = environment.mie_scattering;
    const double step = (t1 - t0) / view_samples;
    double view_rayleigh = 0.0;
    double view_mie = 0.0;
    glm::dvec3 sum_rayleigh(0.0);
    glm::dvec3 sum_mie(0.0);
    for (int i = 0; i < view_samples; ++i) {
        const glm::dvec3 sample = viewer + (t0 + (i + 0.5) * step) * view;
        const double height = glm::length(sample) - planet_radius(environment);
        const double d_rayleigh = density(height, environment.rayleigh_scale_height) * step;
        const double d_mie = density(height, environment.mie_scale_height) * step;
        // Added before the shadow test, so air in the planet's shadow adds no light but still dims
        // the samples behind it.
        view_rayleigh += d_rayleigh;
        view_mie += d_mie;
        const SunPath path = sun_path(environment, sample, sun);
        if (path.blocked || path.misses_atmosphere) {
            continue;
        }
        // One exponential covers sun to sample and sample to viewer, since depths along
        // consecutive stretches add.
        const glm::dvec3 transmittance = attenuation(environment, path.rayleigh + view_rayleigh, path.mie + view_mie);
        sum_rayleigh += d_rayleigh * transmittance;
        sum_mie += d_mie * transmittance;
    }

    const double mu = glm::dot(view, sun);
    // mu is constant along the ray, so the phases can be applied to the finished sums. The sums
    // stay separate because Rayleigh and Mie differ in phase and coefficient.
    const double phase_rayleigh = rayleigh_phase_scale * (1.0 + mu * mu);
    const double phase_mie = mie_phase(mu, environment.mie_anisotropy);
    const double intensity = environment.sun_intensity;
    glm::dvec3 light = intensity * (sum_rayleigh * beta_r * phase_rayleigh + sum_mie * beta_m * phase_mie);

    if (ends_on_ground) {
        const glm::dvec3 ground_point = viewer + t1 * view;
        const glm::dvec3 normal = ground_point / glm::length(ground_point);
        const double facing = std::max(glm::dot(normal, sun), 0.0);
        // The lift keeps the start clear of the sphere, where rounding could make planet_blocks
        // report the ground as shading itself.
        const glm::dvec3 sunlight = sunlight_at(environment, ground_point + ground_light_lift * normal, sun);
        const glm::dvec3 view_transmittance = attenuation(environment, view_rayleigh, view_mie);
        light += glm::dvec3(environment.ground_albedo) * facing * sunlight * view_transmittance * intensity *
                 ground_term_scale;
    }
    // Maps unbounded light into the range 0 to 1: light of 1 becomes 0.632, and brighter values
    // approach 1.
    return 1.0 - glm::exp(-light);
}

} // namespace ov::detail
