/*
 * Damages small ZIP archives in known places and checks that ov::Archive fails with the exact
 * message for each kind of damage. For every row of a table, the parameterised test writes a valid
 * three-entry archive, locates its records, lets the row's function change the bytes and writes
 * them back. The row then decides where the failure must appear: when the archive is opened, or
 * only when one entry is read. Two further tests cover paths that are not readable files, and an
 * archive whose file is cut, removed or replaced after it was opened.
 */
#include "core/error.h"
#include "core/resource.h"
#include "zip_fixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

namespace {

namespace fs = std::filesystem;
using ov_test::Bytes;
using ov_test::Method;
using ov_test::put16;
using ov_test::put32;
using ov_test::ZipLayout;

// Field offsets of the records being corrupted.
constexpr std::size_t end_disk_entries = 8;
// The end_ offsets count from the start of the end-of-directory record, which ZipLayout gives as
// end_record.
constexpr std::size_t end_total_entries = 10;
constexpr std::size_t end_directory_size = 12;
constexpr std::size_t end_directory_offset = 16;
// The record_ offsets count from the start of a central directory record, one of ZipLayout's
// records.
constexpr std::size_t record_method = 10;
constexpr std::size_t record_compressed = 20;
constexpr std::size_t record_uncompressed = 24;
constexpr std::size_t record_name_length = 28;
constexpr std::size_t record_local_offset = 42;
// The local_ offsets count from the start of an entry's local header, which local_of finds. The
// name and then the extra field follow its 30 fixed bytes.
constexpr std::size_t local_name_length = 26;
constexpr std::size_t local_extra_length = 28;
constexpr std::size_t local_header_size = 30;

constexpr const char* deflated_name = "a.txt";
constexpr std::size_t deflated_size = 20000;

// a.txt (deflated), b.bin (stored), c.txt (deflated).
void write_base(const fs::path& path) {
    // The order matters: the table's functions address these entries as records 0, 1 and 2. It
    // also holds both methods, so stored and deflated data can each be damaged.
    ov_test::write_python_zip(path, {{deflated_name, Method::deflated, ov_test::text_bytes(deflated_size)},
                                     {"b.bin", Method::stored, ov_test::random_bytes(500, 7)},
                                     {"c.txt", Method::deflated, ov_test::text_bytes(900)}});
}

// Follows the local-header offset stored in the given central directory record. It reads the bytes
// as they are now, so a function that overwrites that offset must not call this afterwards for the
// same record.
std::size_t local_of(const Bytes& b, const ZipLayout& z, std::size_t record) {
    return ov_test::le32(b, z.records.at(record) + record_local_offset);
}

// One way to damage the archive and the failure it must cause. The label becomes part of the
// test's name, so it has to be unique and made of letters, digits and underscores.
struct Corruption {
    const char* label;
    std::function<void(Bytes&, const ZipLayout&)> mutate;
    const char* entry; // null: `open` fails; otherwise `open` succeeds and reading this entry fails
    const char* message;
};

// The table is built on the first call and lives until the program ends, so it is complete
// whenever the test suite asks for it.
const std::vector<Corruption>& corruptions() {
    static const std::vector<Corruption> table = {
        {"ten_bytes", [](Bytes& b, const ZipLayout&) { b.resize(10); }, nullptr, "Invalid or empty ZIP archive"},
        {"last_byte_cut", [](Bytes& b, const ZipLayout&) { b.pop_back(); }, nullptr,
         "ZIP end-of-directory record not found"},
        {"cut_in_half", [](Bytes& b, const ZipLayout&) { b.resize(b.size() / 2); }, nullptr,
         "ZIP end-of-directory record not found"},
        {"split_archive", [](Bytes& b, const ZipLayout& z) { put16(b, z.end_record + end_disk_entries, 2); }, nullptr,
         "Invalid ZIP central directory"},
        {"directory_past_end",
         [](Bytes& b, const ZipLayout& z) { put32(b, z.end_record + end_directory_offset, b.size() + 1); }, nullptr,
         "Invalid ZIP central directory"},
        {"directory_offset_wraps",
         [](Bytes& b, const ZipLayout& z) { put32(b, z.end_record + end_directory_offset, 0xFFFFFFF0); }, nullptr,
         "Invalid ZIP central directory"},
        {"directory_size_past_end",
         [](Bytes& b, const ZipLayout& z) { put32(b, z.end_record + end_directory_size, 0xFFFFFFFF); }, nullptr,
         "Invalid ZIP central directory"},
        {"record_signature", [](Bytes& b, const ZipLayout& z) { b.at(z.records.at(1)) ^= 0xFF; }, nullptr,
         "Invalid ZIP central directory entry"},
        {"more_records_than_written",
         [](Bytes& b, const ZipLayout& z) {
             // Both counts go from 3 to 4 together. If they differed, the archive would be refused
             // earlier as split, as in split_archive, and the search for a fourth record would
             // never start.
             put16(b, z.end_record + end_disk_entries, 4);
             put16(b, z.end_record + end_total_entries, 4);
         },
         nullptr, "Invalid ZIP central directory entry"},
        {"under_46_bytes_left",
         [](Bytes& b, const ZipLayout& z) {
             // The directory now starts 10 bytes before the end of the file, too few for a
             // record's 46 fixed bytes. The size is set to 0 because the old one would reach past
             // the end and give the directory message instead of the entry one.
             put32(b, z.end_record + end_directory_offset, b.size() - 10);
             put32(b, z.end_record + end_directory_size, 0);
         },
         nullptr, "Invalid ZIP central directory entry"},
        {"name_past_end", [](Bytes& b, const ZipLayout& z) { put16(b, z.records.back() + record_name_length, 0xFFFF); },
         nullptr, "Truncated ZIP central directory entry"},

        {"local_offset_past_end",
         [](Bytes& b, const ZipLayout& z) { put32(b, z.records.at(0) + record_local_offset, 0xFFFFFFF0); },
         deflated_name, "Invalid ZIP local header"},
        {"local_header_cut_short",
         [](Bytes& b, const ZipLayout& z) {
             // Leaves 29 bytes from the offset to the end of the file, one fewer than a local
             // header needs.
             put32(b, z.records.at(0) + record_local_offset, b.size() - (local_header_size - 1));
         },
         deflated_name, "Invalid ZIP local header"},
        {"local_signature", [](Bytes& b, const ZipLayout& z) { b.at(local_of(b, z, 0)) ^= 0xFF; }, deflated_name,
         "Invalid ZIP local header"},
        {"local_name_past_end",
         [](Bytes& b, const ZipLayout& z) { put16(b, local_of(b, z, 2) + local_name_length, 0xFFFF); }, "c.txt",
         "Truncated ZIP entry"},
        {"compressed_size_past_end",
         [](Bytes& b, const ZipLayout& z) { put32(b, z.records.at(1) + record_compressed, 0xFFFFFFFF); }, "b.bin",
         "Truncated ZIP entry"},
        {"unknown_method", [](Bytes& b, const ZipLayout& z) { put16(b, z.records.at(0) + record_method, 12); },
         deflated_name, "Unsupported ZIP compression method"},
        {"claims_one_byte_more",
         [](Bytes& b, const ZipLayout& z) { put32(b, z.records.at(0) + record_uncompressed, deflated_size + 1); },
         deflated_name, "Unable to decompress ZIP entry"},
        {"claims_one_byte_less",
         [](Bytes& b, const ZipLayout& z) { put32(b, z.records.at(0) + record_uncompressed, deflated_size - 1); },
         deflated_name, "Unable to decompress ZIP entry"},
        {"claims_beyond_deflate_ratio",
         [](Bytes& b, const ZipLayout& z) { put32(b, z.records.at(0) + record_uncompressed, 0xFFFFFFFF); },
         deflated_name, "Unable to decompress ZIP entry"},
        {"stream_cut_short",
         [](Bytes& b, const ZipLayout& z) {
             // Half the compressed size still lies inside the file, so the bounds check passes and
             // the failure comes from the decompressor, which runs out of input before the stream
             // ends.
             const std::size_t record = z.records.at(0) + record_compressed;
             put32(b, record, ov_test::le32(b, record) / 2);
         },
         deflated_name, "Unable to decompress ZIP entry"},
        {"corrupt_stream",
         [](Bytes& b, const ZipLayout& z) {
             // The data starts after the fixed header, the name and the extra field: for a.txt
             // that is 30 + 5 plus the extra length. The lengths come from the local header, since
             // its extra field may differ from the central one. The lowest three bits of 0xFF mark
             // a final block of type 3.
             const std::size_t local = local_of(b, z, 0);
             b.at(local + local_header_size + ov_test::le16(b, local + local_name_length) +
                  ov_test::le16(b, local + local_extra_length)) = 0xFF; // block type 3 does not exist
         },
         deflated_name, "Unable to decompress ZIP entry"},
    };
    return table;
}

// Keeps the case names CTest sees short and stable.
void PrintTo(const Corruption& c, std::ostream* os) {
    *os << c.label;
}

class ArchiveCorruption : public ::testing::TestWithParam<Corruption> {};

TEST_P(ArchiveCorruption, FailsWithItsMessageAndNoCrash) {
    const Corruption& c = GetParam();
    ov_test::TempDir tmp;
    const fs::path path = tmp.path() / "corrupt.zip";
    write_base(path);
    Bytes bytes = ov_test::read_bytes(path);
    // The layout is worked out from the intact bytes before the function changes them, so its
    // positions stay right even where a signature or the end record is about to be destroyed.
    c.mutate(bytes, ov_test::zip_layout(bytes));
    ov_test::write_bytes(path, bytes);

    ov::Archive archive;
    // Clears any earlier message, so the one compared below must come from this archive.
    ov::clear_error();
    if (!c.entry) {
        EXPECT_FALSE(archive.open(path.string()));
        EXPECT_EQ(ov::last_error(), c.message);
        EXPECT_TRUE(archive.entries().empty());
        return;
    }
    // Opening must succeed here: damage to a local header, a size, a method or a stream is found
    // only when that entry is read.
    ASSERT_TRUE(archive.open(path.string())) << ov::last_error();
    EXPECT_TRUE(archive.read(c.entry).empty());
    EXPECT_EQ(ov::last_error(), c.message);
    EXPECT_TRUE(archive.contains(c.entry)); // a failed read leaves the archive as it was
}

INSTANTIATE_TEST_SUITE_P(Table, ArchiveCorruption, ::testing::ValuesIn(corruptions()),
                         [](const auto& info) { return std::string(info.param.label); });

std::string unreadable(const fs::path& path) {
    return "Unable to read '" + path.string() + "' (missing, unreadable or empty; check the working directory)";
}

TEST(ArchiveOpen, RefusesWhatIsNotAReadableFile) {
    ov_test::TempDir tmp;
    const fs::path empty = tmp.path() / "empty.zip";
    ov_test::write_bytes(empty, {});
    const fs::path fifo = tmp.path() / "fifo.zip";
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so an
    // archive that did not check the file type first would hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    // A directory opens like a file on Linux and claims a size of 2^63-1.
    for (const fs::path& path : {tmp.path() / "missing.zip", tmp.path(), empty, fifo}) {
        ov::Archive archive;
        EXPECT_FALSE(archive.open(path.string()));
        // The error is not cleared between paths, but each message holds its own path, so one left
        // by the previous path cannot match.
        EXPECT_EQ(ov::last_error(), unreadable(path));
    }
}

TEST(ArchiveRead, FileChangedAfterOpen) {
    ov_test::TempDir tmp;
    const fs::path path = tmp.path() / "base.zip";
    write_base(path);
    ov::Archive archive;
    ASSERT_TRUE(archive.open(path.string()));

    // Cut before the last entry's data: earlier entries still read.
    const Bytes bytes = ov_test::read_bytes(path);
    const ZipLayout layout = ov_test::zip_layout(bytes);
    // Keeps c.txt's whole local header and two bytes of its five-byte name, so the header check
    // passes and the cut is reported as a truncated entry. The central directory is cut off too,
    // so the reads below depend on the entries kept since open.
    ov_test::write_bytes(path,
                         Bytes(bytes.begin(), bytes.begin() + local_of(bytes, layout, 2) + local_header_size + 2));
    EXPECT_EQ(archive.read("b.bin"), ov_test::random_bytes(500, 7));
    EXPECT_TRUE(archive.read("c.txt").empty());
    EXPECT_EQ(ov::last_error(), "Truncated ZIP entry");

    // With the file gone there is no local header to read, so the message is the one for a bad
    // header. The folder that then takes its place must give the same result.
    fs::remove(path);
    EXPECT_TRUE(archive.read(deflated_name).empty());
    EXPECT_EQ(ov::last_error(), "Invalid ZIP local header");

    fs::create_directory(path);
    EXPECT_TRUE(archive.read(deflated_name).empty());
    EXPECT_EQ(ov::last_error(), "Invalid ZIP local header");
}

} // namespace
