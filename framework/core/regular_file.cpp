/*
 * Opens a path once, then checks and reads through the descriptor rather than the path. The
 * constructor's verdict in refused is what is_open tests, and reading and releasing both depend on
 * it. read_whole runs the full sequence for both overloads of read_regular_file: open, compare the
 * size with the limit, allocate, read, and hand over the result.
 */
#include "core/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace ov::detail {

RegularFile::RegularFile(const std::string& path)
    : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) { // a FIFO must not block the open
    struct stat info {};
    // refused keeps its initial cannot_open here; a descriptor that opened but failed fstat is
    // still closed by the destructor.
    if (fd < 0 || ::fstat(fd, &info) != 0) return;
    if (!S_ISREG(info.st_mode)) {
        refused = FileRefusal::not_regular;
        return;
    }
    refused = FileRefusal::none;
    bytes = static_cast<std::uint64_t>(info.st_size);
}

RegularFile::~RegularFile() {
    if (fd >= 0) ::close(fd);
}

bool RegularFile::read_at(std::uint64_t offset, std::span<std::uint8_t> out) const {
    if (!is_open()) return out.empty();
    while (!out.empty()) {
        const ssize_t got = ::pread(fd, out.data(), out.size(), static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR) continue;
        // pread returns 0 at the end of the file, so a file that has shrunk fails here instead of
        // looping forever.
        if (got <= 0) return false;
        // One call may deliver less than asked: after 4096 of 10000 bytes, the loop asks for the
        // other 5904 at an offset 4096 higher.
        out = out.subspan(static_cast<std::size_t>(got));
        offset += static_cast<std::uint64_t>(got);
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> RegularFile::read_vector(std::uint64_t offset, std::uint64_t length) const {
    std::vector<std::uint8_t> out(length);
    if (!read_at(offset, out)) return std::nullopt;
    return out;
}

int RegularFile::release() {
    if (!is_open()) return -1;
    // Readers that take the descriptor over expect ordinary blocking reads;
    // for a regular file the flag changes nothing else.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    refused = FileRefusal::cannot_open;
    bytes = 0;
    const int taken = fd;
    // With fd at -1 the destructor closes nothing, and the descriptor belongs to the caller.
    fd = -1;
    return taken;
}

std::FILE* RegularFile::release_stream() {
    const int taken = release();
    if (taken < 0) return nullptr;
    std::FILE* stream = ::fdopen(taken, "rb");
    // fdopen takes the descriptor over only when it succeeds, so after a failure it has to be
    // closed here.
    if (stream == nullptr) ::close(taken);
    return stream;
}

namespace {

// `Container` holds one-byte elements (a byte vector, a string).
template <typename Container>
FileRefusal read_whole(const std::string& path, std::uint64_t max_bytes, Container& out) {
    const RegularFile file(path);
    if (!file.is_open()) return file.refusal();
    if (file.size() > max_bytes) return FileRefusal::too_large;
    try {
        Container contents(static_cast<std::size_t>(file.size()), {});
        if (!file.read_at(0, {reinterpret_cast<std::uint8_t*>(contents.data()), contents.size()}))
            return FileRefusal::cannot_read;
        // Moved over only once the read is complete, so a failed read leaves the caller's contents
        // as they were.
        out = std::move(contents);
    } catch (const std::bad_alloc&) {
        return FileRefusal::out_of_memory;
    }
    return FileRefusal::none;
}

} // namespace

FileRefusal read_regular_file(const std::string& path, std::uint64_t max_bytes, std::vector<std::uint8_t>& bytes) {
    return read_whole(path, max_bytes, bytes);
}

FileRefusal read_regular_file(const std::string& path, std::uint64_t max_bytes, std::string& text) {
    return read_whole(path, max_bytes, text);
}

} // namespace ov::detail
