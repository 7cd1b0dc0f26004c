// The line rewrite of the GLSL-to-HLSL translation: GLSL of any version in,
// GLSL 450 with fixed bindings, locations and one std140 "OvParams" block out.

#include "backends/d3d12/d3d12_shader_translator.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <regex>
#include <set>
#include <sstream>

namespace ov::detail {
namespace {

// Descriptor-set bindings (and so HLSL register numbers) the rewrite gives.
constexpr std::uint32_t vertex_block_binding = 12;
constexpr std::uint32_t fragment_block_binding = 13;
// Images take bindings 16 to 23: rewrite_image adds the image's own number, 0 to 7, and rejects a
// higher one.
constexpr std::uint32_t first_image_binding = 16;
constexpr std::uint32_t highest_image_number = 7;

// Fragment inputs that no vertex output names start here, clear of the
// locations the vertex stage hands out from 0.
constexpr std::int32_t first_unmatched_fragment_input = 16;

// std140: arrays are strided and the block is sized in 16-byte steps.
constexpr std::uint32_t std140_array_alignment = 16;
constexpr std::uint32_t std140_block_alignment = 16;

// std::regex recurses once per repeated character, so a declaration longer
// than this (no real one comes close) is left as written instead of risking
// the stack on a hostile line.
constexpr std::size_t longest_declaration = 4096;

const std::regex& version_pattern() {
    static const std::regex pattern(R"(^\s*#\s*version\b.*)");
    return pattern;
}

// Captures the type and the name; a precision qualifier is dropped. An array of samplers does not
// match here, falls to uniform_pattern and is then refused by emit_block as an unsupported type.
const std::regex& sampler_pattern() {
    static const std::regex pattern(R"(^\s*uniform\s+(?:(?:highp|mediump|lowp)\s+)?(sampler\w+)\s+(\w+)\s*;.*)");
    return pattern;
}

// Captures the layout list, the qualifiers with their trailing blank, the type and the name.
// rewrite_image joins them again, so the blank must stay inside the second capture.
const std::regex& image_pattern() {
    static const std::regex pattern(
        R"(^\s*layout\s*\(([^)]*)\)\s*uniform\s+((?:(?:readonly|writeonly|coherent|volatile|restrict|highp|mediump|lowp)\s+)*)(image\w+)\s+(\w+)\s*;.*)");
    return pattern;
}

// Captures the type, the name and the array size, if written. It also matches a plain sampler
// declaration, so sampler_pattern has to be tried first.
const std::regex& uniform_pattern() {
    static const std::regex pattern(
        R"(^\s*uniform\s+(?:(?:highp|mediump|lowp)\s+)?(\w+)\s+(\w+)\s*(?:\[\s*(\d+)\s*\])?\s*;.*)");
    return pattern;
}

const std::regex& varying_pattern() {
    static const std::regex pattern(
        R"(^\s*((?:flat|smooth|noperspective)\s+)?(in|out)\s+((?:(?:highp|mediump|lowp)\s+)?\w+)\s+(\w+)\s*;.*)");
    return pattern;
}

const std::regex& located_pattern() {
    static const std::regex pattern(
        R"(^\s*layout\s*\(\s*location\s*=\s*(\d+)\s*\)\s*(?:(?:flat|smooth|noperspective)\s+)?(in|out)\s+(?:(?:highp|mediump|lowp)\s+)?\w+\s+(\w+)\s*;.*)");
    return pattern;
}

// Size and alignment in bytes under std140. A vec3 fills 12 bytes but aligns to 16, so a float
// after it takes bytes 12 to 15; each matrix column takes 16 bytes, which makes a mat3 48.
const std::unordered_map<std::string, TypeLayout>& layouts() {
    static const std::unordered_map<std::string, TypeLayout> table{
        {"float", {4, 4}},   {"int", {4, 4}},     {"uint", {4, 4}},   {"bool", {4, 4}},    {"vec2", {8, 8}},
        {"ivec2", {8, 8}},   {"uvec2", {8, 8}},   {"bvec2", {8, 8}},  {"vec3", {12, 16}},  {"ivec3", {12, 16}},
        {"uvec3", {12, 16}}, {"bvec3", {12, 16}}, {"vec4", {16, 16}}, {"ivec4", {16, 16}}, {"uvec4", {16, 16}},
        {"bvec4", {16, 16}}, {"mat2", {32, 16}},  {"mat3", {48, 16}}, {"mat4", {64, 16}},
    };
    return table;
}

using Match = std::smatch;

// Whole-line match of a declaration pattern on `line` up to `end`. No capture
// of the declaration patterns can hold the semicolon they end at, so `end` is
// just past it and the pattern's trailing ".*" matches nothing there.
bool match_up_to(const std::string& line, std::size_t end, const std::regex& pattern, Match& match) {
    if (end == std::string::npos || end > longest_declaration) return false;
    // The match keeps iterators into `line`, so the caller's string must outlive its use of the
    // captures.
    return std::regex_match(line.cbegin(), line.cbegin() + static_cast<std::ptrdiff_t>(end), match, pattern);
}

// npos has to stay npos: adding 1 would wrap it to 0, and match_up_to would take that for an empty
// range instead of a missing semicolon.
std::size_t past(std::size_t position) {
    return position == std::string::npos ? position : position + 1;
}

// The five declaration patterns but the image one end at the line's first
// semicolon.
bool match_declaration(const std::string& line, const std::regex& pattern, Match& match) {
    return match_up_to(line, past(line.find(';')), pattern, match);
}

// The image pattern's layout list may hold semicolons; its own semicolon is
// the first after the list's closing parenthesis.
bool match_image(const std::string& line, Match& match) {
    const std::size_t close = line.find(')');
    return match_up_to(line, close == std::string::npos ? close : past(line.find(';', close)), image_pattern(), match);
}

// "version" plus one character, so that the word boundary is still seen.
bool match_version(const std::string& line) {
    const std::size_t word = line.find("version");
    if (word == std::string::npos) return false;
    // For "#version 330" `word` is 1 and `end` is 9, so the regex sees just "#version ".
    // "#versions" is passed with its last letter and fails at the word boundary.
    const std::size_t end = std::min(line.size(), word + std::string_view("version").size() + 1);
    Match match;
    return match_up_to(line, end, version_pattern(), match);
}

// Blank lines are kept, so an index still names its source line, while a final newline adds no
// empty line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

// Change in nesting depth over one line, on text already cut at its comment, so that braces in the
// comment do not count. "} else {" gives 0.
std::int64_t brace_balance(const std::string& cut) {
    return static_cast<std::int64_t>(std::count(cut.begin(), cut.end(), '{')) -
           static_cast<std::int64_t>(std::count(cut.begin(), cut.end(), '}'));
}

// A decimal number that fits in 32 bits; false for a longer one.
template <typename Number>
bool parse_number(const std::string& digits, Number& value) {
    const char* end = digits.data() + digits.size();
    const auto [stop, failure] = std::from_chars(digits.data(), end, value);
    return failure == std::errc() && stop == end;
}

// 20 rounded to a step of 16 gives 32, and 32 stays 32. The result is cut to 32 bits, so callers
// keep `value` below that limit.
std::uint32_t round_up(std::uint64_t value, std::uint32_t step) {
    return static_cast<std::uint32_t>((value + step - 1) / step * step);
}

struct LooseUniform {
    std::string type;
    std::string name;
    std::uint64_t count = 0; // 0 for a plain member
};

// State of one rewrite: the counters of the main pass and what it collected.
class Rewrite {
public:
    // Keeps the arguments by reference or pointer, so what they refer to must outlive the object.
    // Both pointers may be null: without input locations, fragment inputs are numbered from 16,
    // and without a program list the samplers are numbered per shader.
    Rewrite(TranslateStage stage, const LocationMap* input_locations, std::vector<std::string>* program_samplers,
            TranslatedShader& out)
        : stage_(stage), input_locations_(input_locations), program_samplers_(program_samplers), out_(out) {}

    // Vertex stage: the locations written in the source are claimed before any
    // is handed out, so an unlocated output never takes one declared later.
    void claim_written_locations(const std::vector<std::string>& lines) {
        std::int64_t depth = 0;
        for (const std::string& line : lines) {
            const std::string cut = strip_comment(line);
            Match match;
            std::int32_t location = 0;
            if (depth == 0 && match_declaration(cut, located_pattern(), match) && match[2] == "out" &&
                parse_number(match[1].str(), location)) {
                // Recorded in both: the set keeps varying_location off this number, and the map
                // holds it under the output's name for the fragment stage to look up.
                used_locations_.insert(location);
                out_.output_locations[match[3].str()] = location;
            }
            depth += brace_balance(cut);
        }
    }

    // The emitted form of one line at depth 0.
    bool rewrite_line(const std::string& line, std::size_t index, std::string& emitted, std::string& error) {
        const std::string cut = strip_comment(line);
        Match match;
        // The order of the tests matters, since uniform_pattern also matches samplers. A removed
        // line becomes an empty one, so that indexes still fit the source lines.
        if (match_version(cut)) {
            emitted.clear();
        } else if (match_declaration(cut, sampler_pattern(), match)) {
            emitted = "layout(set = 0, binding = " + std::to_string(sampler_binding(match[2].str())) + ") uniform " +
                      match[1].str() + " " + match[2].str() + ";";
        } else if (match_image(cut, match)) {
            return rewrite_image(match, emitted, error);
        } else if (match_declaration(cut, uniform_pattern(), match)) {
            return gather_uniform(match, index, emitted, error);
        } else if (match_declaration(cut, varying_pattern(), match)) {
            emitted = "layout(location = " + std::to_string(varying_location(match[2].str(), match[4].str())) + ") " +
                      match[1].str() + match[2].str() + " " + match[3].str() + " " + match[4].str() + ";";
        } else {
            emitted = line;
        }
        return true;
    }

    // Lays the loose uniforms out as one std140 block and puts its text in
    // place of the first of them.
    bool emit_block(std::vector<std::string>& lines, std::string& error) {
        if (loose_.empty()) return true;
        const std::uint32_t binding = stage_ == TranslateStage::Vertex ? vertex_block_binding : fragment_block_binding;
        // A block without an instance name leaves its members in the global scope, so the shader's
        // code goes on using the uniforms by their bare names.
        std::string block = "layout(std140, set = 0, binding = " + std::to_string(binding) + ") uniform OvParams {\n";
        std::uint64_t end = 0;
        // Example: float a, vec3 b, float c, float d[2]. a lies at 0; b aligns from 4 to 16; c
        // follows at 28; d starts at 32 with a stride of 16 and ends at 64, which is also the
        // block size.
        for (const LooseUniform& uniform : loose_) {
            TypeLayout layout;
            if (!scalar_or_vector_layout(uniform.type, layout)) {
                error = "Unsupported uniform type '" + uniform.type + "' for '" + uniform.name + "'.";
                return false;
            }
            if (uniform.count > 0) {
                layout.size = round_up(layout.size, std140_array_alignment);
                layout.alignment = std140_array_alignment;
            }
            const std::uint64_t count = std::max<std::uint64_t>(uniform.count, 1);
            // The check below keeps `end` at most 0xFFFFFFEF, so rounding it to 16 gives no more
            // than 0xFFFFFFF0 and does not overflow 32 bits, here or for the block size.
            const std::uint64_t offset = round_up(end, layout.alignment);
            // Checked before multiplying: count stays below 2^32 here.
            if (count > std::numeric_limits<std::uint32_t>::max() / layout.size ||
                offset + count * layout.size > std::numeric_limits<std::uint32_t>::max() - std140_block_alignment) {
                error = "Uniform '" + uniform.name + "' does not fit in the uniform block.";
                return false;
            }
            const std::uint64_t size = count * layout.size;
            out_.uniforms[uniform.name] = {static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(size)};
            end = offset + size;
            block += "    " + uniform.type + " " + uniform.name;
            if (uniform.count > 0) block += "[" + std::to_string(uniform.count) + "]";
            block += ";\n";
        }
        block += "};";
        out_.uniform_block_size = round_up(end, std140_block_alignment);
        // Taking the place of the first loose uniform puts the block ahead of any use of its
        // members, as GLSL needs the declaration first.
        lines[first_loose_line_] = std::move(block);
        return true;
    }

private:
    // The binding is the name's position in the list. A list shared by the program's stages gives
    // a sampler the same binding in each: with {"a", "b"} in it, "b" gets 1 and a new "c" gets 2.
    // out_.samplers then still gathers this stage's own names.
    std::size_t sampler_binding(const std::string& name) {
        std::vector<std::string>& list = program_samplers_ != nullptr ? *program_samplers_ : out_.samplers;
        auto found = std::find(list.begin(), list.end(), name);
        const auto position = static_cast<std::size_t>(found - list.begin());
        if (found == list.end()) list.push_back(name);
        if (program_samplers_ != nullptr) out_.samplers.push_back(name);
        return position;
    }

    // Takes the written binding out of the layout list and keeps the rest. "rgba8, binding = 2"
    // leaves "rgba8," and number 2, emitted as "layout(rgba8,set = 0, binding = 18)".
    bool rewrite_image(const Match& match, std::string& emitted, std::string& error) {
        static const std::regex binding_piece(R"(\s*binding\s*=\s*(\d+)\s*)");
        std::string kept;
        std::string number_text;
        std::istringstream pieces(match[1].str());
        for (std::string piece; std::getline(pieces, piece, ',');) {
            Match binding;
            if (piece.size() <= longest_declaration && std::regex_match(piece, binding, binding_piece)) {
                number_text = binding[1].str();
            } else {
                kept += piece + ",";
            }
        }
        // The default for an image without a written binding: the count of distinct numbers so
        // far, so 0 for the first image.
        std::uint32_t number = static_cast<std::uint32_t>(out_.image_bindings.size());
        const bool fits = number_text.empty() || parse_number(number_text, number);
        if (!fits || number > highest_image_number) {
            error = "Image binding " + (fits ? std::to_string(number) : number_text) + " exceeds the D3D12 limit.";
            return false;
        }
        if (std::find(out_.image_bindings.begin(), out_.image_bindings.end(), number) == out_.image_bindings.end()) {
            out_.image_bindings.push_back(number);
        }
        emitted = "layout(" + kept + "set = 0, binding = " + std::to_string(first_image_binding + number) +
                  ") uniform " + match[2].str() + match[3].str() + " " + match[4].str() + ";";
        return true;
    }

    // Only notes the uniform and blanks its line. The block's text needs all of them, so offsets
    // and the type check wait for emit_block.
    bool gather_uniform(const Match& match, std::size_t index, std::string& emitted, std::string& error) {
        LooseUniform uniform{match[1].str(), match[2].str(), 0};
        if (match[3].matched && !parse_number(match[3].str(), uniform.count)) {
            error = "Uniform '" + uniform.name + "' does not fit in the uniform block.";
            return false;
        }
        if (loose_.empty()) first_loose_line_ = index;
        loose_.push_back(std::move(uniform));
        emitted.clear();
        return true;
    }

    // A vertex output takes the next free number, a fragment input the one the vertex stage gave
    // its name, and a fragment output counts up from 0 in declaration order.
    std::int32_t varying_location(const std::string& direction, const std::string& name) {
        const bool out = direction == "out";
        if (stage_ == TranslateStage::Vertex && out) {
            // With 0, 1 and 3 claimed, the first unlocated output gets 2 and the next one 4.
            std::int32_t location = next_vertex_output_;
            while (used_locations_.contains(location)) ++location;
            used_locations_.insert(location);
            out_.output_locations[name] = location;
            next_vertex_output_ = location + 1;
            return location;
        }
        if (stage_ == TranslateStage::Fragment && !out) {
            if (input_locations_ != nullptr) {
                const auto found = input_locations_->find(name);
                if (found != input_locations_->end()) return found->second;
            }
            return next_fragment_input_++;
        }
        if (stage_ == TranslateStage::Fragment) return next_fragment_output_++;
        return 0;
    }

    TranslateStage stage_;
    const LocationMap* input_locations_;
    std::vector<std::string>* program_samplers_;
    TranslatedShader& out_;
    std::set<std::int32_t> used_locations_;
    std::int32_t next_vertex_output_ = 0;
    std::int32_t next_fragment_input_ = first_unmatched_fragment_input;
    std::int32_t next_fragment_output_ = 0;
    std::vector<LooseUniform> loose_;
    std::size_t first_loose_line_ = 0;
};

} // namespace

std::string strip_comment(const std::string& line) {
    return line.substr(0, line.find("//"));
}

bool scalar_or_vector_layout(const std::string& type, TypeLayout& layout) {
    const auto found = layouts().find(type);
    if (found == layouts().end()) return false;
    layout = found->second;
    return true;
}

// Claims the written vertex locations, rewrites line by line, then puts the uniform block in. The
// vertex stage has to be translated first for its output_locations to serve as `input_locations`,
// so that both stages agree by name. On failure `rewritten` is untouched, but `out` may already be
// partly filled.
bool preprocess_glsl(const std::string& glsl, TranslateStage stage, const LocationMap* input_locations,
                     std::vector<std::string>* program_samplers, TranslatedShader& out, std::string& rewritten,
                     std::string& error) {
    const std::vector<std::string> lines = split_lines(glsl);
    Rewrite rewrite(stage, input_locations, program_samplers, out);
    if (stage == TranslateStage::Vertex) rewrite.claim_written_locations(lines);

    std::vector<std::string> emitted(lines.size());
    std::int64_t depth = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Inside braces, lines are copied as they are, so struct members and function bodies are
        // not taken for global declarations. The depth counts the lines before this one, so a line
        // that opens a brace is itself still examined.
        if (depth != 0) {
            emitted[i] = lines[i];
        } else if (!rewrite.rewrite_line(lines[i], i, emitted[i], error)) {
            return false;
        }
        depth += brace_balance(strip_comment(lines[i]));
    }
    if (!rewrite.emit_block(emitted, error)) return false;

    rewritten = "#version 450\n";
    for (const std::string& line : emitted) rewritten += line + "\n";
    return true;
}

} // namespace ov::detail
