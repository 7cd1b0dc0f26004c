// The built SPIR-V of the fifteen built-in programs (and their shared vertex
// stage) reflected and held against vulkan_effect_layouts.h: stage, push
// block members and offsets, descriptor sets and bindings, and the layout of
// the lighting storage buffers. A shader that drifts from the tables the
// renderer pushes and binds by fails here. No device.

#include "backends/vulkan/vulkan_effect_layouts.h"
#include "core/shader_paths.h"

#include <gtest/gtest.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ov::detail::EffectDescriptors;
using ov::detail::EffectProgram;

// The size stays 0 for an array member, because struct_layout records a stride for those instead
// of a size.
struct Member {
    std::uint32_t offset = 0;
    std::size_t size = 0;
};

// The defaulted ordering compares set first, then binding, then count. reflect sorts by it, so the
// tests can compare whole vectors without depending on the order in which a shader declares its
// resources.
struct Binding {
    std::uint32_t set = 0;
    std::uint32_t binding = 0;
    std::uint32_t count = 1;
    bool operator==(const Binding&) const = default;
    auto operator<=>(const Binding&) const = default;
};

// Holds the layout of a push block, a storage block or one element of the lights array;
// struct_layout fills all three the same way.
struct StorageStruct {
    std::map<std::string, Member> members;
    std::size_t size = 0;
    std::uint32_t array_stride = 0; // of the last member, when it is an array
};

// What one SPIR-V file declares, read through SPIRV-Cross.
struct Reflected {
    // Empty on success. Each test asserts this first, since after a failure the other fields still
    // hold their defaults and would only give misleading mismatches.
    std::string error;
    SpvExecutionModel model = SpvExecutionModelMax;
    std::map<std::string, Member> push_members;
    std::size_t push_end = 0; // the block's declared size: its last byte + 1
    std::vector<Binding> samplers;
    std::vector<Binding> storage_buffers;
    std::map<std::string, StorageStruct> storage_blocks; // by block name
    StorageStruct light;                                 // the element of the lights array, when declared
    std::vector<std::uint32_t> input_locations;
};

// Opening at the end lets tellg give the file's size before anything is read. The division drops
// trailing bytes that do not fill a word: 10 bytes give 2 words. A file that cannot be opened and
// one shorter than a word both give an empty vector, which reflect turns into an error.
std::vector<std::uint32_t> read_words(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const auto bytes = static_cast<std::size_t>(in.tellg());
    std::vector<std::uint32_t> words(bytes / sizeof(std::uint32_t));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(words.data()), static_cast<std::streamsize>(words.size() * sizeof(std::uint32_t)));
    return words;
}

// Asks SPIRV-Cross for each member's declared offset and size, so the result shows the padding the
// shader really has. The type id must be that of the struct itself, not of an array of it, because
// member names are attached to the struct's own id.
StorageStruct struct_layout(spvc_compiler compiler, spvc_type_id type_id) {
    StorageStruct out;
    const spvc_type type = spvc_compiler_get_type_handle(compiler, type_id);
    const unsigned count = spvc_type_get_num_member_types(type);
    for (unsigned i = 0; i < count; ++i) {
        Member member;
        unsigned offset = 0;
        spvc_compiler_type_struct_member_offset(compiler, type, i, &offset);
        member.offset = offset;
        const spvc_type member_type = spvc_compiler_get_type_handle(compiler, spvc_type_get_member_type(type, i));
        // Only arrays take this branch. A matrix has no array dimensions, so a projection goes
        // through the size query below like a scalar or a vector.
        if (spvc_type_get_num_array_dimensions(member_type) > 0) {
            unsigned stride = 0;
            spvc_compiler_type_struct_member_array_stride(compiler, type, i, &stride);
            out.array_stride = stride;
        } else {
            spvc_compiler_get_declared_struct_member_size(compiler, type, i, &member.size);
        }
        // Keyed by name because the tests look members up by the names in the parameter tables.
        // Renaming a member in a shader therefore fails a test even when its offset is unchanged.
        out.members[spvc_compiler_get_member_name(compiler, type_id, i)] = member;
    }
    spvc_compiler_get_declared_struct_size(compiler, type, &out.size);
    return out;
}

Binding binding_of(spvc_compiler compiler, const spvc_reflected_resource& resource) {
    Binding binding;
    binding.set = spvc_compiler_get_decoration(compiler, resource.id, SpvDecorationDescriptorSet);
    binding.binding = spvc_compiler_get_decoration(compiler, resource.id, SpvDecorationBinding);
    const spvc_type type = spvc_compiler_get_type_handle(compiler, resource.type_id);
    // The count comes from type_id, which keeps the array dimension; base_type_id has it stripped.
    // An array of three samplers is one binding with count 3, and a plain sampler keeps the
    // default count of 1.
    if (spvc_type_get_num_array_dimensions(type) > 0) binding.count = spvc_type_get_array_dimension(type, 0);
    return binding;
}

// The span points into memory owned by the SPIRV-Cross context, so it must not outlive that
// context. If the query fails, the null list and zero count make an empty span and the callers'
// loops do nothing.
std::span<const spvc_reflected_resource> resources_of(spvc_resources resources, spvc_resource_type type) {
    const spvc_reflected_resource* list = nullptr;
    std::size_t count = 0;
    spvc_resources_get_resource_list_for_type(resources, type, &list, &count);
    return {list, count};
}

// Loads one SPIR-V file, then copies all that the tests need into plain values. Nothing in the
// result refers to the context, which is destroyed on return.
Reflected reflect(const std::filesystem::path& path) {
    Reflected out;
    const std::vector<std::uint32_t> words = read_words(path);
    if (words.empty()) {
        out.error = "cannot read " + path.string();
        return out;
    }
    spvc_context raw = nullptr;
    if (spvc_context_create(&raw) != SPVC_SUCCESS) {
        out.error = "no SPIRV-Cross context";
        return out;
    }
    // The parsed module, compiler, resource lists and strings belong to the context, so this one
    // owner releases them on every return path below.
    const std::unique_ptr<spvc_context_s, decltype(&spvc_context_destroy)> context(raw, spvc_context_destroy);
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_resources resources = nullptr;
    // Each call needs the output of the one before, and the short circuit stops at the first
    // failure. The compiler takes over the parsed module, so ir must not be used afterwards.
    // SPVC_BACKEND_NONE is enough because nothing is translated to another language.
    if (spvc_context_parse_spirv(raw, words.data(), words.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(raw, SPVC_BACKEND_NONE, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) !=
            SPVC_SUCCESS ||
        spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) {
        // The message is copied into a std::string here because the context owns the original text
        // and is about to be destroyed.
        out.error = std::string("reflection failed: ") + spvc_context_get_last_error_string(raw);
        return out;
    }
    out.model = spvc_compiler_get_execution_model(compiler);
    // The results are assigned, not merged, which fits a stage with one push block. Without a
    // block, push_members stays empty and push_end stays 0.
    for (const spvc_reflected_resource& block : resources_of(resources, SPVC_RESOURCE_TYPE_PUSH_CONSTANT)) {
        const StorageStruct layout = struct_layout(compiler, block.base_type_id);
        out.push_members = layout.members;
        out.push_end = layout.size;
    }
    for (const spvc_reflected_resource& image : resources_of(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE)) {
        out.samplers.push_back(binding_of(compiler, image));
    }
    for (const spvc_reflected_resource& buffer : resources_of(resources, SPVC_RESOURCE_TYPE_STORAGE_BUFFER)) {
        out.storage_buffers.push_back(binding_of(compiler, buffer));
        // The name is read from the block's type, not from the variable, so it is the block name
        // the tests look up, whatever the instance is called.
        const std::string block_name = spvc_compiler_get_name(compiler, buffer.base_type_id);
        out.storage_blocks[block_name] = struct_layout(compiler, buffer.base_type_id);
        // The block's own layout gives only the stride of its array. To see inside an element,
        // this takes the type of member 0, strips the array from it through the base type id and
        // reflects the remaining struct.
        if (block_name == "Lights") {
            const spvc_type block_type = spvc_compiler_get_type_handle(compiler, buffer.base_type_id);
            const spvc_type_id array_type = spvc_type_get_member_type(block_type, 0);
            out.light = struct_layout(compiler,
                                      spvc_type_get_base_type_id(spvc_compiler_get_type_handle(compiler, array_type)));
        }
    }
    // SPIRV-Cross lists built-in inputs separately, so only inputs with a declared location arrive
    // here.
    for (const spvc_reflected_resource& input : resources_of(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT)) {
        out.input_locations.push_back(spvc_compiler_get_decoration(compiler, input.id, SpvDecorationLocation));
    }
    std::sort(out.samplers.begin(), out.samplers.end());
    std::sort(out.storage_buffers.begin(), out.storage_buffers.end());
    std::sort(out.input_locations.begin(), out.input_locations.end());
    return out;
}

// The shader root is looked up with the same relative path that is then appended to it, so the
// path must be given relative to that root.
Reflected reflect_shipped(std::string_view relative) {
    const std::filesystem::path file(relative);
    return reflect(ov::detail::find_shader_root(file) / file);
}

// The bindings each kind of descriptor layout gives a program.
struct ExpectedBindings {
    std::vector<Binding> samplers;
    std::vector<Binding> storage_buffers;
};

// These bindings are written out by hand so that they check the shaders independently. Keep each
// list in ascending set and binding order: reflect sorts what it finds and the vectors are
// compared element by element. Lighting puts its textures in set 0 and its buffers in set 1, while
// a storage-only program has its buffers in set 0.
ExpectedBindings expected_bindings(EffectDescriptors descriptors) {
    const std::vector<Binding> storage_at = {{0, 0, 1}, {0, 1, 1}, {0, 2, 1}, {0, 3, 1}};
    switch (descriptors) {
    case EffectDescriptors::batch_texture:
        return {{{0, 0, 1}}, {}};
    case EffectDescriptors::composite:
        return {{{0, 0, 1}, {0, 1, 1}}, {}};
    case EffectDescriptors::lighting:
        return {{{0, 0, 1}, {0, 1, ov::detail::lighting_extra_textures}}, {{1, 0, 1}, {1, 1, 1}, {1, 2, 1}, {1, 3, 1}}};
    case EffectDescriptors::storage:
        return {{}, storage_at};
    }
    // Reached only for a kind the switch does not name. A program of such a kind fails the
    // comparison as soon as its shader declares a sampler or a storage buffer.
    return {};
}

TEST(VulkanEffectReflection, EveryProgramDeclaresItsPushBlockAndBindings) {
    for (const EffectProgram& program : ov::detail::effect_programs) {
        SCOPED_TRACE(std::string(program.name));
        const Reflected spirv = reflect_shipped(program.file);
        ASSERT_EQ(spirv.error, "");
        EXPECT_EQ(spirv.model, program.stage == ov::detail::EffectStage::compute ? SpvExecutionModelGLCompute
                                                                                 : SpvExecutionModelFragment);

        // The block covers exactly [push_offset, push_offset + push_size),
        // with a member per stored parameter at its place and of its size.
        EXPECT_EQ(spirv.push_end, program.push_offset + program.push_size);
        std::size_t stored = 0;
        // Starts at the largest value so that the minimum works. A shader without push members
        // leaves it there and so fails the offset check.
        std::uint32_t first_offset = ~0u;
        for (const auto& [name, member] : spirv.push_members) first_offset = std::min(first_offset, member.offset);
        EXPECT_EQ(first_offset, program.push_offset);
        for (const ov::detail::EffectParameter& parameter : program.parameters) {
            // A parameter of type none has no place in the block. It is skipped and not counted,
            // so a shader that declares it as a push member fails the member count below.
            if (parameter.type == ov::detail::EffectValueType::none) continue;
            ++stored;
            const auto found = spirv.push_members.find(std::string(parameter.name));
            // An assertion, not an expectation, because the next lines dereference the iterator.
            // It ends the whole test, so later programs are not checked in that run.
            ASSERT_NE(found, spirv.push_members.end()) << parameter.name;
            // Table offsets count from the start of the program's own parameters, whereas the
            // shader's count from the start of the push range. With a push offset of 64, a
            // parameter at 8 must be reflected at 72.
            EXPECT_EQ(found->second.offset, program.push_offset + parameter.offset) << parameter.name;
            EXPECT_EQ(found->second.size, parameter.size) << parameter.name;
        }
        // Every stored parameter was found above, so equal counts mean the shader has no extra
        // members the tables do not know.
        EXPECT_EQ(spirv.push_members.size(), stored);

        const ExpectedBindings expected = expected_bindings(program.descriptors);
        EXPECT_EQ(spirv.samplers, expected.samplers);
        EXPECT_EQ(spirv.storage_buffers, expected.storage_buffers);
        if (program.stage == ov::detail::EffectStage::fragment) {
            // The full-screen vertex stage's texture coordinate, nothing else.
            EXPECT_EQ(spirv.input_locations, std::vector<std::uint32_t>{0});
        }
    }
}

// The vertex stage's push block must hold a single member at offset 0 and end exactly at
// effect_projection_bytes.
TEST(VulkanEffectReflection, TheSharedVertexStageTakesTheProjectionAndTheBatchVertex) {
    const Reflected spirv = reflect_shipped("vulkan/vulkan_fullscreen.vert.spv");
    ASSERT_EQ(spirv.error, "");
    EXPECT_EQ(spirv.model, SpvExecutionModelVertex);
    ASSERT_EQ(spirv.push_members.size(), 1u);
    EXPECT_EQ(spirv.push_members.begin()->second.offset, 0u);
    EXPECT_EQ(spirv.push_end, ov::detail::effect_projection_bytes);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(spirv.input_locations, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_TRUE(spirv.samplers.empty());
}

// The compute and fragment shaders declare the same four blocks, so both are held to the same
// constants. Changing a layout in only one of them fails under that file's trace.
TEST(VulkanEffectReflection, LightStorageBuffersFollowTheSharedLayout) {
    for (const char* file : {"vulkan/vulkan_light_cull.comp.spv", "vulkan/vulkan_lighting.frag.spv"}) {
        SCOPED_TRACE(file);
        const Reflected spirv = reflect_shipped(file);
        ASSERT_EQ(spirv.error, "");
        ASSERT_EQ(spirv.storage_blocks.size(), 4u);

        // The stride belongs to the array and the size on the next line to one element. Requiring
        // both to equal OV_LIGHT_STRIDE rules out padding between consecutive lights.
        EXPECT_EQ(spirv.storage_blocks.at("Lights").array_stride, OV_LIGHT_STRIDE);
        EXPECT_EQ(spirv.light.size, OV_LIGHT_STRIDE);
        const std::tuple<const char*, std::uint32_t, std::size_t> light_members[] = {
            {"position", OV_LIGHT_POSITION_OFFSET, 8},
            {"radius", OV_LIGHT_RADIUS_OFFSET, 4},
            {"intensity", OV_LIGHT_INTENSITY_OFFSET, 4},
            {"colour", OV_LIGHT_COLOUR_OFFSET, 16},
        };
        // Checked before the loop so that a member added to the shader is noticed too; the loop
        // alone only visits the names listed here.
        ASSERT_EQ(spirv.light.members.size(), std::size(light_members));
        for (const auto& [name, offset, size] : light_members) {
            EXPECT_EQ(spirv.light.members.at(name).offset, offset) << name;
            EXPECT_EQ(spirv.light.members.at(name).size, size) << name;
        }

        EXPECT_EQ(spirv.storage_blocks.at("TileLightCounts").array_stride, OV_LIGHT_TILE_COUNT_STRIDE);
        EXPECT_EQ(spirv.storage_blocks.at("TileLightIndices").array_stride, OV_LIGHT_TILE_INDEX_STRIDE);

        const StorageStruct& grid = spirv.storage_blocks.at("LightGrid");
        EXPECT_EQ(grid.size, OV_LIGHT_GRID_SIZE);
        // Together with the line above, this ties the shader's block, the shared constant and the
        // C++ struct to one size.
        EXPECT_EQ(grid.size, sizeof(ov::detail::LightStorageGrid));
        const std::tuple<const char*, std::uint32_t> grid_members[] = {
            {"gridScreenSize", OV_LIGHT_GRID_SCREEN_SIZE_OFFSET},
            {"gridTileCount", OV_LIGHT_GRID_TILE_COUNT_OFFSET},
            {"gridTileSize", OV_LIGHT_GRID_TILE_SIZE_OFFSET},
            {"gridLightCount", OV_LIGHT_GRID_LIGHT_COUNT_OFFSET},
        };
        for (const auto& [name, offset] : grid_members) EXPECT_EQ(grid.members.at(name).offset, offset) << name;
    }
}

} // namespace
