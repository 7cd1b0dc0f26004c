// SDL2's own 2D renderer on its OpenGL driver, batching on, one
// SDL_RenderCopyF per sprite.

#include "contender.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

namespace bunnymark {
namespace {

// The three handles record how far open() got: each stays null until its object exists, so close()
// can also release what a failed open() left behind.
class SdlContender final : public Contender {
public:
    const char* name() const override { return "SDL2 renderer (opengl)"; }

    bool open() override {
        // The hints come before SDL_CreateRenderer because SDL reads them while it makes the
        // renderer.
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengl");
        // Naming a driver turns SDL's batching off unless asked for explicitly.
        SDL_SetHint(SDL_HINT_RENDER_BATCHING, "1");
        SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("SDL_Init");
        // Returns the GL attributes to SDL's defaults before the window is made, so a profile,
        // version or buffer size requested elsewhere in the process does not shape it.
        SDL_GL_ResetAttributes();
        window_ = SDL_CreateWindow("bunnymark (SDL)", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width,
                                   window_height, SDL_WINDOW_OPENGL);
        renderer_ = window_ ? SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED) : nullptr;
        SDL_RendererInfo info{};
        if (!renderer_ || SDL_GetRendererInfo(renderer_, &info) != 0) return fail("SDL_CreateRenderer");
        // The driver hint is only a request. Another driver would be timed under the name
        // "opengl", so a mismatch counts as failure.
        if (std::strcmp(info.name, "opengl") != 0) {
            std::fprintf(stderr, "bunnymark: SDL chose the %s renderer, not opengl\n", info.name);
            return false;
        }
        // ABGR8888 names a packed 32-bit value; on a little-endian machine its bytes lie in memory
        // as R, G, B, A.
        texture_ =
            SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STATIC, sprite_size, sprite_size);
        if (!texture_) return fail("SDL_CreateTexture");
        const std::vector<std::uint8_t> pixels = bunny_pixels();
        SDL_UpdateTexture(texture_, nullptr, pixels.data(), sprite_size * 4);
        SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_BLEND);
        return true;
    }

    void draw_frame(const std::vector<Bunny>& bunnies) override {
        SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        SDL_RenderClear(renderer_);
        constexpr auto size = static_cast<float>(sprite_size);
        for (const Bunny& b : bunnies) {
            const SDL_FRect box{b.x, b.y, size, size};
            SDL_RenderCopyF(renderer_, texture_, nullptr, &box);
        }
        // With batching on, SDL queues the copies above and flushes what is left here, so their
        // cost still falls inside draw_frame.
        SDL_RenderPresent(renderer_);
    }

    void close() override {
        // Destroying a renderer also frees its textures, so the texture must go first or its
        // handle would already be invalid.
        if (texture_) SDL_DestroyTexture(texture_);
        if (renderer_) SDL_DestroyRenderer(renderer_);
        if (window_) SDL_DestroyWindow(window_);
        texture_ = nullptr;
        renderer_ = nullptr;
        window_ = nullptr;
        SDL_Quit();
    }

private:
    static bool fail(const char* what) {
        std::fprintf(stderr, "bunnymark: SDL %s: %s\n", what, SDL_GetError());
        return false;
    }

    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
};

} // namespace

std::unique_ptr<Contender> sdl_renderer_contender() {
    return std::make_unique<SdlContender>();
}

} // namespace bunnymark
