// Feeds arbitrary bytes to ov::Archive as an archive file: open, then read
// every entry. Any crash, hang, sanitizer report or runaway allocation is a
// fault; failures with a message are the expected outcome.
#include "core/resource.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// One in-memory file per process, rewritten for every input; the archive
// opens it by path like any other file.
struct MemoryFile {
    int fd = memfd_create("zip_fuzz", MFD_CLOEXEC);
    std::string path = "/proc/self/fd/" + std::to_string(fd);

    void write(const std::uint8_t* data, std::size_t size) const {
        if (ftruncate(fd, 0) != 0) std::abort();
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            if (n <= 0) std::abort();
            done += static_cast<std::size_t>(n);
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile file;
    if (file.fd < 0) std::abort();
    file.write(data, size);

    ov::Archive archive;
    if (!archive.open(file.path)) return 0;
    for (const std::string& name : archive.entries()) {
        archive.contains(name);
        archive.read(name);
    }
    return 0;
}
