#pragma once
// The atmosphere's formulas: fog extinction, optical depths and the sun and
// sky colours of the simple and the physically based model. Pure functions of
// their arguments; any thread. Computed in double precision, because the ray
// and sphere terms at planetary radii lose most of their digits in float.

#include "scene3d/atmosphere.h"

namespace ov::detail {

// The normalised up direction; (0, 1, 0) for a zero vector.
glm::dvec3 atmosphere_up(const Environment3D& environment);
// The unit direction towards the sun; (0, 1, 0) for a zero sun direction.
glm::dvec3 towards_sun(const Environment3D& environment);

// Fog extinction per channel at the environment's altitude.
glm::dvec3 fog_extinction(const Environment3D& environment);
// Rayleigh and Mie densities integrated along a segment (six midpoint steps).
void optical_depth(const Environment3D& environment, const glm::dvec3& origin, const glm::dvec3& direction,
                   double length, double& rayleigh, double& mie);

glm::dvec3 sun_colour(const Environment3D& environment);
glm::dvec3 simple_sky_colour(const Environment3D& environment, const glm::dvec3& view);
glm::dvec3 physical_sky_colour(const Environment3D& environment, const glm::dvec3& view);

} // namespace ov::detail
