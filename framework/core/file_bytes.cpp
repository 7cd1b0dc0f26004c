#include "core/file_bytes.h"

#include "core/error.h"

#include <fstream>

namespace ov::detail {

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::string& path, std::uint64_t max_bytes,
                                                         const std::string& what) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) {
        // The same text SDL gives for a file it cannot open, so loaders that
        // hand over SDL's messages keep one wording for a missing file.
        return fail("Couldn't open " + path, std::nullopt);
    }
    const std::streamoff size = file.tellg();
    if (size <= 0 || static_cast<std::uint64_t>(size) > max_bytes) {
        return fail(what + " file " + path + " is empty, unreadable or longer than " + std::to_string(max_bytes) +
                        " bytes",
                    std::nullopt);
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), size)) {
        return fail(what + " file " + path + " cannot be read", std::nullopt);
    }
    return bytes;
}

} // namespace ov::detail
