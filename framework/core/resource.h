#pragma once
// Read-only ZIP archives (stored and deflated entries; no ZIP64, no multi-disk
// archives). The bitmap, font and sample loaders read their archive overloads
// through `Archive::read`.

#include <cstdint>
#include <string>
#include <vector>

namespace ov {

// An index of one archive's central directory. `open` reads the directory and
// keeps only the index; every `read` opens the file again and reads just the
// entry's bytes, so the entry table applies to the file as it is at that time.
// Failures return false or an empty result with the reason in the calling
// thread's last error.
//
// Threads: any thread may use its own Archive. `read`, `contains` and
// `entries` may run concurrently on one object; `open` and `close` need the
// caller to exclude every other use of that object.
class Archive {
public:
    // One central-directory record.
    struct Entry {
        std::string name;         // the stored name bytes, unchanged ("dir/" for a directory)
        std::uint16_t method = 0; // 0 stored, 8 deflated
        std::uint32_t compressed_size = 0;
        std::uint32_t uncompressed_size = 0;
        std::uint32_t local_header_offset = 0;
    };

    // Replaces whatever the object held by the archive at `path`. On failure
    // the object is left empty (closed).
    bool open(const std::string& path);
    void close();

    // Names match byte for byte: no case or separator folding.
    bool contains(const std::string& name) const;
    // Every entry name in central-directory order, duplicates included.
    std::vector<std::string> entries() const;

    // The uncompressed bytes of the first entry called `name`. An empty
    // entry yields an empty vector without a message; a failure yields an
    // empty vector with one.
    std::vector<std::uint8_t> read(const std::string& name) const;

private:
    const Entry* find(const std::string& name) const;

    std::string archive_path;
    std::vector<Entry> entry_table;
    // Indices into entry_table sorted by name, ties in table order, so a
    // lookup is a binary search that still finds the first duplicate.
    std::vector<std::uint32_t> name_order;
};

} // namespace ov
