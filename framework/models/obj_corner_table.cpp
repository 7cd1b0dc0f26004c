#include "models/obj_corner_table.h"

#include <algorithm>

#include "models/obj_huge_pages.h"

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

ObjCornerTable::Slot ObjCornerTable::key(const ObjCorner& corner) {
    return Slot{static_cast<std::uint32_t>(corner.position), static_cast<std::uint32_t>(corner.texcoord + 1),
                static_cast<std::uint32_t>(corner.normal + 1), 0};
}

std::uint32_t ObjCornerTable::hash(const Slot& key) {
    return static_cast<std::uint32_t>(ObjCornerHash{}(ObjCorner{key.position, std::int64_t(key.texcoord) - 1,
                                                                 std::int64_t(key.normal) - 1}));
}

void ObjCornerTable::prefetch(const ObjCorner& corner) const {
    if (!slots_.empty())
        __builtin_prefetch(&slots_[hash(key(corner)) & (slots_.size() - 1)]);
}

std::uint32_t ObjCornerTable::find_or_add(const ObjCorner& corner, bool& added) {
    if (2 * (count_ + 1) > slots_.size())
        grow();
    const Slot wanted = key(corner);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(wanted) & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.number == 0) {
            slot = wanted;
            slot.number = static_cast<std::uint32_t>(++count_);
            added = true;
            return slot.number - 1;
        }
        if (slot.position == wanted.position && slot.texcoord == wanted.texcoord && slot.normal == wanted.normal) {
            added = false;
            return slot.number - 1;
        }
    }
}

void ObjCornerTable::reserve(std::size_t count) {
    std::size_t slot_count = std::max(first_slot_count, slots_.size());
    while (slot_count < 2 * count)
        slot_count *= 2;
    if (slot_count > slots_.size())
        rehash(slot_count);
}

void ObjCornerTable::grow() {
    rehash(slots_.empty() ? first_slot_count : 2 * slots_.size());
}

void ObjCornerTable::rehash(std::size_t slot_count) {
    std::vector<Slot> old(slot_count);
    advise_huge_pages(old.data(), old.size() * sizeof(Slot));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.number == 0)
            continue;
        std::size_t i = hash(slot) & mask;
        while (slots_[i].number != 0)
            i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

} // namespace detail
} // namespace ov
