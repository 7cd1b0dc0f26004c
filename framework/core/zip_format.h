#pragma once
// The ZIP record layouts and the steps of reading them, over bytes already in
// memory (no file access). Every size and offset taken from the bytes is
// checked against the bytes actually present before it is used. Functions
// without state; any thread.

#include "core/resource.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ov::detail {

inline constexpr std::uint16_t zip_method_stored = 0;
inline constexpr std::uint16_t zip_method_deflated = 8;

inline constexpr std::uint64_t zip_end_record_size = 22;
inline constexpr std::uint64_t zip_local_header_size = 30;

// The fields of the end-of-central-directory record that the reader uses.
struct ZipEndRecord {
    std::uint16_t disk_entries = 0;
    std::uint16_t total_entries = 0;
    std::uint32_t directory_size = 0;
    std::uint32_t directory_offset = 0;
};

// How many bytes at the end of a file of `file_size` bytes may hold the end
// record: the record itself plus the largest comment.
std::uint64_t zip_end_search_length(std::uint64_t file_size);

// Finds the end record in `tail`, the last bytes of the file, trying its last
// possible position first and moving back one byte at a time.
std::optional<ZipEndRecord> find_zip_end_record(std::span<const std::uint8_t> tail);

// Reads `count` central-directory records from `directory`, which runs from the
// directory's start to the end of the file. False with the reason set.
bool parse_zip_central_directory(std::span<const std::uint8_t> directory, std::uint16_t count,
                                 std::vector<Archive::Entry>& entries);

// The distance from a local header's start to its entry's data, from the
// header's fixed 30 bytes; nothing when the signature does not match.
std::optional<std::uint64_t> zip_local_data_distance(std::span<const std::uint8_t, zip_local_header_size> header);

// Inflates the raw deflate stream `input` into exactly `size` bytes. False
// with "Unable to decompress ZIP entry" when the stream is corrupt, ends short,
// holds more, or claims more than deflate can expand `input` to.
bool inflate_zip_entry(std::span<const std::uint8_t> input, std::uint32_t size, std::vector<std::uint8_t>& out);

} // namespace ov::detail
