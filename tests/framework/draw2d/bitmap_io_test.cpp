// Bitmap creation, loading and PNG saving, and what every renderer-facing
// call does while no display is open.

#include "bitmap_test_support.h"

#include "core/resource.h"
#include "draw2d/gl2d.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>

namespace {

using ov_test::BitmapPtr;
using ov_test::Bytes;

// One message covers both sizes that are not positive and sizes past the limit.
constexpr const char* invalid_size = "Invalid bitmap dimensions or pixel buffer size";

struct BadSize {
    int w;
    int h;
};

TEST(CreateBitmap, RefusesSizesWithoutPixelsOrBeyondAByteCount) {
    // Past the pixel limit nothing is allocated: a sanitizer build would end
    // the process on the larger ones, a plain one could run out of memory
    // zero-filling gigabytes.
    for (const BadSize size : {BadSize{0, 5}, BadSize{5, 0}, BadSize{-1, 3}, BadSize{3, -7}, BadSize{INT_MAX, INT_MAX},
                               BadSize{1 << 20, 1 << 20}, BadSize{200000, 200000}, BadSize{INT_MAX, 1},
                               BadSize{1, INT_MAX}, BadSize{16384, 16385}}) {
        // Some of these would slip through a 32-bit product: 2^20 x 2^20 wraps to 0, and INT_MAX x
        // INT_MAX to 1. 16384 x 16385 overflows nothing as a pixel count and tests the limit
        // itself, one row past 2^28 pixels.
        ov::clear_error();
        EXPECT_EQ(ov::create_bitmap(size.w, size.h), nullptr) << size.w << " x " << size.h;
        EXPECT_EQ(ov::last_error(), invalid_size) << size.w << " x " << size.h;
    }
}

TEST(CreateBitmap, HoldsTransparentBlackPixelsNewerThanAnyTexture) {
    BitmapPtr bitmap(ov::create_bitmap(3, 2));
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->width, 3);
    EXPECT_EQ(bitmap->height, 2);
    // 3 x 2 pixels at four bytes each make 24 bytes, all zero.
    EXPECT_EQ(bitmap->pixels, Bytes(24, 0));
    // A new bitmap has no texture yet, so its CPU pixels are marked as the newer side and the
    // first use on the graphics card uploads them.
    EXPECT_TRUE(bitmap->cpu_newer);
    EXPECT_FALSE(bitmap->gpu_newer);
    EXPECT_EQ(bitmap->texture, 0u);
    EXPECT_EQ(bitmap->render_target, 0u);
    EXPECT_EQ(bitmap->kind, ov::bitmap_kind_image);
    EXPECT_EQ(bitmap->filter, 0);
    EXPECT_EQ(bitmap->anisotropy, 1.0f);
    EXPECT_FALSE(bitmap->mipmaps);
    EXPECT_FALSE(bitmap->block_compressed);
}

TEST(SubBitmap, CopiesTheOverlapAndLeavesTheRestTransparent) {
    BitmapPtr source = ov_test::gradient_bitmap(2, 2);
    // The region starts two pixels left of and above the source, so copy pixel (2, 2) is source
    // pixel (0, 0). The other twelve pixels have no source and must equal a default Colour.
    BitmapPtr sub(ov::create_sub_bitmap(source.get(), -2, -2, 4, 4));
    ASSERT_TRUE(sub);
    EXPECT_EQ(sub->width, 4);
    EXPECT_EQ(sub->height, 4);
    EXPECT_TRUE(sub->cpu_newer);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const ov::Colour expected = (x >= 2 && y >= 2) ? ov_test::pixel_at(*source, x - 2, y - 2) : ov::Colour();
            EXPECT_EQ(ov_test::pixel_at(*sub, x, y), expected) << x << "," << y;
        }
    }
    // It shares nothing: changing the copy leaves the source alone.
    sub->pixels[ov::detail::pixel_offset(*sub, 2, 2)] = 99;
    // Red at the source's origin is 0 in the gradient; with a shared buffer the write above would
    // make it 99.
    EXPECT_EQ(ov_test::pixel_at(*source, 0, 0).r, 0);
}

TEST(SubBitmap, RefusesEmptyRegionsAndNullSources) {
    BitmapPtr source = ov_test::gradient_bitmap(2, 2);
    EXPECT_EQ(ov::create_sub_bitmap(source.get(), 0, 0, 0, 1), nullptr);
    EXPECT_EQ(ov::create_sub_bitmap(source.get(), 0, 0, 1, -1), nullptr);
    EXPECT_EQ(ov::create_sub_bitmap(nullptr, 0, 0, 1, 1), nullptr);
    // Far outside the source (no overflow in the overlap): all transparent.
    BitmapPtr far(ov::create_sub_bitmap(source.get(), INT_MAX - 1, INT_MIN, 2, 2));
    // The region is valid in size, so it yields a bitmap even though x + width passes INT_MAX and
    // no pixel overlaps. The 16 bytes are 2 x 2 pixels of four bytes.
    ASSERT_TRUE(far);
    EXPECT_EQ(far->pixels, Bytes(16, 0));
}

// PNG saving and loading.

struct PngHeader {
    // These zeros stay in place when png_header rejects a file, so a caller that checks for a real
    // width notices the rejection too.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    int interlace = 0;
};

// PNG stores its numbers high byte first. Widening each byte before the shift keeps values from
// 0x80 up out of the sign bit of an int. Nothing here checks the range, so four bytes must exist
// from the given offset.
std::uint32_t be32(const Bytes& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           std::uint32_t{b[at + 3]};
}

// The IHDR chunk directly follows the 8-byte signature.
PngHeader png_header(const Bytes& file) {
    PngHeader header;
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // 33 bytes are the signature (8), the chunk's length and type (4 + 4), its data (13) and its
    // checksum (4). The size test comes first because the comparisons and the fixed offsets below
    // read without checks.
    if (file.size() < 33 || !std::equal(signature.begin(), signature.end(), file.begin()) ||
        std::string(file.begin() + 12, file.begin() + 16) != "IHDR") {
        return header;
    }
    // The chunk's data starts at offset 16, after the signature, length and type.
    header.width = be32(file, 16);
    header.height = be32(file, 20);
    header.bit_depth = file[24];
    header.colour_type = file[25];
    header.interlace = file[28];
    return header;
}

TEST(SaveBitmap, WritesAn8BitRgbaPngThatLoadsBackUnchanged) {
    ov_test::TempDir dir;
    BitmapPtr bitmap = ov_test::gradient_bitmap(5, 3);
    // Offset 3 within a pixel is its alpha. A low alpha with colour beneath it would reveal a save
    // that drops alpha or multiplies the colours by it.
    bitmap->pixels[ov::detail::pixel_offset(*bitmap, 4, 2) + 3] = 7; // some translucency
    ASSERT_TRUE(ov::save_bitmap(bitmap.get(), (dir.path() / "round.png").string()));

    const Bytes file = ov_test::read_bytes(dir.path() / "round.png");
    const PngHeader header = png_header(file);
    EXPECT_EQ(header.width, 5u);
    EXPECT_EQ(header.height, 3u);
    EXPECT_EQ(header.bit_depth, 8);
    EXPECT_EQ(header.colour_type, 6); // RGBA
    EXPECT_EQ(header.interlace, 0);

    BitmapPtr loaded(ov::load_bitmap((dir.path() / "round.png").string()));
    ASSERT_TRUE(loaded) << ov::last_error();
    EXPECT_EQ(loaded->width, 5);
    EXPECT_EQ(loaded->height, 3);
    EXPECT_EQ(loaded->pixels, bitmap->pixels);
    // Loading fills the CPU pixels alone, so the bitmap is in the same state as a newly created
    // one: no texture yet, and an upload due.
    EXPECT_TRUE(loaded->cpu_newer);
    EXPECT_EQ(loaded->texture, 0u);
}

TEST(SaveBitmap, StoresRowsUncompressed) {
    // Compression level 0 with only the None filter: 2 x 2 RGBA is 86 bytes.
    ov_test::TempDir dir;
    BitmapPtr bitmap = ov_test::gradient_bitmap(2, 2);
    ASSERT_TRUE(ov::save_bitmap(bitmap.get(), (dir.path() / "small.png").string()));
    // The fixed parts take 57 bytes: signature 8, IHDR 25, IDAT framing 12, IEND 12. The data
    // takes 29: zlib header 2, stored-block header 5, two rows of 1 filter byte and 8 pixel bytes,
    // checksum 4. Any compression or an extra chunk would change the total.
    EXPECT_EQ(std::filesystem::file_size(dir.path() / "small.png"), 86u);
}

struct NamingCase {
    std::string given;
    std::string written;
};

TEST(SaveBitmap, AppendsPngOnlyToAPathWithoutExtension) {
    ov_test::TempDir dir;
    BitmapPtr bitmap = ov_test::gradient_bitmap(2, 2);
    // A leading dot starts a hidden name rather than an extension, so ".hidden" still gets ".png".
    // An extension already present is kept whatever it is, including its case.
    for (const NamingCase& naming : {NamingCase{"out", "out.png"}, NamingCase{"out.dat", "out.dat"},
                                     NamingCase{".hidden", ".hidden.png"}, NamingCase{"shot.PNG", "shot.PNG"}}) {
        ASSERT_TRUE(ov::save_bitmap(bitmap.get(), (dir.path() / naming.given).string())) << naming.given;
        const auto written = dir.path() / naming.written;
        ASSERT_TRUE(std::filesystem::exists(written)) << naming.given;
        // The header is checked because the format must be PNG even under a name such as out.dat.
        EXPECT_EQ(png_header(ov_test::read_bytes(written)).width, 2u) << naming.given;
    }
}

TEST(SaveBitmap, RefusesWhatItCannotWrite) {
    ov_test::TempDir dir;
    BitmapPtr bitmap = ov_test::gradient_bitmap(2, 2);
    EXPECT_FALSE(ov::save_bitmap(nullptr, (dir.path() / "a.png").string()));
    EXPECT_FALSE(ov::save_bitmap(bitmap.get(), ""));

    ov::clear_error();
    // The parent folder does not exist, and saving does not create it, so the open fails.
    EXPECT_FALSE(ov::save_bitmap(bitmap.get(), (dir.path() / "missing" / "a.png").string()));
    EXPECT_EQ(ov::last_error(), "Unable to open bitmap output file");

    // A folder's name never becomes a sibling "<folder>.png".
    std::filesystem::create_directory(dir.path() / "shots");
    // The folder is given with and without a trailing slash, since the slash changes what a path
    // library sees as the file name. The message must repeat the path as it was given.
    for (const std::string& folder : {(dir.path() / "shots").string(), (dir.path() / "shots").string() + "/"}) {
        ov::clear_error();
        EXPECT_FALSE(ov::save_bitmap(bitmap.get(), folder)) << folder;
        EXPECT_EQ(ov::last_error(), "Bitmap output path " + folder + " names a folder, not a file");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "shots.png"));

    // A device that takes no bytes fails the write, not only the open.
    std::filesystem::create_symlink("/dev/full", dir.path() / "full.png");
    // This file is just 86 bytes, small enough to sit in an output buffer, so the device's error
    // may surface no earlier than the flush or close. Saving must check those as well.
    ov::clear_error();
    EXPECT_FALSE(ov::save_bitmap(bitmap.get(), (dir.path() / "full.png").string()));
    EXPECT_EQ(ov::last_error(), "Unable to write bitmap output file " + (dir.path() / "full.png").string());

    // A block-compressed bitmap has no pixels to write.
    ov::Bitmap compressed;
    // A valid size makes sure the refusal comes from the compression flag and not from the
    // dimensions.
    compressed.width = 4;
    compressed.height = 4;
    compressed.block_compressed = true;
    EXPECT_FALSE(ov::save_bitmap(&compressed, (dir.path() / "bc.png").string()));
    EXPECT_EQ(ov::last_error(), "Block-compressed bitmaps have no CPU pixels");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "bc.png"));
}

// Loading.

Bytes encoded_png(int w, int h) {
    ov_test::TempDir dir;
    BitmapPtr bitmap = ov_test::gradient_bitmap(w, h);
    // EXPECT is used because ASSERT cannot appear in a function that returns a value. The bytes
    // are read into memory before the temporary folder goes away with this scope.
    EXPECT_TRUE(ov::save_bitmap(bitmap.get(), (dir.path() / "e.png").string()));
    return ov_test::read_bytes(dir.path() / "e.png");
}

TEST(LoadBitmap, DecodesEncodedImagesInMemory) {
    const Bytes png = encoded_png(4, 3);
    BitmapPtr loaded(ov::load_bitmap_from_memory(png.data(), png.size()));
    ASSERT_TRUE(loaded) << ov::last_error();
    EXPECT_EQ(loaded->pixels, ov_test::gradient_bitmap(4, 3)->pixels);
}

TEST(LoadBitmap, ArgumentChecksLeaveTheLastErrorAlone) {
    const Bytes png = encoded_png(2, 2);
    // A marker message: if it is still there at the end, none of the refused calls wrote or
    // cleared the last error.
    ov::detail::set_error("earlier");
    EXPECT_EQ(ov::load_bitmap_from_memory(png.data(), 0), nullptr);
    EXPECT_EQ(ov::load_bitmap_from_memory(nullptr, png.size()), nullptr);
    // The claimed size is one past INT_MAX and far larger than the real buffer, so the call has to
    // refuse before it reads any byte.
    EXPECT_EQ(ov::load_bitmap_from_memory(png.data(), std::uint64_t{INT_MAX} + 1), nullptr);
    EXPECT_EQ(ov::load_bitmap_from_surface(nullptr), nullptr);
    EXPECT_EQ(ov::last_error(), "earlier");
}

TEST(LoadBitmap, UndecodableInputFailsWithSdlsMessage) {
    const Bytes png = encoded_png(16, 16);
    // Half of this file still holds the whole signature and header, so decoding starts normally
    // and fails in the pixel data. The 8-byte input ends right after the signature, and the last
    // one has no signature at all.
    const Bytes truncated(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    const Bytes header_only(png.begin(), png.begin() + 8);
    const Bytes garbage = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e', 0, 1, 2, 3};
    for (const Bytes* input : {&truncated, &header_only, &garbage}) {
        ov::clear_error();
        EXPECT_EQ(ov::load_bitmap_from_memory(input->data(), input->size()), nullptr) << input->size();
        // The decoder chooses the wording, so the test asks for some message and does not pin its
        // text.
        EXPECT_FALSE(ov::last_error().empty()) << input->size();
    }

    ov_test::TempDir dir;
    ov_test::write_bytes(dir.path() / "cut.png", truncated);
    for (const auto& path : {dir.path() / "cut.png", dir.path() / "absent.png"}) {
        ov::clear_error();
        EXPECT_EQ(ov::load_bitmap(path.string()), nullptr) << path;
        EXPECT_FALSE(ov::last_error().empty()) << path;
    }
}

TEST(LoadBitmap, ConvertsSurfacesToRgbaRowByRowHonouringThePitch) {
    // A 24-bit BGR surface whose rows are padded to a 4-byte pitch.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 24, SDL_PIXELFORMAT_BGR24);
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    // Makes sure the rows really have padding: three 3-byte pixels fill 9 bytes, and a 4-byte
    // boundary makes that 12. Without padding, a copy that ignores the pitch would pass unnoticed.
    ASSERT_GT(surface->pitch, 3 * 3);
    for (int y = 0; y < 2; ++y) {
        auto* row = static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch;
        for (int x = 0; x < 3; ++x) {
            row[x * 3 + 0] = static_cast<std::uint8_t>(10 * x);  // blue
            row[x * 3 + 1] = static_cast<std::uint8_t>(100 + y); // green
            row[x * 3 + 2] = static_cast<std::uint8_t>(200 + x); // red
        }
    }
    BitmapPtr bitmap(ov::load_bitmap_from_surface(surface));
    ASSERT_TRUE(bitmap) << ov::last_error();
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Pixel (2, 1) must come out as red 202, green 101, blue 20. Alpha is 255 because the
            // source format has none.
            EXPECT_EQ(ov_test::pixel_at(*bitmap, x, y),
                      ov::Colour(static_cast<std::uint8_t>(200 + x), static_cast<std::uint8_t>(100 + y),
                                 static_cast<std::uint8_t>(10 * x), 255));
        }
    }
}

// Writes a ZIP with the given stored entries through Python's zipfile.
void write_zip(const std::filesystem::path& zip, const std::filesystem::path& scratch,
               const std::vector<std::pair<std::string, Bytes>>& entries) {
    // Paths and entry names are pasted into single-quoted Python strings, so they must hold no
    // quote or backslash. ZipFile stores entries uncompressed unless told otherwise.
    std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto file = scratch / ("entry" + std::to_string(i));
        ov_test::write_bytes(file, entries[i].second);
        script += "z.write('" + file.string() + "', '" + entries[i].first + "')\n";
    }
    script += "z.close()\n";
    ov_test::write_bytes(scratch / "make_zip.py", Bytes(script.begin(), script.end()));
    const std::string command = "python3 '" + (scratch / "make_zip.py").string() + "' '" + zip.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

TEST(LoadBitmap, ReadsArchiveEntries) {
    ov_test::TempDir dir;
    // The second entry has no bytes, which separates an entry that is there but empty from one
    // that is missing.
    write_zip(dir.path() / "images.zip", dir.path(), {{"art/tile.png", encoded_png(3, 2)}, {"empty.png", {}}});
    ov::Archive archive;
    ASSERT_TRUE(archive.open((dir.path() / "images.zip").string())) << ov::last_error();

    BitmapPtr tile(ov::load_bitmap(archive, "art/tile.png"));
    ASSERT_TRUE(tile) << ov::last_error();
    EXPECT_EQ(tile->pixels, ov_test::gradient_bitmap(3, 2)->pixels);

    // A missing entry keeps the archive's message; an empty one adds none.
    ov::clear_error();
    EXPECT_EQ(ov::load_bitmap(archive, "absent.png"), nullptr);
    const std::string archive_message = ov::last_error();
    EXPECT_FALSE(archive_message.empty());
    // Reading the empty entry succeeds as far as the archive is concerned, and the decoder's
    // argument check then refuses zero bytes without a message, so the marker survives.
    ov::detail::set_error("earlier");
    EXPECT_EQ(ov::load_bitmap(archive, "empty.png"), nullptr);
    EXPECT_EQ(ov::last_error(), "earlier");
}

// Without a display every renderer-facing call refuses or does nothing.
TEST(NoRenderer, RendererFacingCallsRefuseQuietly) {
    // The rest of the test depends on this: a display left open by an earlier test would let the
    // calls below succeed.
    ASSERT_EQ(ov::detail::active_renderer(), nullptr);
    BitmapPtr bitmap = ov_test::gradient_bitmap(2, 2);
    EXPECT_FALSE(ov::upload_bitmap(bitmap.get()));
    // A refused upload must leave the flag set, or the change would be lost once a display opens.
    EXPECT_TRUE(bitmap->cpu_newer);
    EXPECT_FALSE(ov::bind_texture(0, bitmap.get()));
    EXPECT_FALSE(ov::bind_texture(0, nullptr));
    EXPECT_FALSE(ov::download_bitmap(bitmap.get()));
    EXPECT_EQ(bitmap->pixels.size(), 16u); // a current full-size copy survives
    // Acquiring succeeds where downloading fails, because the CPU copy is already current and no
    // renderer is needed to read it.
    EXPECT_TRUE(ov::acquire_bitmap(bitmap.get()));
    EXPECT_FALSE(ov::detail::prepare_texture_source(bitmap.get()));

    EXPECT_EQ(ov::create_video_bitmap(4, 4), nullptr);
    ov::clear_error();
    EXPECT_EQ(ov::create_render_target(4, 4), nullptr);
    EXPECT_EQ(ov::last_error(), "Unable to create framebuffer for render target");
    EXPECT_EQ(ov::create_render_target(0, 4), nullptr);
    // The size is checked before the renderer, so a bad size gets its own message even without a
    // display.
    EXPECT_EQ(ov::last_error(), "Render target dimensions must be positive");

    ov::Bitmap unbound_target;
    unbound_target.width = 4;
    unbound_target.height = 4;
    // A target handle that is not zero makes the bitmap look drawable, so the refusals below come
    // from the missing renderer. The handle names no real framebuffer.
    unbound_target.render_target = 3;
    EXPECT_FALSE(ov::begin_render_target(&unbound_target));
    EXPECT_FALSE(ov::begin_normal_pass(&unbound_target));
    // This call and the next return nothing; the test is that they do no harm with no target
    // begun.
    ov::end_render_target();
    ov::clear_render_target(ov::Colour(1, 2, 3, 4));

    EXPECT_FALSE(ov::detail::gl2d_init());
    EXPECT_FALSE(ov::detail::gl2d_begin(4, 4));
    EXPECT_FALSE(ov::detail::gl2d_prepare(4, 4, nullptr));
    ov::detail::Vertex2D vertex;
    // The vertex is real and the count is 1, so the call cannot return early merely because there
    // is nothing to draw.
    ov::detail::gl2d_submit(ov::detail::PrimitiveType::Points, &vertex, 1, 0);
    ov::detail::gl2d_flush();
    ov::detail::gl2d_shutdown();
    EXPECT_EQ(ov::screen, nullptr);
}

TEST(NoRenderer, DestroyingIgnoresNullAndTheScreenKind) {
    ov::destroy_bitmap(nullptr);
    ov::Bitmap screen_kind;
    screen_kind.kind = ov::bitmap_kind_screen;
    ov::destroy_bitmap(&screen_kind); // a stack object: freeing it would crash
    // There is no result to check, so the test passes by getting this far.
    SUCCEED();
}

TEST(Colour, KeepsRedInTheLowByte) {
    constexpr ov::Colour colour(0x11, 0x22, 0x33, 0x44);
    // Red is the lowest byte and alpha the highest, so 0x11, 0x22, 0x33, 0x44 read backwards in
    // the packed number. These checks run at compile time, and a break stops the build.
    static_assert(colour.value() == 0x44332211u);
    static_assert(ov::Colour(0xff000000u) == ov::Colour(0, 0, 0, 255));
    static_assert(!std::is_convertible_v<int, ov::Colour>, "a bare number is not a colour");
    const ov::detail::Vertex2D vertex = ov::detail::vertex_2d(1, 2, 0.25f, 0.5f, ov::Colour(255, 0, 51, 102));
    EXPECT_EQ(vertex.r, 1.0f);
    EXPECT_EQ(vertex.g, 0.0f);
    // Channels become floats by dividing by 255: 51 gives 0.2 and 102 gives 0.4. Those are not
    // exact in binary, hence the tolerant comparison, while 0 and 255 map exactly.
    EXPECT_FLOAT_EQ(vertex.b, 0.2f);
    EXPECT_FLOAT_EQ(vertex.a, 0.4f);
    EXPECT_EQ(vertex.u, 0.25f);
}

} // namespace
