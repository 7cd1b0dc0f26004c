// The hand-written reference: what a programmer writing straight OpenGL 4.3
// would do for this scene. One program (texel only), one vertex buffer
// re-specified each frame, one glDrawArrays of two triangles per sprite.

#include "contender.h"

#include <GL/glew.h>
#include <SDL.h>

#include <cstdio>

namespace bunnymark {
namespace {

constexpr const char* vertex_text = R"(#version 430 core
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aTexCoord;
uniform vec2 uScale;
out vec2 vTexCoord;
void main() {
    vTexCoord = aTexCoord;
    gl_Position = vec4(aPosition * uScale + vec2(-1.0, 1.0), 0.0, 1.0);
}
)";

constexpr const char* fragment_text = R"(#version 430 core
in vec2 vTexCoord;
uniform sampler2D uTexture;
out vec4 fragColour;
void main() {
    fragColour = texture(uTexture, vTexCoord);
}
)";

struct Vertex {
    float x, y, u, v;
};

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
        // The framework's own window attributes, so both draw into the same kind of framebuffer.
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
        SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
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
        while (glGetError() != GL_NO_ERROR) {
        }
        return make_program() && make_buffers() && make_texture();
    }

    void draw_frame(const std::vector<Bunny>& bunnies) override {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        vertices_.resize(bunnies.size() * 6);
        Vertex* out = vertices_.data();
        constexpr auto size = static_cast<float>(sprite_size);
        for (const Bunny& b : bunnies) {
            const float x1 = b.x + size;
            const float y1 = b.y + size;
            out[0] = {b.x, b.y, 0.0f, 0.0f};
            out[1] = {x1, b.y, 1.0f, 0.0f};
            out[2] = {x1, y1, 1.0f, 1.0f};
            out[3] = out[0];
            out[4] = out[2];
            out[5] = {b.x, y1, 0.0f, 1.0f};
            out += 6;
        }
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vertex)), vertices_.data(),
                     GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size()));
        SDL_GL_SwapWindow(window_);
    }

    void close() override {
        if (context_) {
            glDeleteTextures(1, &texture_);
            glDeleteBuffers(1, &buffer_);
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

    bool make_buffers() {
        glGenVertexArrays(1, &vertex_array_);
        glGenBuffers(1, &buffer_);
        glBindVertexArray(vertex_array_);
        glBindBuffer(GL_ARRAY_BUFFER, buffer_);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                              reinterpret_cast<const void*>(2 * sizeof(float)));
        return vertex_array_ != 0 && buffer_ != 0;
    }

    bool make_texture() {
        const std::vector<std::uint8_t> pixels = bunny_pixels();
        glGenTextures(1, &texture_);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, sprite_size, sprite_size, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        return texture_ != 0;
    }

    SDL_Window* window_ = nullptr;
    SDL_GLContext context_ = nullptr;
    GLuint program_ = 0;
    GLuint vertex_array_ = 0;
    GLuint buffer_ = 0;
    GLuint texture_ = 0;
    std::vector<Vertex> vertices_;
};

} // namespace

std::unique_ptr<Contender> raw_gl_contender() {
    return std::make_unique<RawGlContender>();
}

} // namespace bunnymark
