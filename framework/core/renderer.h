#pragma once
// The abstract render back end and the small records that cross it.
//
// Exactly one Renderer exists while a display is open; the display owns it and
// every other module reaches it through ov::detail::active_renderer(). Every
// operation is main-thread only. Resources are named by u32 ids handed out by
// the back end, each kind in its own number space; 0 is never a valid id.
//
// Operations with a body here are optional: the body reports the feature as
// missing (false, 0, null) or does nothing, and the front end treats that as
// "not supported by the active graphics backend". Operations without a body
// must be implemented by every back end.
//
// `std::string& error` arguments are out-parameters the caller passes empty; a
// back end may put one sentence into them on failure.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;

namespace ov {

enum class GraphicsBackend : int; // defined in core/display.h

// Mesh vertex; defined with the other 3D draw records (core/renderer_records.h).
struct Vertex3D;

// How the following 2D vertices blend with what is already drawn.
enum class BlendMode : std::uint32_t {
    Alpha = 0,         // source alpha (one when premultiplied alpha is set), one minus source alpha
    Additive = 1,      // one, one
    Multiply = 2,      // destination colour, one minus source alpha
    Screen = 3,        // one, one minus source colour
    Premultiplied = 4, // one, one minus source alpha
};

namespace detail {

class VulkanContext;
struct InstanceGpu;
struct MeshDrawParams;
struct SkyDrawParams;

// An enum class so that a bare number never silently picks a primitive.
enum class PrimitiveType : std::uint32_t {
    Points = 0,
    Lines = 1,
    LineLoop = 2,
    Triangles = 3,
    TriangleFan = 4,
};

// Linear filters; any other value samples the nearest texel.
enum class TextureFilter : std::uint32_t {
    Nearest = 0,
    Linear = 1,
};

enum class CompressedFormat : std::uint32_t {
    BC1 = 0,
    BC3 = 1,
    BC7 = 2,
};

enum class ShaderStage : std::uint32_t {
    Vertex = 0,
    Fragment = 1,
    Compute = 2,
};

enum class ShaderSourceKind : std::uint32_t {
    GlslText = 0,
    SpirvWords = 1,
};

// The unit of every 2D submission; a GPU vertex format (attributes 0, 1, 2).
struct Vertex2D {
    float x = 0.0f, y = 0.0f;                     // virtual-screen pixels, origin top left, y down
    float u = 0.0f, v = 0.0f;                     // texture coordinate; v = 0 is the bitmap's top row
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f; // colour, 0..1
};
static_assert(sizeof(Vertex2D) == 32, "Vertex2D is a 32-byte GPU vertex format");

// A 2D quad as sprites hand it over: four corners in drawing order, whose
// triangles are corners (0, 1, 2) and (0, 2, 3), all in one colour. As
// Vertex2D each corner is {x, y, u, v, r, g, b, a}.
struct Quad2D {
    struct Corner {
        float x = 0.0f, y = 0.0f; // virtual-screen pixels
        float u = 0.0f, v = 0.0f; // texture coordinate
    };
    std::array<Corner, 4> corners;
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
};
static_assert(sizeof(Quad2D) == 80, "Quad2D is four corners and one colour of floats");

// The most quads one submission takes: their triangle lists (6 vertices a
// quad) still count in a signed 32-bit int.
inline constexpr std::int32_t max_quads_per_submission = 357913941;

// The 2D scissor in virtual-screen pixels; back ends scale it to the viewport
// and add the screen offset.
struct ClipRect2D {
    bool enabled = false;
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
};

struct TextureDesc {
    std::int32_t width = 0;
    std::int32_t height = 0;
    TextureFilter filter = TextureFilter::Nearest;
    bool render_target = false; // may also be bound as a render target
    float anisotropy = 1.0f;    // 1 means off
    bool mipmaps = false;       // keep a full mip chain, regenerated after uploads
    bool glyphs = false;        // holds text: white glyphs whose alpha the vertex colour tints
};

// The blocks of all levels lie back to back, level 0 first; level l is
// max(1, width >> l) x max(1, height >> l) pixels in 4 x 4 blocks (at least one
// each way), rows top down, 8 bytes a block for BC1 and 16 for BC3 and BC7.
struct CompressedTextureDesc {
    std::int32_t width = 0;
    std::int32_t height = 0;
    CompressedFormat format = CompressedFormat::BC1;
    std::int32_t mip_count = 1;
    TextureFilter filter = TextureFilter::Nearest;
    float anisotropy = 1.0f;
};

// RGBA8 pixels level after level, each level holding all its layers in turn.
struct TextureArrayDesc {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t layers = 0;
    std::int32_t mip_count = 1;
};

struct ShaderUniformLayout {
    std::string name;
    std::uint32_t offset = 0; // bytes inside the shader's uniform block
    std::uint32_t size = 0;   // bytes
};

// One shader stage handed to the shader-creating operations.
struct ShaderSource {
    ShaderSourceKind kind = ShaderSourceKind::GlslText;
    std::string text;                  // GLSL source (GlslText)
    std::vector<std::uint32_t> words;  // SPIR-V module (SpirvWords)
    std::string name;                  // built-in effect name or the user's shader name
    std::vector<std::string> samplers; // sampler uniform names in binding order
    std::vector<ShaderUniformLayout> uniforms;
};

// Largest texture side a back end reports unless it knows better.
inline constexpr std::int32_t default_max_texture_size = 16384;
// Every device of every back end takes textures this large (OpenGL 3.3's least
// GL_MAX_TEXTURE_SIZE; Vulkan and Direct3D 12 promise more).
inline constexpr std::int32_t guaranteed_texture_size = 1024;

class Renderer {
public:
    virtual ~Renderer() = default;

    // Window and device.
    virtual void configure_window() = 0; // before the window exists
    virtual std::uint32_t window_flags() const = 0;
    virtual bool initialise(SDL_Window* window, std::string& error) = 0;
    virtual void shutdown() = 0; // also after a failed initialise
    // After a failed initialise: whether the API refused the device (for
    // Vulkan also the instance), rather than a file the start-up reads.
    virtual bool device_refused() const { return false; }
    virtual bool resize(std::int32_t width, std::int32_t height, std::string& error) = 0;

    virtual bool set_vsync(bool on) = 0;
    virtual bool vsync_active() const { return false; }

    virtual void present() = 0;
    virtual void wait_idle() {}

    // Explicit frame control; the front end never calls these.
    virtual bool begin_frame(std::string& error) = 0;
    virtual bool end_frame(std::string& error) = 0;

    virtual void* native_context() const = 0;
    virtual VulkanContext* vulkan_context() { return nullptr; }

    virtual bool gui_backend_init() { return false; }
    virtual void gui_backend_new_frame() {}
    virtual void gui_backend_render() {}
    virtual void gui_backend_shutdown() {}

    // Textures.
    virtual bool create_texture(const TextureDesc& desc, std::uint32_t& id) = 0;
    virtual bool upload_texture(std::uint32_t id, std::int32_t width, std::int32_t height,
                                const std::uint8_t* rgba) = 0;
    virtual bool supports_compressed_format(CompressedFormat) const { return false; }
    virtual bool create_texture_compressed(const CompressedTextureDesc&, const std::uint8_t*, std::uint32_t& id) {
        id = 0;
        return false;
    }
    virtual bool download_texture(std::uint32_t id, std::int32_t width, std::int32_t height, std::uint8_t* out) = 0;
    virtual void destroy_texture(std::uint32_t id) = 0;

    virtual std::int32_t max_texture_array_layers() const { return 0; }
    virtual std::int32_t max_texture_size() const { return default_max_texture_size; }
    virtual bool create_texture_array(const TextureArrayDesc&, const std::uint8_t*, std::uint32_t&) { return false; }
    virtual void destroy_texture_array(std::uint32_t) {}

    // Render targets.
    virtual bool create_render_target(std::int32_t width, std::int32_t height, std::uint32_t& texture,
                                      std::uint32_t& target) = 0;
    virtual void destroy_render_target(std::uint32_t texture, std::uint32_t target) = 0;
    virtual bool begin_render_target(std::uint32_t target, std::int32_t width, std::int32_t height,
                                     std::string& error) = 0;
    virtual bool end_render_target(std::string& error) = 0;
    virtual bool download_render_target(std::uint32_t target, std::int32_t width, std::int32_t height,
                                        std::uint8_t* out) = 0;
    // `samples` carries the requested count in and the obtained count out.
    virtual bool create_render_target_3d(std::int32_t, std::int32_t, std::int32_t& /*samples*/,
                                         std::uint32_t& /*texture*/, std::uint32_t& /*target*/) {
        return false;
    }

    // Meshes, instance buffers and 3D draws.
    virtual bool create_mesh(const Vertex3D*, std::uint64_t /*vertex_count*/, const std::uint32_t*,
                             std::uint64_t /*index_count*/, std::uint32_t& /*id*/) {
        return false;
    }
    virtual void destroy_mesh(std::uint32_t) {}
    virtual bool update_mesh_vertices(std::uint32_t, const Vertex3D*, std::uint64_t) { return false; }
    virtual bool draw_mesh(std::uint32_t, const MeshDrawParams&) { return false; }
    virtual bool create_instance_buffer(std::uint64_t /*capacity*/, std::uint32_t& /*id*/) { return false; }
    virtual bool update_instance_buffer(std::uint32_t, const InstanceGpu*, std::uint64_t) { return false; }
    virtual void destroy_instance_buffer(std::uint32_t) {}
    virtual bool draw_mesh_instanced(std::uint32_t /*mesh*/, const MeshDrawParams&, std::uint32_t /*buffer*/,
                                     std::uint64_t /*count*/) {
        return false;
    }
    virtual bool draw_sky(const SkyDrawParams&) { return false; }
    virtual bool clear_3d(float, float, float, float) { return false; }
    // Prepares the 3D programs for a sample count ahead of the first draw;
    // false, with the reason (a built-in program's unreadable file, named by
    // its path), when they cannot be made.
    virtual bool warm_up_pipelines(std::int32_t /*samples*/, std::string& /*error*/) { return true; }
    virtual std::uint64_t pipelines_created() const { return 0; }
    virtual bool supports_parallel_recording() const { return false; }

    // Shader programs and compute.
    virtual bool create_shader(const ShaderSource& vertex, const ShaderSource& fragment, std::uint32_t& id,
                               std::string& error) = 0;
    virtual bool create_compute_shader(const ShaderSource& source, std::uint32_t& id, std::string& error) = 0;
    virtual bool create_shader_module(ShaderStage stage, const ShaderSource& source, std::uint32_t& id,
                                      std::string& error) = 0;
    virtual void destroy_shader(std::uint32_t id) = 0;
    // Makes the program current; later 2D vertices draw with it until
    // stop_shader, begin_2d or another program.
    virtual bool use_shader(std::uint32_t id) = 0;
    virtual void stop_shader() = 0;
    virtual bool dispatch_compute(std::uint32_t program, std::uint32_t x, std::uint32_t y, std::uint32_t z) = 0;
    // Each setter makes the program current as use_shader does.
    virtual bool set_shader_int(std::uint32_t program, const char* name, std::int32_t value) = 0;
    virtual bool set_shader_float(std::uint32_t program, const char* name, float value) = 0;
    virtual bool set_shader_float2(std::uint32_t program, const char* name, float x, float y) = 0;
    virtual bool set_shader_int2(std::uint32_t program, const char* name, std::int32_t x, std::int32_t y) = 0;
    virtual bool set_shader_float3(std::uint32_t program, const char* name, float x, float y, float z) = 0;
    // 16 values, column-major.
    virtual bool set_shader_mat4(std::uint32_t program, const char* name, const float* values) = 0;

    // 2D batching.
    virtual bool initialise_2d() = 0;
    virtual void shutdown_2d() = 0;
    virtual bool begin_2d(std::int32_t width, std::int32_t height) = 0;
    virtual bool begin_shader_2d(std::uint32_t program, std::int32_t width, std::int32_t height) = 0;
    virtual void set_premultiplied_alpha(bool on) = 0;
    virtual void set_blend_mode(BlendMode mode) = 0;
    // While on, the following 2D vertices are written over the target instead
    // of blended with it. Only for draws whose pixels blending would leave the
    // same (a quad over a whole target just cleared to transparent black, in
    // premultiplied alpha), so a back end may ignore it; a software rasteriser
    // saves reading every pixel back.
    virtual void set_overwrite_2d(bool /*on*/) {}
    virtual bool clear_frame(float r, float g, float b, float a) = 0;
    // Texture 0 draws untextured colour.
    virtual void submit_2d(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, std::uint32_t texture) = 0;
    virtual void flush_2d() {}
    // Room for `count` triangle-list vertices at the end of the 2D batch,
    // queued (and flushing what is queued first) exactly as submit_2d would
    // queue `count` triangle vertices of `texture`; the caller writes every
    // one of them before its next call to the renderer. Saves building the
    // vertices elsewhere and copying them in. Null when the back end has no
    // such room or the 2D resources cannot be made: submit_2d then.
    virtual Vertex2D* append_2d_triangles(std::int32_t /*count*/, std::uint32_t /*texture*/) { return nullptr; }
    // `count` quads of `texture`, queued as submit_2d would queue their
    // triangle list: 6 count vertices, each quad's corners (0, 1, 2) then
    // (0, 2, 3). Nothing for null quads or a count below 1 or above
    // max_quads_per_submission. The body writes that list into
    // append_2d_triangles' room, else submits it; a back end may keep the
    // quads as they are.
    virtual void submit_2d_quads(const Quad2D* quads, std::int32_t count, std::uint32_t texture);
    virtual void set_clip_rect_2d(const ClipRect2D&) {}

    // Storage buffers, texture units and barriers.
    virtual bool create_storage_buffer(std::uint64_t bytes, std::uint32_t& id) = 0;
    virtual void destroy_storage_buffer(std::uint32_t id) = 0;
    // Writes `bytes` of data at byte `offset`, enlarging the buffer when the
    // range runs past its end and never shrinking it. With null data and
    // `keep_contents` set, does nothing and succeeds.
    virtual bool upload_storage_buffer(std::uint32_t id, std::uint64_t offset, std::uint64_t bytes, const void* data,
                                       bool keep_contents) = 0;
    virtual bool readback_storage_buffer(std::uint32_t id, std::uint64_t offset, std::uint64_t bytes, void* out) = 0;
    virtual void bind_storage_buffer(std::uint32_t slot, std::uint32_t buffer) = 0;
    virtual void bind_texture_unit(std::uint32_t unit, std::uint32_t texture) = 0;
    virtual void bind_storage_texture(std::uint32_t unit, std::uint32_t texture) = 0;
    virtual void storage_barrier() = 0;
};

// Appends `count` vertices to `out` as a point, line or triangle list: line
// loops become line lists and fans triangle lists; `list_type` reports the
// list's type. Null or empty input, and unknown types, change nothing.
// Keeps no state; any thread.
void append_decomposed_vertices(PrimitiveType type, const Vertex2D* vertices, int count, PrimitiveType& list_type,
                                std::vector<Vertex2D>& out);

// Neither side of a width x height texture passes the renderer's maximum, so
// the back end may be asked for it. Sides every device takes are answered
// without asking the renderer. Main thread.
bool texture_fits(const Renderer& renderer, std::int32_t width, std::int32_t height);

// Levels of a full mip chain down to 1 x 1, the top level included: 1 for a
// 1 x 1 image or a non-positive size. Keeps no state; any thread.
int full_mip_chain_levels(int width, int height);

// The RGBA8 mip levels below a width x height RGBA8 image, level 1 first, back
// to back, rows top down. Empty for null pixels, non-positive sizes or a 1 x 1
// image. Keeps no state; any thread.
std::vector<std::uint8_t> build_mip_chain(const std::uint8_t* rgba, int width, int height);

// A newly constructed renderer for the back end (no device work yet), or null
// when that back end has no implementation. Main thread.
std::unique_ptr<Renderer> create_renderer(GraphicsBackend backend);

} // namespace detail
} // namespace ov
