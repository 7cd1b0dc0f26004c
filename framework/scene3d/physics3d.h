#pragma once
// A small rigid-body world of oriented boxes for effects such as debris.
// Boxes fall under gravity, tumble, bounce and slide on an infinite horizontal
// ground plane and on axis-aligned static boxes, can be pushed by a radial
// explosion or by an impulse at a point, and expire after a lifetime. Boxes do
// not collide with each other. The world holds no renderer state and needs
// none: any thread may use a world, but only one thread at a time.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <vector>

namespace ov {

// One simulated box; a plain value the caller may build and edit freely.
struct RigidBox3D {
    glm::vec3 position{0.0f, 0.0f, 0.0f};          // centre
    glm::vec3 velocity{0.0f, 0.0f, 0.0f};          // units per second
    glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f}; // identity (w, x, y, z); stored x, y, z, w
    glm::vec3 angular_velocity{0.0f, 0.0f, 0.0f};  // radians per second, world frame
    glm::vec3 half_extents{0.5f, 0.5f, 0.5f};      // half the edge lengths
    float mass = 1.0f;                             // meant to be positive; see min_box_mass
    float restitution = 0.35f;                     // bounce factor of impacts faster than 1 unit/s
    float friction = 0.5f;                         // Coulomb coefficient
    float linear_damping = 0.0f;                   // per second
    float angular_damping = 0.0f;                  // per second
    float age = 0.0f;                              // seconds since added, advanced by step
    float lifetime = 0.0f;                         // seconds; 0 or less: never expires
    std::int32_t user_tag = 0;                     // free for the caller; the world never reads it
    bool in_contact = false;                       // touched ground or a static box during the last step
};

// An immovable axis-aligned obstacle given by its corners.
struct StaticBox3D {
    glm::vec3 min{0.0f, 0.0f, 0.0f};
    glm::vec3 max{0.0f, 0.0f, 0.0f};
};

// Masses below this (zero, negative) are treated as this mass, so that a
// degenerate box never turns velocities into infinities or NaN.
inline constexpr float min_box_mass = 1e-6f;

struct RigidBoxWorld3D {
    glm::vec3 gravity{0.0f, -9.81f, 0.0f}; // acceleration, units per second squared
    bool ground_enabled = true;            // the plane y = ground_height exists
    float ground_height = 0.0f;
    std::vector<StaticBox3D> static_boxes{}; // filled directly by the caller
    std::uint64_t max_boxes = 4096;          // limit applied by add
    std::vector<RigidBox3D> boxes{};         // oldest first; callers may read and append directly

    // Appends a copy of `box`, first dropping the oldest box when the world
    // already holds max_boxes or more (only that one, even when boxes were
    // appended directly past the limit; a limit of 0 keeps one box). The
    // reference stays valid until `boxes` next changes size.
    RigidBox3D& add(const RigidBox3D& box);

    // Advances every box by dt seconds in max(1, substeps) equal substeps,
    // ages them by dt and removes the expired ones, keeping the others' order.
    void step(float dt, int substeps);

    // Pushes every box closer than `radius` to `centre` away from it, with a
    // speed and a seeded random spin that fall off linearly to the rim. The
    // spin depends only on the number of boxes and the boxes reached, so the
    // same world always explodes the same way.
    void explode(const glm::vec3& centre, float radius, float strength, float spin);

    // Applies `impulse` at the world-space `point`; touches only `box`.
    static void apply_impulse(RigidBox3D& box, const glm::vec3& impulse, const glm::vec3& point);

    // translate(position) * rotation * scale(2 * half_extents): the matrix
    // that draws a unit cube centred on the origin as this box.
    static glm::mat4 model_matrix(const RigidBox3D& box);

private:
    void integrate(RigidBox3D& box, float h) const;
    void collide(RigidBox3D& box) const;
};

} // namespace ov
