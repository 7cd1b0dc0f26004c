// Laid-out strings of a glyph atlas, kept for drawing them again.

#include "draw2d/glyph_quads_cache.h"

#include <functional>

namespace ov::detail {

// The atlas height is left out of the hash, so a string laid out at another height probes the same
// slots and is told apart only by holds.
std::size_t GlyphQuadsCache::first_slot(const GlyphQuadsKey& key) {
    const std::uint64_t place = static_cast<std::uint32_t>(key.x) ^ std::uint64_t{static_cast<std::uint32_t>(key.y)}
                                                                        << 32;
    const std::uint64_t ink = std::uint64_t{key.colour.r} | std::uint64_t{key.colour.g} << 8 |
                              std::uint64_t{key.colour.b} << 16 | std::uint64_t{key.colour.a} << 24;
    const std::uint64_t mixed =
        (std::hash<std::string>{}(key.text) ^ place * 0x9E3779B97F4A7C15ull) + ink * 0xC2B2AE3D27D4EB4Full;
    // y sits in the upper half of place, so the product carries it only into bits 32 and up; the
    // low half alone would send strings differing only in y to one slot.
    return static_cast<std::size_t>(mixed >> 32) % slots;
}

bool GlyphQuadsCache::holds(const Entry& entry, const GlyphQuadsKey& key) {
    // The cheap integer comparisons run first, so the text is compared only when all else matches.
    return entry.atlas_height == key.atlas_height && entry.x == key.x && entry.y == key.y &&
           entry.colour.r == key.colour.r && entry.colour.g == key.colour.g && entry.colour.b == key.colour.b &&
           entry.colour.a == key.colour.a && entry.text == key.text;
}

const std::vector<Quad2D>* GlyphQuadsCache::find(const GlyphQuadsKey& key) const {
    if (key.text.size() > max_text_bytes) return nullptr;
    const std::size_t first = first_slot(key);
    for (std::size_t probe = 0; probe < probed_slots; ++probe) {
        // Probing wraps round the end: from slot 510 it visits 510, 511, 0 and 1.
        const Entry& entry = entries_[(first + probe) % slots];
        if (holds(entry, key)) return &entry.quads;
    }
    return nullptr;
}

// Does not look for an entry already holding the key, so call find first or a duplicate may take a
// second slot. The list returned is overwritten once a later make reuses its slot.
std::vector<Quad2D>* GlyphQuadsCache::make(const GlyphQuadsKey& key) {
    if (key.text.size() > max_text_bytes) return nullptr;
    const std::size_t first = first_slot(key);
    // Stays the choice when all four probed slots are taken, so the first one's string is
    // replaced.
    Entry* slot = &entries_[first];
    for (std::size_t probe = 0; probe < probed_slots; ++probe) {
        Entry& entry = entries_[(first + probe) % slots];
        if (entry.atlas_height == 0) {
            slot = &entry;
            break;
        }
    }
    slot->text = key.text;
    slot->x = key.x;
    slot->y = key.y;
    slot->colour = key.colour;
    slot->atlas_height = key.atlas_height;
    slot->quads.clear();
    return &slot->quads;
}

} // namespace ov::detail
