#pragma once
// The data directories, in their fixed search order, and the lookup through
// which the shader objects and every render back end find their shader files.

#include <filesystem>
#include <vector>

namespace ov::detail {

// The data directories, built on the first call and never changed afterwards
// (environment or working-directory changes later on have no effect):
//   1. $ORVANE_DATA_DIR, when set and not empty;
//   2. the executable's folder;
//   3. its "share/orvane";
//   4. "share/orvane" in the executable folder's parent;
//   5. "/usr/local/share/orvane";
//   6. the source tree's "data" folder, fixed at build time;
//   7. the build folder, fixed at build time.
// The last two only for a program in the build's own output folder ("bin"):
// an installed program finds its files in the first five alone.
// Every entry is lexically normalised; nothing is de-duplicated or checked for
// existence. Any thread (the first build runs once, under a guard).
const std::vector<std::filesystem::path>& data_dirs();

// The "shaders" folder of the first data directory that holds `relative`
// (a file or a folder, e.g. "glsl/blur.frag"); when none does, the first
// directory's "shaders" folder. The caller opens the result joined with
// `relative`. Never fails and never touches the last error. Any thread.
std::filesystem::path find_shader_root(const std::filesystem::path& relative);

} // namespace ov::detail
