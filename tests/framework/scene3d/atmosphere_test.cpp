// The atmosphere's numbers against values worked out from the formulas by
// other routes (closed forms, straight-up paths), the cloud presets, the sky
// record and the fog terms of mesh draws.

#include "scene3d/atmosphere.h"
#include "scene_recording_support.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstring>

namespace ov_test {
namespace {

// Works out transmittance, sunlight and sky colours in double precision and compares the float
// results with them by relative error. The cloud presets are then checked field by field. The
// remaining tests draw through a recording renderer and read back the vectors of the sky record,
// or let the environment fill the fog terms of a mesh record. The environment is set globally, so
// the fixture clears it after each test. The tolerance is about 17 float steps at 1, which leaves
// room for rounding but not for a wrong term.
constexpr double relative_tolerance = 2e-6;

::testing::AssertionResult near_relative(const glm::vec3& actual, const glm::dvec3& expected,
                                         double tolerance = relative_tolerance) {
    for (int i = 0; i < 3; ++i) {
        // The floor keeps the allowed error above zero when a channel is expected to be 0.
        const double scale = std::max(std::fabs(expected[i]), 1e-30);
        // Written as a negated "within" test so that a NaN fails: comparisons with NaN are false,
        // and "error > tolerance" would let it pass.
        if (!(std::fabs(actual[i] - expected[i]) <= tolerance * scale)) {
            return ::testing::AssertionFailure()
                   << "channel " << i << ": got " << actual[i] << " expected " << expected[i];
        }
    }
    return ::testing::AssertionSuccess();
}

// The default atmosphere's sunlight straight down through it: the six
// midpoint heights of a vertical path are (i + 0.5) H / 6 exactly.
glm::dvec3 overhead_sun(const ov::Environment3D& e) {
    // Adds up the density over six equal slices, each taken at its middle. With a height of 60,000
    // the step is 10,000 and the samples lie at 5,000, 15,000 and so on. The exponential is
    // applied once to the sum, for each colour channel.
    double rayleigh = 0.0;
    double mie = 0.0;
    const double step = static_cast<double>(e.atmosphere_height) / 6.0;
    for (int i = 0; i < 6; ++i) {
        const double h = (i + 0.5) * step;
        rayleigh += std::exp(-h / e.rayleigh_scale_height) * step;
        mie += std::exp(-h / e.mie_scale_height) * step;
    }
    const glm::dvec3 depth = glm::dvec3(e.rayleigh_scattering) * rayleigh + 1.11 * double(e.mie_scattering) * mie;
    return glm::exp(-depth);
}

ov::Environment3D sun_overhead() {
    ov::Environment3D environment;
    // The vector is the way the light travels, so pointing down puts the sun straight above; the
    // test with +y has it below the planet.
    environment.sun_direction = {0.0f, -1.0f, 0.0f};
    return environment;
}

TEST(Atmosphere, TransmittanceFollowsTheFogExtinction) {
    ov::Environment3D environment;
    EXPECT_EQ(ov::atmosphere_transmittance(environment, 1000.0f), glm::vec3(1.0f)) << "density 0: no fog";

    environment.fog_density = 0.001f;
    environment.altitude = 1000.0f;
    // The density thins with altitude: 0.001 x exp(-0.4) = 0.00067032. Over 1000 units this gives
    // exp(-0.67032) = 0.51154, the plain number checked below. Starting from the float values
    // keeps their rounding out of the comparison.
    const double beta = double(0.001f) * std::exp(-double(0.0004f) * 1000.0);
    EXPECT_TRUE(
        near_relative(ov::atmosphere_transmittance(environment, 1000.0f), glm::dvec3(std::exp(-beta * 1000.0))));
    EXPECT_NEAR(ov::atmosphere_transmittance(environment, 1000.0f).x, 0.51154f, 1e-5f);
    EXPECT_EQ(ov::atmosphere_transmittance(environment, -5.0f), glm::vec3(1.0f)) << "negative distances count as 0";

    environment.altitude = -5.0f;
    EXPECT_TRUE(
        near_relative(ov::atmosphere_transmittance(environment, 200.0f), glm::dvec3(std::exp(-double(0.001f) * 200.0))))
        << "a negative altitude counts as 0";
    // The switch wins over a density that is still set.
    environment.fog_enabled = false;
    EXPECT_EQ(ov::atmosphere_transmittance(environment, 200.0f), glm::vec3(1.0f));

    ov::Environment3D physical;
    physical.physical_atmosphere = true;
    physical.atmosphere_fog_scale = 3.0f;
    physical.altitude = 2000.0f;
    // In physical mode the fog comes from the scattering coefficients, for each channel, though
    // fog_density was never set here. The fog scale multiplies it by 3, and the altitude by
    // exp(-2000 / 8000) = 0.7788.
    const glm::dvec3 physical_beta =
        3.0 * (glm::dvec3(physical.rayleigh_scattering) + 1.11 * double(physical.mie_scattering)) *
        std::exp(-2000.0 / 8000.0);
    EXPECT_TRUE(near_relative(ov::atmosphere_transmittance(physical, 5000.0f), glm::exp(-physical_beta * 5000.0)));
}

TEST(Atmosphere, SunColourOverheadBelowAndAboveTheAtmosphere) {
    const ov::Environment3D overhead = sun_overhead();
    const glm::vec3 colour = ov::atmosphere_sun_colour(overhead);
    EXPECT_TRUE(near_relative(colour, overhead_sun(overhead)));
    // These numbers guard against a mistake that the helper and the tested code might share. Blue
    // loses most on its way through the air, red least.
    EXPECT_NEAR(colour.r, 0.961f, 0.001f);
    EXPECT_NEAR(colour.g, 0.913f, 0.001f);
    EXPECT_NEAR(colour.b, 0.800f, 0.001f);

    ov::Environment3D below;
    below.altitude = 100.0f;
    below.sun_direction = {0.0f, 1.0f, 0.0f};
    EXPECT_EQ(ov::atmosphere_sun_colour(below), glm::vec3(0.0f)) << "the planet is in the way";

    ov::Environment3D space;
    space.altitude = 200000.0f;
    space.sun_direction = {1.0f, 0.0f, 0.0f};
    EXPECT_EQ(ov::atmosphere_sun_colour(space), glm::vec3(1.0f)) << "the ray never enters the atmosphere";

    // The same geometry turned onto the z axis with vectors of length 5 and 2, so the colour must
    // be that of the overhead sun; the tolerance is wider for the extra rounding.
    ov::Environment3D tilted_up = overhead;
    tilted_up.up = {0.0f, 0.0f, 5.0f};
    tilted_up.sun_direction = {0.0f, 0.0f, -2.0f};
    EXPECT_TRUE(near_relative(ov::atmosphere_sun_colour(tilted_up), overhead_sun(overhead), 1e-5))
        << "up and the sun need not be unit length";
}

TEST(Atmosphere, SimpleSkyBlendsZenithHorizonAndGlow) {
    ov::Environment3D no_sun;
    // A zero vector has no direction to normalise, so the sky falls back to a sun of its own.
    no_sun.sun_direction = glm::vec3(0.0f);
    const glm::dvec3 zenith = glm::dvec3(70, 120, 215) / 255.0;
    const glm::dvec3 horizon = glm::dvec3(175, 205, 235) / 255.0;
    // The view vector has length 3 and must be normalised first. Blue comes to 0.843 + 0.58 x
    // 0.800 = 1.307, so the expected colour is not clamped to 1.
    EXPECT_TRUE(
        near_relative(ov::atmosphere_sky_colour(no_sun, {0.0f, 3.0f, 0.0f}), zenith + 0.58 * overhead_sun(no_sun)))
        << "the fallback sun sits overhead: glow 0.18 + 0.4";

    ov::Environment3D environment; // the sun is above the horizon, towards +x +y +z
    EXPECT_TRUE(near_relative(ov::atmosphere_sky_colour(environment, {0.0f, -1.0f, 0.0f}), 0.55 * horizon));
    // The vector has length 1.044, so its normalised height is -0.3 / 1.044 = -0.287, past the end
    // of the fade at -0.25. It also points away from the sun, which keeps the glow out of the sum.
    EXPECT_TRUE(near_relative(ov::atmosphere_sky_colour(environment, {-0.6f, -0.3f, -0.8f}), 0.55 * horizon))
        << "0.25 or more below the horizon";
    EXPECT_TRUE(near_relative(ov::atmosphere_sky_colour(environment, {-0.6f, 0.0f, -0.8f}), horizon));
    // Halfway down the fade: f = 0.5, w = 0.5.
    const glm::vec3 halfway = glm::normalize(glm::vec3(-0.6f, 0.0f, -0.8f)) * std::sqrt(1.0f - 0.125f * 0.125f) +
                              glm::vec3(0.0f, -0.125f, 0.0f);
    EXPECT_TRUE(near_relative(ov::atmosphere_sky_colour(environment, halfway), horizon * (0.55 * 0.5 + 0.5), 1e-5));
}

TEST(Atmosphere, PhysicalSkyIsBlueAboveAndMatchesWorkedValues) {
    ov::Environment3D environment = sun_overhead();
    environment.physical_atmosphere = true;
    const glm::vec3 up = ov::atmosphere_sky_colour(environment, {0.0f, 1.0f, 0.0f});
    // Only the order of the channels and loose limits are checked for the zenith; worked numbers
    // follow for the view to the ground.
    EXPECT_GT(up.b, up.g);
    EXPECT_GT(up.g, up.r);
    EXPECT_GT(up.r, 0.0f);
    EXPECT_LT(up.b, 1.0f);

    ov::Environment3D ground;
    ground.physical_atmosphere = true;
    ground.altitude = 0.5f;
    const glm::vec3 down = ov::atmosphere_sky_colour(ground, {0.3f, -1.0f, 0.0f});
    // The worked values have three digits, hence the tolerance of 3 percent.
    EXPECT_TRUE(near_relative(down, glm::dvec3(0.0166, 0.0173, 0.0110), 0.03)) << "the lit ground below";
    ground.altitude = 0.0f;
    const glm::vec3 at_ground = ov::atmosphere_sky_colour(ground, {0.3f, -1.0f, 0.0f});
    EXPECT_LT(at_ground.r + at_ground.g + at_ground.b, 1e-9f)
        << "at altitude 0 the ground root is not ahead of the viewer: black";

    ov::Environment3D space;
    space.physical_atmosphere = true;
    space.altitude = 200000.0f;
    EXPECT_EQ(ov::atmosphere_sky_colour(space, {1.0f, 0.0f, 0.0f}), glm::vec3(0.0f)) << "no atmosphere on the ray";
}

TEST(Atmosphere, CloudPresets) {
    struct Case {
        int type;
        float altitude, coverage, density, scale, softness, wind_x, wind_z;
        bool billowy;
        float thickness;
    };
    // Types 7 and -1 have no preset of their own and get the same general layer. Each still keeps
    // the number it was asked for as its type.
    const Case cases[] = {
        {0, 1500, 0.45f, 0.9f, 3500, 0.35f, 12, 4, true, 1200}, {1, 1300, 0.6f, 0.85f, 5000, 0.4f, 12, 4, true, 600},
        {2, 700, 0.8f, 0.8f, 12000, 0.6f, 12, 4, false, 400},   {3, 4500, 0.5f, 0.6f, 4000, 0.45f, 12, 4, false, 500},
        {4, 9000, 0.5f, 0.6f, 9000, 0.85f, 30, 8, false, 300},  {5, 1000, 0.42f, 1.0f, 8000, 0.3f, 12, 4, true, 9000},
        {7, 2500, 0.5f, 0.9f, 6000, 0.35f, 12, 4, false, 1500}, {-1, 2500, 0.5f, 0.9f, 6000, 0.35f, 12, 4, false, 1500},
    };
    for (const Case& c : cases) {
        // The cast lets numbers without a preset through, as a caller could do. The values are
        // constants, so exact equality is right.
        const ov::CloudLayer layer = ov::cloud_layer(ov::CloudType(c.type));
        EXPECT_TRUE(layer.enabled);
        EXPECT_EQ(layer.type, ov::CloudType(c.type));
        EXPECT_EQ(layer.altitude, c.altitude) << c.type;
        EXPECT_EQ(layer.coverage, c.coverage) << c.type;
        EXPECT_EQ(layer.density, c.density) << c.type;
        EXPECT_EQ(layer.scale, c.scale) << c.type;
        EXPECT_EQ(layer.softness, c.softness) << c.type;
        EXPECT_EQ(layer.wind_x, c.wind_x) << c.type;
        EXPECT_EQ(layer.wind_z, c.wind_z) << c.type;
        EXPECT_EQ(layer.billowy, c.billowy) << c.type;
        EXPECT_EQ(layer.thickness, c.thickness) << c.type;
    }
}

class SkyRecordTest : public SceneRecordingTest {
protected:
    // The environment outlives the test object. Left in place, it would change the next test, such
    // as the one that expects a refusal before any environment is set.
    void TearDown() override {
        ov::clear_environment_3d();
        SceneRecordingTest::TearDown();
    }

    // Gives null when no sky was drawn, and also when the record has another type, because the
    // pointer form of any_cast does not throw. The result points at the logged record and is no
    // copy.
    const ov::detail::SkyDrawParams* last_sky() const {
        const ov::test::RendererCall* drawn = recording.log->last("draw_sky");
        return drawn ? std::any_cast<ov::detail::SkyDrawParams>(&drawn->record) : nullptr;
    }
};

TEST_F(SkyRecordTest, RefusalsComeInOrder) {
    // Surface and environment are both missing at first, and the message must name the surface.
    // Each later step then removes one obstacle, so every refusal has a single cause.
    ov::clear_environment_3d();
    EXPECT_FALSE(ov::draw_sky_3d());
    EXPECT_EQ(ov::last_error(), "draw_sky_3d requires an active 3D surface");
    ASSERT_TRUE(ov::begin_surface_3d(surface, ov::Camera{}));
    EXPECT_FALSE(ov::draw_sky_3d());
    EXPECT_EQ(ov::last_error(), "draw_sky_3d requires set_environment_3d() first");
    ov::set_environment_3d(ov::Environment3D{});
    EXPECT_TRUE(ov::draw_sky_3d());
    ov::clear_environment_3d();
    EXPECT_FALSE(ov::draw_sky_3d());
    EXPECT_EQ(ov::last_error(), "draw_sky_3d requires set_environment_3d() first");
    ov::set_environment_3d(ov::Environment3D{});
    // The recording renderer now reports failure for this call, which is the last thing that can
    // go wrong once surface and environment are there.
    log().fail("draw_sky");
    EXPECT_FALSE(ov::draw_sky_3d());
    EXPECT_EQ(ov::last_error(), "The active graphics backend cannot draw the sky");
}

TEST_F(SkyRecordTest, RecordHoldsCameraSunAtmosphereAndSortedClouds) {
    ov::Camera camera;
    camera.position = {0.0f, 10.0f, 0.0f};
    camera.target = {0.0f, 10.0f, -5.0f};
    camera.fov_degrees = 90.0f;
    ASSERT_TRUE(ov::begin_surface_3d(surface, camera));
    ov::Environment3D e;
    e.physical_atmosphere = true;
    e.sun_size_degrees = 0.0f;
    // Layers are sorted by their distance in height from this altitude, farthest first: |1500 -
    // 1000| = 500, |4500 - 1000| = 3500. The nearest must come last so that it is drawn over the
    // others.
    e.altitude = 1000.0f;
    e.world_offset = {1.5, -2.0, 1e9};
    e.time = 100.0;
    e.clouds[0] = ov::cloud_layer(ov::CloudType(0)); // 500 away
    e.clouds[1] = ov::cloud_layer(ov::CloudType(4)); // 8000 away
    // Switched off although it is the farthest: had it been sorted with the others, it would take
    // the first slot.
    e.clouds[1].enabled = false;
    e.clouds[2] = ov::cloud_layer(ov::CloudType(3)); // 3500 away
    e.clouds[3] = ov::cloud_layer(ov::CloudType(7));
    e.clouds[3].altitude = 4500.0f; // as far as slot 2: keeps its place after it
    e.clouds[3].scale = 0.5f;
    e.clouds[3].thickness = 0.0f;
    e.clouds[3].wind_x = 0.0f;
    e.clouds[3].wind_z = 0.0f;
    ov::set_environment_3d(e);
    ASSERT_TRUE(ov::draw_sky_3d());
    const ov::detail::SkyDrawParams* sky = last_sky();
    ASSERT_NE(sky, nullptr);
    const auto& v = sky->vectors;
    // Tangent of half the field of view, 45 degrees, so about 1. The factor is the shortened
    // constant for degrees to radians, which near_vec tolerates.
    const float t = std::tan(90.0f * 0.01745329f * 0.5f);
    // The first three vectors are the camera's right, up and forward axes. Looking along -z with
    // +y up makes +x the right. The fourth components scale the view: t upwards, and 4/3 of it
    // sideways.
    EXPECT_TRUE(near_vec(v[0], glm::vec4(1.0f, 0.0f, 0.0f, 4.0f / 3.0f * t)));
    EXPECT_TRUE(near_vec(v[1], glm::vec4(0.0f, 1.0f, 0.0f, t)));
    EXPECT_TRUE(near_vec(v[2], glm::vec4(0.0f, 0.0f, -1.0f, 1.0f)));
    // The recorded vector points towards the sun, opposite to sun_direction, and has unit length.
    EXPECT_TRUE(near_vec(v[3], glm::vec4(glm::normalize(glm::vec3(0.4f, 1.0f, 0.6f)), 1.0f)));
    EXPECT_EQ(v[4], glm::vec4(0.0f, 1.0f, 0.0f, 1000.0f));
    // The zenith and horizon colours of the simple sky are in the record in physical mode too.
    EXPECT_TRUE(near_vec(v[5], glm::vec4(70 / 255.0f, 120 / 255.0f, 215 / 255.0f, 2.0f)));
    EXPECT_TRUE(near_vec(v[6], glm::vec4(175 / 255.0f, 205 / 255.0f, 235 / 255.0f, 0.76f)));
    EXPECT_EQ(v[7], glm::vec4(e.rayleigh_scattering, 8000.0f));
    EXPECT_EQ(v[8], glm::vec4(2.1e-5f, 1200.0f, 6371000.0f, 100000.0f));
    // The offset is given in doubles and recorded as floats; the three values chosen convert
    // without loss.
    EXPECT_EQ(v[9], glm::vec4(1.5f, -2.0f, 1e9f, 0.0f));
    EXPECT_EQ(v[10], glm::vec4(0.18f, 0.2f, 0.15f, 0.0f));
    EXPECT_TRUE(near_vec(v[11], glm::vec4(ov::atmosphere_sun_colour(e), 0.0f), 1e-6f));

    // Slot 2 (3500 away) and slot 3 (3500 away) keep their order; slot 0 is nearest, drawn last.
    EXPECT_EQ(v[12].x, 4500.0f);
    EXPECT_EQ(v[16], glm::vec4(4500.0f, 0.5f, 0.9f, 1.0f)) << "scale below 1 counts as 1";
    EXPECT_EQ(v[20].x, 1500.0f);
    EXPECT_EQ(v[24], glm::vec4(0.0f)) << "the disabled layer leaves its slot empty";

    // Slot 0 (type 0): wind 12, 4 over 100 s wrap at 1024 x 3500.
    EXPECT_EQ(v[21], glm::vec4(0.35f, -1200.0f, -400.0f, 1200.0f));
    // The first number is 5 x density / thickness = 0.00375, and the last is the angle of the
    // offset's direction, about -2.82 radians.
    EXPECT_TRUE(near_vec(v[22], glm::vec4(5.0f * 0.9f / 1200.0f, 0.5f, 3.0f, std::atan2(-4.0f, -12.0f)), 1e-6f));
    EXPECT_EQ(v[23], glm::vec4(1.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(v[15], glm::vec4(1.0f, 1.8f, 1.0f, 0.0f)) << "type 3 shape";
    EXPECT_EQ(v[17], glm::vec4(0.35f, 0.0f, 0.0f, 1.0f)) << "still air, thickness 0 counts as 1";
    // The same formula with thickness 1 gives 4.5; a thickness of 0 would have divided by zero.
    // Still air has no direction, so the angle is 0.
    EXPECT_EQ(v[18], glm::vec4(5.0f * 0.9f, 0.5f, 1.0f, 0.0f));
    EXPECT_EQ(v[19], glm::vec4(1.0f, 1.0f, 0.0f, 0.0f)) << "an unknown type takes the first shape";
}

TEST_F(SkyRecordTest, CloudOffsetsWrapWithTheSignOfTime) {
    ASSERT_TRUE(ov::begin_surface_3d(surface, ov::Camera{}));
    ov::Environment3D e;
    e.clouds[0] = ov::cloud_layer(ov::CloudType(0));
    e.time = -1e6; // wind_x * time = -1.2e7, period 3,584,000
    ov::set_environment_3d(e);
    ASSERT_TRUE(ov::draw_sky_3d());
    const glm::vec4 second = last_sky()->vectors[13];
    // fmod keeps the sign of its first argument: -12,000,000 leaves -1,248,000 after three whole
    // periods, and the sign change makes it +1,248,000. For z, -4,000,000 leaves -416,000 and
    // gives +416,000.
    EXPECT_FLOAT_EQ(second.y, static_cast<float>(-std::fmod(-1.2e7, 1024.0 * 3500.0)));
    EXPECT_GT(second.y, 0.0f);
    EXPECT_FLOAT_EQ(second.z, static_cast<float>(-std::fmod(-4e6, 1024.0 * 3500.0)));
}

TEST_F(SkyRecordTest, FogTermsAreLeftAloneWithoutFog) {
    ASSERT_TRUE(ov::begin_surface_3d(surface, ov::Camera{}));
    ov::detail::MeshDrawParams params{};
    // Values other than zero are put in first, so that code which merely cleared the fog terms
    // would be noticed too.
    params.fog_view = glm::vec4(9.0f);
    params.fog_colour.w = 5.0f;
    const ov::detail::MeshDrawParams before = params;
    // Compares all bytes of the record, so a write to any field shows, not just one to the fog
    // terms.
    auto unchanged = [&] { return std::memcmp(&params, &before, sizeof params) == 0; };

    ov::detail::apply_environment(params, true);
    EXPECT_TRUE(unchanged()) << "no environment";
    ov::set_environment_3d(ov::Environment3D{});
    ov::detail::apply_environment(params, true);
    EXPECT_TRUE(unchanged()) << "density 0";
    ov::Environment3D foggy;
    foggy.fog_density = 0.01f;
    ov::set_environment_3d(foggy);
    ov::detail::apply_environment(params, false);
    EXPECT_TRUE(unchanged()) << "material without fog";
    ov::detail::apply_environment(params, true);
    EXPECT_FALSE(unchanged());
    EXPECT_EQ(params.fog_colour.w, 5.0f) << "w components are kept";

    // The foggy call before changed the record, so it goes back to the start values; otherwise the
    // next check would fail for the wrong reason.
    params = before;
    foggy.fog_enabled = false;
    ov::set_environment_3d(foggy);
    ov::detail::apply_environment(params, true);
    EXPECT_TRUE(unchanged()) << "fog switched off";
    ov::set_environment_3d(ov::Environment3D{});
    ov::clear_environment_3d();
    ov::end_surface_3d();
    // With no surface active there is no camera to take, so the call reports false and must not
    // write to the record.
    EXPECT_FALSE(ov::detail::apply_pbr_camera(params));
    EXPECT_TRUE(unchanged());
}

TEST_F(SkyRecordTest, PhysicalFogColourIsTheSkyJustAboveTheHorizon) {
    ASSERT_TRUE(ov::begin_surface_3d(surface, ov::Camera{}));
    ov::Environment3D e;
    e.physical_atmosphere = true;
    ov::set_environment_3d(e);
    ov::detail::MeshDrawParams params{};
    ov::detail::apply_environment(params, true);
    const glm::vec3 towards_sun = glm::normalize(glm::vec3(0.4f, 1.0f, 0.6f));
    // The cross product with up is level and at right angles to the sun, so the fog colour is
    // sampled neither towards the sun nor away from it.
    const glm::vec3 side = glm::normalize(glm::cross(glm::vec3(0.0f, 1.0f, 0.0f), towards_sun));
    // Raised by a slope of 0.03, about 1.7 degrees, so that the ray passes through air and does
    // not graze the ground.
    const glm::vec3 view = glm::normalize(side + glm::vec3(0.0f, 0.03f, 0.0f));
    EXPECT_TRUE(near_vec(params.fog_colour, glm::vec4(ov::atmosphere_sky_colour(e, view), 0.0f), 1e-6f));
    // Worked numbers beside the comparison above, which would also hold if the sky function itself
    // were wrong.
    EXPECT_TRUE(near_relative(glm::vec3(params.fog_colour), glm::dvec3(0.0182, 0.0198, 0.0102), 0.03));
    const glm::dvec3 beta = (glm::dvec3(e.rayleigh_scattering) + 1.11 * double(e.mie_scattering));
    // No factor for altitude or fog scale appears here, because their product is 1 with the
    // default settings.
    EXPECT_TRUE(near_relative(glm::vec3(params.fog_beta), beta));
}

} // namespace
} // namespace ov_test
