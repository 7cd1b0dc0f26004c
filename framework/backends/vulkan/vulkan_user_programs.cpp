/*
 * Measures how many bytes a program's uniform layouts span and copies values into that byte block
 * by name, checking each write against the block's real size.
 */
#include "backends/vulkan/vulkan_user_programs.h"

#include <algorithm>
#include <cstring>

namespace ov::detail {

std::uint64_t uniform_extent(const std::vector<ShaderUniformLayout>& layouts) {
    std::uint64_t end = 0;
    for (const ShaderUniformLayout& layout : layouts) {
        // Added in 64 bits, so a large offset cannot wrap; sizes 64 at 0 and 16 at 64 give 80 in
        // either order.
        end = std::max(end, std::uint64_t{layout.offset} + layout.size);
    }
    return end;
}

bool write_named_uniform(const std::vector<ShaderUniformLayout>& layouts, std::vector<std::uint8_t>& bytes,
                         const char* name, const void* data, std::size_t n) {
    if (name == nullptr || data == nullptr) return false;
    const auto found = std::find_if(layouts.begin(), layouts.end(),
                                    [name](const ShaderUniformLayout& layout) { return layout.name == name; });
    if (found == layouts.end() || std::uint64_t{found->offset} + found->size > bytes.size()) return false;
    // A short value leaves the uniform's remaining bytes as they were.
    const std::size_t count = std::min<std::size_t>(n, found->size);
    if (count != 0) std::memcpy(bytes.data() + found->offset, data, count);
    return true;
}

} // namespace ov::detail
