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

} // namespace

bool flac_header_acceptable(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kMarkerBytes || !chunk_tag_is(bytes.data(), "fLaC")) return true;
    int stream_infos = 0;
    std::size_t at = kMarkerBytes;
    while (bytes.size() - at >= kBlockHeaderBytes) {
        const std::uint8_t* block = bytes.data() + at;
        if ((block[0] & kTypeMask) == kStreamInfoType && ++stream_infos > 1) {
            return detail::fail("FLAC file has more than one STREAMINFO block");
        }
        const std::size_t length = std::size_t{block[1]} << 16 | std::size_t{block[2]} << 8 | block[3];
        if ((block[0] & kLastBlockFlag) != 0 || length > bytes.size() - at - kBlockHeaderBytes) break;
        at += kBlockHeaderBytes + length;
    }
    return true;
}

} // namespace ov::audio_detail
