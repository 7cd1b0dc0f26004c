#pragma once
// Whole files read into memory for the loaders that decode from bytes, and
// the messages for files such loaders refuse. Any thread.

#include "core/regular_file.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov::detail {

// The message for a file refused for `refusal`; `what` names the kind of file
// ("Image", "Sound", "Font") and `max_bytes` is the reader's limit.
std::string file_refusal_message(FileRefusal refusal, const std::string& path, const std::string& what,
                                 std::uint64_t max_bytes);

// The file's bytes; nothing, with the reason in the last error, when it is
// not a regular file, cannot be opened or read, is empty, or is longer than
// `max_bytes` (measured before anything is read).
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::string& path, std::uint64_t max_bytes,
                                                         const std::string& what);

} // namespace ov::detail
