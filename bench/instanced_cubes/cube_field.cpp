/*
 * Builds the scene's data from fixed constants, so repeated calls give equal cubes, camera and
 * light. One generator state feeds position, angle and colour in turn, which makes the order of
 * the draws part of the result. The finished cubes are then converted, in the same order, to the
 * instance buffer's form.
 */
#include "cube_field.h"

#include "scene3d/mesh.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <iterator>

namespace instanced_cubes {
namespace {

constexpr float field_half_width = 30.0f;
constexpr float field_half_height = 22.0f;
constexpr float field_depth = 40.0f;
constexpr std::uint32_t field_seed = 12345;

} // namespace

CubeSet make_cube_set(int count) {
    CubeSet set;
    set.cubes.resize(static_cast<std::size_t>(count));
    std::uint32_t state = field_seed;
    // Keeps the top 24 bits of the state, which a float holds exactly, so the result is at least 0
    // and below 1.
    auto unit = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    // Truncation gives 64 to 254, so no cube is near black: a draw of 0.5 gives 159.
    auto channel = [&unit] { return static_cast<std::uint8_t>(64 + unit() * 191); };
    for (ov::InstanceData3D& cube : set.cubes) {
        const glm::vec3 at{(unit() * 2.0f - 1.0f) * field_half_width, (unit() * 2.0f - 1.0f) * field_half_height,
                           -unit() * field_depth};
        cube.model = glm::rotate(glm::translate(glm::mat4(1.0f), at), unit() * 6.0f, glm::vec3(0.3f, 1.0f, 0.2f));
        // Red and green are drawn into locals first because C++ leaves the evaluation order of
        // arguments open.
        const std::uint8_t red = channel();
        const std::uint8_t green = channel();
        cube.colour = ov::Colour(red, green, channel());
    }
    std::transform(set.cubes.begin(), set.cubes.end(), std::back_inserter(set.gpu), ov::detail::to_instance_gpu);
    return set;
}

CubeGeometry cube_geometry() {
    const bool retained = ov::mesh_cpu_data_retained();
    // The vertices and indices are read back from the mesh below, so retention is on while it is
    // made; the earlier setting returns even when creation fails.
    ov::set_mesh_cpu_data_retained(true);
    ov::Mesh* cube = ov::create_cube_mesh(cube_size, ov::Colour(255, 255, 255));
    ov::set_mesh_cpu_data_retained(retained);
    if (!cube) return {};
    // Copies both vectors before the mesh that owns them is destroyed.
    CubeGeometry geometry{cube->vertices, cube->indices};
    ov::destroy_mesh(cube);
    return geometry;
}

ov::Camera bench_camera() {
    ov::Camera camera;
    camera.position = {0.0f, 0.0f, 45.0f};
    // Aims at the middle of the box, z = -20.
    camera.target = {0.0f, 0.0f, -field_depth / 2.0f};
    camera.far_plane = 200.0f;
    return camera;
}

glm::mat4 view_projection() {
    return ov::detail::camera_view_projection(bench_camera(),
                                              static_cast<float>(target_width) / static_cast<float>(target_height));
}

glm::vec4 light_vector() {
    return glm::vec4(-glm::normalize(light_direction), ambient);
}

} // namespace instanced_cubes
