// Instanced cubes per frame into a 960 x 720 4x multisampled target on the
// OpenGL back end: the framework (a 3D surface, the vector form of
// ov::draw_mesh_instanced, end of frame) against a minimal hand-written
// OpenGL program in the same context (one multisampled framebuffer resolved
// into a texture, one instanced draw with a plain lit shader, the instances
// uploaded each frame as the framework does).
//
// Every frame ends with glFinish, so the GPU work of both is inside the
// timing. The two take turns for a few rounds and each keeps its best figure,
// so load from other processes favours neither. Prints frames per second of
// both, their ratio and the framework's overhead.
// Run under a display: scripts/with-display.sh bin/instanced_cubes

#include "core/display.h"
#include "core/error.h"
#include "core/system.h"
#include "gl_display.h"
#include "scene3d/mesh_draw.h"
#include "scene3d/surface3d.h"

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int target_width = 960;
constexpr int target_height = 720;
constexpr int target_samples = 4;
constexpr int cube_counts[] = {1000, 10000, 50000};
constexpr float cube_size = 0.5f;
// The cubes fill a box in front of the camera.
constexpr float field_half_width = 30.0f;
constexpr float field_half_height = 22.0f;
constexpr float field_depth = 40.0f;
constexpr double seconds_per_run = 1.0;
constexpr int min_frames = 5;
constexpr int warm_up_frames = 3;
constexpr int rounds = 3;
// How far above the minimal program the framework may stay at 10,000 cubes.
constexpr double overhead_limit_percent = 25.0;

const glm::vec3 light_direction{-0.4f, -1.0f, -0.6f};
constexpr float ambient = 0.25f;

ov::Camera bench_camera() {
    ov::Camera camera;
    camera.position = {0.0f, 0.0f, 45.0f};
    camera.target = {0.0f, 0.0f, -field_depth / 2.0f};
    camera.far_plane = 200.0f;
    return camera;
}

// The same pseudo-random cubes for both programs.
std::vector<ov::InstanceData3D> cube_instances(int count) {
    std::vector<ov::InstanceData3D> cubes(static_cast<std::size_t>(count));
    std::uint32_t state = 12345;
    auto unit = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    for (ov::InstanceData3D& cube : cubes) {
        const glm::vec3 at{(unit() * 2.0f - 1.0f) * field_half_width, (unit() * 2.0f - 1.0f) * field_half_height,
                           -unit() * field_depth};
        cube.model = glm::rotate(glm::translate(glm::mat4(1.0f), at), unit() * 6.0f, glm::vec3(0.3f, 1.0f, 0.2f));
        cube.colour = ov::Colour(static_cast<std::uint8_t>(64 + unit() * 191), static_cast<std::uint8_t>(64 + unit() * 191),
                                 static_cast<std::uint8_t>(64 + unit() * 191));
    }
    return cubes;
}

template <typename Frame>
double frames_per_second(Frame frame) {
    for (int i = 0; i < warm_up_frames; ++i) frame();
    const auto start = std::chrono::steady_clock::now();
    int frames = 0;
    double elapsed = 0.0;
    while (frames < min_frames || elapsed < seconds_per_run) {
        frame();
        ++frames;
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    return frames / elapsed;
}

// The framework's frame: what a game does each frame for its instanced cubes.
class FrameworkScene {
public:
    bool create() {
        surface_ = ov::create_surface_3d(target_width, target_height, target_samples);
        cube_ = ov::create_cube_mesh(cube_size, ov::Colour(255, 255, 255));
        material_.lit = true;
        material_.colour = ov::Colour(255, 255, 255);
        return surface_ && cube_ && ov::surface_3d_samples(surface_) == target_samples;
    }

    void destroy() {
        ov::destroy_mesh(cube_);
        ov::destroy_surface_3d(surface_);
    }

    bool frame(const std::vector<ov::InstanceData3D>& cubes) {
        if (!ov::begin_surface_3d(surface_, bench_camera())) return false;
        ov::clear_surface_3d(ov::Colour(0, 0, 0, 255));
        ov::Light3D light;
        light.direction = light_direction;
        light.ambient = ambient;
        ov::set_light_3d(light);
        const bool drawn = ov::draw_mesh_instanced(cube_, cubes, material_);
        ov::end_surface_3d();
        glFinish();
        ov::end_frame();
        return drawn;
    }

private:
    ov::Surface3D* surface_ = nullptr;
    ov::Mesh* cube_ = nullptr;
    ov::Material material_;
};

constexpr const char* minimal_vertex = R"(#version 430 core
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 6) in mat4 aModel;
layout(location = 10) in vec4 aColour;
uniform mat4 uViewProjection;
out vec3 vNormal;
out vec4 vColour;
void main() {
    gl_Position = uViewProjection * (aModel * vec4(aPosition, 1.0));
    vNormal = mat3(aModel) * aNormal; // rotations only
    vColour = aColour;
}
)";

constexpr const char* minimal_fragment = R"(#version 430 core
in vec3 vNormal;
in vec4 vColour;
uniform vec4 uLight; // towards the light, ambient
out vec4 oColour;
void main() {
    float diffuse = max(dot(normalize(vNormal), uLight.xyz), 0.0);
    oColour = vec4(vColour.rgb * (uLight.w + diffuse), 1.0);
}
)";

GLuint compile(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        std::array<char, 1024> log{};
        glGetShaderInfoLog(shader, static_cast<GLsizei>(log.size()), nullptr, log.data());
        std::fprintf(stderr, "minimal shader: %s\n", log.data());
        return 0;
    }
    return shader;
}

// The hand-written program: the same target format, one instanced draw.
class MinimalScene {
public:
    bool create(const ov::Mesh& cube) {
        const GLuint vertex = compile(GL_VERTEX_SHADER, minimal_vertex);
        const GLuint fragment = compile(GL_FRAGMENT_SHADER, minimal_fragment);
        if (!vertex || !fragment) return false;
        program_ = glCreateProgram();
        glAttachShader(program_, vertex);
        glAttachShader(program_, fragment);
        glLinkProgram(program_);
        glDeleteShader(vertex);
        glDeleteShader(fragment);

        glGenFramebuffers(1, &msaa_fbo_);
        glGenRenderbuffers(1, &colour_);
        glGenRenderbuffers(1, &depth_);
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, target_samples, GL_RGBA8, target_width, target_height);
        glBindRenderbuffer(GL_RENDERBUFFER, depth_);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, target_samples, GL_DEPTH_COMPONENT24, target_width,
                                         target_height);
        glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

        glGenTextures(1, &resolve_texture_);
        glBindTexture(GL_TEXTURE_2D, resolve_texture_);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, target_width, target_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glGenFramebuffers(1, &resolve_fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, resolve_fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, resolve_texture_, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);

        glGenVertexArrays(1, &vertex_array_);
        glBindVertexArray(vertex_array_);
        glGenBuffers(1, &vertices_);
        glBindBuffer(GL_ARRAY_BUFFER, vertices_);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(cube.vertices.size() * sizeof(ov::Vertex3D)),
                     cube.vertices.data(), GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(ov::Vertex3D), nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(ov::Vertex3D),
                              reinterpret_cast<void*>(offsetof(ov::Vertex3D, normal)));
        glGenBuffers(1, &indices_);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices_);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(cube.indices.size() * sizeof(std::uint32_t)),
                     cube.indices.data(), GL_STATIC_DRAW);
        index_count_ = static_cast<GLsizei>(cube.indices.size());

        glGenBuffers(1, &instances_);
        glBindBuffer(GL_ARRAY_BUFFER, instances_);
        constexpr GLsizei stride = sizeof(ov::detail::InstanceGpu);
        for (GLuint column = 0; column < 4; ++column) {
            glEnableVertexAttribArray(6 + column);
            glVertexAttribPointer(6 + column, 4, GL_FLOAT, GL_FALSE, stride,
                                  reinterpret_cast<void*>(sizeof(glm::vec4) * column));
            glVertexAttribDivisor(6 + column, 1);
        }
        glEnableVertexAttribArray(10);
        glVertexAttribPointer(10, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<void*>(offsetof(ov::detail::InstanceGpu, colour)));
        glVertexAttribDivisor(10, 1);
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        return complete && glGetError() == GL_NO_ERROR;
    }

    void destroy() {
        glDeleteBuffers(1, &instances_);
        glDeleteBuffers(1, &indices_);
        glDeleteBuffers(1, &vertices_);
        glDeleteVertexArrays(1, &vertex_array_);
        glDeleteFramebuffers(1, &resolve_fbo_);
        glDeleteTextures(1, &resolve_texture_);
        glDeleteFramebuffers(1, &msaa_fbo_);
        glDeleteRenderbuffers(1, &depth_);
        glDeleteRenderbuffers(1, &colour_);
        glDeleteProgram(program_);
    }

    void frame(const std::vector<ov::detail::InstanceGpu>& cubes) {
        glBindFramebuffer(GL_FRAMEBUFFER, msaa_fbo_);
        glViewport(0, 0, target_width, target_height);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_CULL_FACE);
        glDisable(GL_BLEND);

        glBindBuffer(GL_ARRAY_BUFFER, instances_);
        const auto bytes = static_cast<GLsizeiptr>(cubes.size() * sizeof(ov::detail::InstanceGpu));
        glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_DYNAMIC_DRAW);
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, cubes.data());

        const glm::mat4 view_projection = ov::detail::camera_view_projection(
            bench_camera(), static_cast<float>(target_width) / static_cast<float>(target_height));
        glUseProgram(program_);
        glUniformMatrix4fv(glGetUniformLocation(program_, "uViewProjection"), 1, GL_FALSE, &view_projection[0][0]);
        const glm::vec3 towards_light = -glm::normalize(light_direction);
        glUniform4f(glGetUniformLocation(program_, "uLight"), towards_light.x, towards_light.y, towards_light.z,
                    ambient);
        glBindVertexArray(vertex_array_);
        glDrawElementsInstanced(GL_TRIANGLES, index_count_, GL_UNSIGNED_INT, nullptr,
                                static_cast<GLsizei>(cubes.size()));
        glBindVertexArray(0);

        glBindFramebuffer(GL_READ_FRAMEBUFFER, msaa_fbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolve_fbo_);
        glBlitFramebuffer(0, 0, target_width, target_height, 0, 0, target_width, target_height, GL_COLOR_BUFFER_BIT,
                          GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDisable(GL_CULL_FACE);
        glDisable(GL_DEPTH_TEST);
        glUseProgram(0);
        glFinish();
    }

private:
    GLuint program_ = 0;
    GLuint msaa_fbo_ = 0, colour_ = 0, depth_ = 0;
    GLuint resolve_fbo_ = 0, resolve_texture_ = 0;
    GLuint vertex_array_ = 0, vertices_ = 0, indices_ = 0, instances_ = 0;
    GLsizei index_count_ = 0;
};

bool open_display() {
    if (!ov_bench::open_gl_display(target_width, target_height, "display")) {
        return false;
    }
    ov::set_fps(0);
    return true;
}

} // namespace

int main() {
    if (!open_display()) return 1;
    FrameworkScene framework;
    if (!framework.create()) {
        std::fprintf(stderr, "framework scene: %s\n", ov::last_error().c_str());
        return 1;
    }
    ov::set_mesh_cpu_data_retained(true);
    ov::Mesh* cube = ov::create_cube_mesh(cube_size, ov::Colour(255, 255, 255));
    ov::set_mesh_cpu_data_retained(false);
    MinimalScene minimal;
    if (!cube || !minimal.create(*cube)) {
        std::fprintf(stderr, "minimal scene could not be made\n");
        return 1;
    }

    std::printf("instanced cubes, %d x %d, %dx multisampled, OpenGL\n", target_width, target_height, target_samples);
    std::printf("%8s %14s %14s %8s %10s\n", "cubes", "framework fps", "minimal fps", "ratio", "overhead");
    bool within_limit = true;
    for (const int count : cube_counts) {
        const std::vector<ov::InstanceData3D> cubes = cube_instances(count);
        std::vector<ov::detail::InstanceGpu> gpu_cubes;
        std::transform(cubes.begin(), cubes.end(), std::back_inserter(gpu_cubes), ov::detail::to_instance_gpu);
        double framework_fps = 0.0;
        double minimal_fps = 0.0;
        bool drawn = true;
        for (int round = 0; round < rounds; ++round) {
            framework_fps = std::max(framework_fps, frames_per_second([&] { drawn = framework.frame(cubes) && drawn; }));
            minimal_fps = std::max(minimal_fps, frames_per_second([&] { minimal.frame(gpu_cubes); }));
        }
        if (!drawn) {
            std::fprintf(stderr, "framework draw failed: %s\n", ov::last_error().c_str());
            return 1;
        }
        const double ratio = minimal_fps / framework_fps;
        const double overhead = (ratio - 1.0) * 100.0;
        std::printf("%8d %14.1f %14.1f %8.3f %9.1f%%\n", count, framework_fps, minimal_fps, ratio, overhead);
        if (count == 10000 && overhead > overhead_limit_percent) within_limit = false;
    }
    std::printf("overhead at 10000 cubes %s %.0f%%\n", within_limit ? "within" : "ABOVE", overhead_limit_percent);

    minimal.destroy();
    ov::destroy_mesh(cube);
    framework.destroy();
    ov::display_shutdown();
    return 0;
}
