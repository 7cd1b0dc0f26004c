#pragma once
// What a device takes from a user program's dispatch and bindings. A
// work-group count past the device's limit is undefined in every graphics API
// (Vulkan's validation flags it, OpenGL raises an error yet the call looks
// done), and a binding past the back end's last one binds nothing, so each
// back end refuses both here, with a message naming the limit. Any thread.

#include <array>
#include <cstdint>

namespace ov::detail {

using ComputeGroups = std::array<std::uint32_t, 3>;

// True when no count passes its limit; otherwise false with a message naming
// the dispatch and the limits as the last error.
bool compute_groups_fit(const ComputeGroups& groups, const ComputeGroups& limits);

// True when `binding` is below `count`; otherwise false with "<api> <kind>
// bindings run from 0 to <count - 1>; binding <binding> is refused." as the
// last error.
bool binding_in_range(const char* api, const char* kind, std::uint32_t binding, std::uint32_t count);

} // namespace ov::detail
