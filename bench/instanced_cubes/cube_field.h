#pragma once
// The scene every contender draws: the target's size and sample count, the
// camera, the light, the framework's cube and the same pseudo-random cubes.

#include "scene3d/draw_records.h"
#include "scene3d/instance_pool.h"
#include "scene3d/surface3d.h"

#include <cstdint>
#include <vector>

namespace instanced_cubes {

inline constexpr int target_width = 960;
inline constexpr int target_height = 720;
inline constexpr int target_samples = 4;
inline constexpr float cube_size = 0.5f;
inline constexpr float ambient = 0.25f;
inline const glm::vec3 light_direction{-0.4f, -1.0f, -0.6f};

// The cubes of one frame in both forms: as a game hands them to the framework
// and as the instance buffer holds them.
struct CubeSet {
    std::vector<ov::InstanceData3D> cubes;
    std::vector<ov::detail::InstanceGpu> gpu;
};

// `count` cubes scattered in a box in front of the camera, the same every call.
CubeSet make_cube_set(int count);

// The framework's cube (vertices and triangle indices), so every program
// draws the same geometry. Needs an open display; empty when it cannot be made.
struct CubeGeometry {
    std::vector<ov::Vertex3D> vertices;
    std::vector<std::uint32_t> indices;
};
CubeGeometry cube_geometry();

ov::Camera bench_camera();
// The camera's view-projection with OpenGL's clip conventions.
glm::mat4 view_projection();
// xyz: unit vector towards the light, w: the ambient term.
glm::vec4 light_vector();

} // namespace instanced_cubes
