// ov::Bloom: its programs, parameters and targets, and the ten quad draws of
// one apply.

#include "scene3d/graphics_fx_bloom.h"

#include "core/display.h"
#include "core/glsl_file.h"
#include "core/renderer.h"
#include "draw2d/gl2d.h"
#include "scene3d/graphics_fx_bloom_stages.h"

#include <algorithm>
#include <utility>

namespace ov {
namespace {

// Back ends that run the bloom's GLSL programs as written (OpenGL, and
// Direct3D 12 through its translation to HLSL) draw the glow at these
// fractions of the stored radius and intensity, so that the same settings
// look alike with the bloom programs of Vulkan's own.
constexpr float glsl_radius_factor = 0.45f;
constexpr float glsl_intensity_factor = 0.12f;

constexpr int blur_rounds_per_apply = 4;
constexpr int source_unit = 0;
constexpr int glow_unit = 1;
constexpr int premultiplied_on = 1;
constexpr float full_opacity = 1.0f;

// A pass into `target`: bound and cleared to transparent black, drawn by
// `draw`, then unbound. False, with nothing drawn, when the target cannot be
// bound, so the render-target stack stays balanced. Every pass's quad covers
// its whole target and writes premultiplied colour (the bright pass's is
// opaque), which blending onto transparent black leaves as it is: the quad
// is written over the cleared pixels instead, which spares a software
// rasteriser reading them back.
template <typename Draw>
bool pass_into(Bitmap* target, Draw draw) {
    if (!begin_render_target(target)) return false;
    clear_render_target(Colour{});
    detail::Renderer* renderer = detail::active_renderer();
    if (renderer) renderer->set_overwrite_2d(true);
    draw();
    end_render_target();
    if (renderer) renderer->set_overwrite_2d(false);
    return true;
}

void set_projection(const Shader& program, int width, int height) {
    float matrix[detail::ortho_matrix_floats];
    detail::gl2d_ortho_matrix(width, height, matrix);
    program.set_uniform_mat4("uProjection", matrix);
}

} // namespace

Bloom::~Bloom() {
    shutdown();
}

Bloom::Bloom(Bloom&& other) noexcept
    : bright_(std::move(other.bright_)), blur_(std::move(other.blur_)), composite_(std::move(other.composite_)),
      unreadable_(std::move(other.unreadable_)), threshold_(other.threshold_), intensity_(other.intensity_),
      radius_(other.radius_), downsample_(other.downsample_), first_(std::exchange(other.first_, nullptr)),
      second_(std::exchange(other.second_, nullptr)) {}

Bloom& Bloom::operator=(Bloom&& other) noexcept {
    if (this != &other) {
        shutdown();
        bright_ = std::move(other.bright_);
        blur_ = std::move(other.blur_);
        composite_ = std::move(other.composite_);
        unreadable_ = std::move(other.unreadable_);
        threshold_ = other.threshold_;
        intensity_ = other.intensity_;
        radius_ = other.radius_;
        downsample_ = other.downsample_;
        first_ = std::exchange(other.first_, nullptr);
        second_ = std::exchange(other.second_, nullptr);
    }
    return *this;
}

bool Bloom::initialise() {
    if (is_valid()) return true;
    unreadable_.clear();
    constexpr const char* vertex_file = "fullscreen.vert";
    const std::string vertex = detail::load_glsl_shader(vertex_file);
    if (vertex.empty()) {
        unreadable_ = detail::unreadable_glsl_shader(vertex_file);
        return false;
    }
    return load_pass(bright_, vertex, "bright_pass.frag", "bloom-bright") &&
           load_pass(blur_, vertex, "blur.frag", "bloom-blur") &&
           load_pass(composite_, vertex, "composite.frag", "bloom-composite");
}

bool Bloom::load_pass(Shader& pass, const std::string& vertex, const char* file, const char* name) {
    // An unread file still goes over as empty text: a back end with its own
    // program of that name needs no text.
    const std::string fragment = detail::load_glsl_shader(file);
    if (pass.load(vertex, fragment, name)) return true;
    if (fragment.empty()) unreadable_ = detail::unreadable_glsl_shader(file);
    return false;
}

void Bloom::shutdown() {
    unreadable_.clear();
    bright_.reset();
    blur_.reset();
    composite_.reset();
    destroy_targets();
}

bool Bloom::is_valid() const {
    return bright_.is_valid() && blur_.is_valid() && composite_.is_valid();
}

const std::string& Bloom::error() const {
    if (!unreadable_.empty()) return unreadable_;
    if (!bright_.is_valid()) return bright_.error();
    if (!blur_.is_valid()) return blur_.error();
    return composite_.error();
}

void Bloom::set_threshold(float threshold) {
    threshold_ = std::clamp(threshold, 0.0f, 1.0f);
}

void Bloom::set_intensity(float intensity) {
    intensity_ = std::max(intensity, 0.0f);
}

void Bloom::set_radius(float radius) {
    radius_ = std::max(radius, 0.0f);
}

void Bloom::set_downsample(int downsample) {
    downsample_ = std::max(downsample, 1);
}

void Bloom::destroy_targets() const {
    destroy_bitmap(first_);
    destroy_bitmap(second_);
    first_ = nullptr;
    second_ = nullptr;
}

bool Bloom::ensure_targets(int width, int height) const {
    if (first_ && second_ && first_->width == width && first_->height == height) return true;
    destroy_targets();
    first_ = create_render_target(width, height);
    second_ = create_render_target(width, height);
    return first_ && second_;
}

void Bloom::apply(Bitmap* source, int x, int y, int width, int height) const {
    detail::BloomFrame frame;
    if (!detail::BloomStages::prepare(*this, source, x, y, width, height, frame)) return;
    if (detail::BloomStages::bright_pass(*this, frame) && detail::BloomStages::blur_rounds(*this, frame)) {
        detail::BloomStages::composite(*this, frame);
    }
    // Back to the default program, whether or not every pass ran.
    Shader::stop();
}

namespace detail {

bool BloomStages::prepare(const Bloom& bloom, Bitmap* source, int x, int y, int width, int height, BloomFrame& frame) {
    if (!source || !bloom.is_valid() || !upload_bitmap(source)) return false;
    if (width <= 0) width = screen_width();
    if (height <= 0) height = screen_height();
    if (width <= 0 || height <= 0) return false;

    const bool gl = graphics_backend() == GraphicsBackend::OpenGL;
    const bool programs_as_written = graphics_backend() != GraphicsBackend::Vulkan;
    frame.source = source;
    frame.x = x;
    frame.y = y;
    frame.width = width;
    frame.height = height;
    frame.target_width = std::max(1, width / bloom.downsample_);
    frame.target_height = std::max(1, height / bloom.downsample_);
    frame.radius = programs_as_written ? bloom.radius_ * glsl_radius_factor : bloom.radius_;
    frame.intensity = programs_as_written ? bloom.intensity_ * glsl_intensity_factor : bloom.intensity_;
    frame.flip_into_target = gl;
    frame.flip_source = texture_rows_bottom_up(*source);
    return bloom.ensure_targets(frame.target_width, frame.target_height);
}

// No pass calls use(): setting a program's uniforms makes it the one that
// draws the 2D submissions that follow.

bool BloomStages::bright_pass(const Bloom& bloom, const BloomFrame& frame) {
    return pass_into(bloom.first_, [&] {
        bloom.bright_.set_uniform("source", source_unit);
        bloom.bright_.set_uniform("threshold", bloom.threshold_);
        set_projection(bloom.bright_, frame.target_width, frame.target_height);
        submit_fullscreen_quad(0, 0, frame.target_width, frame.target_height, frame.source->texture,
                               frame.flip_into_target, false);
    });
}

bool BloomStages::blur_rounds(const Bloom& bloom, const BloomFrame& frame) {
    const Shader& blur = bloom.blur_;
    const int tw = frame.target_width;
    const int th = frame.target_height;
    // Each pass mirrors its input vertically (target rows are read as drawn),
    // so after the even number of passes the glow is oriented as the source.
    for (int round = 0; round < blur_rounds_per_apply; ++round) {
        const bool horizontal = pass_into(bloom.second_, [&] {
            blur.set_uniform("source", source_unit);
            blur.set_uniform("premultipliedSource", premultiplied_on);
            blur.set_uniform("premultipliedOutput", premultiplied_on);
            blur.set_uniform("opacity", full_opacity);
            blur.set_uniform("texel", 1.0f / static_cast<float>(tw), 1.0f / static_cast<float>(th));
            blur.set_uniform("radius", frame.radius);
            blur.set_uniform("direction", 1.0f, 0.0f);
            set_projection(blur, tw, th);
            submit_fullscreen_quad(0, 0, tw, th, bloom.first_->texture, false, true);
        });
        if (!horizontal) return false;
        const bool vertical = pass_into(bloom.first_, [&] {
            blur.set_uniform("direction", 0.0f, 1.0f);
            submit_fullscreen_quad(0, 0, tw, th, bloom.second_->texture, false, true);
        });
        if (!vertical) return false;
    }
    return true;
}

void BloomStages::composite(const Bloom& bloom, const BloomFrame& frame) {
    const Shader& composite = bloom.composite_;
    composite.set_uniform("intensity", frame.intensity);
    if (Renderer* r = active_renderer()) r->bind_texture_unit(glow_unit, bloom.first_->texture);
    composite.set_uniform("bloomTex", glow_unit);
    composite.set_uniform("source", source_unit);
    set_projection(composite, screen_width(), screen_height());
    submit_fullscreen_quad(frame.x, frame.y, frame.width, frame.height, frame.source->texture, frame.flip_source, true);
}

} // namespace detail
} // namespace ov
