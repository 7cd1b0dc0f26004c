// Transparent black texels of a texture, and quads cut down to the others.

#include "backends/shared/texel_coverage.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace ov::detail {
namespace {

constexpr std::int32_t word_bits = 64;
constexpr std::size_t rgba_bytes = 4;

// The texel index at texture coordinate `t` of a texture `size` texels wide,
// when it is one exactly (t * size whole, and that index / size giving t back
// bit for bit, as the front ends compute coordinates).
bool whole_texel(float t, std::int32_t size, std::int32_t& index) {
    const float scaled = t * static_cast<float>(size);
    // The negated range also turns away NaN; size itself passes, because a right or bottom edge
    // can sit at coordinate 1.
    if (!(scaled >= 0.0f && scaled <= static_cast<float>(size)) || !whole_number(scaled)) return false;
    index = static_cast<std::int32_t>(scaled);
    // A t of -0.0 gets this far but fails here: index 0 divides back to +0.0, whose sign bit
    // differs.
    return std::bit_cast<std::uint32_t>(static_cast<float>(index) / static_cast<float>(size)) ==
           std::bit_cast<std::uint32_t>(t);
}

float texel_coordinate(std::int32_t index, std::int32_t size) {
    return static_cast<float>(index) / static_cast<float>(size);
}

} // namespace

// Each row starts on a word of its own, so the width is rounded up: 65 texels take (65 + 63) / 64
// = 2 words. bits_ is sized from words_per_row_, which therefore has to stay declared before it.
TexelCoverage::TexelCoverage(const std::uint8_t* rgba, std::int32_t width, std::int32_t height)
    : width_(width), height_(height), words_per_row_((static_cast<std::size_t>(width) + word_bits - 1) / word_bits),
      bits_(words_per_row_ * static_cast<std::size_t>(height), 0) {
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* row = rgba + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * rgba_bytes;
        std::uint64_t* out = bits_.data() + static_cast<std::size_t>(y) * words_per_row_;
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint32_t texel = 0;
            std::memcpy(&texel, row + static_cast<std::size_t>(x) * rgba_bytes, rgba_bytes);
            if (texel != 0) out[x / word_bits] |= std::uint64_t{1} << (x % word_bits);
        }
    }
}

// Scans the words that overlap [left, right) and reports the outermost set bits, last inclusive;
// both outputs stay untouched when the row has none.
bool TexelCoverage::covered_row(std::int32_t row, std::int32_t left, std::int32_t right, std::int32_t& first,
                                std::int32_t& last) const {
    const std::uint64_t* words = bits_.data() + static_cast<std::size_t>(row) * words_per_row_;
    bool any = false;
    for (std::int32_t w = left / word_bits; w * word_bits < right; ++w) {
        std::uint64_t word = words[w];
        const std::int32_t base = w * word_bits;
        if (left > base) word &= ~std::uint64_t{0} << (left - base);
        // The condition keeps the shift between 1 and 63, since shifting by 64 is undefined. With
        // right = 70 and base = 64 the mask is 63, which keeps texels 64 to 69.
        if (right < base + word_bits) word &= (std::uint64_t{1} << (right - base)) - 1;
        if (word == 0) continue;
        if (!any) first = base + std::countr_zero(word);
        // Later words overwrite last while first stays put. In word 1 with bit 6 the highest, 57
        // leading zeros give 64 + 63 - 57 = 70.
        last = base + word_bits - 1 - std::countl_zero(word);
        any = true;
    }
    return any;
}

bool TexelCoverage::covered(const TexelBox& within, TexelBox& box) const {
    const std::int32_t left = std::max(within.left, 0), right = std::min(within.right, width_);
    const std::int32_t top = std::max(within.top, 0), bottom = std::min(within.bottom, height_);
    bool any = false;
    for (std::int32_t y = top; y < bottom && left < right; ++y) {
        std::int32_t first = 0, last = 0;
        if (!covered_row(y, left, right, first, last)) continue;
        // The first covered row seeds the box, so the caller's old contents do not enter the min
        // and max; rows run downwards, so its top is already final.
        if (!any) box = {first, y, last + 1, y + 1};
        box.left = std::min(box.left, first);
        box.right = std::max(box.right, last + 1);
        box.bottom = y + 1;
        any = true;
    }
    return any;
}

const TexelCoverage::Answer& TexelCoverage::answer_for(float u0, float v0, float u1, float v1) const {
    const std::array<std::uint32_t, 4> key = {std::bit_cast<std::uint32_t>(u0), std::bit_cast<std::uint32_t>(v0),
                                              std::bit_cast<std::uint32_t>(u1), std::bit_cast<std::uint32_t>(v1)};
    const std::uint64_t mixed = (std::uint64_t{key[0]} << 32 | key[1]) * 0x9E3779B97F4A7C15ull ^
                                (std::uint64_t{key[2]} << 32 | key[3]) * 0xC2B2AE3D27D4EB4Full;
    // The top bits of the mix pick the first slot: as many as the answers need.
    static_assert(std::has_single_bit(remembered_answers));
    // For 512 answers this is 64 - 9 = 55, leaving a 9-bit index from 0 to 511.
    constexpr int slot_shift = 64 - std::countr_zero(remembered_answers);
    if (!answers_) answers_ = std::make_unique<std::array<Answer, remembered_answers>>();
    const std::size_t first = mixed >> slot_shift;
    // The next few slots too: a font's glyphs then keep their answers, where
    // two glyphs of one slot would throw each other out all through a string.
    Answer* free_slot = nullptr;
    for (std::size_t probe = 0; probe < probed_slots; ++probe) {
        Answer& answer = (*answers_)[(first + probe) % remembered_answers];
        if (answer.key == key) return answer;
        // An all-ones key marks an unused slot. Its bits are NaNs, so a lookup of exactly those
        // would match it and rightly get whole = false.
        if (free_slot == nullptr && answer.key == Answer{}.key) free_slot = &answer;
    }
    // With the probed slots all taken, the first is overwritten, so a returned reference keeps its
    // answer only until a later call.
    Answer& answer = free_slot != nullptr ? *free_slot : (*answers_)[first];
    answer = {};
    answer.key = key;
    TexelBox& texels = answer.texels;
    // The chain stops at the first failure, so texels counts only when whole is true. Mirrored or
    // empty ranges fail the last two tests.
    answer.whole = whole_texel(u0, width_, texels.left) && whole_texel(u1, width_, texels.right) &&
                   whole_texel(v0, height_, texels.top) && whole_texel(v1, height_, texels.bottom) &&
                   texels.right > texels.left && texels.bottom > texels.top;
    answer.any = answer.whole && covered(texels, answer.box);
    if (answer.any) {
        const TexelBox& box = answer.box;
        answer.box_coordinates = {texel_coordinate(box.left, width_), texel_coordinate(box.top, height_),
                                  texel_coordinate(box.right, width_), texel_coordinate(box.bottom, height_)};
    }
    return answer;
}

TexelCoverage::Crop TexelCoverage::crop(Quad2D& quad) const {
    if (!on_whole_pixels(quad)) return Crop::Unchanged;
    auto& [tl, tr, br, bl] = quad.corners;
    // Exact equality on both axes lets the top-left and bottom-right corners stand for all four,
    // which the steps below rely on.
    const bool aligned = tl.y == tr.y && bl.y == br.y && tl.x == bl.x && tr.x == br.x && tl.u == bl.u && tr.u == br.u &&
                         tl.v == tr.v && bl.v == br.v;
    if (!aligned) return Crop::Unchanged;
    const Answer& answer = answer_for(tl.u, tl.v, br.u, br.v);
    const TexelBox& texels = answer.texels;
    // One texel to a pixel, the same way up: each pixel's centre samples its
    // texel's centre alone, so pixels outside the covered box add nothing.
    if (!answer.whole || static_cast<float>(texels.right - texels.left) != br.x - tl.x ||
        static_cast<float>(texels.bottom - texels.top) != br.y - tl.y) {
        return Crop::Unchanged;
    }
    // Tested after the scale, so a stretched quad over blank texels comes back Unchanged, not
    // Empty.
    if (!answer.any) return Crop::Empty;
    const TexelBox& box = answer.box;
    // Positions move by as many pixels as texels are cut: with tl.x = 10, texels from 32 and a box
    // from 34 to 38, the quad runs from 12 to 16.
    const float left = tl.x + static_cast<float>(box.left - texels.left);
    const float right = tl.x + static_cast<float>(box.right - texels.left);
    const float top = tl.y + static_cast<float>(box.top - texels.top);
    const float bottom = tl.y + static_cast<float>(box.bottom - texels.top);
    const auto [u0, v0, u1, v1] = answer.box_coordinates;
    tl = {left, top, u0, v0};
    tr = {right, top, u1, v0};
    br = {right, bottom, u1, v1};
    bl = {left, bottom, u0, v1};
    return Crop::OneToOne;
}

} // namespace ov::detail
