// The tiled 2D lighting's four storage buffers, laid out as
// framework/backends/vulkan/vulkan_light_storage_layout.h says (the C++ side
// includes the same file). The including program defines
// OV_LIGHT_STORAGE_SET (its descriptor set) and OV_LIGHT_TABLES_ACCESS (how
// it uses the three buffers light-cull writes: empty to write them, readonly
// to read them).

#include "../../../framework/backends/vulkan/vulkan_light_storage_layout.h"

struct Light2D {
    vec2 position; // pixels of the lit area, y down
    float radius;  // pixels
    float intensity;
    vec4 colour; // rgb; alpha scales the intensity
};

layout(std430, set = OV_LIGHT_STORAGE_SET, binding = 0) readonly buffer Lights {
    Light2D lights[];
};

// Per tile, row by row: how many lights touch it (may exceed the capacity).
layout(std430, set = OV_LIGHT_STORAGE_SET, binding = 1) OV_LIGHT_TABLES_ACCESS buffer TileLightCounts {
    uint tileLightCounts[];
};

// Per tile, OV_LIGHT_TILE_CAPACITY slots: the first lights that touch it, in
// ascending order.
layout(std430, set = OV_LIGHT_STORAGE_SET, binding = 2) OV_LIGHT_TABLES_ACCESS buffer TileLightIndices {
    uint tileLightIndices[];
};

// The grid the tables were made for.
layout(std430, set = OV_LIGHT_STORAGE_SET, binding = 3) OV_LIGHT_TABLES_ACCESS buffer LightGrid {
    layout(offset = OV_LIGHT_GRID_SCREEN_SIZE_OFFSET) ivec2 gridScreenSize;
    layout(offset = OV_LIGHT_GRID_TILE_COUNT_OFFSET) ivec2 gridTileCount;
    layout(offset = OV_LIGHT_GRID_TILE_SIZE_OFFSET) ivec2 gridTileSize;
    layout(offset = OV_LIGHT_GRID_LIGHT_COUNT_OFFSET) int gridLightCount;
};
