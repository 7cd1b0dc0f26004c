// 3D drawing on the real OpenGL back end under Xvfb, checked by the pixels it
// leaves in a 3D surface: a lit cube with antialiased edges, a shadow where
// the light puts it, fog that darkens with distance, and the sky.

#include "core/display.h"
#include "core/error.h"
#include "draw2d/bitmap.h"
#include "gl_display_test.h"
#include "scene3d/atmosphere.h"
#include "scene3d/mesh_draw.h"
#include "scene3d/shadow_map.h"
#include "scene3d/surface3d.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr int scene_window_w = 160;
constexpr int scene_window_h = 120;
// A square surface, which is why the projection helper can use an aspect ratio of 1.
constexpr int side = 128;

const ov::Colour black(0, 0, 0, 255);

// Tests call begin, draw, then finish, and read colours back with pixel or pixel_of. The light,
// environment and shadow map are global drawing state outside the fixture, so a test may change
// them freely and TearDown puts them back for the next one.
class Scene3dGl : public ov_test::GlDisplayTest<scene_window_w, scene_window_h> {
protected:
    void SetUp() override {
        GlDisplayTest::SetUp();
        // A fatal assertion leaves only the function it is in, so a failed base SetUp still
        // returns here and has to be noticed before anything is created.
        if (HasFatalFailure()) {
            return;
        }
        surface = ov::create_surface_3d(side, side, 4);
        ASSERT_NE(surface, nullptr) << ov::last_error();
        cube = ov::create_cube_mesh(1.0f, ov::Colour(255, 255, 255));
        ASSERT_NE(cube, nullptr) << ov::last_error();
    }

    // Order matters: drawing ends and the shadow map is detached before the mesh and surface go,
    // and the base class comes last, since GL objects have to be released while their context
    // still exists.
    void TearDown() override {
        ov::end_surface_3d();
        ov::set_shadow_map_3d(nullptr, 0.0015f);
        ov::clear_environment_3d();
        ov::set_light_3d(ov::Light3D{});
        ov::destroy_mesh(cube);
        ov::destroy_surface_3d(surface);
        GlDisplayTest::TearDown();
    }

    void begin(const ov::Camera& camera) {
        ASSERT_TRUE(ov::begin_surface_3d(surface, camera)) << ov::last_error();
        // The clear acts on the surface that is current, so it has to follow begin_surface_3d.
        ov::clear_surface_3d(black);
    }

    // Ends the surface and reads its resolved pixels, rows top down.
    void finish() {
        ov::end_surface_3d();
        // The drawing lives on the GPU; without this download, pixel would read whatever the
        // bitmap held before.
        ASSERT_TRUE(ov::download_bitmap(surface->bitmap)) << ov::last_error();
    }

    ov::Colour pixel(int x, int y) const {
        const auto& p = surface->bitmap->pixels;
        // Four bytes per pixel, row by row: pixel (2, 1) starts at (1 * 128 + 2) * 4 = 520.
        const std::size_t i = (static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)) * 4;
        return ov::Colour(p[i], p[i + 1], p[i + 2], p[i + 3]);
    }

    // The pixel a world point lands on through the camera.
    ov::Colour pixel_of(const ov::Camera& camera, const glm::vec3& world) const {
        // Dividing by w turns clip space into the range -1 to 1, so the point must lie in front of
        // the camera. The centre (0, 0) lands on pixel (64, 64), and y is flipped because rows run
        // top down. Points outside the view are clamped to the nearest edge pixel.
        const glm::vec4 clip = ov::detail::camera_view_projection(camera, 1.0f) * glm::vec4(world, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        const int x = static_cast<int>((ndc.x * 0.5f + 0.5f) * side);
        const int y = static_cast<int>((0.5f - ndc.y * 0.5f) * side);
        return pixel(std::clamp(x, 0, side - 1), std::clamp(y, 0, side - 1));
    }

    static ov::Material lit(ov::Colour colour) {
        ov::Material material;
        material.lit = true;
        material.colour = colour;
        return material;
    }

    // Both start as null because googletest runs TearDown even when SetUp stops early.
    ov::Surface3D* surface = nullptr;
    ov::Mesh* cube = nullptr;
};

TEST_F(Scene3dGl, SurfacesGetTheSamplesTheDriverHas) {
    EXPECT_EQ(ov::surface_3d_samples(surface), 4);
    ov::Surface3D* asked_eight = ov::create_surface_3d(8, 8, 8);
    ASSERT_NE(asked_eight, nullptr);
    EXPECT_EQ(ov::surface_3d_samples(asked_eight), 4) << "llvmpipe offers at most 4";
    ov::destroy_surface_3d(asked_eight);
}

TEST_F(Scene3dGl, ALitCubeIsShadedByTheLightAndAntialiased) {
    ov::Light3D light;
    light.direction = {0.0f, 0.0f, -1.0f}; // into the screen: the front face is fully lit
    light.ambient = 0.25f;
    ov::set_light_3d(light);
    const ov::Camera camera{};
    // Turning about the view axis keeps the front face square to the light, so its shade is
    // unchanged, while its edges become slanted and cross pixels partway.
    const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 0.5f, glm::vec3(0.0f, 0.0f, 1.0f));
    begin(camera);
    ASSERT_TRUE(ov::draw_mesh(cube, turned, lit(ov::Colour(160, 80, 40)))) << ov::last_error();
    finish();
    const ov::Colour centre = pixel(side / 2, side / 2);
    // Ambient plus the cosine gives 0.25 + 1 = 1.25, so 160 becomes 200, 80 becomes 100 and 40
    // becomes 50.
    EXPECT_NEAR(centre.r, 200, 3);
    EXPECT_NEAR(centre.g, 100, 3);
    EXPECT_NEAR(centre.b, 50, 3);
    EXPECT_EQ(pixel(2, 2), black);

    int partly_covered = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int r = pixel(x, y).r;
            // Background is 0 and the full face about 200, so values between count blended edge
            // pixels. One covered sample of four gives about 50.
            partly_covered += (r > 20 && r < 180) ? 1 : 0;
        }
    }
    EXPECT_GT(partly_covered, 20) << "4 samples blend the slanted edges";

    light.direction = {1.0f, 0.0f, 0.0f}; // grazing the front face: ambient only
    ov::set_light_3d(light);
    begin(camera);
    ASSERT_TRUE(ov::draw_mesh(cube, turned, lit(ov::Colour(160, 80, 40))));
    finish();
    // The light runs along the face, so the cosine is zero and 160 * 0.25 = 40 remains.
    EXPECT_NEAR(pixel(side / 2, side / 2).r, 40, 3);
}

TEST_F(Scene3dGl, TheShadowFallsWhereTheLightSendsIt) {
    ov::Mesh* ground = ov::create_plane_mesh(12.0f, 12.0f, ov::Colour(255, 255, 255));
    ASSERT_NE(ground, nullptr);
    ov::ShadowMap3D* map = ov::create_shadow_map_3d(512);
    ASSERT_NE(map, nullptr) << ov::last_error();
    ov::Light3D light;
    light.direction = {1.0f, -1.0f, 0.0f}; // down and towards +x
    ov::set_light_3d(light);
    const glm::mat4 raised = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const ov::Material white = lit(ov::Colour(255, 255, 255));

    // The map has to be filled before the coloured pass reads it, with the same light and the same
    // placement of the meshes, or the shadow would not match the picture.
    ASSERT_TRUE(ov::begin_shadow_pass_3d(map, glm::vec3(0.0f), 6.0f));
    ASSERT_TRUE(ov::draw_mesh(ground, glm::mat4(1.0f), white));
    ASSERT_TRUE(ov::draw_mesh(cube, raised, white));
    ov::end_shadow_pass_3d();
    ov::set_shadow_map_3d(map, 0.002f);

    ov::Camera above;
    above.position = {0.0f, 10.0f, 0.0f};
    // The view runs along the y axis, so an up vector along y would be parallel to it and leave
    // the camera's roll undefined.
    above.up = {0.0f, 0.0f, -1.0f};
    begin(above);
    ASSERT_TRUE(ov::draw_mesh(ground, glm::mat4(1.0f), white));
    ASSERT_TRUE(ov::draw_mesh(cube, raised, white));
    finish();

    // The cube spans x -0.5..0.5 and y 0.5..1.5, so its shadow covers x 0..2.
    const int shadowed = pixel_of(above, {1.4f, 0.0f, 0.0f}).r;
    // A point on the side the light comes from. Like the shadowed point, it is clear of the cube's
    // own image, whose top at y 1.5 hides the ground only to about x = 0.59.
    const int lit_side = pixel_of(above, {-1.6f, 0.0f, 0.0f}).r;
    // Same x as the shadowed point, but the light has no z part, so the shadow stays within z
    // -0.5..0.5.
    const int lit_beyond = pixel_of(above, {1.4f, 0.0f, 2.0f}).r;
    EXPECT_NEAR(shadowed, 64, 12) << "ambient only";
    // 255 * (0.25 + 0.707) is about 244, and the ambient part alone is about 64.
    EXPECT_NEAR(lit_side, 244, 8) << "ambient plus cos 45 degrees";
    EXPECT_NEAR(lit_beyond, 244, 8);

    // Detaching the map gives the control picture, and it also has to happen before the map is
    // destroyed below.
    ov::set_shadow_map_3d(nullptr, 0.002f);
    begin(above);
    ASSERT_TRUE(ov::draw_mesh(ground, glm::mat4(1.0f), white));
    finish();
    EXPECT_NEAR(pixel_of(above, {1.4f, 0.0f, 0.0f}).r, 244, 8) << "without the map the ground is lit";
    ov::destroy_shadow_map_3d(map);
    ov::destroy_mesh(ground);
}

TEST_F(Scene3dGl, FogDarkensWithDistance) {
    ov::Environment3D environment;
    environment.fog_density = 0.05f;
    environment.fog_colour = black;
    ov::set_environment_3d(environment);
    ov::Material fogged;
    fogged.fog = true;
    fogged.colour = ov::Colour(255, 255, 255);
    const ov::Camera camera{};

    struct Case {
        float z;
        float scale;
        float distance; // from the eye to the face it sees
    };
    for (const Case& c : {Case{0.0f, 1.0f, 2.5f}, Case{-20.0f, 8.0f, 19.0f}}) {
        begin(camera);
        const glm::mat4 model =
            glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, c.z)), glm::vec3(c.scale));
        ASSERT_TRUE(ov::draw_mesh(cube, model, fogged)) << ov::last_error();
        finish();
        // Light through fog fades exponentially: 255 * exp(-0.125) is about 225 for the near face
        // and 255 * exp(-0.95) about 99 for the far one.
        const double expected = 255.0 * std::exp(-0.05 * c.distance);
        EXPECT_NEAR(pixel(side / 2, side / 2).r, expected, 4.0) << "at distance " << c.distance;
    }

    // The environment keeps its fog, so this shows that the material's own switch decides.
    fogged.fog = false;
    begin(camera);
    ASSERT_TRUE(ov::draw_mesh(cube, glm::mat4(1.0f), fogged));
    finish();
    EXPECT_EQ(pixel(side / 2, side / 2).r, 255) << "a material without fog";
}

TEST_F(Scene3dGl, TheSkyFillsWhatNothingCovers) {
    ov::set_environment_3d(ov::Environment3D{});
    ov::Camera camera;
    camera.target = {0.0f, 3.0f, 0.0f}; // looking up
    camera.position = {0.0f, 0.0f, 0.0f};
    // Looking straight up needs an up vector that is not along y, as the two would be parallel.
    camera.up = {0.0f, 0.0f, -1.0f};
    begin(camera);
    ASSERT_TRUE(ov::draw_sky_3d()) << ov::last_error();
    finish();
    // Nothing but the sky is drawn, and the middle pixel looks straight along +y.
    const ov::Colour up = pixel(side / 2, side / 2);
    EXPECT_GT(up.b, up.r) << "a blue zenith";
    EXPECT_GT(up.b, 150);
}

} // namespace
