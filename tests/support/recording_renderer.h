#pragma once
// A renderer for tests that records every call made on it and can be told to
// fail any named call. It draws nothing; textures keep their uploaded pixels
// so that uploads read back. Install it with ScopedRecordingRenderer: every
// create_renderer call (and so every ov::set_gfx_mode) then makes one on the
// same shared RecordingLog, which outlives the renderer the display deletes.
//
// Extending: give a new kind of record its own field in RendererCall (or put
// it in `record` as a std::any), fill it in the override, and keep the call
// name equal to the operation's name.

#include "core/display.h"
#include "core/renderer.h"

#include <any>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ov::test {

// One call on the renderer, named after the operation ("submit_2d").
struct RendererCall {
    std::string name;
    std::vector<std::uint64_t> ids;         // ids, sizes, counts, flags, in argument order (see each override)
    std::vector<float> values;              // float arguments in order (colours, uniforms)
    std::string text;                       // a uniform or shader name
    std::vector<detail::Vertex2D> vertices; // submit_2d: the vertices as submitted
    std::vector<std::uint8_t> bytes;        // create_texture_compressed: the blocks of every level
    std::string error_in;                   // the error argument as it arrived, for operations that take one
    std::any record;                        // a copied argument record, where one is kept
};

struct RecordingLog {
    std::vector<RendererCall> calls;
    // Calls made from a thread other than the one that made the renderer;
    // the log is not thread-safe, so any such call is a fault of the caller.
    std::atomic<std::uint64_t> off_thread_calls{0};

    // Answers of the renderer's queries.
    std::uint32_t window_flags = 0;
    bool vsync = false; // set_vsync changes it; vsync_active answers it
    std::uint64_t pipelines = 0;
    bool parallel_recording = false;
    std::int32_t max_texture_size = detail::default_max_texture_size;
    std::int32_t max_texture_array_layers = 0;
    void* native_context = nullptr;

    // Set to make the installed factory answer null (an unimplemented back end).
    bool factory_returns_null = false;
    // Back ends the factory was asked for, in order.
    std::vector<GraphicsBackend> requested_backends;

    // Makes every later call named `call` fail (bool operations answer false,
    // id-returning ones also leave id 0) with `message` in its error argument,
    // or, for a call without one, as the last error when it is not empty.
    void fail(const std::string& call, const std::string& message = {});
    void stop_failing(const std::string& call);
    // Makes every later call named `call` that succeeds still leave `message`
    // in its error argument, as a back end may leave a note on success.
    void note_on_success(const std::string& call, const std::string& message);

    std::vector<std::string> names() const;
    // The names of the recorded calls that are in `wanted`, in call order.
    std::vector<std::string> names_among(const std::vector<std::string>& wanted) const;
    std::vector<const RendererCall*> named(const std::string& call) const;
    std::size_t count(const std::string& call) const;
    // The last call with that name; null when there is none.
    const RendererCall* last(const std::string& call) const;
    void clear() { calls.clear(); }

    // Used by the renderer: true (and the message in `error`) when `call` is to fail.
    bool failing(const std::string& call, std::string* error = nullptr) const;
    // Used by the renderer on success: puts the call's note, if any, into `error`.
    void leave_note(const std::string& call, std::string* error) const;

private:
    std::map<std::string, std::string> failures_;
    std::map<std::string, std::string> notes_;
};

class RecordingRenderer : public detail::Renderer {
public:
    explicit RecordingRenderer(std::shared_ptr<RecordingLog> log);
    // Records "destroyed" with ids {1} when active_renderer() no longer
    // returns this object, else {0}.
    ~RecordingRenderer() override;

    void configure_window() override;
    std::uint32_t window_flags() const override;
    bool initialise(SDL_Window* window, std::string& error) override;
    void shutdown() override;
    bool resize(std::int32_t width, std::int32_t height, std::string& error) override;
    bool set_vsync(bool on) override;
    bool vsync_active() const override;
    void present() override;
    void wait_idle() override;
    bool begin_frame(std::string& error) override;
    bool end_frame(std::string& error) override;
    void* native_context() const override;
    detail::VulkanContext* vulkan_context() override;
    bool gui_backend_init() override;
    void gui_backend_new_frame() override;
    void gui_backend_render() override;
    void gui_backend_shutdown() override;

    bool create_texture(const detail::TextureDesc& desc, std::uint32_t& id) override;
    bool upload_texture(std::uint32_t id, std::int32_t width, std::int32_t height, const std::uint8_t* rgba) override;
    bool supports_compressed_format(detail::CompressedFormat format) const override;
    bool create_texture_compressed(const detail::CompressedTextureDesc& desc, const std::uint8_t* blocks,
                                   std::uint32_t& id) override;
    bool download_texture(std::uint32_t id, std::int32_t width, std::int32_t height, std::uint8_t* out) override;
    void destroy_texture(std::uint32_t id) override;
    std::int32_t max_texture_array_layers() const override;
    std::int32_t max_texture_size() const override;
    bool create_texture_array(const detail::TextureArrayDesc& desc, const std::uint8_t* data,
                              std::uint32_t& id) override;
    void destroy_texture_array(std::uint32_t id) override;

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

    bool create_mesh(const Vertex3D* vertices, std::uint64_t vertex_count, const std::uint32_t* indices,
                     std::uint64_t index_count, std::uint32_t& id) override;
    void destroy_mesh(std::uint32_t id) override;
    bool update_mesh_vertices(std::uint32_t id, const Vertex3D* vertices, std::uint64_t count) override;
    bool draw_mesh(std::uint32_t mesh, const detail::MeshDrawParams& params) override;
    bool create_instance_buffer(std::uint64_t capacity, std::uint32_t& id) override;
    bool update_instance_buffer(std::uint32_t id, const detail::InstanceGpu* instances, std::uint64_t count) override;
    void destroy_instance_buffer(std::uint32_t id) override;
    bool draw_mesh_instanced(std::uint32_t mesh, const detail::MeshDrawParams& params, std::uint32_t buffer,
                             std::uint64_t count) override;
    bool draw_sky(const detail::SkyDrawParams& params) override;
    bool clear_3d(float r, float g, float b, float a) override;
    bool warm_up_pipelines(std::int32_t samples, std::string& error) override;
    std::uint64_t pipelines_created() const override;
    bool supports_parallel_recording() const override;

    bool create_shader(const detail::ShaderSource& vertex, const detail::ShaderSource& fragment, std::uint32_t& id,
                       std::string& error) override;
    bool create_compute_shader(const detail::ShaderSource& source, std::uint32_t& id, std::string& error) override;
    bool create_shader_module(detail::ShaderStage stage, const detail::ShaderSource& source, std::uint32_t& id,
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

    bool initialise_2d() override;
    void shutdown_2d() override;
    bool begin_2d(std::int32_t width, std::int32_t height) override;
    bool begin_shader_2d(std::uint32_t program, std::int32_t width, std::int32_t height) override;
    void set_premultiplied_alpha(bool on) override;
    void set_blend_mode(BlendMode mode) override;
    bool clear_frame(float r, float g, float b, float a) override;
    void submit_2d(detail::PrimitiveType type, const detail::Vertex2D* vertices, std::int32_t count,
                   std::uint32_t texture) override;
    void flush_2d() override;
    void set_clip_rect_2d(const detail::ClipRect2D& rect) override;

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
    // Appends a call and returns it for further details.
    RendererCall& record(const std::string& name, std::vector<std::uint64_t> ids = {}, std::vector<float> values = {},
                         std::string text = {}) const;
    // Records the call; false (with the scripted message) when it is to fail.
    bool answer(const std::string& name, std::string* error, std::vector<std::uint64_t> ids = {},
                std::vector<float> values = {}, std::string text = {}) const;
    // Records a creating call and hands out the next id of `next`, or 0 when failing.
    bool create(const std::string& name, std::uint32_t& next, std::uint32_t& id, std::vector<std::uint64_t> ids = {},
                std::string* error = nullptr);

    std::shared_ptr<RecordingLog> log_;
    std::thread::id owner_ = std::this_thread::get_id();
    std::uint32_t next_texture_ = 1;
    std::uint32_t next_target_ = 1;
    std::uint32_t next_mesh_ = 1;
    std::uint32_t next_buffer_ = 1;
    std::uint32_t next_shader_ = 1;
    std::map<std::uint32_t, std::vector<std::uint8_t>> texture_pixels_;
};

// While alive, every create_renderer call makes a RecordingRenderer on `log`.
// Restores the real factories and closes any open display when destroyed.
class ScopedRecordingRenderer {
public:
    ScopedRecordingRenderer();
    ~ScopedRecordingRenderer();
    ScopedRecordingRenderer(const ScopedRecordingRenderer&) = delete;
    ScopedRecordingRenderer& operator=(const ScopedRecordingRenderer&) = delete;

    RecordingLog* operator->() const { return log.get(); }

    std::shared_ptr<RecordingLog> log = std::make_shared<RecordingLog>();
};

} // namespace ov::test
