/*
 * Numbers distinct corners in order of first appearance. With the position list on, a lookup tries
 * the position's entry there and goes on to the probed slots only when that entry holds a
 * different corner; without the list it starts at the slots. Both stores draw their numbers from
 * the one count, so the numbers have no gaps and the OBJ parser can use them as vertex indices.
 */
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

bool same_corner(const auto& a, const auto& b) {
    return a.texcoord == b.texcoord && a.normal == b.normal;
}

} // namespace

std::uint32_t ObjCornerTable::hash(std::uint32_t position, const Entry& entry) {
    return static_cast<std::uint32_t>(
        ObjCornerHash{}(ObjCorner{position, std::int64_t(entry.texcoord) - 1, std::int64_t(entry.normal) - 1}));
}

// Call this before the first corner is added: one already in the slots would not be looked for
// there while its list entry is unused, and would get a second number.
void ObjCornerTable::reserve(std::size_t positions) {
    by_position_ = true;
    if (positions <= first_.size()) return;
    first_.reserve(positions);
    // The advice goes between allocating and resizing, since resize is what first writes the pages
    // and so makes them fault in.
    advise_huge_pages(first_.data(), first_.capacity() * sizeof(Entry));
    first_.resize(positions);
}

std::uint32_t ObjCornerTable::number_new(Entry& entry, const Entry& wanted, bool& added) {
    entry = wanted;
    entry.number = static_cast<std::uint32_t>(++count_);
    added = true;
    return entry.number - 1;
}

std::uint32_t ObjCornerTable::find_or_add(const ObjCorner& corner, bool& added) {
    const auto position = static_cast<std::uint32_t>(corner.position);
    // Plus one turns -1 into 0 and the largest index, 2^31 - 1, into 2^31, which still fits 32
    // unsigned bits.
    const Entry wanted{static_cast<std::uint32_t>(corner.texcoord + 1), static_cast<std::uint32_t>(corner.normal + 1),
                       0};
    if (!by_position_) return find_or_add_further(position, wanted, added);
    if (position >= first_.size()) first_.resize(std::max<std::size_t>(2 * first_.size(), std::size_t(position) + 1));
    Entry& first = first_[position];
    if (first.number == 0) return number_new(first, wanted, added);
    if (same_corner(first, wanted)) {
        added = false;
        return first.number - 1;
    }
    return find_or_add_further(position, wanted, added);
}

std::uint32_t ObjCornerTable::find_or_add_further(std::uint32_t position, const Entry& wanted, bool& added) {
    // Growing before the probe keeps an unused slot in the table, without which the loop might not
    // end. With 64 slots, 32 corners fit; the next call finds 2 * 33 > 64 and doubles them.
    if (2 * (further_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash(position, wanted) & mask;; i = (i + 1) & mask) {
        Slot& slot = slots_[i];
        if (slot.entry.number == 0) {
            ++further_;
            slot.position = position;
            return number_new(slot.entry, wanted, added);
        }
        if (slot.position == position && same_corner(slot.entry, wanted)) {
            added = false;
            return slot.entry.number - 1;
        }
    }
}

void ObjCornerTable::grow() {
    std::vector<Slot> old(slots_.empty() ? first_slot_count : 2 * slots_.size());
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.entry.number == 0) continue;
        // The mask is wider now, so each corner is placed afresh; its number moves with it.
        std::size_t i = hash(slot.position, slot.entry) & mask;
        while (slots_[i].entry.number != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

} // namespace detail
} // namespace ov
