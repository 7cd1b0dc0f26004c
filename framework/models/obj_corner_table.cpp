#include "models/obj_corner_table.h"

namespace ov {

std::size_t ObjCornerHash::operator()(const ObjCorner& corner) const {
    // The three indices folded into one word, then the 64-bit finaliser of
    // MurmurHash3, so that neighbouring corners land far apart and every bit
    // of the result depends on every index.
    constexpr std::uint64_t fold = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = static_cast<std::uint64_t>(corner.position);
    h = h * fold + static_cast<std::uint64_t>(corner.texcoord);
    h = h * fold + static_cast<std::uint64_t>(corner.normal);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
}

namespace detail {
namespace {

constexpr std::size_t first_slot_count = 64;

} // namespace

std::uint32_t ObjCornerTable::find_or_add(const ObjCorner& corner, bool& added) {
    if (2 * (corners_.size() + 1) > slots_.size())
        grow();
    const auto hash = static_cast<std::uint32_t>(ObjCornerHash{}(corner));
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.number == 0) {
            const auto number = static_cast<std::uint32_t>(corners_.size());
            corners_.push_back(corner);
            slot = Slot{hash, number + 1};
            added = true;
            return number;
        }
        if (slot.hash == hash && corners_[slot.number - 1] == corner) {
            added = false;
            return slot.number - 1;
        }
    }
}

void ObjCornerTable::grow() {
    std::vector<Slot> old(slots_.empty() ? first_slot_count : 2 * slots_.size());
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.number == 0)
            continue;
        std::size_t i = slot.hash & mask;
        while (slots_[i].number != 0)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

} // namespace detail
} // namespace ov
