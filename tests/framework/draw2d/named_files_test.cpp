// The 2D loaders that open a file by name (images, DDS textures, fonts) take
// only regular files: a FIFO is refused without blocking, and so are a folder
// and a device, each with the loader's own message. Images are measured
// against their limit before they are read.

#include "core/error.h"
#include "draw2d/bitmap.h"
#include "draw2d/dds.h"
#include "draw2d/font.h"
#include "draw2d/image_decode.h"

#include "bitmap_ptr.h"
#include "fifo_guard.h"
#include "scratch_files.h"

#include <SDL_ttf.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

class NamedFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(TTF_Init(), 0) << SDL_GetError(); }
    void TearDown() override { TTF_Quit(); }
};

struct Loader {
    const char* name;
    std::function<bool(const std::string&)> loads; // true when the load gave a result (freed at once)
    std::function<std::string(const std::string&)> refusal;
};

std::string not_regular(const std::string& what, const std::string& path) {
    return what + " file " + path + " is not a regular file (a folder, device or pipe)";
}

const Loader loaders[] = {
    {"load_bitmap", [](const std::string& path) { return ov_test::BitmapPtr(ov::load_bitmap(path)) != nullptr; },
     [](const std::string& path) { return not_regular("Image", path); }},
    {"load_dds",
     [](const std::string& path) {
         ov::DdsOptions options;
         options.prefer_compressed = false;
         return ov_test::BitmapPtr(ov::load_dds(path, options)) != nullptr;
     },
     [](const std::string& path) {
         return "Unable to load " + path + ": not a regular file (a folder, device or pipe)";
     }},
    {"open_font",
     [](const std::string& path) {
         TTF_Font* font = ov::open_font(path, 12);
         ov::close_font(font);
         return font != nullptr;
     },
     [](const std::string& path) { return not_regular("Font", path); }},
};

TEST_F(NamedFiles, FifosFoldersAndDevicesAreRefusedWithoutBlocking) {
    ov_test::TempDir dir;
    const fs::path fifo = dir.path() / "pipe.png";
    ov_test::make_fifo(fifo);
    for (const Loader& loader : loaders) {
        for (const fs::path& path : {fifo, dir.path(), fs::path("/dev/zero")}) {
            EXPECT_TRUE(ov_test::returns_without_blocking(fifo,
                                                          [&] {
                                                              ov::clear_error();
                                                              EXPECT_FALSE(loader.loads(path.string()))
                                                                  << loader.name << " " << path;
                                                              EXPECT_EQ(ov::last_error(), loader.refusal(path.string()))
                                                                  << loader.name << " " << path;
                                                          }))
                << loader.name << " blocked on " << path;
        }
    }
}

// A sparse file claims its size without taking any disk.
TEST_F(NamedFiles, AnImageLongerThanTheLimitIsRefusedBeforeItIsRead) {
    ov_test::TempDir dir;
    const fs::path big = dir.path() / "big.png";
    ov_test::write_bytes(big, {0x89, 'P', 'N', 'G'});
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(ov::detail::max_encoded_image_bytes + 1)), 0);
    ov::clear_error();
    EXPECT_EQ(ov::load_bitmap(big.string()), nullptr);
    EXPECT_EQ(ov::last_error(), "Image file " + big.string() + " is longer than 1073741824 bytes");
}

} // namespace
