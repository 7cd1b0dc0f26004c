#pragma once
// 3D surfaces and the lighting state of 3D drawing.
//
// A 3D surface is a multisampled render target of the back end wrapped in an
// ordinary bitmap, so that its picture can later be drawn in 2D or fed to an
// effect. While a surface is begun it is the active surface: it sits on the
// render-target stack and carries a camera and the view-projection made from
// it, which every mesh draw, sky draw and fog term reads. Shadow passes
// (scene3d/shadow_map.h) reuse the same active-surface slot.
//
// The lighting state (directional light, up to 16 local lights, the shadow
// maps later draws receive) persists across surfaces and frames until it is
// replaced. Everything here is main-thread only.

#include "scene3d/draw_records.h"

#include <glm/glm.hpp>

#include <vector>

namespace ov {

struct ShadowMap3D;
struct LocalShadowMap3D;

struct Surface3D {
    Bitmap* bitmap = nullptr; // owned render-target bitmap, no CPU pixels
    std::int32_t samples = 1; // the multisample count the back end granted
};

// A surface of width x height with up to `samples` samples (0 or less asks
// for 1); null with the reason in the last error, also for a side beyond the
// back end's maximum texture size.
Surface3D* create_surface_3d(int width, int height, int samples);
// The granted sample count; 1 for null.
int surface_3d_samples(const Surface3D* surface);
// The surface's bitmap; null for null.
Bitmap* surface_3d_bitmap(Surface3D* surface);
// Ends the surface first when it is active; null is ignored.
void destroy_surface_3d(Surface3D* surface);

// Binds the surface and makes the camera current; refused while any surface
// or shadow pass is active.
bool begin_surface_3d(Surface3D* surface, const Camera& camera);
// Unbinds the active surface; nothing when none is active. A running shadow
// pass or local shadow face is left as it is, with a message.
void end_surface_3d();
// Clears colour and depth of the active surface.
void clear_surface_3d(Colour colour);

void set_light_3d(const Light3D& light);
Light3D get_light_3d();
// Keeps the first 16 lights; the rest are dropped.
void set_local_lights_3d(const std::vector<LocalLight3D>& lights);
std::vector<LocalLight3D> get_local_lights_3d();

namespace detail {

// What the active surface looks through.
struct ActiveCameraInfo {
    Camera camera{};
    std::int32_t width = 0; // the active surface's bitmap size
    std::int32_t height = 0;
};

// False when no surface is active or its bitmap is null. During a shadow pass
// it reports the default camera and the shadow surface's size.
bool active_camera_info(ActiveCameraInfo& info);

// A spot light has a positive outer angle and a non-zero axis; any other
// local light is a point light.
bool is_spot_light(const LocalLight3D& light);

// The active-surface slot shared by surfaces and shadow passes.
struct ActiveSurface3D {
    Surface3D* surface = nullptr;    // null: idle
    glm::mat4 view_projection{1.0f}; // meaningful only while surface is set
    Camera camera{};
    ShadowMap3D* shadow_pass = nullptr; // a running directional shadow pass
    bool local_shadow_pass = false;     // a local shadow face is being drawn
};

// The lighting state later draws receive.
struct Lighting3D {
    Light3D light{};
    std::vector<LocalLight3D> local_lights; // at most max_local_lights_3d
    const ShadowMap3D* shadow = nullptr;
    float shadow_bias = 0.0015f;
    const LocalShadowMap3D* local_shadow = nullptr;
};

// The 3D module's state; read by mesh submission, written by surfaces and
// shadow passes.
ActiveSurface3D& active_surface_3d();
Lighting3D& lighting_3d();

// Mesh draws become shadow-caster draws.
inline bool shadow_pass_running() {
    const ActiveSurface3D& active = active_surface_3d();
    return active.shadow_pass != nullptr || active.local_shadow_pass;
}

// OpenGL-convention camera matrices: a right-handed look-at and a perspective
// mapping the near plane to clip depth -1 and the far plane to +1.
glm::mat4 look_at_view(const glm::vec3& eye, const glm::vec3& target, const glm::vec3& up);
glm::mat4 camera_view_projection(const Camera& camera, float aspect);
// A perspective whose x and y scales are both `focal` (aspect 1).
glm::mat4 square_perspective(float focal, float near_plane, float far_plane);

// Makes `surface` active with `camera` and `view_projection` after its bitmap
// was pushed on the render-target stack.
void activate_surface_3d(Surface3D* surface, const Camera& camera, const glm::mat4& view_projection);
// Clears the active slot (not the shadow-pass marks) and pops the render target.
void deactivate_surface_3d();
// Frees a surface that is not active: its bitmap, then the record.
void free_surface_3d(Surface3D* surface);
// The back end's 3D clear of whatever is bound, when it has one.
void clear_bound_3d(float r, float g, float b, float a);

} // namespace detail
} // namespace ov
