#pragma once
// The data directories, in their fixed search order, and the lookup through
// which the shader objects and every render back end find their shader files.

#include <filesystem>
#include <string>
#include <vector>

namespace ov::detail {

// The data directories, built on the first call and never changed afterwards
// (environment or working-directory changes later on have no effect):
//   1. $ORVANE_DATA_DIR, when set and not empty;
//   2. the executable's folder;
//   3. its "share/orvane";
//   4. "share/orvane" in the executable folder's parent;
//   5. the data folder installed with the library ("<prefix>/share/orvane",
//      from the library file's own folder), unless listed already;
//   6. "/usr/local/share/orvane";
//   7. the source tree's "data" folder, fixed at build time;
//   8. the build folder, fixed at build time.
// The last two only for a program in the build's own output folder ("bin"):
// an installed program finds its files in the first six alone.
// Every entry is lexically normalised; nothing else is de-duplicated, nothing
// is checked for existence. Any thread (the first build runs once, under a
// guard).
const std::vector<std::filesystem::path>& data_dirs();

// The "shaders" folder of the first data directory that holds `relative`
// (a file or a folder, e.g. "glsl/blur.frag"); when none does, the first
// directory's "shaders" folder. The caller opens the result joined with
// `relative`. Never fails and never touches the last error. Any thread.
std::filesystem::path find_shader_root(const std::filesystem::path& relative);

// What a message about the shader file `path` (a "shaders" folder of a data
// directory joined with the file's relative path) adds when no data directory
// holds that file: " (tried A, B)", every "shaders" folder the lookup tried,
// so that a program run away from its data says where the files belong.
// Empty when some data directory holds it or `path` lies in none of them.
// Any thread.
std::string shader_search_note(const std::filesystem::path& path);

} // namespace ov::detail
