#include "scene3d/physics3d.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace ov {
namespace {

// Floor of each principal moment of inertia, so flat or zero-sized boxes stay finite.
constexpr float min_inertia = 1e-6f;
// Below this angular speed (rad/s) the orientation is left alone.
constexpr float min_spin = 1e-5f;
// Corners this close above the ground (units) after the push-out count as touching it.
constexpr float ground_contact_slop = 0.001f;
// Impacts faster than this (units/s along the normal) bounce; slower ones stop dead.
constexpr float bounce_speed = 1.0f;
// Tangential speeds (units/s) below this get no friction: their direction is noise.
constexpr float min_slide_speed = 1e-4f;
// Explosion distances (units) below this push straight up instead of along d / |d|.
constexpr float min_explode_distance = 1e-4f;

// Explosion spin draws: a 32-bit linear congruential generator seeded from the box count.
constexpr std::uint32_t explode_seed_multiplier = 0x9E3779B1u;
constexpr std::uint32_t explode_seed_mask = 0x9E3779B9u;
constexpr std::uint32_t lcg_multiplier = 1664525u;
constexpr std::uint32_t lcg_increment = 1013904223u;
constexpr float two_to_minus_23 = 1.0f / 8388608.0f;

constexpr int corner_count = 8;
using Corners = std::array<glm::vec3, corner_count>;

const glm::vec3 world_up{0.0f, 1.0f, 0.0f};

float effective_mass(const RigidBox3D& box) {
    // Written so that NaN also falls to the floor.
    return box.mass > min_box_mass ? box.mass : min_box_mass;
}

// World inverse inertia applied to v: R * (I^-1 * (R^T * v)).
glm::vec3 inverse_inertia_apply(const RigidBox3D& box, const glm::vec3& v) {
    const glm::mat3 rotation = glm::mat3_cast(box.orientation);
    const glm::vec3 h = box.half_extents;
    const float third_mass = effective_mass(box) / 3.0f;
    const glm::vec3 inertia{third_mass * (h.y * h.y + h.z * h.z), third_mass * (h.x * h.x + h.z * h.z),
                            third_mass * (h.x * h.x + h.y * h.y)};
    const glm::vec3 local = glm::transpose(rotation) * v;
    return rotation * glm::vec3{local.x / std::max(inertia.x, min_inertia), local.y / std::max(inertia.y, min_inertia),
                                local.z / std::max(inertia.z, min_inertia)};
}

// The eight corners, x sign outermost and z innermost, minus before plus.
Corners corners(const RigidBox3D& box) {
    const glm::mat3 rotation = glm::mat3_cast(box.orientation);
    Corners result{};
    for (int i = 0; i < corner_count; ++i) {
        const glm::vec3 sign{(i & 4) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 1) ? 1.0f : -1.0f};
        result[i] = box.position + rotation * (sign * box.half_extents);
    }
    return result;
}

// Effective inverse mass of the box at lever arm r along unit direction dir.
float inverse_mass_along(const RigidBox3D& box, const glm::vec3& r, const glm::vec3& dir) {
    return 1.0f / effective_mass(box) + glm::dot(dir, glm::cross(inverse_inertia_apply(box, glm::cross(r, dir)), r));
}

// One sequential impulse at `point` against a surface with unit normal n:
// stops (or, for fast impacts, reflects) the approach and limits sliding by Coulomb friction.
void resolve_contact(RigidBox3D& box, const glm::vec3& point, const glm::vec3& n) {
    const glm::vec3 r = point - box.position;
    const glm::vec3 v = box.velocity + glm::cross(box.angular_velocity, r);
    const float vn = glm::dot(v, n);
    if (vn >= 0.0f) {
        return;
    }
    const float e = vn < -bounce_speed ? box.restitution : 0.0f;
    const float jn = -(1.0f + e) * vn / inverse_mass_along(box, r, n);
    glm::vec3 impulse = n * jn;

    const glm::vec3 vt = v - n * vn;
    const float slide_speed = glm::length(vt);
    if (slide_speed > min_slide_speed) {
        const glm::vec3 t = vt / slide_speed;
        const float jt = std::min(slide_speed / inverse_mass_along(box, r, t), box.friction * jn);
        impulse -= t * jt;
    }
    RigidBoxWorld3D::apply_impulse(box, impulse, point);
}

bool strictly_inside(const glm::vec3& p, const StaticBox3D& s) {
    return p.x > s.min.x && p.x < s.max.x && p.y > s.min.y && p.y < s.max.y && p.z > s.min.z && p.z < s.max.z;
}

// Uniform draw in [-1, 1) from the top 24 bits of the advanced state.
float next_signed_unit(std::uint32_t& state) {
    state = state * lcg_multiplier + lcg_increment;
    return static_cast<float>(state >> 8) * two_to_minus_23 - 1.0f;
}

} // namespace

RigidBox3D& RigidBoxWorld3D::add(const RigidBox3D& box) {
    // Copied first: `box` may be one of our own boxes, which the erase would shift.
    RigidBox3D copy = box;
    if (!boxes.empty() && boxes.size() >= max_boxes) {
        boxes.erase(boxes.begin());
    }
    boxes.push_back(std::move(copy));
    return boxes.back();
}

void RigidBoxWorld3D::step(float dt, int substeps) {
    const int n = std::max(1, substeps);
    const float h = dt / static_cast<float>(n);
    for (RigidBox3D& box : boxes) {
        box.in_contact = false;
    }
    for (int i = 0; i < n; ++i) {
        for (RigidBox3D& box : boxes) {
            integrate(box, h);
            collide(box);
        }
    }
    for (RigidBox3D& box : boxes) {
        box.age += dt;
    }
    std::erase_if(boxes, [](const RigidBox3D& box) { return box.lifetime > 0.0f && box.age >= box.lifetime; });
}

void RigidBoxWorld3D::integrate(RigidBox3D& box, float h) const {
    box.velocity = (box.velocity + gravity * h) * std::max(1.0f - box.linear_damping * h, 0.0f);
    box.angular_velocity = box.angular_velocity * std::max(1.0f - box.angular_damping * h, 0.0f);
    box.position += box.velocity * h;

    const float spin = glm::length(box.angular_velocity);
    if (spin > min_spin) {
        const glm::vec3 axis = box.angular_velocity / spin;
        const float half_angle = spin * h * 0.5f;
        const glm::quat q = glm::quat(std::cos(half_angle), axis * std::sin(half_angle)) * box.orientation;
        const float q_length = glm::length(q);
        box.orientation = q_length > 0.0f ? q / q_length : glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    }
}

void RigidBoxWorld3D::collide(RigidBox3D& box) const {
    if (ground_enabled) {
        Corners points = corners(box);
        float penetration = 0.0f;
        for (const glm::vec3& p : points) {
            penetration = std::max(penetration, ground_height - p.y);
        }
        if (penetration > 0.0f) {
            box.position.y += penetration;
            // The raised corners are not recomputed between contacts: each
            // impulse changes only velocities, never the pose.
            for (glm::vec3& p : points) {
                p.y += penetration;
                if (p.y < ground_height + ground_contact_slop) {
                    resolve_contact(box, p, world_up);
                }
            }
            box.in_contact = true;
        }
    }

    for (const StaticBox3D& obstacle : static_boxes) {
        const Corners before = corners(box);
        const auto inside = [&](const glm::vec3& p) { return strictly_inside(p, obstacle); };
        if (std::none_of(before.begin(), before.end(), inside)) {
            continue;
        }
        // Separate along the axis of least overlap, treating the box as axis-aligned.
        const glm::vec3 obstacle_half = (obstacle.max - obstacle.min) * 0.5f;
        const glm::vec3 d = box.position - (obstacle.min + obstacle.max) * 0.5f;
        const glm::vec3 overlap = box.half_extents + obstacle_half - glm::abs(d);
        int axis = 0;
        if (overlap.x <= overlap.y) {
            axis = overlap.z < overlap.x ? 2 : 0;
        } else {
            axis = overlap.z < overlap.y ? 2 : 1;
        }
        glm::vec3 normal{0.0f, 0.0f, 0.0f};
        normal[axis] = d[axis] < 0.0f ? -1.0f : 1.0f;
        box.position += normal * std::max(overlap[axis], 0.0f) * 0.5f;

        for (const glm::vec3& p : corners(box)) {
            if (inside(p)) {
                resolve_contact(box, p, normal);
            }
        }
        box.in_contact = true;
    }
}

void RigidBoxWorld3D::explode(const glm::vec3& centre, float radius, float strength, float spin) {
    std::uint32_t state = (static_cast<std::uint32_t>(boxes.size()) * explode_seed_multiplier) ^ explode_seed_mask;
    for (RigidBox3D& box : boxes) {
        const glm::vec3 d = box.position - centre;
        const float dist = glm::length(d);
        if (dist >= radius) {
            continue;
        }
        const glm::vec3 dir = dist > min_explode_distance ? d / dist : world_up;
        const float falloff = 1.0f - dist / radius;
        box.velocity += dir * strength * falloff;
        const float s1 = next_signed_unit(state);
        const float s2 = next_signed_unit(state);
        const float s3 = next_signed_unit(state);
        box.angular_velocity += glm::vec3{s3, s2, s1} * spin * falloff;
    }
}

void RigidBoxWorld3D::apply_impulse(RigidBox3D& box, const glm::vec3& impulse, const glm::vec3& point) {
    box.velocity += impulse / effective_mass(box);
    box.angular_velocity += inverse_inertia_apply(box, glm::cross(point - box.position, impulse));
}

glm::mat4 RigidBoxWorld3D::model_matrix(const RigidBox3D& box) {
    const glm::mat4 translation = glm::translate(glm::mat4(1.0f), box.position);
    const glm::mat4 scale = glm::scale(glm::mat4(1.0f), 2.0f * box.half_extents);
    return translation * glm::mat4_cast(box.orientation) * scale;
}

} // namespace ov
