// 3D surfaces, the camera matrices and the lighting state. Main thread.

#include "scene3d/surface3d.h"

#include "core/display.h"
#include "core/error.h"
#include "core/renderer.h"
#include "draw2d/colour_floats.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>

namespace ov {
namespace {

// Keeps the one active-surface slot and the one lighting record that 3D drawing and the shadow
// passes share, and creates, binds and frees surfaces. Beginning a surface binds its bitmap as
// render target and fills the slot only once that succeeds; ending empties the slot and then ends
// the target. Shadow passes occupy the same slot with a light's matrix, so a surface cannot begin
// while one runs.
detail::ActiveSurface3D active;
detail::Lighting3D lighting;

} // namespace

namespace detail {

ActiveSurface3D& active_surface_3d() {
    return active;
}

Lighting3D& lighting_3d() {
    return lighting;
}

// Returns false and leaves `info` untouched when nothing is bound. During a shadow pass the camera
// reported is a default one, since passes supply only a matrix.
bool active_camera_info(ActiveCameraInfo& info) {
    if (!active.surface || !active.surface->bitmap) {
        return false;
    }
    info.camera = active.camera;
    info.width = active.surface->bitmap->width;
    info.height = active.surface->bitmap->height;
    return true;
}

glm::mat4 look_at_view(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up) {
    return glm::lookAtRH(eye, target, up);
}

// The view applies first, then the projection. The field of view is the vertical angle; `aspect`
// widens it horizontally.
glm::mat4 camera_view_projection(const Camera& camera, float aspect) {
    const glm::mat4 projection =
        glm::perspectiveRH_NO(glm::radians(camera.fov_degrees), aspect, camera.near_plane, camera.far_plane);
    return projection * look_at_view(camera.position, camera.target, camera.up);
}

// `focal` is 1 / tan(half the angle), and depth maps to -1..1. With near 1 and far 3 the depth
// terms are -2 and -3: a point at z = -1 gives -1 / 1 = -1, one at z = -3 gives 3 / 3 = 1. The
// planes must differ, or the division is by zero.
glm::mat4 square_perspective(float focal, float near_plane, float far_plane) {
    glm::mat4 projection(0.0f);
    projection[0][0] = focal;
    projection[1][1] = focal;
    projection[2][2] = -(far_plane + near_plane) / (far_plane - near_plane);
    projection[2][3] = -1.0f;
    projection[3][2] = -(2.0f * far_plane * near_plane) / (far_plane - near_plane);
    return projection;
}

// A cone angle without a direction counts as a point light, so spot code can normalize the
// direction without dividing by zero.
bool is_spot_light(const LocalLight3D& light) {
    return light.outer_degrees > 0.0f && glm::length(light.direction) > 0.0f;
}

// Only records state: the caller must already have bound the surface's bitmap, because
// deactivate_surface_3d ends that target.
void activate_surface_3d(Surface3D* surface, const Camera& camera, const glm::mat4& view_projection) {
    active.surface = surface;
    active.camera = camera;
    active.view_projection = view_projection;
}

void deactivate_surface_3d() {
    // Only the pointer is reset; camera and matrix keep old values, and pass marks are left for
    // the pass's own code to clear.
    active.surface = nullptr;
    end_render_target();
}

void free_surface_3d(Surface3D* surface) {
    destroy_bitmap(surface->bitmap);
    delete surface;
}

void clear_bound_3d(float r, float g, float b, float a) {
    if (Renderer* renderer = active_renderer()) {
        renderer->clear_3d(r, g, b, a);
    }
}

} // namespace detail

Surface3D* create_surface_3d(int width, int height, int samples) {
    if (width <= 0 || height <= 0) {
        return detail::fail("Surface dimensions must be positive", static_cast<Surface3D*>(nullptr));
    }
    detail::Renderer* renderer = detail::active_renderer();
    // Checked here once: the back ends take the size as their device allows it.
    if (renderer && !detail::texture_fits(*renderer, width, height)) {
        return detail::fail("Surface exceeds the maximum texture size of the graphics backend",
                            static_cast<Surface3D*>(nullptr));
    }
    std::int32_t granted = std::max(samples, 1);
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    // Read before the renderer call, so that a reason reported during it can be told from earlier
    // errors.
    const std::uint64_t reported = detail::reported_errors();
    if (!renderer || !renderer->create_render_target_3d(width, height, granted, texture, target)) {
        return detail::fail_unless_reported(reported, "3D surfaces are not supported by the active graphics backend",
                                            static_cast<Surface3D*>(nullptr));
    }
    // A surface whose programs cannot be made would draw nothing at all.
    std::string warm_up_error;
    if (!renderer->warm_up_pipelines(granted, warm_up_error)) {
        // No Bitmap holds these handles yet, so they must be released directly.
        renderer->destroy_render_target(texture, target);
        return detail::fail(warm_up_error, static_cast<Surface3D*>(nullptr));
    }

    auto* bitmap = new Bitmap{};
    bitmap->width = width;
    bitmap->height = height;
    bitmap->texture = texture;
    bitmap->render_target = target;
    bitmap->generation = detail::renderer_generation();
    return new Surface3D{bitmap, granted};
}

int surface_3d_samples(const Surface3D* surface) {
    return surface ? surface->samples : 1;
}

Bitmap* surface_3d_bitmap(Surface3D* surface) {
    return surface ? surface->bitmap : nullptr;
}

void destroy_surface_3d(Surface3D* surface) {
    if (!surface) {
        return;
    }
    // Without this the slot would keep pointing at freed memory.
    if (active.surface == surface) {
        detail::deactivate_surface_3d();
    }
    detail::free_surface_3d(surface);
}

bool begin_surface_3d(Surface3D* surface, const Camera& camera) {
    if (!surface || !surface->bitmap || active.surface) {
        return detail::fail("Invalid 3D surface state");
    }
    if (!begin_render_target(surface->bitmap)) {
        return false;
    }
    const float aspect = static_cast<float>(surface->bitmap->width) / static_cast<float>(surface->bitmap->height);
    detail::activate_surface_3d(surface, camera, detail::camera_view_projection(camera, aspect));
    return true;
}

void end_surface_3d() {
    // Ending a pass's surface here would leave its caster marks set on
    // whatever surface begins next; passes end with their own functions.
    if (detail::shadow_pass_running()) {
        detail::fail("end_surface_3d cannot end a shadow pass");
        return;
    }
    if (active.surface) {
        detail::deactivate_surface_3d();
    }
}

void clear_surface_3d(Colour colour) {
    if (!active.surface) {
        return;
    }
    const glm::vec4 c = detail::colour_floats(colour);
    detail::clear_bound_3d(c.r, c.g, c.b, c.a);
}

void set_light_3d(const Light3D& light) {
    lighting.light = light;
}

Light3D get_light_3d() {
    return lighting.light;
}

void set_local_lights_3d(const std::vector<LocalLight3D>& lights) {
    // Extra lights are dropped from the end, keeping list indices within the shadow map's
    // `light_slot` array.
    const std::size_t kept = std::min(lights.size(), static_cast<std::size_t>(max_local_lights_3d));
    lighting.local_lights.assign(lights.begin(), lights.begin() + static_cast<std::ptrdiff_t>(kept));
}

std::vector<LocalLight3D> get_local_lights_3d() {
    return lighting.local_lights;
}

} // namespace ov
