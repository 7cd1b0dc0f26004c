#pragma once
// The effects toolkit: user shader programs, GPU storage buffers with compute
// dispatch, a pair of equal render targets used in turn, and a whole-screen
// colour overlay. Each object is a thin owner of a resource of the active
// renderer; without one every operation fails or does nothing. Objects made
// while a display was open only forget their ids once it has closed.
// Everything here is main-thread only.

#include "draw2d/bitmap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ov {

namespace detail {
struct ShaderSource;
}

// One declared uniform of a user program, handed to the back end as a layout.
struct ShaderUniform {
    std::string name;
    std::uint32_t offset = 0; // bytes inside the program's uniform block
    std::uint32_t size = 0;   // bytes
};

// A renderer program (graphics or compute). Loads report failure through the
// shader's own error(), never through the thread's last error; every load
// first releases the held program, so a failed load leaves the shader empty.
class Shader {
public:
    Shader() = default;
    // Loads the two texts; the outcome shows in is_valid() and error().
    Shader(const std::string& vertex_source, const std::string& fragment_source);
    ~Shader();
    Shader(Shader&& other) noexcept;
    Shader& operator=(Shader&& other) noexcept;
    Shader(const Shader&) = delete;
    Shader& operator=(const Shader&) = delete;

    // A graphics program from two GLSL texts; `name` goes to the back end as it is.
    bool load(const std::string& vertex_source, const std::string& fragment_source, const std::string& name);
    bool load(const std::string& vertex_source, const std::string& fragment_source);
    // As above with an empty name; the fragment stage also carries the sampler
    // names (in binding order) and the uniform layouts.
    bool load(const std::string& vertex_source, const std::string& fragment_source,
              const std::vector<std::string>& sampler_names, const std::vector<ShaderUniform>& uniforms);
    // Reads two plain file paths (not searched in the data directories).
    bool load_files(const std::string& vertex_path, const std::string& fragment_path,
                    const std::vector<std::string>& sampler_names, const std::vector<ShaderUniform>& uniforms,
                    const std::string& name);
    bool load_compute(const std::string& source, const std::vector<ShaderUniform>& uniforms, const std::string& name);
    bool load_compute(const std::string& source, const std::string& name);
    bool load_compute(const std::string& source);
    bool load_compute_file(const std::string& path, const std::string& name);

    // Releases the program and clears the error text. A program of an earlier
    // display is only forgotten: its id may name another program today.
    void reset();
    bool is_valid() const { return handle() != 0; }
    const std::string& error() const { return error_; }
    // The renderer's program id; 0 without a program, also for one made
    // under an earlier display, so that no call reaches today's program of
    // that id.
    std::uint32_t handle() const;

    // Makes the program the one that draws the following 2D submissions.
    bool use() const;
    // Returns 2D drawing to the default program.
    static void stop();
    // The whole bitmap stretched over the rectangle (virtual-screen pixels)
    // with this program, its top row at the top: u runs 0 to 1 left to right
    // and v from the texture's top row to its bottom row.
    bool draw_textured_quad(Bitmap* bitmap, float x, float y, float width, float height) const;
    bool dispatch_compute(std::uint32_t groups_x, std::uint32_t groups_y, std::uint32_t groups_z) const;

    // Binds the bitmap (uploaded first; null unbinds) to a sampler unit; with
    // a non-empty name also points that sampler uniform at the unit.
    bool set_texture(unsigned unit, Bitmap* bitmap) const;
    bool set_texture(const char* name, unsigned unit, Bitmap* bitmap) const;
    // Binds the bitmap's texture as a read-write image without uploading it
    // (a bitmap without a texture binds none); false, with the back end's
    // message, for a unit it does not have.
    bool set_storage_texture(unsigned unit, Bitmap* bitmap) const;
    bool set_storage_texture(const char* name, unsigned unit, Bitmap* bitmap) const;

    // Uniform setters: false without a renderer, else the renderer's answer.
    // Setting a uniform also makes the program current for 2D drawing.
    bool set_uniform(const char* name, int value) const;
    bool set_uniform(const char* name, float value) const;
    bool set_uniform(const char* name, float x, float y) const;
    bool set_uniform(const char* name, int x, int y) const;
    bool set_uniform(const char* name, float x, float y, float z) const;
    // Sixteen floats, column-major.
    bool set_uniform_mat4(const char* name, const float* values) const;

private:
    // Hands two stages to the renderer (the held program already released).
    bool create_program(const detail::ShaderSource& vertex, const detail::ShaderSource& fragment);
    // The optional sampler-name step of the texture setters.
    bool point_sampler_at(const char* name, unsigned unit) const;

    std::uint32_t id_ = 0;
    int generation_ = 0; // display generation whose renderer made id_
    std::string error_;
};

// A GPU storage buffer of a fixed size.
class StorageBuffer {
public:
    StorageBuffer() = default;
    // Creates a buffer of `bytes` bytes when bytes > 0 and a renderer exists.
    explicit StorageBuffer(std::uint64_t bytes);
    ~StorageBuffer();
    StorageBuffer(StorageBuffer&& other) noexcept;
    StorageBuffer& operator=(StorageBuffer&& other) noexcept;
    StorageBuffer(const StorageBuffer&) = delete;
    StorageBuffer& operator=(const StorageBuffer&) = delete;

    // Releases a held buffer first; false for 0 bytes or no renderer.
    bool create(std::uint64_t bytes);
    // A buffer of an earlier display is only forgotten, as Shader::reset does.
    void destroy();
    bool is_valid() const { return handle() != 0; }
    std::uint64_t size_bytes() const { return size_; }
    // The renderer's buffer id; 0 without a buffer or for one of an earlier display.
    std::uint32_t handle() const;

    // Writes `bytes` bytes of `data` at byte `offset`, leaving the rest of the
    // buffer as it was. False (nothing written) without a buffer, for null
    // data, 0 bytes or a range past the end.
    bool upload(const void* data, std::uint64_t bytes, std::uint64_t offset = 0);
    // Reads `bytes` bytes from byte `offset` into `out`; false as for upload.
    bool readback(void* out, std::uint64_t bytes, std::uint64_t offset = 0) const;
    // False without a buffer, and with the back end's message for a binding
    // it does not have.
    bool bind(std::uint32_t binding) const;

private:
    std::uint32_t id_ = 0;
    int generation_ = 0; // display generation whose renderer made id_
    std::uint64_t size_ = 0;
};

// Makes storage writes of earlier dispatches visible to later work.
void compute_barrier();
// Dispatches enough groups of local_x x local_y x local_z invocations to cover
// total_x x total_y x total_z (each count rounded up); false for a local size
// of 0 or no renderer.
bool dispatch_compute_for(const Shader& shader, std::uint32_t total_x, std::uint32_t total_y, std::uint32_t total_z,
                          std::uint32_t local_x, std::uint32_t local_y, std::uint32_t local_z);

// Two equal render targets used in turn. A pass is begin(input), drawing
// source() into target(), advance(); the next pass calls begin(source()),
// which hands out the other bitmap.
class PingPongBuffer {
public:
    PingPongBuffer() = default;
    ~PingPongBuffer();
    // It owns its two bitmaps: a copy would free them twice.
    PingPongBuffer(const PingPongBuffer&) = delete;
    PingPongBuffer& operator=(const PingPongBuffer&) = delete;

    // Replaces both targets by two new ones of that size; when either cannot
    // be made the object is left empty (check valid()).
    void initialise(int width, int height);
    void shutdown();
    bool valid() const;
    // Null when not valid; else the next target, with `input` as the source.
    Bitmap* begin(Bitmap* input);
    Bitmap* source() const { return source_; }
    Bitmap* target() const { return target_; }
    // The pass's result becomes the source and is returned; null when not
    // valid or without a target.
    Bitmap* advance();
    int width() const { return width_; }
    int height() const { return height_; }

private:
    void destroy_targets();

    Bitmap* bitmaps_[2] = {nullptr, nullptr};
    Bitmap* source_ = nullptr; // not owned: the caller's input or one of the two
    Bitmap* target_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int index_ = 0; // of the bitmap the next begin hands out
};

// A colour laid over the whole drawing area; fully transparent (drawing
// nothing) until its owner sets another colour.
class ScreenFade {
public:
    void set_colour(Colour colour) { colour_ = colour; }
    Colour colour() const { return colour_; }
    // Fills the drawing area with the colour; nothing when its alpha is 0.
    void apply() const;

private:
    Colour colour_;
};

namespace detail {

// The bitmap's texture holds its top row at v = 1: a render target on
// OpenGL, which renders bottom-up. Other textures keep their top row at v = 0.
bool texture_rows_bottom_up(const Bitmap& bitmap);

// One textured rectangle through the 2D submission layer, as a fan: u runs 0
// to 1 left to right; v is 1 at the top with `flip_v` (a GL render target's
// rows are bottom-up), else 0. Sets the renderer's premultiplied-alpha switch,
// which stays set afterwards.
void submit_fullscreen_quad(int x, int y, int width, int height, std::uint32_t texture, bool flip_v,
                            bool premultiplied);

} // namespace detail
} // namespace ov
