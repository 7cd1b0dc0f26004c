#include "bitmap_test_support.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace ov_test {

ScratchDir::ScratchDir() {
    static std::atomic<int> counter{0};
    dir_ = std::filesystem::temp_directory_path() /
           ("orvane_bitmap_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

Bytes read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::filesystem::path& file, const Bytes& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

BitmapPtr gradient_bitmap(int w, int h) {
    BitmapPtr bitmap(ov::create_bitmap(w, h));
    if (bitmap) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::uint8_t* p = bitmap->pixels.data() + ov::detail::pixel_offset(*bitmap, x, y);
                p[0] = static_cast<std::uint8_t>(x);
                p[1] = static_cast<std::uint8_t>(y);
                p[2] = static_cast<std::uint8_t>(x + y);
                p[3] = 255;
            }
        }
    }
    return bitmap;
}

ov::Colour pixel_at(const ov::Bitmap& bitmap, int x, int y) {
    const std::uint8_t* p = bitmap.pixels.data() + ov::detail::pixel_offset(bitmap, x, y);
    return ov::Colour(p[0], p[1], p[2], p[3]);
}

void RecordingDisplayTest::SetUp() {
    ASSERT_TRUE(ov::set_gfx_mode(1, screen_w, screen_h, 0, 0)) << ov::last_error();
    log().clear();
    ov::clear_error();
}

std::vector<std::string> RecordingDisplayTest::calls_among(const std::vector<std::string>& wanted) const {
    std::vector<std::string> result;
    for (const auto& call : recording.log->calls) {
        if (std::find(wanted.begin(), wanted.end(), call.name) != wanted.end()) {
            result.push_back(call.name);
        }
    }
    return result;
}

} // namespace ov_test
