#pragma once
// glTF materials applied to a part's Material, with the images they use.

#include "models/gltf.h"

namespace ov::detail {

// Maps the metallic-roughness material `material` onto `out`: physically
// based, cull and alpha cutoff, base colour, metallic, roughness, occlusion,
// emissive colour, and the metallic-roughness, base colour and normal
// textures (decoded in that order, once per load).
void apply_gltf_material(Gltf& gltf, const Json& material, Material& out, GltfImageCache& images);

} // namespace ov::detail
