// A screen of text per frame: 200 lines of 80 characters drawn through the
// framework's glyph atlas on the OpenGL back end, against what a program
// without the framework does with the same libraries: each line rendered by
// SDL_ttf's blended renderer into a surface, made a texture and drawn with
// SDL2's renderer, every frame; and, where built with SFML 2.5, one sf::Text
// per line, made once and drawn every frame as an SFML program keeps its
// texts. Same window size, font, size and strings.
//
// Prints frames per second and microseconds per glyph (of wall time, of the
// drawing thread's CPU and of all threads' CPU) for each, the share of the
// cores' time the hypervisor took away meanwhile, and the atlas's ratios to
// the others. They take turns for a few rounds and each reports the median of
// its rounds, so load from other processes favours neither.
// Run under a display: scripts/with-display.sh bin/text [--atlas-only]
//   --atlas-only   only the glyph atlas, for profiling it (no ratios)

#include "core/display.h"
#include "draw2d/font.h"
#include "draw2d/text.h"
#include "gl_display.h"
#include "median.h"
#include "run_clock.h"

#include <SDL.h>
#include <SDL_ttf.h>

#ifdef OV_BENCH_HAVE_SFML
#include <GL/gl.h>
#include <SFML/Graphics.hpp>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int window_width = 960;
constexpr int window_height = 720;
constexpr int font_size = 12;
constexpr int lines_per_frame = 200;
constexpr int characters_per_line = 80;
constexpr int glyphs_per_frame = lines_per_frame * characters_per_line;
constexpr int line_step = 14; // pixels; the lines wrap around the window height
constexpr double seconds_per_round = 1.5;
constexpr int warm_up_frames = 3;
constexpr int rounds = 3;
constexpr int first_printable = 32;
constexpr int printable_count = 95;

struct Figures {
    double fps = 0.0;
    double us_per_glyph = 0.0;         // wall time
    double thread_us_per_glyph = 0.0;  // CPU time of the drawing thread
    double process_us_per_glyph = 0.0; // CPU time of all threads (llvmpipe rasterises on its own)
    double steal_share = 0.0;          // of the cores' time, taken away by the hypervisor
};

// Printable ASCII, a different run on every line.
std::vector<std::string> make_lines() {
    std::vector<std::string> lines;
    for (int i = 0; i < lines_per_frame; ++i) {
        std::string line;
        for (int j = 0; j < characters_per_line; ++j) {
            line += static_cast<char>(first_printable + (i * 7 + j) % printable_count);
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

int line_y(int i) {
    return (i * line_step) % (window_height - line_step);
}

// Runs frames until the round's time is up; `finish` waits for the GPU.
template <class Frame, class Finish>
Figures time_frames(Frame&& frame, Finish&& finish) {
    for (int i = 0; i < warm_up_frames; ++i) {
        frame();
    }
    finish();
    const ov_bench::RunClock clock;
    int frames = 0;
    double elapsed = 0.0;
    do {
        frame();
        ++frames;
        if (frames % 4 == 0) {
            finish();
        }
        elapsed = clock.wall_seconds();
    } while (elapsed < seconds_per_round);
    finish();
    elapsed = clock.wall_seconds();
    const double glyphs = static_cast<double>(frames) * glyphs_per_frame;
    return {frames / elapsed, elapsed * 1e6 / glyphs, clock.thread_seconds() * 1e6 / glyphs,
            clock.process_seconds() * 1e6 / glyphs, clock.machine_share().steal};
}

bool run_atlas(const std::vector<std::string>& lines, Figures& out) {
    if (!ov_bench::open_gl_display(window_width, window_height, "Unable to open the display")) {
        return false;
    }
    ov::set_vsync(false);
    TTF_Font* font = ov::get_default_monospace_font();
    const ov::Colour ink(230, 230, 230, 255);
    out = time_frames(
        [&] {
            ov::clear_to_colour(0, 0, 0, 255);
            for (int i = 0; i < lines_per_frame; ++i) {
                ov::textout(font, 4, line_y(i), ink, lines[i]);
            }
            ov::show_video_bitmap();
        },
        [] { ov::wait_for_graphics(); });
    ov::display_shutdown();
    return true;
}

bool run_sdl_renderer(const std::vector<std::string>& lines, Figures& out, std::string& driver) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0 || TTF_Init() != 0) {
        std::fprintf(stderr, "Unable to start SDL: %s\n", SDL_GetError());
        return false;
    }
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_Window* window =
        SDL_CreateWindow("text", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width, window_height, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED) : nullptr;
    TTF_Font* font = nullptr;
    for (const auto& path : ov::bundled_font_candidates("DejaVuSansMono.ttf")) {
        if ((font = TTF_OpenFont(path.string().c_str(), font_size)) != nullptr) {
            break;
        }
    }
    bool ok = renderer != nullptr && font != nullptr;
    if (ok) {
        SDL_RendererInfo info;
        SDL_GetRendererInfo(renderer, &info);
        driver = info.name;
        const SDL_Color ink{230, 230, 230, 255};
        out = time_frames(
            [&] {
                SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
                SDL_RenderClear(renderer);
                for (int i = 0; i < lines_per_frame; ++i) {
                    SDL_Surface* surface = TTF_RenderUTF8_Blended(font, lines[i].c_str(), ink);
                    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
                    const SDL_Rect where{4, line_y(i), surface->w, surface->h};
                    SDL_RenderCopy(renderer, texture, nullptr, &where);
                    SDL_DestroyTexture(texture);
                    SDL_FreeSurface(surface);
                }
                SDL_RenderPresent(renderer);
            },
            [&] {
                // Reading a pixel back waits for everything drawn before it.
                Uint32 pixel = 0;
                const SDL_Rect one{0, 0, 1, 1};
                SDL_RenderReadPixels(renderer, &one, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
            });
    } else {
        std::fprintf(stderr, "Unable to set up SDL's renderer: %s\n", SDL_GetError());
    }
    if (font) {
        TTF_CloseFont(font);
    }
    if (renderer) {
        SDL_DestroyRenderer(renderer);
    }
    if (window) {
        SDL_DestroyWindow(window);
    }
    TTF_Quit();
    SDL_Quit();
    return ok;
}

#ifdef OV_BENCH_HAVE_SFML
bool run_sfml_text(const std::vector<std::string>& lines, Figures& out) {
    sf::Font font;
    bool loaded = false;
    for (const auto& path : ov::bundled_font_candidates("DejaVuSansMono.ttf")) {
        if ((loaded = font.loadFromFile(path.string()))) {
            break;
        }
    }
    if (!loaded) {
        std::fprintf(stderr, "SFML could not load the font\n");
        return false;
    }
    sf::RenderWindow window(sf::VideoMode(window_width, window_height), "text (SFML)", sf::Style::Titlebar);
    if (!window.isOpen()) {
        std::fprintf(stderr, "SFML could not open its window\n");
        return false;
    }
    window.setVerticalSyncEnabled(false);
    std::vector<sf::Text> texts;
    texts.reserve(lines.size());
    for (int i = 0; i < lines_per_frame; ++i) {
        texts.emplace_back(lines[i], font, font_size);
        texts.back().setFillColor(sf::Color(230, 230, 230, 255));
        texts.back().setPosition(4.0f, static_cast<float>(line_y(i)));
    }
    out = time_frames(
        [&] {
            window.clear(sf::Color::Black);
            for (const sf::Text& text : texts) {
                window.draw(text);
            }
            window.display();
        },
        [] { glFinish(); });
    window.close();
    return true;
}
#endif

// The median of each figure over the rounds (each figure on its own).
Figures median_of(const std::vector<Figures>& runs) {
    using ov_bench::median_of;
    return {median_of(runs, &Figures::fps), median_of(runs, &Figures::us_per_glyph),
            median_of(runs, &Figures::thread_us_per_glyph), median_of(runs, &Figures::process_us_per_glyph),
            median_of(runs, &Figures::steal_share)};
}

void print(const char* name, const Figures& f) {
    std::printf("%-36s %8.1f fps %8.3f us/glyph %8.3f us/glyph %8.3f us/glyph %6.1f %%\n", name, f.fps, f.us_per_glyph,
                f.thread_us_per_glyph, f.process_us_per_glyph, f.steal_share * 100.0);
}

void print_speed_up(const char* peer, const Figures& atlas, const Figures& other) {
    std::printf("atlas speed-up over %s: %.2fx frames per second, %.2fx drawing-thread CPU, %.2fx all-thread CPU\n",
                peer, atlas.fps / other.fps, other.thread_us_per_glyph / atlas.thread_us_per_glyph,
                other.process_us_per_glyph / atlas.process_us_per_glyph);
}

} // namespace

int main(int argc, char** argv) {
    const bool atlas_only = argc > 1 && std::strcmp(argv[1], "--atlas-only") == 0;
    const std::vector<std::string> lines = make_lines();
    std::vector<Figures> atlas_rounds;
    std::vector<Figures> sdl_rounds;
    [[maybe_unused]] std::vector<Figures> sfml_rounds;
    std::string driver;
    for (int round = 0; round < rounds; ++round) {
        Figures a;
        if (!run_atlas(lines, a)) {
            return 1;
        }
        atlas_rounds.push_back(a);
        if (atlas_only) {
            continue;
        }
        Figures s;
        if (!run_sdl_renderer(lines, s, driver)) {
            return 1;
        }
        sdl_rounds.push_back(s);
#ifdef OV_BENCH_HAVE_SFML
        Figures f;
        if (!run_sfml_text(lines, f)) {
            return 1;
        }
        sfml_rounds.push_back(f);
#endif
    }
    const Figures atlas = median_of(atlas_rounds);
    std::printf("%d lines of %d characters a frame, %dx%d window, DejaVu Sans Mono %d; medians of %d rounds\n",
                lines_per_frame, characters_per_line, window_width, window_height, font_size, rounds);
    ov_bench::print_machine();
    std::printf("%-36s %12s %17s %17s %17s %8s\n", "", "frames", "wall", "drawing thread", "all threads", "steal");
    print("glyph atlas (orvane, OpenGL)", atlas);
    double worst_steal = atlas.steal_share;
    if (atlas_only) {
        ov_bench::warn_if_stolen(worst_steal, "the rounds");
        return 0;
    }
    const Figures sdl = median_of(sdl_rounds);
    const std::string sdl_name = "SDL_ttf blended + SDL renderer (" + driver + ")";
    print(sdl_name.c_str(), sdl);
    worst_steal = std::max(worst_steal, sdl.steal_share);
#ifdef OV_BENCH_HAVE_SFML
    const Figures sfml = median_of(sfml_rounds);
    print("SFML 2.5 sf::Text per line", sfml);
    worst_steal = std::max(worst_steal, sfml.steal_share);
#else
    std::printf("SFML 2.5 sf::Text per line: absent, built without SFML (libsfml-dev)\n");
#endif
    print_speed_up("SDL_ttf", atlas, sdl);
#ifdef OV_BENCH_HAVE_SFML
    print_speed_up("SFML", atlas, sfml);
#endif
    ov_bench::warn_if_stolen(worst_steal, "the rounds");
    return 0;
}
