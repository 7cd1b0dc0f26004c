#include "draw2d/text_layout.h"

#include "draw2d/font.h"
#include "draw2d/int_range.h"
#include "draw2d/utf8.h"

#include <algorithm>

namespace ov {
namespace {

constexpr char line_feed = '\n';
constexpr char carriage_return = '\r';
constexpr char space = ' ';

// Strictly wider than the limit; text that cannot be measured fits.
bool too_wide(TTF_Font* font, const std::string& text, int max_width) {
    int width = 0;
    return detail::measure_text(font, text, width) && width > max_width;
}

// The smallest k below `count` for which wider(k) holds, or `count` when none
// does. wider must go on holding once it holds: a text's width never shrinks
// as characters are appended, and each k's candidate line extends the one
// before. Asks about 2 log k times, so a line of thousands of words costs a
// few dozen measures of it rather than one per word.
template <class Wider>
std::size_t first_too_wide(std::size_t count, Wider&& wider) {
    std::size_t fits = 0; // every k below it fits
    std::size_t bound = count;
    for (std::size_t step = 1; fits < bound; step *= 2) {
        const std::size_t k = std::min(fits + step - 1, bound - 1);
        if (wider(k)) {
            bound = k;
            break;
        }
        fits = k + 1;
    }
    while (fits < bound) {
        const std::size_t middle = fits + (bound - fits) / 2;
        if (wider(middle)) {
            bound = middle;
        } else {
            fits = middle + 1;
        }
    }
    return fits;
}

// Splits a word (with its following spaces) that is too wide on its own into
// lines between UTF-8 characters, each holding its first character and as
// many more as fit; the last fragment is returned unfinished.
std::string break_word(TTF_Font* font, const std::string& piece, int max_width, std::vector<std::string>& lines) {
    std::vector<std::size_t> ends; // where each character ends
    for (std::size_t position = 0; position < piece.size();) {
        position += detail::utf8_character_length(piece, position);
        ends.push_back(position);
    }
    std::size_t begin = 0;
    for (std::size_t first = 0;;) {
        const std::size_t more = first_too_wide(ends.size() - first - 1, [&](std::size_t k) {
            return too_wide(font, piece.substr(begin, ends[first + 1 + k] - begin), max_width);
        });
        const std::size_t last = first + more;
        if (last + 1 == ends.size()) {
            return piece.substr(begin);
        }
        lines.push_back(piece.substr(begin, ends[last] - begin));
        begin = ends[last];
        first = last + 1;
    }
}

// A word of a paragraph: [start, word_end) without its following spaces,
// [start, piece_end) with them.
struct Word {
    std::size_t start = 0;
    std::size_t word_end = 0;
    std::size_t piece_end = 0;
};

std::vector<Word> split_words(const std::string& paragraph) {
    std::vector<Word> words;
    for (std::size_t start = 0; start < paragraph.size();) {
        const std::size_t word_end = std::min(paragraph.find(space, start), paragraph.size());
        const std::size_t piece_end = std::min(paragraph.find_first_not_of(space, word_end), paragraph.size());
        words.push_back({start, word_end, piece_end});
        start = piece_end;
    }
    return words;
}

// A line takes words while the line with the next word (without its spaces)
// still fits; a line's first word that does not fit alone is broken.
void wrap_paragraph(TTF_Font* font, const std::string& paragraph, int max_width, std::vector<std::string>& lines) {
    const std::vector<Word> words = split_words(paragraph);
    std::string current;
    for (std::size_t next = 0; next < words.size();) {
        if (current.empty()) {
            const Word& word = words[next++];
            const std::string piece = paragraph.substr(word.start, word.piece_end - word.start);
            current = too_wide(font, paragraph.substr(word.start, word.word_end - word.start), max_width)
                          ? break_word(font, piece, max_width, lines)
                          : piece;
            continue;
        }
        const std::size_t from = words[next].start;
        const std::size_t taken = first_too_wide(words.size() - next, [&](std::size_t k) {
            return too_wide(font, current + paragraph.substr(from, words[next + k].word_end - from), max_width);
        });
        if (taken > 0) {
            current += paragraph.substr(from, words[next + taken - 1].piece_end - from);
        }
        next += taken;
        if (next < words.size()) {
            lines.push_back(std::move(current));
            current.clear();
        }
    }
    current.erase(std::min(current.find_last_not_of(space) + 1, current.size()));
    lines.push_back(std::move(current));
}

} // namespace

std::vector<std::string> wrap_text(TTF_Font* font, const std::string& text, int max_width) {
    std::vector<std::string> lines;
    if (font == nullptr) {
        return lines;
    }
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find(line_feed, start), text.size());
        std::string paragraph = text.substr(start, end - start);
        if (!paragraph.empty() && paragraph.back() == carriage_return) {
            paragraph.pop_back();
        }
        if (max_width <= 0 || paragraph.empty()) {
            lines.push_back(std::move(paragraph));
        } else {
            wrap_paragraph(font, paragraph, max_width, lines);
        }
        if (end == text.size()) {
            return lines;
        }
        start = end + 1;
    }
}

int text_block_width(TTF_Font* font, const std::string& text, const TextStyle& style) {
    if (style.wrap_width >= 1) {
        return style.wrap_width;
    }
    int widest = 0;
    for (const std::string& line : wrap_text(font, text, 0)) {
        widest = std::max(widest, text_length(font, line));
    }
    return widest;
}

int text_block_height(TTF_Font* font, const std::string& text, const TextStyle& style) {
    if (font == nullptr) {
        return 0;
    }
    const auto lines = static_cast<std::int64_t>(wrap_text(font, text, style.wrap_width).size());
    return detail::clamp_to_int(lines * text_height(font) + std::max<std::int64_t>(lines - 1, 0) * style.line_spacing);
}

} // namespace ov
