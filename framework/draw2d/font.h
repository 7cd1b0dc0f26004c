#pragma once
// TrueType fonts: opening from files, memory and archive entries, the two
// default fonts found by a fixed search, measuring, and closing. Fonts are
// SDL_ttf handles; the font library must have been started to open one
// (opening a display does it). Each open font keeps the library running, so a
// font works across mode changes and after shutdown until close_font. Drawing
// text is in text_render.h and text.h.
//
// Main thread, except where a declaration says otherwise.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

typedef struct _TTF_Font TTF_Font;

namespace ov {

class Archive;

// Null with SDL's text as the last error when the file cannot be opened.
TTF_Font* open_font(const std::string& path, int size);
// Opens the caller's bytes without copying them: they must stay alive and
// unchanged while the font is open. Null without a message for null data or a
// size of 0 or above 2,147,483,647; null with SDL's text when the bytes are no
// font the library can open.
TTF_Font* open_font_from_memory(const unsigned char* data, std::size_t size, int point_size);
// An archive entry opened as a font; the entry's bytes are kept until
// close_font. Null without a further message when the entry cannot be read
// (the archive's message stays) or is empty or oversized; null with SDL's text
// when it is no font.
TTF_Font* open_font(const Archive& archive, const std::string& name, int size);

// The default monospace font at `size`, opened from one copy of its file read
// on the first call; null when no candidate file was found. Sets no message.
TTF_Font* open_monospace_font(int size);
// The default proportional font: the first candidate file that exists is
// opened (null with SDL's text when that fails; later candidates are not
// tried); null without a message when none exists.
TTF_Font* open_sans_font(int size);

// The bytes of the first monospace candidate file that has any; empty when
// none has. Sets no message. Any thread.
std::optional<std::vector<unsigned char>> load_font();

// "assets/fonts/<file_name>" beside the executable (when SDL knows where that
// is), in the working directory and in its parent, in that order; neither
// normalised nor tested for existence. Any thread.
std::vector<std::filesystem::path> bundled_font_candidates(const char* file_name);

// Frees the font's glyph atlas (its texture too, on the renderer that made
// it) and closes the font; the last one closed while no display is open ends
// the font library. Nothing for null.
void close_font(TTF_Font* font);

// The display's default monospace font; null while no display is open.
TTF_Font* get_default_monospace_font();

// Width in pixels of UTF-8 text on one line; 0 for a null font or when the
// font library cannot measure it.
int text_length(TTF_Font* font, const std::string& text);
// The font's line height in pixels; 0 for a null font.
int text_height(TTF_Font* font);

namespace detail {

// The files load_font tries, in order: the Windows fonts folder's, the
// platform's DejaVu folder below each folder of $XDG_DATA_DIRS, the bundled
// candidates, then "fonts" in each data directory. Any thread.
std::vector<std::filesystem::path> monospace_font_candidates();

// The width of UTF-8 text on one line; false (width 0) for a null font or
// when the font library cannot measure it.
bool measure_text(TTF_Font* font, const std::string& text, int& width);

// The 12-point default monospace font, open while a display is open.
extern TTF_Font* ov_default_monospace_font;

} // namespace detail
} // namespace ov
