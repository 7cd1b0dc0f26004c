#pragma once
// Files named by outside input (a caller's path, a name written in a model),
// opened once without blocking and kept only when they are regular files: a
// FIFO would block the open and every read, a device such as /dev/zero never
// ends, and on Linux a folder opens like a file and reports a size of
// 2^63-1. Every loader that opens such a file goes through here and reads
// the descriptor it screened, so the path cannot be swapped between the
// check and the read. Any thread.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ov::detail {

// Why a file was not opened or read whole.
enum class FileRefusal {
    none,
    cannot_open, // missing, unreadable, or the name is no file at all
    not_regular, // a folder, FIFO, socket or device
    too_large,   // longer than the reader's limit, measured before reading
    cannot_read, // an error or a file that became shorter while read
    out_of_memory,
};

// A regular file opened for positioned reads, which need no shared file
// position and so let several threads read one file at once.
class RegularFile {
public:
    explicit RegularFile(const std::string& path);
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // none, cannot_open or not_regular.
    FileRefusal refusal() const { return refused; }
    bool is_open() const { return refused == FileRefusal::none; }
    // The size when opened; 0 for a file that is not open.
    std::uint64_t size() const { return bytes; }

    // Reads exactly `out.size()` bytes at `offset`; false on an error or when
    // the file has become shorter.
    bool read_at(std::uint64_t offset, std::span<std::uint8_t> out) const;
    // The `length` bytes at `offset`, or nothing when they cannot be read.
    std::optional<std::vector<std::uint8_t>> read_vector(std::uint64_t offset, std::uint64_t length) const;

    // Hands the descriptor (open, blocking reads restored) to the caller, who
    // closes it; -1 for a file that is not open. The object is closed after.
    int release();
    // The descriptor as a C stream the caller closes; null (the file closed)
    // when the file is not open or no stream can be made.
    std::FILE* release_stream();

private:
    int fd = -1;
    std::uint64_t bytes = 0;
    FileRefusal refused = FileRefusal::cannot_open;
};

// Replaces `bytes` by the whole regular file at `path` when it holds at most
// `max_bytes` (an empty file gives no bytes); `bytes` is untouched on a
// refusal. Sets no message: callers word their own.
FileRefusal read_regular_file(const std::string& path, std::uint64_t max_bytes, std::vector<std::uint8_t>& bytes);
// The same for a text file, its bytes unchanged.
FileRefusal read_regular_file(const std::string& path, std::uint64_t max_bytes, std::string& text);

} // namespace ov::detail
