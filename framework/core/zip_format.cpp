/*
 * Takes a reader from the end of a ZIP file to an entry's inflated bytes. The search length says
 * how much of the tail to load, the end record found there locates the central directory, and
 * parsing that yields the entries. An entry's local header then gives the distance to its data,
 * which inflate_zip_entry expands if it is deflated. The two functions returning bool report
 * through fail and leave their output vector empty on failure; the optional ones set no message.
 */
#include "core/zip_format.h"

#include "core/error.h"
#include "core/byte_order.h"

#include <zlib.h>

#include <algorithm>
#include <new>

namespace ov::detail {
namespace {

constexpr std::uint32_t end_record_signature = 0x06054B50;
constexpr std::uint32_t directory_record_signature = 0x02014B50;
constexpr std::uint32_t local_header_signature = 0x04034B50;

constexpr std::uint64_t max_comment_length = 65535;
constexpr std::uint64_t directory_record_size = 46;

// Field offsets inside the records.
constexpr std::size_t end_disk_entries = 8;
constexpr std::size_t end_total_entries = 10;
constexpr std::size_t end_directory_size = 12;
constexpr std::size_t end_directory_offset = 16;
constexpr std::size_t record_method = 10;
constexpr std::size_t record_compressed_size = 20;
constexpr std::size_t record_uncompressed_size = 24;
constexpr std::size_t record_name_length = 28;
constexpr std::size_t record_extra_length = 30;
constexpr std::size_t record_comment_length = 32;
constexpr std::size_t record_local_offset = 42;
constexpr std::size_t local_name_length = 26;
constexpr std::size_t local_extra_length = 28;

// Deflate spends at least two bits on a 258-byte match and one on a literal,
// so no stream inflates to more than 1032 bytes per input byte.
constexpr std::uint64_t deflate_max_ratio = 1032;
// Output grows by this much per inflate call, so a false size claim commits
// no more memory than the stream really produces.
constexpr std::size_t inflate_chunk = 256 * 1024;
// A negative window size tells zlib to expect bare deflate data, without the zlib header and
// checksum that ZIP entries lack.
constexpr int raw_deflate_window_bits = -MAX_WBITS;

constexpr const char* decompress_failed = "Unable to decompress ZIP entry";

} // namespace

std::uint64_t zip_end_search_length(std::uint64_t file_size) {
    // At most 22 + 65535 = 65557 bytes; a shorter file is searched whole.
    return std::min(file_size, zip_end_record_size + max_comment_length);
}

std::optional<ZipEndRecord> find_zip_end_record(std::span<const std::uint8_t> tail) {
    if (tail.size() < zip_end_record_size) return std::nullopt;
    // The + 1 offsets the decrement inside the condition: a 22-byte tail starts at 1 and tests
    // only position 0. Comparing before decrementing lets the unsigned index stop after 0.
    for (std::size_t at = tail.size() - zip_end_record_size + 1; at-- > 0;) {
        const std::uint8_t* record = tail.data() + at;
        if (load_le32(record) != end_record_signature) continue;
        return ZipEndRecord{load_le16(record + end_disk_entries), load_le16(record + end_total_entries),
                            load_le32(record + end_directory_size), load_le32(record + end_directory_offset)};
    }
    return std::nullopt;
}

bool parse_zip_central_directory(std::span<const std::uint8_t> directory, std::uint16_t count,
                                 std::vector<Archive::Entry>& entries) {
    entries.reserve(count);
    std::uint64_t at = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        // Cannot wrap, because at advances only by record sizes already checked against the bytes
        // left.
        const std::uint64_t left = directory.size() - at;
        const std::uint8_t* record = directory.data() + at;
        // The length test comes first so that the signature and the fixed fields are read only
        // when all 46 bytes are present.
        if (left < directory_record_size || load_le32(record) != directory_record_signature) {
            entries.clear();
            return fail("Invalid ZIP central directory entry");
        }
        const std::uint64_t name_length = load_le16(record + record_name_length);
        // Summed in 64 bits, three lengths of up to 65535 cannot overflow.
        const std::uint64_t record_size = directory_record_size + name_length +
                                          load_le16(record + record_extra_length) +
                                          load_le16(record + record_comment_length);
        if (left < record_size) {
            entries.clear();
            return fail("Truncated ZIP central directory entry");
        }
        const auto* name = reinterpret_cast<const char*>(record + directory_record_size);
        entries.push_back({std::string(name, name_length), load_le16(record + record_method),
                           load_le32(record + record_compressed_size), load_le32(record + record_uncompressed_size),
                           load_le32(record + record_local_offset)});
        at += record_size;
    }
    return true;
}

std::optional<std::uint64_t> zip_local_data_distance(std::span<const std::uint8_t, zip_local_header_size> header) {
    if (load_le32(header.data()) != local_header_signature) return std::nullopt;
    // Uses the local header's own lengths, since its extra field may differ in size from the one
    // in the central directory. A name of 8 bytes and no extra field give 30 + 8 = 38.
    return zip_local_header_size + load_le16(header.data() + local_name_length) +
           load_le16(header.data() + local_extra_length);
}

bool inflate_zip_entry(std::span<const std::uint8_t> input, std::uint32_t size, std::vector<std::uint8_t>& out) {
    out.clear();
    // Ten input bytes can justify a size of at most 10320; a larger claim fails before any memory
    // is reserved.
    if (size > input.size() * deflate_max_ratio) return fail(decompress_failed);
    try {
        out.reserve(size);
    } catch (const std::bad_alloc&) {
        return fail(decompress_failed);
    }

    z_stream stream{};
    // From here on the function must reach inflateEnd to free zlib's state, so the loop has no
    // early return.
    if (inflateInit2(&stream, raw_deflate_window_bits) != Z_OK) return fail(decompress_failed);
    stream.next_in = const_cast<Bytef*>(input.data()); // zlib's input pointer is not const
    stream.avail_in = static_cast<uInt>(input.size()); // a 32-bit compressed size always fits
    Bytef no_room = 0;                                 // zlib refuses a null output pointer, even for zero bytes
    int status = Z_OK;
    // Z_OK means progress with more to do. A stream that stops short or still has output once size
    // is reached gives Z_BUF_ERROR, which ends the loop. When each call fills its room, a size of
    // 600000 takes chunks of 262144, 262144 and 75712.
    while (status == Z_OK) {
        const std::size_t produced = out.size();
        const std::size_t room = std::min<std::size_t>(inflate_chunk, size - produced);
        out.resize(produced + room); // within the reserved capacity: never reallocates
        stream.next_out = room > 0 ? out.data() + produced : &no_room;
        stream.avail_out = static_cast<uInt>(room);
        // Finishing on the last chunk lets zlib skip its sliding window for
        // entries that fit in one call.
        status = inflate(&stream, produced + room == size ? Z_FINISH : Z_NO_FLUSH);
        // Drops the part of the chunk zlib did not fill, so the next pass appends directly after
        // the real output.
        out.resize(produced + room - stream.avail_out);
    }
    inflateEnd(&stream);
    // Both tests are needed: a stream may end properly yet yield fewer bytes than size, or fill
    // size without having ended.
    if (status != Z_STREAM_END || stream.total_out != size) {
        out.clear();
        return fail(decompress_failed);
    }
    return true;
}

} // namespace ov::detail
