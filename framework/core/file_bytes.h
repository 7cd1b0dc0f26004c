#pragma once
// Whole files read into memory for the loaders that decode from bytes.
// Any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ov::detail {

// The file's bytes; nothing, with the reason in the last error, when it
// cannot be opened or read, is empty, or is longer than `max_bytes`. `what`
// names the kind of file in the message ("Image", "Sound").
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::string& path, std::uint64_t max_bytes,
                                                         const std::string& what);

} // namespace ov::detail
