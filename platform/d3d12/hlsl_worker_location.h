#pragma once
// Where the HLSL worker executable is: beside the module that holds the
// layer (the program, or the shared library), then, for a module inside the
// build tree, in the build's folder of executables, then in the folder it is
// installed to. There is no variable to name another program.

#include <filesystem>

namespace ov::platform {

// The worker's path, or an empty one when it is in none of those folders.
std::filesystem::path find_hlsl_worker();

} // namespace ov::platform
