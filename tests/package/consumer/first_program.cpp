// first_program <model.obj> <shot.png>: a window with a lit cube and a loaded
// model in 3D, shapes, a sprite and a line of text over them, saved as a
// screenshot.

#include <orvane/core/display.h>
#include <orvane/core/error.h>
#include <orvane/core/system.h>
#include <orvane/draw2d/bitmap.h>
#include <orvane/draw2d/draw.h>
#include <orvane/draw2d/pixels.h>
#include <orvane/draw2d/sprite.h>
#include <orvane/draw2d/text.h>
#include <orvane/models/load_model.h>
#include <orvane/models/model.h>
#include <orvane/scene3d/mesh.h>
#include <orvane/scene3d/mesh_draw.h>
#include <orvane/scene3d/surface3d.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstdio>

// Draws one frame that uses 3D, 2D, a sprite and text, and saves it as an image. The 3D scene goes
// into an off-screen surface, whose bitmap is then drawn onto the screen like a sprite, with the
// 2D shapes and text over it. The display must be opened before anything is created, and the exit
// code is 0 only when the screenshot was written, 2 for wrong usage and 1 otherwise.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: first_program <model.obj> <shot.png>\n", stderr);
        return 2;
    }
    if (!ov::set_gfx_mode(1, 640, 360, 0, 0)) {
        std::fprintf(stderr, "first_program: %s\n", ov::last_error().c_str());
        return 1;
    }
    ov::Surface3D* surface = ov::create_surface_3d(640, 360, 4);
    ov::Mesh* cube = ov::create_cube_mesh(1.0f, ov::Colour(255, 255, 255, 255));
    ov::Model* model = ov::load_model(argv[1]);
    ov::Bitmap* sprite = ov::create_bitmap(32, 32);
    bool saved = false;
    // If one object could not be made nothing is drawn, saved stays false and the program ends
    // with exit code 1.
    if (surface && cube && model && sprite) {
        // The 3D scene, drawn into the surface's bitmap.
        ov::Camera camera;
        camera.position = {0.0f, 1.5f, 4.0f};
        // The clear, the light and both draws belong between begin and end, which direct them into
        // the surface.
        if (ov::begin_surface_3d(surface, camera)) {
            ov::clear_surface_3d(ov::Colour(20, 24, 40, 255));
            ov::set_light_3d(ov::Light3D{{-0.5f, -1.0f, -0.4f}, 0.3f, {1.0f, 1.0f, 1.0f}});
            ov::Material orange;
            orange.colour = ov::Colour(230, 130, 40, 255);
            orange.lit = true;
            ov::draw_mesh(cube, glm::translate(glm::mat4(1.0f), {-1.0f, 0.0f, 0.0f}), orange);
            ov::draw_model(model, glm::translate(glm::mat4(1.0f), {1.0f, 0.0f, 0.0f}));
            ov::end_surface_3d();
        }

        // The 2D layer over it, then the screenshot and the frame.
        ov::clear_to_colour(ov::screen, ov::Colour(0, 0, 0, 255));
        // Drawn first, since it covers the whole 640 x 360 screen and would hide whatever lay
        // beneath it.
        ov::draw_sprite(ov::surface_3d_bitmap(surface), 0.0f, 0.0f);
        ov::circlefill(ov::screen, 60.0f, 60.0f, 30.0f, ov::Colour(250, 220, 60, 255));
        ov::rect(ov::screen, 20.0f, 20.0f, 620.0f, 340.0f, ov::Colour(90, 160, 255, 255), 2.0f);
        ov::clear_to_colour(sprite, ov::Colour(200, 40, 60, 255));
        ov::draw_sprite(sprite, 560.0f, 40.0f);
        ov::gprintf(40, 310, ov::Colour(255, 255, 255, 255), "Hello from orvane");
        // Saved before the frame is shown, while the screen bitmap holds exactly what was drawn
        // above.
        saved = ov::save_bitmap(ov::screen, argv[2]);
        ov::show_video_bitmap();
        ov::end_frame();
    }
    if (!saved) {
        std::fprintf(stderr, "first_program: %s\n", ov::last_error().c_str());
    }
    ov::destroy_bitmap(sprite);
    ov::destroy_model(model);
    ov::destroy_mesh(cube);
    ov::destroy_surface_3d(surface);
    ov::shutdown();
    return saved ? 0 : 1;
}
