// Files named by outside input: only regular files are opened (a FIFO
// neither blocks the open nor the read), whole reads are measured against
// their limit before anything is read, and a released descriptor reads as an
// ordinary blocking one.

#include "core/regular_file.h"

#include "fifo_guard.h"
#include "scratch_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ov::detail::FileRefusal;

TEST(RegularFile, ReadsARegularFileAndRefusesEverythingElse) {
    ov_test::TempDir dir;
    const fs::path file = dir.path() / "f.bin";
    ov_test::write_bytes(file, {1, 2, 3, 4});
    const fs::path fifo = dir.path() / "pipe.png";
    ov_test::make_fifo(fifo);

    struct Case {
        fs::path path;
        FileRefusal refusal;
    };
    // A directory, a FIFO and a device all exist but are refused as not regular, which is kept
    // apart from a path that cannot be opened at all.
    const Case cases[] = {{file, FileRefusal::none},
                          {fifo, FileRefusal::not_regular},
                          {dir.path(), FileRefusal::not_regular},
                          {"/dev/zero", FileRefusal::not_regular},
                          {dir.path() / "missing", FileRefusal::cannot_open}};
    for (const Case& c : cases) {
        // An ordinary read-only open of a FIFO waits until a writer appears, so each case runs
        // under the guard rather than risking a hang.
        EXPECT_TRUE(ov_test::returns_without_blocking(fifo, [&] {
            const ov::detail::RegularFile opened(c.path.string());
            EXPECT_EQ(opened.refusal(), c.refusal) << c.path;
            EXPECT_EQ(opened.size(), c.refusal == FileRefusal::none ? 4u : 0u) << c.path;
            // The 9 shows both outcomes: a refused read leaves the buffer as it was, and a
            // successful one replaces its contents instead of appending.
            std::vector<std::uint8_t> bytes = {9};
            EXPECT_EQ(ov::detail::read_regular_file(c.path.string(), 1024, bytes), c.refusal) << c.path;
            EXPECT_EQ(bytes, c.refusal == FileRefusal::none ? ov_test::Bytes({1, 2, 3, 4}) : ov_test::Bytes{9})
                << c.path;
        })) << c.path;
    }
}

// A sparse file claims its size without taking any disk.
TEST(RegularFile, WholeReadsAreMeasuredAgainstTheirLimitFirst) {
    ov_test::TempDir dir;
    const fs::path big = dir.path() / "big.bin";
    constexpr std::uint64_t limit = 64ull << 20;
    ov_test::write_bytes(big, {'x'});
    // Grows the one-byte file to a single byte over the limit, the smallest size that has to be
    // refused.
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(limit + 1)), 0);
    std::vector<std::uint8_t> bytes = {9};
    EXPECT_EQ(ov::detail::read_regular_file(big.string(), limit, bytes), FileRefusal::too_large);
    EXPECT_EQ(bytes, ov_test::Bytes{9});
    std::string text = "kept";
    EXPECT_EQ(ov::detail::read_regular_file(big.string(), limit, text), FileRefusal::too_large);
    EXPECT_EQ(text, "kept");

    ov_test::write_bytes(big, {'a', 'b', 'c'});
    // The limit is inclusive: three bytes pass a limit of 3.
    EXPECT_EQ(ov::detail::read_regular_file(big.string(), 3, text), FileRefusal::none) << "a file of the limit is read";
    EXPECT_EQ(text, "abc");
    ov_test::write_bytes(big, {});
    // An empty file is a success, not a refusal, and it clears the "abc" left from the read
    // before.
    EXPECT_EQ(ov::detail::read_regular_file(big.string(), 3, text), FileRefusal::none);
    EXPECT_EQ(text, "");
}

TEST(RegularFile, PositionedReadsStopAtTheEndAndAReleasedDescriptorBlocksAgain) {
    ov_test::TempDir dir;
    const fs::path file = dir.path() / "f.bin";
    ov_test::write_bytes(file, {1, 2, 3, 4, 5});
    ov::detail::RegularFile opened(file.string());
    EXPECT_EQ(opened.read_vector(1, 3), ov_test::Bytes({2, 3, 4}));
    // Offset 3 plus 3 bytes would end at 6 in a file of 5; the read yields nothing at all rather
    // than the two bytes that exist.
    EXPECT_FALSE(opened.read_vector(3, 3)) << "past the end";

    // Ownership moves to the caller, so the object counts as closed, a second release gives -1,
    // and the test closes the descriptor itself.
    const int descriptor = opened.release();
    ASSERT_GE(descriptor, 0);
    EXPECT_FALSE(opened.is_open());
    EXPECT_EQ(opened.release(), -1);
    // O_NONBLOCK is a file status flag read with F_GETFL, while close-on-exec is a descriptor flag
    // read with F_GETFD. Release must leave the first clear and the second set.
    EXPECT_EQ(::fcntl(descriptor, F_GETFL) & O_NONBLOCK, 0);
    EXPECT_NE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC, 0);
    ::close(descriptor);

    // A second object is needed because the first has given its descriptor away. The stream starts
    // at the first byte and is the caller's to close.
    ov::detail::RegularFile again(file.string());
    std::FILE* stream = again.release_stream();
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fgetc(stream), 1);
    std::fclose(stream);
    ov::detail::RegularFile missing((dir.path() / "missing").string());
    EXPECT_EQ(missing.release_stream(), nullptr);
}

} // namespace
