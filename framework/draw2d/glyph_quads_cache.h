#pragma once
// The glyph quads of strings drawn from one glyph atlas, kept so that a
// string drawn again at the same place in the same colour (a line of a
// heads-up display, a menu) is submitted without being laid out anew. An
// entry is good only while the atlas keeps the height it was laid out at: the
// texture coordinates depend on it; glyphs themselves never change. Entries
// sit in a fixed number of slots and keep their storage when a slot takes
// another string, so steady text allocates nothing. Main thread, like the
// atlas.

#include "core/renderer.h"
#include "draw2d/bitmap.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ov::detail {

// What a string's quads depend on besides the atlas's glyphs.
struct GlyphQuadsKey {
    const std::string& text;
    std::int32_t x = 0;
    std::int32_t y = 0;
    Colour colour;
    std::int32_t atlas_height = 0;
};

class GlyphQuadsCache {
public:
    // The longest string kept, in bytes; longer ones are laid out each time.
    static constexpr std::size_t max_text_bytes = 256;

    // The quads kept for the key, or null.
    const std::vector<Quad2D>* find(const GlyphQuadsKey& key) const;
    // An empty quad list for the key to be laid out into, in place of what its
    // slot held; null for a text longer than max_text_bytes.
    std::vector<Quad2D>* make(const GlyphQuadsKey& key);

private:
    struct Entry {
        std::string text;
        std::int32_t x = 0;
        std::int32_t y = 0;
        Colour colour;
        std::int32_t atlas_height = 0; // 0 while the slot is empty
        std::vector<Quad2D> quads;
    };
    static constexpr std::size_t slots = 512;
    // Slots a string may take, from the one its key picks on.
    static constexpr std::size_t probed_slots = 4;

    static std::size_t first_slot(const GlyphQuadsKey& key);
    static bool holds(const Entry& entry, const GlyphQuadsKey& key);

    std::array<Entry, slots> entries_;
};

} // namespace ov::detail
