/*
 * Cuts model text into lines and words and reads floats from it. The views handed out point into
 * the caller's text, so they last no longer than it does. File blocks hold whole lines, ready for
 * a line scanner, and floats are tried as short decimals before std::from_chars gets them.
 */
#include "models/text_scan.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string.h> // memrchr
#include <vector>

namespace ov::detail {

bool LineScanner::next(std::string_view& line) {
    if (done_ || rest_.empty()) return false;
    const void* feed = std::memchr(rest_.data(), '\n', rest_.size());
    if (!feed) {
        line = rest_;
        // The rest is not emptied here, so this flag is what ends the next call.
        done_ = true;
        return true;
    }
    const std::size_t length = static_cast<std::size_t>(static_cast<const char*>(feed) - rest_.data());
    line = rest_.substr(0, length);
    rest_.remove_prefix(length + 1);
    return true;
}

// The text passed to `take` is valid only during that call, as later pieces overwrite the buffer.
LineBlocksRead read_line_blocks(const RegularFile& file, const std::function<bool(const char*, std::size_t)>& take) {
    std::vector<char> buffer;
    std::size_t kept = 0; // the start of a line that did not end in the last piece
    for (std::uint64_t offset = 0; offset < file.size();) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(line_block_bytes, file.size() - offset));
        if (buffer.size() < kept + piece) buffer.resize(std::max(2 * buffer.size(), kept + piece));
        if (!file.read_at(offset, {reinterpret_cast<std::uint8_t*>(buffer.data()) + kept, piece}))
            return LineBlocksRead::unreadable;
        offset += piece;
        const std::size_t filled = kept + piece;
        // Only the new bytes are searched, so a long line costs linear time.
        const void* last_feed = ::memrchr(buffer.data() + kept, '\n', piece);
        // The last block goes out even without a closing line feed, together with any line start
        // kept from earlier pieces.
        if (offset == file.size()) {
            if (filled > 0 && !take(buffer.data(), filled)) return LineBlocksRead::stopped;
            break;
        }
        if (!last_feed) {
            kept = filled;
            continue;
        }
        // Counted from the buffer's start, so the kept bytes are included: with 10 kept and the
        // last feed at index 99, 100 bytes go out.
        const auto whole = static_cast<std::size_t>(static_cast<const char*>(last_feed) - buffer.data()) + 1;
        if (!take(buffer.data(), whole)) return LineBlocksRead::stopped;
        kept = filled - whole;
        // The unfinished line moves to the front, where the next piece is read in behind it; the
        // two ranges may overlap, hence memmove.
        std::memmove(buffer.data(), buffer.data() + whole, kept);
    }
    return LineBlocksRead::whole;
}

std::string_view next_word(std::string_view& rest) {
    const char* at = rest.data();
    const char* const end = at + rest.size();
    while (at != end && is_blank(*at)) ++at;
    const char* const start = at;
    while (at != end && !is_blank(*at)) ++at;
    rest = std::string_view(at, static_cast<std::size_t>(end - at));
    return std::string_view(start, static_cast<std::size_t>(at - start));
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool read_float_prefix(std::string_view text, float& value, std::size_t& used) {
    std::size_t start = 0;
    while (start < text.size() && is_blank(text[start])) ++start;
    std::size_t digits = start;
    // from_chars takes a minus sign but no plus sign, and never a second sign.
    if (digits < text.size() && text[digits] == '+') ++digits;
    // True only after a skipped plus sign: "+-1" is refused while "-1" goes on.
    if (digits < text.size() && digits > start && text[digits] == '-') return false;
    const char* first = text.data() + digits;
    const char* last = text.data() + text.size();
    if (const char* short_end = read_short_decimal(first, last, value)) {
        // Measured from the start of the text, so " +2.5" uses 5 characters.
        used = static_cast<std::size_t>(short_end - text.data());
        return true;
    }
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    // Out of float range (1e999, 1e-999) counts as no number: such a value
    // is never a usable coordinate or colour.
    if (result.ec != std::errc{}) return false;
    used = static_cast<std::size_t>(result.ptr - text.data());
    return true;
}

// On failure `rest` stays where it was, but `value` may already be written: "1.5x" stores 1.5,
// then fails at the "x".
bool read_float_field_in_full(std::string_view& rest, float& value) {
    // The number must end where the word ends.
    std::size_t used = 0;
    if (!read_float_prefix(rest, value, used) || (used < rest.size() && !is_blank(rest[used]))) return false;
    rest.remove_prefix(used);
    return true;
}

} // namespace ov::detail
