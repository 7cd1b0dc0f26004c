#pragma once
// The one reader of shader source files, of any dialect: the framework's own
// GLSL and HLSL files and the programs a caller names. Keeps no state; any
// thread.
//
// A line that holds only `#include "name"` (spaces around it allowed) is
// replaced by the text of the file "name" in the including file's folder, so
// shaders share code: mesh3d.frag and terrain.frag share their lighting, the
// Direct3D 12 programs the parts both dialects can read. Included files may
// include others up to shader_include_depth levels below the shader, which
// also ends include cycles. Every other byte is kept as read. The expanded
// text is held to the limits of one file read, and a shader reads at most
// shader_include_files included files: includes that repeat at every level
// would otherwise multiply into billions of reads and an unbounded text.

#include <cstdint>
#include <filesystem>
#include <string>

namespace ov::detail {

// Levels of nested includes below a shader file; one more is a failed read.
constexpr int shader_include_depth = 8;
// The longest shader source file read, for the framework's files and the
// programs a caller names alike; real ones hold kilobytes. Also the longest
// text a shader's includes expand to.
inline constexpr std::uint64_t max_shader_file_bytes = 16ull << 20;
// Included files one shader may read in all, repeats counted; the
// framework's own shaders read at most a few.
inline constexpr int shader_include_files = 256;

// Replaces `text` by the whole shader source file at `path` as read, includes
// left alone; false, `text` untouched, when it cannot be opened, is not a
// regular file or is longer than max_shader_file_bytes.
bool read_shader_file(const std::filesystem::path& path, std::string& text);

// The text of the shader file at `path` with its includes expanded; empty
// when it or a file it includes cannot be opened, is not a regular file or is
// longer than max_shader_file_bytes, an include line is malformed, includes
// nest too deep, read more than shader_include_files files or expand past
// max_shader_file_bytes. Never touches the last error.
std::string read_shader_source(const std::filesystem::path& path);

} // namespace ov::detail
