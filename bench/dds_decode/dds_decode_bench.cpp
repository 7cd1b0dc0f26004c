// Decodes a 2048 x 2048 BC1 and BC3 texture on one core, straight from memory
// and through load_dds from a file, and prints megapixels per second.

#include "core/error.h"
#include "draw2d/bitmap.h"
#include "draw2d/dds.h"
#include "draw2d/dds_decode.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ov::detail::DdsFormat;

constexpr int side = 2048;     // texels
constexpr int repetitions = 9; // the best one is reported
constexpr double megapixels = double(side) * side / 1e6;

std::vector<std::uint8_t> random_blocks(DdsFormat format) {
    // One block covers 4 x 4 texels, so the texture has 512 x 512 = 262144 blocks.
    const std::size_t blocks = std::size_t(side / 4) * (side / 4);
    std::vector<std::uint8_t> data(blocks * ov::detail::dds_block_bytes(format));
    // The fixed seed gives every run the same data. Random bytes will do because any bit pattern
    // is a decodable BC1 or BC3 block.
    std::mt19937 rng(2048);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    return data;
}

// Takes the minimum because interference from other work only adds time; the huge starting value
// is replaced by the first run.
template <typename F>
double best_seconds(F&& run) {
    double best = 1e30;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

double decode_in_memory(DdsFormat format, const std::vector<std::uint8_t>& blocks) {
    // Allocated once outside the timed lambda, so the figure covers decoding and not allocation.
    std::vector<std::uint8_t> pixels(std::size_t(side) * side * 4);
    const std::size_t stride = std::size_t(side) * 4;
    const std::size_t row_bytes = std::size_t(side / 4) * ov::detail::dds_block_bytes(format);
    return best_seconds([&] {
        // Each step decodes one row of blocks into four rows of texels. For BC1, with 8-byte
        // blocks, row_bytes is 512 x 8 = 4096, so y = 8 reads from byte 8192 and writes from byte
        // 8 x 8192 = 65536.
        for (int y = 0; y < side; y += 4)
            ov::detail::decode_block_row(format, blocks.data() + std::size_t(y / 4) * row_bytes, side, 4,
                                         pixels.data() + std::size_t(y) * stride, stride);
    });
}

std::string write_file(const char* fourcc, const std::vector<std::uint8_t>& blocks) {
    std::vector<std::uint8_t> header(128, 0);
    // Stores the value lowest byte first whatever the host's byte order: 2048 becomes 00 08 00 00.
    // Header bytes that are not set stay zero.
    auto put = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put(0, 0x20534444);
    put(12, side);
    put(16, side);
    put(80, 0x4);
    for (int i = 0; i < 4; ++i) header[84 + i] = static_cast<std::uint8_t>(fourcc[i]);
    const std::string path =
        (std::filesystem::temp_directory_path() / (std::string("orvane_bench_") + fourcc + ".dds")).string();
    // The stream closes when the function returns, so the file is fully written before the caller
    // loads it.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
    out.write(reinterpret_cast<const char*>(blocks.data()), std::streamsize(blocks.size()));
    return path;
}

// Seconds per load, or a negative value when the file does not load.
double load_from_file(const std::string& path) {
    ov::DdsOptions options;
    options.prefer_compressed = false;
    // An untimed load first shows whether the file loads at all, which lets the timed runs go
    // without a check.
    ov::Bitmap* first = ov::load_dds(path, options);
    if (first == nullptr) return -1.0;
    ov::destroy_bitmap(first);
    // Each timed run includes destroying the bitmap, so only one is alive at a time.
    return best_seconds([&] { ov::destroy_bitmap(ov::load_dds(path, options)); });
}

} // namespace

int main() {
    std::printf("dds_decode: %d x %d texels, best of %d runs, one core\n", side, side, repetitions);
    for (const auto& [name, fourcc, format] :
         {std::tuple{"BC1", "DXT1", DdsFormat::BC1}, std::tuple{"BC3", "DXT5", DdsFormat::BC3}}) {
        // Both measurements use these same blocks, so the gap between the two figures is what
        // loading adds to decoding.
        const std::vector<std::uint8_t> blocks = random_blocks(format);
        const double decode = decode_in_memory(format, blocks);
        const std::string path = write_file(fourcc, blocks);
        const double load = load_from_file(path);
        // Removed before the result is checked, so a failed load leaves no temporary file behind.
        std::filesystem::remove(path);
        // The texture is about 4.19 megapixels, so a best time of 0.01 s prints as 419.4.
        std::printf("%s decode from memory: %8.1f megapixels/s\n", name, megapixels / decode);
        if (load < 0) {
            std::printf("%s load_dds failed: %s\n", name, ov::last_error().c_str());
            return 1;
        }
        std::printf("%s load_dds from file: %8.1f megapixels/s\n", name, megapixels / load);
    }
    return 0;
}
