/*
 * Implements a renderer that draws nothing: its methods append the call and its arguments to a
 * RecordingLog and take their results from it. Calls that can be made to fail mostly go through
 * answer(), which looks up the failures set with fail(); those that hand out ids go through
 * create(), which builds on answer(). Many methods then attach a payload to the newest log entry,
 * relying on these helpers adding one entry per call. The log is shared, so it can be set up
 * before a renderer exists and read after it is gone. ScopedRecordingRenderer installs the
 * recorder as the renderer factory.
 */
#include "recording_renderer.h"

#include "core/error.h"
#include "core/renderer_factory_override.h"
#include "core/renderer_records.h"

#include <algorithm>
#include <cstring>

namespace ov::test {
namespace {

constexpr std::size_t rgba_bytes = 4;
constexpr int mat4_values = 16;

// Widens signed arguments to the type of the ids list. A negative value wraps: -1 is recorded as
// 18446744073709551615, so an expected value must be converted the same way.
std::uint64_t u(std::int64_t value) {
    return static_cast<std::uint64_t>(value);
}

// The recorded text of a uniform name argument.
std::string uniform_name(const char* name) {
    // A null name and an empty one look the same in the log.
    return name != nullptr ? name : "";
}

std::size_t rgba_size(std::int32_t width, std::int32_t height) {
    // Sizes that are not positive count as no pixels; cast to an unsigned type, a negative one
    // would become huge.
    if (width <= 0 || height <= 0) {
        return 0;
    }
    // Each factor is widened before multiplying, so the product is not computed in 32 bits. A 64 x
    // 32 image gives 64 * 32 * 4 = 8192 bytes.
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * rgba_bytes;
}

// Bytes of a compressed mip chain as CompressedTextureDesc lays it out.
std::size_t compressed_size(const detail::CompressedTextureDesc& desc) {
    // Bytes per block of 4 x 4 pixels.
    const std::size_t block = desc.format == detail::CompressedFormat::BC1 ? 8 : 16;
    std::size_t total = 0;
    // The limit of 31 levels keeps the shifts below the width of a 32-bit integer, whatever
    // mip_count says.
    for (std::int32_t level = 0; level < desc.mip_count && level < 31; ++level) {
        const std::size_t w = static_cast<std::size_t>(std::max(1, desc.width >> level));
        const std::size_t h = static_cast<std::size_t>(std::max(1, desc.height >> level));
        // Partial blocks are rounded up to whole ones. For BC1 at 8 x 8 with 4 levels: 4 blocks
        // for 8 x 8, then one each for 4 x 4, 2 x 2 and 1 x 1, so 32 + 8 + 8 + 8 = 56 bytes.
        total += ((w + 3) / 4) * ((h + 3) / 4) * block;
    }
    return total;
}

} // namespace

// The failure applies to later calls of that name until stop_failing(); setting it again replaces
// the message. Names are the strings the renderer's methods pass to record(), and a misspelt one
// simply matches nothing.
void RecordingLog::fail(const std::string& call, const std::string& message) {
    failures_[call] = message;
}

void RecordingLog::stop_failing(const std::string& call) {
    failures_.erase(call);
}

// Sets text that a succeeding call writes to its error argument, to check that callers go by the
// returned value and not by whether the string is empty. It reaches only calls that go through
// answer() with an error argument.
void RecordingLog::note_on_success(const std::string& call, const std::string& message) {
    notes_[call] = message;
}

// Without a note the caller's string keeps what it held.
void RecordingLog::leave_note(const std::string& call, std::string* error) const {
    const auto found = notes_.find(call);
    if (found != notes_.end() && error != nullptr) {
        *error = found->second;
    }
}

// Only looks the name up and records nothing, so asking does not disturb the log. The message is
// optional for callers that need just the yes or no.
bool RecordingLog::failing(const std::string& call, std::string* error) const {
    const auto found = failures_.find(call);
    if (found == failures_.end()) {
        return false;
    }
    if (error != nullptr) {
        *error = found->second;
    }
    return true;
}

std::vector<std::string> RecordingLog::names() const {
    std::vector<std::string> result;
    result.reserve(calls.size());
    for (const RendererCall& call : calls) {
        result.push_back(call.name);
    }
    return result;
}

// Keeps the order of the log and its repeats; the order of `wanted` has no effect. With calls A,
// B, A, C and wanted {C, A} the result is A, A, C.
std::vector<std::string> RecordingLog::names_among(const std::vector<std::string>& wanted) const {
    std::vector<std::string> result;
    for (const RendererCall& call : calls) {
        if (std::find(wanted.begin(), wanted.end(), call.name) != wanted.end()) {
            result.push_back(call.name);
        }
    }
    return result;
}

// The pointers lead into `calls` itself, not to copies, so they must not be used once those
// entries are cleared or moved.
std::vector<const RendererCall*> RecordingLog::named(const std::string& call) const {
    std::vector<const RendererCall*> result;
    for (const RendererCall& recorded : calls) {
        if (recorded.name == call) {
            result.push_back(&recorded);
        }
    }
    return result;
}

std::size_t RecordingLog::count(const std::string& call) const {
    return static_cast<std::size_t>(
        std::count_if(calls.begin(), calls.end(), [&](const RendererCall& recorded) { return recorded.name == call; }));
}

const RendererCall* RecordingLog::last(const std::string& call) const {
    // Searches from the newest entry back, so the first match is the latest call; null means that
    // the name was not recorded. The pointer leads into `calls`, as in named().
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
        if (it->name == call) {
            return &*it;
        }
    }
    return nullptr;
}

RecordingRenderer::RecordingRenderer(std::shared_ptr<RecordingLog> log) : log_(std::move(log)) {}

RecordingRenderer::~RecordingRenderer() {
    // Notes whether this renderer had already stopped being the active one when it was destroyed:
    // 1 if so, 0 if it was still registered. The entry outlives the renderer because the log is
    // shared.
    record("destroyed", {detail::active_renderer() != this ? 1u : 0u});
}

// Every entry in the log is made here. The returned reference is to the new entry, for callers
// that add to it; use it before anything else is recorded.
RendererCall& RecordingRenderer::record(const std::string& name, std::vector<std::uint64_t> ids,
                                        std::vector<float> values, std::string text) const {
    // A call from a thread other than the owner's is counted but still recorded, so a test can
    // check the count afterwards.
    if (std::this_thread::get_id() != owner_) {
        ++log_->off_thread_calls;
    }
    RendererCall call;
    call.name = name;
    call.ids = std::move(ids);
    call.values = std::move(values);
    call.text = std::move(text);
    log_->calls.push_back(std::move(call));
    return log_->calls.back();
}

// Records the call before deciding its result, so calls that are made to fail appear in the log
// too.
bool RecordingRenderer::answer(const std::string& name, std::string* error, std::vector<std::uint64_t> ids,
                               std::vector<float> values, std::string text) const {
    RendererCall& call = record(name, std::move(ids), std::move(values), std::move(text));
    // Copied before failing() or leave_note() can overwrite the string, so the log shows what the
    // caller passed in.
    if (error != nullptr) {
        call.error_in = *error;
    }
    // Stays empty when the caller has an error argument, since the message then goes there and the
    // last error is left alone. It also stays empty if the failure was set without a message.
    std::string reason;
    if (log_->failing(name, error != nullptr ? error : &reason)) {
        // A call without an error argument says why through the last error,
        // as a back end naming its limit does.
        if (!reason.empty()) detail::set_error(reason);
        return false;
    }
    log_->leave_note(name, error);
    return true;
}

// Hands out the next number of the given counter and appends it to the recorded ids. A failed call
// leaves id at 0, uses up no number, and its entry ends with the arguments alone: a failed
// 640-byte storage buffer records {640}, a successful one {640, id}.
bool RecordingRenderer::create(const std::string& name, std::uint32_t& next, std::uint32_t& id,
                               std::vector<std::uint64_t> ids, std::string* error) {
    // Cleared first, so a caller that ignores the result does not go on with an old id.
    id = 0;
    if (!answer(name, error, std::move(ids))) {
        return false;
    }
    id = next++;
    log_->calls.back().ids.push_back(id);
    return true;
}

void RecordingRenderer::configure_window() {
    record("configure_window");
}

std::uint32_t RecordingRenderer::window_flags() const {
    record("window_flags");
    // Like the other plain queries here, this returns a field of the log, which a test can set to
    // choose the answer.
    return log_->window_flags;
}

bool RecordingRenderer::initialise(SDL_Window* window, std::string& error) {
    // Records only whether there was a window, as 1 or 0, not the pointer.
    return answer("initialise", &error, {window != nullptr ? 1u : 0u});
}

void RecordingRenderer::shutdown() {
    record("shutdown");
}

bool RecordingRenderer::resize(std::int32_t width, std::int32_t height, std::string& error) {
    return answer("resize", &error, {u(width), u(height)});
}

bool RecordingRenderer::set_vsync(bool on) {
    if (!answer("set_vsync", nullptr, {on ? 1u : 0u})) {
        return false;
    }
    // Changed only on success, so vsync_active() still reports the former state after a refused
    // change.
    log_->vsync = on;
    return true;
}

bool RecordingRenderer::vsync_active() const {
    record("vsync_active");
    return log_->vsync;
}

void RecordingRenderer::present() {
    record("present");
}

void RecordingRenderer::wait_idle() {
    record("wait_idle");
}

bool RecordingRenderer::begin_frame(std::string& error) {
    return answer("begin_frame", &error);
}

bool RecordingRenderer::end_frame(std::string& error) {
    return answer("end_frame", &error);
}

void* RecordingRenderer::native_context() const {
    record("native_context");
    return log_->native_context;
}

detail::VulkanContext* RecordingRenderer::vulkan_context() {
    record("vulkan_context");
    // Null whatever the log says: there is no Vulkan device behind this renderer.
    return nullptr;
}

bool RecordingRenderer::gui_backend_init() {
    return answer("gui_backend_init", nullptr);
}

void RecordingRenderer::gui_backend_new_frame() {
    record("gui_backend_new_frame");
}

void RecordingRenderer::gui_backend_render() {
    record("gui_backend_render");
}

void RecordingRenderer::gui_backend_shutdown() {
    record("gui_backend_shutdown");
}

// ids: width, height, filter, render_target, mipmaps, then the new id; values: anisotropy.
bool RecordingRenderer::create_texture(const detail::TextureDesc& desc, std::uint32_t& id) {
    // Textures, texture arrays and both kinds of render target draw ids from the same counter, so
    // a texture id of one kind is not handed out again for another.
    const bool created = create("create_texture", next_texture_, id,
                                {u(desc.width), u(desc.height), static_cast<std::uint64_t>(desc.filter),
                                 desc.render_target ? 1u : 0u, desc.mipmaps ? 1u : 0u});
    // The entry is completed whether or not creation succeeded, so a test can inspect the
    // description of a refused texture.
    log_->calls.back().values = {desc.anisotropy};
    log_->calls.back().record = desc;
    if (created) {
        // The entry in texture_pixels_ makes the id known to upload_texture() and
        // download_texture(); the zeros are what a download gives before the first upload.
        texture_pixels_[id].assign(rgba_size(desc.width, desc.height), 0);
    }
    return created;
}

// ids: id, width, height; `record` holds the uploaded pixels.
bool RecordingRenderer::upload_texture(std::uint32_t id, std::int32_t width, std::int32_t height,
                                       const std::uint8_t* rgba) {
    // A null pointer counts as zero bytes, which keeps the range below empty. The copy is the
    // recorder's own, so the caller may free its pixels after the call.
    const std::size_t bytes = rgba != nullptr ? rgba_size(width, height) : 0;
    const std::vector<std::uint8_t> pixels(rgba, rgba + bytes);
    if (!answer("upload_texture", nullptr, {id, u(width), u(height)})) {
        return false;
    }
    log_->calls.back().record = pixels;
    // Ids without stored pixels are refused, though the call stays in the log with its data. That
    // covers destroyed textures and also compressed ones, arrays and 3D targets, whose creation
    // stores no pixels.
    const auto found = texture_pixels_.find(id);
    if (found == texture_pixels_.end()) {
        return false;
    }
    // Replaces the whole image, so its size is now that of this upload and not the size given at
    // creation; download_texture() checks against it.
    found->second = pixels;
    return true;
}

bool RecordingRenderer::supports_compressed_format(detail::CompressedFormat format) const {
    record("supports_compressed_format", {static_cast<std::uint64_t>(format)});
    // A failure set for this name means "not supported". It bypasses answer(), so the message is
    // dropped and the last error stays as it was.
    return !log_->failing("supports_compressed_format");
}

// ids: width, height, format, mip_count, then the new id.
bool RecordingRenderer::create_texture_compressed(const detail::CompressedTextureDesc& desc, const std::uint8_t* blocks,
                                                  std::uint32_t& id) {
    const bool created =
        create("create_texture_compressed", next_texture_, id,
               {u(desc.width), u(desc.height), static_cast<std::uint64_t>(desc.format), u(desc.mip_count)});
    log_->calls.back().record = desc;
    if (blocks != nullptr) {
        // The length is worked out from the description alone, so `blocks` must hold the full mip
        // chain even when the call is set to fail.
        log_->calls.back().bytes.assign(blocks, blocks + compressed_size(desc));
    }
    return created;
}

// Reads back the last upload (zeros before one); ids: id, width, height.
bool RecordingRenderer::download_texture(std::uint32_t id, std::int32_t width, std::int32_t height, std::uint8_t* out) {
    if (!answer("download_texture", nullptr, {id, u(width), u(height)})) {
        return false;
    }
    const auto found = texture_pixels_.find(id);
    const std::size_t bytes = rgba_size(width, height);
    // Needs at least as many stored bytes as asked for; the shape is not compared. After a 4 x 4
    // upload (64 bytes) a 2 x 2 download copies the first 16 bytes, while an 8 x 8 one needs 256
    // and is refused.
    if (found == texture_pixels_.end() || out == nullptr || found->second.size() < bytes) {
        return false;
    }
    std::memcpy(out, found->second.data(), bytes);
    return true;
}

void RecordingRenderer::destroy_texture(std::uint32_t id) {
    record("destroy_texture", {id});
    // Later uploads to this id and downloads from it return false. Erasing an unknown id does
    // nothing.
    texture_pixels_.erase(id);
}

std::int32_t RecordingRenderer::max_texture_array_layers() const {
    record("max_texture_array_layers");
    return log_->max_texture_array_layers;
}

std::int32_t RecordingRenderer::max_texture_size() const {
    record("max_texture_size");
    return log_->max_texture_size;
}

// ids: width, height, layers, mip_count, then the new id.
bool RecordingRenderer::create_texture_array(const detail::TextureArrayDesc& desc, const std::uint8_t*,
                                             std::uint32_t& id) {
    // The pixel pointer is ignored: neither the log nor texture_pixels_ keeps an array's contents.
    return create("create_texture_array", next_texture_, id,
                  {u(desc.width), u(desc.height), u(desc.layers), u(desc.mip_count)});
}

void RecordingRenderer::destroy_texture_array(std::uint32_t id) {
    record("destroy_texture_array", {id});
}

// ids: width, height, then the texture and target ids.
bool RecordingRenderer::create_render_target(std::int32_t width, std::int32_t height, std::uint32_t& texture,
                                             std::uint32_t& target) {
    // create() clears only the texture id, so the target is cleared here; after a failure both are
    // 0.
    target = 0;
    if (!create("create_render_target", next_texture_, texture, {u(width), u(height)})) {
        return false;
    }
    // Targets have a counter of their own, so a target id may equal a texture id. Both go into the
    // log, texture first.
    target = next_target_++;
    log_->calls.back().ids.push_back(target);
    // Makes the target's texture readable through download_texture(), which gives zeros unless
    // something was uploaded to it.
    texture_pixels_[texture].assign(rgba_size(width, height), 0);
    return true;
}

void RecordingRenderer::destroy_render_target(std::uint32_t texture, std::uint32_t target) {
    record("destroy_render_target", {texture, target});
    // The texture belongs to the target and goes with it, so its pixels are dropped here without a
    // destroy_texture() entry.
    texture_pixels_.erase(texture);
}

bool RecordingRenderer::begin_render_target(std::uint32_t target, std::int32_t width, std::int32_t height,
                                            std::string& error) {
    return answer("begin_render_target", &error, {target, u(width), u(height)});
}

bool RecordingRenderer::end_render_target(std::string& error) {
    return answer("end_render_target", &error);
}

// Fills `out` with zeros: nothing is ever drawn. ids: target, width, height.
bool RecordingRenderer::download_render_target(std::uint32_t target, std::int32_t width, std::int32_t height,
                                               std::uint8_t* out) {
    // answer() stands first, so a call with a null `out` is recorded before it is refused.
    if (!answer("download_render_target", nullptr, {target, u(width), u(height)}) || out == nullptr) {
        return false;
    }
    std::memset(out, 0, rgba_size(width, height));
    return true;
}

// ids: width, height, requested samples, then the texture and target ids.
bool RecordingRenderer::create_render_target_3d(std::int32_t width, std::int32_t height, std::int32_t& samples,
                                                std::uint32_t& texture, std::uint32_t& target) {
    target = 0;
    // `samples` is passed by reference but left unchanged, so the caller sees the count it asked
    // for as granted.
    if (!create("create_render_target_3d", next_texture_, texture, {u(width), u(height), u(samples)})) {
        return false;
    }
    target = next_target_++;
    log_->calls.back().ids.push_back(target);
    // Unlike create_render_target(), this stores no pixels, so download_texture() refuses the
    // texture.
    return true;
}

// ids: vertex count, index count, then the new id.
bool RecordingRenderer::create_mesh(const Vertex3D*, std::uint64_t vertex_count, const std::uint32_t* indices,
                                    std::uint64_t index_count, std::uint32_t& id) {
    const bool created = create("create_mesh", next_mesh_, id, {vertex_count, index_count});
    // Only the indices are copied, and also when creation fails; of the vertices the log has just
    // the count. Without indices the entry's `record` is left unset.
    if (indices != nullptr) {
        log_->calls.back().record = std::vector<std::uint32_t>(indices, indices + index_count);
    }
    return created;
}

void RecordingRenderer::destroy_mesh(std::uint32_t id) {
    record("destroy_mesh", {id});
}

// record: the vertices as sent (std::vector<Vertex3D>).
bool RecordingRenderer::update_mesh_vertices(std::uint32_t id, const Vertex3D* vertices, std::uint64_t count) {
    const bool updated = answer("update_mesh_vertices", nullptr, {id, count});
    // Copied because the caller's array need not outlive the call. A refused update is logged with
    // its data too, and a null pointer leaves only the count.
    if (vertices != nullptr) {
        log_->calls.back().record = std::vector<Vertex3D>(vertices, vertices + count);
    }
    return updated;
}

// record: a copy of the MeshDrawParams.
bool RecordingRenderer::draw_mesh(std::uint32_t mesh, const detail::MeshDrawParams& params) {
    const bool drawn = answer("draw_mesh", nullptr, {mesh});
    // Attached after answer(), which has no parameter for it, and also when the draw is refused.
    log_->calls.back().record = params;
    return drawn;
}

bool RecordingRenderer::create_instance_buffer(std::uint64_t capacity, std::uint32_t& id) {
    // Instance buffers and storage buffers share one counter, so their ids do not overlap.
    return create("create_instance_buffer", next_buffer_, id, {capacity});
}

// ids: id, count; record: the instances as sent (std::vector<detail::InstanceGpu>).
bool RecordingRenderer::update_instance_buffer(std::uint32_t id, const detail::InstanceGpu* instances,
                                               std::uint64_t count) {
    const bool updated = answer("update_instance_buffer", nullptr, {id, count});
    if (instances != nullptr) {
        log_->calls.back().record = std::vector<detail::InstanceGpu>(instances, instances + count);
    }
    return updated;
}

void RecordingRenderer::destroy_instance_buffer(std::uint32_t id) {
    record("destroy_instance_buffer", {id});
}

// ids: mesh, buffer, count; record: a copy of the MeshDrawParams.
bool RecordingRenderer::draw_mesh_instanced(std::uint32_t mesh, const detail::MeshDrawParams& params,
                                            std::uint32_t buffer, std::uint64_t count) {
    const bool drawn = answer("draw_mesh_instanced", nullptr, {mesh, buffer, count});
    log_->calls.back().record = params;
    return drawn;
}

// record: a copy of the SkyDrawParams.
bool RecordingRenderer::draw_sky(const detail::SkyDrawParams& params) {
    const bool drawn = answer("draw_sky", nullptr);
    log_->calls.back().record = params;
    return drawn;
}

bool RecordingRenderer::clear_3d(float r, float g, float b, float a) {
    // Colours go to `values` as given, without clamping.
    return answer("clear_3d", nullptr, {}, {r, g, b, a});
}

bool RecordingRenderer::warm_up_pipelines(std::int32_t samples, std::string& error) {
    return answer("warm_up_pipelines", &error, {u(samples)});
}

std::uint64_t RecordingRenderer::pipelines_created() const {
    record("pipelines_created");
    // Comes from the log alone; warm_up_pipelines() does not raise it, so a test that needs the
    // number to change must set it.
    return log_->pipelines;
}

bool RecordingRenderer::supports_parallel_recording() const {
    record("supports_parallel_recording");
    return log_->parallel_recording;
}

// text: the vertex stage's name; `record` holds both sources.
bool RecordingRenderer::create_shader(const detail::ShaderSource& vertex, const detail::ShaderSource& fragment,
                                      std::uint32_t& id, std::string& error) {
    // Programs, compute shaders and shader modules share one counter, so destroy_shader() can take
    // any of them by id alone. The failure message goes to `error`, not to the last error.
    const bool created = create("create_shader", next_shader_, id, {}, &error);
    log_->calls.back().text = vertex.name;
    // Vertex stage first, then fragment; tests that read the entry back depend on that order and
    // on the vector type.
    log_->calls.back().record = std::vector<detail::ShaderSource>{vertex, fragment};
    return created;
}

bool RecordingRenderer::create_compute_shader(const detail::ShaderSource& source, std::uint32_t& id,
                                              std::string& error) {
    const bool created = create("create_compute_shader", next_shader_, id, {}, &error);
    log_->calls.back().text = source.name;
    log_->calls.back().record = source;
    return created;
}

// ids: stage, then the new id.
bool RecordingRenderer::create_shader_module(detail::ShaderStage stage, const detail::ShaderSource& source,
                                             std::uint32_t& id, std::string& error) {
    const bool created = create("create_shader_module", next_shader_, id, {static_cast<std::uint64_t>(stage)}, &error);
    log_->calls.back().text = source.name;
    log_->calls.back().record = source;
    return created;
}

void RecordingRenderer::destroy_shader(std::uint32_t id) {
    record("destroy_shader", {id});
}

bool RecordingRenderer::use_shader(std::uint32_t id) {
    return answer("use_shader", nullptr, {id});
}

void RecordingRenderer::stop_shader() {
    record("stop_shader");
}

bool RecordingRenderer::dispatch_compute(std::uint32_t program, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    return answer("dispatch_compute", nullptr, {program, x, y, z});
}

// Uniform setters: ids {program}, integer values appended to ids, float
// values in `values`, the uniform name in `text`.
bool RecordingRenderer::set_shader_int(std::uint32_t program, const char* name, std::int32_t value) {
    // A negative value wraps as u() describes, so -1 is not found in ids as a small number.
    return answer("set_shader_int", nullptr, {program, u(value)}, {}, uniform_name(name));
}

bool RecordingRenderer::set_shader_float(std::uint32_t program, const char* name, float value) {
    return answer("set_shader_float", nullptr, {program}, {value}, uniform_name(name));
}

bool RecordingRenderer::set_shader_float2(std::uint32_t program, const char* name, float x, float y) {
    return answer("set_shader_float2", nullptr, {program}, {x, y}, uniform_name(name));
}

bool RecordingRenderer::set_shader_int2(std::uint32_t program, const char* name, std::int32_t x, std::int32_t y) {
    return answer("set_shader_int2", nullptr, {program, u(x), u(y)}, {}, uniform_name(name));
}

bool RecordingRenderer::set_shader_float3(std::uint32_t program, const char* name, float x, float y, float z) {
    return answer("set_shader_float3", nullptr, {program}, {x, y, z}, uniform_name(name));
}

bool RecordingRenderer::set_shader_mat4(std::uint32_t program, const char* name, const float* values) {
    std::vector<float> matrix;
    // Reads 16 floats, so a non-null pointer must lead to a whole matrix. A null one is recorded
    // with no values and does not fail by itself.
    if (values != nullptr) {
        matrix.assign(values, values + mat4_values);
    }
    return answer("set_shader_mat4", nullptr, {program}, std::move(matrix), uniform_name(name));
}

bool RecordingRenderer::initialise_2d() {
    return answer("initialise_2d", nullptr);
}

void RecordingRenderer::shutdown_2d() {
    record("shutdown_2d");
}

bool RecordingRenderer::begin_2d(std::int32_t width, std::int32_t height) {
    return answer("begin_2d", nullptr, {u(width), u(height)});
}

bool RecordingRenderer::begin_shader_2d(std::uint32_t program, std::int32_t width, std::int32_t height) {
    return answer("begin_shader_2d", nullptr, {program, u(width), u(height)});
}

void RecordingRenderer::set_premultiplied_alpha(bool on) {
    record("set_premultiplied_alpha", {on ? 1u : 0u});
}

void RecordingRenderer::set_blend_mode(BlendMode mode) {
    record("set_blend_mode", {static_cast<std::uint64_t>(mode)});
}

bool RecordingRenderer::clear_frame(float r, float g, float b, float a) {
    return answer("clear_frame", nullptr, {}, {r, g, b, a});
}

// ids: primitive type, count, texture; `vertices` as submitted (not decomposed).
void RecordingRenderer::submit_2d(detail::PrimitiveType type, const detail::Vertex2D* vertices, std::int32_t count,
                                  std::uint32_t texture) {
    RendererCall& call = record("submit_2d", {static_cast<std::uint64_t>(type), u(count), texture});
    // The count is in ids even when it is zero or negative or the pointer is null; only the vertex
    // copy is skipped, so the two can differ in length.
    if (vertices != nullptr && count > 0) {
        call.vertices.assign(vertices, vertices + count);
    }
}

void RecordingRenderer::flush_2d() {
    record("flush_2d");
}

// ids: enabled; values: x, y, width, height.
void RecordingRenderer::set_clip_rect_2d(const detail::ClipRect2D& rect) {
    // The rectangle is recorded even when clipping is off, so check ids before reading meaning
    // into the values.
    record("set_clip_rect_2d", {rect.enabled ? 1u : 0u}, {rect.x, rect.y, rect.width, rect.height});
}

bool RecordingRenderer::create_storage_buffer(std::uint64_t bytes, std::uint32_t& id) {
    return create("create_storage_buffer", next_buffer_, id, {bytes});
}

void RecordingRenderer::destroy_storage_buffer(std::uint32_t id) {
    record("destroy_storage_buffer", {id});
}

// ids: id, offset, bytes, data present, keep_contents.
bool RecordingRenderer::upload_storage_buffer(std::uint32_t id, std::uint64_t offset, std::uint64_t bytes,
                                              const void* data, bool keep_contents) {
    // The contents are not kept, only whether there were any: an upload of 16 bytes at offset 32
    // without data gives {id, 32, 16, 0, keep_contents}.
    return answer("upload_storage_buffer", nullptr,
                  {id, offset, bytes, data != nullptr ? 1u : 0u, keep_contents ? 1u : 0u});
}

// Fills `out` with zeros. ids: id, offset, bytes.
bool RecordingRenderer::readback_storage_buffer(std::uint32_t id, std::uint64_t offset, std::uint64_t bytes,
                                                void* out) {
    // The id and range are not checked against the buffers created, so a successful readback says
    // nothing about whether the buffer exists. `out` must have room for `bytes`.
    if (!answer("readback_storage_buffer", nullptr, {id, offset, bytes}) || out == nullptr) {
        return false;
    }
    std::memset(out, 0, bytes);
    return true;
}

void RecordingRenderer::bind_storage_buffer(std::uint32_t slot, std::uint32_t buffer) {
    record("bind_storage_buffer", {slot, buffer});
}

void RecordingRenderer::bind_texture_unit(std::uint32_t unit, std::uint32_t texture) {
    record("bind_texture_unit", {unit, texture});
}

void RecordingRenderer::bind_storage_texture(std::uint32_t unit, std::uint32_t texture) {
    record("bind_storage_texture", {unit, texture});
}

void RecordingRenderer::storage_barrier() {
    record("storage_barrier");
}

ScopedRecordingRenderer::ScopedRecordingRenderer() {
    // The factory holds its own reference to the log instead of a pointer to this object, so
    // renderers it makes can use the log on their own account.
    std::shared_ptr<RecordingLog> shared = log;
    detail::set_renderer_factory_override([shared](GraphicsBackend backend) -> std::unique_ptr<detail::Renderer> {
        // Noted before the null check, so refused attempts also show which back end was asked for.
        shared->requested_backends.push_back(backend);
        if (shared->factory_returns_null) {
            return nullptr;
        }
        return std::make_unique<RecordingRenderer>(shared);
    });
}

ScopedRecordingRenderer::~ScopedRecordingRenderer() {
    // The display is shut down while the override is still set and the log still exists, so the
    // closing calls are recorded; only then is the factory replaced by an empty function.
    display_shutdown();
    detail::set_renderer_factory_override({});
}

} // namespace ov::test
