// ov::Shader: user programs built from GLSL texts or files, their uniforms,
// textures, quad drawing and compute dispatch.

#include "scene3d/graphics_fx.h"

#include "core/display.h"
#include "core/error.h"
#include "core/shader_source.h"
#include "core/renderer.h"
#include "scene3d/graphics_fx_quad.h"

#include <utility>

namespace ov {
namespace {

using detail::Renderer;
using detail::ShaderSource;

constexpr const char* no_renderer_message = "No active renderer is available for shader creation.";
constexpr const char* no_renderer_compute_message = "No active renderer is available for compute shader creation.";

// Looked up again by each operation, because a Shader stores only an id and a generation; null
// means there is no renderer now.
Renderer* renderer() {
    return detail::active_renderer();
}

// One GLSL stage without samplers or uniform layouts.
ShaderSource glsl_stage(const std::string& text, const std::string& name) {
    ShaderSource source;
    source.kind = detail::ShaderSourceKind::GlslText;
    source.text = text;
    source.name = name;
    return source;
}

// Takes the stage by value, so the callers' temporaries are filled in and handed back. The order
// of sampler_names must survive, since it is the binding order.
ShaderSource with_layouts(ShaderSource source, const std::vector<std::string>& sampler_names,
                          const std::vector<ShaderUniform>& uniforms) {
    source.samplers = sampler_names;
    source.uniforms.reserve(uniforms.size());
    for (const ShaderUniform& uniform : uniforms) {
        source.uniforms.push_back({uniform.name, uniform.offset, uniform.size});
    }
    return source;
}

} // namespace

Shader::Shader(const std::string& vertex_source, const std::string& fragment_source) {
    load(vertex_source, fragment_source);
}

Shader::~Shader() {
    reset();
}

// Leaves the other shader with id 0, so its destructor has nothing to destroy and the program
// keeps one owner. The generation travels with the id, as handle() needs the pair. The text is
// cleared explicitly because a moved-from string may hold anything.
Shader::Shader(Shader&& other) noexcept
    : id_(std::exchange(other.id_, 0)), generation_(other.generation_), error_(std::move(other.error_)) {
    other.error_.clear();
}

Shader& Shader::operator=(Shader&& other) noexcept {
    // Without this test, a self-move would destroy the program in reset() and then take over an id
    // of 0.
    if (this != &other) {
        reset();
        id_ = std::exchange(other.id_, 0);
        generation_ = other.generation_;
        error_ = std::move(other.error_);
        other.error_.clear();
    }
    return *this;
}

std::uint32_t Shader::handle() const {
    return detail::id_of_current_renderer(generation_, id_);
}

void Shader::reset() {
    if (id_ != 0) {
        // handle() filters by generation while id_ is the raw number. If id 3 was made under an
        // earlier display, handle() gives 0, so the destroy call is skipped and today's program 3
        // survives; the id is dropped either way.
        if (Renderer* r = renderer(); r && handle() != 0) r->destroy_shader(id_);
        id_ = 0;
    }
    error_.clear();
}

// Expects reset() to have run, since id_ is overwritten here without releasing what it named. With
// no renderer, id_ stays 0 and the message is the only result.
bool Shader::create_program(const ShaderSource& vertex, const ShaderSource& fragment) {
    Renderer* r = renderer();
    if (!r) {
        error_ = no_renderer_message;
        return false;
    }
    // Recorded together with the new id, because handle() accepts an id only with the generation
    // it was made under.
    generation_ = detail::renderer_generation();
    return r->create_shader(vertex, fragment, id_, error_);
}

bool Shader::load(const std::string& vertex_source, const std::string& fragment_source, const std::string& name) {
    reset();
    return create_program(glsl_stage(vertex_source, name), glsl_stage(fragment_source, name));
}

bool Shader::load(const std::string& vertex_source, const std::string& fragment_source) {
    return load(vertex_source, fragment_source, std::string());
}

bool Shader::load(const std::string& vertex_source, const std::string& fragment_source,
                  const std::vector<std::string>& sampler_names, const std::vector<ShaderUniform>& uniforms) {
    reset();
    return create_program(glsl_stage(vertex_source, {}),
                          with_layouts(glsl_stage(fragment_source, {}), sampler_names, uniforms));
}

bool Shader::load_files(const std::string& vertex_path, const std::string& fragment_path,
                        const std::vector<std::string>& sampler_names, const std::vector<ShaderUniform>& uniforms,
                        const std::string& name) {
    reset();
    std::string vertex_text;
    std::string fragment_text;
    // Both are opened before either is judged, so a missing vertex file is
    // reported even when the fragment file is missing too.
    const bool vertex_open = detail::read_shader_file(vertex_path, vertex_text);
    const bool fragment_open = detail::read_shader_file(fragment_path, fragment_text);
    if (!vertex_open) {
        error_ = "Unable to open vertex shader file: " + vertex_path;
        return false;
    }
    if (!fragment_open) {
        error_ = "Unable to open fragment shader file: " + fragment_path;
        return false;
    }
    // Emptiness is judged only after both files have opened: an empty vertex file beside a missing
    // fragment file is reported as the missing fragment.
    if (vertex_text.empty()) {
        error_ = "Vertex shader file is empty: " + vertex_path;
        return false;
    }
    if (fragment_text.empty()) {
        error_ = "Fragment shader file is empty: " + fragment_path;
        return false;
    }
    return create_program(glsl_stage(vertex_text, name),
                          with_layouts(glsl_stage(fragment_text, name), sampler_names, uniforms));
}

// Does the work of create_program for a single stage, with its own no-renderer message; the other
// compute loads all end up here.
bool Shader::load_compute(const std::string& source, const std::vector<ShaderUniform>& uniforms,
                          const std::string& name) {
    reset();
    Renderer* r = renderer();
    if (!r) {
        error_ = no_renderer_compute_message;
        return false;
    }
    generation_ = detail::renderer_generation();
    return r->create_compute_shader(with_layouts(glsl_stage(source, name), {}, uniforms), id_, error_);
}

bool Shader::load_compute(const std::string& source, const std::string& name) {
    return load_compute(source, {}, name);
}

bool Shader::load_compute(const std::string& source) {
    return load_compute(source, {}, std::string());
}

bool Shader::load_compute_file(const std::string& path, const std::string& name) {
    // Released before the file is read, so that an unreadable or empty file also leaves the shader
    // empty. The second reset() inside load_compute then finds nothing to release.
    reset();
    std::string text;
    if (!detail::read_shader_file(path, text)) {
        error_ = "Unable to open compute shader file: " + path;
        return false;
    }
    if (text.empty()) {
        error_ = "Compute shader file is empty: " + path;
        return false;
    }
    return load_compute(text, name);
}

bool Shader::use() const {
    Renderer* r = renderer();
    return handle() != 0 && r && r->use_shader(handle());
}

void Shader::stop() {
    if (Renderer* r = renderer()) r->stop_shader();
}

// The upload comes last in the condition, so a draw refused for its shader, bitmap, size or
// renderer uploads nothing.
bool Shader::draw_textured_quad(Bitmap* bitmap, float x, float y, float width, float height) const {
    Renderer* r = renderer();
    // Written as "not greater than 0" so that a NaN size is refused too.
    if (handle() == 0 || !bitmap || !(width > 0.0f) || !(height > 0.0f) || !r || !upload_bitmap(bitmap)) return false;
    if (!r->begin_shader_2d(handle(), screen_width(), screen_height())) return false;

    const float v_top = detail::texture_rows_bottom_up(*bitmap) ? 1.0f : 0.0f;
    // The quad is built from edges, not from a size: x = 10 with width = 100 gives a right edge of
    // 110.
    const detail::TexturedQuad quad = detail::textured_quad(x, y, x + width, y + height, v_top);
    r->submit_2d(detail::PrimitiveType::TriangleFan, quad.data(), detail::textured_quad_vertices, bitmap->texture);
    // Ends with the default program, so a use() made before this draw has to be repeated for later
    // submissions.
    r->stop_shader();
    return true;
}

// An empty shader passes program id 0 on, and the renderer's answer is returned.
bool Shader::dispatch_compute(std::uint32_t groups_x, std::uint32_t groups_y, std::uint32_t groups_z) const {
    Renderer* r = renderer();
    return r && r->dispatch_compute(handle(), groups_x, groups_y, groups_z);
}

bool Shader::point_sampler_at(const char* name, unsigned unit) const {
    // Having no name counts as success, so the setters that join this step with && report the
    // result of the binding alone.
    if (name == nullptr || *name == '\0') return true;
    Renderer* r = renderer();
    return r && r->set_shader_int(handle(), name, static_cast<std::int32_t>(unit));
}

// The program is made current before the texture is bound, and stays current afterwards.
bool Shader::set_texture(unsigned unit, Bitmap* bitmap) const {
    Renderer* r = renderer();
    if (handle() == 0 || !r || !r->use_shader(handle())) return false;
    return bind_texture(unit, bitmap);
}

// Binds first: if that fails, the uniform is left untouched, but if the uniform step fails, the
// texture stays bound.
bool Shader::set_texture(const char* name, unsigned unit, Bitmap* bitmap) const {
    return set_texture(unit, bitmap) && point_sampler_at(name, unit);
}

bool Shader::set_storage_texture(unsigned unit, Bitmap* bitmap) const {
    Renderer* r = renderer();
    if (handle() == 0 || !r || !r->use_shader(handle())) return false;
    // A back end tells a unit it does not have only through the last error.
    const std::uint64_t reported = detail::reported_errors();
    r->bind_storage_texture(unit, bitmap ? bitmap->texture : 0);
    // Success means the error count did not move during the bind: 5 before and 6 after gives
    // false.
    return detail::reported_errors() == reported;
}

// As with set_texture, a false from the name step leaves the image bound to the unit.
bool Shader::set_storage_texture(const char* name, unsigned unit, Bitmap* bitmap) const {
    return set_storage_texture(unit, bitmap) && point_sampler_at(name, unit);
}

bool Shader::set_uniform(const char* name, int value) const {
    Renderer* r = renderer();
    return r && r->set_shader_int(handle(), name, value);
}

bool Shader::set_uniform(const char* name, float value) const {
    Renderer* r = renderer();
    return r && r->set_shader_float(handle(), name, value);
}

bool Shader::set_uniform(const char* name, float x, float y) const {
    Renderer* r = renderer();
    return r && r->set_shader_float2(handle(), name, x, y);
}

bool Shader::set_uniform(const char* name, int x, int y) const {
    Renderer* r = renderer();
    return r && r->set_shader_int2(handle(), name, x, y);
}

bool Shader::set_uniform(const char* name, float x, float y, float z) const {
    Renderer* r = renderer();
    return r && r->set_shader_float3(handle(), name, x, y, z);
}

// The pointer is passed on as it is, so it must refer to sixteen readable floats.
bool Shader::set_uniform_mat4(const char* name, const float* values) const {
    Renderer* r = renderer();
    return r && r->set_shader_mat4(handle(), name, values);
}

} // namespace ov
