#pragma once
// The map from an OBJ face corner to its vertex: an open-addressing hash
// table with linear probing whose slots hold the corners themselves, needing
// no allocation per corner. Most positions of a large model have one corner,
// and faces name positions near those of the faces before them, so a table
// made ready for a count of positions first keeps each position's first
// corner in a list by position, which lookups walk nearly in order instead
// of missing the cache in the hash table; only further corners of a
// position (seams of texture coordinates or normals) go to the hash table.
// A table without that list (a model's further material groups) costs
// memory by its corners, not by the model's positions.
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
    // Indices must lie in 0 .. 2^31 - 1 (or be -1 for texture coordinate and
    // normal), as OBJ's 32-bit indices resolve to.
    std::uint32_t find_or_add(const ObjCorner& corner, bool& added);
    // Keeps first corners by position from now on, with room for positions
    // 0 .. `positions` - 1 (the list grows for later positions).
    void reserve(std::size_t positions);
    // The count of distinct corners.
    std::size_t size() const { return count_; }

private:
    // A corner's texture coordinate and normal plus one (0 for none), and
    // its number plus one (0 for an unused entry).
    struct Entry {
        std::uint32_t texcoord = 0;
        std::uint32_t normal = 0;
        std::uint32_t number = 0;
    };
    struct Slot {
        std::uint32_t position = 0;
        Entry entry;
    };

    std::uint32_t number_new(Entry& entry, const Entry& wanted, bool& added);
    std::uint32_t find_or_add_further(std::uint32_t position, const Entry& wanted, bool& added);
    static std::uint32_t hash(std::uint32_t position, const Entry& entry);
    void grow();

    bool by_position_ = false;
    std::vector<Entry> first_; // by position, when by_position_
    std::vector<Slot> slots_;  // a power of two long, at most half used
    std::size_t further_ = 0;  // corners in the slots
    std::size_t count_ = 0;
};

} // namespace detail
} // namespace ov
