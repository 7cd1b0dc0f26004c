#pragma once
// The map from an OBJ face corner to its vertex: an open-addressing hash
// table with linear probing whose slots hold the corners themselves, so a
// lookup touches one cache line. A large model has hundreds of thousands of
// distinct corners and several lookups of each; this table needs no
// allocation per corner, and a face's lookups can be prefetched together.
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
    // Hints that `corner` will be looked up soon. Indices must lie in
    // 0 .. 2^31 - 1 (or be -1 for texture coordinate and normal), as OBJ's
    // 32-bit indices resolve to.
    void prefetch(const ObjCorner& corner) const;
    // The corner's number: corners are numbered 0, 1, 2 and so on in order
    // of first appearance. `added` tells whether this call numbered it.
    std::uint32_t find_or_add(const ObjCorner& corner, bool& added);
    // Makes room for `count` corners in all without growing.
    void reserve(std::size_t count);
    // The count of distinct corners.
    std::size_t size() const { return count_; }

private:
    struct Slot {
        // The corner's indices, texture coordinate and normal plus one (0
        // for none).
        std::uint32_t position = 0;
        std::uint32_t texcoord = 0;
        std::uint32_t normal = 0;
        std::uint32_t number = 0; // the corner's number + 1; 0 when free
    };

    static Slot key(const ObjCorner& corner);
    static std::uint32_t hash(const Slot& key);
    void grow();
    void rehash(std::size_t slot_count);

    std::vector<Slot> slots_; // a power of two long, at most half used
    std::size_t count_ = 0;
};

} // namespace detail
} // namespace ov
