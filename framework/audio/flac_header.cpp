#include "audio/flac_header.h"

#include "audio/sound_format.h"
#include "core/error.h"

namespace ov::audio_detail {
namespace {

constexpr std::size_t kMarkerBytes = 4; // "fLaC"
constexpr std::size_t kBlockHeaderBytes = 4; // last-block flag and type, 24-bit length
constexpr std::uint8_t kLastBlockFlag = 0x80;
constexpr std::uint8_t kTypeMask = 0x7F;
constexpr std::uint8_t kStreamInfoType = 0;
constexpr std::uint8_t kInvalidType = 127;
constexpr std::size_t kStreamInfoBytes = 34;

} // namespace

bool flac_header_acceptable(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kMarkerBytes || !chunk_tag_is(bytes.data(), "fLaC")) return true;
    std::size_t at = kMarkerBytes;
    for (bool first = true;; first = false) {
        if (bytes.size() - at < kBlockHeaderBytes) {
            return detail::fail("FLAC metadata ends before its last block");
        }
        const std::uint8_t* block = bytes.data() + at;
        const std::uint8_t type = block[0] & kTypeMask;
        const std::size_t length = std::size_t{block[1]} << 16 | std::size_t{block[2]} << 8 | block[3];
        if (first && (type != kStreamInfoType || length < kStreamInfoBytes)) {
            return detail::fail("FLAC file does not start with a STREAMINFO block");
        }
        if (!first && type == kStreamInfoType) return detail::fail("FLAC file has more than one STREAMINFO block");
        if (type == kInvalidType) return detail::fail("FLAC file has a metadata block of the invalid type 127");
        if (length > bytes.size() - at - kBlockHeaderBytes) {
            return detail::fail("FLAC metadata block runs past the end of the file");
        }
        if ((block[0] & kLastBlockFlag) != 0) return true;
        at += kBlockHeaderBytes + length;
    }
}

} // namespace ov::audio_detail
