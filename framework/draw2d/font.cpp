#include "draw2d/font.h"

#include "core/display.h"
#include "core/error.h"
#include "core/file_bytes.h"
#include "core/resource.h"
#include "core/shader_paths.h"
#include "draw2d/glyph_atlas.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <unordered_set>

namespace ov {
namespace {

constexpr const char* monospace_font_file = "DejaVuSansMono.ttf";
constexpr const char* sans_font_file = "DejaVuSans.ttf";
// SDL memory streams take their length as an int.
constexpr std::size_t max_font_bytes = static_cast<std::size_t>(INT_MAX);
constexpr int close_stream_with_font = 1;

// The Windows fonts folder is searched first; elsewhere these paths never
// exist and are skipped.
const char* const system_monospace_fonts[] = {"C:\\Windows\\Fonts\\consola.ttf", "C:\\Windows\\Fonts\\lucon.ttf",
                                              "C:\\Windows\\Fonts\\cour.ttf"};
const char* const system_sans_fonts[] = {"C:\\Windows\\Fonts\\segoeui.ttf", "C:\\Windows\\Fonts\\arial.ttf"};

// Elsewhere the platform's own copy of the bundled fonts: Debian's DejaVu
// folder below each shared-data folder of $XDG_DATA_DIRS (by default
// /usr/local/share and /usr/share).
constexpr const char* xdg_data_dirs_variable = "XDG_DATA_DIRS";
constexpr const char* default_xdg_data_dirs = "/usr/local/share:/usr/share";
constexpr const char* platform_font_folder = "fonts/truetype/dejavu";
// The installed copy keeps the fonts here too, inside its data directory, for
// programs that run outside its bin/ folder.
constexpr const char* data_font_folder = "fonts";

void append_platform_candidates(std::vector<std::filesystem::path>& candidates, const char* file_name) {
    const char* value = SDL_getenv(xdg_data_dirs_variable);
    const std::string dirs = value != nullptr && *value != '\0' ? value : default_xdg_data_dirs;
    for (std::size_t start = 0; start <= dirs.size();) {
        const std::size_t colon = std::min(dirs.find(':', start), dirs.size());
        if (colon > start) {
            candidates.push_back(std::filesystem::path(dirs.substr(start, colon - start)) / platform_font_folder /
                                 file_name);
        }
        start = colon + 1;
    }
}

// The bytes of fonts opened from archive entries: the font library reads its
// stream lazily, so they live until the font is closed.
std::unordered_map<TTF_Font*, std::unique_ptr<std::vector<std::uint8_t>>> archive_font_bytes;

// The open fonts, each holding one start of the font library, whose starts
// and quits are counted: the library the display started outlives a mode
// change or shutdown while any font is open, and the last close_font ends
// it. Fonts opened elsewhere hold none and release none.
std::unordered_set<TTF_Font*> fonts_holding_library;

TTF_Font* hold_font_library(TTF_Font* font) {
    if (font != nullptr && TTF_Init() == 0) {
        fonts_holding_library.insert(font);
    }
    return font;
}

void release_font_library(TTF_Font* font) {
    if (fonts_holding_library.erase(font) != 0) {
        TTF_Quit();
    }
}

template <std::size_t N>
std::vector<std::filesystem::path> font_candidates(const char* const (&system_fonts)[N], const char* bundled_file) {
    std::vector<std::filesystem::path> candidates(std::begin(system_fonts), std::end(system_fonts));
    append_platform_candidates(candidates, bundled_file);
    for (std::filesystem::path& path : bundled_font_candidates(bundled_file)) {
        candidates.push_back(std::move(path));
    }
    for (const std::filesystem::path& dir : detail::data_dirs()) {
        candidates.push_back(dir / data_font_folder / bundled_file);
    }
    return candidates;
}

bool is_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The whole file, or empty when it cannot be read.
std::vector<unsigned char> read_file(const std::filesystem::path& path) {
    std::vector<unsigned char> bytes;
    detail::read_regular_file(path.string(), max_font_bytes, bytes);
    return bytes;
}

// A font read from `source`, which it closes; null with SDL's text on
// failure (a null source included).
TTF_Font* open_font_source(SDL_RWops* source, int point_size) {
    if (source == nullptr) {
        return detail::fail(SDL_GetError(), static_cast<TTF_Font*>(nullptr));
    }
    TTF_Font* font = TTF_OpenFontRW(source, close_stream_with_font, point_size);
    if (font == nullptr) {
        detail::set_error(SDL_GetError());
    }
    return hold_font_library(font);
}

// A font over bytes that outlive it; null with SDL's text on failure.
TTF_Font* open_font_stream(const void* data, std::size_t size, int point_size) {
    return open_font_source(SDL_RWFromConstMem(data, static_cast<int>(size)), point_size);
}

} // namespace

TTF_Font* open_font(const std::string& path, int size) {
    detail::RegularFile file(path);
    if (!file.is_open()) {
        return detail::fail(detail::file_refusal_message(file.refusal(), path, "Font", max_font_bytes),
                            static_cast<TTF_Font*>(nullptr));
    }
    // The font library reads the screened descriptor lazily and closes it
    // with the font (or at once when the font does not open).
    std::FILE* stream = file.release_stream();
    if (stream == nullptr) {
        return detail::fail("Couldn't open " + path, static_cast<TTF_Font*>(nullptr));
    }
    SDL_RWops* source = SDL_RWFromFP(stream, SDL_TRUE);
    if (source == nullptr) {
        std::fclose(stream);
    }
    return open_font_source(source, size);
}

TTF_Font* open_font_from_memory(const unsigned char* data, std::size_t size, int point_size) {
    if (data == nullptr || size == 0 || size > max_font_bytes) {
        return nullptr;
    }
    return open_font_stream(data, size, point_size);
}

TTF_Font* open_font(const Archive& archive, const std::string& name, int size) {
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(archive.read(name));
    if (bytes->empty() || bytes->size() > max_font_bytes) {
        return nullptr;
    }
    TTF_Font* font = open_font_stream(bytes->data(), bytes->size(), size);
    if (font != nullptr) {
        archive_font_bytes[font] = std::move(bytes);
    }
    return font;
}

std::vector<std::filesystem::path> bundled_font_candidates(const char* file_name) {
    std::vector<std::filesystem::path> candidates;
    if (char* base = SDL_GetBasePath()) {
        candidates.push_back(std::filesystem::path(base) / "assets" / "fonts" / file_name);
        SDL_free(base);
    }
    candidates.push_back(std::filesystem::path("assets") / "fonts" / file_name);
    candidates.push_back(std::filesystem::path("..") / "assets" / "fonts" / file_name);
    return candidates;
}

std::optional<std::vector<unsigned char>> load_font() {
    for (const std::filesystem::path& path : detail::monospace_font_candidates()) {
        if (!is_file(path)) {
            continue;
        }
        std::vector<unsigned char> bytes = read_file(path);
        if (!bytes.empty()) {
            return bytes;
        }
    }
    return std::nullopt;
}

TTF_Font* open_monospace_font(int size) {
    // Read once per process, a failed search included; every size opens from
    // this one copy, which the font library reads lazily.
    static const std::optional<std::vector<unsigned char>> fontBytes = load_font();
    if (!fontBytes || fontBytes->size() > max_font_bytes) {
        return nullptr;
    }
    SDL_RWops* stream = SDL_RWFromConstMem(fontBytes->data(), static_cast<int>(fontBytes->size()));
    if (stream == nullptr) {
        return nullptr;
    }
    return hold_font_library(TTF_OpenFontRW(stream, close_stream_with_font, size));
}

TTF_Font* open_sans_font(int size) {
    for (const std::filesystem::path& path : font_candidates(system_sans_fonts, sans_font_file)) {
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) {
            return open_font(path.string(), size);
        }
    }
    return nullptr;
}

void close_font(TTF_Font* font) {
    if (font == nullptr) {
        return;
    }
    detail::discard_font_atlas(font);
    TTF_CloseFont(font);
    archive_font_bytes.erase(font);
    release_font_library(font);
}

TTF_Font* get_default_monospace_font() {
    return detail::ov_default_monospace_font;
}

int text_length(TTF_Font* font, const std::string& text) {
    int width = 0;
    detail::measure_text(font, text, width);
    return width;
}

int text_height(TTF_Font* font) {
    return font != nullptr ? TTF_FontHeight(font) : 0;
}

namespace detail {

std::vector<std::filesystem::path> monospace_font_candidates() {
    return font_candidates(system_monospace_fonts, monospace_font_file);
}

bool measure_text(TTF_Font* font, const std::string& text, int& width) {
    width = 0;
    if (font == nullptr || TTF_SizeUTF8(font, text.c_str(), &width, nullptr) != 0) {
        width = 0;
        return false;
    }
    return true;
}

} // namespace detail
} // namespace ov
