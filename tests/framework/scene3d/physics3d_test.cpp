/*
 * Pins down how a small rigid body simulation of boxes behaves: integration, contacts, impulses,
 * explosions, expiry and the size limit. A typical test builds a world, adds a box, edits it
 * through the returned reference, steps the world by a time step and a substep count, then reads
 * world.boxes again. Most expected numbers come from closed formulas, so a changed order of
 * operations inside a step shows up as a different value. Worlds are plain values, and some tests
 * copy one before running it to compare two runs bit for bit. The tests share constants and
 * helpers but no world.
 */
#include "scene3d/physics3d.h"

#include <gtest/gtest.h>

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <vector>

namespace {

constexpr float frame_step = 1.0f / 60.0f;
// An absolute bound: near 1 it spans about 84 float roundings, but near 24 only about 5, so tests
// with larger numbers may need a looser one.
constexpr float tight = 1e-5f;

// Uses EXPECT rather than ASSERT, so one call reports every component that is off.
void expect_vec_near(const glm::vec3& actual, const glm::vec3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Compares exactly, without a tolerance, to prove two runs identical. A NaN fails here even when
// both sides hold it, because NaN never equals itself. Mass, extents and tag are not compared.
void expect_same_box(const ov::RigidBox3D& a, const ov::RigidBox3D& b) {
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.velocity, b.velocity);
    EXPECT_EQ(a.orientation, b.orientation);
    EXPECT_EQ(a.angular_velocity, b.angular_velocity);
    EXPECT_EQ(a.age, b.age);
    EXPECT_EQ(a.in_contact, b.in_contact);
}

bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool all_finite(const ov::RigidBox3D& box) {
    const glm::quat& q = box.orientation;
    return finite(box.position) && finite(box.velocity) && finite(box.angular_velocity) && std::isfinite(q.x) &&
           std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// Everything but the position and tag keeps its default, so the box is a resting unit cube of mass
// 1 whose bottom face lies 0.5 below the given point.
ov::RigidBox3D box_at(const glm::vec3& position, std::int32_t tag = 0) {
    ov::RigidBox3D box;
    box.position = position;
    box.user_tag = tag;
    return box;
}

// A world with no gravity and no ground, so one effect can be watched alone.
ov::RigidBoxWorld3D empty_space() {
    ov::RigidBoxWorld3D world;
    world.gravity = glm::vec3(0.0f);
    world.ground_enabled = false;
    return world;
}

// Keeps the order of world.boxes, so comparing the result checks both which boxes are left and how
// they are ordered.
std::vector<std::int32_t> tags(const ov::RigidBoxWorld3D& world) {
    std::vector<std::int32_t> result;
    for (const ov::RigidBox3D& box : world.boxes) {
        result.push_back(box.user_tag);
    }
    return result;
}

// Lowest corner height, taken from the drawing matrix (a unit cube's corners).
float lowest_corner_y(const ov::RigidBox3D& box) {
    const glm::mat4 model = ov::RigidBoxWorld3D::model_matrix(box);
    // Infinity lets the first finite corner win. std::min keeps its first argument when the second
    // is NaN, so a box full of NaN yields infinity, which an upper bound check then rejects.
    float lowest = std::numeric_limits<float>::infinity();
    for (float sx : {-0.5f, 0.5f}) {
        for (float sy : {-0.5f, 0.5f}) {
            for (float sz : {-0.5f, 0.5f}) {
                lowest = std::min(lowest, (model * glm::vec4(sx, sy, sz, 1.0f)).y);
            }
        }
    }
    return lowest;
}

// Turns the box so that its (+,+,+) corner points straight down: that corner
// alone touches the ground, directly below the centre.
glm::quat corner_down() {
    const glm::vec3 diagonal = glm::normalize(glm::vec3(1.0f));
    const glm::vec3 down(0.0f, -1.0f, 0.0f);
    // Axis and angle form: the angle is acos(-0.577), about 125.3 degrees, and the axis is (1, 0,
    // -1) normalised, at right angles to both directions. A unit cube turned this way has its
    // centre sqrt(3) / 2 = 0.866 above the touching corner.
    return glm::angleAxis(std::acos(glm::dot(diagonal, down)), glm::normalize(glm::cross(diagonal, down)));
}

TEST(RigidBox3D, DefaultsAreThoseTheGameBuildsOn) {
    const ov::RigidBox3D box;
    EXPECT_EQ(box.position, glm::vec3(0.0f));
    EXPECT_EQ(box.velocity, glm::vec3(0.0f));
    // The glm constructor takes w first, although w is stored last, so this is the identity
    // rotation.
    EXPECT_EQ(box.orientation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(box.angular_velocity, glm::vec3(0.0f));
    EXPECT_EQ(box.half_extents, glm::vec3(0.5f));
    EXPECT_EQ(box.mass, 1.0f);
    EXPECT_EQ(box.restitution, 0.35f);
    EXPECT_EQ(box.friction, 0.5f);
    EXPECT_EQ(box.linear_damping, 0.0f);
    EXPECT_EQ(box.angular_damping, 0.0f);
    EXPECT_EQ(box.age, 0.0f);
    EXPECT_EQ(box.lifetime, 0.0f);
    EXPECT_EQ(box.user_tag, 0);
    EXPECT_FALSE(box.in_contact);
    // Quaternions are laid out x, y, z, w.
    EXPECT_EQ(&box.orientation.x, reinterpret_cast<const float*>(&box.orientation));
    EXPECT_EQ(&box.orientation.w, reinterpret_cast<const float*>(&box.orientation) + 3);

    const ov::RigidBoxWorld3D world;
    EXPECT_EQ(world.gravity, glm::vec3(0.0f, -9.81f, 0.0f));
    EXPECT_TRUE(world.ground_enabled);
    EXPECT_EQ(world.ground_height, 0.0f);
    EXPECT_TRUE(world.static_boxes.empty());
    EXPECT_EQ(world.max_boxes, 4096u);
    EXPECT_TRUE(world.boxes.empty());
}

// One push on a box that starts at rest; the last two fields are the expected velocities, both in
// world axes.
struct ImpulseCase {
    const char* name;
    float mass;
    glm::vec3 half_extents;
    glm::quat orientation;
    glm::vec3 impulse;
    glm::vec3 offset; // from the centre to the point of application
    glm::vec3 velocity;
    glm::vec3 angular_velocity;
};

// The expected spin is the inverse world inertia times offset x impulse. For the unit cube the
// inertia is 1/6 and (1,0,0) x (0,0,1) = (0,-1,0), giving -6 about y. Turning the long box a
// quarter about z lays its own x axis along world y, so the inertia in play drops from 0.708333 to
// 0.208333 and the spin becomes -2 / 0.208333 = -9.6. An implementation that forgot to rotate the
// inertia would pass the first three cases and fail this one.
TEST(RigidBoxWorld3D, ApplyImpulseChangesVelocityAndWorldFrameSpin) {
    const glm::quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    const glm::quat quarter_about_z = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0.0f, 0.0f, 1.0f));
    // Inertia of mass 2 with half extents (1, 0.5, 0.25): (0.208333, 0.708333, 0.833333).
    const ImpulseCase cases[] = {
        {"unit cube, off-centre", 1.0f, glm::vec3(0.5f), identity, {0, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, -6, 0}},
        {"through the centre", 1.0f, glm::vec3(0.5f), identity, {3, 0, 0}, {-2, 0, 0}, {3, 0, 0}, {0, 0, 0}},
        {"heavier long box",
         2.0f,
         {1.0f, 0.5f, 0.25f},
         identity,
         {0, 0, 2},
         {1, 0, 0},
         {0, 0, 1},
         {0, -2.0f / 0.708333f, 0}},
        {"same box turned", 2.0f, {1.0f, 0.5f, 0.25f}, quarter_about_z, {0, 0, 2}, {1, 0, 0}, {0, 0, 1}, {0, -9.6f, 0}},
    };
    for (const ImpulseCase& c : cases) {
        SCOPED_TRACE(c.name);
        ov::RigidBox3D box = box_at({4.0f, -1.0f, 2.0f});
        box.mass = c.mass;
        box.half_extents = c.half_extents;
        box.orientation = c.orientation;
        // The point of application is given in world space, so the offset is added to a centre
        // that is deliberately not the origin.
        ov::RigidBoxWorld3D::apply_impulse(box, c.impulse, box.position + c.offset);
        expect_vec_near(box.velocity, c.velocity, tight);
        expect_vec_near(box.angular_velocity, c.angular_velocity, 1e-4f);
        // An impulse changes velocities at once, but the position moves only when the world steps.
        EXPECT_EQ(box.position, glm::vec3(4.0f, -1.0f, 2.0f));
    }
}

TEST(RigidBoxWorld3D, ModelMatrixPlacesAUnitCubeOverTheBox) {
    ov::RigidBox3D box = box_at({1.0f, 2.0f, 3.0f});
    box.half_extents = {0.5f, 1.0f, 2.0f};
    const glm::mat4 straight = ov::RigidBoxWorld3D::model_matrix(box);
    // Exact comparison works because the rotation is the identity and the scales are powers of
    // two. The diagonal holds full sizes, twice the half extents: (1, 2, 4).
    EXPECT_EQ(straight,
              glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 2, 0, 0), glm::vec4(0, 0, 4, 0), glm::vec4(1, 2, 3, 1)));

    // Turned, the unit cube's corner lands on the box's rotated corner: scale first, then turn, then move.
    box.orientation = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1.0f, 2.0f, -1.0f)));
    // A unit cube corner at 0.5 scaled by the full size equals the half extents, so this corner
    // must match the rotated half extents plus the position. Turning before scaling would shear
    // the box and miss it.
    const glm::vec4 corner = ov::RigidBoxWorld3D::model_matrix(box) * glm::vec4(0.5f, 0.5f, 0.5f, 1.0f);
    expect_vec_near(glm::vec3(corner), box.position + box.orientation * box.half_extents, tight);
}

// Semi-implicit means that velocity is updated first and the new velocity moves the box: -9.81 *
// 0.1 = -0.981, then -0.981 * 0.1 = -0.0981. Moving with the old velocity would leave y at 0 after
// the first step.
TEST(RigidBoxWorld3D, FreeFallIsSemiImplicitAndNeverStops) {
    ov::RigidBoxWorld3D world;
    world.ground_enabled = false;
    world.add(ov::RigidBox3D{});
    world.step(0.1f, 1);
    EXPECT_FLOAT_EQ(world.boxes[0].velocity.y, -0.981f);
    EXPECT_FLOAT_EQ(world.boxes[0].position.y, -0.0981f);

    float previous_y = world.boxes[0].position.y;
    for (int i = 0; i < 600; ++i) {
        world.step(frame_step, 2);
        // ASSERT stops at the first bad step, so a failure does not repeat for the rest of the 600
        // steps, which cover 10 s.
        ASSERT_LT(world.boxes[0].position.y, previous_y);
        ASSERT_FALSE(world.boxes[0].in_contact);
        previous_y = world.boxes[0].position.y;
    }
}

TEST(RigidBoxWorld3D, SubstepsSplitIntegrationButAgeOnce) {
    // Two substeps of h = dt / 2 from rest fall g h^2 + 2 g h^2; one step of dt falls 4 g h^2.
    ov::RigidBoxWorld3D world;
    world.ground_enabled = false;
    world.add(ov::RigidBox3D{});
    world.step(0.2f, 2);
    const float h = 0.1f;
    // The two substeps fall 0.0981 and 0.1962, together 0.2943. A single step of 0.2 s would give
    // 0.3924, so this value shows that the split took place.
    EXPECT_NEAR(world.boxes[0].position.y, 3.0f * -9.81f * h * h, tight);
    EXPECT_NEAR(world.boxes[0].velocity.y, -9.81f * 0.2f, tight);
    // Age grows by the whole time step once per call, not by the full step for each substep.
    EXPECT_FLOAT_EQ(world.boxes[0].age, 0.2f);

    // Zero or negative substeps count as one, bit for bit, through contacts and spin.
    ov::RigidBox3D tumbling = box_at({0.3f, 1.2f, -0.2f});
    tumbling.velocity = {1.5f, -4.0f, 0.5f};
    tumbling.angular_velocity = {2.0f, -1.0f, 3.0f};
    ov::RigidBoxWorld3D reference;
    reference.add(tumbling);
    // Both copies are taken before any stepping, so the three worlds start from the same bits.
    ov::RigidBoxWorld3D zero = reference;
    ov::RigidBoxWorld3D negative = reference;
    // 90 steps are 1.5 s, long enough for the box to fall from 1.2 at 4 units/s and hit the
    // ground, which brings contact handling into the comparison.
    for (int i = 0; i < 90; ++i) {
        reference.step(frame_step, 1);
        zero.step(frame_step, 0);
        negative.step(frame_step, -3);
    }
    expect_same_box(zero.boxes[0], reference.boxes[0]);
    expect_same_box(negative.boxes[0], reference.boxes[0]);
}

// The factor is 1 - damping * dt, held at zero: damping 2 gives 1 - 0.2 = 0.8, while 25 would give
// -1.5 and send the box backwards without the limit.
TEST(RigidBoxWorld3D, DampingScalesVelocitiesAndNeverReversesThem) {
    struct Case {
        float damping;
        float factor; // over one step of 0.1 s
    };
    const Case cases[] = {{0.0f, 1.0f}, {2.0f, 0.8f}, {10.0f, 0.0f}, {25.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damping);
        ov::RigidBoxWorld3D world = empty_space();
        // The reference points into world.boxes, so the edits below reach the simulated box
        // itself. It must not be used once another add or a removal may have moved the storage,
        // hence the reads through world.boxes after the step.
        ov::RigidBox3D& box = world.add(ov::RigidBox3D{});
        box.velocity = {2.0f, 0.0f, -1.0f};
        box.angular_velocity = {0.0f, 3.0f, 0.0f};
        box.linear_damping = c.damping;
        box.angular_damping = c.damping;
        world.step(0.1f, 1);
        expect_vec_near(world.boxes[0].velocity, glm::vec3(2.0f, 0.0f, -1.0f) * c.factor, tight);
        expect_vec_near(world.boxes[0].angular_velocity, glm::vec3(0.0f, 3.0f, 0.0f) * c.factor, tight);
        // The box moves with the velocity already damped: 2 * 0.8 * 0.1 = 0.16 along x for damping
        // 2. Damping after the move would give 0.2.
        expect_vec_near(world.boxes[0].position, glm::vec3(0.2f, 0.0f, -0.1f) * c.factor, tight);
    }
}

// Spin pi about y for 0.5 s is a quarter turn. Starting from a box already turned about x tells
// the two frames apart, since the same spin taken in body axes would end in another orientation.
TEST(RigidBoxWorld3D, SpinTurnsTheOrientationInTheWorldFrame) {
    ov::RigidBoxWorld3D world = empty_space();
    const glm::quat start = glm::angleAxis(glm::half_pi<float>(), glm::vec3(1.0f, 0.0f, 0.0f));
    ov::RigidBox3D& box = world.add(ov::RigidBox3D{});
    box.orientation = start;
    box.angular_velocity = {0.0f, glm::pi<float>(), 0.0f};
    world.step(0.5f, 4);

    // A quarter turn about the world's y axis, applied after the body's own turn.
    const glm::quat expected = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0.0f, 1.0f, 0.0f)) * start;
    const glm::quat actual = world.boxes[0].orientation;
    // q and -q describe the same rotation, so the sign of the dot product is ignored. The dot is
    // the cosine of half the angle between them, so this bound allows an error of about 0.009
    // radians.
    EXPECT_NEAR(std::abs(glm::dot(actual, expected)), 1.0f, tight);
    EXPECT_NEAR(glm::length(actual), 1.0f, tight);
}

// With the ground at 2 and a half extent of 0.5, the centre at 2.5 puts the bottom face exactly on
// the ground. Raising the ground also catches code that assumes it is at zero.
TEST(RigidBoxWorld3D, RestingBoxStaysOnTheGroundInContact) {
    ov::RigidBoxWorld3D world;
    world.ground_height = 2.0f;
    world.add(box_at({0.0f, 2.5f, 0.0f}));
    for (int i = 0; i < 120; ++i) {
        world.step(frame_step, 2);
        const ov::RigidBox3D& box = world.boxes[0];
        ASSERT_TRUE(box.in_contact) << "step " << i;
        // Neither sinking in nor jumping off; slow drift and wobble are allowed.
        ASSERT_GE(lowest_corner_y(box), 2.0f - 1e-4f) << "step " << i;
        ASSERT_LT(lowest_corner_y(box), 2.05f) << "step " << i;
        ASSERT_LT(std::abs(box.velocity.y), 1.0f) << "step " << i;
    }
}

// The flag describes the latest step alone. At 20 units/s the box rises about 0.33 in one frame
// and leaves the ground, so a flag that merely accumulated would still be true.
TEST(RigidBoxWorld3D, ContactFlagIsClearedByEachStep) {
    ov::RigidBoxWorld3D world;
    world.add(box_at({0.0f, 0.5f, 0.0f}));
    world.step(frame_step, 1);
    ASSERT_TRUE(world.boxes[0].in_contact);
    world.boxes[0].velocity = {0.0f, 20.0f, 0.0f};
    world.step(frame_step, 1);
    EXPECT_FALSE(world.boxes[0].in_contact);
}

TEST(RigidBoxWorld3D, OnlyImpactsFasterThanOneUnitPerSecondBounce) {
    // One corner right below the centre touches: the contact is central, so the
    // rebound speed is exactly restitution times the impact speed.
    struct Case {
        float impact_speed;
        float restitution;
        float rebound_speed;
    };
    const Case cases[] = {
        {3.0f, 0.35f, 1.05f}, {6.0f, 0.8f, 4.8f}, {1.5f, 1.0f, 1.5f}, // fast: bounce
        {1.0f, 0.8f, 0.0f},   {0.5f, 0.8f, 0.0f},                     // slow: stop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.impact_speed);
        // Gravity must stay off: over 0.01 s it would add 0.098 units/s to the fall, which would
        // push the case of exactly 1.0 over the bounce threshold and spoil the rebound numbers.
        ov::RigidBoxWorld3D world = empty_space();
        world.ground_enabled = true;
        ov::RigidBox3D& box = world.add(ov::RigidBox3D{});
        box.orientation = corner_down();
        // The orientation has to be set first, and the position must still be zero here, so that
        // the lowest corner is at -0.866 and negating it puts that corner on the ground.
        box.position = {0.0f, -lowest_corner_y(box), 0.0f};
        box.velocity = {0.0f, -c.impact_speed, 0.0f};
        box.restitution = c.restitution;
        world.step(0.01f, 1);
        const ov::RigidBox3D& after = world.boxes[0];
        EXPECT_TRUE(after.in_contact);
        // Fast impacts rebound at restitution times speed, as in 3 * 0.35 = 1.05. The case at
        // exactly 1.0 expects zero, so the threshold itself counts as slow.
        EXPECT_NEAR(after.velocity.y, c.rebound_speed, 1e-4f);
        // At 3 units/s the corner sinks 0.03 during the step, so ending at zero means that the
        // whole overlap is removed within the same step.
        EXPECT_NEAR(lowest_corner_y(after), 0.0f, 1e-4f);
        // The arm from the centre to the contact is parallel to the upward impulse, so there is no
        // torque.
        expect_vec_near(after.angular_velocity, glm::vec3(0.0f), 1e-3f);
    }
}

// A unit cube of mass 1 resists a vertical push at a bottom corner with 1 + 6 * 0.5 = 4, so the
// first corner receives 1.35 * 3 / 4 = 1.0125. That leaves a fall of 1.9875 and a spin about x and
// z, which alters the speed the later corners meet. Solving the four corners together would cancel
// the spin by symmetry, and another order would change its signs or sizes.
TEST(RigidBoxWorld3D, GroundContactsAreResolvedOneCornerAtATimeInCornerOrder) {
    // A flat landing touches four corners. Each impulse sees the velocity left
    // by the ones before it, in corner order (x sign outermost, z innermost,
    // minus before plus), so the spin left behind shows that order.
    ov::RigidBoxWorld3D world = empty_space();
    world.ground_enabled = true;
    ov::RigidBox3D& box = world.add(box_at({0.0f, 0.5f, 0.0f}));
    box.velocity = {0.0f, -3.0f, 0.0f};
    // Without friction the impulses are purely vertical, which is why the horizontal velocity can
    // be compared with exact zero and no spin about y appears.
    box.friction = 0.0f;
    world.step(0.01f, 1);
    const ov::RigidBox3D& after = world.boxes[0];
    EXPECT_EQ(after.velocity.x, 0.0f);
    EXPECT_EQ(after.velocity.z, 0.0f);
    EXPECT_GT(after.velocity.y, 0.0f);
    EXPECT_NEAR(after.angular_velocity.y, 0.0f, tight);
    EXPECT_GT(after.angular_velocity.x, 0.1f);
    EXPECT_GT(after.angular_velocity.z, after.angular_velocity.x + 0.1f);
}

// A fall of 3 lands at sqrt(2 * 9.81 * 3) = 7.7 units/s and bounces. A fall of 0.02 lands near
// 0.63, plus at most 0.16 from one coarse step, and so stays below the bounce threshold of 1.
TEST(RigidBoxWorld3D, FlatBoxDroppedFromHighBouncesAndFromLowDoesNot) {
    struct Case {
        float drop_height; // of the bottom face above the ground
        bool bounces;
    };
    const Case cases[] = {{3.0f, true}, {0.02f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop_height);
        ov::RigidBoxWorld3D world;
        world.add(box_at({0.0f, 0.5f + c.drop_height, 0.0f}));
        int steps = 0;
        // Stops on the first step with contact, so the velocity read below is the one the impact
        // left. The limit of 600 steps keeps a missed contact from looping forever.
        while (!world.boxes[0].in_contact && steps < 600) {
            world.step(frame_step, 1);
            ++steps;
        }
        ASSERT_TRUE(world.boxes[0].in_contact);
        if (c.bounces) {
            EXPECT_GT(world.boxes[0].velocity.y, 0.3f);
        } else {
            EXPECT_LE(world.boxes[0].velocity.y, 0.0f);
        }
    }
}

TEST(RigidBoxWorld3D, FrictionSlowsASlidingBoxAndFrictionlessOneKeepsGoing) {
    // Builds a fresh world for every call, so a run of 60 steps does not continue one of 15.
    const auto slide = [](float friction, int steps) {
        ov::RigidBoxWorld3D world;
        ov::RigidBox3D& box = world.add(box_at({0.0f, 0.5f, 0.0f}));
        box.velocity = {2.0f, 0.0f, 0.0f};
        box.friction = friction;
        for (int i = 0; i < steps; ++i) {
            world.step(frame_step, 1);
        }
        return world.boxes[0].velocity.x;
    };
    // Normal impulses alone never change the centre's horizontal speed.
    EXPECT_EQ(slide(0.0f, 60), 2.0f);
    // Coulomb friction of 0.5 stops a 2 units/s slide in about 0.4 s.
    const float after_quarter_second = slide(0.5f, 15);
    // Sliding friction slows the box by 0.5 * 9.81 = 4.9 units/s each second, so after 0.25 s
    // about 0.77 should be left. The bounds are wide because the box may also tip and wobble.
    EXPECT_GT(after_quarter_second, 0.0f);
    EXPECT_LT(after_quarter_second, 1.5f);
    // The absolute value also rejects friction that overshoots and drives the box backwards.
    EXPECT_LT(std::abs(slide(0.5f, 60)), 0.2f);
}

struct StaticCase {
    const char* name;
    glm::vec3 position;
    glm::vec3 pushed_to; // after one step: half the least overlap along its axis
};

TEST(RigidBoxWorld3D, StaticBoxPushesOutHalfTheLeastOverlap) {
    const StaticCase cases[] = {
        {"x is least", {1.3f, 0.0f, 0.0f}, {1.4f, 0.0f, 0.0f}},
        {"negative y", {0.0f, -1.2f, 0.0f}, {0.0f, -1.35f, 0.0f}},
        {"z beats y", {0.2f, 0.3f, 1.4f}, {0.2f, 0.3f, 1.45f}},
        {"x wins a tie with y", {1.25f, 1.25f, 0.0f}, {1.375f, 1.25f, 0.0f}},
        {"centred goes +x", {0.0f, 0.0f, 0.0f}, {0.75f, 0.0f, 0.0f}},
    };
    for (const StaticCase& c : cases) {
        SCOPED_TRACE(c.name);
        ov::RigidBoxWorld3D world = empty_space();
        world.static_boxes.push_back({glm::vec3(-1.0f), glm::vec3(1.0f)});
        world.add(box_at(c.position));
        world.step(frame_step, 1);
        expect_vec_near(world.boxes[0].position, c.pushed_to, tight);
        EXPECT_TRUE(world.boxes[0].in_contact);
        // The push is a correction of position only; a box at rest must not gain speed from it.
        expect_vec_near(world.boxes[0].velocity, glm::vec3(0.0f), tight);
    }
}

TEST(RigidBoxWorld3D, StaticBoxStopsOrBouncesAnIncomingBox) {
    ov::RigidBoxWorld3D world = empty_space();
    world.static_boxes.push_back({glm::vec3(-1.0f), glm::vec3(1.0f)});
    world.static_boxes.push_back({glm::vec3(5.0f), glm::vec3(6.0f)}); // far away: never touched
    ov::RigidBox3D& box = world.add(box_at({1.6f, 0.0f, 0.0f}));
    box.velocity = {-3.0f, 0.0f, 0.0f};
    // The box moves 3 * 0.05 = 0.15 to x = 1.45, which puts its face at 0.95, just inside the
    // static box, while its velocity still points inwards.
    world.step(0.05f, 1);
    EXPECT_TRUE(world.boxes[0].in_contact);
    EXPECT_GT(world.boxes[0].velocity.x, 0.0f);

    ov::RigidBoxWorld3D clear = empty_space();
    clear.static_boxes.push_back({glm::vec3(-1.0f), glm::vec3(1.0f)});
    clear.add(box_at({1.5f, 0.0f, 0.0f})); // faces touch: no corner strictly inside
    clear.step(frame_step, 1);
    // Both 1.5 and 0.5 are exact floats, so the face lies at exactly 1.0. Touching must not count
    // as overlap, or neighbouring boxes would report contact without pressing together.
    EXPECT_FALSE(clear.boxes[0].in_contact);
    EXPECT_EQ(clear.boxes[0].position, glm::vec3(1.5f, 0.0f, 0.0f));
}

// The explosion's spin draws, worked out by hand from its generator:
// the state is seeded with (count * 0x9E3779B1) ^ 0x9E3779B9 and each draw is
// s = s * 1664525 + 1013904223, giving (s >> 8) * 2^-23 - 1.
constexpr std::array<float, 3> draws_of_one_box = {-0.521663308f, -0.991605997f, -0.40560019f};
// The shifted state has 24 bits, so a draw lies in the range from -1 up to but not including 1.
constexpr std::array<float, 6> draws_of_two_boxes = {0.435096979f, 0.36900413f,   -0.775075197f,
                                                     0.503893614f, 0.0385034084f, 0.471221447f};
constexpr std::array<float, 6> draws_of_four_boxes = {-0.960148573f, -0.688587427f, -0.373178959f,
                                                      0.897352695f,  0.468330026f,  -0.408169627f};

// One box's spin axis from three consecutive draws: the third spins about x, the first about z.
template <std::size_t N>
glm::vec3 spin_from(const std::array<float, N>& draws, std::size_t first) {
    // Needs first + 2 < N. For one box starting at 0 this gives (-0.4056, -0.9916, -0.5217), the
    // reverse of the draw order.
    return {draws[first + 2], draws[first + 1], draws[first]};
}

TEST(RigidBoxWorld3D, ExplodeAtTheCentrePushesStraightUpWithSeededSpin) {
    ov::RigidBoxWorld3D world = empty_space();
    world.add(box_at({2.0f, 3.0f, 4.0f}));
    // At distance zero there is no direction away from the centre, so the push goes straight up at
    // full strength. With one box the seed is 8: the first state is 8 * 1664525 + 1013904223 =
    // 1027220423, its upper bits are 4012579, and the first draw is -0.52166.
    world.explode({2.0f, 3.0f, 4.0f}, 8.0f, 24.0f, 7.0f);
    const ov::RigidBox3D& box = world.boxes[0];
    expect_vec_near(box.velocity, {0.0f, 24.0f, 0.0f}, tight);
    expect_vec_near(box.angular_velocity, spin_from(draws_of_one_box, 0) * 7.0f, tight);
}

TEST(RigidBoxWorld3D, ExplodeFallsOffWithDistanceAndSkippedBoxesDrawNothing) {
    // The seed depends on the box count; only reached boxes take draws, in order.
    ov::RigidBoxWorld3D world = empty_space();
    world.add(box_at({100.0f, 0.0f, 0.0f}, 0)); // out of reach
    world.add(box_at({2.0f, 0.0f, 0.0f}, 1));   // 2 of 8 away: three quarters of the push
    world.add(box_at({0.0f, 0.0f, -4.0f}, 2));  // 4 of 8 away: half
    world.add(box_at({0.0f, 8.0f, 0.0f}, 3));   // exactly on the rim: out of reach
    // Copied before the explosion, so the repeat below starts from the same state and box count,
    // and hence the same seed.
    ov::RigidBoxWorld3D twin = world;
    world.explode(glm::vec3(0.0f), 8.0f, 24.0f, 2.0f);

    EXPECT_EQ(world.boxes[0].velocity, glm::vec3(0.0f));
    EXPECT_EQ(world.boxes[0].angular_velocity, glm::vec3(0.0f));
    EXPECT_EQ(world.boxes[3].velocity, glm::vec3(0.0f));
    EXPECT_EQ(world.boxes[3].angular_velocity, glm::vec3(0.0f));

    expect_vec_near(world.boxes[1].velocity, {18.0f, 0.0f, 0.0f}, tight);
    // The falloff is 1 - distance / radius, here 1 - 2/8 = 0.75, and it scales the spin as well as
    // the push.
    expect_vec_near(world.boxes[1].angular_velocity, spin_from(draws_of_four_boxes, 0) * 2.0f * 0.75f, tight);
    expect_vec_near(world.boxes[2].velocity, {0.0f, 0.0f, -12.0f}, tight);
    // This box starts at the fourth draw, directly after box 1, even though box 0 was passed over
    // first. Had skipped boxes used draws, both reached boxes would show other values.
    expect_vec_near(world.boxes[2].angular_velocity, spin_from(draws_of_four_boxes, 3) * 2.0f * 0.5f, tight);

    // The same world explodes the same way every time.
    twin.explode(glm::vec3(0.0f), 8.0f, 24.0f, 2.0f);
    for (std::size_t i = 0; i < world.boxes.size(); ++i) {
        expect_same_box(twin.boxes[i], world.boxes[i]);
    }
}

TEST(RigidBoxWorld3D, ExplodeDrawsFollowTheWorkedOutSequence) {
    // Two boxes both in reach take draws 1-3 and 4-6 of the two-box seed,
    // whichever of them lies nearer.
    ov::RigidBoxWorld3D world = empty_space();
    world.add(box_at({0.0f, 0.0f, 0.0f}));
    world.add(box_at({0.0f, 0.0f, 0.0f}));
    // Zero push and a spin of 1 at full strength leave the raw draws as the angular velocity.
    world.explode(glm::vec3(0.0f), 1.0f, 0.0f, 1.0f);
    expect_vec_near(world.boxes[0].angular_velocity, spin_from(draws_of_two_boxes, 0), tight);
    expect_vec_near(world.boxes[1].angular_velocity, spin_from(draws_of_two_boxes, 3), tight);
}

TEST(RigidBoxWorld3D, ExplodeOutOfReachChangesNothing) {
    ov::RigidBoxWorld3D world = empty_space();
    world.add(box_at({5.0f, 0.0f, 0.0f}));
    world.add(box_at({0.0f, -6.0f, 0.0f}));
    const ov::RigidBoxWorld3D before = world;
    world.explode(glm::vec3(0.0f), 4.0f, 24.0f, 7.0f);
    // A radius of zero reaches neither box, and must not leave NaN behind from a division by the
    // radius; the exact comparison below would catch that.
    world.explode(glm::vec3(0.0f), 0.0f, 24.0f, 7.0f);
    for (std::size_t i = 0; i < world.boxes.size(); ++i) {
        expect_same_box(world.boxes[i], before.boxes[i]);
    }
}

TEST(RigidBoxWorld3D, ExpiredBoxesAreRemovedInOrderAfterTheirLifetime) {
    struct Case {
        float lifetime;
        // The loop compares with step < last_step_alive, so 2 means present after steps 0 and 1
        // and gone after step 2. A lifetime of 1.5 is reached at age 1.5, and 1.2 is first passed
        // at that same age. Zero and negative lifetimes never expire.
        int last_step_alive; // with steps of 0.5 s; -1: never removed within 20 steps
    };
    const Case cases[] = {{1.5f, 2}, {0.5f, 0}, {1.2f, 2}, {0.0f, -1}, {-1.0f, -1}};
    ov::RigidBoxWorld3D world;
    world.ground_enabled = false;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each reference is used only until the next add, which may move the vector's storage.
        ov::RigidBox3D& box = world.add(box_at(glm::vec3(0.0f), static_cast<std::int32_t>(i)));
        box.lifetime = cases[i].lifetime;
    }
    for (int step = 0; step < 20; ++step) {
        world.step(0.5f, 2);
        std::vector<std::int32_t> alive;
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            if (cases[i].last_step_alive < 0 || step < cases[i].last_step_alive) {
                alive.push_back(static_cast<std::int32_t>(i));
            }
        }
        ASSERT_EQ(tags(world), alive) << "after step " << step + 1;
        for (const ov::RigidBox3D& box : world.boxes) {
            // Every surviving box has been stepped equally often, so one age fits them all. Asking
            // for two substeps must not double it.
            ASSERT_FLOAT_EQ(box.age, 0.5f * static_cast<float>(step + 1));
        }
    }
}

// At or above the limit, add removes a single box from the front and then appends. Five boxes with
// a limit of 3 therefore stay five, and a limit of 0 still leaves the newly added box in the
// world.
TEST(RigidBoxWorld3D, AddDropsTheOldestBoxOfAFullWorld) {
    struct Case {
        const char* name;
        std::uint64_t max_boxes;
        int boxes_before; // tags 1..n, appended directly
        std::vector<std::int32_t> after;
    };
    const Case cases[] = {
        {"full", 3, 3, {2, 3, 99}},
        {"room left", 3, 2, {1, 2, 99}},
        {"over full drops one", 3, 5, {2, 3, 4, 5, 99}},
        {"limit 0, empty", 0, 0, {99}},
        {"limit 0 keeps one", 0, 1, {99}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ov::RigidBoxWorld3D world;
        world.max_boxes = c.max_boxes;
        for (int i = 1; i <= c.boxes_before; ++i) {
            // Appends straight to the vector, because add would enforce the limit and never let
            // the world become over full.
            world.boxes.push_back(box_at(glm::vec3(0.0f), i));
        }
        ov::RigidBox3D& added = world.add(box_at(glm::vec3(0.0f), 99));
        // Callers edit the new box through this reference, so it must be the stored element and
        // not a copy.
        EXPECT_EQ(&added, &world.boxes.back());
        EXPECT_EQ(tags(world), c.after);
    }
}

TEST(RigidBoxWorld3D, AddCopiesABoxOfItsOwnBeforeDroppingIt) {
    ov::RigidBoxWorld3D world;
    world.max_boxes = 3;
    for (int i = 1; i <= 3; ++i) {
        world.add(box_at(glm::vec3(static_cast<float>(i)), i));
    }
    // The argument refers to the very box that is about to be dropped. Removing it first would
    // slide box 2 into its slot, and the tags would end as 2, 3, 2 instead of 2, 3, 1.
    world.add(world.boxes.front());
    EXPECT_EQ(tags(world), (std::vector<std::int32_t>{2, 3, 1}));
    EXPECT_EQ(world.boxes.back().position, glm::vec3(1.0f));
}

// Zero mass and zero extents both lead to divisions by zero if inverse mass or inertia is taken
// directly, and one NaN would spread through position, spin and orientation. Each case runs
// through contacts, an impulse and an explosion to reach those paths.
TEST(RigidBoxWorld3D, DegenerateBoxesStayFinite) {
    struct Case {
        const char* name;
        float mass;
        glm::vec3 half_extents;
        float dt;
    };
    const Case cases[] = {
        {"zero mass", 0.0f, glm::vec3(0.5f), frame_step},
        {"negative mass", -2.0f, glm::vec3(0.5f), frame_step},
        {"zero extents", 1.0f, glm::vec3(0.0f), frame_step},
        {"flat plate", 1.0f, {0.5f, 0.0f, 0.5f}, frame_step},
        {"zero mass and size", 0.0f, glm::vec3(0.0f), frame_step},
        {"zero time step", 1.0f, glm::vec3(0.5f), 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ov::RigidBoxWorld3D world;
        // Its top is at 0.4 while a box of normal size reaches down to 0.1, so static and ground
        // contacts both come into play.
        world.static_boxes.push_back({{-1.0f, 0.0f, -1.0f}, {1.0f, 0.4f, 1.0f}});
        ov::RigidBox3D box = box_at({0.3f, 0.6f, 0.2f});
        box.mass = c.mass;
        box.half_extents = c.half_extents;
        box.velocity = {1.0f, -3.0f, 0.5f};
        box.angular_velocity = {1.0f, 2.0f, -1.0f};
        // The run lasts at most 2 s, so expiry is active but must not remove the box.
        box.lifetime = 100.0f;
        world.add(box);
        ov::RigidBoxWorld3D::apply_impulse(world.boxes[0], {0.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.0f});
        world.explode(glm::vec3(0.0f), 4.0f, 5.0f, 3.0f);
        for (int i = 0; i < 120; ++i) {
            world.step(c.dt, 2);
            ASSERT_EQ(world.boxes.size(), 1u);
            ASSERT_TRUE(all_finite(world.boxes[0])) << "step " << i;
        }
        // Element [3][0] is the x translation, as glm stores matrices by column.
        EXPECT_TRUE(std::isfinite(ov::RigidBoxWorld3D::model_matrix(world.boxes[0])[3][0]));
    }
}

} // namespace
