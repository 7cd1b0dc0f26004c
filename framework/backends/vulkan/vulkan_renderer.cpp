// The Vulkan 1.3 back end. The renderer class lives in an anonymous
// namespace, so this one translation unit holds it; its sections are the
// included vulkan_renderer_*.inl files, in the order vulkan_renderer.h lists
// them with what the back end supports and leaves out. The device layer
// underneath is VulkanContext (vulkan_context.h).
//
// A frame opens at the first recording operation after a present and closes
// in present. Objects destroyed inside a frame are retired and released at
// the next frame opening, after its fence wait. Every operation that changes
// state the queued 2D vertices depend on, reads pixels back or presents
// flushes the 2D batch first. Main thread only, except max_texture_size.

#include "backends/vulkan/vulkan_renderer.h"

#include "backends/shared/compute_limits.h"
#include "backends/shared/quad_compaction.h"
#include "backends/shared/shading_features.h"
#include "backends/vulkan/vulkan_builtin_effects.h"
#include "backends/vulkan/vulkan_choices.h"
#include "backends/vulkan/vulkan_context.h"
#include "backends/vulkan/vulkan_glsl_compiler.h"
#include "backends/vulkan/vulkan_user_programs.h"
#include "core/batch_2d.h"
#include "core/display.h"
#include "core/error.h"
#include "core/renderer_records.h"
#include "core/shader_paths.h"
#include "core/vertex_list.h"
#include "core/view_2d.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ov::detail {
namespace {

// SDL's Vulkan and resizable window flags.
constexpr std::uint32_t vulkan_window_flags = SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE;
// A render target's texture id is its target id with this bit set, so it
// never equals an id of the texture counter.
constexpr std::uint32_t render_target_texture_bit = 0x40000000u;
constexpr const char* not_implemented = "Vulkan renderer resources are not implemented yet.";

struct VulkanTexture {
    VulkanImage image;
    VulkanSampler sampler;
    VkDescriptorSet descriptor_set = VK_NULL_HANDLE;
};

// A render target. Kept behind a pointer: the context refers to the colour
// image of an open target while its pass is recorded.
struct VulkanRenderTarget {
    VulkanImage colour;      // single-sample: sampled and read back
    VulkanImage depth;       // with the target's sample count
    VulkanImage msaa_colour; // empty for one sample
    std::int32_t samples = 1;
    VulkanSampler sampler;
    VkDescriptorSet descriptor_set = VK_NULL_HANDLE;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    std::uint32_t texture_id = 0;
};
using RenderTargetPtr = std::unique_ptr<VulkanRenderTarget>;

// The 2D pipelines of one sample count: one per shading, blend mode and
// input, made on first use. The inputs are points, lines and triangles of the
// batch's own vertices (a user program's pipelines take the first three),
// and quads of compact corners with and without the colour.
constexpr std::size_t blend_mode_count = 5;
enum class Input2D : std::size_t { Points, Lines, Triangles, ColouredQuads, TexelQuads };
constexpr std::size_t input_2d_count = 5;
// By shading, then blend mode, then input.
using Pipelines2D = std::array<VulkanGraphicsPipeline, shading_2d_count * blend_mode_count * input_2d_count>;

// A mesh: host-visible vertex and 32-bit index buffers.
struct VulkanMesh {
    VulkanBuffer vertex_buffer;
    VulkanBuffer index_buffer;
    std::uint32_t index_count = 0;
    std::uint64_t vertex_count = 0;
};

struct VulkanInstanceBuffer {
    VulkanBuffer buffer;
    std::uint64_t capacity = 0; // in InstanceGpu records
};

// The 3D pipelines of one kind and sample count, by variant cull + 3 x blend.
constexpr std::size_t mesh_variant_count = 9;
using PipelineSet3D = std::array<VulkanGraphicsPipeline, mesh_variant_count>;

// A mesh pipeline specialised to the shading features of its draws: the
// program (plain or instanced vertex stage), sample count, features and
// variant.
struct SpecialisedKey3D {
    bool instanced = false;
    int samples = 1;
    std::uint32_t features = all_features;
    std::uint32_t variant = 0;
    auto operator<=>(const SpecialisedKey3D&) const = default;
};

class VulkanRenderer final : public Renderer {
public:
    VulkanRenderer() = default;
    ~VulkanRenderer() override = default;
    VulkanRenderer(const VulkanRenderer&) = delete;
    VulkanRenderer& operator=(const VulkanRenderer&) = delete;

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
    VulkanContext* vulkan_context() override;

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
    std::uint64_t pipelines_created() const override;
    bool supports_parallel_recording() const override;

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

    // 2D batch.
    bool initialise_2d() override;
    void shutdown_2d() override;
    bool begin_2d(std::int32_t width, std::int32_t height) override;
    bool begin_shader_2d(std::uint32_t program, std::int32_t width, std::int32_t height) override;
    void set_premultiplied_alpha(bool on) override;
    void set_blend_mode(BlendMode mode) override;
    // Honoured by the built-in effects' draws only.
    void set_overwrite_2d(bool on) override;
    bool clear_frame(float r, float g, float b, float a) override;
    void submit_2d(PrimitiveType type, const Vertex2D* vertices, std::int32_t count, std::uint32_t texture) override;
    void submit_2d_quads(const Quad2D* quads, std::int32_t count, std::uint32_t texture) override;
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
    // Frames: the opening steps shared by every operation that records, and
    // the release of what the previous frame retired.
    bool open_frame(std::string& message);
    void release_retired();
    void destroy_texture_record(VulkanTexture& texture);
    void destroy_render_target_record(VulkanRenderTarget& target);
    bool create_render_target(std::int32_t width, std::int32_t height, std::uint32_t& texture, std::uint32_t& target,
                              std::int32_t samples);
    // The image, sampler and set a texture id names (a texture, else a
    // render target's colour), or null.
    VulkanTexture* find_texture(std::uint32_t id);
    VulkanRenderTarget* find_target_by_texture(std::uint32_t id);
    VulkanImage* find_image(std::uint32_t id);

    // 2D: the pipelines of a sample count, one of them (for the screen's
    // pass without depth when `colour_only`), the set of the batch's texture
    // made shader-readable, and the sample count of the active target.
    bool ensure_2d_pipelines(int samples, std::string& message);
    GraphicsPipelineRequest request_2d(Input2D input, int samples) const;
    // The index buffer every run of compact quads is drawn with.
    bool create_quad_indices(std::string& message);
    const VulkanGraphicsPipeline* pipeline_2d(int samples, BlendMode mode, Input2D input, Shading2D shading,
                                              bool colour_only);
    VkDescriptorSet resolve_sampled_texture(std::uint32_t id);
    int target_samples() const;
    // What a submission's run is drawn with: its texture (0: the default
    // one) and the current program.
    RunState run_state_2d(std::uint32_t texture) const;
    bool take_vertex_buffer(std::uint64_t bytes, VulkanBuffer*& out);
    // A run of the plain 2D program's triangles as compact quads, drawn
    // indexed inside the clip scissor; false, having drawn nothing, when it
    // is not all quads or a colour that the corners keep leaves 0..1.
    bool draw_compact_quads(const BatchRun& run);
    // The run's triangle-list vertices: the batch's own, or a run of quads'
    // written out (into expanded_quads).
    std::span<const Vertex2D> run_vertices(const BatchRun& run);
    // The vertices in a pooled buffer of this frame; null on failure.
    VulkanBuffer* upload_vertices(std::span<const Vertex2D> vertices);
    // A run's vertices drawn with the plain 2D program, inside the clip scissor.
    void draw_plain_run(const BatchRun& run, std::span<const Vertex2D> vertices, const VulkanBuffer& buffer);
    // What both kinds of plain draw do first: the clip scissor applied, the
    // run's texture made shader-readable as `set`, and the pipeline for
    // `input` and `shading` for a draw of `vertices` vertices; null when the
    // texture or the pipeline cannot be had.
    const VulkanGraphicsPipeline* prepare_plain_draw(const BatchRun& run, Input2D input, Shading2D shading,
                                                     std::uint64_t vertices, VkDescriptorSet& set);
    void apply_clip_scissor();

    // 3D: the pipeline sets by kind and sample count, the sample count of
    // 3D draws, texture resolution for their sets, and the shared draw path.
    PipelineSet3D* ensure_mesh_pipelines(int samples);
    PipelineSet3D* ensure_mesh_instanced_pipelines(int samples);
    PipelineSet3D* ensure_terrain_pipelines(int samples);
    VulkanGraphicsPipeline* ensure_sky_pipeline(int samples);
    bool load_program(const char* vertex_file, const char* fragment_file, VulkanShaderModule& vertex,
                      VulkanShaderModule* fragment, bool& loaded);
    bool build_pipeline_set(std::map<int, PipelineSet3D>& sets, int samples, VkShaderModule vertex,
                            VkShaderModule fragment, bool instanced, bool terrain);
    bool build_3d_pipeline(VkShaderModule vertex, VkShaderModule fragment, std::uint32_t variant, int samples,
                           bool instanced, std::uint32_t features, VulkanGraphicsPipeline& out);
    const VulkanGraphicsPipeline& mesh_pipeline_for(const PipelineSet3D& general, const MeshDrawParams& params,
                                                    bool instanced);
    void build_wanted_pipelines();
    int samples_3d() const;
    VkDescriptorSet resolve_mesh_texture(std::uint32_t id);
    VkDescriptorSet resolve_texture_array(std::uint32_t id, const char* missing);
    bool record_3d_draw(const VulkanMesh& mesh, const MeshDrawParams& params, const VulkanGraphicsPipeline& pipeline,
                        const VulkanInstanceBuffer* instances, std::uint32_t instance_count);
    void retire_buffer(VulkanBuffer& buffer);
    void destroy_3d_objects();
    // Programs, compute and storage buffers (vulkan_renderer_programs.inl,
    // vulkan_renderer_storage.inl).
    bool create_dynamic_shader(const ShaderSource& vertex, const ShaderSource& fragment, std::uint32_t& id,
                               std::string& message);
    bool set_dynamic_uniform(std::uint32_t program, const char* name, const void* data, std::uint64_t bytes);
    // The user-program side of a setter: nothing when `program` is no user
    // program, else whether the write was taken.
    enum class ProjectionRule { Dynamic, Refused, Matrix };
    std::optional<bool> set_user_uniform(std::uint32_t program, const char* name, const void* data, std::uint32_t bytes,
                                         ProjectionRule rule);
    // Nothing when `name` is no sampler of the graphics program `program`,
    // else whether the sampler reads `unit`.
    std::optional<bool> point_user_sampler(std::uint32_t program, const char* name, std::int32_t unit) const;
    bool is_program(std::uint32_t id) const;
    // Draws the run when its program is a user or built-in graphics
    // program (false: the plain 2D draw is the caller's).
    bool draw_program_batch(const BatchRun& run, const VulkanBuffer& vertices);
    bool draw_user_program(DynamicVulkanProgram& program, const BatchRun& run, const VulkanBuffer& vertices);
    bool resolve_sampled_image(std::uint32_t id, DescriptorWrite& write);
    VulkanImage* find_storage_image(std::uint32_t id);
    VulkanBuffer* find_storage_buffer(std::uint32_t id);
    // Makes CPU writes into storage buffers safe from the GPU reading them.
    bool settle_storage_writes();
    void destroy_program_objects(DynamicVulkanProgram& program);
    void destroy_program_objects(DynamicVulkanComputeProgram& program);
    void release_retired_programs();
    void shutdown_programs();

    // Built-in programs (vulkan_renderer_effects.inl).
    BuiltinEffect* builtin_effect(std::uint32_t id);
    void initialise_effects();
    void shutdown_effects();
    const VulkanGraphicsPipeline* effect_pipeline(BuiltinEffect& effect, int samples, EffectBlending blending);
    // The built-in id both stages name, when its pipeline exists; else 0.
    std::uint32_t builtin_program_for(const ShaderSource& vertex, const ShaderSource& fragment);
    // Why the built-in program of that name could not be made; empty when it
    // was made or the names are not a built-in's.
    const std::string& builtin_failure(const ShaderSource& vertex, const ShaderSource& fragment);
    bool light_cull_ready() const;
    bool set_builtin_parameter(std::uint32_t id, const char* name, EffectSetter setter,
                               std::span<const std::byte> value);
    std::array<float, 16>* projection_slot(const EffectProgram& program);
    bool set_builtin_projection(std::uint32_t id, const char* name, const float* values);
    void bind_builtin_texture_unit(std::uint32_t unit, std::uint32_t texture);
    bool light_storage_writes(std::vector<DescriptorWrite>& writes);
    void draw_builtin_effect(const BatchRun& run, const VulkanBuffer& vertices);
    void draw_lighting(BuiltinEffect& effect, const BatchRun& run, const VulkanBuffer& vertices);
    bool dispatch_light_cull(std::uint32_t x, std::uint32_t y, std::uint32_t z);

    SDL_Window* window = nullptr;
    std::uint32_t window_flag_bits = 0;
    VulkanContext context;
    std::string error; // why the last operation without an error argument failed
    // For creations whose callers learn why only from the last error: hands
    // on `error`, which the failed step has just set; false.
    bool report_error() const { return fail(error); }

    VulkanDescriptorSetLayout texture_layout;
    VulkanDescriptorSetLayout lighting_layout;
    VulkanStorageDescriptorLayout storage_layout;
    VulkanDescriptorPool descriptor_pool;
    VulkanShaderModule vertex_module_2d;
    VulkanShaderModule texel_vertex_module_2d; // for corners without colour
    VulkanShaderModule fragment_module_2d;
    VulkanShaderModule texel_fragment_module_2d; // for those corners' texel alone
    VulkanShaderModule fullscreen_module;

    std::uint32_t current_program = 0;
    std::map<int, Pipelines2D> pipelines_2d;
    Pipelines2D colour_only_pipelines_2d; // single-sample, made on first use
    BlendMode blend_mode = BlendMode::Alpha;
    bool premultiplied_alpha = false;
    bool overwrite_2d = false; // built-in effects draw without blending
    std::vector<VulkanBuffer> vertex_buffers;
    std::size_t vertex_buffer_cursor = 0;
    VulkanBuffer quad_index_buffer; // indexed_quads quads' indices
    VertexBatch expanded_quads;     // a run of quads drawn as its triangles
    Projection2D projection_2d{};
    ClipRect2D clip_rect;
    std::int32_t view_width = 0;
    std::int32_t view_height = 0;

    std::uint32_t default_texture = 0;
    bool frame_open = false;
    bool device_was_refused = false; // by the last initialise
    bool vsync_requested = true;
    std::int32_t width = 0;
    std::int32_t height = 0;

    std::unordered_map<std::uint32_t, VulkanTexture> textures;
    std::unordered_map<std::uint32_t, VulkanTexture> texture_arrays;
    // Textures of one texel holding the flat normal: as a normal map they
    // shade like none, so their draws leave normal mapping out.
    std::unordered_set<std::uint32_t> flat_normal_textures;
    std::vector<VulkanTexture> retired_textures; // textures and texture arrays
    std::vector<RenderTargetPtr> retired_render_targets;
    std::map<std::uint32_t, RenderTargetPtr> render_targets;
    std::vector<std::uint32_t> target_stack;
    std::uint32_t next_texture_id = 1;
    std::uint32_t next_render_target_id = 1;

    Batch2D batch; // exists only while a frame is open

    std::unordered_map<std::uint32_t, VulkanMesh> meshes;
    std::uint32_t next_mesh_id = 1;
    std::unordered_map<std::uint32_t, VulkanInstanceBuffer> instance_buffers;
    std::uint32_t next_instance_buffer_id = 1;
    std::vector<VulkanBuffer> retired_buffers; // mesh and instance buffers
    std::map<int, PipelineSet3D> mesh_pipelines;
    std::map<int, PipelineSet3D> instanced_pipelines;
    std::map<int, PipelineSet3D> terrain_pipelines;
    // Mesh pipelines specialised to their draws' features, made between
    // frames for the features a frame drew with its general pipeline (a
    // failed one is kept empty, and its draws keep the general pipeline).
    std::map<SpecialisedKey3D, VulkanGraphicsPipeline> specialised_pipelines;
    std::set<SpecialisedKey3D> wanted_pipelines;
    std::map<int, VulkanGraphicsPipeline> sky_pipelines;
    VulkanShaderModule mesh_vertex_module;
    VulkanShaderModule mesh_fragment_module;
    bool mesh_modules_loaded = false;
    VulkanShaderModule instanced_vertex_module;
    bool instanced_module_loaded = false;
    VulkanShaderModule terrain_vertex_module;
    VulkanShaderModule terrain_fragment_module;
    bool terrain_modules_loaded = false;
    VulkanShaderModule sky_vertex_module;
    VulkanShaderModule sky_fragment_module;
    bool sky_modules_loaded = false;
    std::unordered_map<std::uint32_t, VulkanShaderModule> shader_modules;
    std::uint32_t next_module_id = 1;
    std::unordered_map<std::uint32_t, DynamicVulkanProgram> graphics_programs;
    std::unordered_map<std::uint32_t, DynamicVulkanComputeProgram> compute_programs;
    std::uint32_t next_program_id = 1; // graphics and compute programs never share an id
    std::vector<DynamicVulkanProgram> retired_graphics_programs;
    std::vector<DynamicVulkanComputeProgram> retired_compute_programs;
    std::map<std::uint32_t, std::uint32_t> storage_bindings; // binding -> storage-buffer id
    std::array<std::uint32_t, 4> light_storage_buffers{};    // bound at bindings 2 to 5
    std::unordered_map<std::uint32_t, VulkanStorageBuffer> storage_buffers;
    std::uint32_t next_storage_buffer_id = 1;
    std::vector<VulkanBuffer> retired_storage_buffers;
    // Set once recorded work reads or writes storage buffers; cleared when
    // that work has been submitted and waited for.
    bool storage_in_flight = false;
    BuiltinEffects builtin;

    friend struct ov::detail::VulkanRendererProbe;
};

#include "backends/vulkan/vulkan_renderer_device.inl"
#include "backends/vulkan/vulkan_renderer_textures.inl"
#include "backends/vulkan/vulkan_renderer_targets.inl"
#include "backends/vulkan/vulkan_renderer_2d.inl"
#include "backends/vulkan/vulkan_renderer_programs.inl"
#include "backends/vulkan/vulkan_renderer_storage.inl"
#include "backends/vulkan/vulkan_renderer_3d.inl"
#include "backends/vulkan/vulkan_renderer_effects.inl"

} // namespace

std::unique_ptr<Renderer> create_vulkan_renderer() {
    return std::make_unique<VulkanRenderer>();
}

const std::string& VulkanRendererProbe::last_error(const Renderer& renderer) {
    static const std::string none;
    const auto* vulkan = dynamic_cast<const VulkanRenderer*>(&renderer);
    return vulkan != nullptr ? vulkan->error : none;
}

std::uint32_t VulkanRendererProbe::current_program(const Renderer& renderer) {
    const auto* vulkan = dynamic_cast<const VulkanRenderer*>(&renderer);
    return vulkan != nullptr ? vulkan->current_program : 0;
}

std::vector<std::byte> VulkanRendererProbe::effect_parameters(const Renderer& renderer, std::uint32_t id) {
    const auto* vulkan = dynamic_cast<const VulkanRenderer*>(&renderer);
    const EffectProgram* program = find_effect_program(id);
    if (vulkan == nullptr || program == nullptr) return {};
    const EffectBlock& block = id == light_cull_program_id
                                   ? vulkan->builtin.light_cull_parameters
                                   : vulkan->builtin.effects[id - first_builtin_effect_id].parameters;
    return {block.begin(), block.begin() + program->push_size};
}

} // namespace ov::detail
