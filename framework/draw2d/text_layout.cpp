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

// Splits a word (with its following spaces) that is too wide on its own into
// lines between UTF-8 characters; the last fragment is returned unfinished.
std::string break_word(TTF_Font* font, const std::string& piece, int max_width, std::vector<std::string>& lines) {
    std::string fragment;
    for (std::size_t position = 0; position < piece.size();) {
        const std::size_t length = detail::utf8_character_length(piece, position);
        const std::string character = piece.substr(position, length);
        position += length;
        if (!fragment.empty() && too_wide(font, fragment + character, max_width)) {
            lines.push_back(std::move(fragment));
            fragment = character;
        } else {
            fragment += character;
        }
    }
    return fragment;
}

void wrap_paragraph(TTF_Font* font, const std::string& paragraph, int max_width, std::vector<std::string>& lines) {
    std::string current;
    for (std::size_t start = 0; start < paragraph.size();) {
        const std::size_t word_end = std::min(paragraph.find(space, start), paragraph.size());
        const std::size_t piece_end = std::min(paragraph.find_first_not_of(space, word_end), paragraph.size());
        const std::string word = paragraph.substr(start, word_end - start);
        const std::string piece = paragraph.substr(start, piece_end - start);
        start = piece_end;

        if (!current.empty() && too_wide(font, current + word, max_width)) {
            lines.push_back(std::move(current));
            current.clear();
        }
        if (!current.empty()) {
            current += piece;
        } else if (!too_wide(font, word, max_width)) {
            current = piece;
        } else {
            current = break_word(font, piece, max_width, lines);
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
