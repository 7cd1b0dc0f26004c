#pragma once
// Reads /proc/self/maps line by line with open and read only (no allocation,
// no stdio), so the crash filter may use it inside a signal handler.

#include <cstddef>
#include <cstdint>

namespace ov::detail::d3d12_platform {

struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    bool readable = false, writable = false, executable = false;
    std::uint64_t offset = 0;
    const char* path = ""; // valid during the callback only; "" for anonymous memory
};

// Calls `visit(mapping, context)` for each mapping in address order until it
// returns false; false when the file cannot be read.
bool for_each_mapping(bool (*visit)(const Mapping& mapping, void* context), void* context);

// The path of the running executable into `path` (zero-terminated, cut to
// `size`); its length, or 0 on failure.
std::size_t executable_path(char* path, std::size_t size);

} // namespace ov::detail::d3d12_platform
