// The OpenGL 4.3 core-profile back end. The renderer class lives in an
// anonymous namespace, so this one translation unit holds it; its sections
// are the included gl_renderer_*.inl files, in the order gl_renderer.h lists
// them with what the back end supports and leaves out.
//
// Every operation that changes state the queued 2D vertices depend on, reads
// pixels back or presents flushes the 2D batch first. Main thread only.

#include "backends/gl/gl_renderer.h"

#include "backends/gl/gl_allocation.h"
#include "backends/gl/gl_batch_tint.h"
#include "backends/gl/gl_context.h"
#include "backends/gl/gl_draw_state_3d.h"
#include "backends/gl/gl_mesh_batch.h"
#include "backends/gl/gl_program_build.h"
#include "backends/gl/gl_programs_3d.h"
#include "backends/gl/gl_quad_upload.h"
#include "backends/gl/gl_screen_target.h"
#include "backends/gl/gl_state_guards.h"
#include "backends/shared/compute_limits.h"
#include "backends/shared/screen_read_back.h"
#include "backends/shared/texel_coverage.h"
#include "core/batch_2d.h"
#include "core/display.h"
#include "core/error.h"
#include "core/renderer_records.h"
#include "core/view_2d.h"
#include "core/window_read_back.h"

#include <GL/glew.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ov::detail {
namespace {

using gl::get_integer;

// Vertices per piece of a long 2D run handed to the device on its own; whole
// triangles, line segments and sprite quads.
constexpr std::size_t flushed_run_vertices = 12288;
constexpr std::size_t flushed_run_quads = flushed_run_vertices / quad_list_vertices;
// The largest texture whose transparent texels are recorded (a bit each).
constexpr std::int64_t max_coverage_texels = 4096 * 4096;
// Texture arrays never report more layers than this, whatever the driver says.
constexpr GLint max_array_layers = 2048;
// Anisotropy asked of texture arrays (clamped to the driver's maximum).
constexpr float array_anisotropy = 16.0f;
// SDL's OpenGL and resizable window flags.
constexpr std::uint32_t gl_window_flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
constexpr int rgba_bytes = 4;

// Reverses the order of the rows of an RGBA8 image in place: GL keeps rows
// bottom up, callers hand over and receive them top down.
void flip_rows(std::uint8_t* rgba, std::int32_t width, std::int32_t height) {
    const std::size_t row_bytes = static_cast<std::size_t>(width) * rgba_bytes;
    std::vector<std::uint8_t> scratch(row_bytes, 0);
    for (std::int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom) {
        std::uint8_t* a = rgba + static_cast<std::size_t>(top) * row_bytes;
        std::uint8_t* b = rgba + static_cast<std::size_t>(bottom) * row_bytes;
        std::memcpy(scratch.data(), a, row_bytes);
        std::memcpy(a, b, row_bytes);
        std::memcpy(b, scratch.data(), row_bytes);
    }
}

struct TextureSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What begin_render_target found bound, restored by the matching end.
struct SavedTarget {
    GLint draw_framebuffer = 0;
    GLint read_framebuffer = 0;
    GLint viewport[4] = {};
    std::uint32_t resolve_framebuffer = 0; // the target id when multisampled, else 0
    std::int32_t width = 0;                // the target's size when multisampled, else 0
    std::int32_t height = 0;
};

// The multisampled side of a 3D render target; its resolve framebuffer is the
// target id.
struct MultisampleTarget {
    GLuint framebuffer = 0;
    GLuint colour_renderbuffer = 0;
    GLuint depth_renderbuffer = 0;
    std::int32_t samples = 0;
};

// A mesh: its vertex array (which records the index buffer) and buffers.
struct GLMesh {
    GLuint vertex_array = 0;
    GLuint vertex_buffer = 0;
    GLuint index_buffer = 0;
    std::uint32_t index_count = 0;
    std::uint64_t vertex_count = 0;
};

struct GLInstanceBuffer {
    GLuint buffer = 0;
    std::uint64_t capacity = 0; // in InstanceGpu records
};

class GLRenderer final : public Renderer {
public:
    GLRenderer() = default;
    ~GLRenderer() override = default;
    GLRenderer(const GLRenderer&) = delete;
    GLRenderer& operator=(const GLRenderer&) = delete;

    // Device and frames.
    void configure_window() override;
    std::uint32_t window_flags() const override;
    bool initialise(SDL_Window* window, std::string& error) override;
    bool device_refused() const override;
    void shutdown() override;
    bool resize(std::int32_t width, std::int32_t height, std::string& error) override;
    bool set_vsync(bool on) override;
    bool vsync_active() const override;
    void present() override;
    void wait_idle() override;
    bool begin_frame(std::string& error) override;
    bool end_frame(std::string& error) override;
    void* native_context() const override;

    // Textures.
    bool create_texture(const TextureDesc& desc, std::uint32_t& id) override;
    bool upload_texture(std::uint32_t id, std::int32_t width, std::int32_t height, const std::uint8_t* rgba) override;
    bool supports_compressed_format(CompressedFormat format) const override;
    bool create_texture_compressed(const CompressedTextureDesc& desc, const std::uint8_t* blocks,
                                   std::uint32_t& id) override;
    bool download_texture(std::uint32_t id, std::int32_t width, std::int32_t height, std::uint8_t* out) override;
    void destroy_texture(std::uint32_t id) override;
    std::int32_t max_texture_array_layers() const override;
    std::int32_t max_texture_size() const override;
    bool create_texture_array(const TextureArrayDesc& desc, const std::uint8_t* rgba, std::uint32_t& id) override;
    void destroy_texture_array(std::uint32_t id) override;

    // Render targets.
    bool create_render_target(std::int32_t width, std::int32_t height, std::uint32_t& texture,
                              std::uint32_t& target) override;
    void destroy_render_target(std::uint32_t texture, std::uint32_t target) override;
    bool begin_render_target(std::uint32_t target, std::int32_t width, std::int32_t height,
                             std::string& error) override;
    bool end_render_target(std::string& error) override;
    bool download_render_target(std::uint32_t target, std::int32_t width, std::int32_t height,
                                std::uint8_t* out) override;
    bool create_render_target_3d(std::int32_t width, std::int32_t height, std::int32_t& samples, std::uint32_t& texture,
                                 std::uint32_t& target) override;

    // Meshes, instance buffers and 3D draws.
    bool create_mesh(const Vertex3D* vertices, std::uint64_t vertex_count, const std::uint32_t* indices,
                     std::uint64_t index_count, std::uint32_t& id) override;
    void destroy_mesh(std::uint32_t id) override;
    bool update_mesh_vertices(std::uint32_t id, const Vertex3D* vertices, std::uint64_t count) override;
    bool draw_mesh(std::uint32_t mesh, const MeshDrawParams& params) override;
    bool create_instance_buffer(std::uint64_t capacity, std::uint32_t& id) override;
    bool update_instance_buffer(std::uint32_t id, const InstanceGpu* records, std::uint64_t count) override;
    void destroy_instance_buffer(std::uint32_t id) override;
    bool draw_mesh_instanced(std::uint32_t mesh, const MeshDrawParams& params, std::uint32_t buffer,
                             std::uint64_t count) override;
    bool draw_sky(const SkyDrawParams& params) override;
    bool clear_3d(float r, float g, float b, float a) override;
    bool warm_up_pipelines(std::int32_t samples, std::string& error) override;

    // Programs and compute.
    bool create_shader(const ShaderSource& vertex, const ShaderSource& fragment, std::uint32_t& id,
                       std::string& error) override;
    bool create_compute_shader(const ShaderSource& source, std::uint32_t& id, std::string& error) override;
    bool create_shader_module(ShaderStage stage, const ShaderSource& source, std::uint32_t& id,
                              std::string& error) override;
    void destroy_shader(std::uint32_t id) override;
    bool use_shader(std::uint32_t id) override;
    void stop_shader() override;
    bool dispatch_compute(std::uint32_t program, std::uint32_t x, std::uint32_t y, std::uint32_t z) override;
    bool set_shader_int(std::uint32_t program, const char* name, std::int32_t value) override;
    bool set_shader_float(std::uint32_t program, const char* name, float value) override;
    bool set_shader_float2(std::uint32_t program, const char* name, float x, float y) override;
    bool set_shader_int2(std::uint32_t program, const char* name, std::int32_t x, std::int32_t y) override;
    bool set_shader_float3(std::uint32_t program, const char* name, float x, float y, float z) override;
    bool set_shader_mat4(std::uint32_t program, const char* name, const float* values) override;

    // 2D batch. Every 2D call starts here: the made case stays inline.
    bool initialise_2d() override { return vertex_array_2d != 0 || create_2d_resources(); }
    void shutdown_2d() override;
    bool begin_2d(std::int32_t width, std::int32_t height) override;
    bool begin_shader_2d(std::uint32_t program, std::int32_t width, std::int32_t height) override;
    void set_premultiplied_alpha(bool on) override;
    void set_overwrite_2d(bool on) override;
    void set_blend_mode(BlendMode mode) override;
    bool clear_frame(float r, float g, float b, float a) override;
    void submit_2d(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, std::uint32_t texture) override;
    void flush_2d() override;
    Vertex2D* append_2d_triangles(std::int32_t count, std::uint32_t texture) override;
    void submit_2d_quads(const Quad2D* quads, std::int32_t count, std::uint32_t texture) override;
    void set_clip_rect_2d(const ClipRect2D& rect) override;

    // Storage buffers, texture units and barriers.
    bool create_storage_buffer(std::uint64_t bytes, std::uint32_t& id) override;
    void destroy_storage_buffer(std::uint32_t id) override;
    bool upload_storage_buffer(std::uint32_t id, std::uint64_t offset, std::uint64_t bytes, const void* data,
                               bool keep_contents) override;
    bool readback_storage_buffer(std::uint32_t id, std::uint64_t offset, std::uint64_t bytes, void* out) override;
    void bind_storage_buffer(std::uint32_t slot, std::uint32_t buffer) override;
    void bind_texture_unit(std::uint32_t unit, std::uint32_t texture) override;
    void bind_storage_texture(std::uint32_t unit, std::uint32_t texture) override;
    void storage_barrier() override;

private:
    // 3D: the mesh path (with instances when `instances` is set), the terrain
    // path, a built-in program made from its two files on first use, and the
    // deletion of every 3D object at shutdown.
    bool draw_mesh_common(std::uint32_t mesh, const MeshDrawParams& params, const GLInstanceBuffer* instances,
                          std::uint64_t count);
    // The same once the queued 2D vertices are drawn: they stay queued.
    bool draw_mesh_unqueued(std::uint32_t mesh, const MeshDrawParams& params, const GLInstanceBuffer* instances,
                            std::uint64_t count);
    // A draw of batchable features joins the gathered draws before it when
    // it can, else draws them and starts a new gathering.
    bool gather_mesh_draw(std::uint32_t mesh, const MeshDrawParams& params, std::uint32_t features);
    // Draws the gathered draws, as one instanced draw when there are several.
    void flush_gathered_meshes();
    bool draw_terrain(std::uint32_t mesh, const MeshDrawParams& params);
    bool ensure_builtin_program(GLuint& program, const char* vertex_file, const char* fragment_file);
    GLuint texture_or_white(std::uint32_t id) const;
    void shutdown_3d();
    // The offscreen screen at the window's drawable size, bound.
    void create_screen();

    // The 2D programs, vertex arrays and white texture of initialise_2d.
    bool create_2d_resources();
    // Makes the program current; a change of program draws the queued 2D
    // vertices with the old one first.
    void use_program(GLuint program);
    // The program's uniform `name` through `set(location)`, after making the
    // program current; false when it has no such uniform.
    template <typename Set>
    bool set_uniform(std::uint32_t program, const char* name, Set set);
    // The 2D projection into the program's "uProjection" and unit 0 into its
    // "uTexture" (the default program's twin gets them too), then blending on
    // with the current blend function.
    bool start_2d_program(GLuint program, std::int32_t width, std::int32_t height);
    void apply_blend_function() const;
    // What a submission's run is drawn with: its texture (0: the white one).
    RunState run_state_2d(std::uint32_t texture) const;
    void apply_clip_scissor() const;
    // Vertices uploaded whole into the 2D vertex buffer and drawn as `mode`.
    void draw_full_vertices(const Vertex2D* vertices, std::size_t count, GLenum mode);
    // A run of vertices, or of quads: compact where it can be, else as Vertex2D.
    void draw_vertex_run(const BatchRun& run, bool crop);
    void draw_quad_run(const BatchRun& run, bool crop);
    // Whether quads of the batch may be cut down to their covered texels now:
    // a default program that shades transparent black as nothing, blending
    // on, and virtual pixels that are the viewport's own.
    bool may_crop_quads() const;
    const TexelCoverage* coverage_of(std::uint32_t texture) const;
    // Whether the compact corners carry the colour for the current program.
    QuadColour quad_colour() const;
    void draw_batch_in_flushed_runs(GLenum mode, std::size_t count);
    // Any of the programs of the 2D batch.
    bool is_default_2d_program(std::uint32_t program) const;
    // While one of them is in use, makes the one the queued batch needs current.
    void pick_default_2d_program();
    void forget_texture(std::uint32_t id);
    // Moves a texture stored in the window's byte order into sized RGBA8
    // storage with the same texels, as image units need.
    void store_red_first(std::uint32_t id);
    // Enlarges the bound storage buffer `id` from `size` to `new_size` bytes,
    // keeping its contents.
    bool grow_storage_buffer(GLuint id, GLint64 size, GLint64 new_size);

    GLContext context;
    bool context_was_refused = false; // by the last initialise
    gl::ScreenTarget screen;          // drawn instead of the window, copied to it on present
    std::size_t screen_quads = 0;     // quads (or six vertices) drawn on the screen this frame

    GLuint vertex_array_2d = 0; // non-zero means the 2D resources exist
    GLuint vertex_buffer_2d = 0;
    gl::QuadUpload quad_upload;        // the batch's quads, compact
    GLuint program_2d = 0;             // texel times vertex colour, branch-free
    GLuint program_2d_normal_pass = 0; // the same, and the normal-map pass's vertices (negative alpha)
    GLuint program_2d_texel = 0;       // the texel alone, for batches of opaque white vertices
    GLuint program_2d_tint = 0;        // the texel times a uniform, for batches of one other colour
    GLint tint_location = -1;          // program_2d_tint's "uTint"
    GLuint white_texture = 0;          // stands in for texture id 0
    std::string message_2d;            // why the last 2D set-up failed

    std::unordered_map<std::uint32_t, TextureSize> textures; // level-0 sizes
    std::unordered_set<std::uint32_t> mipmapped_textures;
    // Colour textures of render targets: rendered rows sit bottom up in them.
    std::unordered_set<std::uint32_t> render_target_textures;
    // 1 x 1 textures whose last upload was the flat normal (128, 128, 255, any
    // alpha): a normal map of one of them shades like no normal map at all.
    std::unordered_set<std::uint32_t> flat_normal_textures;
    // Textures of create_texture that change only by uploads (never bound for storage).
    std::unordered_set<std::uint32_t> plain_textures;
    // Textures of create_texture stored in the window's byte order, blue first.
    std::unordered_set<std::uint32_t> window_order_textures;
    // What the last whole upload left transparent black, for textures that
    // change only by uploads (no render targets, mipmaps or storage).
    std::unordered_map<std::uint32_t, TexelCoverage> texel_coverage;
    std::vector<SavedTarget> target_stack;
    std::unordered_map<std::uint32_t, GLuint> depth_renderbuffers; // single-sample 3D targets
    std::unordered_map<std::uint32_t, MultisampleTarget> multisample_targets;

    Batch2D batch;              // grows without writing: append_2d_triangles' callers fill it
    VertexBatch expanded_quads; // a run of quads as triangles, where it cannot go compact
    bool premultiplied_alpha = false;
    bool overwrite_2d = false; // the 2D batch draws with blending off
    BlendMode blend_mode = BlendMode::Alpha;
    std::uint32_t current_program = 0;
    ClipRect2D clip;
    std::int32_t logical_width = -1; // size of the last 2D projection; -1 forces the next
    std::int32_t logical_height = -1;
    float projection_offset_x = -1.0f;
    float projection_offset_y = -1.0f;

    std::unordered_map<std::uint32_t, GLMesh> meshes;
    std::uint32_t next_mesh_id = 1;
    gl::ProgramVariants3D mesh_programs{"mesh3d.vert", "mesh3d.frag"};
    gl::ProgramVariants3D instanced_mesh_programs{"mesh3d_instanced.vert", "mesh3d.frag"};
    std::unordered_map<std::uint32_t, GLInstanceBuffer> instance_buffers;
    // Mesh draws gathered but not yet drawn: every other operation draws them
    // first (through flush_2d), so the order of drawing stays as submitted.
    struct GatheredMeshes {
        std::uint32_t mesh = 0; // 0: nothing gathered
        MeshDrawParams first;
        std::vector<InstanceGpu> instances;
    };
    GatheredMeshes gathered;
    GLInstanceBuffer gathered_instances; // the stream their instances are drawn from
    std::uint32_t next_instance_buffer_id = 1;
    gl::ProgramVariants3D terrain_programs{"terrain.vert", "terrain.frag"};
    static constexpr const char* sky_vertex_file = "sky.vert";
    static constexpr const char* sky_fragment_file = "sky.frag";
    GLuint sky_program = 0;
    GLuint sky_vertex_array = 0;

    friend struct ov::detail::GLRendererProbe;
};

#include "backends/gl/gl_renderer_device.inl"
#include "backends/gl/gl_renderer_textures.inl"
#include "backends/gl/gl_renderer_targets.inl"
#include "backends/gl/gl_renderer_2d.inl"
#include "backends/gl/gl_renderer_programs.inl"
#include "backends/gl/gl_renderer_storage.inl"
#include "backends/gl/gl_renderer_3d.inl"
#include "backends/gl/gl_renderer_sky.inl"

} // namespace

std::unique_ptr<Renderer> create_gl_renderer() {
    return std::make_unique<GLRenderer>();
}

std::uint32_t GLRendererProbe::current_program(const Renderer& renderer) {
    const auto* gl = dynamic_cast<const GLRenderer*>(&renderer);
    return gl != nullptr ? gl->current_program : 0;
}

} // namespace ov::detail
