#pragma once
// The two decodings of glTF URIs: the base64 payload of a data URI and the
// percent escapes of a file name. Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ov::detail {

// Base64 in either alphabet ('+' or '-' for 62, '/' or '_' for 63); every
// other character, padding and white space included, is skipped, and
// left-over bits are dropped.
std::vector<std::uint8_t> decode_base64(std::string_view text);

// "%" and two hexadecimal digits become that byte; any other "%" stays.
std::string percent_decode(std::string_view text);

} // namespace ov::detail
