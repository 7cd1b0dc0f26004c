#include "core/shader_source.h"

#include "core/regular_file.h"

#include <string_view>

namespace ov::detail {
namespace {

constexpr std::string_view include_directive = "#include";
constexpr std::string_view blanks = " \t\r\n";

std::string_view trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

enum class IncludeLine { none, malformed, named };

// Whether `line` is an include line and, when well formed, the quoted name.
IncludeLine parse_include(std::string_view line, std::string& name) {
    line = trimmed(line);
    if (line.substr(0, include_directive.size()) != include_directive) return IncludeLine::none;
    const std::string_view quoted = trimmed(line.substr(include_directive.size()));
    if (quoted.size() < 3 || quoted.front() != '"' || quoted.back() != '"') return IncludeLine::malformed;
    const std::string_view inner = quoted.substr(1, quoted.size() - 2);
    if (inner.find('"') != std::string_view::npos) return IncludeLine::malformed;
    name.assign(inner);
    return IncludeLine::named;
}

// One shader's expansion: its text so far and the included files it may
// still read.
struct Expansion {
    std::string out;
    int files_left = shader_include_files;
};

// Appends the expanded text of `path` to the expansion; false on any failure.
bool expand(const std::filesystem::path& path, int depth, Expansion& expansion) {
    std::string text;
    if (!read_shader_file(path, text)) return false;
    std::string& out = expansion.out;
    const std::string_view all = text;
    std::string name;
    for (std::size_t start = 0; start < all.size();) {
        const std::size_t newline = all.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? all.size() : newline + 1;
        const std::string_view line = all.substr(start, end - start);
        start = end;
        switch (parse_include(line, name)) {
        case IncludeLine::none:
            if (line.size() > max_shader_file_bytes - out.size()) return false;
            out += line;
            break;
        case IncludeLine::malformed:
            return false;
        case IncludeLine::named:
            if (depth >= shader_include_depth || expansion.files_left-- == 0 ||
                !expand(path.parent_path() / name, depth + 1, expansion))
                return false;
            // The line after the include starts a line of its own.
            if (!out.empty() && out.back() != '\n') out += '\n';
            break;
        }
    }
    return true;
}

} // namespace

bool read_shader_file(const std::filesystem::path& path, std::string& text) {
    return read_regular_file(path.string(), max_shader_file_bytes, text) == FileRefusal::none;
}

std::string read_shader_source(const std::filesystem::path& path) {
    Expansion expansion;
    if (!expand(path, 0, expansion)) return {};
    return std::move(expansion.out);
}

} // namespace ov::detail
