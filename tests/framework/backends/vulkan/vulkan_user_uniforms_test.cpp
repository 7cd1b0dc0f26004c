// The byte rules of Vulkan user-program uniforms, which travel as push
// constants: how many bytes a program's layouts reach, and what a named
// write copies. No device.

#include "backends/vulkan/vulkan_user_programs.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace ov::test {
namespace {

using detail::ShaderUniformLayout;

TEST(VulkanUserUniforms, TheLayoutsReachTheirLargestEnd) {
    EXPECT_EQ(detail::uniform_extent({}), 0u);
    EXPECT_EQ(detail::uniform_extent({{"a", 0, 4}, {"b", 16, 12}}), 28u);
    EXPECT_EQ(detail::uniform_extent({{"late", 16, 12}, {"early", 0, 4}}), 28u) << "in any order";
    EXPECT_EQ(detail::uniform_extent({{"huge", 0xFFFFFFFFu, 0xFFFFFFFFu}}), 0x1FFFFFFFEull) << "no wrap";
}

TEST(VulkanUserUniforms, ANamedWriteCopiesAtMostTheUniformsSize) {
    const std::vector<ShaderUniformLayout> layouts = {
        {"wide", 0, 12}, {"narrow", 12, 4}, {"outside", 24, 8}, {"narrow", 16, 4}};
    const std::array<float, 16> value = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Case {
        const char* name;
        std::size_t n;
        bool written;
        std::vector<float> expected; // the five floats afterwards
    };
    const Case cases[] = {
        {"wide", 4, true, {1, 0, 0, 0, 0}},     // a float into a 12-byte uniform writes 4 bytes
        {"narrow", 12, true, {0, 0, 0, 1, 0}},  // three floats into a 4-byte one write 4
        {"wide", 64, true, {1, 2, 3, 0, 0}},    // a matrix fills 12 bytes only
        {"outside", 4, false, {0, 0, 0, 0, 0}}, // reaches past the bytes: every write refused
        {"missing", 4, false, {0, 0, 0, 0, 0}}, {nullptr, 4, false, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "null");
        std::vector<std::uint8_t> bytes(20, 0); // shorter than "outside" needs
        EXPECT_EQ(detail::write_named_uniform(layouts, bytes, c.name, value.data(), c.n), c.written);
        std::vector<float> floats(5);
        std::memcpy(floats.data(), bytes.data(), bytes.size());
        EXPECT_EQ(floats, c.expected);
    }
}

} // namespace
} // namespace ov::test
