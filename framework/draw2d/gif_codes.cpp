#include "draw2d/gif_codes.h"

#include <algorithm>
#include <cstdint>

namespace ov::detail {
namespace {

constexpr unsigned max_codes = 4096; // 12-bit codes

// The bits of a run of sized sub-blocks, low bit first, up to the empty block
// or the end of the bytes.
class SubBlockBits {
public:
    SubBlockBits(EncodedBytes bytes, std::size_t first_block)
        : bytes_(bytes), at_(first_block), block_end_(first_block) {}

    bool read(unsigned width, unsigned& code) {
        while (buffered_ < width) {
            std::uint8_t byte = 0;
            if (!next_byte(byte)) return false;
            bits_ |= std::uint32_t{byte} << buffered_;
            buffered_ += 8;
        }
        code = bits_ & ((1u << width) - 1);
        bits_ >>= width;
        buffered_ -= width;
        return true;
    }

private:
    bool next_byte(std::uint8_t& byte) {
        while (at_ == block_end_) {
            if (block_end_ >= bytes_.size() || bytes_[block_end_] == 0) return false;
            at_ = block_end_ + 1;
            block_end_ = std::min(bytes_.size(), at_ + bytes_[block_end_]);
        }
        byte = bytes_[at_++];
        return true;
    }

    EncodedBytes bytes_;
    std::size_t at_;        // the next byte
    std::size_t block_end_; // the end of the block holding it, the next block's size byte there
    std::uint32_t bits_ = 0;
    unsigned buffered_ = 0;
};

} // namespace

bool gif_codes_defined(EncodedBytes bytes, std::size_t at, unsigned code_size) {
    const unsigned clear = 1u << code_size;
    const unsigned end = clear + 1;
    SubBlockBits bits(bytes, at);
    unsigned width = code_size + 1, next = clear + 2, width_limit = 2 * clear;
    // The data's first code comes after any clear codes; the code after a
    // later clear code is taken as the first, whatever it is. A first code
    // is a literal (or a clear or end code standing for one), without a
    // table entry.
    enum class Expect { first_of_data, first_after_clear, later };
    Expect expect = Expect::first_of_data;
    for (unsigned code = 0; bits.read(width, code);) {
        if (expect == Expect::first_of_data && code == clear) continue;
        if (expect != Expect::later) {
            if (code > end) return false;
            expect = Expect::later;
        } else if (code == clear) {
            width = code_size + 1;
            next = clear + 2;
            width_limit = 2 * clear;
            expect = Expect::first_after_clear;
        } else if (code == end) {
            return true;
        } else if (code > next) {
            return false; // `next` itself is the string being defined
        } else if (next < max_codes && ++next >= width_limit && width_limit < max_codes) {
            width_limit *= 2;
            ++width;
        }
    }
    return true;
}

} // namespace ov::detail
