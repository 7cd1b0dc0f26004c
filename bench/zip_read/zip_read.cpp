// Reads every entry of a generated archive (many small text entries, a few
// large binary ones) through ov::Archive (open and every read, file access
// included) and through a plain zlib inflate loop over the same entries held
// in memory, and prints both throughputs and the ratio of their times.
// Usage: zip_read [rounds]
#include "core/resource.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr int small_entries = 2000;
// Must stay above zero: plain_inflate and archive_read both call back() on an entry's output,
// which is undefined on an empty vector.
constexpr std::size_t small_min_bytes = 512;
constexpr std::size_t small_max_bytes = 16 * 1024;
constexpr int large_entries = 4;
// Also the threshold by which main sorts entries into sets, so it has to stay above
// small_max_bytes.
constexpr std::size_t large_bytes = 8 * 1024 * 1024;
constexpr int default_rounds = 5;
constexpr int deflate_level = 6;
// Negative window bits make zlib write and read bare deflate data with no zlib header or trailer,
// the form zip entries hold. Both deflate_raw and plain_inflate use it and have to agree.
constexpr int raw_deflate = -MAX_WBITS;
constexpr int deflate_memory_level = 8;

struct Entry {
    std::string name;
    std::uint32_t size = 0; // uncompressed
    std::uint32_t compressed = 0;
    std::uint64_t data_offset = 0; // of the deflate stream in the file
    std::uint32_t header_offset = 0;
};

// A group of entries timed together. The pointers go into main's entries vector, which must
// outlive the set and not reallocate; bytes counts uncompressed size.
struct Set {
    const char* label;
    std::vector<const Entry*> entries;
    std::uint64_t bytes = 0;
};

Bytes deflate_raw(const Bytes& in) {
    z_stream s{};
    if (deflateInit2(&s, deflate_level, Z_DEFLATED, raw_deflate, deflate_memory_level, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    // deflateBound gives the worst-case size for this stream's settings, so one Z_FINISH call can
    // take the whole input. Any result but Z_STREAM_END aborts, and the buffer is then cut to
    // total_out.
    Bytes out(deflateBound(&s, in.size()));
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    if (deflate(&s, Z_FINISH) != Z_STREAM_END) std::abort();
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

Bytes text_entry(std::mt19937& rng) {
    static const char* words[] = {"orvane", "sprite", "texture", "glyph",  "archive", "shader", "voxel",
                                  "bloom",  "wave",   "scanner", "bomber", "fighter", "sector", "radar"};
    const std::size_t size = std::uniform_int_distribution<std::size_t>(small_min_bytes, small_max_bytes)(rng);
    Bytes out;
    // The loop can overshoot by one word and its separator. The longest word has 7 letters, so
    // starting at size - 1 it ends at size + 7 at most, within the reserve. The resize below then
    // cuts the last word to the exact size.
    out.reserve(size + 16);
    while (out.size() < size) {
        const std::string w = words[rng() % std::size(words)];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(rng() % 9 == 0 ? '\n' : ' ');
    }
    out.resize(size);
    return out;
}

// Bytes that deflate to roughly half: a slow signal with noise in the low bits.
Bytes binary_entry(std::mt19937& rng) {
    Bytes out(large_bytes);
    // The signal steps up by one every 64 bytes and wraps after 200 steps, or 12800 bytes. Its
    // peak of 199 plus noise of at most 15 is 214, so the sum fits a byte.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(((i / 64) % 200) + (rng() & 0x0F));
    return out;
}

// Appends the low bytes of value, least significant first, as zip fields need: put(b, 0x04034B50,
// 4) appends 50 4B 03 04.
void put(Bytes& b, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Writes a plain deflate-only archive and returns its entries.
std::vector<Entry> write_archive(const std::filesystem::path& path) {
    // A fixed seed repeats the same archive from run to run with the same standard library. The
    // entries share this generator, so changing the order or number of draws changes all later
    // contents.
    std::mt19937 rng(1234);
    Bytes file;
    std::vector<Entry> entries;
    // Appends one local header, the name and the packed data. Packing comes first because the
    // header holds the compressed size. The fixed fields take 30 bytes, so the first entry,
    // text/note_0.txt with its 15-character name, has header_offset 0 and data_offset 45.
    auto add = [&](const std::string& name, const Bytes& data) {
        const Bytes packed = deflate_raw(data);
        Entry e{name, static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(packed.size()), 0,
                static_cast<std::uint32_t>(file.size())};
        put(file, 0x04034B50, 4);
        put(file, 20, 2); // version needed
        put(file, 0, 2);  // flags
        put(file, 8, 2);  // deflated
        put(file, 0, 4);  // time, date
        put(file, crc32(0, data.data(), static_cast<uInt>(data.size())), 4);
        put(file, e.compressed, 4);
        put(file, e.size, 4);
        put(file, name.size(), 2);
        put(file, 0, 2); // extra length
        file.insert(file.end(), name.begin(), name.end());
        e.data_offset = file.size();
        file.insert(file.end(), packed.begin(), packed.end());
        entries.push_back(e);
    };
    for (int i = 0; i < small_entries; ++i) add("text/note_" + std::to_string(i) + ".txt", text_entry(rng));
    for (int i = 0; i < large_entries; ++i) add("bin/blob_" + std::to_string(i) + ".bin", binary_entry(rng));

    // Taken once all entries are in: the end record needs the directory's start, and
    // directory_size is measured from it.
    const std::uint64_t directory = file.size();
    for (const Entry& e : entries) {
        put(file, 0x02014B50, 4);
        put(file, 20, 2); // made by
        put(file, 20, 2); // needed
        put(file, 0, 2);  // flags
        put(file, 8, 2);  // deflated
        put(file, 0, 4);  // time, date
        put(file, 0, 4);  // CRC, never checked by the readers
        put(file, e.compressed, 4);
        put(file, e.size, 4);
        put(file, e.name.size(), 2);
        put(file, 0, 2 + 2 + 2 + 2 + 4); // extra, comment, disk, internal, external
        put(file, e.header_offset, 4);
        file.insert(file.end(), e.name.begin(), e.name.end());
    }
    const std::uint64_t directory_size = file.size() - directory;
    put(file, 0x06054B50, 4);
    put(file, 0, 4); // disks
    // The count for this disk, then the total; both are 2-byte fields, which 2004 entries fit.
    // More than 65535 would need the ZIP64 format.
    put(file, entries.size(), 2);
    put(file, entries.size(), 2);
    put(file, directory_size, 4);
    put(file, directory, 4);
    put(file, 0, 2); // comment
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // main reads the file back.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return entries;
}

Bytes read_whole(const std::filesystem::path& path) {
    Bytes file(std::filesystem::file_size(path));
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(file.size()));
    return file;
}

// The baseline: each entry inflated in one call from the archive already in
// memory, so it pays for no file access at all.
std::uint64_t plain_inflate(const Bytes& file, const Set& set) {
    std::uint64_t checksum = 0;
    for (const Entry* e : set.entries) {
        Bytes out(e->size);
        z_stream s{};
        if (inflateInit2(&s, raw_deflate) != Z_OK) std::abort();
        s.next_in = const_cast<Bytef*>(file.data() + e->data_offset);
        s.avail_in = e->compressed;
        s.next_out = out.data();
        // The output buffer is exactly the recorded size. A stream that inflates to more cannot
        // reach Z_STREAM_END and aborts the run.
        s.avail_out = e->size;
        if (inflate(&s, Z_FINISH) != Z_STREAM_END) std::abort();
        inflateEnd(&s);
        // Summing each last byte uses the output and gives main a cheap value to compare with
        // archive_read's.
        checksum += out.back();
    }
    return checksum;
}

// Opens the archive anew on each call, so every timed round pays for open as well as for the reads
// by name.
std::uint64_t archive_read(const std::filesystem::path& path, const Set& set) {
    ov::Archive archive;
    if (!archive.open(path.string())) std::abort();
    std::uint64_t checksum = 0;
    for (const Entry* e : set.entries) {
        const Bytes out = archive.read(e->name);
        if (out.size() != e->size) std::abort();
        checksum += out.back();
    }
    return checksum;
}

// Keeps the fastest round, the one least disturbed by other load on the machine. With rounds below
// 1 it would return the 1e30 start value; main passes at least 1.
template <typename F>
double best_seconds(int rounds, F&& run) {
    double best = 1e30;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, so such an argument runs one round, as does a
    // negative one.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : default_rounds;
    // The process id keeps benchmarks running at the same time from writing the same file.
    const auto path =
        std::filesystem::temp_directory_path() / ("ov_zip_read_bench_" + std::to_string(getpid()) + ".zip");
    const std::vector<Entry> entries = write_archive(path);
    const Bytes file = read_whole(path);

    Set small{"small text", {}, 0}, large{"large binary", {}, 0}, all{"all entries", {}, 0};
    for (const Entry& e : entries) {
        Set& s = e.size >= large_bytes ? large : small;
        // Each entry joins its own set and the combined one, so all covers the same entries in
        // archive order.
        for (Set* set : {&s, &all}) {
            set->entries.push_back(&e);
            set->bytes += e.size;
        }
    }

    std::printf("archive: %d text entries (%zu..%zu bytes), %d binary entries of %zu bytes, %ju bytes on disk\n",
                small_entries, small_min_bytes, small_max_bytes, large_entries, large_bytes,
                static_cast<std::uintmax_t>(std::filesystem::file_size(path)));
    std::printf("best of %d rounds; throughput in MB of inflated output per second\n", rounds);
    std::printf("%-14s %12s %12s %10s\n", "entries", "zlib MB/s", "Archive MB/s", "time ratio");
    for (const Set* set : {&small, &large, &all}) {
        std::uint64_t a = 0, b = 0;
        const double plain = best_seconds(rounds, [&] { a = plain_inflate(file, *set); });
        const double reader = best_seconds(rounds, [&] { b = archive_read(path, *set); });
        // Each round overwrites a and b, so this compares the last rounds. Differing sums mean the
        // two readers disagree, and their times would not be comparable.
        if (a != b) std::abort();
        const double mb = static_cast<double>(set->bytes) / 1e6;
        // Throughput counts 1e6 bytes as a MB. For 10 MB in 0.020 s plain and 0.025 s through
        // Archive it prints 500.0, 400.0 and 1.250; a ratio above 1 means Archive is slower.
        std::printf("%-14s %12.1f %12.1f %10.3f\n", set->label, mb / plain, mb / reader, reader / plain);
    }
    std::filesystem::remove(path);
    return 0;
}
