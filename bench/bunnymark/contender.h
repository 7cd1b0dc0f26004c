#pragma once
// One way of drawing the bunnymark scene: it opens its own window, draws and
// presents one frame of the scene per call, and closes its window again.

#include "bunny_scene.h"

#include <memory>
#include <vector>

namespace bunnymark {

class Contender {
public:
    virtual ~Contender() = default;
    virtual const char* name() const = 0;
    // Opens the window and makes the sprite texture; prints why not and
    // answers false on failure.
    virtual bool open() = 0;
    // Clears, draws every sprite and presents.
    virtual void draw_frame(const std::vector<Bunny>& bunnies) = 0;
    virtual void close() = 0;
};

// The framework's draw_sprite, once per sprite.
std::unique_ptr<Contender> framework_sprite_contender();
// The framework's draw_sprite_batch, one call for the whole scene.
std::unique_ptr<Contender> framework_batch_contender();
// The strongest plain OpenGL 4.3 program: one upload and one draw call a frame.
std::unique_ptr<Contender> raw_gl_contender();
// SDL2's own renderer (its OpenGL driver), one SDL_RenderCopyF per sprite.
std::unique_ptr<Contender> sdl_renderer_contender();
// SFML 2.5's sf::VertexArray of sf::Quads; only where the benchmark was built with SFML.
std::unique_ptr<Contender> sfml_quads_contender();

} // namespace bunnymark
