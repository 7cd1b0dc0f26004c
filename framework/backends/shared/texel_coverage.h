#pragma once
// Which texels of a texture are transparent black (0, 0, 0, 0). A fragment
// that samples only such texels adds nothing under any blend mode of the 2D
// batch (its colour and alpha are 0 whatever the tint), so a quad that maps
// texels one to one onto whole pixels can be cut down to the box of its
// texels that are not, or left out when it has none: glyphs span the whole
// line height, and a software rasteriser then shades fewer pixels for the
// same picture. Kept per texture from its last whole upload. Any thread (no
// device calls), but one object on one thread at a time: it remembers its last
// answers.

#include "core/renderer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ov::detail {

// Whether `p` is a whole number below the limit where floats hold them all.
inline bool whole_number(float p) {
    constexpr float exact_whole_limit = 16777216.0f;
    return p > -exact_whole_limit && p < exact_whole_limit && p == static_cast<float>(static_cast<std::int32_t>(p));
}

// Texels [left, right) x [top, bottom).
struct TexelBox {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class TexelCoverage {
public:
    static constexpr std::int32_t max_side = 65535; // texels

    // From `width` x `height` RGBA texels, rows top down; sizes from 1 to max_side.
    TexelCoverage(const std::uint8_t* rgba, std::int32_t width, std::int32_t height);

    // The smallest box holding every texel of `within` (inside the texture)
    // that is not transparent black; false when there is none.
    bool covered(const TexelBox& within, TexelBox& box) const;

    // Cuts the quad, corners top left, top right, bottom right, bottom left,
    // down to its covered texels when it maps texels one to one onto whole
    // pixels of the same orientation (OneToOne); other quads stay as they are
    // (Unchanged). Empty when the quad covers no texel that is not
    // transparent black.
    enum class Crop { Empty, OneToOne, Unchanged };
    Crop crop(Quad2D& quad) const;

    // Whether the quad's top-left and bottom-right corners lie on whole
    // pixels: crop leaves every other quad unchanged. Inline, since moving
    // sprites, mostly between pixels, stop here.
    static bool on_whole_pixels(const Quad2D& quad) {
        const Quad2D::Corner& tl = quad.corners[0];
        const Quad2D::Corner& br = quad.corners[2];
        return whole_number(tl.x) && whole_number(tl.y) && whole_number(br.x) && whole_number(br.y);
    }

private:
    // What a quad's texture coordinates (u0, v0, u1, v1, as bits) come to:
    // whether they name whole texels, which, and the box covered in them. A
    // quad drawn again (a glyph, a sprite frame) is answered from here.
    struct Answer {
        std::array<std::uint32_t, 4> key{~0u, ~0u, ~0u, ~0u};
        bool whole = false;
        TexelBox texels;
        bool any = false;
        TexelBox box;
        std::array<float, 4> box_coordinates{}; // u0, v0, u1, v1 of the box, when any
    };
    static constexpr std::size_t remembered_answers = 512;
    // Slots an answer may take, from the one its coordinates pick on.
    static constexpr std::size_t probed_slots = 4;

    const Answer& answer_for(float u0, float v0, float u1, float v1) const;
    bool covered_row(std::int32_t row, std::int32_t left, std::int32_t right, std::int32_t& first,
                     std::int32_t& last) const;

    // Made on the first question: most textures are never drawn one texel to a pixel.
    mutable std::unique_ptr<std::array<Answer, remembered_answers>> answers_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::size_t words_per_row_ = 0;
    std::vector<std::uint64_t> bits_; // a set bit for each texel that is not transparent black
};

} // namespace ov::detail
