// Bitmap records, their creation, and the synchronisation of CPU pixels and
// renderer textures in both directions.

#include "draw2d/bitmap.h"

#include "core/display.h"
#include "core/error.h"
#include "core/loader_thread.h"
#include "core/renderer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace ov {
namespace {

using detail::active_renderer;
using detail::fail;

constexpr const char* pixel_buffer_failure = "Unable to allocate bitmap pixel buffer";
static_assert(max_bitmap_pixels == std::int64_t{detail::default_max_texture_size} * detail::default_max_texture_size);

bool within_pixel_limit(int width, int height) {
    return std::int64_t{width} * height <= max_bitmap_pixels;
}

bool has_positive_size(const Bitmap* bitmap) {
    return bitmap->width > 0 && bitmap->height > 0;
}

// Gives the bitmap width * height * 4 zero bytes; false when memory runs out
// or the size passes max_bitmap_pixels (the screen's virtual size is the
// caller's and has no other bound).
bool allocate_pixels(Bitmap& bitmap) {
    if (!within_pixel_limit(bitmap.width, bitmap.height)) {
        return false;
    }
    try {
        bitmap.pixels.assign(detail::pixel_bytes(bitmap), 0);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

// Drops the CPU copy together with its storage.
void release_pixels(Bitmap& bitmap) {
    std::vector<std::uint8_t>().swap(bitmap.pixels);
}

// Reads the current GPU copy of `bitmap` into `out` (width * height * 4 bytes).
bool read_gpu_copy(detail::Renderer& renderer, const Bitmap& bitmap, std::uint8_t* out) {
    if (bitmap.kind == bitmap_kind_screen) {
        // Render target 0 is the window's current frame.
        return renderer.download_render_target(0, bitmap.width, bitmap.height, out);
    }
    if (bitmap.render_target != 0) {
        return renderer.download_render_target(bitmap.render_target, bitmap.width, bitmap.height, out);
    }
    if (bitmap.texture != 0) {
        return renderer.download_texture(bitmap.texture, bitmap.width, bitmap.height, out);
    }
    return false;
}

// Copies the part of the source region (x, y, width, height) that lies
// inside `source` into `out`, whose other pixels stay as they are.
void copy_region(const Bitmap& source, std::int64_t x, std::int64_t y, Bitmap& out) {
    const std::int64_t left = std::max<std::int64_t>(x, 0);
    const std::int64_t top = std::max<std::int64_t>(y, 0);
    const std::int64_t right = std::min<std::int64_t>(x + out.width, source.width);
    const std::int64_t bottom = std::min<std::int64_t>(y + out.height, source.height);
    if (left >= right || top >= bottom) {
        return;
    }
    const auto row_bytes = static_cast<std::size_t>(right - left) * bitmap_bytes_per_pixel;
    for (std::int64_t row = top; row < bottom; ++row) {
        const std::uint8_t* from = source.pixels.data() + detail::pixel_offset(source, left, row);
        std::uint8_t* to = out.pixels.data() + detail::pixel_offset(out, left - x, row - y);
        std::memcpy(to, from, row_bytes);
    }
}

} // namespace

Bitmap* create_bitmap(int width, int height) {
    if (width <= 0 || height <= 0 || !within_pixel_limit(width, height)) {
        return fail("Invalid bitmap dimensions or pixel buffer size", nullptr);
    }
    auto* bitmap = new (std::nothrow) Bitmap;
    if (!bitmap) {
        return fail("Unable to allocate bitmap", nullptr);
    }
    bitmap->width = width;
    bitmap->height = height;
    if (!allocate_pixels(*bitmap)) {
        delete bitmap;
        return fail(pixel_buffer_failure, nullptr);
    }
    bitmap->cpu_newer = true;
    return bitmap;
}

Bitmap* create_video_bitmap(int width, int height) {
    detail::Renderer* renderer = active_renderer();
    if (renderer && std::max(width, height) > renderer->max_texture_size()) {
        return fail("Bitmap exceeds the maximum texture size of the graphics backend", nullptr);
    }
    Bitmap* bitmap = create_bitmap(width, height);
    if (!bitmap) {
        return nullptr;
    }
    if (!upload_bitmap(bitmap)) {
        destroy_bitmap(bitmap);
        return nullptr;
    }
    release_pixels(*bitmap);
    bitmap->cpu_newer = false;
    return bitmap;
}

Bitmap* create_render_target(int width, int height) {
    constexpr const char* framebuffer_failure = "Unable to create framebuffer for render target";
    if (width < 1 || height < 1) {
        return fail("Render target dimensions must be positive", nullptr);
    }
    detail::Renderer* renderer = active_renderer();
    if (!renderer) {
        return fail(framebuffer_failure, nullptr);
    }
    if (width > renderer->max_texture_size() || height > renderer->max_texture_size()) {
        return fail("Render target exceeds the maximum texture size of the graphics backend", nullptr);
    }
    std::uint32_t texture = 0;
    std::uint32_t target = 0;
    const std::uint64_t reported = detail::reported_errors();
    if (!renderer->create_render_target(width, height, texture, target)) {
        return detail::fail_unless_reported(reported, framebuffer_failure, static_cast<Bitmap*>(nullptr));
    }
    auto* bitmap = new (std::nothrow) Bitmap;
    if (!bitmap) {
        renderer->destroy_render_target(texture, target);
        return fail("Unable to allocate render target bitmap", nullptr);
    }
    bitmap->width = width;
    bitmap->height = height;
    bitmap->texture = texture;
    bitmap->render_target = target;
    bitmap->generation = detail::renderer_generation();
    return bitmap;
}

Bitmap* create_sub_bitmap(Bitmap* source, int x, int y, int width, int height) {
    if (width <= 0 || height <= 0 || !source || !detail::ensure_ram_pixels(source)) {
        return nullptr;
    }
    Bitmap* bitmap = create_bitmap(width, height);
    if (!bitmap) {
        return nullptr;
    }
    // The source was made current once above; reading it back again (the
    // screen always is) could fail and leave a blank copy behind.
    copy_region(*source, x, y, *bitmap);
    bitmap->cpu_newer = true;
    return bitmap;
}

bool upload_bitmap(Bitmap* bitmap) {
    if (bitmap && detail::texture_current(*bitmap)) {
        return true;
    }
    if (!bitmap || bitmap->kind == bitmap_kind_screen || !has_positive_size(bitmap)) {
        return false;
    }
    detail::forget_ids_of_old_renderer(*bitmap);
    detail::Renderer* renderer = active_renderer();
    if (bitmap->texture == 0) {
        // A compressed texture's data lived only on its renderer.
        if (bitmap->block_compressed || !renderer || !detail::texture_fits(*renderer, bitmap->width, bitmap->height)) {
            return false;
        }
        detail::TextureDesc desc;
        desc.width = bitmap->width;
        desc.height = bitmap->height;
        desc.filter = static_cast<detail::TextureFilter>(bitmap->filter);
        desc.render_target = false;
        desc.anisotropy = bitmap->anisotropy;
        desc.mipmaps = bitmap->mipmaps;
        std::uint32_t id = 0;
        if (!renderer->create_texture(desc, id) || id == 0) {
            return false;
        }
        bitmap->texture = id;
        bitmap->generation = detail::renderer_generation();
        bitmap->gpu_newer = false;
    }
    if (bitmap->cpu_newer && !bitmap->pixels.empty()) {
        // The renderer reads a whole image: a shorter buffer is never handed over.
        if (!renderer || bitmap->pixels.size() != detail::pixel_bytes(*bitmap) ||
            !renderer->upload_texture(bitmap->texture, bitmap->width, bitmap->height, bitmap->pixels.data())) {
            return false;
        }
        bitmap->cpu_newer = false;
        bitmap->gpu_newer = false;
    }
    return true;
}

bool release_bitmap(Bitmap* bitmap) {
    return upload_bitmap(bitmap);
}

bool download_bitmap(Bitmap* bitmap) {
    if (!bitmap || !has_positive_size(bitmap)) {
        return false;
    }
    if (bitmap->block_compressed) {
        return fail("Block-compressed bitmaps cannot be downloaded");
    }
    detail::forget_ids_of_old_renderer(*bitmap);
    detail::Renderer* renderer = active_renderer();
    // A full-size CPU copy that is still current survives a failed read.
    bool keep_on_failure = false;
    if (bitmap->pixels.size() == detail::pixel_bytes(*bitmap)) {
        keep_on_failure = !bitmap->gpu_newer;
    } else {
        if (!allocate_pixels(*bitmap)) {
            return fail(pixel_buffer_failure);
        }
        if (!renderer) {
            release_pixels(*bitmap);
            return false;
        }
    }
    if (renderer && read_gpu_copy(*renderer, *bitmap, bitmap->pixels.data())) {
        bitmap->cpu_newer = false;
        bitmap->gpu_newer = false;
        return true;
    }
    if (!keep_on_failure) {
        release_pixels(*bitmap);
    }
    return false;
}

bool acquire_bitmap(Bitmap* bitmap) {
    // The screen is read back here every time (see ensure_ram_pixels).
    return detail::ensure_ram_pixels(bitmap);
}

bool bind_texture(unsigned unit, Bitmap* bitmap) {
    detail::Renderer* renderer = active_renderer();
    if (!renderer) {
        return false;
    }
    // upload_bitmap refuses the screen and bitmaps without a positive size.
    if (bitmap && !upload_bitmap(bitmap)) {
        return false;
    }
    // A back end says why it refuses a unit past its range.
    const std::uint64_t reported_before = detail::reported_errors();
    renderer->bind_texture_unit(unit, bitmap ? bitmap->texture : 0);
    return detail::reported_errors() == reported_before;
}

void destroy_bitmap(Bitmap* bitmap) {
    if (!bitmap || bitmap->kind == bitmap_kind_screen) {
        return;
    }
    // Bitmaps made on loader threads hold no renderer resources, and the
    // module state below belongs to the main thread.
    if (detail::is_loader_thread()) {
        delete bitmap;
        return;
    }
    if (detail::on_render_target_stack(bitmap)) {
        detail::set_error("Cannot destroy a bitmap while it is an active render target");
        return;
    }
    if (detail::mouse_bitmap() == bitmap) {
        // Clearing the cursor bitmap also brings the system cursor back.
        set_mouse_bitmap(nullptr, 0, 0);
    }
    detail::forget_normal_map_references(bitmap);
    detail::forget_ids_of_old_renderer(*bitmap);
    if (detail::Renderer* renderer = active_renderer()) {
        // Queued 2D work may still sample the texture.
        renderer->flush_2d();
        if (bitmap->render_target != 0) {
            renderer->destroy_render_target(bitmap->texture, bitmap->render_target);
        } else if (bitmap->texture != 0) {
            renderer->destroy_texture(bitmap->texture);
        }
    }
    delete bitmap;
}

namespace detail {

void forget_ids_of_old_renderer(Bitmap& bitmap) {
    if ((bitmap.texture == 0 && bitmap.render_target == 0) || bitmap.generation == renderer_generation()) {
        return;
    }
    bitmap.texture = 0;
    bitmap.render_target = 0;
    bitmap.gpu_newer = false;
    bitmap.cpu_newer = bitmap.pixels.size() == pixel_bytes(bitmap);
}

bool ensure_ram_pixels(Bitmap* bitmap) {
    if (!bitmap || !has_positive_size(bitmap)) {
        return false;
    }
    if (bitmap->block_compressed) {
        return fail("Block-compressed bitmaps have no CPU pixels");
    }
    forget_ids_of_old_renderer(*bitmap);
    // The window changes behind the screen bitmap's back, so it is read every time.
    // So does the bound render target, into which every GPU drawing lands
    // unmarked; end_render_target marks it for the first read after unbinding.
    if (is_active_render_target(bitmap)) {
        bitmap->gpu_newer = true;
    }
    if (bitmap->kind == bitmap_kind_screen || bitmap->gpu_newer) {
        return download_bitmap(bitmap);
    }
    if (bitmap->pixels.size() == pixel_bytes(*bitmap)) {
        return true;
    }
    if (!allocate_pixels(*bitmap)) {
        return fail(pixel_buffer_failure);
    }
    if (bitmap->texture == 0 || bitmap->cpu_newer) {
        return true;
    }
    if (download_bitmap(bitmap)) {
        return true;
    }
    // Zeros must not pass for the texture's content: they would be read as
    // current pixels and uploaded over the texture by the next CPU drawing.
    release_pixels(*bitmap);
    return false;
}

bool draws_on_gpu(const Bitmap* target) {
    return target && (target->kind == bitmap_kind_screen || is_active_render_target(target));
}

bool prepare_texture_source(Bitmap* texture) {
    return texture && !draws_on_gpu(texture) && upload_bitmap(texture);
}

void initialise_screen(int width, int height) {
    // destroy_bitmap leaves the screen alone, so it is freed here directly.
    delete screen;
    screen = new (std::nothrow) Bitmap;
    if (!screen) {
        return;
    }
    screen->width = width;
    screen->height = height;
    screen->kind = bitmap_kind_screen;
}

void resize_screen(int width, int height) {
    if (!screen) {
        initialise_screen(width, height);
        return;
    }
    screen->width = width;
    screen->height = height;
    // Keeps the storage: read-backs after resizes reuse it.
    screen->pixels.clear();
    screen->cpu_newer = false;
}

void destroy_screen() {
    delete screen;
    screen = nullptr;
}

} // namespace detail
} // namespace ov
