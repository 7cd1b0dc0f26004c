#version 450
#extension GL_GOOGLE_include_directive : require
// Tiled light culling: one invocation per tile of the screen lists the lights
// whose circle touches the tile, in ascending light order, for the lighting
// effect to read. Buffers shorter than the grid or the light count limit
// what is read and written rather than being overrun.

#define OV_LIGHT_STORAGE_SET 0
#define OV_LIGHT_TABLES_ACCESS writeonly
#include "vulkan_light_storage.glsl"

layout(local_size_x = OV_LIGHT_CULL_GROUP_SIZE, local_size_y = OV_LIGHT_CULL_GROUP_SIZE) in;

layout(push_constant) uniform Parameters {
    ivec2 screenSize;
    ivec2 tileCount;
    int lightCount;
};

bool touches(Light2D light, vec2 tile_min, vec2 tile_max) {
    if (light.radius <= 0.0) return false;
    vec2 nearest = clamp(light.position, tile_min, tile_max);
    vec2 apart = light.position - nearest;
    return dot(apart, apart) <= light.radius * light.radius;
}

void main() {
    ivec2 tiles = max(tileCount, ivec2(0));
    ivec2 screen = max(screenSize, ivec2(0));
    ivec2 tile_size = max((screen + tiles - 1) / max(tiles, ivec2(1)), ivec2(1));
    int light_total = clamp(lightCount, 0, lights.length());
    ivec2 tile = ivec2(gl_GlobalInvocationID.xy);
    if (tile == ivec2(0)) {
        gridScreenSize = screen;
        gridTileCount = tiles;
        gridTileSize = tile_size;
        gridLightCount = light_total;
    }
    if (any(greaterThanEqual(tile, tiles))) return;
    int tile_index = tile.y * tiles.x + tile.x;
    if (tile_index >= tileLightCounts.length()) return;

    int first_slot = tile_index * OV_LIGHT_TILE_CAPACITY;
    int slots = clamp(tileLightIndices.length() - first_slot, 0, OV_LIGHT_TILE_CAPACITY);
    vec2 tile_min = vec2(tile * tile_size);
    vec2 tile_max = vec2((tile + 1) * tile_size);
    uint touching = 0u;
    for (int i = 0; i < light_total; ++i) {
        if (!touches(lights[i], tile_min, tile_max)) continue;
        if (int(touching) < slots) tileLightIndices[first_slot + int(touching)] = uint(i);
        ++touching;
    }
    tileLightCounts[tile_index] = touching;
}
