#ifndef OV_VULKAN_LIGHT_STORAGE_LAYOUT_H
#define OV_VULKAN_LIGHT_STORAGE_LAYOUT_H
// The byte layout of the four storage buffers of the tiled 2D lighting, as
// plain macros so that the C++ side (vulkan_effect_layouts.h) and the GLSL
// side (data/shaders/vulkan/vulkan_light_storage.glsl) include one
// definition. All buffers are std430; sizes and offsets are in bytes.
//
// Front-end binding 2 (set binding 0): the lights, written by the program.
//   One light: vec2 position (pixels of the lit area, y down), float radius
//   (pixels), float intensity, vec4 colour (rgb; alpha scales the intensity).
// Front-end binding 3 (set binding 1): per tile, row by row, the number of
//   lights that touch it (written by light-cull; may exceed the capacity).
// Front-end binding 4 (set binding 2): per tile, the indices of the first
//   OV_LIGHT_TILE_CAPACITY of those lights in ascending order.
// Front-end binding 5 (set binding 3): the grid light-cull worked on, so the
//   lighting pass reads the same screen and tile sizes.

#define OV_LIGHT_STORAGE_FIRST_BINDING 2
#define OV_LIGHT_STORAGE_BUFFER_COUNT 4

#define OV_LIGHT_STRIDE 32
#define OV_LIGHT_POSITION_OFFSET 0
#define OV_LIGHT_RADIUS_OFFSET 8
#define OV_LIGHT_INTENSITY_OFFSET 12
#define OV_LIGHT_COLOUR_OFFSET 16

#define OV_LIGHT_TILE_COUNT_STRIDE 4

#define OV_LIGHT_TILE_CAPACITY 32
#define OV_LIGHT_TILE_INDEX_STRIDE 4

#define OV_LIGHT_GRID_SCREEN_SIZE_OFFSET 0
#define OV_LIGHT_GRID_TILE_COUNT_OFFSET 8
#define OV_LIGHT_GRID_TILE_SIZE_OFFSET 16
#define OV_LIGHT_GRID_LIGHT_COUNT_OFFSET 24
#define OV_LIGHT_GRID_SIZE 28

// light-cull runs one invocation per tile in groups of this many tiles each
// way: a dispatch of ceil(tile count / OV_LIGHT_CULL_GROUP_SIZE) groups in x
// and in y covers the grid.
#define OV_LIGHT_CULL_GROUP_SIZE 8

#endif
