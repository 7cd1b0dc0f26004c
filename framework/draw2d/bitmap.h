#pragma once
// Bitmaps: the framework's RGBA images. A bitmap may hold CPU pixels, a
// renderer texture, a renderer render target, or several of these at once;
// `cpu_newer` and `gpu_newer` say which copy is current.
//
// Where drawing goes (every 2D drawing function that takes a target follows
// this): a target that is the screen bitmap or the top of the render-target
// stack is drawn on the GPU, into whatever is bound; any other target has its
// CPU pixels changed, and those reach the GPU when the bitmap is next drawn.
//
// Threads: creating, loading and destroying bitmaps may also run on the
// asynchronous loader's workers, where bitmaps only ever hold CPU pixels (the
// functions marked "any thread"). Everything else is main-thread only. A
// bitmap is not shared between threads while in use.

#include "core/display.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct SDL_Surface;

namespace ov {

class Archive;
enum class BlendMode : std::uint32_t;

// An RGBA colour: bytes red, green, blue, alpha in memory order, so red is the
// low byte of the 32-bit value. Channels become floats by dividing by 255
// (detail::colour_floats in draw2d/colour_floats.h).
struct Colour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    constexpr Colour() = default;
    constexpr Colour(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha = 255)
        : r(red), g(green), b(blue), a(alpha) {}
    // Explicit, so a literal 0 never passes for a colour where a bitmap
    // pointer overload also fits.
    constexpr explicit Colour(std::uint32_t rgba)
        : r(static_cast<std::uint8_t>(rgba)), g(static_cast<std::uint8_t>(rgba >> 8)),
          b(static_cast<std::uint8_t>(rgba >> 16)), a(static_cast<std::uint8_t>(rgba >> 24)) {}

    // Red in the low byte.
    constexpr std::uint32_t value() const {
        return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16) | (std::uint32_t{a} << 24);
    }
    friend constexpr bool operator==(Colour, Colour) = default;
};
static_assert(sizeof(Colour) == 4, "Colour is four bytes");

// `Bitmap::kind` values.
inline constexpr std::int32_t bitmap_kind_image = 0;
inline constexpr std::int32_t bitmap_kind_screen = 1;

// Bytes per pixel of `Bitmap::pixels` (RGBA8).
inline constexpr int bitmap_bytes_per_pixel = 4;
// The most pixels a bitmap's CPU copy may hold: the largest texture any back
// end takes, 16384 x 16384 (1 GiB of RGBA8). A larger request is refused
// before anything is allocated, where zero-filling it could exhaust memory.
inline constexpr std::int64_t max_bitmap_pixels = std::int64_t{16384} * 16384;

// Made by the functions below, the DDS reader and the 3D surfaces; owned by
// the caller and freed only by destroy_bitmap.
struct Bitmap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    // RGBA8, rows top down, width * 4 bytes a row; empty without a CPU copy.
    std::vector<std::uint8_t> pixels;
    std::uint32_t texture = 0;       // renderer texture (a render target's sampleable colour)
    std::uint32_t render_target = 0; // renderer render target; 0: not a render target
    bool cpu_newer = false;          // the CPU pixels changed after the last upload
    bool gpu_newer = false;          // the GPU copy changed after the last download
    std::int32_t kind = bitmap_kind_image;
    Bitmap* normal_map = nullptr; // not owned; drawn instead of this bitmap by the normal pass
    std::uint8_t filter = 0;      // detail::TextureFilter of its texture (0 nearest)
    float anisotropy = 1.0f;
    bool mipmaps = false;
    bool block_compressed = false; // a compressed texture only: never any CPU pixels
    // detail::renderer_generation() of the renderer that made `texture` and
    // `render_target`; ids of any other renderer are forgotten, never used.
    std::int32_t generation = -1;
};

// The bitmap that stands for the window; null while no display is open.
extern Bitmap* screen;

// Creation and loading: a new bitmap owned by the caller, or null with the
// reason in the last error.

// width x height transparent black CPU pixels, at most max_bitmap_pixels.
// Any thread.
Bitmap* create_bitmap(int width, int height);
// An image file of any format SDL_image decodes but XPM (refused: its decoder
// is unsafe on malformed files), as CPU pixels. The size its header declares
// is checked before decoding: no side may pass 16384 pixels, nor the whole
// 8192 x 8192 (67,108,864) pixels; GIF, TGA and QOI data too short for the
// pixels it declares is refused, not filled up. Only TGA, which has no
// signature, needs its ".tga" extension. Any thread.
Bitmap* load_bitmap(const std::string& path);
// The same on an encoded image in memory; null without a message for null
// data or a size of 0 or above 2,147,483,647. Any thread.
Bitmap* load_bitmap_from_memory(const unsigned char* data, std::uint64_t size);
// An archive entry decoded as above; null when it cannot be read (the
// archive's message stays) or is empty. Any thread.
Bitmap* load_bitmap(const Archive& archive, const std::string& name);
// Takes ownership of the surface (freed in every case); a null surface gives
// null without a message. Any thread.
Bitmap* load_bitmap_from_surface(SDL_Surface* surface);
// A texture without CPU pixels.
Bitmap* create_video_bitmap(int width, int height);
// A renderer render target whose colour is also sampleable as its texture.
Bitmap* create_render_target(int width, int height);
// A memory bitmap holding a copy of the source region; pixels outside the
// source stay transparent black. Shares nothing with the source.
Bitmap* create_sub_bitmap(Bitmap* source, int x, int y, int width, int height);

// Synchronisation.

// Creates the texture on first use and uploads CPU pixels newer than it.
// Fails silently (false), also for a side beyond the back end's maximum
// texture size: callers that draw skip the drawing.
bool upload_bitmap(Bitmap* bitmap);
// Reads the GPU copy (the window's current frame for the screen bitmap) into
// the CPU pixels.
bool download_bitmap(Bitmap* bitmap);
// Makes `pixels` current for direct access and guarantees width * height * 4
// bytes when it succeeds; the screen bitmap reads the window back.
bool acquire_bitmap(Bitmap* bitmap);
// Ends direct access: the same as upload_bitmap.
bool release_bitmap(Bitmap* bitmap);
// Binds the bitmap's texture (made current first) to a sampler unit of the
// current shader program; null binds texture 0. False, with the back end's
// range of units as the last error, for a unit past it.
bool bind_texture(unsigned unit, Bitmap* bitmap);

// Render targets and normal maps.

// Pushes the bitmap on the render-target stack: drawing goes into it and the
// drawing size becomes its size. Targets nest.
bool begin_render_target(Bitmap* target);
// Pops the stack; drawing returns to the new top, or the window.
void end_render_target();
// Clears whatever is bound (the window included).
void clear_render_target(Colour colour);
// Sets, or with null clears, the bitmap's normal map.
void set_normal_map(Bitmap* bitmap, Bitmap* normal_map);
// Binds the target and clears it to a flat normal; sprites then draw their
// normal maps instead of themselves until end_normal_pass.
bool begin_normal_pass(Bitmap* target);
void end_normal_pass();
void set_blend_mode(BlendMode mode);

// Destruction and saving.

// Releases the bitmap's texture or render target and frees it; ignores null
// and the screen bitmap; refuses a bitmap on the render-target stack. On a
// loader worker it frees only CPU memory. Any thread.
void destroy_bitmap(Bitmap* bitmap);
// Writes an 8-bit RGBA PNG; ".png" is appended to a path without extension.
bool save_bitmap(Bitmap* bitmap, const std::string& path);

namespace detail {

// Bytes of a full CPU copy: width * height * 4 (0 for a non-positive size).
inline std::size_t pixel_bytes(const Bitmap& bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(bitmap.width) * static_cast<std::size_t>(bitmap.height) * bitmap_bytes_per_pixel;
}
// Byte offset of pixel (x, y) inside `pixels`; the caller keeps (x, y) inside.
inline std::size_t pixel_offset(const Bitmap& bitmap, std::int64_t x, std::int64_t y) {
    return (static_cast<std::size_t>(y) * static_cast<std::size_t>(bitmap.width) + static_cast<std::size_t>(x)) *
           bitmap_bytes_per_pixel;
}
// (x, y) lies inside the bitmap's width x height.
inline bool contains_pixel(const Bitmap& bitmap, int x, int y) {
    return x >= 0 && y >= 0 && x < bitmap.width && y < bitmap.height;
}
// The four bytes of CPU pixel (x, y), and a plain store of them; the caller
// keeps (x, y) inside and the CPU pixels current.
inline Colour read_pixel(const Bitmap& bitmap, int x, int y) {
    Colour colour;
    std::memcpy(&colour, bitmap.pixels.data() + pixel_offset(bitmap, x, y), sizeof colour);
    return colour;
}
inline void write_pixel(Bitmap& bitmap, int x, int y, Colour colour) {
    std::memcpy(bitmap.pixels.data() + pixel_offset(bitmap, x, y), &colour, sizeof colour);
}

// Makes the CPU pixels current before CPU drawing or reading; true leaves
// width * height * 4 current bytes in `pixels`.
bool ensure_ram_pixels(Bitmap* bitmap);
// The bitmap is the top of the render-target stack.
bool is_active_render_target(const Bitmap* bitmap);
// The target rule: drawing aimed at `target` goes to the GPU (the screen
// bitmap or the top of the render-target stack).
bool draws_on_gpu(const Bitmap* target);
// upload_bitmap's first test, inline for callers on a per-sprite path: an
// image whose texture is made and no older than its pixels (the bitmap drawn
// every frame) has nothing to upload; false leaves the question to
// upload_bitmap.
inline bool texture_current(const Bitmap& bitmap) {
    return bitmap.texture != 0 && !bitmap.cpu_newer && bitmap.kind != bitmap_kind_screen && bitmap.width > 0 &&
           bitmap.height > 0 && bitmap.generation == renderer_generation();
}
// Forgets texture and render-target ids that an earlier renderer made: on
// the current one they name nothing, or another bitmap's objects. CPU pixels
// the bitmap still holds become the copy to upload again.
void forget_ids_of_old_renderer(Bitmap& bitmap);
// The bitmap may be drawn as a texture now: it is neither the screen nor the
// current target, and its texture is current (created and uploaded).
bool prepare_texture_source(Bitmap* texture);

// The normal-map pass, read by sprite drawing.
bool normal_pass_active();
bool normal_pass_transforms();

// The bitmap is anywhere on the render-target stack (destroy_bitmap refuses it).
bool on_render_target_stack(const Bitmap* bitmap);
// Drops every normal-map reference to or from a bitmap about to be freed.
void forget_normal_map_references(Bitmap* bitmap);

// The screen bitmap, managed by the display.
void initialise_screen(int width, int height);
void resize_screen(int width, int height);
void destroy_screen();
// Empties the render-target stack and ends the normal-map pass when the
// display shuts down: the targets bound then are no longer on any renderer,
// and may be destroyed.
void unbind_render_targets();

} // namespace detail
} // namespace ov
