#pragma once
// The one reader of the framework's own GLSL files, shared by the effects and
// the OpenGL back end's built-in programs. Keeps no state; any thread.
//
// A line that holds only `#include "name"` (spaces around it allowed) is
// replaced by the text of the file "name" in the including file's folder, so
// shaders share code (mesh3d.frag and terrain.frag share their lighting).
// Included files may include others up to glsl_include_depth levels below the
// shader, which also ends include cycles. Every other byte is kept as read.

#include <cstdint>
#include <filesystem>
#include <string>

namespace ov::detail {

// Levels of nested includes below a shader file; one more is a failed read.
constexpr int glsl_include_depth = 8;
// The longest shader source file read, for the framework's files and the
// programs a caller names alike; real ones hold kilobytes.
inline constexpr std::uint64_t max_shader_file_bytes = 16ull << 20;

// Replaces `text` by the whole shader source file at `path`, of any dialect,
// as read; false, `text` untouched, when it cannot be opened, is not a
// regular file or is longer than max_shader_file_bytes.
bool read_shader_file(const std::filesystem::path& path, std::string& text);

// The text of the GLSL file at `path` with its includes expanded; empty when
// it or a file it includes cannot be opened, is not a regular file or is
// longer than max_shader_file_bytes, an include line is malformed or includes
// nest too deep. Never touches the last error.
std::string read_glsl_file(const std::filesystem::path& path);

// read_glsl_file of the framework's GLSL file `file_name` ("blur.frag"),
// found through find_shader_root under "glsl"; empty for null.
std::string load_glsl_shader(const char* file_name);

// The path load_glsl_shader reads for `file_name` (not null).
std::filesystem::path glsl_shader_path(const char* file_name);

// "Unable to read GLSL shader: " and that path: why a built-in program whose
// file load_glsl_shader returned empty cannot be made.
std::string unreadable_glsl_shader(const char* file_name);

} // namespace ov::detail
