// 3D surfaces, the camera's view-projection and the lighting state, through
// the recording renderer.

#include "scene3d/mesh_draw.h"
#include "scene3d/shadow_map.h"
#include "scene_recording_support.h"

#include <glm/gtc/matrix_transform.hpp>

#include <climits>
#include <functional>
#include <string>

namespace ov_test {
namespace {

using SurfaceTest = SceneRecordingTest;

// The size is checked first, so 5 by 5 is the first call that gets as far as asking for a
// renderer. Null surfaces are valid arguments: they count as one sample, have no bitmap and can be
// destroyed.
TEST(SurfaceWithoutDisplay, CreationNeedsPositiveSizeThenARenderer) {
    ov::clear_error();
    EXPECT_EQ(ov::create_surface_3d(0, 5, 1), nullptr);
    EXPECT_EQ(ov::last_error(), "Surface dimensions must be positive");
    EXPECT_EQ(ov::create_surface_3d(5, -1, 1), nullptr);
    EXPECT_EQ(ov::last_error(), "Surface dimensions must be positive");
    EXPECT_EQ(ov::create_surface_3d(5, 5, 1), nullptr);
    EXPECT_EQ(ov::last_error(), "3D surfaces are not supported by the active graphics backend");
    EXPECT_EQ(ov::surface_3d_samples(nullptr), 1);
    EXPECT_EQ(ov::surface_3d_bitmap(nullptr), nullptr);
    ov::destroy_surface_3d(nullptr);
    ov::end_surface_3d();
}

// The back end's handles end up in a bitmap. In the recorded call ids[2] is the sample count,
// ids[3] the texture and ids[4] the render target; the bitmap must carry both handles, and
// destroying the surface must hand back the same pair.
TEST_F(SurfaceTest, CreationAsksTheBackEndAndWrapsItsTarget) {
    ov::Surface3D* single = ov::create_surface_3d(1, 1, 0);
    ASSERT_NE(single, nullptr);
    const ov::test::RendererCall* created = log().last("create_render_target_3d");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->ids[2], 1u) << "0 samples asks for 1";
    EXPECT_EQ(ov::surface_3d_samples(single), 1);
    EXPECT_EQ(log().last("warm_up_pipelines")->ids, std::vector<std::uint64_t>{1});

    const ov::Bitmap* bitmap = ov::surface_3d_bitmap(single);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->width, 1);
    EXPECT_EQ(bitmap->texture, created->ids[3]);
    EXPECT_EQ(bitmap->render_target, created->ids[4]);
    EXPECT_TRUE(bitmap->pixels.empty());
    EXPECT_EQ(bitmap->anisotropy, 1.0f);
    EXPECT_EQ(ov::surface_3d_samples(surface), 4);
    ov::destroy_surface_3d(single);
    EXPECT_EQ(log().last("destroy_render_target")->ids, (std::vector<std::uint64_t>{created->ids[3], created->ids[4]}));

    log().fail("create_render_target_3d");
    EXPECT_EQ(ov::create_surface_3d(8, 8, 1), nullptr);
    EXPECT_EQ(ov::last_error(), "3D surfaces are not supported by the active graphics backend");
}

// Each side is held against the limit by itself: limit + 1 by 8 is refused, limit by 1 is made.
// INT_MAX squared does not fit an int, so a check on the area could overflow where one on the
// sides cannot.
TEST_F(SurfaceTest, SurfacesBeyondTheTextureSizeAreRefusedBeforeTheBackEnd) {
    // Above the size every device takes, so the renderer's limit decides.
    constexpr int limit = 2 * ov::detail::guaranteed_texture_size;
    log().max_texture_size = limit;
    const std::string message = "Surface exceeds the maximum texture size of the graphics backend";
    struct Case {
        const char* name;
        std::function<bool()> refused;
    };
    const Case cases[] = {
        {"wide surface", [] { return ov::create_surface_3d(limit + 1, 8, 1) == nullptr; }},
        {"tall surface", [] { return ov::create_surface_3d(8, limit + 1, 4) == nullptr; }},
        {"largest int", [] { return ov::create_surface_3d(INT_MAX, INT_MAX, INT_MAX) == nullptr; }},
        {"shadow map", [] { return ov::create_shadow_map_3d(limit + 1) == nullptr; }},
        {"local shadow map", [] { return ov::create_local_shadow_map_3d(limit + 1, 1) == nullptr; }},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a count of zero speaks for that case and the message cannot be
        // left from the one before.
        log().clear();
        ov::clear_error();
        EXPECT_TRUE(c.refused()) << c.name;
        EXPECT_EQ(ov::last_error(), message) << c.name;
        EXPECT_EQ(log().count("create_render_target_3d"), 0u) << c.name;
    }
    // The limit itself is allowed; without this step a check written as >= would pass the cases
    // above.
    ov::Surface3D* largest = ov::create_surface_3d(limit, 1, 1);
    EXPECT_NE(largest, nullptr);
    ov::destroy_surface_3d(largest);
}

// The render target exists by the time the programs are prepared, so a failure there has to
// destroy its texture and target again or they leak. The reason reaches the caller word for word.
TEST_F(SurfaceTest, ASurfaceWhoseProgramsCannotBeMadeIsNotMade) {
    const std::string reason = "Unable to read GLSL shader: /data/shaders/glsl/mesh3d.frag";
    log().fail("warm_up_pipelines", reason);
    EXPECT_EQ(ov::create_surface_3d(8, 8, 1), nullptr);
    EXPECT_EQ(ov::last_error(), reason);
    const ov::test::RendererCall* created = log().last("create_render_target_3d");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(log().last("destroy_render_target")->ids, (std::vector<std::uint64_t>{created->ids[3], created->ids[4]}));
}

TEST_F(SurfaceTest, OnlyOneSurfaceOrPassIsActiveAtATime) {
    ov::Surface3D* other = ov::create_surface_3d(16, 16, 1);
    ASSERT_TRUE(ov::begin_surface_3d(surface, ov::Camera{}));
    EXPECT_EQ(log().count("begin_render_target"), 1u);

    // The refusal must come before binding: a second begin_render_target would leave a target on
    // the stack that the single end does not take off, so the count stays at 1.
    EXPECT_FALSE(ov::begin_surface_3d(other, ov::Camera{}));
    EXPECT_EQ(ov::last_error(), "Invalid 3D surface state");
    EXPECT_FALSE(ov::begin_surface_3d(nullptr, ov::Camera{}));
    ov::detail::ActiveCameraInfo info;
    ASSERT_TRUE(ov::detail::active_camera_info(info));
    EXPECT_EQ(info.width, surface_w) << "the first surface stays active";
    EXPECT_EQ(log().count("begin_render_target"), 1u);

    ov::end_surface_3d();
    ov::end_surface_3d();
    EXPECT_EQ(log().count("end_render_target"), 1u) << "a second end pops nothing";
    EXPECT_FALSE(ov::detail::active_camera_info(info));

    ASSERT_TRUE(ov::begin_surface_3d(other, ov::Camera{}));
    // The surface is still active here. Freed without being ended, it would leave the state
    // pointing at it and later begins refused.
    ov::destroy_surface_3d(other);
    EXPECT_EQ(log().count("end_render_target"), 2u) << "destroying the active surface ends it first";
    EXPECT_FALSE(ov::detail::active_camera_info(info));
    EXPECT_TRUE(ov::begin_surface_3d(surface, ov::Camera{}));
}

TEST_F(SurfaceTest, AFailedBindLeavesTheSurfaceIdle) {
    // The bind fails on a surface that is itself valid. Were it marked active all the same, later
    // begins would be refused as if a surface were still open.
    log().fail("begin_render_target", "bind refused.");
    EXPECT_FALSE(ov::begin_surface_3d(surface, ov::Camera{}));
    EXPECT_EQ(ov::last_error(), "bind refused.");
    ov::detail::ActiveCameraInfo info;
    EXPECT_FALSE(ov::detail::active_camera_info(info));
}

// The mvp of an identity model is the camera's view-projection, which must be
// the OpenGL-convention perspective times the right-handed look-at.
TEST_F(SurfaceTest, ViewProjectionFollowsOpenGlConventions) {
    struct Case {
        ov::Camera camera;
        float aspect;
    };
    // A tilted view with its own field of view and planes: the default camera looks straight along
    // -z, which would hide a mistake in the rotation.
    ov::Camera game;
    game.position = {9.0f, 56.0f, 132.0f};
    game.target = {0.0f, 33.0f, 0.0f};
    game.fov_degrees = 36.0f;
    game.near_plane = 1.0f;
    game.far_plane = 350.0f;
    for (const ov::Camera& camera : {ov::Camera{}, game}) {
        ASSERT_TRUE(ov::begin_surface_3d(surface, camera));
        ov::Material material;
        ASSERT_TRUE(ov::draw_mesh(cube, glm::mat4(1.0f), material)) << ov::last_error();
        ov::end_surface_3d();
        const glm::mat4 expected =
            glm::perspective(glm::radians(camera.fov_degrees), 4.0f / 3.0f, camera.near_plane, camera.far_plane) *
            glm::lookAt(camera.position, camera.target, camera.up);
        ASSERT_NE(last_record(), nullptr);
        EXPECT_TRUE(near_mat(last_record()->mvp, expected));
    }
    // The default camera's values, worked out by hand.
    ASSERT_TRUE(ov::begin_surface_3d(surface, ov::Camera{}));
    ASSERT_TRUE(ov::draw_mesh(cube, glm::mat4(1.0f), ov::Material{}));
    const glm::mat4& mvp = last_record()->mvp;
    // 1 / tan(30) = 1.732051 is the y scale of a 60-degree view; x is divided by the aspect 960 /
    // 720, giving 1.299038.
    EXPECT_NEAR(mvp[0][0], 1.299038f, 1e-5f);
    EXPECT_NEAR(mvp[1][1], 1.732051f, 1e-5f);
    EXPECT_NEAR(mvp[2][2], -1.0002f, 1e-5f);
    EXPECT_NEAR(mvp[2][3], -1.0f, 1e-6f);
    // With the camera at z = 3, near plane 0.1 and far plane 1000: 3 * 1.0002 - 2 * 0.1 * 1000 /
    // 999.9 = 2.80058.
    EXPECT_NEAR(mvp[3][2], 2.80058f, 1e-4f);
    EXPECT_NEAR(mvp[3][3], 3.0f, 1e-5f);
    // A point on the near plane straight ahead lands at clip depth -1.
    const glm::vec4 near_point = mvp * glm::vec4(0.0f, 0.0f, 2.9f, 1.0f);
    // Here z = -1.0002 * 2.9 + 2.80058 = -0.1 and w = 3 - 2.9 = 0.1.
    EXPECT_NEAR(near_point.z / near_point.w, -1.0f, 1e-4f);
}

// Colour bytes become fractions of 255: 51 gives 0.2 and the alpha 102 gives 0.4. The first call,
// made with no surface active, must not reach the renderer, since there is no 3D target for it to
// clear.
TEST_F(SurfaceTest, ClearSendsTheColourOnlyWhileASurfaceIsActive) {
    ov::clear_surface_3d(ov::Colour(255, 0, 51, 255));
    EXPECT_EQ(log().count("clear_3d"), 0u);
    ASSERT_TRUE(ov::begin_surface_3d(surface, ov::Camera{}));
    ov::clear_surface_3d(ov::Colour(255, 0, 51, 102));
    const ov::test::RendererCall* cleared = log().last("clear_3d");
    ASSERT_NE(cleared, nullptr);
    EXPECT_EQ(cleared->values, (std::vector<float>{1.0f, 0.0f, 0.2f, 0.4f}));
}

TEST_F(SurfaceTest, LightsAreKeptAsGivenAndLocalLightsCappedAtSixteen) {
    // These are the values of a default Light3D, which the fixture restores after each test; a
    // test that left its own light behind would break this one.
    const ov::Light3D initial = ov::get_light_3d();
    EXPECT_EQ(initial.direction, glm::vec3(-0.4f, -1.0f, -0.6f));
    EXPECT_EQ(initial.ambient, 0.25f);
    ov::Light3D light;
    // The length is 2, so a setter that normalised the direction would be caught.
    light.direction = {0.0f, -2.0f, 0.0f};
    light.ambient = 0.5f;
    ov::set_light_3d(light);
    EXPECT_EQ(ov::get_light_3d().direction, light.direction);

    std::vector<ov::LocalLight3D> lights(20);
    for (std::size_t i = 0; i < lights.size(); ++i) {
        // The index is stored as x to show which lights survive: of 20 the first 16 stay, so
        // kept[15] has x = 15.
        lights[i].position.x = static_cast<float>(i);
        lights[i].intensity = -3.0f; // stored as given; clamped only when drawn
    }
    ov::set_local_lights_3d(lights);
    const std::vector<ov::LocalLight3D> kept = ov::get_local_lights_3d();
    ASSERT_EQ(kept.size(), 16u);
    EXPECT_EQ(kept[15].position.x, 15.0f);
    EXPECT_EQ(kept[0].intensity, -3.0f);
    ov::set_local_lights_3d({});
    EXPECT_TRUE(ov::get_local_lights_3d().empty());
}

} // namespace
} // namespace ov_test
