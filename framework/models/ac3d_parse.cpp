/*
 * Turns the lines of an AC3D file into AcMaterial and AcObject records and stops at the first
 * error. ObjectParser walks the lines through one shared index: object() takes an OBJECT line,
 * hands each following line to object_line(), and ends at the kids line, where kids() calls
 * object() again for every child. Handlers that need more lines, such as vertices() and
 * surfaces(), advance the same index themselves. Fields reads the numbers within a single line. An
 * object's vertices have to come before its surfaces, since references are checked against the
 * vertices read so far.
 */
#include "models/ac3d_parse.h"

#include <charconv>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>

#include "models/ac3d.h"
#include "models/model_helpers.h"
#include "models/text_scan.h"

namespace ov {

namespace {

// substr cuts the length to what the line has, so a line shorter than the keyword compares
// unequal. Callers put the trailing space in the keyword, which keeps "names x" from matching
// "name ".
bool starts_with(std::string_view line, std::string_view keyword) {
    return line.substr(0, keyword.size()) == keyword;
}

// Numbers read one after another from a line the way a C++ stream extracts
// them in the classic locale: white space skipped, a number taken as far as
// it goes, and every later read failing once one has failed.
class Fields {
public:
    explicit Fields(std::string_view text) : rest_(text) {}

    bool skip_word() { return !detail::next_word(rest_).empty(); }

    bool read(float& value) {
        std::size_t used = 0;
        if (!number_starts() || !detail::read_float_prefix(rest_, value, used)) return fail();
        rest_.remove_prefix(used);
        return true;
    }

    // A value that is not finite gives false without setting failed_, so a caller has to stop at
    // the first false, as the || chains here do.
    bool read_finite(float& value) { return read(value) && std::isfinite(value); }

    // Reads a decimal integer and leaves the rest of the text in place: "12.7" gives 12 and leaves
    // ".7". Overflow fails, and so does a minus sign when Integer is unsigned, so a count of "-1"
    // is refused and does not wrap.
    template <typename Integer>
    bool read(Integer& value) {
        if (!number_starts()) return fail();
        skip_blanks();
        // from_chars accepts no plus sign, so it is removed here. number_starts() has already
        // required a digit or a point after the sign, which is why "+-5" does not get this far.
        if (!rest_.empty() && rest_.front() == '+') rest_.remove_prefix(1);
        const auto result = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value, 10);
        if (result.ec != std::errc{}) return fail();
        rest_.remove_prefix(static_cast<std::size_t>(result.ptr - rest_.data()));
        return true;
    }

private:
    void skip_blanks() {
        while (!rest_.empty() && detail::is_blank(rest_.front())) rest_.remove_prefix(1);
    }

    // A stream reads digits, a point and one sign; words such as inf or nan
    // are no number to it.
    bool number_starts() {
        if (failed_) return false;
        skip_blanks();
        std::size_t i = 0;
        if (i < rest_.size() && (rest_[i] == '+' || rest_[i] == '-')) ++i;
        return i < rest_.size() && (std::isdigit(static_cast<unsigned char>(rest_[i])) || rest_[i] == '.');
    }

    bool fail() {
        failed_ = true;
        return false;
    }

    std::string_view rest_;
    bool failed_ = false;
};

// The SURF value: an unsigned number with a C base prefix (0x hexadecimal,
// a leading 0 octal), leading blanks allowed and trailing text ignored; it
// must fit 32 bits and a minus sign is refused.
bool parse_surface_flags(std::string_view text, std::uint32_t& flags) {
    // For blank text find_first_not_of gives npos; min turns that into the text's length, so
    // substr returns an empty view and does not throw.
    text = text.substr(std::min(text.size(), text.find_first_not_of(" \t\r\v\f")));
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    int base = 10;
    // from_chars does not understand a 0x prefix, so the base is chosen here and the prefix
    // removed. "0x20" is read as hexadecimal 20, which is 32, and "020" as octal, which is 16.
    // Without a hexadecimal digit after the x the text counts as octal, and "0xg" gives 0.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(text[2]))) {
        base = 16;
        text.remove_prefix(2);
    } else if (!text.empty() && text[0] == '0') {
        base = 8;
    }
    const auto result = std::from_chars(text.data(), text.data() + text.size(), flags, base);
    return result.ec == std::errc{};
}

// Transparency runs opposite to alpha: 0 passes 1.0 to to_byte and 0.25 passes 0.75.
std::uint8_t alpha_from_transparency(float transparency) {
    return to_byte(1.0 - static_cast<double>(transparency));
}

// Holds references to the caller's lines, index and error text, so it must not outlive them. A
// handler is called with line_ already past its own header line and, on success, leaves it at the
// first line it did not use. After a failure line_ stays wherever reading stopped.
class ObjectParser {
public:
    ObjectParser(const std::vector<std::string_view>& lines, std::size_t& line, std::string& error)
        : lines_(lines), line_(line), error_(error) {}

    bool object(AcObject& object, std::size_t depth) {
        // object() and kids() call each other, so this test is what bounds the recursion. A depth
        // equal to the limit is still accepted.
        if (depth > ac3d_max_object_depth) return fail("AC3D object nesting is too deep");
        if (line_ >= lines_.size() || !starts_with(lines_[line_], "OBJECT ")) return fail("Expected AC3D OBJECT");
        object.kind = std::string(lines_[line_].substr(7));
        ++line_;
        for (;;) {
            if (line_ >= lines_.size()) return fail("AC3D object is missing its kids count");
            const std::string_view line = lines_[line_++];
            // The kids line closes the object's own lines and is required even for an object
            // without children. Whatever follows it belongs to a child or to the next object.
            if (starts_with(line, "kids ")) return kids(line, object, depth);
            if (!object_line(line, object)) return false;
        }
    }

private:
    // The subtraction is unsigned and would wrap if line_ passed the end. It cannot, because every
    // advance follows a check that the line exists.
    std::size_t lines_left() const { return lines_.size() - line_; }

    bool fail(const char* message) {
        error_ = message;
        return false;
    }

    // Unknown keywords are accepted and skipped. A repeated name or texture replaces the earlier
    // one, while a repeated numvert or numsurf appends to what is there.
    bool object_line(std::string_view line, AcObject& object) {
        if (starts_with(line, "name "))
            object.name = quoted_value(line);
        else if (starts_with(line, "texture "))
            object.texture = quoted_value(line);
        else if (starts_with(line, "texrep "))
            return parse_vec2(line, object.texture_repeat) || fail("Invalid AC3D texrep");
        else if (starts_with(line, "texoff "))
            return parse_vec2(line, object.texture_offset) || fail("Invalid AC3D texoff");
        else if (starts_with(line, "loc "))
            return location(line, object);
        else if (starts_with(line, "rot "))
            return rotation(line, object);
        else if (starts_with(line, "numvert "))
            return vertices(line, object);
        else if (starts_with(line, "numsurf "))
            return surfaces(line, object);
        else if (starts_with(line, "data "))
            return data(line);
        return true;
    }

    bool location(std::string_view line, AcObject& object) {
        Fields fields(line);
        glm::vec3 v;
        if (!fields.skip_word() || !fields.read_finite(v.x) || !fields.read_finite(v.y) || !fields.read_finite(v.z))
            return fail("Invalid AC3D loc");
        glm::mat4 translation(1.0f);
        translation[3] = glm::vec4(v, 1.0f);
        // The translation goes on the left and rotation() multiplies on the right, so one loc and
        // one rot give translation * rotation in whichever order they appear: points are rotated
        // first and then moved. Several loc lines add up.
        object.matrix = translation * object.matrix;
        return true;
    }

    bool rotation(std::string_view line, AcObject& object) {
        Fields fields(line);
        fields.skip_word();
        glm::mat4 rotation(1.0f);
        // The file gives rows; glm indexes columns first.
        for (glm::length_t row = 0; row < 3; ++row)
            for (glm::length_t column = 0; column < 3; ++column)
                if (!fields.read_finite(rotation[column][row])) return fail("Invalid AC3D rotation matrix");
        object.matrix = object.matrix * rotation;
        return true;
    }

    bool vertices(std::string_view line, AcObject& object) {
        Fields fields(line);
        std::uint64_t count = 0;
        fields.skip_word();
        // Each vertex takes one line, so a count above the lines left cannot be met. Refusing it
        // here keeps the reserve below bounded by the file's size and lets the loop index lines_
        // without a check of its own.
        if (!fields.read(count) || count > ac3d_max_declared_count || count > lines_left())
            return fail("Invalid AC3D vertex count");
        object.vertices.reserve(object.vertices.size() + count);
        for (std::uint64_t i = 0; i < count; ++i) {
            Fields vertex(lines_[line_++]);
            glm::vec3 v;
            if (!vertex.read_finite(v.x) || !vertex.read_finite(v.y) || !vertex.read_finite(v.z))
                return fail("Invalid AC3D vertex");
            object.vertices.push_back(v);
        }
        return true;
    }

    bool surfaces(std::string_view line, AcObject& object) {
        Fields fields(line);
        std::uint64_t count = 0;
        fields.skip_word();
        if (!fields.read(count) || count > ac3d_max_declared_count) return fail("Invalid AC3D surface count");
        // Each surface takes at least three lines: never reserve more than
        // the rest of the file can hold.
        object.surfaces.reserve(object.surfaces.size() + std::min<std::uint64_t>(count, lines_left() / 3));
        for (std::uint64_t i = 0; i < count; ++i) {
            AcSurface surface;
            // this-> is needed because the local variable hides the method of the same name. The
            // surface joins the object only once it has been read completely.
            if (!this->surface(object, surface)) return false;
            object.surfaces.push_back(std::move(surface));
        }
        return true;
    }

    // The next line when it starts with `keyword`.
    bool header_line(std::string_view keyword, std::string_view& line) {
        if (line_ >= lines_.size() || !starts_with(lines_[line_], keyword)) return false;
        line = lines_[line_++];
        return true;
    }

    // Reads exactly SURF, mat and refs in that order, then one line per reference; another line
    // between them is an error. The material number is only checked for being non-negative, not
    // against a list of materials.
    bool surface(const AcObject& object, AcSurface& surface) {
        std::string_view line;
        if (!header_line("SURF ", line)) return fail("Expected AC3D SURF");
        if (!parse_surface_flags(line.substr(5), surface.flags)) return fail("Invalid AC3D surface flags");
        if (!header_line("mat ", line)) return fail("Expected AC3D surface material");
        Fields material(line);
        material.skip_word();
        if (!material.read(surface.material) || surface.material < 0) return fail("Invalid AC3D surface material");
        if (!header_line("refs ", line)) return fail("Expected AC3D surface refs");
        Fields refs(line);
        std::uint64_t count = 0;
        refs.skip_word();
        // A surface may not have more references than the object has vertices so far, so a numsurf
        // ahead of its numvert fails as soon as a surface has a reference. The test against the
        // lines left covers the unchecked lines_ access in the loop.
        if (!refs.read(count) || count > object.vertices.size() || count > lines_left())
            return fail("Invalid AC3D surface reference count");
        surface.refs.reserve(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            Fields ref(lines_[line_++]);
            std::int32_t index = 0;
            glm::vec2 uv;
            // Vertices are only ever appended, so an index that passes here stays valid when a
            // later numvert adds more.
            if (!ref.read(index) || index < 0 || static_cast<std::size_t>(index) >= object.vertices.size() ||
                !ref.read_finite(uv.x) || !ref.read_finite(uv.y))
                return fail("Invalid AC3D surface reference");
            surface.refs.emplace_back(index, uv);
        }
        return true;
    }

    bool data(std::string_view line) {
        Fields fields(line);
        std::uint64_t length = 0;
        fields.skip_word();
        if (!fields.read(length)) return fail("Invalid AC3D data length");
        // The length counts characters, and the 1 stands for the line feed that splitting removed.
        // For length 11, "hello" brings the count to 6 and "world" to 12, so two lines are passed
        // over. Skipping them keeps text such as "kids 0" inside the data from being parsed as a
        // keyword. Whole lines are consumed, and a length of 0 takes none.
        for (std::uint64_t counted = 0; counted < length;) {
            if (line_ >= lines_.size()) return fail("Truncated AC3D object data");
            counted += lines_[line_++].size() + 1;
        }
        return true;
    }

    bool kids(std::string_view line, AcObject& object, std::size_t depth) {
        Fields fields(line);
        std::uint64_t count = 0;
        fields.skip_word();
        if (!fields.read(count) || count > lines_left()) return fail("Invalid AC3D child count");
        // A child takes at least two lines (OBJECT and kids).
        object.kids.reserve(std::min<std::uint64_t>(count, lines_left() / 2 + 1));
        for (std::uint64_t i = 0; i < count; ++i) {
            // The child is created in place and then filled. This vector does not grow again until
            // the child is finished, so the reference to it stays valid during the recursion.
            object.kids.emplace_back();
            if (!this->object(object.kids.back(), depth + 1)) return false;
        }
        return true;
    }

    const std::vector<std::string_view>& lines_;
    std::size_t& line_;
    std::string& error_;
};

} // namespace

std::vector<std::string_view> split_ac3d_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    detail::LineScanner scanner(text.data(), text.size());
    for (std::string_view line; scanner.next(line);) {
        // The empty test comes first because back() on an empty view is undefined.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
    }
    return lines;
}

std::string quoted_value(std::string_view line) {
    const std::size_t open = line.find('"');
    if (open == std::string_view::npos) return {};
    const std::size_t close = line.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    // For the line name "wing" the quotes are at 5 and 10, so four characters from position 6 are
    // taken.
    return std::string(line.substr(open + 1, close - open - 1));
}

bool parse_vec2(std::string_view line, glm::vec2& value) {
    Fields fields(line);
    // Reads into a local so that a failed line leaves the caller's value, such as the default
    // texture repeat, unchanged.
    glm::vec2 read;
    if (!fields.skip_word() || !fields.read_finite(read.x) || !fields.read_finite(read.y)) return false;
    value = read;
    return true;
}

bool parse_material(std::string_view line, AcMaterial& material) {
    // Material lines are few: a real stream gives the quoted name its exact
    // escape rules.
    std::istringstream in{std::string(line)};
    // The classic locale fixes the point as decimal separator, whatever the global locale is.
    in.imbue(std::locale::classic());
    std::string keyword;
    if (!(in >> keyword >> std::quoted(material.name))) return false;
    // These defaults stand when the line lacks the word: white, and a transparency of 0.
    float rgb[3] = {1.0f, 1.0f, 1.0f};
    float transparency = 0.0f;
    float ignored = 0.0f;
    // Words may come in any order. An unrecognised word must be followed by three numbers, while
    // trans and shi take one.
    for (std::string word; in >> word;) {
        if (word == "rgb")
            in >> rgb[0] >> rgb[1] >> rgb[2];
        else if (word == "trans")
            in >> transparency;
        else if (word == "shi")
            in >> ignored;
        else
            in >> ignored >> ignored >> ignored;
        // The check has to be inside the loop: a failed number would also end the loop condition,
        // and would then look like the normal end of the line.
        if (in.fail()) return false;
    }
    if (!std::isfinite(rgb[0]) || !std::isfinite(rgb[1]) || !std::isfinite(rgb[2]) || !std::isfinite(transparency))
        return false;
    material.colour = Colour{to_byte(rgb[0]), to_byte(rgb[1]), to_byte(rgb[2]), alpha_from_transparency(transparency)};
    return true;
}

bool parse_object(const std::vector<std::string_view>& lines, std::size_t& line, AcObject& object, std::string& error,
                  std::size_t depth) {
    return ObjectParser(lines, line, error).object(object, depth);
}

} // namespace ov
