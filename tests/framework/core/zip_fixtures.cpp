/*
 * Builds ZIP archives with outside tools, reads them back, and finds and edits their raw fields.
 * Both Python helpers write a script to disk and run it through the shell; the payloads, the
 * manifest and the results pass through files, so the C++ side handles no ZIP compression itself.
 * The reader's listing and its payload files are matched by entry position, which must stay in
 * step on both sides. The byte helpers at the end work on an archive already loaded into memory,
 * and the layout function uses them to walk the central directory.
 */
#include "zip_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>

namespace ov_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t end_record_signature = 0x06054B50;
// The fixed part of the end record. The record has this exact size when the archive comment is
// empty, which zip_layout relies on.
constexpr std::size_t end_record_size = 22;
// The fixed part of a directory record; the name, extra field and comment follow it with lengths
// of their own.
constexpr std::size_t directory_record_size = 46;

// Reads "method<TAB>name<TAB>source<TAB>extra length" lines; duplicates are
// wanted, so their warning is silenced. An extra field is one unknown record
// (id 0xCAFE), which the writer puts in both headers.
constexpr const char* python_writer = R"(
import sys, warnings, zipfile
warnings.simplefilter("ignore")
archive, manifest, comment = sys.argv[1], sys.argv[2], int(sys.argv[3])
methods = {"stored": zipfile.ZIP_STORED, "deflated": zipfile.ZIP_DEFLATED}
with zipfile.ZipFile(archive, "w") as z:
    for line in open(manifest, encoding="utf-8").read().splitlines():
        method, name, source, extra = line.split("\t")
        if method == "directory":
            z.mkdir(name)
            continue
        info = zipfile.ZipInfo(name, (2024, 1, 1, 0, 0, 0))
        if int(extra):
            info.extra = b"\xfe\xca" + (int(extra) - 4).to_bytes(2, "little") + b"x" * (int(extra) - 4)
        z.writestr(info, open(source, "rb").read(), compress_type=methods[method])
    z.comment = b"c" * comment
)";

// Writes each entry's kind ('s' stored, 'd' deflated, 'D' directory, '?'
// another method) and raw name bytes, NUL-terminated, to "entries", and a
// file entry's bytes to a file named by its position.
constexpr const char* python_reader = R"(
import sys, zipfile
archive, out = sys.argv[1], sys.argv[2]
kinds = {zipfile.ZIP_STORED: b"s", zipfile.ZIP_DEFLATED: b"d"}
with zipfile.ZipFile(archive) as z, open(out + "/entries", "wb") as entries:
    for i, info in enumerate(z.infolist()):
        kind = b"D" if info.is_dir() else kinds.get(info.compress_type, b"?")
        name = info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")
        entries.write(kind + name + b"\0")
        if kind in (b"s", b"d"):
            open(out + "/" + str(i), "wb").write(z.read(info))
)";

// A failed ASSERT returns from this function alone, so the caller carries on after a failed
// command and may report further failures. ASSERT also needs the void return type.
void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Single quotes keep spaces and dollar signs literal in the shell. The path itself must hold no
// single quote, since that would end the quoting.
std::string shell_quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

} // namespace

// The standard fixes the output sequence of mt19937, so a size and seed give the same bytes on any
// platform. The cast keeps the low 8 bits of each draw.
Bytes random_bytes(std::size_t size, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out(size);
    for (auto& b : out) b = static_cast<std::uint8_t>(rng());
    return out;
}

Bytes text_bytes(std::size_t size) {
    static const std::string line = "The quick brown fox jumps over the lazy dog 0123456789.\n";
    Bytes out(size);
    // The i / 997 term skips one character after every 997 bytes, so the text is not strictly
    // periodic. The line has 56 characters: i = 996 gives index 44, '0', and i = 997 gives 998 %
    // 56 = 46, '2'.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(line[(i + i / 997) % line.size()]);
    return out;
}

// The manifest is split at tabs and line ends, so entry names must hold neither. An extra length
// is 0 or at least 4, because the record's own id and size take 4 bytes: 10 gives 6 bytes of
// filler.
void write_python_zip(const fs::path& archive, const std::vector<FixtureEntry>& entries, std::size_t comment_length) {
    const fs::path work = archive.parent_path() / (archive.filename().string() + ".src");
    std::string manifest;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FixtureEntry& e = entries[i];
        // Payload files are named by position, so entries with the same name do not overwrite one
        // another's bytes.
        const fs::path source = work / std::to_string(i);
        write_bytes(source, e.bytes);
        const char* method = e.method == Method::stored     ? "stored"
                             : e.method == Method::deflated ? "deflated"
                                                            : "directory";
        manifest +=
            std::string(method) + "\t" + e.name + "\t" + source.string() + "\t" + std::to_string(e.extra_length) + "\n";
    }
    write_bytes(work / "manifest", Bytes(manifest.begin(), manifest.end()));
    write_bytes(work / "writer.py",
                Bytes(python_writer, python_writer + std::char_traits<char>::length(python_writer)));
    run("python3 " + shell_quoted(work / "writer.py") + " " + shell_quoted(archive) + " " +
        shell_quoted(work / "manifest") + " " + std::to_string(comment_length));
}

std::vector<FixtureEntry> read_python_zip(const fs::path& archive, const fs::path& scratch) {
    fs::create_directories(scratch);
    write_bytes(scratch / "reader.py",
                Bytes(python_reader, python_reader + std::char_traits<char>::length(python_reader)));
    run("python3 " + shell_quoted(scratch / "reader.py") + " " + shell_quoted(archive) + " " + shell_quoted(scratch));
    const Bytes listing = read_bytes(scratch / "entries");
    std::vector<FixtureEntry> entries;
    // A record is one kind byte, the name and a NUL, such as "sa.txt" and its terminator. An empty
    // record or a missing terminator means the listing is broken, and the result is then an empty
    // vector with a test failure.
    for (auto at = listing.begin(); at != listing.end();) {
        const auto end = std::find(at, listing.end(), std::uint8_t{0});
        if (at == end || end == listing.end()) {
            ADD_FAILURE() << "unreadable entry list of " << archive;
            return {};
        }
        const char kind = static_cast<char>(*at);
        EXPECT_NE(kind, '?') << archive << ": an entry of a method the test does not expect";
        FixtureEntry entry{std::string(at + 1, end), kind == 's' ? Method::stored : Method::deflated, {}};
        if (kind == 'D') {
            entry.method = Method::directory;
        } else {
            // The number of entries parsed so far equals the index the script used for this file,
            // because one entry is pushed per record. The read must therefore come before
            // push_back.
            entry.bytes = read_bytes(scratch / std::to_string(entries.size()));
        }
        entries.push_back(std::move(entry));
        at = end + 1;
    }
    return entries;
}

// The command changes into the scratch folder first, so entries get names relative to it. The
// archive path is resolved after that step and should be absolute.
void write_info_zip(const fs::path& archive, const fs::path& scratch, const std::vector<FixtureEntry>& entries,
                    const std::string& options, bool streamed) {
    std::string names;
    for (const FixtureEntry& e : entries) {
        if (e.method == Method::directory) {
            fs::create_directories(scratch / e.name);
        } else {
            write_bytes(scratch / e.name, e.bytes);
        }
        names += " " + shell_quoted(e.name);
    }
    // -D would drop the directory entries; -X would drop the extra fields whose
    // local form is longer than the central one, which the reader must handle.
    const std::string zip = "cd " + shell_quoted(scratch) + " && zip -q " + options;
    // The archive name "-" sends the ZIP to standard output, and cat turns that into a pipe, where
    // zip cannot seek back to fill in local headers.
    run(streamed ? zip + " -" + names + " | cat > " + shell_quoted(archive)
                 : zip + " " + shell_quoted(archive) + names);
}

// Bytes 34 12 (hex) give 0x1234. The checked access at() throws std::out_of_range for an offset
// past the end.
std::uint32_t le16(const Bytes& b, std::size_t at) {
    return b.at(at) | b.at(at + 1) << 8;
}
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return le16(b, at) | le16(b, at + 2) << 16;
}
// Stores the low 16 bits and drops higher ones, which is why put32 shifts its upper half down
// first.
void put16(Bytes& b, std::size_t at, std::uint32_t value) {
    b.at(at) = static_cast<std::uint8_t>(value);
    b.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t value) {
    put16(b, at, value & 0xFFFF);
    put16(b, at + 2, value >> 16);
}

// Expects the end record in the last 22 bytes. For a shorter buffer the subtraction wraps round
// and the checked reads in le32 throw.
ZipLayout zip_layout(const Bytes& archive) {
    ZipLayout layout{};
    layout.end_record = archive.size() - end_record_size;
    if (le32(archive, layout.end_record) != end_record_signature) throw std::runtime_error("archive has a comment");
    layout.directory = le32(archive, layout.end_record + 16);
    std::size_t at = layout.directory;
    for (std::uint32_t i = 0; i < le16(archive, layout.end_record + 10); ++i) {
        layout.records.push_back(at);
        // Steps over the name, extra field and comment, whose lengths sit at 28, 30 and 32. A
        // 5-byte name with nothing else puts the next record 46 + 5 = 51 bytes on.
        at += directory_record_size + le16(archive, at + 28) + le16(archive, at + 30) + le16(archive, at + 32);
    }
    return layout;
}

} // namespace ov_test
