#pragma once
// The map from an OBJ face corner to its vertex: an open-addressing hash
// table with linear probing over small slots, the corners themselves kept
// apart in order of first appearance. A large model has hundreds of
// thousands of distinct corners and several lookups of each; this table
// needs no allocation per corner, and its slots, a quarter of the corners'
// size, keep the probes in few cache lines.
//
// Plain data: any thread, one at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ov {

// A face corner with its indices resolved into the attribute lists; -1 for no
// texture coordinate or normal.
struct ObjCorner {
    std::int64_t position = 0;
    std::int64_t texcoord = -1;
    std::int64_t normal = -1;
    friend bool operator==(const ObjCorner&, const ObjCorner&) = default;
};

struct ObjCornerHash {
    std::size_t operator()(const ObjCorner& corner) const;
};

namespace detail {

class ObjCornerTable {
public:
    // The corner's number: corners are numbered 0, 1, 2 and so on in order
    // of first appearance. `added` tells whether this call numbered it.
    std::uint32_t find_or_add(const ObjCorner& corner, bool& added);
    // The count of distinct corners.
    std::size_t size() const { return corners_.size(); }

private:
    struct Slot {
        std::uint32_t hash = 0;   // the corner's hash, low bits
        std::uint32_t number = 0; // the corner's number + 1; 0 when free
    };

    void grow();

    std::vector<Slot> slots_;         // a power of two long, at most half used
    std::vector<ObjCorner> corners_; // by number
};

} // namespace detail
} // namespace ov
