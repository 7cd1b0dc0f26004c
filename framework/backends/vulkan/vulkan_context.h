#pragma once
// The device layer of the Vulkan back end: instance, surface, device and its
// one queue, the swapchain, the screen image every frame draws into (with its
// depth buffer and framebuffers), the fixed render passes (the screen's also
// without depth, for 2D) and the multisample pairs, one primary command buffer
// with one frame in flight, and the state of the render pass being recorded
// with a stack for nested offscreen targets. The renderer embeds exactly one.
//
// Frames draw into the screen image, not into a swapchain image: only once a
// frame's drawing is recorded is a swapchain image acquired, the picture
// copied into it at the end of the frame's commands and presented. The
// presentation engine thus has the whole frame to take the last picture in,
// the only point where an acquire can fail is the end of a frame, and the
// screen image answers reads of the screen inside a frame and between frames
// alike.
//
// Every fallible operation returns bool and writes one sentence into its
// `error` argument; destroy operations accept empty records and leave them
// empty. Main thread only.
//
// Its files, each a section with its own state (the private structs below):
// vulkan_context.cpp (set-up, swapchain, shutdown), vulkan_frames.cpp
// (frames, pass splitting, offscreen passes, clears), vulkan_raster_breaks.cpp
// (breaks that start a CPU device's rasterising early), vulkan_memory.cpp
// (memory, buffers, images), vulkan_uploads.cpp (samplers, uploads,
// read-back), vulkan_screen_image.cpp (the screen image, its copy into the
// swapchain and its read-back), vulkan_descriptors.cpp (layouts, pools, sets),
// vulkan_pipelines.cpp (shader modules, pipelines, draw recording),
// vulkan_mesh_recording.cpp (mesh and sky draws, the environment block, the
// queue of mesh draws recorded in parallel) and vulkan_compute.cpp (compute
// pipelines, dispatches, effect draws).

#include "backends/vulkan/vulkan_environment.h"
#include "backends/vulkan/vulkan_pipeline_description.h"
#include "backends/vulkan/vulkan_records.h"
#include "core/renderer.h"
#include "core/vertex_list.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct SDL_Window;

namespace ov::detail {

// The timeout of waits that last until the device or the presentation
// engine answers.
inline constexpr std::uint64_t vulkan_no_timeout = std::numeric_limits<std::uint64_t>::max();
// Where the copy into an acquired swapchain image waits for the
// presentation engine to let go of it.
inline constexpr VkPipelineStageFlags present_wait_stage = VK_PIPELINE_STAGE_TRANSFER_BIT;
// The most quads of an indexed draw that lavapipe takes each as one
// rectangle: Vulkan gives the draw module no index bounds, so it reads an
// indexed triangle list in pieces of 1024 indices less the partial triangle,
// and pieces that cut a quad in two are drawn as triangles.
inline constexpr std::uint32_t indexed_rectangle_draw_quads = 1024 / quad_list_vertices;
// Quads between two raster breaks (vulkan_raster_breaks.cpp): from 2,000 to
// 6,000 the frame rate was the same, at 1,000 every break's scene cost more
// than the earlier start gained.
inline constexpr std::uint32_t raster_break_quads = 6000;

// True when `extensions` holds an entry named exactly `name`.
bool has_extension(std::span<const VkExtensionProperties> extensions, const char* name);

// Swaps bytes 0 and 2 of every 4-byte texel (RGBA <-> BGRA) in place.
void swap_red_blue(std::uint8_t* texels, std::size_t texel_count);

// The viewport over `extent` with y flipped, so projections keep y pointing
// up as in OpenGL and image row 0 is the top row.
VkViewport flipped_viewport(VkExtent2D extent);

// True for the formats whose bytes lie in BGRA order.
bool is_bgra_format(VkFormat format);

// Records the binding of `set` as set 0 at `bind_point` into `buffer`;
// nothing when the set (or buffer or layout) is null.
void bind_storage_descriptor(VkCommandBuffer buffer, VkPipelineLayout layout, VkDescriptorSet set,
                             VkPipelineBindPoint bind_point);

// The pool sizes of create_imgui_descriptor_pool: room for what a GUI
// renderer's own sets may hold.
inline constexpr std::uint32_t imgui_pool_sets = 1024;
inline constexpr VkDescriptorPoolSize imgui_pool_sizes[] = {
    {VK_DESCRIPTOR_TYPE_SAMPLER, 256},
    {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 256},
    {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 256},
    {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, 64},
    {VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER, 64},
    {VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER, 64},
    {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 256},
    {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 256},
    {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC, 64},
    {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC, 64},
    {VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT, 64},
};

class VulkanContext {
public:
    struct MultisamplePasses {
        VkRenderPass pass = VK_NULL_HANDLE;
        VkRenderPass resume_pass = VK_NULL_HANDLE;
    };

    // The pass a nested offscreen pass interrupted.
    struct RenderPassState {
        VkExtent2D extent{};
        VkRenderPass pass = VK_NULL_HANDLE;
        VkRenderPass resume_pass = VK_NULL_HANDLE;
        VkFramebuffer framebuffer = VK_NULL_HANDLE;
        bool offscreen = false;
        VulkanImage* image = nullptr; // the offscreen colour image or null
        int samples = 1;
    };

    // Sizes of each pool of the main descriptor pools (create_descriptor_pool
    // makes the first; more of the same shape are added as they fill up).
    static constexpr std::uint32_t main_pool_sets = 256;
    static constexpr std::uint32_t main_pool_descriptors = 256; // of each type
    // Sets a frame may take from the per-frame pool, which is emptied at
    // every frame start (sets rewritten within one frame come from it, since
    // a set may not change after a recorded draw used it).
    static constexpr std::uint32_t frame_pool_sets = 1024;
    static constexpr std::uint32_t frame_pool_descriptors = 4096; // of each type

    // One mesh draw, recorded at once or queued for parallel recording.
    struct MeshDrawRecord {
        VkPipeline pipeline = VK_NULL_HANDLE;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        VkBuffer vertex_buffer = VK_NULL_HANDLE;
        VkBuffer index_buffer = VK_NULL_HANDLE;
        VkBuffer instance_buffer = VK_NULL_HANDLE; // null for a plain draw
        VkDescriptorSet set0 = VK_NULL_HANDLE;
        VkDescriptorSet set1 = VK_NULL_HANDLE;
        VkDescriptorSet set3 = VK_NULL_HANDLE; // sets 3 to 5 bound only when present
        VkDescriptorSet set4 = VK_NULL_HANDLE;
        VkDescriptorSet set5 = VK_NULL_HANDLE;
        std::uint32_t index_count = 0;
        std::uint32_t instance_count = 1;
        std::uint32_t environment_offset = 0;
        std::array<std::uint8_t, mesh_vertex_push_bytes> vertex_push{};
        std::array<std::uint8_t, mesh_fragment_push_bytes> fragment_push{};
    };

    // What the mesh draws last bound in one command buffer. A draw records
    // only what differs from it: lavapipe redoes costly shader-input work
    // for every rebinding of descriptor sets or fragment push constants when
    // it executes the buffer (some 25 ms a draw under the sanitisers).
    // `known` false: nothing is known, so the next draw binds everything.
    struct MeshBindings {
        bool known = false;
        VkExtent2D viewport{};
        VkPipeline pipeline = VK_NULL_HANDLE;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        std::array<VkDescriptorSet, 6> sets{};
        std::uint32_t environment_offset = 0;
        std::array<std::uint8_t, mesh_fragment_push_bytes> fragment_push{};
        VkBuffer vertex_buffer = VK_NULL_HANDLE;
        VkBuffer instance_buffer = VK_NULL_HANDLE;
        VkBuffer index_buffer = VK_NULL_HANDLE;
    };

    // A recording thread's command pool and the secondary buffers taken
    // from it; `used` of them were handed out this frame.
    struct RecordWorker {
        VkCommandPool pool = VK_NULL_HANDLE;
        std::vector<VkCommandBuffer> buffers;
        std::uint32_t used = 0;
    };

    VulkanContext() = default;
    ~VulkanContext();
    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;

    // Set-up and tear-down (vulkan_context.cpp).
    bool initialise(SDL_Window* window, std::string& error);
    bool recreate_swapchain(int width, int height, std::string& error);
    void destroy_swapchain();
    void shutdown();
    bool is_valid() const;

    // Frames (vulkan_frames.cpp).
    bool begin_frame(std::string& error);
    bool end_frame(std::string& error);
    bool submit_pending_work(std::string& error);
    int clamp_msaa_samples(int requested) const;
    bool ensure_multisample_passes(int samples, std::string& error);
    bool create_render_target_framebuffer(const VulkanImage& colour, const VulkanImage& depth, int width, int height,
                                          VkFramebuffer& out, std::string& error, const VulkanImage* msaa_colour,
                                          int samples);
    // A framebuffer of `views` for `pass`; false, with `out` null, when the
    // device refuses it.
    bool make_framebuffer(VkRenderPass pass, std::span<const VkImageView> views, std::uint32_t width,
                          std::uint32_t height, VkFramebuffer& out);
    void destroy_framebuffer(VkFramebuffer& framebuffer);
    bool begin_offscreen_render_pass(VkFramebuffer framebuffer, VulkanImage& colour, int width, int height,
                                     std::string& error, int samples);
    bool end_offscreen_render_pass(std::string& error);
    bool prepare_image_for_sampling(VulkanImage& image, std::string& error);
    bool clear_active_frame(float r, float g, float b, float a, std::string& error);
    bool clear_active_frame_3d(float r, float g, float b, float a, std::string& error);
    void wait_device_idle();
    // Throws away a frame that failed between its fence reset and its
    // submission (its recording is dropped), so the next frame starts from a
    // signalled fence and unsignalled semaphores; an image it acquired comes
    // back with the swapchain, which is marked stale.
    void abandon_frame();
    // Records the begin of the open pass when it was put off (see
    // pass_begin_deferred), or leaves the screen's pass without depth for the
    // one with it; true when it recorded a begin. Every recording into the
    // open pass calls it first, except 2D draws made for the pass without
    // depth.
    bool record_pass_begin(VkSubpassContents contents = VK_SUBPASS_CONTENTS_INLINE);
    // Whether a 2D draw of `vertices` goes into the screen's pass without a
    // depth attachment (see colour_only_open): when that pass is open, when
    // the frame's clearing pass has not begun yet, or when the draw is long
    // enough to be worth leaving the pass with depth for.
    bool wants_colour_only_pass(std::uint64_t vertices) const;
    // Begins the screen's pass without depth, leaving the pass with depth
    // (which keeps its depth) when that is open; nothing when it is open.
    void record_colour_only_begin();
    // Begins `pass` on `framebuffer` over the current extent with the
    // deferred clear values, a CPU device's sample count set to `samples`
    // first.
    void begin_pass(VkRenderPass pass, VkFramebuffer framebuffer, int samples,
                    VkSubpassContents contents = VK_SUBPASS_CONTENTS_INLINE);
    // True while `image` is the colour image of the innermost open target:
    // sampling it would read the pass's own attachment.
    bool is_drawing_into(const VulkanImage& image) const;

    // Memory, buffers and images (vulkan_memory.cpp).
    std::uint32_t find_memory_type(std::uint32_t type_bits, VkMemoryPropertyFlags properties) const;
    bool create_buffer(std::uint64_t size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                       VulkanBuffer& out, std::string& error);
    void destroy_buffer(VulkanBuffer& buffer);
    bool upload_buffer(const VulkanBuffer& buffer, const void* data, std::uint64_t size, std::string& error);
    // The first `size` bytes of a host-visible buffer, mapped for writing in
    // place until unmap_buffer; null (with the error) when they cannot be.
    void* map_buffer(const VulkanBuffer& buffer, std::uint64_t size, std::string& error);
    void unmap_buffer(const VulkanBuffer& buffer);
    bool download_buffer(const VulkanBuffer& buffer, void* out, std::uint64_t size, std::uint64_t offset,
                         std::string& error);
    bool create_image(int width, int height, VkFormat format, VkImageUsageFlags usage, VulkanImage& out,
                      std::string& error, VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT,
                      std::uint32_t levels = 1);
    void destroy_image(VulkanImage& image);

    // Samplers, uploads and read-back (vulkan_uploads.cpp).
    bool create_texture_array_image(const TextureArrayDesc& desc, VulkanImage& out, std::string& error);
    bool create_sampler(TextureFilter filter, VulkanSampler& out, std::string& error, float anisotropy, bool mipmaps);
    bool create_terrain_sampler(VulkanSampler& out, std::string& error);
    void destroy_sampler(VulkanSampler& sampler);
    int max_texture_size() const;
    int max_texture_array_layers() const;
    bool compressed_format_supported(VkFormat format) const;
    // The format RGBA8 textures are made in (choose_texture_format).
    VkFormat texture_format() const;
    bool upload_image_rgba(VulkanImage& image, int width, int height, const std::uint8_t* rgba, std::string& error);
    bool upload_image_compressed(VulkanImage& image, const CompressedTextureDesc& desc, const std::uint8_t* blocks,
                                 std::string& error);
    bool upload_image_array_rgba(VulkanImage& image, const TextureArrayDesc& desc, const std::uint8_t* rgba,
                                 std::string& error);
    bool download_image_rgba(VulkanImage& image, int width, int height, std::uint8_t* out, std::string& error);
    // The screen image (vulkan_screen_image.cpp): inside a frame the picture
    // being drawn, between frames the one last shown. Opaque either way, as
    // the window has no alpha.
    bool download_swapchain_rgba(int width, int height, std::uint8_t* out, std::string& error);

    // Descriptor layouts, pools and sets (vulkan_descriptors.cpp).
    bool create_texture_descriptor_layout(VulkanDescriptorSetLayout& out, std::string& error);
    bool create_lighting_descriptor_layout(VulkanDescriptorSetLayout& out, std::string& error);
    bool create_storage_descriptor_layout(VulkanStorageDescriptorLayout& out, std::string& error);
    void destroy_descriptor_set_layout(VulkanDescriptorSetLayout& layout);
    void destroy_storage_descriptor_layout(VulkanStorageDescriptorLayout& layout);
    bool create_descriptor_pool(VulkanDescriptorPool& out, std::string& error);
    // One more pool of the main shape, for when every pool is full.
    bool add_main_pool(VulkanDescriptorPool& pools, const char* message, std::string& error);
    void destroy_descriptor_pool(VulkanDescriptorPool& pool);
    // A pool for a GUI renderer's sets (sets may be freed one by one);
    // nothing in the back end takes sets from it.
    bool create_imgui_descriptor_pool(VkDescriptorPool& out, std::string& error);
    void destroy_imgui_descriptor_pool(VkDescriptorPool& pool);
    bool allocate_texture_descriptor(VulkanDescriptorPool& pool, const VulkanDescriptorSetLayout& layout,
                                     const VulkanImage& image, const VulkanSampler& sampler, VkDescriptorSet& out,
                                     std::string& error);
    // Points binding 0 of a texture set at another image and sampler. The
    // set must not be in use by recorded work that has not finished.
    bool update_texture_descriptor(VkDescriptorSet set, const VulkanImage& image, const VulkanSampler& sampler,
                                   std::string& error);
    // A texture set that lives until the next frame start.
    bool allocate_frame_texture_descriptor(const VulkanDescriptorSetLayout& layout, const VulkanImage& image,
                                           const VulkanSampler& sampler, VkDescriptorSet& out, std::string& error);
    void free_descriptor_set(VulkanDescriptorPool& pool, VkDescriptorSet& set);

    // Shader modules, pipelines and draw recording (vulkan_pipelines.cpp).
    bool create_shader_module(std::span<const std::uint32_t> words, VulkanShaderModule& out, std::string& error);
    bool load_shader_module(const std::filesystem::path& path, VulkanShaderModule& out, std::string& error);
    void destroy_shader_module(VulkanShaderModule& module);
    bool create_graphics_pipeline(const GraphicsPipelineRequest& request, VulkanGraphicsPipeline& out,
                                  std::string& error);
    void destroy_graphics_pipeline(VulkanGraphicsPipeline& pipeline);
    bool record_vertex_draw(const VulkanGraphicsPipeline& pipeline, const VulkanBuffer& vertices,
                            VkDescriptorSet texture_set, std::uint32_t vertex_count, const float* projection,
                            std::string& error);
    // The same for `quad_count` quads of four corners each, drawn indexed
    // with `indices` (backends/shared/quad_compaction.h: indexed_quads
    // quads' 16-bit indices) in draws short enough for lavapipe to take their
    // quads as rectangles.
    bool record_quad_draw(const VulkanGraphicsPipeline& pipeline, const VulkanBuffer& vertices,
                          const VulkanBuffer& indices, VkDescriptorSet texture_set, std::uint32_t quad_count,
                          const float* projection, std::string& error);
    // A draw of a 3D line pipeline: the 16-float `matrix` at vertex push
    // bytes 0..64, the unflipped viewport and the whole target. The renderer
    // draws no 3D lines; this serves code that makes its own line pipeline.
    bool record_3d_draw(const VulkanGraphicsPipeline& pipeline, const VulkanBuffer& vertices,
                        std::uint32_t vertex_count, const float* matrix, std::string& error);

    // Mesh and sky draws, the environment block and parallel recording
    // (vulkan_mesh_recording.cpp).
    bool ensure_environment_block(std::string& error);
    bool write_environment(const void* data, std::uint64_t size, std::uint32_t& offset, std::string& error);
    void destroy_environment_block();
    bool record_mesh_draw(VkPipeline pipeline, VkPipelineLayout layout, VkBuffer vertex_buffer, VkBuffer index_buffer,
                          std::uint32_t index_count, VkDescriptorSet set0, VkDescriptorSet set1,
                          const float* vertex_push, const float* fragment_push, const float* environment,
                          std::uint64_t environment_size, std::string& error, VkBuffer instance_buffer,
                          std::uint32_t instance_count, VkDescriptorSet set3, VkDescriptorSet set4,
                          VkDescriptorSet set5);
    void record_mesh_commands(VkCommandBuffer buffer, const MeshDrawRecord& record, MeshBindings& bound) const;
    // Called by every recording into the frame's command buffer that binds
    // state or changes the pass: the next mesh draw binds everything again.
    // Every tracked binding goes, not just `known`: a plain draw binds no
    // instance buffer, so one remembered from before would let the next
    // instanced draw skip binding its own.
    void forget_mesh_bindings() { mesh_recording.frame_mesh_bindings = MeshBindings{}; }
    // Any other drawing first records the mesh draws still queued, so that
    // it lands after them, then leaves the mesh bindings behind; the pass is
    // begun if it was not yet.
    void finish_mesh_run() {
        std::string ignored; // a flush never fails
        flush_pending_draws(ignored);
        forget_mesh_bindings();
        record_pass_begin();
    }
    // Records the queued mesh draws: in parallel into secondary buffers when
    // the run is long enough, else (or when a worker fails) here. Drops them
    // when no frame is recording. Every other recording operation calls it
    // first, so draws keep their order.
    bool flush_pending_draws(std::string& error);
    bool ensure_record_workers(std::uint32_t count);
    void reset_record_workers();
    void destroy_record_workers();
    bool record_mesh_secondary(std::uint32_t worker, const MeshDrawRecord* records, std::uint64_t count,
                               VkCommandBuffer& out);
    bool record_sky_draw(VkPipeline pipeline, VkPipelineLayout layout, const float* sky, std::string& error);
    // Program layouts, per-frame program sets, compute and effect recording
    // (vulkan_descriptors.cpp, vulkan_compute.cpp).
    bool create_dynamic_descriptor_layout(std::span<const VkDescriptorSetLayoutBinding> bindings,
                                          VulkanDescriptorSetLayout& out, std::string& error);
    bool create_composite_descriptor_layout(VulkanDescriptorSetLayout& out, std::string& error);
    bool create_compute_descriptor_layout_flexible(std::uint32_t buffers, std::uint32_t images, std::uint32_t samplers,
                                                   VulkanStorageDescriptorLayout& out, std::string& error);
    // A set of `layout` that lives until the next frame start, written with
    // `writes` (sampled images name the shader-readable layout, storage
    // images the general one).
    bool allocate_frame_set(VkDescriptorSetLayout layout, std::span<const DescriptorWrite> writes, VkDescriptorSet& out,
                            std::string& error);
    // Storage usage for images of `format` when its optimal tiling allows it.
    VkImageUsageFlags storage_image_usage(VkFormat format) const;
    bool write_buffer(const VulkanBuffer& buffer, std::uint64_t offset, const void* data, std::uint64_t size,
                      std::string& error);
    bool create_compute_pipeline(const VulkanShaderModule& module, VkDescriptorSetLayout layout,
                                 std::uint32_t push_bytes, VulkanComputePipeline& out, std::string& error);
    void destroy_compute_pipeline(VulkanComputePipeline& pipeline);
    // A full-target effect draw: sets from 0, the projection at vertex push
    // bytes 0..64 and `push_bytes` of `push` at fragment bytes from 64.
    bool record_postprocess_draw(const VulkanGraphicsPipeline& pipeline, const VulkanBuffer& vertices,
                                 std::span<const VkDescriptorSet> sets, std::uint32_t vertex_count,
                                 const float* projection, const void* push, std::uint32_t push_bytes,
                                 std::string& error);
    bool record_lighting_draw(const VulkanGraphicsPipeline& pipeline, const VulkanBuffer& vertices,
                              VkDescriptorSet textures, VkDescriptorSet storage, std::uint32_t vertex_count,
                              const float* projection, const void* push, std::uint32_t push_bytes, std::string& error);
    // Outside the pass: moves `storage_images` to the general layout, binds,
    // pushes and dispatches, makes the writes visible to every later shader
    // stage and to the host, returns the images to the layout they had (a
    // never-used one to shader-readable) and resumes the pass.
    bool record_compute_dispatch(const VulkanComputePipeline& pipeline, VkDescriptorSet set, const void* push,
                                 std::uint32_t push_bytes, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                                 std::span<VulkanImage* const> storage_images, std::string& error);
    // Orders earlier shader writes before every later shader read or write
    // and host read; nothing outside a recording frame.
    void record_storage_barrier();

    // What the renderer reads and sets of the sections' state.
    bool frame_active() const { return frame_state.frame_active; }
    VkExtent2D current_extent() const { return open_pass.current_extent; }
    int current_samples() const { return open_pass.current_samples; }
    const VkPhysicalDeviceLimits& limits() const { return gpu.limits; }
    std::uint64_t pipelines_created() const { return gpu.pipelines_created; }
    VkFormat colour_format() const { return chain.colour_format; }
    VkFormat depth_format() const { return chain.depth_format; }
    VkPresentModeKHR present_mode() const { return chain.present_mode; }
    bool swapchain_stale() const { return chain.swapchain_stale; }
    // Taken by the next swapchain (re)creation.
    void set_vsync(bool on) { vsync = on; }
    // The 2D scissor of later 2D draws; null: the whole target.
    void set_scissor(const VkRect2D* rect) {
        clip_2d.scissor_enabled = rect != nullptr;
        clip_2d.scissor = rect != nullptr ? *rect : VkRect2D{};
    }

private:
    // Each section's state, in the order of the sections, private to the
    // context: the renderer reaches what it needs through the operations
    // above, the tests through VulkanContextProbe. A section that releases
    // all of its objects resets its struct as a whole.

    // The instance, surface and device with its one queue, and what was
    // read of the device (vulkan_context.cpp).
    struct DeviceState {
        VkInstance instance = VK_NULL_HANDLE;
        VkSurfaceKHR surface = VK_NULL_HANDLE;
        VkPhysicalDevice physical_device = VK_NULL_HANDLE;
        VkDevice device = VK_NULL_HANDLE;
        VkQueue queue = VK_NULL_HANDLE;
        std::uint32_t queue_family = 0;
        bool anisotropy_supported = false;
        float max_anisotropy = 1.0f;
        std::uint64_t pipelines_created = 0;
        // Read once at initialise: max_texture_size is asked from loader threads.
        VkPhysicalDeviceLimits limits{};
        VkPhysicalDeviceMemoryProperties memory_properties{};

        // A software rasteriser (lavapipe): texture byte order, pass begins and
        // raster breaks follow its fast paths.
        bool cpu_device = false;
        // The X connection's socket when a CPU device presents through it
        // (vulkan_picture_socket.h), else -1.
        int picture_socket = -1;
        // vkCmdSetRasterizationSamplesEXT on a CPU device that has it, else null:
        // every pass is begun with the device's sample count already at the
        // pass's (see begin_pass), and raster breaks change it
        // (vulkan_raster_breaks.cpp).
        PFN_vkCmdSetRasterizationSamplesEXT set_rasterization_samples = nullptr;
    };
    // The frame's raster breaks (vulkan_raster_breaks.cpp).
    struct RasterBreaks {
        // The frame's raster breaks so far, and the quads drawn since the last
        // (or since the frame began).
        std::uint32_t raster_breaks_made = 0;
        std::uint32_t quads_since_raster_break = 0;
    };
    // The swapchain and the screen image frames draw into (vulkan_context.cpp,
    // vulkan_screen_image.cpp).
    struct SwapchainState {
        VkSwapchainKHR swapchain = VK_NULL_HANDLE;
        VkPresentModeKHR present_mode = VK_PRESENT_MODE_FIFO_KHR;
        VkFormat colour_format = VK_FORMAT_UNDEFINED;
        VkFormat depth_format = VK_FORMAT_UNDEFINED;
        VkExtent2D extent{};
        std::vector<VkImage> swapchain_images;
        // What frames draw into, made with the swapchain at its size and format,
        // with the depth buffer and the framebuffers of the screen's passes (with
        // depth, and the colour alone for the passes without it).
        VulkanImage screen_image;
        VulkanImage depth_image;
        VkFramebuffer screen_framebuffer = VK_NULL_HANDLE;
        VkFramebuffer screen_colour_framebuffer = VK_NULL_HANDLE;
        // The screen image holds a submitted frame's picture: from that frame's
        // submission until the swapchain is rebuilt or a frame is dropped.
        bool screen_shown = false;
        // Set when the presentation engine reported the swapchain out of date (or
        // a frame was abandoned): the next rebuild request runs even at an
        // unchanged size.
        bool swapchain_stale = false;
    };
    // The fixed render passes (vulkan_context.cpp) and the multisample pairs
    // (vulkan_frames.cpp).
    struct FixedPasses {
        VkRenderPass swapchain_pass = VK_NULL_HANDLE;
        VkRenderPass swapchain_resume_pass = VK_NULL_HANDLE;
        VkRenderPass offscreen_pass = VK_NULL_HANDLE;
        VkRenderPass offscreen_resume_pass = VK_NULL_HANDLE;
        // The screen without depth (clearing or loading its colour), and with
        // depth, loading its colour and clearing the depth: 2D draws into the
        // swapchain image alone, which lets lavapipe draw their quads as
        // rectangles.
        VkRenderPass swapchain_colour_pass = VK_NULL_HANDLE;
        VkRenderPass swapchain_colour_resume_pass = VK_NULL_HANDLE;
        VkRenderPass swapchain_depth_clear_pass = VK_NULL_HANDLE;
        std::map<int, MultisamplePasses> multisample_passes;
    };
    // The frame being recorded (vulkan_frames.cpp).
    struct FrameState {
        VkCommandPool command_pool = VK_NULL_HANDLE;
        VkCommandBuffer command_buffer = VK_NULL_HANDLE;
        // The frame's last commands, the copy into the acquired swapchain image,
        // go in a buffer of their own: the drawing is submitted before the
        // acquire waits for the presentation engine, and runs meanwhile.
        VkCommandBuffer present_command_buffer = VK_NULL_HANDLE;
        VkSemaphore image_available = VK_NULL_HANDLE;
        VkSemaphore render_finished = VK_NULL_HANDLE;
        VkFence frame_fence = VK_NULL_HANDLE;
        std::uint32_t image_index = 0;
        // Test seam: the next acquire at a frame's end fails as it does when the
        // swapchain went out of date while the frame was recorded.
        bool fail_next_acquire = false;
        bool frame_active = false;
        bool recording = false;
        bool pass_open = false;
        // The open pass is begun when the first command needs it: a clear before
        // any drawing becomes the pass's own clear (lavapipe clears a pass as it
        // begins on its raster threads, but runs a clear command alone on its
        // queue thread after waiting for them), and a pass resumed and left with
        // nothing drawn is never recorded. `deferred_clear`: the begin put off
        // clears (with `deferred_clear_values`) rather than loads.
        bool pass_begin_deferred = false;
        bool deferred_clear = false;
        std::array<VkClearValue, 3> deferred_clear_values{};
        // The recorded open pass is the screen's pass without depth.
        bool colour_only_open = false;
        // The screen's depth was cleared this frame (a pass without depth came
        // first otherwise): the next pass with depth loads rather than clears it.
        bool screen_depth_valid = false;
        std::vector<VulkanBuffer> retired_staging_buffers;
        VkDescriptorPool frame_descriptor_pool = VK_NULL_HANDLE;
        std::uint32_t frame_sets_used = 0;
    };
    // The pass being recorded and the passes it interrupted
    // (vulkan_frames.cpp).
    struct OpenPass {
        VkExtent2D current_extent{};
        VkRenderPass current_pass = VK_NULL_HANDLE;
        VkRenderPass current_resume_pass = VK_NULL_HANDLE;
        VkFramebuffer current_framebuffer = VK_NULL_HANDLE;
        int current_samples = 1;
        bool offscreen_active = false;
        VulkanImage* offscreen_image = nullptr;
        std::vector<RenderPassState> pass_stack;
    };
    // Mesh draws and their parallel recording (vulkan_mesh_recording.cpp).
    struct MeshRecording {
        std::vector<MeshDrawRecord> pending_draws;
        std::uint64_t inline_draws = 0;   // recorded at once since the last flush
        MeshBindings frame_mesh_bindings; // of the frame's command buffer
        std::vector<RecordWorker> record_workers;
        // Test seam: workers fail to record, so every parallel flush falls back
        // to the main thread.
        bool refuse_secondary_recording = false;
    };
    // The environment block, mapped for its whole life
    // (vulkan_mesh_recording.cpp).
    struct EnvironmentBlock {
        VkDescriptorSetLayout environment_layout = VK_NULL_HANDLE;
        VkDescriptorPool environment_pool = VK_NULL_HANDLE;
        VkDescriptorSet environment_set = VK_NULL_HANDLE;
        VulkanBuffer environment_buffer;
        void* environment_mapped = nullptr;
        EnvironmentSlots environment_slots;
    };
    // The 2D scissor (vulkan_pipelines.cpp), set through set_scissor.
    struct Clip2D {
        bool scissor_enabled = false;
        VkRect2D scissor{};
    };

    DeviceState gpu;
    RasterBreaks raster_breaks;
    SwapchainState chain;
    FixedPasses fixed_passes;
    FrameState frame_state;
    OpenPass open_pass;
    MeshRecording mesh_recording;
    EnvironmentBlock environment_block;
    Clip2D clip_2d;
    // Vertical sync for the next swapchain; kept across swapchains.
    bool vsync = true;

    friend struct VulkanContextProbe;

    // The failure sentences of one kind of image.
    struct ImageMessages {
        const char* create;
        const char* memory_type;
        const char* allocate;
        const char* view;
    };

    // Makes image, device-local memory and a view over every level and layer
    // of `info` (tiling, sharing and initial layout are set here).
    bool build_image(VkImageCreateInfo info, VkImageViewType view_type, VkImageAspectFlags aspect, VulkanImage& out,
                     const ImageMessages& messages, std::string& error);
    bool create_device(std::string& error);
    // The state both kinds of 2D draw share: the pass they draw in, the
    // pipeline, viewport, clip scissor, projection, vertices and texture;
    // false, recording nothing, when no such draw can be recorded now.
    bool bind_2d_draw(const VulkanGraphicsPipeline& pipeline, const VulkanBuffer& vertices, VkDescriptorSet texture_set,
                      const float* projection);
    bool create_fixed_passes(std::string& error);
    VkRenderPass create_pass(int samples, bool resume) const;
    // A pass that loads or clears colour and depth apart, or has no depth
    // attachment (`depth_load` empty).
    VkRenderPass create_pass(int samples, VkAttachmentLoadOp colour_load,
                             std::optional<VkAttachmentLoadOp> depth_load) const;
    bool create_frame_objects(std::string& error);
    void destroy_frame_objects();
    // Ends the open pass, when one is open.
    void suspend_pass();
    // Marks the open pass (current_pass) as begun but not yet recorded.
    void defer_pass_begin(bool clear, float clear_alpha);
    // A clear of the whole target's colour (and depth to 1), folded into
    // the pass's begin when nothing was drawn yet.
    bool clear_attachments(float r, float g, float b, float a, bool depth, std::string& error);
    // Begins the current resume pass again, first returning an offscreen
    // colour image that was sampled or written meanwhile to the layout the
    // pass expects.
    void resume_pass();
    bool begin_command_buffer(std::string& error);
    // Submits `buffer` (no command buffer when null) signalling `fence` (none
    // when null); `presents` makes it wait for the acquired image and signal
    // `render_finished` for the present.
    bool submit(VkCommandBuffer buffer, VkFence fence, bool presents, std::string& error);
    bool submit_and_wait(VkCommandBuffer buffer, std::string& error);
    // The failure sentences of one upload path.
    struct UploadMessages {
        const char* allocate;
        const char* begin;
        const char* end;
        const char* submit;
    };

    // A primary command buffer from `command_pool`, begun for one submission.
    bool begin_one_shot(VkCommandBuffer& out, const char* allocate_message, const char* begin_message,
                        std::string& error);
    // Ends, submits and waits for a one-shot buffer, then frees it.
    bool finish_one_shot(VkCommandBuffer buffer, const char* end_message, const char* submit_message,
                         std::string& error);
    // Copies the staging buffer into the image, inside the frame when one is
    // recording (the staging buffer then lives until the next frame start),
    // else on its own submission; takes the staging buffer either way.
    bool record_image_upload(VulkanImage& image, VulkanBuffer& staging, std::span<const VkBufferImageCopy> regions,
                             const UploadMessages& messages, std::string& error);
    bool stage_bytes(const std::uint8_t* bytes, std::uint64_t size, VulkanBuffer& out, std::string& error);
    // The screen image, the depth buffer and the screen's framebuffers at the
    // swapchain's size (vulkan_screen_image.cpp); the fixed passes come first.
    bool create_screen(std::string& error);
    void destroy_screen();
    // At a frame's end (vulkan_screen_image.cpp), once its drawing is
    // submitted: the swapchain image, the copy of the screen image into it
    // (recorded into `buffer`), and its present once that is submitted.
    bool acquire_image(std::string& error);
    void record_present_copy(VkCommandBuffer buffer);
    // Submits the frame's end with its fence: the copy into the acquired
    // image, or nothing when none was acquired.
    bool submit_frame_end(bool acquired, std::string& error);
    bool present_image(std::string& error);
    // At a frame's start.
    void reset_raster_breaks();
    // Before a draw of `quads` quads with `pipeline`: makes a break first
    // once enough quads were drawn since the last, and binds `pipeline`
    // again after it.
    void break_before_quads(std::uint32_t quads, VkPipeline pipeline);
    bool download_from(VkImage image, VkFormat format, std::uint32_t levels, VkImageLayout& layout, int width,
                       int height, std::uint8_t* out, std::string& error);
};

// What the tests read and set inside a context: each section's state.
struct VulkanContextProbe {
    static auto& gpu(VulkanContext& context) { return context.gpu; }
    static auto& raster_breaks(VulkanContext& context) { return context.raster_breaks; }
    static auto& chain(VulkanContext& context) { return context.chain; }
    static auto& fixed_passes(VulkanContext& context) { return context.fixed_passes; }
    static auto& frame_state(VulkanContext& context) { return context.frame_state; }
    static auto& open_pass(VulkanContext& context) { return context.open_pass; }
    static auto& mesh_recording(VulkanContext& context) { return context.mesh_recording; }
    static auto& environment_block(VulkanContext& context) { return context.environment_block; }
    static auto& clip_2d(VulkanContext& context) { return context.clip_2d; }
};

} // namespace ov::detail
