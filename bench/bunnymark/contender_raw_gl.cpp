// The hand-written reference: the strongest plain OpenGL 4.3 program for this
// scene. One program, one upload and one draw call a frame: every sprite is
// two triangles of compact vertices (float position, normalised 16-bit
// texture corner, normalised byte colour; 16 bytes), written straight into a
// persistently mapped ring of vertex regions, and one glMultiDrawArrays draws
// them all. A 2D program needs no depth or stencil buffer, and llvmpipe draws
// a quad's two triangles as one rectangle, without edge tests, only into a
// framebuffer without them and from unindexed draws of at most 4096
// vertices, so the window has none and the draw is cut into such runs.

#include "contender.h"

#include <GL/glew.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace bunnymark {
namespace {

constexpr const char* vertex_text = R"(#version 430 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;
layout(location = 2) in vec4 aColour;
uniform vec2 uScale;
out vec2 vTexCoord;
out vec4 vColour;
void main() {
    vTexCoord = aTexCoord;
    vColour = aColour;
    gl_Position = vec4(aPosition * uScale + vec2(-1.0, 1.0), 0.0, 1.0);
}
)";

constexpr const char* fragment_text = R"(#version 430 core
in vec2 vTexCoord;
in vec4 vColour;
uniform sampler2D uTexture;
out vec4 fragColour;
void main() {
    fragColour = texture(uTexture, vTexCoord) * vColour;
}
)";

struct Vertex {
    float x, y;
    std::uint16_t u, v;   // normalised: 0 or 65535
    std::uint8_t rgba[4]; // normalised
};
static_assert(sizeof(Vertex) == 16);

constexpr int vertices_per_sprite = 6;
// The longest unindexed draw llvmpipe still draws as rectangles, in whole sprites.
constexpr int sprites_per_run = 4096 / vertices_per_sprite;
// Regions of the vertex ring: the one being written and the frames the
// driver may still be reading.
constexpr int ring_regions = 3;
constexpr std::uint16_t texture_one = 65535;
constexpr GLuint64 fence_wait_ns = 1'000'000'000;

GLuint compile(GLenum stage, const char* text) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "bunnymark: raw GL shader: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

class RawGlContender final : public Contender {
public:
    const char* name() const override { return "hand-written GL 4.3"; }

    bool open() override {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("SDL_Init");
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
        SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
        window_ = SDL_CreateWindow("bunnymark (GL)", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, window_width,
                                   window_height, SDL_WINDOW_OPENGL);
        if (!window_) return fail("SDL_CreateWindow");
        context_ = SDL_GL_CreateContext(window_);
        if (!context_) return fail("SDL_GL_CreateContext");
        SDL_GL_SetSwapInterval(0);
        glewExperimental = GL_TRUE;
        const GLenum glew = glewInit();
        if (glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) return fail("glewInit");
        while (glGetError() != GL_NO_ERROR) {}
        if (!glBufferStorage) {
            std::fprintf(stderr, "bunnymark: raw GL: the driver has no persistent buffer mapping\n");
            return false;
        }
        glGenVertexArrays(1, &vertex_array_);
        glBindVertexArray(vertex_array_);
        return make_program() && make_texture();
    }

    void draw_frame(const std::vector<Bunny>& bunnies) override {
        const auto sprites = static_cast<int>(bunnies.size());
        if (sprites > capacity_ && !make_buffers(sprites)) return;
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // The region written now was last drawn from ring_regions frames ago.
        GLsync& fence = fences_[region_];
        if (fence) {
            glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, fence_wait_ns);
            glDeleteSync(fence);
        }
        const auto first_vertex = static_cast<std::size_t>(region_) * capacity_ * vertices_per_sprite;
        Vertex* out = mapped_ + first_vertex;
        constexpr auto size = static_cast<float>(sprite_size);
        for (const Bunny& b : bunnies) {
            const float x1 = b.x + size;
            const float y1 = b.y + size;
            const Vertex top_left{b.x, b.y, 0, 0, {255, 255, 255, 255}};
            const Vertex bottom_right{x1, y1, texture_one, texture_one, {255, 255, 255, 255}};
            out[0] = top_left;
            out[1] = {x1, b.y, texture_one, 0, {255, 255, 255, 255}};
            out[2] = bottom_right;
            out[3] = top_left;
            out[4] = bottom_right;
            out[5] = {b.x, y1, 0, texture_one, {255, 255, 255, 255}};
            out += vertices_per_sprite;
        }
        const int runs = (sprites + sprites_per_run - 1) / sprites_per_run;
        for (int r = 0; r < runs; ++r) {
            const int first_sprite = r * sprites_per_run;
            run_firsts_[r] = static_cast<GLint>(first_vertex) + first_sprite * vertices_per_sprite;
            run_counts_[r] = std::min(sprites_per_run, sprites - first_sprite) * vertices_per_sprite;
        }
        glMultiDrawArrays(GL_TRIANGLES, run_firsts_.data(), run_counts_.data(), runs);
        fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        region_ = (region_ + 1) % ring_regions;
        SDL_GL_SwapWindow(window_);
    }

    void close() override {
        if (context_) {
            release_buffers();
            glDeleteTextures(1, &texture_);
            glDeleteVertexArrays(1, &vertex_array_);
            glDeleteProgram(program_);
            SDL_GL_DeleteContext(context_);
        }
        if (window_) SDL_DestroyWindow(window_);
        context_ = nullptr;
        window_ = nullptr;
        SDL_Quit();
    }

private:
    static bool fail(const char* what) {
        std::fprintf(stderr, "bunnymark: raw GL %s: %s\n", what, SDL_GetError());
        return false;
    }

    bool make_program() {
        const GLuint vs = compile(GL_VERTEX_SHADER, vertex_text);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment_text);
        if (vs == 0 || fs == 0) return false;
        program_ = glCreateProgram();
        glAttachShader(program_, vs);
        glAttachShader(program_, fs);
        glLinkProgram(program_);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = GL_FALSE;
        glGetProgramiv(program_, GL_LINK_STATUS, &ok);
        if (ok != GL_TRUE) return fail("program link");
        glUseProgram(program_);
        glUniform2f(glGetUniformLocation(program_, "uScale"), 2.0f / window_width, -2.0f / window_height);
        glUniform1i(glGetUniformLocation(program_, "uTexture"), 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        return true;
    }

    // A vertex ring for `sprites` sprites, replacing a smaller one (the count
    // only grows while the benchmark searches).
    bool make_buffers(int sprites) {
        release_buffers();
        capacity_ = sprites;
        const auto region_bytes = static_cast<GLsizeiptr>(sprites) * vertices_per_sprite * sizeof(Vertex);
        constexpr GLbitfield flags = GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glGenBuffers(1, &vertex_buffer_);
        glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
        glBufferStorage(GL_ARRAY_BUFFER, region_bytes * ring_regions, nullptr, flags);
        mapped_ = static_cast<Vertex*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, region_bytes * ring_regions, flags));
        if (!mapped_) {
            std::fprintf(stderr, "bunnymark: raw GL: mapping the vertex ring failed\n");
            capacity_ = 0;
            return false;
        }
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_UNSIGNED_SHORT, GL_TRUE, sizeof(Vertex),
                              reinterpret_cast<const void*>(offsetof(Vertex, u)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                              reinterpret_cast<const void*>(offsetof(Vertex, rgba)));

        const std::size_t runs = static_cast<std::size_t>((sprites + sprites_per_run - 1) / sprites_per_run);
        run_firsts_.resize(runs);
        run_counts_.resize(runs);
        return true;
    }

    void release_buffers() {
        for (GLsync& fence : fences_) {
            if (fence) glDeleteSync(fence);
            fence = nullptr;
        }
        if (vertex_buffer_) {
            glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer_);
            glUnmapBuffer(GL_ARRAY_BUFFER);
        }
        glDeleteBuffers(1, &vertex_buffer_);
        vertex_buffer_ = 0;
        mapped_ = nullptr;
        region_ = 0;
    }

    bool make_texture() {
        const std::vector<std::uint8_t> pixels = bunny_pixels();
        glGenTextures(1, &texture_);
        // Nearest texels, as the framework's bitmaps and the peers' defaults
        // sample: every contender draws the same picture.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sprite_size, sprite_size, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return texture_ != 0;
    }

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    GLuint program_ = 0;
    GLuint vertex_array_ = 0;
    GLuint vertex_buffer_ = 0;
    GLuint texture_ = 0;
    Vertex* mapped_ = nullptr;
    int capacity_ = 0; // sprites per ring region
    int region_ = 0;
    std::array<GLsync, ring_regions> fences_{};
    std::vector<GLint> run_firsts_; // the draw's runs, in vertices of the ring
    std::vector<GLsizei> run_counts_;
};

} // namespace

std::unique_ptr<Contender> raw_gl_contender() {
    return std::make_unique<RawGlContender>();
}

} // namespace bunnymark
