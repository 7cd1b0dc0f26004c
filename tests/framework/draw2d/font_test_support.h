#pragma once
// Fonts for the text tests: the DejaVu files the build copies into
// "assets/fonts" beside the test executables, opened at fixed sizes, with the
// font library started for each test (it needs no window).

#include "draw2d/font.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

namespace ov_test {

std::filesystem::path font_file(const char* name);

inline constexpr const char* mono_font_file = "DejaVuSansMono.ttf";
inline constexpr const char* sans_font_file = "DejaVuSans.ttf";

// Closes a font at the end of a test, whatever its outcome.
struct FontCloser {
    void operator()(TTF_Font* font) const { ov::close_font(font); }
};
using FontPtr = std::unique_ptr<TTF_Font, FontCloser>;

// A bundled font at `size`; fails the test when it does not open.
FontPtr open_test_font(const char* name, int size);

// Records the largest single allocation made through SDL's allocator, which
// the font library renders its surfaces with, while it is alive; allocations
// still go to the allocator that was installed before. One at a time.
class SdlAllocationWatch {
public:
    SdlAllocationWatch();
    ~SdlAllocationWatch();
    SdlAllocationWatch(const SdlAllocationWatch&) = delete;
    SdlAllocationWatch& operator=(const SdlAllocationWatch&) = delete;

    std::size_t largest() const;
};

// Starts the font library before each test and stops it after.
class FontLibraryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace ov_test
