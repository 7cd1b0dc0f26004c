#version 450
#extension GL_GOOGLE_include_directive : require
// Tiled 2D lighting of the batch texture. Each light adds its colour times
// its intensity, fading to nothing at its radius; the sum, plus `ambient`,
// scales the texel. Extra textures (lighting units 1-8): unit 1 a normal map
// of the lit area (green up; read when useNormals is set, the light then
// stands lightHeight pixels above the picture), units 2-8 light masks of the
// first shadowLightCount lights (red 1 lit, 0 in shadow). With a tile count,
// only the lights light-cull listed for the fragment's tile are visited;
// without, every light is. flipVertical is for coordinates whose v runs up
// the lit area.

#define OV_LIGHT_STORAGE_SET 1
#define OV_LIGHT_TABLES_ACCESS readonly
#include "vulkan_light_storage.glsl"

layout(location = 0) in vec2 vTexCoord;

layout(set = 0, binding = 0) uniform sampler2D uTexture;
layout(set = 0, binding = 1) uniform sampler2D uLightTextures[8];

layout(push_constant) uniform Parameters {
    layout(offset = 64) ivec2 tileCount;
    int lightCount;
    int shadowLightCount;
    float ambient;
    int flipVertical;
    int useNormals;
    float lightHeight;
};

layout(location = 0) out vec4 fragColour;

const int normal_map_texture = 0;
const int light_mask_textures = 7;

// The device leaves dynamic indexing of sampler arrays off, so each mask is
// named by a constant index; level 0 is read, since the call sits in
// branches where derivatives are undefined.
float light_mask(int light, vec2 at) {
    switch (light) {
    case 0: return textureLod(uLightTextures[1], at, 0.0).r;
    case 1: return textureLod(uLightTextures[2], at, 0.0).r;
    case 2: return textureLod(uLightTextures[3], at, 0.0).r;
    case 3: return textureLod(uLightTextures[4], at, 0.0).r;
    case 4: return textureLod(uLightTextures[5], at, 0.0).r;
    case 5: return textureLod(uLightTextures[6], at, 0.0).r;
    case 6: return textureLod(uLightTextures[7], at, 0.0).r;
    }
    return 1.0;
}

vec3 light_reaching(int index, vec2 place, vec3 normal, int shadowed) {
    Light2D light = lights[index];
    vec2 apart = light.position - place;
    float distance_to_light = length(apart);
    if (light.radius <= 0.0 || distance_to_light >= light.radius) return vec3(0.0);
    float fade = 1.0 - distance_to_light / light.radius;
    float facing = 1.0;
    if (useNormals != 0) {
        // Screen y runs down; the normal's green points up the picture.
        vec3 towards = normalize(vec3(apart.x, -apart.y, lightHeight));
        facing = max(dot(normal, towards), 0.0);
    }
    float mask = index < shadowed ? light_mask(index, vTexCoord) : 1.0;
    return light.colour.rgb * (light.colour.a * light.intensity * fade * fade * facing * mask);
}

void main() {
    vec4 texel = texture(uTexture, vTexCoord);
    vec2 along = vec2(vTexCoord.x, flipVertical != 0 ? 1.0 - vTexCoord.y : vTexCoord.y);
    vec2 place = along * vec2(gridScreenSize);
    vec3 normal = vec3(0.0, 0.0, 1.0);
    if (useNormals != 0) {
        normal = normalize(texture(uLightTextures[normal_map_texture], vTexCoord).xyz * 2.0 - 1.0);
        if (flipVertical != 0) normal.y = -normal.y;
    }
    int light_total = clamp(lightCount, 0, lights.length());
    int shadowed = clamp(shadowLightCount, 0, light_mask_textures);

    vec3 lit = vec3(ambient);
    if (tileCount.x > 0 && tileCount.y > 0) {
        ivec2 tile = clamp(ivec2(place) / max(gridTileSize, ivec2(1)), ivec2(0), tileCount - 1);
        int tile_index = tile.y * tileCount.x + tile.x;
        if (tile_index < tileLightCounts.length()) {
            int first_slot = tile_index * OV_LIGHT_TILE_CAPACITY;
            int listed = min(int(tileLightCounts[tile_index]), OV_LIGHT_TILE_CAPACITY);
            listed = clamp(tileLightIndices.length() - first_slot, 0, listed);
            for (int slot = 0; slot < listed; ++slot) {
                int index = int(tileLightIndices[first_slot + slot]);
                if (index < light_total) lit += light_reaching(index, place, normal, shadowed);
            }
        }
    } else {
        for (int index = 0; index < light_total; ++index) lit += light_reaching(index, place, normal, shadowed);
    }
    fragColour = vec4(texel.rgb * lit, texel.a);
}
