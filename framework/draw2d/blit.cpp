// Blits: sprite quads on the GPU path, clipped pixel copies into memory
// bitmaps. The copies clip their loops to the pixels that lie inside both
// bitmaps first, so huge regions or positions cost nothing extra.

#include "draw2d/blit.h"

#include "draw2d/draw_geometry.h"
#include "draw2d/sprite.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace ov {
namespace {

using Index = std::int64_t;

constexpr std::size_t pixel_bytes = bitmap_bytes_per_pixel;
constexpr std::size_t alpha_byte = 3;

// The run [begin, end) of steps 0 <= e < count with 0 <= from + e < from_size
// and 0 <= to + e < to_size.
struct Span {
    Index begin = 0;
    Index end = 0;
    bool empty() const { return begin >= end; }
};

Span shared_span(Index count, Index from, Index from_size, Index to, Index to_size) {
    Span span;
    span.begin = std::max({Index{0}, -from, -to});
    span.end = std::min({count, from_size - from, to_size - to});
    return span;
}

// Copies `count` pixels left to right, each read just before it is written,
// so an overlapping copy within one row behaves as pixel-by-pixel stores.
void copy_pixels_forward(std::uint8_t* to, const std::uint8_t* from, Index count, bool skip_transparent) {
    for (Index i = 0; i < count; ++i, to += pixel_bytes, from += pixel_bytes) {
        if (!skip_transparent || from[alpha_byte] != 0) {
            std::memmove(to, from, pixel_bytes);
        }
    }
}

// The memory branch of blit and masked_blit; both bitmaps are CPU-current.
void copy_region(const Bitmap& source, Bitmap& destination, int sx, int sy, float dx, float dy, int w, int h,
                 bool skip_transparent) {
    const Index to_x = detail::round_half_away(dx);
    const Index to_y = detail::round_half_away(dy);
    const Span columns = shared_span(w, sx, source.width, to_x, destination.width);
    const Span rows = shared_span(h, sy, source.height, to_y, destination.height);
    destination.cpu_newer = true;
    if (columns.empty() || rows.empty()) {
        return;
    }
    const Index run = columns.end - columns.begin;
    const auto run_bytes = static_cast<std::size_t>(run) * pixel_bytes;
    // Rows go top to bottom, so a copy within one bitmap reads rows that
    // earlier rows wrote; within a row only a copy to the right over its own
    // source differs from a plain move.
    const bool same_bitmap = &source == &destination;
    const bool smears_rightwards = same_bitmap && to_y == sy && to_x > sx;
    for (Index k = rows.begin; k < rows.end; ++k) {
        const std::uint8_t* from = source.pixels.data() + detail::pixel_offset(source, sx + columns.begin, sy + k);
        std::uint8_t* to =
            destination.pixels.data() + detail::pixel_offset(destination, to_x + columns.begin, to_y + k);
        if (skip_transparent || smears_rightwards) {
            copy_pixels_forward(to, from, run, skip_transparent);
        } else if (same_bitmap) {
            std::memmove(to, from, run_bytes);
        } else {
            std::memcpy(to, from, run_bytes);
        }
    }
}

bool both_cpu_current(Bitmap* source, Bitmap* destination) {
    return detail::ensure_ram_pixels(source) && detail::ensure_ram_pixels(destination);
}

// The source region clipped to the source bitmap.
struct Clipped {
    Index x0 = 0;
    Index y0 = 0;
    Index x1 = 0;
    Index y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

Clipped clip_to_source(const Bitmap& source, int sx, int sy, int w, int h) {
    Clipped clipped;
    clipped.x0 = std::max<Index>(sx, 0);
    clipped.y0 = std::max<Index>(sy, 0);
    clipped.x1 = std::min<Index>(Index{sx} + w, source.width);
    clipped.y1 = std::min<Index>(Index{sy} + h, source.height);
    return clipped;
}

void draw_clipped_quad(Bitmap* source, const Clipped& region, float x, float y, int w, int h) {
    detail::draw_textured_quad(source, static_cast<int>(region.x0), static_cast<int>(region.y0),
                               static_cast<int>(region.x1 - region.x0), static_cast<int>(region.y1 - region.y0), x, y,
                               w, h, false, false);
}

void blit_on_gpu(Bitmap* source, int sx, int sy, float dx, float dy, int w, int h) {
    if (!source || detail::draws_on_gpu(source)) {
        return;
    }
    const Clipped region = clip_to_source(*source, sx, sy, w, h);
    if (region.empty()) {
        return;
    }
    draw_clipped_quad(source, region, dx + static_cast<float>(region.x0 - sx), dy + static_cast<float>(region.y0 - sy),
                      -1, -1);
}

void stretch_on_gpu(Bitmap* source, int sx, int sy, int sw, int sh, float dx, float dy, int dw, int dh) {
    if (detail::draws_on_gpu(source)) {
        return;
    }
    const Clipped region = clip_to_source(*source, sx, sy, sw, sh);
    if (region.empty()) {
        return;
    }
    const float kx = static_cast<float>(dw) / static_cast<float>(sw);
    const float ky = static_cast<float>(dh) / static_cast<float>(sh);
    const int w = std::max(1, detail::round_half_away(kx * static_cast<float>(region.x1 - region.x0)));
    const int h = std::max(1, detail::round_half_away(ky * static_cast<float>(region.y1 - region.y0)));
    draw_clipped_quad(source, region, dx + kx * static_cast<float>(region.x0 - sx),
                      dy + ky * static_cast<float>(region.y0 - sy), w, h);
}

// Source index of destination step i of `count` scaled from `source_count`.
Index scaled_index(Index start, Index i, Index source_count, Index count) {
    return start + i * source_count / count;
}

// The memory branch of stretch_blit; both bitmaps are CPU-current.
void stretch_pixels(const Bitmap& source, Bitmap& destination, int sx, int sy, int sw, int sh, float dx, float dy,
                    int dw, int dh) {
    const Index to_x = detail::round_half_away(dx);
    const Index to_y = detail::round_half_away(dy);
    destination.cpu_newer = true;
    const Span columns = shared_span(dw, 0, dw, to_x, destination.width);
    const Span rows = shared_span(dh, 0, dh, to_y, destination.height);
    if (columns.empty() || rows.empty()) {
        return;
    }
    // Source column of each destination column inside the destination, or
    // -1 where it falls outside the source.
    std::vector<Index> source_columns(static_cast<std::size_t>(columns.end - columns.begin));
    for (Index j = columns.begin; j < columns.end; ++j) {
        const Index column = scaled_index(sx, j, sw, dw);
        source_columns[static_cast<std::size_t>(j - columns.begin)] =
            column >= 0 && column < source.width ? column : -1;
    }
    for (Index i = rows.begin; i < rows.end; ++i) {
        const Index row = scaled_index(sy, i, sh, dh);
        if (row < 0 || row >= source.height) {
            continue;
        }
        std::uint8_t* to =
            destination.pixels.data() + detail::pixel_offset(destination, to_x + columns.begin, to_y + i);
        for (const Index column : source_columns) {
            if (column >= 0) {
                std::memmove(to, source.pixels.data() + detail::pixel_offset(source, column, row), pixel_bytes);
            }
            to += pixel_bytes;
        }
    }
}

} // namespace

void blit(Bitmap* source, Bitmap* destination, int sx, int sy, float dx, float dy, int w, int h) {
    if (!destination) {
        return;
    }
    if (detail::draws_on_gpu(destination)) {
        blit_on_gpu(source, sx, sy, dx, dy, w, h);
        return;
    }
    if (!source || !both_cpu_current(source, destination) || w < 1 || h < 1) {
        return;
    }
    copy_region(*source, *destination, sx, sy, dx, dy, w, h, false);
}

void masked_blit(Bitmap* source, Bitmap* destination, int sx, int sy, float dx, float dy, int w, int h) {
    if (!source || !destination || w < 1 || h < 1) {
        return;
    }
    if (detail::draws_on_gpu(destination)) {
        blit(source, destination, sx, sy, dx, dy, w, h);
        return;
    }
    if (!both_cpu_current(source, destination)) {
        return;
    }
    copy_region(*source, *destination, sx, sy, dx, dy, w, h, true);
}

void stretch_blit(Bitmap* source, Bitmap* destination, int sx, int sy, int sw, int sh, float dx, float dy, int dw,
                  int dh) {
    if (!source || !destination || sw < 1 || sh < 1 || dw < 1 || dh < 1) {
        return;
    }
    if (detail::draws_on_gpu(destination)) {
        stretch_on_gpu(source, sx, sy, sw, sh, dx, dy, dw, dh);
        return;
    }
    if (!both_cpu_current(source, destination)) {
        return;
    }
    stretch_pixels(*source, *destination, sx, sy, sw, sh, dx, dy, dw, dh);
}

} // namespace ov
