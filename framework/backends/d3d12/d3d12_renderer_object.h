#pragma once
// The Direct3D 12 renderer class, its sections' objects and the tests' probe.
// Only the back end's own files and its tests include this; everyone else
// knows the renderer through core/renderer.h and create_d3d12_renderer. The
// sections are the d3d12_renderer_*.cpp files, in the order of the OpenGL
// and Vulkan back ends; d3d12_renderer.h lists them with what the back end
// supports and leaves out.
//
// Every operation is main-thread only.

#include "backends/d3d12/d3d12_com.h"
#include "backends/d3d12/d3d12_context.h"
#include "backends/d3d12/d3d12_list_pool.h"
#include "backends/d3d12/d3d12_mesh_pipelines.h"
#include "backends/d3d12/d3d12_mesh_record.h"
#include "backends/d3d12/d3d12_pipeline_cache.h"
#include "backends/d3d12/d3d12_resources.h"
#include "backends/d3d12/d3d12_user_programs.h"
#include "backends/d3d12/d3d12_vertex_ring.h"
#include "core/batch_2d.h"
#include "core/renderer.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace ov::detail {

// Shader-visible CBV/SRV/UAV heap: the persistent texture views, then the
// transient descriptors of the current frame.
inline constexpr std::uint32_t transient_srv_slots = 8192;
inline constexpr std::uint32_t shader_heap_descriptors = persistent_srv_slots + transient_srv_slots;
// Shader-visible sampler heap: the cached samplers, then the frame's own.
inline constexpr std::uint32_t transient_sampler_slots = 1024;
inline constexpr std::uint32_t sampler_heap_descriptors = cached_sampler_slots + transient_sampler_slots;
// Per-frame constant ring, bytes.
inline constexpr std::uint64_t constant_ring_bytes = 4u * 1024u * 1024u;
// Binding arrays read by user programs.
inline constexpr std::size_t storage_buffer_binding_count = 16;
inline constexpr std::size_t texture_unit_count = 32;
inline constexpr std::size_t storage_image_unit_count = 8;

// A bump allocator over one shader-visible region, restarted whenever a new
// frame has begun since it was last used.
struct TransientCursor {
    std::uint32_t next = 0;
    std::uint64_t frame_serial = 0;
};

// The per-frame constant buffer: an upload-heap buffer mapped for its life.
struct ConstantRing {
    ComPtr<ID3D12Resource> buffer;
    std::uint8_t* mapped = nullptr;
    std::uint64_t offset = 0;
    std::uint64_t frame_serial = 0;
};

// The picture of the last frame this renderer presented, copied out of the
// back buffer before Present: a flip-discard swap chain keeps no presented
// contents, so this copy is what reads of the screen return between frames.
struct KeptFrame {
    ComPtr<ID3D12Resource> buffer; // read-back heap, one row of `footprint` per picture row
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    bool valid = false; // a picture was copied since the buffer was (re)made
};

// Textures a program writes as storage images, with the state to return them
// to once the work is recorded.
struct ImageRestore {
    std::uint32_t texture = 0;
    ComPtr<ID3D12Resource> resource;
    D3D12_RESOURCE_STATES prior_state = D3D12_RESOURCE_STATE_COMMON;
};

// Each section's objects, in the order of the sections. A section releases
// its objects by replacing its struct with a new one.

// Device and frames: the descriptor heaps every section writes views into,
// their per-frame regions, the constant ring, what the open frame may still
// use until its present, and the picture of the last present.
struct D3D12DeviceObjects {
    ComPtr<ID3D12DescriptorHeap> shader_heap;  // shader-visible CBV/SRV/UAV, shader_heap_descriptors
    ComPtr<ID3D12DescriptorHeap> sampler_heap; // shader-visible, sampler_heap_descriptors
    ComPtr<ID3D12DescriptorHeap> cpu_srv_heap;
    ComPtr<ID3D12DescriptorHeap> cpu_sampler_heap;
    std::uint32_t srv_increment = 0;
    std::uint32_t sampler_increment = 0;
    TransientCursor transient_descriptors;
    TransientCursor transient_samplers;
    ConstantRing constant_ring;
    std::vector<ComPtr<IUnknown>> retired_objects;
    std::vector<Texture> retired_textures;
    KeptFrame kept_frame;
};

struct D3D12TextureObjects {
    std::unordered_map<std::uint32_t, Texture> table;
    std::uint32_t next_id = 1;
    std::vector<std::uint32_t> free_srv_slots;
    std::uint32_t srv_slots_used = 0;
    std::unordered_map<std::uint32_t, std::uint32_t> sampler_cache; // sampler key -> slot
};

struct D3D12TargetObjects {
    ComPtr<ID3D12DescriptorHeap> rtv_heap;
    ComPtr<ID3D12DescriptorHeap> dsv_heap;
    std::uint32_t rtv_increment = 0;
    std::uint32_t dsv_increment = 0;
    std::vector<std::uint32_t> free_rtv_slots;
    std::vector<std::uint32_t> free_dsv_slots;
    std::uint32_t rtv_slots_used = 0;
    std::uint32_t dsv_slots_used = 0;
    std::unordered_map<std::uint32_t, RenderTarget> table;
    std::uint32_t next_id = 1;
    std::vector<std::uint32_t> stack; // the targets an active one was begun inside
    std::uint32_t active = 0;         // 0: the back buffer
};

// What initialise_2d makes and shutdown_2d releases.
struct D3D12Objects2D {
    ComPtr<ID3D12RootSignature> root_signature;
    ComPtr<ID3DBlob> vertex_shader;
    ComPtr<ID3DBlob> pixel_shader;
    DefaultPipelines pipelines;
    VertexRing vertex_ring;
    std::uint32_t white_texture = 0;
    Batch2D batch;
    bool ready = false;
    bool shutdown_pending = false; // shutdown_2d came while a frame was open
};

// How 2D drawing is set up, kept across shutdown_2d.
struct D3D12Settings2D {
    std::array<float, 16> projection{}; // column by column
    ClipRect2D clip;
    std::int32_t width_2d = 0;
    std::int32_t height_2d = 0;
    BlendMode blend_mode = BlendMode::Alpha;
    bool premultiplied_alpha = false;
};

struct D3D12ProgramObjects {
    std::unordered_map<std::uint32_t, ShaderProgram> table;
    std::uint32_t next_id = 1; // graphics and compute programs
    std::uint32_t current = 0; // the program 2D batches draw with, 0 for the default pipelines
    std::vector<ImageRestore> image_restores;
};

struct D3D12StorageObjects {
    std::unordered_map<std::uint32_t, StorageBuffer> buffers;
    std::uint32_t next_id = 1;
    std::array<std::uint32_t, storage_buffer_binding_count> buffer_bindings{};
    std::array<std::uint32_t, texture_unit_count> texture_units{};
    std::array<std::uint32_t, storage_image_unit_count> image_units{};
};

struct D3D12Objects3D {
    std::unordered_map<std::uint32_t, Mesh> meshes;
    std::uint32_t next_mesh_id = 1;
    std::unordered_map<std::uint32_t, D3D12InstanceBuffer> instance_buffers;
    std::uint32_t next_instance_buffer_id = 1;
    ComPtr<ID3D12RootSignature> root_signature;
    ComPtr<ID3DBlob> vertex_shader;
    ComPtr<ID3DBlob> instanced_vertex_shader;
    std::string pixel_source; // mesh3d.frag.hlsl with its includes expanded
    // The pixel shader compiled for each set of shading features in use.
    std::map<std::uint32_t, ComPtr<ID3DBlob>> pixel_shaders;
    MeshPipelines pipelines;
    std::vector<MeshDrawRecord> queued_draws;
    std::uint64_t direct_draws = 0; // recorded directly since the last flush or begin_frame
    RecordingListPool recording_lists;
};

struct D3D12SkyObjects {
    ComPtr<ID3D12RootSignature> root_signature;
    ComPtr<ID3DBlob> vertex_shader;
    ComPtr<ID3DBlob> pixel_shader;
    SkyPipelines pipelines;
};

struct D3D12GuiObjects {
    ComPtr<ID3D12DescriptorHeap> heap; // shader-visible, gui_heap_descriptors
    std::uint32_t increment = 0;
    std::vector<std::uint32_t> free_slots; // a stack: the last entry is handed out next
    D3D12_CPU_DESCRIPTOR_HANDLE font_cpu{};
    bool ready = false;
};

class D3D12Renderer final : public Renderer {
public:
    D3D12Renderer() = default;
    ~D3D12Renderer() override = default;
    D3D12Renderer(const D3D12Renderer&) = delete;
    D3D12Renderer& operator=(const D3D12Renderer&) = delete;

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
#if OV_D3D12_GUI
    // The GUI's rendering backend with its own descriptor heap.
    bool gui_backend_init() override;
    void gui_backend_new_frame() override;
    void gui_backend_render() override;
    void gui_backend_shutdown() override;
#endif

    // Textures.
    bool create_texture(const TextureDesc& desc, std::uint32_t& id) override;
    bool upload_texture(std::uint32_t id, std::int32_t width, std::int32_t height, const std::uint8_t* rgba) override;
    bool supports_compressed_format(CompressedFormat format) const override;
    bool create_texture_compressed(const CompressedTextureDesc& desc, const std::uint8_t* blocks,
                                   std::uint32_t& id) override;
    bool download_texture(std::uint32_t id, std::int32_t width, std::int32_t height, std::uint8_t* out) override;
    void destroy_texture(std::uint32_t id) override;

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

    // Meshes, instance buffers and 3D draws (3D targets only), with mesh
    // draws past the threshold queued and recorded in parallel.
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
    std::uint64_t pipelines_created() const override;
    bool supports_parallel_recording() const override {
        return true;
    }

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

    // 2D.
    bool initialise_2d() override;
    void shutdown_2d() override;
    bool begin_2d(std::int32_t width, std::int32_t height) override;
    bool begin_shader_2d(std::uint32_t program, std::int32_t width, std::int32_t height) override;
    void set_premultiplied_alpha(bool on) override;
    void set_blend_mode(BlendMode mode) override;
    bool clear_frame(float r, float g, float b, float a) override;
    void submit_2d(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, std::uint32_t texture) override;
    Vertex2D* append_2d_triangles(std::int32_t count, std::uint32_t texture) override;
    void flush_2d() override;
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
    // Device and frames: the descriptor heaps and the constant ring, the
    // opening of a frame, what follows a present of the context (the retired
    // objects go), and the submission of an open frame for operations that
    // must wait for the GPU.

    // Creates the pipeline state of `desc` into its cache `slot` and counts
    // it; on failure the slot stays empty and `failure` becomes the message.
    ID3D12PipelineState* create_pipeline(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc,
                                         ComPtr<ID3D12PipelineState>& slot, const char* failure);
    // Creates the four descriptor heaps unless they all exist; false without
    // a message when one cannot be made (none of this call's heaps is kept).
    bool ensure_descriptor_heaps();
    // Descriptor handles of a slot in a heap of `increment`-sized descriptors.
    D3D12_CPU_DESCRIPTOR_HANDLE cpu_slot(ID3D12DescriptorHeap* heap, std::uint32_t slot, std::uint32_t increment) const;
    D3D12_GPU_DESCRIPTOR_HANDLE gpu_slot(ID3D12DescriptorHeap* heap, std::uint32_t slot, std::uint32_t increment) const;
    // The first of `count` consecutive transient slots of this frame in the
    // shader-visible CBV/SRV/UAV (sampler) heap; false with `message` set when
    // the frame's region is full.
    bool allocate_transient_descriptors(std::uint32_t count, std::uint32_t& first_slot);
    bool allocate_transient_samplers(std::uint32_t count, std::uint32_t& first_slot);
    // `count` slots of this frame from the transient region of `region`
    // slots after `base`, restarting the region in a new frame.
    bool take_transient(TransientCursor& cursor, std::uint32_t region, std::uint32_t base, std::uint32_t count,
                        std::uint32_t& first_slot);
    // GPU address of a copy of `size` bytes in this frame's constant ring, 0
    // when the ring cannot be made or is full (then with `message` set).
    std::uint64_t allocate_constants(const void* data, std::uint64_t size);
    // Opens a frame unless one is open; false with `message` set otherwise.
    bool open_frame();
    void release_retired();
    void present_open_frame();
    // Presents an open frame and waits until the GPU is idle, so that the
    // caller may release what the frame used; false when the wait fails.
    bool finish_gpu_work();
    // Submits the work recorded so far in an open frame and binds the target
    // drawing continues into again; true without an open frame.
    bool submit_recorded_work();
    // Copies the back buffer into the kept frame on the main list, before the
    // frame's Present.
    void keep_presented_frame();
    // The kept picture's top-left `width` x `height` pixels as tight RGBA8
    // rows, top row first; false when none was kept, and with a message when
    // the picture is smaller than that.
    bool read_kept_frame(std::int32_t width, std::int32_t height, std::uint8_t* out);

    // Textures.
    bool create_texture_impl(const TextureDesc& desc, DXGI_FORMAT format, std::int32_t mip_levels,
                             bool allow_unordered_access, std::uint32_t& id);
    std::uint32_t cached_sampler_slot(const TextureDesc& desc);
    bool upload_subresources(Texture& texture, const std::vector<const std::uint8_t*>& levels,
                             const std::vector<std::uint64_t>& row_pitches);
    bool readback_resource(ID3D12Resource* resource, D3D12_RESOURCE_STATES state, std::int32_t width,
                           std::int32_t height, std::uint8_t* out);
    void release_texture(Texture& texture);

    // Render targets: binding, nesting and the move of a target into a
    // sampleable state.
    bool ensure_target_view_heap(ComPtr<ID3D12DescriptorHeap>& heap, D3D12_DESCRIPTOR_HEAP_TYPE type,
                                 std::uint32_t& increment);
    std::int32_t supported_sample_count(std::int32_t requested) const;
    bool add_depth_and_multisample(RenderTarget& record, std::int32_t samples);
    // Binds the active render target on the main list: its views, viewport
    // and scissor, moving a single-sample texture back to the render-target
    // state first.
    bool bind_active_render_target();
    // Binds `target`'s views, viewport (width x height) and scissor on `list`,
    // or on the main list after the pending work when `list` is null.
    void bind_render_target_state(const RenderTarget& target, std::int32_t width, std::int32_t height,
                                  ID3D12GraphicsCommandList* list);
    void suspend_active_target();
    void settle_target_for_sampling(RenderTarget& target, Texture& texture);
    // The active render target's sample count; 1 for the back buffer or a
    // target that no longer exists.
    std::int32_t active_sample_count() const;

    // 2D.
    void release_2d();
    // The default 2D pipeline of the active target's sample group for a
    // topology class and blend index, built on first use; null when it
    // cannot be built (tried again on the next call).
    ID3D12PipelineState* get_default_pipeline(std::uint64_t topology_class, std::uint64_t blend_index);
    // Binds the 2D root signature, the two shader-visible heaps and the
    // projection on the main list, after the pending work.
    void bind_2d_root_state();
    // The 2D area of `width` x `height` from the top left: the viewport and
    // scissor of the bound target, kept for lists reopened in the frame.
    void set_2d_area(std::int32_t width, std::int32_t height);
    // What a submission's run is drawn with: its texture (0: the white one)
    // and the blend state in force.
    RunState run_state_2d(std::uint32_t texture) const;
    // Draws one run of the batch from the ring; skipped without a texture or pipeline.
    void draw_batch_run(const BatchRun& run, std::uint64_t first_vertex);
    // The vertex stream, topology and draw of a run whose pipeline and
    // bindings are set; `program` tells the trace which path drew it.
    void draw_batch_vertices(const BatchRun& run, std::uint64_t first_vertex, bool program);

    // Programs: creation, uniforms and what a draw or dispatch binds.
    bool shader_device_ready(const ShaderSource& source, std::string& error);
    bool create_program_root_signature(ShaderProgram& program, std::string& error);
    std::uint32_t store_program(ShaderProgram& program);
    void release_program(ShaderProgram& program);
    // The graphics program 2D batches are drawn with, null for the default
    // 2D pipelines.
    ShaderProgram* current_graphics_program();
    // Looks a program up for a uniform setter; a graphics program becomes
    // the current 2D program (flushing the batch first).
    bool select_program_for_uniforms(std::uint32_t program);
    // Copies min(size, member size) bytes to the named member of each stage's
    // block; false when neither stage declares it. Flushes the 2D batch first
    // when the program is the current 2D program.
    bool set_program_uniform(std::uint32_t program, const char* name, const void* data, std::size_t size);
    // Makes the named sampler read texture unit `unit` (0 in a graphics
    // program: the texture of the 2D batch); false when there is no such
    // sampler.
    bool set_program_sampler_unit(std::uint32_t program, const char* name, std::int32_t unit);
    // The pipeline of a 2D draw's topology class and blend index for the
    // active target's sample count, made on first use; null with `message`
    // set when it cannot be made (tried again next time).
    ID3D12PipelineState* get_program_pipeline(ShaderProgram& program, std::uint32_t topology_class,
                                              std::uint32_t blend);
    bool bind_program_constants(const ShaderProgram& program, bool graphics);
    // Writes the program's descriptors into this frame's transient regions
    // and sets its tables for the graphics or the compute root signature.
    // `batch_texture` is what a graphics program's unit-0 samplers read.
    // False when the regions are full (`message` set) or, silently, when no
    // texture, not even the white one, can be sampled.
    bool bind_program_resources(ShaderProgram& program, bool graphics, std::uint32_t batch_texture);
    void set_root_table(bool graphics, std::int32_t index, D3D12_GPU_DESCRIPTOR_HANDLE base);
    const Texture* sampled_texture(const ShaderProgram& program, bool graphics, std::uint32_t batch_texture,
                                   std::int32_t unit) const;
    // Binds what drawing a 2D batch through `program` needs on the main list:
    // root signature, heaps, pipeline, uniform blocks and descriptors. False
    // when the batch must not be drawn.
    bool bind_program_for_2d(ShaderProgram& program, std::uint32_t topology_class, std::uint32_t blend,
                             std::uint32_t batch_texture);
    void begin_storage_image_use(std::uint32_t id, Texture& texture);
    // Ends the storage-image use of the textures in `image_restores`: an
    // unordered-access barrier and a move back to their earlier state.
    void restore_image_textures();

    // Storage.
    bool replace_storage_resource(StorageBuffer& buffer, std::uint64_t bytes);

    // 3D: the mesh pipelines, the shared draw path and the parallel
    // recording of queued draws.

    // Shaders and root signature, once; false with `message` set when they
    // cannot be made.
    bool initialise_mesh_pipeline();
    // The cached pipeline of a draw, built with its pixel shader variant on
    // first use; null with `message` set when it cannot be built (tried
    // again on the next call).
    ID3D12PipelineState* get_mesh_pipeline(std::uint64_t cull, std::int32_t samples, bool instanced, unsigned blend,
                                           std::uint32_t features);
    // The mesh pixel shader compiled for `features`, cached; null with
    // `message` set when it does not compile.
    ID3DBlob* mesh_pixel_shader(std::uint32_t features);
    bool draw_mesh_common(std::uint32_t mesh, const MeshDrawParams& params, const D3D12InstanceBuffer* instances,
                          std::uint64_t count);
    // The texture a draw samples for `id`: itself while it exists as a pixel-
    // shader resource, the white texture otherwise (null without either).
    const Texture* sampled_texture(std::uint32_t id) const;
    // Records the queued mesh draws, in parallel lists submitted right after
    // the main list's work so far when the batch is large enough. Runs as
    // the context's pending callback.
    void flush_queued_draws();
    // Records `records` on `count` pool lists in parallel and submits them
    // after the main list; false (nothing recorded) when the lists cannot be
    // opened.
    bool record_in_parallel(const RenderTarget& target, const std::vector<MeshDrawRecord>& records, unsigned count);

    // Sky: as the mesh pipeline above.
    bool initialise_sky_pipeline();
    ID3D12PipelineState* get_sky_pipeline(std::int32_t samples);

#if OV_D3D12_GUI
    // GUI: the heap's descriptor hand-out: the next free slot's handles, or
    // false with `message` set and null handles when all are in use; and the
    // return of a slot taken that way.
    bool gui_allocate_descriptor(D3D12_CPU_DESCRIPTOR_HANDLE& cpu, D3D12_GPU_DESCRIPTOR_HANDLE& gpu);
    void gui_release_descriptor(D3D12_CPU_DESCRIPTOR_HANDLE cpu);
#endif

    SDL_Window* window = nullptr;
    D3D12Context context;
    bool device_was_refused = false; // by the last initialise
    std::string message;             // the last failure met while recording a frame; never cleared
    bool vsync = true;
    std::uint64_t pipelines_created_count = 0;

    D3D12DeviceObjects device_objects;
    D3D12TextureObjects textures;
    D3D12TargetObjects targets;
    D3D12Objects2D objects_2d;
    D3D12Settings2D settings_2d;
    D3D12ProgramObjects programs;
    D3D12StorageObjects storage;
    D3D12Objects3D objects_3d;
    D3D12SkyObjects sky;
#if OV_D3D12_GUI
    D3D12GuiObjects gui;
#endif

    friend struct D3D12RendererProbe;
};

// What the tests read inside a Direct3D 12 renderer: its context, last
// failure and current program, each section's objects, and the section
// operations they drive directly. `renderer` must be a D3D12Renderer.
struct D3D12RendererProbe {
    static D3D12Context& context(Renderer& renderer);
    static const std::string& last_error(const Renderer& renderer);
    static std::uint32_t current_program(const Renderer& renderer);

    static const D3D12DeviceObjects& device_objects(const Renderer& renderer);
    static const D3D12TextureObjects& textures(const Renderer& renderer);
    static const D3D12TargetObjects& targets(const Renderer& renderer);
    static const D3D12Objects2D& objects_2d(const Renderer& renderer);
    static const D3D12ProgramObjects& programs(const Renderer& renderer);
    static const D3D12StorageObjects& storage(const Renderer& renderer);
    static const D3D12Objects3D& objects_3d(const Renderer& renderer);
    static const D3D12SkyObjects& sky(const Renderer& renderer);

    static std::uint64_t allocate_constants(Renderer& renderer, const void* data, std::uint64_t size);
    static bool allocate_transient_descriptors(Renderer& renderer, std::uint32_t count, std::uint32_t& first_slot);
    static bool allocate_transient_samplers(Renderer& renderer, std::uint32_t count, std::uint32_t& first_slot);
    static ID3D12PipelineState* default_pipeline(Renderer& renderer, std::uint64_t topology_class,
                                                 std::uint64_t blend_index);
    static bool initialise_mesh_pipeline(Renderer& renderer);
    static bool initialise_sky_pipeline(Renderer& renderer);
    static ID3D12PipelineState* mesh_pipeline(Renderer& renderer, std::uint64_t cull, std::int32_t samples,
                                              bool instanced, unsigned blend, std::uint32_t features);
    static ID3D12PipelineState* sky_pipeline(Renderer& renderer, std::int32_t samples);
    static const ShaderProgram* current_graphics_program(Renderer& renderer);
#if OV_D3D12_GUI
    static const D3D12GuiObjects& gui(const Renderer& renderer);
    static bool gui_allocate_descriptor(Renderer& renderer, D3D12_CPU_DESCRIPTOR_HANDLE& cpu,
                                        D3D12_GPU_DESCRIPTOR_HANDLE& gpu);
    static void gui_release_descriptor(Renderer& renderer, D3D12_CPU_DESCRIPTOR_HANDLE cpu);
#endif
};

// The next id of a per-kind counter that counts from 1, skipping 0 and, once
// the counter has wrapped, ids still in `live`.
template <typename Table>
std::uint32_t take_id(std::uint32_t& counter, const Table& live) {
    std::uint32_t id = 0;
    do {
        id = counter++;
    } while (id == 0 || live.contains(id));
    return id;
}

} // namespace ov::detail
