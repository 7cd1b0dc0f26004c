// Fonts from memory and from archive entries, and what bad bytes give: SDL's
// message or a silent null, never a crash.
#include "font_test_support.h"

#include "../core/zip_fixtures.h"

#include "core/error.h"
#include "core/resource.h"

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ov_test::Bytes;
using ov_test::FontPtr;

class FontSources : public ov_test::FontLibraryTest {
protected:
    // Each call reads the file afresh, so a test owns its copy and may cut it short, as the
    // corrupt-bytes test does.
    Bytes mono_bytes() const { return ov_test::read_bytes(ov_test::font_file(ov_test::mono_font_file)); }
};

TEST_F(FontSources, MemoryFontsOpenOverTheCallersBytes) {
    const Bytes bytes = mono_bytes();
    // The font reads from this buffer without owning it. `bytes` is declared first and so
    // destroyed last, after FontPtr has closed the font.
    FontPtr font(ov::open_font_from_memory(bytes.data(), bytes.size(), 12));
    ASSERT_NE(font, nullptr) << ov::last_error();
    // Each glyph of the monospaced face advances 7 pixels at size 12, so five letters give 5 * 7 =
    // 35.
    EXPECT_EQ(ov::text_length(font.get(), "HELLO"), 35);

    // Refused arguments return null and leave the last error alone.
    ov::detail::set_error("earlier");
    EXPECT_EQ(ov::open_font_from_memory(nullptr, bytes.size(), 12), nullptr);
    EXPECT_EQ(ov::open_font_from_memory(bytes.data(), 0, 12), nullptr);
    // 2^31 is one more than a 32-bit signed int can hold. The buffer is far smaller, so the size
    // must be refused before a byte is read.
    EXPECT_EQ(ov::open_font_from_memory(bytes.data(), std::size_t{2147483648u}, 12), nullptr);
    EXPECT_EQ(ov::last_error(), "earlier");
}

TEST_F(FontSources, CorruptBytesGiveTheFontLibrarysMessage) {
    Bytes corrupt = mono_bytes();
    corrupt.resize(64); // a header whose tables lie past the end
    Bytes noise(4096);
    for (std::size_t i = 0; i < noise.size(); ++i) {
        // The cast keeps the low eight bits, giving 7, 138, 13 and so on: the same noise on every
        // run.
        noise[i] = static_cast<std::uint8_t>(i * 131 + 7);
    }
    for (const Bytes* bytes : {&corrupt, &noise}) {
        // Cleared per case, so that the second buffer can't pass on the first one's message.
        ov::clear_error();
        EXPECT_EQ(ov::open_font_from_memory(bytes->data(), bytes->size(), 12), nullptr);
        EXPECT_FALSE(ov::last_error().empty());
    }
}

TEST_F(FontSources, ArchiveEntriesOpenAsFontsAndStayReadable) {
    ov_test::TempDir dir;
    const auto archive_path = dir.path() / "fonts.zip";
    ov_test::write_python_zip(archive_path, {{"fonts/mono.ttf", ov_test::Method::deflated, mono_bytes()},
                                             {"notes.txt", ov_test::Method::stored, ov_test::text_bytes(300)},
                                             {"empty.ttf", ov_test::Method::stored, {}}});
    ov::Archive archive;
    ASSERT_TRUE(archive.open(archive_path.string())) << ov::last_error();

    FontPtr font(ov::open_font(archive, "fonts/mono.ttf", 12));
    ASSERT_NE(font, nullptr) << ov::last_error();
    // The font library reads glyphs lazily, from bytes kept with the font.
    EXPECT_EQ(ov::text_length(font.get(), "HELLO"), 35);
    EXPECT_TRUE(TTF_GlyphIsProvided32(font.get(), 0xE9));

    ov::clear_error();
    EXPECT_EQ(ov::open_font(archive, "notes.txt", 12), nullptr);
    EXPECT_FALSE(ov::last_error().empty()) << "not a font: the font library says why";

    // A marker text tells a call that leaves the error alone from one that clears it, which an
    // empty message could not.
    ov::detail::set_error("earlier");
    EXPECT_EQ(ov::open_font(archive, "empty.ttf", 12), nullptr);
    EXPECT_EQ(ov::last_error(), "earlier") << "an empty entry adds no message";

    ov::clear_error();
    EXPECT_EQ(ov::open_font(archive, "missing.ttf", 12), nullptr);
    const std::string archive_message = ov::last_error();
    EXPECT_FALSE(archive_message.empty()) << "the archive's own message stays";
}

TEST_F(FontSources, MissingFilesFailWithTheFontLibrarysMessage) {
    ov::clear_error();
    EXPECT_EQ(ov::open_font("no/such/font.ttf", 12), nullptr);
    EXPECT_FALSE(ov::last_error().empty());
    // FontPtr skips its deleter when it holds null, so closing null is tried here directly.
    ov::close_font(nullptr);
}

} // namespace
