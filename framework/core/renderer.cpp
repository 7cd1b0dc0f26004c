/*
 * Holds the helpers of the renderer interface that need no device: decomposing primitives into
 * lists, checking a texture's size and building mip levels on the CPU. build_mip_chain sizes its
 * buffer from full_mip_chain_levels, then calls downsample once per level, each pass reading the
 * level written before it. Nothing is kept between calls; only texture_fits may consult a
 * renderer.
 */
#include "core/renderer.h"

#include "core/display.h"
#include "core/vertex_list.h"

#include <algorithm>
#include <array>

namespace ov::detail {
namespace {

constexpr int bytes_per_pixel = 4;

// One level from the level above it: each texel is the alpha-weighted mean of
// a 2 x 2 block (indices clamped at the last row and column), so transparent
// texels do not darken the colour of their neighbours.
void downsample(const std::uint8_t* src, int src_w, int src_h, std::uint8_t* dst, int dst_w, int dst_h) {
    for (int y = 0; y < dst_h; ++y) {
        // The clamp matters once a side is down to 1: row 0 is then taken twice, so a 4 x 1 level
        // still averages four samples per texel.
        const int y0 = std::min(2 * y, src_h - 1);
        const int y1 = std::min(2 * y + 1, src_h - 1);
        for (int x = 0; x < dst_w; ++x) {
            const int x0 = std::min(2 * x, src_w - 1);
            const int x1 = std::min(2 * x + 1, src_w - 1);
            const std::array<const std::uint8_t*, 4> block = {
                src + (static_cast<std::size_t>(y0) * src_w + x0) * bytes_per_pixel,
                src + (static_cast<std::size_t>(y0) * src_w + x1) * bytes_per_pixel,
                src + (static_cast<std::size_t>(y1) * src_w + x0) * bytes_per_pixel,
                src + (static_cast<std::size_t>(y1) * src_w + x1) * bytes_per_pixel,
            };
            std::uint8_t* out = dst + (static_cast<std::size_t>(y) * dst_w + x) * bytes_per_pixel;
            unsigned alpha_sum = 0;
            for (const std::uint8_t* texel : block) {
                alpha_sum += texel[3];
            }
            for (int channel = 0; channel < 3; ++channel) {
                unsigned sum = 0;
                if (alpha_sum > 0) {
                    for (const std::uint8_t* texel : block) {
                        sum += static_cast<unsigned>(texel[channel]) * texel[3];
                    }
                    // Adding half the divisor rounds to nearest. One opaque texel of red 200 among
                    // three transparent ones gives (51000 + 127) / 255 = 200, not a darkened 50.
                    out[channel] = static_cast<std::uint8_t>((sum + alpha_sum / 2) / alpha_sum);
                } else {
                    // With no alpha at all the weights would divide by zero, so the colour is the
                    // plain rounded mean.
                    for (const std::uint8_t* texel : block) {
                        sum += texel[channel];
                    }
                    out[channel] = static_cast<std::uint8_t>((sum + 2) >> 2);
                }
            }
            out[3] = static_cast<std::uint8_t>(alpha_sum > 0 ? (alpha_sum + 2) >> 2 : 0);
        }
    }
}

} // namespace

void append_decomposed_vertices(PrimitiveType type, const Vertex2D* vertices, int count, PrimitiveType& list_type,
                                std::vector<Vertex2D>& out) {
    append_decomposed_list(type, vertices, count, list_type, out);
}

bool texture_fits(const Renderer& renderer, std::int32_t width, std::int32_t height) {
    const std::int32_t side = std::max(width, height);
    // Zero and negative sides pass too, since only an upper limit is tested.
    return side <= guaranteed_texture_size || side <= renderer.max_texture_size();
}

int full_mip_chain_levels(int width, int height) {
    int levels = 1;
    // Halving rounds down, matching the width >> k used for the level sizes: 300 x 200 takes eight
    // halvings to reach 1, so 9 levels.
    for (int side = std::max(width, height); side > 1; side >>= 1) {
        ++levels;
    }
    return levels;
}

std::vector<std::uint8_t> build_mip_chain(const std::uint8_t* rgba, int width, int height) {
    std::vector<std::uint8_t> chain;
    if (rgba == nullptr || width <= 0 || height <= 0) {
        return chain;
    }
    const int levels = full_mip_chain_levels(width, height) - 1; // below the top level
    std::size_t total = 0;
    for (int k = 1; k <= levels; ++k) {
        total += static_cast<std::size_t>(std::max(1, width >> k)) * std::max(1, height >> k) * bytes_per_pixel;
    }
    // Sized once, before any level is written: src later points into this buffer, and growing it
    // in the loop could leave that pointer dangling. A 4 x 2 image needs 8 + 4 = 12 bytes.
    chain.resize(total);

    const std::uint8_t* src = rgba;
    int src_w = width;
    int src_h = height;
    std::size_t offset = 0;
    for (int k = 1; k <= levels; ++k) {
        const int dst_w = std::max(1, width >> k);
        const int dst_h = std::max(1, height >> k);
        std::uint8_t* dst = chain.data() + offset;
        downsample(src, src_w, src_h, dst, dst_w, dst_h);
        src = dst;
        src_w = dst_w;
        src_h = dst_h;
        offset += static_cast<std::size_t>(dst_w) * dst_h * bytes_per_pixel;
    }
    return chain;
}

} // namespace ov::detail
