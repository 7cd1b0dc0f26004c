#pragma once
// ZIP archives for the archive tests, written at test time by Python's
// zipfile module and by Info-ZIP's zip command from payloads made here, plus
// byte-level helpers for corrupting them.

#include "scratch_files.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ov_test {

// Deterministic pseudo-random bytes (incompressible) and repeating text (compressible).
Bytes random_bytes(std::size_t size, std::uint32_t seed);
Bytes text_bytes(std::size_t size);

enum class Method { stored, deflated, directory };

struct FixtureEntry {
    std::string name;
    Method method;
    Bytes bytes;                  // empty for a directory
    std::size_t extra_length = 0; // an extra field of this size (Python's writer only)
};

// Writes `entries` in order with Python's zipfile into `archive`, with an
// archive comment of `comment_length` bytes. Fails the test on error.
void write_python_zip(const std::filesystem::path& archive, const std::vector<FixtureEntry>& entries,
                      std::size_t comment_length = 0);

// Every entry of `archive` in central-directory order, as Python's zipfile
// reads it: its name bytes, stored, deflated or a directory (other methods
// fail the test), and a file's bytes, which zipfile checks against their
// CRC-32. The bytes pass through files under `scratch`.
std::vector<FixtureEntry> read_python_zip(const std::filesystem::path& archive, const std::filesystem::path& scratch);

// Packs the files and folders of `entries` (written below `scratch`) with the
// zip command: `options` selects e.g. "-0" (store only); `streamed` writes to a
// pipe, which makes zip use data descriptors and zero local sizes.
void write_info_zip(const std::filesystem::path& archive, const std::filesystem::path& scratch,
                    const std::vector<FixtureEntry>& entries, const std::string& options, bool streamed);

// Little-endian fields of raw archive bytes.
std::uint32_t le16(const Bytes& b, std::size_t at);
std::uint32_t le32(const Bytes& b, std::size_t at);
void put16(Bytes& b, std::size_t at, std::uint32_t value);
void put32(Bytes& b, std::size_t at, std::uint32_t value);

// Where the records of an archive without a comment lie.
struct ZipLayout {
    std::size_t end_record;           // offset of the end-of-central-directory record
    std::size_t directory;            // offset of the first central-directory record
    std::vector<std::size_t> records; // every central-directory record, in order
};
ZipLayout zip_layout(const Bytes& archive);

} // namespace ov_test
