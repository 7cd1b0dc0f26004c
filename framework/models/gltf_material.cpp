// glTF materials and images.

#include "models/gltf_material.h"

#include "draw2d/bitmap.h"
#include "draw2d/image_decode.h"
#include "models/gltf_numbers.h"
#include "models/model_helpers.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ov {
namespace {

using detail::Json;

// The value apply_gltf_material puts in Material::cull for double-sided materials.
constexpr int cull_none = 2;

// The image source a texture reference names through a texture entry that
// has one; none otherwise.
std::optional<int> texture_source(const Gltf& gltf, const Json& reference) {
    const Json& textures = detail::member_or(gltf.document, "textures", detail::empty_json_array());
    // The step from reference to image goes through the "textures" array: a reference holds a
    // texture index, and that texture's "source" is the image index.
    const Json* texture =
        detail::array_entry(textures, detail::saturating_member<std::int64_t>(reference, "index", -1));
    if (!texture || !texture->is_object()) {
        return std::nullopt;
    }
    const Json* source = detail::find_member(*texture, "source");
    if (!source) {
        return std::nullopt;
    }
    // The image index is not checked here; decode_gltf_image gives null when there is no such
    // image.
    return detail::saturating_integer<int>(*source);
}

// The bitmap of the texture reference `key` of `object`; `source` receives
// the image source it names.
Bitmap* resolve_texture(Gltf& gltf, const Json& object, const char* key, GltfImageCache& images,
                        std::optional<int>& source) {
    const Json* reference = detail::find_member(object, key);
    // `source` is set even when the image then fails to load, so callers can compare which image
    // was named without needing a bitmap.
    source = reference ? texture_source(gltf, *reference) : std::nullopt;
    return source ? load_gltf_image(gltf, *source, images) : nullptr;
}

// Gives 1, which leaves the emissive factor unchanged, when the extension or its value is absent.
float emissive_strength(const Json& material) {
    const Json* extensions = detail::find_member(material, "extensions");
    if (!extensions || !extensions->is_object()) {
        return 1.0f;
    }
    const Json* strength = detail::find_member(*extensions, "KHR_materials_emissive_strength");
    return strength ? detail::float_member(*strength, "emissiveStrength", 1.0f) : 1.0f;
}

void apply_metallic_roughness(Gltf& gltf, const Json& material, const Json& pbr, Material& out,
                              GltfImageCache& images) {
    // Without a factor the colour already in the material is kept.
    if (const auto factor = detail::number_array<4>(pbr, "baseColorFactor")) {
        out.colour = Colour(to_byte((*factor)[0]), to_byte((*factor)[1]), to_byte((*factor)[2]), to_byte((*factor)[3]));
    }
    out.metallic = detail::float_member(pbr, "metallicFactor", 1.0f);
    out.roughness = detail::float_member(pbr, "roughnessFactor", 1.0f);
    std::optional<int> source;
    // A failed decode leaves a null texture but still a `source`, so the occlusion test below
    // depends on the image named, not on its success.
    out.metallic_roughness = resolve_texture(gltf, pbr, "metallicRoughnessTexture", images, source);
    if (source) {
        // Occlusion counts only when packed into the same image.
        const Json* occlusion = detail::find_member(material, "occlusionTexture");
        // Image indices are compared, not texture indices, so two textures with the same source
        // match. If this texture uses image 3, an occlusion texture on image 3 applies its
        // strength, while one on image 4, or none at all, gives 0.
        const bool same_image = occlusion && texture_source(gltf, *occlusion) == source;
        out.occlusion = same_image ? detail::float_member(*occlusion, "strength", 1.0f) : 0.0f;
    }
    // Comes after the occlusion test because it overwrites `source`.
    out.texture = resolve_texture(gltf, pbr, "baseColorTexture", images, source);
}

// Image `index` of the document: a new texture, or the one an image of the
// same source already has.
Bitmap* decode_gltf_image(Gltf& gltf, int index, detail::ModelTextures& textures) {
    const Json& list = detail::member_or(gltf.document, "images", detail::empty_json_array());
    const Json* image = detail::array_entry(list, index);
    if (!image) {
        return nullptr;
    }
    const std::string what = "glTF image " + std::to_string(index);
    // A URI takes precedence; the bufferView is looked at only when there is none.
    if (const Json* uri = detail::find_member(*image, "uri")) {
        const std::string text = uri->get<std::string>();
        // Decoding is handed over as a function, so that it need not run for a source that already
        // has a texture. The tighter limit for encoded images replaces the default limit for
        // buffers.
        const auto decode = [&]() -> Bitmap* {
            std::vector<std::uint8_t> bytes;
            return load_uri(gltf, text, bytes, detail::max_encoded_image_bytes)
                       ? load_bitmap_from_memory(bytes.data(), bytes.size())
                       : nullptr;
        };
        // A data URI stands for its bytes wherever it is written.
        const std::optional<std::filesystem::path> file = detail::gltf_uri_file(gltf, text);
        // Files are shared by path and data URIs by their full text. A name that decodes to a NUL
        // byte has no path either and takes the second way, where load_uri fails and the result is
        // null.
        return file ? textures.file(*file, decode) : textures.embedded(text, what, decode);
    }
    const Json* view_index = detail::find_member(*image, "bufferView");
    const Json& views = detail::member_or(gltf.document, "bufferViews", detail::empty_json_array());
    const Json* view =
        view_index ? detail::array_entry(views, detail::saturating_integer<std::int64_t>(*view_index)) : nullptr;
    if (!view) {
        return nullptr;
    }
    const std::int64_t buffer = detail::saturating_member<std::int64_t>(*view, "buffer", -1);
    const std::uint64_t offset = detail::saturating_member<std::uint32_t>(*view, "byteOffset", 0);
    const std::uint64_t length = detail::saturating_member<std::uint32_t>(*view, "byteLength", 0);
    // Checked against the loaded buffers, so load_buffers must have run before any image is
    // resolved.
    if (buffer < 0 || static_cast<std::uint64_t>(buffer) >= gltf.buffers.size()) {
        return nullptr;
    }
    const std::span<const std::uint8_t> data = gltf_buffer(gltf, static_cast<std::size_t>(buffer));
    // The offset is tested first so that the subtraction cannot wrap. In a buffer of 100 bytes,
    // offset 90 with length 10 fits and length 11 does not.
    if (offset > data.size() || length > data.size() - offset) {
        return nullptr;
    }
    // Views of the same bytes of a buffer share one texture.
    const std::string bytes_of_buffer = "buffer " + std::to_string(buffer) + " bytes " + std::to_string(offset) +
                                        " to " + std::to_string(offset + length);
    // The key names the byte range, for example "buffer 0 bytes 90 to 100", so two image entries
    // whose views cover the same range get one texture. `what` only describes the image by its
    // index and is no part of the key.
    return textures.embedded(bytes_of_buffer, what,
                             [&] { return load_bitmap_from_memory(data.data() + offset, length); });
}

} // namespace

// Null results are cached as well, so an image that failed is not decoded again for each material
// that uses it.
Bitmap* load_gltf_image(Gltf& gltf, int index, GltfImageCache& images) {
    if (const auto cached = images.by_index.find(index); cached != images.by_index.end()) {
        return cached->second;
    }
    // The right side is evaluated first, so an exception while decoding leaves no null entry
    // behind in the cache.
    return images.by_index[index] = decode_gltf_image(gltf, index, images.textures);
}

namespace detail {

// Fields the document does not mention mostly keep what `out` already holds, so the caller decides
// those defaults.
void apply_gltf_material(Gltf& gltf, const Json& material, Material& out, GltfImageCache& images) {
    out.pbr = true;
    if (scalar_member<bool>(material, "doubleSided", false)) {
        out.cull = cull_none;
    }
    // Only MASK sets a cutoff, 0.5 unless the file gives one; for OPAQUE and BLEND the field is
    // left alone.
    if (scalar_member<std::string>(material, "alphaMode", "OPAQUE") == "MASK") {
        out.alpha_cutoff = float_member(material, "alphaCutoff", 0.5f);
    }
    // Without this block the metallic and roughness values of `out` stay as they are; with an
    // empty block both become 1, the glTF default.
    if (const Json* pbr = find_member(material, "pbrMetallicRoughness")) {
        apply_metallic_roughness(gltf, material, *pbr, out, images);
    }
    // In glTF the factor multiplies the emissive texture, which is not loaded here. Using the
    // factor alone would make the whole surface glow, so it is applied only without a texture.
    if (const auto factor = number_array<3>(material, "emissiveFactor");
        factor && !find_member(material, "emissiveTexture")) {
        // A factor of (1, 0.5, 0) with strength 2 gives (2, 1, 0), so the result may exceed 1.
        out.emissive = *factor * emissive_strength(material);
    }
    // Only resolve_texture needs this; the image index of the normal map is not used further.
    std::optional<int> source;
    out.normal_map = resolve_texture(gltf, material, "normalTexture", images, source);
}

} // namespace detail
} // namespace ov
