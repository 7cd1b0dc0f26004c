// The OpenGL, Vulkan and Direct3D 12 back ends draw the same 3D pictures: a
// lit cube, an instanced grid coloured per instance, a shadow, fog, the sky
// at the zenith and at the horizon and a terrain layer, each drawn through
// the public 3D calls into a 4-sample surface on each back end under Xvfb
// and compared with OpenGL's by the multisampled rule of parity_pictures.h.

#include "core/display.h"
#include "core/error.h"
#include "core/renderer.h"
#include "draw2d/bitmap.h"
#include "parity_pictures.h"
#include "scene3d/atmosphere.h"
#include "scene3d/instance_pool.h"
#include "scene3d/mesh.h"
#include "scene3d/mesh_draw.h"
#include "scene3d/shadow_map.h"
#include "scene3d/surface3d.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace {

using ov::test::Picture;

// Draws a fixed list of 3D scenes on OpenGL and again on another back end, then compares the two
// sets of pictures. A scene is a camera with an optional step before the surface is begun and a
// drawing step inside it. The light, the environment and the shadow map are global and carry over
// from one scene to the next, so the list must run in order. Handles made by one scene are kept in
// variables of the test, which the scene callbacks capture by reference.
constexpr int window_w = 160;
constexpr int window_h = 120;
constexpr int side = 96;

// What every scene draws with: the surface is begun and cleared to black.
struct Stage {
    // draw_scenes creates these three for each back end and destroys them before it shuts the
    // display down; the scenes only borrow them.
    ov::Surface3D* surface = nullptr;
    ov::Mesh* cube = nullptr;
    ov::Mesh* ground = nullptr;
};

struct Scene {
    const char* name;
    ov::Camera camera;
    std::function<void(Stage&)> prepare; // before the surface is begun, may be empty
    std::function<void(Stage&)> draw;    // inside the surface
};

ov::Material lit(ov::Colour colour) {
    ov::Material material;
    material.lit = true;
    material.colour = colour;
    return material;
}

ov::Camera looking_from(glm::vec3 position, glm::vec3 target, glm::vec3 up) {
    ov::Camera camera;
    camera.position = position;
    camera.target = target;
    camera.up = up;
    return camera;
}

// The cube is turned by 0.6 radians about a slanted axis, so that several faces show, each at its
// own angle to the light.
void lit_cube(Stage& stage) {
    ov::Light3D light;
    light.direction = {-0.3f, -0.4f, -1.0f};
    ov::set_light_3d(light);
    const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), 0.6f, glm::normalize(glm::vec3(1.0f, 1.0f, 0.3f)));
    EXPECT_TRUE(ov::draw_mesh(stage.cube, turned, lit(ov::Colour(160, 80, 40)))) << ov::last_error();
}

// Puts back the default light first, since the lit cube scene has left its own in place.
void instanced_grid(Stage& stage) {
    ov::set_light_3d(ov::Light3D{});
    std::vector<ov::InstanceData3D> instances;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            ov::InstanceData3D instance;
            // Centres run from -0.75 to 0.75 in steps of 0.5, and the unit cube is scaled to 0.3,
            // which leaves gaps of 0.2 between neighbours.
            instance.model = glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(x - 1.5f, y - 1.5f, 0.0f) * 0.5f),
                                        glm::vec3(0.3f));
            // The largest value is 60 * 3 + 40 = 220, within a byte. Red follows x and green
            // follows y, so instances that are swapped or share a colour change the picture.
            instance.colour =
                ov::Colour(static_cast<unsigned char>(60 * x + 40), static_cast<unsigned char>(60 * y + 40), 200);
            instances.push_back(instance);
        }
    }
    EXPECT_TRUE(ov::draw_mesh_instanced(stage.cube, instances, lit(ov::Colour(255, 255, 255)))) << ov::last_error();
}

// Runs twice for the shadow scene, once into the shadow map and once into the surface. Sharing the
// function keeps what casts the shadow identical to what is seen.
void shadowed_ground(Stage& stage) {
    const glm::mat4 raised = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(ov::draw_mesh(stage.ground, glm::mat4(1.0f), lit(ov::Colour(255, 255, 255)))) << ov::last_error();
    EXPECT_TRUE(ov::draw_mesh(stage.cube, raised, lit(ov::Colour(255, 255, 255)))) << ov::last_error();
}

void fogged_cubes(Stage& stage) {
    ov::Material fogged;
    fogged.fog = true;
    fogged.colour = ov::Colour(255, 255, 255);
    // The cubes recede so that the fog thickens from one to the next. The sideways shift of a
    // quarter of z puts them at x = 0, -1.5 and -3.5, so the near one does not hide the rest.
    for (const float z : {0.0f, -6.0f, -14.0f}) {
        const glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(z * 0.25f, 0.0f, z));
        EXPECT_TRUE(ov::draw_mesh(stage.cube, model, fogged)) << ov::last_error();
    }
}

void sky(Stage& /*stage*/) {
    EXPECT_TRUE(ov::draw_sky_3d()) << ov::last_error();
}

// A 2 x 2 two-layer array; the ground's red weight picks layer 1.
struct TerrainArray {
    // Belongs to the renderer that was active when it was made, so it is remade for each back end.
    std::uint32_t id = 0;
    ov::TerrainLayers layers;
};

TerrainArray make_terrain_array() {
    TerrainArray array;
    ov::detail::TextureArrayDesc desc;
    desc.width = 2;
    desc.height = 2;
    desc.layers = 2;
    std::vector<std::uint8_t> texels;
    // Four texels a layer, layer 0 first. The two colours are far apart, so taking the wrong layer
    // shows up in the comparison.
    for (int i = 0; i < 4; ++i) texels.insert(texels.end(), {10, 20, 30, 255});
    for (int i = 0; i < 4; ++i) texels.insert(texels.end(), {200, 100, 50, 255});
    EXPECT_TRUE(ov::detail::active_renderer()->create_texture_array(desc, texels.data(), array.id));
    array.layers.albedo_array = array.id;
    array.layers.layer_index[0] = 1;
    array.layers.layer_scale[0] = 1.0f;
    // With -1 in the remaining slots and in macro_int, slot 0 is the only one that names a layer.
    for (int k = 1; k < ov::terrain_layer_count; ++k) array.layers.layer_index[k] = -1;
    array.layers.macro_int = -1;
    return array;
}

// Every scene on one back end, in order.
std::vector<Picture> draw_scenes(ov::GraphicsBackend backend, const std::vector<Scene>& scenes) {
    std::vector<Picture> pictures;
    // The back end is chosen before the mode is set. On failure the empty list goes back to the
    // test, whose size check then stops it.
    if (!ov::set_graphics_backend(backend) || !ov::set_gfx_mode(1, window_w, window_h, 0, 0)) {
        ADD_FAILURE() << ov::last_error();
        return pictures;
    }
    Stage stage;
    stage.surface = ov::create_surface_3d(side, side, 4);
    stage.cube = ov::create_cube_mesh(1.0f, ov::Colour(255, 255, 255));
    stage.ground = ov::create_plane_mesh(12.0f, 12.0f, ov::Colour(255, 255, 255));
    EXPECT_TRUE(stage.surface && stage.cube && stage.ground) << ov::last_error();
    for (const Scene& scene : scenes) {
        // Runs outside the surface, because a scene may need a pass of its own first, as the
        // shadow map does.
        if (scene.prepare) scene.prepare(stage);
        EXPECT_TRUE(ov::begin_surface_3d(stage.surface, scene.camera)) << ov::last_error();
        ov::clear_surface_3d(ov::Colour(0, 0, 0, 255));
        scene.draw(stage);
        ov::end_surface_3d();
        // The drawing has to be ended before it is fetched into the bitmap's pixels, and the
        // picture is taken before the next scene draws over the same surface.
        EXPECT_TRUE(ov::download_bitmap(stage.surface->bitmap)) << ov::last_error();
        pictures.push_back({side, side, stage.surface->bitmap->pixels});
    }
    // Resets the global environment and light, so that the next back end starts its first scene
    // from the same state as this one.
    ov::clear_environment_3d();
    ov::set_light_3d(ov::Light3D{});
    // The meshes and the surface go while the display they were made on is still up.
    ov::destroy_mesh(stage.ground);
    ov::destroy_mesh(stage.cube);
    ov::destroy_surface_3d(stage.surface);
    ov::show_video_bitmap();
    ov::display_shutdown();
    return pictures;
}

// The Direct3D 12 back end has no terrain shading (it refuses texture arrays
// and terrain materials), so its scenes leave the terrain layer out.
std::vector<Scene> parity_scenes(ov::ShadowMap3D*& shadow_map, TerrainArray& terrain, bool with_terrain) {
    const ov::Camera front{};
    // Looking straight down, the usual up of +y would be parallel to the view and give no
    // orientation, so -z is up.
    const ov::Camera above = looking_from({0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, -1.0f});
    // The callbacks hold references to the caller's shadow map and terrain, which must therefore
    // outlive the list. The list is run once for each back end, and each run fills both variables
    // anew.
    std::vector<Scene> scenes;
    scenes.push_back({"lit cube", front, nullptr, lit_cube});
    scenes.push_back({"instanced grid", looking_from({0.0f, 0.0f, 2.6f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}),
                      nullptr, instanced_grid});
    scenes.push_back({"shadow", above,
                      [&shadow_map](Stage& stage) {
                          shadow_map = ov::create_shadow_map_3d(256);
                          ASSERT_NE(shadow_map, nullptr) << ov::last_error();
                          ov::Light3D light;
                          // Slanting at 45 degrees, the light moves a shadow one unit along x for
                          // each unit of height, which brings it out from under the raised cube
                          // for the camera overhead.
                          light.direction = {1.0f, -1.0f, 0.0f};
                          ov::set_light_3d(light);
                          ASSERT_TRUE(ov::begin_shadow_pass_3d(shadow_map, glm::vec3(0.0f), 6.0f));
                          shadowed_ground(stage);
                          ov::end_shadow_pass_3d();
                          // Attached only once its own pass has ended, ready for the surface
                          // drawing that follows.
                          ov::set_shadow_map_3d(shadow_map, 0.002f);
                      },
                      [&shadow_map](Stage& stage) {
                          shadowed_ground(stage);
                          // Detached here because the next scene's first step destroys the map;
                          // otherwise later drawing would still refer to it.
                          ov::set_shadow_map_3d(nullptr, 0.002f);
                      }});
    scenes.push_back({"fog", front,
                      [&shadow_map](Stage&) {
                          // Cleans up after the shadow scene, once its surface has been ended.
                          // Taking either scene out of the list, or changing their order, breaks
                          // this pairing.
                          ov::destroy_shadow_map_3d(shadow_map);
                          shadow_map = nullptr;
                          ov::Environment3D environment;
                          environment.fog_density = 0.08f;
                          environment.fog_colour = ov::Colour(40, 60, 90, 255);
                          ov::set_environment_3d(environment);
                      },
                      fogged_cubes});
    // The camera looks straight up, so up is again -z. Setting a default environment removes the
    // fog of the scene before.
    scenes.push_back({"sky at the zenith", looking_from({0.0f, 0.0f, 0.0f}, {0.0f, 3.0f, 0.0f}, {0.0f, 0.0f, -1.0f}),
                      [](Stage&) { ov::set_environment_3d(ov::Environment3D{}); }, sky});
    // Has no step of its own and uses the environment set for the zenith.
    scenes.push_back({"sky at the horizon", looking_from({0.0f, 1.0f, 0.0f}, {0.0f, 1.0f, -5.0f}, {0.0f, 1.0f, 0.0f}),
                      nullptr, sky});
    // Returns six scenes without terrain and seven with it. The test hands the same list to
    // OpenGL, so the pictures still pair up by index.
    if (!with_terrain) return scenes;
    scenes.push_back({"terrain layer", looking_from({0.0f, 4.0f, 4.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}),
                      [&terrain](Stage&) {
                          ov::clear_environment_3d();
                          ov::set_light_3d(ov::Light3D{});
                          terrain = make_terrain_array();
                      },
                      [&terrain](Stage& stage) {
                          ov::Material material = lit(ov::Colour(255, 255, 255));
                          material.terrain = true;
                          // The material keeps a pointer to the layers, so they live in the
                          // caller's variable and not in this callback.
                          material.terrain_layers = &terrain.layers;
                          EXPECT_TRUE(ov::draw_mesh(stage.ground, glm::mat4(1.0f), material)) << ov::last_error();
                          // Destroyed while the renderer that made it is still the active one; the
                          // id would mean nothing to the next back end.
                          ov::detail::active_renderer()->destroy_texture_array(terrain.id);
                      }});
    return scenes;
}

// The share of pixels brighter than a dark grey in some channel.
double drawn_share(const Picture& p) {
    int drawn = 0;
    // Steps through four bytes a pixel and judges by the brightest of red, green and blue. Alpha
    // is left out, as the clear colour is opaque and would count everywhere.
    for (std::size_t i = 0; i + 4 <= p.rgba.size(); i += 4) {
        drawn += std::max({p.rgba[i], p.rgba[i + 1], p.rgba[i + 2]}) > 30 ? 1 : 0;
    }
    return static_cast<double>(drawn) / static_cast<double>(side * side);
}

// The back ends compared with OpenGL's 3D pictures.
class BackendParity3D : public ::testing::TestWithParam<ov::GraphicsBackend> {};

INSTANTIATE_TEST_SUITE_P(Backends, BackendParity3D,
                         ::testing::Values(ov::GraphicsBackend::Vulkan, ov::GraphicsBackend::D3D12),
                         [](const ::testing::TestParamInfo<ov::GraphicsBackend>& info) {
                             // Any value other than Vulkan is named D3D12, so a further back end
                             // needs a branch of its own: GoogleTest does not accept two instances
                             // with the same name.
                             return info.param == ov::GraphicsBackend::Vulkan ? "Vulkan" : "D3D12";
                         });

TEST_P(BackendParity3D, TheSameScenesAsOpenGL) {
    // Declared before the scenes, which refer to both for as long as they are run.
    ov::ShadowMap3D* shadow_map = nullptr;
    TerrainArray terrain;
    const std::vector<Scene> scenes = parity_scenes(shadow_map, terrain, GetParam() != ov::GraphicsBackend::D3D12);
    const std::vector<Picture> gl = draw_scenes(ov::GraphicsBackend::OpenGL, scenes);
    const std::vector<Picture> other = draw_scenes(GetParam(), scenes);
    // A back end that could not start returns no pictures. These checks keep the loop below from
    // indexing into an empty list.
    ASSERT_EQ(gl.size(), scenes.size());
    ASSERT_EQ(other.size(), scenes.size());
    for (std::size_t i = 0; i < scenes.size(); ++i) {
        SCOPED_TRACE(scenes[i].name);
        ASSERT_EQ(gl[i].rgba.size(), other[i].rgba.size());
        // Not an empty picture.
        EXPECT_GT(drawn_share(gl[i]), 0.05);
        const ov::test::MultisampleDifference d = ov::test::multisample_difference(gl[i], other[i]);
        // Two limits work together: the first bounds the worst difference, the second the average,
        // so a slight shift over the whole picture is caught too.
        EXPECT_LE(d.largest, ov::test::multisample_edge_tolerance);
        EXPECT_LE(d.mean, ov::test::multisample_mean_tolerance);
    }
}

} // namespace
