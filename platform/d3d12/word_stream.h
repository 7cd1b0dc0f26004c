#pragma once
// Reading and writing the layer's own blobs (serialised root signatures,
// compiled shaders): 32-bit words in the machine's byte order. The reader
// never reads past the bytes it was given.

#include <cstdint>
#include <cstring>
#include <vector>

namespace ov::detail::d3d12_platform {

class WordReader {
public:
    WordReader(const void* data, std::size_t size)
        : bytes(static_cast<const unsigned char*>(data)), words_left(size / sizeof(std::uint32_t)),
          whole(size % sizeof(std::uint32_t) == 0) {}

    bool take(std::uint32_t& word) {
        if (words_left == 0) return false;
        std::memcpy(&word, bytes, sizeof word);
        bytes += sizeof word;
        --words_left;
        return true;
    }
    // Whether `count` more words are there (checked before sizing arrays from
    // counts read out of the blob).
    bool holds(std::uint64_t count) const { return count <= words_left; }
    // The next `count` bytes, padded to whole words; null when they are not there.
    const unsigned char* take_bytes(std::uint64_t count) {
        const std::uint64_t words = (count + sizeof(std::uint32_t) - 1) / sizeof(std::uint32_t);
        if (!holds(words)) return nullptr;
        const unsigned char* at = bytes;
        bytes += words * sizeof(std::uint32_t);
        words_left -= static_cast<std::size_t>(words);
        return at;
    }
    bool at_end() const { return words_left == 0 && whole; }

private:
    const unsigned char* bytes;
    std::size_t words_left;
    bool whole;
};

inline std::vector<unsigned char> bytes_of(const std::vector<std::uint32_t>& words) {
    std::vector<unsigned char> bytes(words.size() * sizeof(std::uint32_t));
    if (!bytes.empty()) std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

} // namespace ov::detail::d3d12_platform
