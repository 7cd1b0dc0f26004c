/*
 * Draws the cubes through the framework's own calls into an offscreen 3D surface, then presents
 * and waits for the graphics work. The surface and mesh are made once by create() and reused by
 * each frame, so create() must succeed before the first draw. Both drawers end a frame through the
 * same function, which keeps their present costs comparable.
 */
#include "framework_cubes.h"

#include "core/display.h"
#include "core/system.h"
#include "scene3d/mesh.h"
#include "scene3d/mesh_draw.h"
#include "scene3d/surface3d.h"

namespace instanced_cubes {

FrameworkCubes::~FrameworkCubes() {
    ov::destroy_mesh(cube_);
    ov::destroy_surface_3d(surface_);
}

bool FrameworkCubes::create() {
    surface_ = ov::create_surface_3d(target_width, target_height, target_samples);
    cube_ = ov::create_cube_mesh(cube_size, ov::Colour(255, 255, 255));
    material_.lit = true;
    material_.colour = ov::Colour(255, 255, 255);
    // A surface with another sample count is refused, as its frames would not be the same work.
    return surface_ && cube_ && ov::surface_3d_samples(surface_) == target_samples;
}

bool FrameworkCubes::draw_frame(const CubeSet& set) {
    if (!ov::begin_surface_3d(surface_, bench_camera())) return false;
    ov::clear_surface_3d(ov::Colour(0, 0, 0, 255));
    ov::Light3D light;
    light.direction = light_direction;
    light.ambient = ambient;
    ov::set_light_3d(light);
    const bool drawn = ov::draw_mesh_instanced(cube_, set.cubes, material_);
    // Runs even if the draw failed, so the opened surface is closed and the frame ended before the
    // failure is returned.
    ov::end_surface_3d();
    present_frame();
    return drawn;
}

void present_frame() {
    ov::show_video_bitmap();
    ov::end_frame();
    ov::wait_for_graphics();
}

bool PresentOnly::draw_frame(const CubeSet&) {
    // A frame with nothing in it is never opened, so nothing would be presented.
    ov::clear_to_colour(0, 0, 0, 255);
    present_frame();
    return true;
}

} // namespace instanced_cubes
