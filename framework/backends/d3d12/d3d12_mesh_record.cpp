/*
 * Packs a mesh draw's parameters into the two forms the shaders read, root-constant words and a
 * block of light bytes, and replays a finished draw record onto a command list. Both builders
 * append fields back to back, so the order of the put calls is the layout the shader must declare.
 * record_mesh_draw takes the words and the block's GPU address from the record.
 */
#include "backends/d3d12/d3d12_mesh_record.h"

#include "core/renderer_records.h"

#include <algorithm>
#include <cstring>

namespace ov::detail {
namespace {

constexpr std::size_t local_light_bytes = sizeof(LocalLightGpu);
constexpr std::size_t shadowed_light_bytes = sizeof(ShadowedLightGpu);
constexpr std::size_t all_local_light_bytes = local_light_bytes * max_local_lights_3d;
// 176 + 16 x 64 = 1200, and 1200 + 4 x 384 = 2736. A change to a light struct or a maximum must be
// carried into the header's offsets.
static_assert(lights_block_header_bytes + all_local_light_bytes == lights_block_shadowed_offset);
static_assert(lights_block_shadowed_offset + shadowed_light_bytes * max_shadowed_lights_3d == lights_block_max_bytes);
// The block copies the local and shadowed lights in one piece.
static_assert(offsetof(MeshDrawParams, shadowed) == offsetof(MeshDrawParams, locals) + all_local_light_bytes);

// Copies the bytes without padding and returns the position after them. It checks no bounds, so
// the destination must have room.
template <typename T>
std::uint8_t* put(std::uint8_t* at, const T& value) {
    std::memcpy(at, &value, sizeof value);
    return at + sizeof value;
}

} // namespace

MeshRootConstants mesh_root_constants(const MeshDrawParams& params) {
    MeshRootConstants words{};
    // The seven fields together must fit the 48 words, 192 bytes.
    auto* at = reinterpret_cast<std::uint8_t*>(words.data());
    at = put(at, params.mvp);
    at = put(at, params.normal_rows);
    at = put(at, params.light);
    at = put(at, params.light_colour);
    at = put(at, params.fog_colour);
    at = put(at, params.fog_beta);
    at = put(at, params.fog_view);
    return words;
}

// Bytes of the block past the returned size are not written and keep whatever they held.
std::size_t build_lights_block(const MeshDrawParams& params, LightsBlock& block) {
    std::uint8_t* at = block.data();
    at = put(at, params.pbr);
    at = put(at, params.emissive);
    at = put(at, params.camera_right);
    at = put(at, params.camera_up);
    at = put(at, params.camera_forward);
    at = put(at, params.camera_position);
    at = put(at, params.shadow);
    at = put(at, params.shadow_matrix);

    // The light counts travel in spare w components. The copy below relies on their results
    // staying between 0 and the maximum passed in.
    const std::size_t locals =
        static_cast<std::size_t>(record_light_count(params.camera_position.w, max_local_lights_3d));
    std::size_t light_bytes = local_light_bytes * locals;
    if (params.local_shadow_map != 0) {
        const std::size_t shadowed =
            static_cast<std::size_t>(record_light_count(params.shadow.w, max_shadowed_lights_3d));
        // Shadowed lights sit at a fixed offset, so unused local slots before them are copied too.
        // Three local lights alone give 176 + 192 = 368 bytes; with a shadow map and two shadowed
        // lights it is 176 + 1024 + 768 = 1968.
        light_bytes = std::max(light_bytes, all_local_light_bytes + shadowed_light_bytes * shadowed);
    }
    std::memcpy(at, reinterpret_cast<const std::uint8_t*>(&params) + offsetof(MeshDrawParams, locals), light_bytes);
    return lights_block_header_bytes + light_bytes;
}

// The record and state hold plain pointers and addresses, so the pipeline, heaps and buffers must
// outlive the GPU's execution of the list.
void record_mesh_draw(ID3D12GraphicsCommandList* list, const MeshRecordingState& state, const MeshDrawRecord& record) {
    ID3D12DescriptorHeap* heaps[] = {state.shader_heap, state.sampler_heap};
    // Heaps come before the tables whose handles point into them, and the root signature before
    // the root arguments, because changing it discards those already set.
    list->SetDescriptorHeaps(2, heaps);
    list->SetGraphicsRootSignature(state.root_signature);
    list->SetGraphicsRoot32BitConstants(mesh_constants_parameter, mesh_root_constant_count, record.constants.data(), 0);
    // Tables 1 to 6, the lights block at 7, then tables 8 and 9.
    constexpr std::uint32_t tables_before_lights = 6;
    for (std::uint32_t table = 0; table < tables_before_lights; ++table) {
        list->SetGraphicsRootDescriptorTable(mesh_table_parameters[table], record.tables[table]);
    }
    list->SetGraphicsRootConstantBufferView(mesh_lights_parameter, record.lights);
    for (std::uint32_t table = tables_before_lights; table < mesh_table_count; ++table) {
        list->SetGraphicsRootDescriptorTable(mesh_table_parameters[table], record.tables[table]);
    }
    list->SetPipelineState(record.pipeline);
    list->IASetPrimitiveTopology(D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    list->IASetVertexBuffers(0, record.stream_count, record.streams.data());
    list->IASetIndexBuffer(&record.index_view);
    list->DrawIndexedInstanced(record.index_count, record.instance_count, 0, 0, 0);
}

} // namespace ov::detail
