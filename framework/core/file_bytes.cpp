/*
 * Turns a path into the bytes of a whole file or into a worded error. read_file_bytes leaves
 * opening, measuring and reading to read_regular_file, then passes a refusal through
 * file_refusal_message to fail. An empty file counts as a success for read_regular_file, so it is
 * refused here with a message of its own.
 */
#include "core/file_bytes.h"

#include "core/error.h"

namespace ov::detail {

std::string file_refusal_message(FileRefusal refusal, const std::string& path, const std::string& what,
                                 std::uint64_t max_bytes) {
    switch (refusal) {
    case FileRefusal::none:
        break;
    case FileRefusal::cannot_open:
        // The same text SDL gives for a file it cannot open, so loaders that
        // hand over SDL's messages keep one wording for a missing file.
        return "Couldn't open " + path;
    case FileRefusal::not_regular:
        return what + " file " + path + " is not a regular file (a folder, device or pipe)";
    case FileRefusal::too_large:
        return what + " file " + path + " is longer than " + std::to_string(max_bytes) + " bytes";
    case FileRefusal::cannot_read:
        return what + " file " + path + " cannot be read";
    case FileRefusal::out_of_memory:
        return "Not enough memory to read " + what + " file " + path;
    }
    // Reached for none, which has no message.
    return {};
}

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::string& path, std::uint64_t max_bytes,
                                                         const std::string& what) {
    std::vector<std::uint8_t> bytes;
    const FileRefusal refusal = read_regular_file(path, max_bytes, bytes);
    // The limit goes along because the too_large message quotes it; the other messages ignore it.
    if (refusal != FileRefusal::none) return fail(file_refusal_message(refusal, path, what, max_bytes), std::nullopt);
    if (bytes.empty()) return fail(what + " file " + path + " is empty", std::nullopt);
    return bytes;
}

} // namespace ov::detail
