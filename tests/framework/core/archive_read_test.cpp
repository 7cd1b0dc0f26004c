/*
 * Writes ZIP archives with Python's zipfile and the zip tool, then checks that ov::Archive lists
 * the same names and returns the same bytes. The entry lists are both the writers' input and the
 * expected result, so one table drives both sides. A separate test inspects the raw records, so
 * that a fixture losing its awkward case fails there instead of weakening the read tests
 * unnoticed. Further tests cover lookup misses, the comment limit, a patched size field, reopening
 * and concurrent reads. Most checks of the last error plant a marker first or read a missing name,
 * so the expected text has a known source.
 */
#include "core/error.h"
#include "core/resource.h"
#include "zip_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using ov_test::Bytes;
using ov_test::FixtureEntry;
using ov_test::Method;

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

constexpr std::size_t inflate_chunk = 256 * 1024; // the reader's output step

// Entries every writer can produce: stored and deflated data, empty files,
// a directory, and entries that inflate over several output steps.
std::vector<FixtureEntry> common_entries() {
    // With a step of 262144 bytes, several_steps.txt holds 786449 bytes and ends 17 bytes into a
    // fourth step, while whole_steps.bin holds 524288 and ends exactly on a step boundary. The
    // order matters too: the fixture test looks up records by position, 1 for deflated.txt and 5
    // for empty_deflated.
    return {
        {"stored.bin", Method::stored, ov_test::random_bytes(10000, 1)},
        {"deflated.txt", Method::deflated, ov_test::text_bytes(50000)},
        {"several_steps.txt", Method::deflated, ov_test::text_bytes(3 * inflate_chunk + 17)},
        {"whole_steps.bin", Method::deflated, ov_test::random_bytes(2 * inflate_chunk, 2)},
        {"empty_stored", Method::stored, {}},
        {"empty_deflated", Method::deflated, {}},
        {"dir/", Method::directory, {}},
        {"dir/nested.txt", Method::deflated, ov_test::text_bytes(300)},
    };
}

// Appends to the common list, so its positions stay valid. long_extra.txt has to remain last,
// because the fixture test reaches it as the final record.
std::vector<FixtureEntry> python_entries() {
    auto entries = common_entries();
    entries.push_back({"dup.txt", Method::stored, text("first")});
    entries.push_back({"dup.txt", Method::deflated, text("second")});
    // Header and data of a small entry come in one read unless a long extra field is in the way.
    entries.push_back({"long_extra.txt", Method::deflated, text("behind a long extra field"), 300});
    return entries;
}

// Keeps order and duplicates, so comparing with it also requires entries() to list dup.txt twice.
std::vector<std::string> names_of(const std::vector<FixtureEntry>& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    return names;
}

// Reads every entry and compares it; the first of two equal names wins. A
// success never touches the last error.
void expect_contents(const ov::Archive& archive, const std::vector<FixtureEntry>& entries) {
    ov::detail::set_error("untouched");
    std::vector<std::string> seen;
    for (const auto& e : entries) {
        // Without this skip the second dup.txt would be compared with the bytes of the first, and
        // "second" would never match "first".
        if (std::find(seen.begin(), seen.end(), e.name) != seen.end()) continue;
        seen.push_back(e.name);
        EXPECT_TRUE(archive.contains(e.name)) << e.name;
        EXPECT_EQ(archive.read(e.name), e.bytes) << e.name;
    }
    EXPECT_EQ(ov::last_error(), "untouched");
}

// When python is true, zip_options and streamed are ignored and the longer entry list is used.
struct Writer {
    const char* label;
    bool python;
    const char* zip_options;
    bool streamed;
};

// Keeps the case names CTest sees short and stable.
void PrintTo(const Writer& c, std::ostream* os) {
    *os << c.label;
}

class ArchiveWriters : public ::testing::TestWithParam<Writer> {};

TEST_P(ArchiveWriters, EveryEntryReadsBackExactly) {
    const Writer& w = GetParam();
    ov_test::TempDir tmp;
    const auto path = tmp.path() / "fixture.zip";
    const auto entries = w.python ? python_entries() : common_entries();
    if (w.python) {
        ov_test::write_python_zip(path, entries);
    } else {
        // The options may override the method an entry asks for, as -0 stores everything. That
        // does no harm here, since only names and contents are compared afterwards.
        ov_test::write_info_zip(path, tmp.path() / "src", entries, w.zip_options, w.streamed);
    }

    ov::Archive archive;
    ov::detail::set_error("untouched");
    ASSERT_TRUE(archive.open(path.string())) << ov::last_error();
    EXPECT_EQ(ov::last_error(), "untouched");
    EXPECT_EQ(archive.entries(), names_of(entries));
    expect_contents(archive, entries);
}

// The label becomes part of the test name, so each one must be unique and free of spaces and
// punctuation other than underscores.
INSTANTIATE_TEST_SUITE_P(Writers, ArchiveWriters,
                         ::testing::Values(Writer{"python_zipfile", true, "", false},
                                           Writer{"zip_deflate", false, "-9", false},
                                           Writer{"zip_store", false, "-0", false},
                                           Writer{"zip_streamed", false, "", true}),
                         [](const auto& info) { return std::string(info.param.label); });

// The fixtures above are only worth something if they hold the awkward cases;
// this pins those down in the raw bytes.
TEST(ArchiveFixtures, HoldTheCasesTheReaderMustHandle) {
    ov_test::TempDir tmp;
    const auto python = tmp.path() / "python.zip";
    const auto plain = tmp.path() / "plain.zip";
    const auto streamed = tmp.path() / "streamed.zip";
    ov_test::write_python_zip(python, python_entries());
    ov_test::write_info_zip(plain, tmp.path() / "a", common_entries(), "", false);
    ov_test::write_info_zip(streamed, tmp.path() / "b", common_entries(), "", true);

    const Bytes p = ov_test::read_bytes(python);
    const auto py = ov_test::zip_layout(p);
    // Offsets from here on follow the ZIP layout. In a central record, 10 is the method, 20 the
    // compressed size, 30 the extra length and 42 the position of the local header; in a local
    // header, 6 is the flags, 18 the compressed size and 28 the extra length.
    const std::size_t empty_deflated = py.records.at(5);
    EXPECT_EQ(ov_test::le16(p, empty_deflated + 10), 8u); // deflated ...
    EXPECT_EQ(ov_test::le32(p, empty_deflated + 20), 2u); // ... into the two-byte empty stream
    const std::size_t long_extra_local = ov_test::le32(p, py.records.back() + 42);
    EXPECT_EQ(ov_test::le16(p, long_extra_local + 28), 300u);

    const Bytes z = ov_test::read_bytes(plain);
    bool longer_local_extra = false;
    for (std::size_t record : ov_test::zip_layout(z).records) {
        const std::size_t local = ov_test::le32(z, record + 42);
        // The data begins after the local header's own extra field. A reader that took the length
        // from the central record would start too early on such an entry, so at least one must
        // exist.
        longer_local_extra |= ov_test::le16(z, local + 28) > ov_test::le16(z, record + 30);
    }
    EXPECT_TRUE(longer_local_extra);

    const Bytes s = ov_test::read_bytes(streamed);
    const std::size_t first_local = ov_test::le32(s, ov_test::zip_layout(s).records.at(1) + 42);
    EXPECT_NE(ov_test::le16(s, first_local + 6) & 0x8, 0u); // data descriptor follows
    EXPECT_EQ(ov_test::le32(s, first_local + 18), 0u);      // local compressed size left 0
}

TEST(Archive, EndRecordOnlyIsAnEmptyArchive) {
    ov_test::TempDir tmp;
    const auto path = tmp.path() / "empty.zip";
    ov_test::write_python_zip(path, {});
    // 22 bytes is the fixed part of the end record, so the file holds no entries and no comment.
    ASSERT_EQ(std::filesystem::file_size(path), 22u);

    ov::Archive archive;
    ASSERT_TRUE(archive.open(path.string()));
    EXPECT_TRUE(archive.entries().empty());
    EXPECT_FALSE(archive.contains("a"));
    EXPECT_TRUE(archive.read("a").empty());
    EXPECT_EQ(ov::last_error(), "ZIP entry not found: a");
}

TEST(Archive, NamesMatchByteForByte) {
    ov_test::TempDir tmp;
    const auto path = tmp.path() / "names.zip";
    ov_test::write_python_zip(path, python_entries());
    ov::Archive archive;
    ASSERT_TRUE(archive.open(path.string()));
    // Apart from the empty string, each name is a near miss of a real entry: other case,
    // backslash, missing final slash, leading slash, trailing space.
    for (const char* name : {"STORED.BIN", "dir\\nested.txt", "dir", "/dir/nested.txt", "stored.bin ", ""}) {
        EXPECT_FALSE(archive.contains(name)) << name;
        EXPECT_TRUE(archive.read(name).empty()) << name;
        EXPECT_EQ(ov::last_error(), std::string("ZIP entry not found: ") + name);
    }
}

TEST(Archive, LargestCommentIsFound) {
    ov_test::TempDir tmp;
    const auto path = tmp.path() / "comment.zip";
    // 65535 is the most the 16-bit comment length can express, which puts the end record 22 +
    // 65535 = 65557 bytes before the end of the file.
    ov_test::write_python_zip(path, {{"a.txt", Method::deflated, text("hello")}}, 65535);
    ov::Archive archive;
    ASSERT_TRUE(archive.open(path.string())) << ov::last_error();
    EXPECT_EQ(archive.read("a.txt"), text("hello"));

    // One byte more puts the end record out of the searched range.
    Bytes bytes = ov_test::read_bytes(path);
    bytes.push_back('c');
    ov_test::write_bytes(path, bytes);
    EXPECT_FALSE(archive.open(path.string()));
    EXPECT_EQ(ov::last_error(), "ZIP end-of-directory record not found");
}

// A stored entry's bytes are its compressed-size bytes, whatever the recorded
// uncompressed size says; only inflation checks that size.
TEST(Archive, StoredEntriesIgnoreTheirUncompressedSize) {
    constexpr std::size_t record_uncompressed = 24;
    const Bytes payload = ov_test::random_bytes(300, 11);
    // The payload is 300 bytes, so these claim nothing, one too few, one too many and the largest
    // 32-bit value. Only the central record is patched; its compressed size still says 300.
    for (const std::uint32_t claimed : {0u, 299u, 301u, 0xFFFFFFFFu}) {
        ov_test::TempDir tmp;
        const auto path = tmp.path() / "stored.zip";
        ov_test::write_python_zip(path, {{"s.bin", Method::stored, payload}});
        Bytes bytes = ov_test::read_bytes(path);
        ov_test::put32(bytes, ov_test::zip_layout(bytes).records.at(0) + record_uncompressed, claimed);
        ov_test::write_bytes(path, bytes);

        ov::Archive archive;
        ASSERT_TRUE(archive.open(path.string())) << ov::last_error();
        ov::detail::set_error("untouched");
        EXPECT_EQ(archive.read("s.bin"), payload) << claimed;
        EXPECT_EQ(ov::last_error(), "untouched") << claimed;
    }
}

TEST(Archive, FailedOpenLeavesTheArchiveEmptyAndCloseEmptiesIt) {
    ov_test::TempDir tmp;
    const auto path = tmp.path() / "a.zip";
    ov_test::write_python_zip(path, {{"a.txt", Method::stored, text("a")}});
    ov::Archive archive;
    ASSERT_TRUE(archive.open(path.string()));
    ASSERT_TRUE(archive.contains("a.txt"));

    // Opening over an archive that is already open must drop the old entries even when the new
    // file cannot be opened.
    EXPECT_FALSE(archive.open((tmp.path() / "missing.zip").string()));
    EXPECT_FALSE(archive.contains("a.txt"));
    EXPECT_TRUE(archive.entries().empty());
    EXPECT_TRUE(archive.read("a.txt").empty());
    // This message comes from the read just above, which replaced whatever the failed open had
    // reported.
    EXPECT_EQ(ov::last_error(), "ZIP entry not found: a.txt");

    ASSERT_TRUE(archive.open(path.string()));
    archive.close();
    EXPECT_FALSE(archive.contains("a.txt"));
    EXPECT_TRUE(archive.entries().empty());
}

TEST(Archive, ThreadsReadOneArchiveAtOnce) {
    ov_test::TempDir tmp;
    const auto path = tmp.path() / "shared.zip";
    const auto entries = common_entries();
    ov_test::write_python_zip(path, entries);
    ov::Archive archive;
    ASSERT_TRUE(archive.open(path.string()));

    constexpr int thread_count = 4;
    constexpr int rounds = 3;
    // One slot per thread, so the counts need no lock. The elements must stay separate objects; a
    // vector<bool> would pack them together and make the writes race.
    std::vector<int> mismatches(thread_count, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
        // t is captured by value because the loop changes it while earlier threads are still
        // running.
        threads.emplace_back([&, t] {
            for (int r = 0; r < rounds; ++r)
                for (const auto& e : entries) mismatches[t] += archive.read(e.name) != e.bytes;
        });
    }
    // The counts may only be read after every thread has been joined, and the vectors the threads
    // refer to must outlive them.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, std::vector<int>(thread_count, 0));
}

} // namespace
