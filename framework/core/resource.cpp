/*
 * Indexes the central directory of a ZIP archive and extracts single entries from the file on
 * demand. Opening finds the end record in the file's tail, parses the directory it points to, and
 * fills the members only after those steps have succeeded. Reading looks the name up in the sorted
 * index, reaches the entry's bytes through its local header, then copies or inflates them. Offsets
 * and lengths taken from the archive are compared with the file's actual size before they are
 * used.
 */
#include "core/resource.h"

#include "core/error.h"
#include "core/regular_file.h"
#include "core/zip_format.h"

#include <algorithm>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <span>

namespace ov {
namespace {

std::string unreadable_message(const std::string& path) {
    return "Unable to read '" + path + "' (missing, unreadable or empty; check the working directory)";
}

// Room left for the local extra field when guessing how much to read: most
// writers' local extra fields fit, so header and data come in one read.
constexpr std::uint64_t local_extra_allowance = 64;

// An entry's bytes as stored, inside a buffer that may also hold its local header.
struct StoredBytes {
    // Owns the memory that `bytes` points into. Moving the struct keeps the span valid, because
    // the heap block itself stays where it is.
    std::unique_ptr<std::uint8_t[]> buffer;
    std::span<const std::uint8_t> bytes;
};

// The local header is read for its own name and extra lengths, which may
// differ from the central directory's.
std::optional<StoredBytes> read_stored_bytes(const detail::RegularFile& file, const Archive::Entry& entry) {
    const std::uint64_t size = file.size();
    const std::uint64_t header_at = entry.local_header_offset;
    // The order matters: once header_at is known not to exceed size, the unsigned subtraction
    // cannot wrap. Passing also means that the guess below covers at least a whole fixed header.
    if (header_at > size || size - header_at < detail::zip_local_header_size)
        return detail::fail("Invalid ZIP local header", std::optional<StoredBytes>());
    // With a 10-byte name and 1000 compressed bytes this asks for 30 + 10 + 64 + 1000 = 1104
    // bytes, or fewer when the file ends sooner.
    const std::uint64_t guess = std::min(size - header_at, detail::zip_local_header_size + entry.name.size() +
                                                               local_extra_allowance + entry.compressed_size);
    StoredBytes stored{std::make_unique_for_overwrite<std::uint8_t[]>(guess), {}};
    std::optional<std::uint64_t> distance;
    // The header is parsed only if the read succeeded, since the buffer starts out uninitialised.
    if (!file.read_at(header_at, {stored.buffer.get(), guess}) ||
        !(distance = detail::zip_local_data_distance(std::span<const std::uint8_t, detail::zip_local_header_size>(
              stored.buffer.get(), detail::zip_local_header_size))))
        return detail::fail("Invalid ZIP local header", std::optional<StoredBytes>());

    const std::uint64_t data_at = header_at + *distance;
    if (data_at > size || size - data_at < entry.compressed_size)
        return detail::fail("Truncated ZIP entry", std::optional<StoredBytes>());
    // Continuing the example, a 20-byte local extra field puts the data at 60, and 60 + 1000 fits
    // in 1104. A 100-byte one puts it at 140, and 1140 does not fit, so the data is read again on
    // its own. A guess cut short by the end of the file always fits, because the check above has
    // placed the data inside the file.
    if (*distance + entry.compressed_size <= guess) {
        stored.bytes = {stored.buffer.get() + *distance, entry.compressed_size};
        return stored;
    }
    stored.buffer = std::make_unique_for_overwrite<std::uint8_t[]>(entry.compressed_size);
    if (!file.read_at(data_at, {stored.buffer.get(), entry.compressed_size}))
        return detail::fail("Truncated ZIP entry", std::optional<StoredBytes>());
    stored.bytes = {stored.buffer.get(), entry.compressed_size};
    return stored;
}

} // namespace

bool Archive::open(const std::string& path) {
    // Closing first is what leaves the object empty on every early return below.
    close();
    const detail::RegularFile file(path);
    const std::uint64_t size = file.size();
    if (size == 0) return detail::fail(unreadable_message(path));
    if (size < detail::zip_end_record_size) return detail::fail("Invalid or empty ZIP archive");

    std::vector<Entry> table;
    std::vector<std::uint32_t> order;
    try {
        // A comment of variable length may follow the end record, so its position has to be
        // searched for.
        const std::uint64_t tail_length = detail::zip_end_search_length(size);
        const auto tail = file.read_vector(size - tail_length, tail_length);
        if (!tail) return detail::fail(unreadable_message(path));
        const auto end = detail::find_zip_end_record(*tail);
        if (!end) return detail::fail("ZIP end-of-directory record not found");
        if (end->directory_offset > size || size - end->directory_offset < end->directory_size ||
            end->disk_entries != end->total_entries)
            return detail::fail("Invalid ZIP central directory");
        // An archive without entries skips the directory and still opens successfully, with an
        // empty table.
        if (end->total_entries > 0) {
            // Records are bounded by the end of the file, not by the recorded directory size.
            const auto directory = file.read_vector(end->directory_offset, size - end->directory_offset);
            if (!directory) return detail::fail(unreadable_message(path));
            if (!detail::parse_zip_central_directory(*directory, end->total_entries, table)) return false;
        }
        order.resize(table.size());
        std::iota(order.begin(), order.end(), 0u);
        // Names b, a, b give the order 1, 0, 2. Stability keeps index 0 ahead of 2, so a search
        // for b lands on the first one.
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return table[a].name < table[b].name; });
    } catch (const std::bad_alloc&) {
        return detail::fail(unreadable_message(path));
    }
    entry_table = std::move(table);
    name_order = std::move(order);
    archive_path = path;
    return true;
}

void Archive::close() {
    archive_path.clear();
    entry_table.clear();
    name_order.clear();
}

// The binary search yields the first name not less than the wanted one, hence the equality test.
// The pointer refers into entry_table and must not be used after open or close.
const Archive::Entry* Archive::find(const std::string& name) const {
    const auto it = std::lower_bound(name_order.begin(), name_order.end(), name,
                                     [&](std::uint32_t i, const std::string& n) { return entry_table[i].name < n; });
    return it != name_order.end() && entry_table[*it].name == name ? &entry_table[*it] : nullptr;
}

bool Archive::contains(const std::string& name) const {
    return find(name) != nullptr;
}

std::vector<std::string> Archive::entries() const {
    std::vector<std::string> names;
    names.reserve(entry_table.size());
    for (const Entry& entry : entry_table) names.push_back(entry.name);
    return names;
}

std::vector<std::uint8_t> Archive::read(const std::string& name) const {
    const Entry* entry = find(name);
    if (!entry) return detail::fail("ZIP entry not found: " + name, std::vector<std::uint8_t>());
    try {
        const detail::RegularFile file(archive_path);
        const auto data = read_stored_bytes(file, *entry);
        // The reason has already been recorded by read_stored_bytes.
        if (!data) return {};
        if (entry->method == detail::zip_method_stored) return {data->bytes.begin(), data->bytes.end()};
        if (entry->method != detail::zip_method_deflated)
            return detail::fail("Unsupported ZIP compression method", std::vector<std::uint8_t>());
        std::vector<std::uint8_t> out;
        detail::inflate_zip_entry(data->bytes, entry->uncompressed_size, out);
        return out;
    } catch (const std::bad_alloc&) {
        // Only buffers bounded by the file's real size get here.
        return detail::fail("Unable to decompress ZIP entry", std::vector<std::uint8_t>());
    }
}

} // namespace ov
