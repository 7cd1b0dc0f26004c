// The size of an SVG image as SDL_image's SVG reader finds it. The reader
// has its own tag scanner and number reader, and the XML the file holds may
// say something else: a length after white space or an entity reads as 0
// there, so does a percentage, a unit it does not know reads as pixels, and
// an <svg> tag inside a comment counts, and a view box of fewer than four
// numbers ends the reading of its tag. A side of 0 is taken from the view
// box; one that stays 0 or below leaves the reader's parsed image unfreed.
#include "draw2d/image_header.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace ov::detail {
namespace {

// Sides saturate here: far past any accepted side, yet safe to multiply.
constexpr double side_ceiling = double(std::int64_t{1} << 31);
constexpr double pixels_per_inch = 96.0;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A number as the reader reads one, straight from `at` (no white space first):
// a sign, digits, a fraction and an exponent, each optional, of which it keeps
// the first 63 characters. 0 when no digit comes; `at` moves past it.
double read_number(std::string_view text, std::size_t& at) {
    constexpr std::size_t kept = 63;
    std::string number;
    const auto take = [&] {
        if (number.size() < kept) number += text[at];
        ++at;
    };
    const auto digits = [&] {
        while (at < text.size() && is_digit(text[at])) take();
    };
    const auto sign = [&] {
        if (at < text.size() && (text[at] == '-' || text[at] == '+')) take();
    };
    sign();
    digits();
    if (at < text.size() && text[at] == '.') {
        take();
        digits();
    }
    // "em" and "ex" after a number are its unit, not its exponent.
    const char after = at + 1 < text.size() ? text[at + 1] : '\0';
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E') && after != 'm' && after != 'x') {
        take();
        sign();
        digits();
    }
    const double value = std::strtod(number.c_str(), nullptr);
    return std::isnan(value) ? 0.0 : value;
}

struct Length {
    double pixels = 0.0;
    bool font_relative = false; // em or ex: the size depends on the font
};

// A width or height: a number and the unit the next two characters name.
Length read_length(std::string_view text) {
    struct Unit {
        std::string_view name;
        double pixels;
    };
    static constexpr std::array<Unit, 7> units{{{"px", 1.0},
                                                {"pt", pixels_per_inch / 72.0},
                                                {"pc", pixels_per_inch / 6.0},
                                                {"mm", pixels_per_inch / 25.4},
                                                {"cm", pixels_per_inch / 2.54},
                                                {"in", pixels_per_inch},
                                                {"%", 0.0}}}; // of the length 0 the root is given
    std::size_t at = 0;
    const double value = read_number(text, at);
    const std::string_view unit = text.substr(at, 2);
    if (unit == "em" || unit == "ex") return {0.0, true};
    for (const Unit& known : units) {
        if (unit.starts_with(known.name)) return {value * known.pixels};
    }
    return {value};
}

// A view box as the reader walks it: its four numbers when it is just four
// numbers, the first at its start, apart by white space, commas or percent
// signs; and whether the walk ends before the fourth, after which the reader
// reads no further attribute of the tag.
struct ViewBox {
    std::optional<std::array<double, 4>> numbers;
    bool ends_early = false;
};

ViewBox read_view_box(std::string_view text) {
    const auto separator = [](char c) { return is_space(c) || c == ',' || c == '%'; };
    ViewBox box;
    std::array<double, 4> numbers{};
    bool all_numbers = true;
    std::size_t at = 0;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::size_t start = at;
        numbers[i] = read_number(text, at);
        all_numbers = all_numbers && at != start;
        while (at < text.size() && separator(text[at])) ++at;
        if (at == text.size() && i + 1 < numbers.size()) {
            box.ends_early = true;
            return box;
        }
    }
    if (all_numbers && at == text.size()) box.numbers = numbers;
    return box;
}

// What every <svg> start tag says, as the reader's scanner finds the tags:
// each '<' outside a tag opens one, the next '>' closes it.
struct SvgAttributes {
    std::vector<Length> widths, heights;
    std::vector<std::optional<std::array<double, 4>>> view_boxes;
};

void read_svg_tag(std::string_view tag, SvgAttributes& found) {
    std::size_t at = 0;
    while (at < tag.size() && is_space(tag[at])) ++at;
    const std::size_t name_start = at;
    while (at < tag.size() && !is_space(tag[at])) ++at;
    if (tag.substr(name_start, at - name_start) != "svg") return;
    while (at < tag.size()) {
        while (at < tag.size() && is_space(tag[at])) ++at;
        if (at == tag.size() || tag[at] == '/') return;
        const std::size_t attribute_start = at;
        while (at < tag.size() && !is_space(tag[at]) && tag[at] != '=') ++at;
        const std::string_view attribute = tag.substr(attribute_start, at - attribute_start);
        at = std::min(tag.find_first_of("\"'", at), tag.size());
        if (at == tag.size()) return;
        const char quote = tag[at++];
        const std::size_t value_end = std::min(tag.find(quote, at), tag.size());
        const std::string_view value = tag.substr(at, value_end - at);
        at = std::min(value_end + 1, tag.size());
        if (attribute == "width") found.widths.push_back(read_length(value));
        if (attribute == "height") found.heights.push_back(read_length(value));
        if (attribute == "viewBox") {
            const ViewBox box = read_view_box(value);
            found.view_boxes.push_back(box.numbers);
            if (box.ends_early) return;
        }
    }
}

SvgAttributes read_svg_tags(std::string_view text) {
    SvgAttributes found;
    for (std::size_t open = text.find('<'); open != std::string_view::npos;) {
        const std::size_t close = text.find('>', open + 1);
        read_svg_tag(text.substr(open + 1, close == std::string_view::npos ? close : close - open - 1), found);
        if (close == std::string_view::npos) break;
        open = text.find('<', close + 1);
    }
    return found;
}

// One side: the largest length any tag gives, or where a tag gives none (or
// 0) the largest that side of any view box, each of which must then be a
// positive number. Nothing when the reader's side cannot be told.
std::optional<std::int64_t> side(const std::vector<Length>& lengths, const SvgAttributes& found,
                                 std::size_t box_index) {
    double largest = 0.0;
    bool from_view_box = lengths.empty();
    for (const Length& length : lengths) {
        if (length.font_relative) return std::nullopt;
        if (length.pixels < 0.0) return -1;
        from_view_box = from_view_box || length.pixels == 0.0;
        largest = std::max(largest, length.pixels);
    }
    if (from_view_box) {
        if (found.view_boxes.empty()) return std::nullopt;
        for (const auto& box : found.view_boxes) {
            if (!box || !((*box)[box_index] > 0.0)) return std::nullopt;
            largest = std::max(largest, (*box)[box_index]);
        }
    }
    return static_cast<std::int64_t>(std::ceil(std::min(largest, side_ceiling)));
}

} // namespace

std::optional<DeclaredSize> svg_declared_size(EncodedBytes bytes) {
    // The reader takes malformed XML too; such files are refused.
    pugi::xml_document document;
    if (!document.load_buffer(bytes.data(), bytes.size())) {
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The reader's text ends at the first NUL.
    const SvgAttributes found = read_svg_tags(text.substr(0, text.find('\0')));
    const std::optional<std::int64_t> width = side(found.widths, found, 2);
    const std::optional<std::int64_t> height = side(found.heights, found, 3);
    if (!width || !height) {
        return std::nullopt;
    }
    return DeclaredSize{*width, *height};
}

} // namespace ov::detail
