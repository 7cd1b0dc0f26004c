/*
 * Turns a compiled shader's stage, bindings and SPIR-V into one flat run of 32-bit words and reads
 * such a run back. Encoding appends the header, the bindings and the SPIR-V in that order and
 * fills in the total size last. Decoding takes the words in the same order through a WordReader
 * and gives up at the first value that does not fit, so a change to one side needs the same change
 * to the other.
 */
#include "shader_blob.h"

#include "word_stream.h"

#include <algorithm>
#include <cstring>

namespace ov::detail::d3d12_platform {

namespace {

constexpr std::uint32_t blob_magic = 0x4853564F; // "OVSH"
constexpr std::uint32_t blob_revision = 1;
constexpr std::uint32_t last_register_kind =
    static_cast<std::uint32_t>(ov::platform::HlslRegisterKind::UnorderedAccess);
// The fixed part of a binding, so the fewest words one can take; the decoder multiplies by it to
// refuse an impossible count before resizing.
constexpr std::uint32_t words_per_binding = 6; // before the name

} // namespace

const char* stage_name(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Vertex:
        return "vertex";
    case ShaderStage::Pixel:
        return "pixel";
    default:
        return "compute";
    }
}

std::vector<unsigned char> encode_shader_blob(const ShaderBlobContents& contents) {
    std::vector<std::uint32_t> words{blob_magic,
                                     blob_revision,
                                     static_cast<std::uint32_t>(contents.stage),
                                     contents.shader_model,
                                     static_cast<std::uint32_t>(contents.bindings.size()),
                                     static_cast<std::uint32_t>(contents.spirv.size()),
                                     0};
    for (const ov::platform::HlslBinding& b : contents.bindings) {
        for (std::uint32_t w : {static_cast<std::uint32_t>(b.kind), b.register_index, b.space, b.count, b.bytes,
                                static_cast<std::uint32_t>(b.name.size())})
            words.push_back(w);
        // The name follows in whole words, its last one padded with zeros.
        for (std::size_t at = 0; at < b.name.size(); at += 4) {
            // Starting from zero gives the padding: a 5-byte name copies 4 bytes, then 1 byte into
            // a word whose other 3 stay zero.
            std::uint32_t word = 0;
            std::memcpy(&word, b.name.data() + at, std::min<std::size_t>(4, b.name.size() - at));
            words.push_back(word);
        }
    }
    words.insert(words.end(), contents.spirv.begin(), contents.spirv.end());
    // Slot 6 held a zero until the length was known: no bindings and 10 words of SPIR-V make 17
    // words, so 68 bytes.
    words[6] = static_cast<std::uint32_t>(words.size() * sizeof(std::uint32_t));
    return bytes_of(words);
}

std::optional<ShaderBlobContents> decode_shader_blob(const void* data, SIZE_T size) {
    if (data == nullptr) return std::nullopt;
    WordReader in(data, size);
    std::uint32_t magic = 0, revision = 0, stage = 0, bindings = 0, spirv_words = 0, total = 0;
    ShaderBlobContents out;
    // The 64-bit product matters: 715827883 bindings times 6 would wrap to 2 in 32 bits and pass
    // the check ahead of the resize.
    if (!in.take(magic) || magic != blob_magic || !in.take(revision) || revision != blob_revision || !in.take(stage) ||
        stage > static_cast<std::uint32_t>(ShaderStage::Compute) || !in.take(out.shader_model) || !in.take(bindings) ||
        !in.take(spirv_words) || !in.take(total) || total != size || !in.holds(UINT64{bindings} * words_per_binding))
        return std::nullopt;
    out.stage = static_cast<ShaderStage>(stage);
    out.bindings.resize(bindings);
    for (ov::platform::HlslBinding& b : out.bindings) {
        std::uint32_t kind = 0, name_length = 0;
        if (!in.take(kind) || kind > last_register_kind || !in.take(b.register_index) || !in.take(b.space) ||
            !in.take(b.count) || !in.take(b.bytes) || !in.take(name_length))
            return std::nullopt;
        b.kind = static_cast<ov::platform::HlslRegisterKind>(kind);
        const unsigned char* name = in.take_bytes(name_length);
        if (name == nullptr) return std::nullopt;
        b.name.assign(reinterpret_cast<const char*>(name), name_length);
    }
    if (!in.holds(spirv_words)) return std::nullopt;
    out.spirv.resize(spirv_words);
    for (std::uint32_t& word : out.spirv) in.take(word);
    // Leftover words are refused, and so is a blob without SPIR-V, which the encoder would still
    // write.
    if (!in.at_end() || out.spirv.empty()) return std::nullopt;
    return out;
}

} // namespace ov::detail::d3d12_platform
