// Plain, instanced and per-call instanced mesh draws through the display on
// Vulkan, in every order of two and of three kinds, over several frames:
// each draw binds what it needs whatever came before it in the frame or in
// the frames before (the validation layer reports an instanced draw recorded
// with its instance binding unbound), and each kind lands where it was put.

#include "vulkan_display_test.h"

#include "draw2d/bitmap.h"
#include "scene3d/mesh.h"
#include "scene3d/mesh_draw.h"
#include "scene3d/surface3d.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

enum class Kind { Plain, Persistent, PerCall };

const char* name_of(Kind kind) {
    switch (kind) {
    case Kind::Plain:
        return "plain";
    case Kind::Persistent:
        return "instanced";
    case Kind::PerCall:
        return "per-call instanced";
    }
    return "?";
}

constexpr int side = 48;
constexpr int frames = 3;

// Each kind draws its own column of the picture: x of its cubes' centres.
float column_of(Kind kind) {
    return kind == Kind::Plain ? -0.7f : kind == Kind::Persistent ? 0.0f : 0.7f;
}

glm::mat4 placed(Kind kind, float y) {
    return glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(column_of(kind), y, 0.0f)), glm::vec3(0.25f));
}

std::vector<ov::InstanceData3D> column_instances(Kind kind) {
    std::vector<ov::InstanceData3D> instances(2);
    instances[0].model = placed(kind, 0.5f);
    instances[1].model = placed(kind, -0.5f);
    for (ov::InstanceData3D& instance : instances) instance.colour = ov::Colour(255, 255, 255);
    return instances;
}

class VulkanMeshOrders : public ov_test::VulkanDisplayTest<> {};

TEST_F(VulkanMeshOrders, EveryOrderOfPlainAndInstancedDrawsBindsItsBuffersInEveryFrame) {
    ov::Surface3D* surface = ov::create_surface_3d(side, side, 1);
    ov::Mesh* cube = ov::create_cube_mesh(1.0f, ov::Colour(255, 255, 255));
    ov::InstanceBuffer* persistent = ov::create_instance_buffer(2);
    ASSERT_TRUE(surface && cube && persistent) << ov::last_error();
    ASSERT_TRUE(ov::update_instance_buffer(persistent, column_instances(Kind::Persistent))) << ov::last_error();
    const std::vector<ov::InstanceData3D> per_call = column_instances(Kind::PerCall);
    ov::Material unlit;
    unlit.colour = ov::Colour(255, 255, 255);
    ov::Camera camera;
    camera.position = {0.0f, 0.0f, 2.5f};
    const glm::mat4 view_projection = ov::detail::camera_view_projection(camera, 1.0f);

    const auto draw = [&](Kind kind) {
        switch (kind) {
        case Kind::Plain:
            return ov::draw_mesh(cube, placed(kind, 0.0f), unlit);
        case Kind::Persistent:
            return ov::draw_mesh_instanced(cube, persistent, unlit);
        case Kind::PerCall:
            return ov::draw_mesh_instanced(cube, per_call, unlit);
        }
        return false;
    };
    // Every order of two kinds and of all three: each pair is the start of
    // one order of three.
    std::vector<Kind> kinds = {Kind::Plain, Kind::Persistent, Kind::PerCall};
    do {
        for (const std::size_t length : {std::size_t{2}, std::size_t{3}}) {
            const std::vector<Kind> order(kinds.begin(), kinds.begin() + static_cast<std::ptrdiff_t>(length));
            std::string label;
            for (const Kind kind : order) label += std::string(name_of(kind)) + ", ";
            SCOPED_TRACE(label);
            for (int frame = 0; frame < frames; ++frame) {
                ASSERT_TRUE(ov::begin_surface_3d(surface, camera)) << ov::last_error();
                ov::clear_surface_3d(ov::Colour(0, 0, 0, 255));
                for (const Kind kind : order) EXPECT_TRUE(draw(kind)) << name_of(kind) << ": " << ov::last_error();
                ov::end_surface_3d();
                ov::show_video_bitmap();
            }
            ASSERT_TRUE(ov::download_bitmap(surface->bitmap)) << ov::last_error();
            // The plain cube in the middle row of its column, the instances
            // above and below in theirs; nothing between the columns.
            const auto lit_at = [&](float x, float y) {
                const glm::vec4 clip = view_projection * glm::vec4(x, y, 0.0f, 1.0f);
                const int px = static_cast<int>((clip.x / clip.w * 0.5f + 0.5f) * side);
                const int py = static_cast<int>((0.5f - clip.y / clip.w * 0.5f) * side);
                return ov::detail::read_pixel(*surface->bitmap, px, py).r > 0;
            };
            for (const Kind kind : kinds) {
                const bool drawn = std::find(order.begin(), order.end(), kind) != order.end();
                const std::vector<float> rows =
                    kind == Kind::Plain ? std::vector<float>{0.0f} : std::vector<float>{0.5f, -0.5f};
                for (const float y : rows) EXPECT_EQ(lit_at(column_of(kind), y), drawn) << name_of(kind);
            }
            EXPECT_FALSE(lit_at(-0.35f, 0.0f));
        }
    } while (std::next_permutation(kinds.begin(), kinds.end()));

    ov::destroy_instance_buffer(persistent);
    ov::destroy_mesh(cube);
    ov::destroy_surface_3d(surface);
}

} // namespace
