// D3D12Renderer: user shader programs and compute dispatches. GLSL is
// translated to HLSL stage by stage, compiled for shader model 5.1 and given
// a root signature of its own; graphics pipelines are made on the first 2D
// draw that needs them, the compute pipeline at once.
//
// Uniform writes go into the program's CPU copies of its OvParams blocks,
// which reach the GPU at the next draw or dispatch through the constant ring.
// Values are copied as bytes, with no type check, min(given, member) of them
// at the member's offset: a mat4 written to a mat3 fills its three std140
// columns, three floats written to a vec4 leave its fourth. An integer
// written to a sampler's name chooses the texture unit it reads.
//
// A draw or dispatch binds the program's pipeline, its uniform blocks and
// its descriptors, written into the frame's transient regions of the
// shader-visible heaps. Storage images are moved to the unordered-access
// state for the work and moved back by restore_image_textures once it is
// recorded. A dispatch is recorded on the frame's main list after the queued
// 2D work and is followed by an unordered-access barrier on every resource,
// so that later work in the frame sees what it wrote.

#include "backends/d3d12/d3d12_buffers.h"
#include "backends/d3d12/d3d12_builtin_shaders.h"
#include "backends/d3d12/d3d12_renderer_object.h"
#include "backends/d3d12/d3d12_trace.h"
#include "backends/shared/compute_limits.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ov::detail {
namespace {

// A stage with no uniforms still gets a 16-byte copy, the size of one shader constant register, so
// the block is not empty when it is uploaded: a block size of 0 becomes 16, while 80 stays 80.
constexpr std::uint32_t smallest_constant_copy = 16;

const char* const glsl_only = "The D3D12 backend accepts GLSL shader sources only.";
const char* const device_not_ready = "The D3D12 device is not ready for shader creation.";
const char* const no_shader_modules =
    "The D3D12 renderer uses linked GLSL programs rather than standalone shader modules.";
const char* const root_serialize_failure = "Unable to serialize the D3D12 shader root signature.";
const char* const root_create_failure = "Unable to create the D3D12 shader root signature.";
const char* const compute_pipeline_failure = "Unable to create the D3D12 compute pipeline state.";
const char* const compiler_name = "FXC (sm 5_1)";

std::string too_many_samplers() {
    return "A D3D12 shader supports at most " + std::to_string(max_program_samplers) +
           " samplers (install dxcompiler.dll for shader model 6 to raise the limit).";
}

// The code as eight upper-case hexadecimal digits, whatever the width of long.
unsigned hresult_bits(HRESULT hr) {
    return static_cast<std::uint32_t>(hr);
}

// One more than the highest storage-image number of a stage, 0 for none.
std::int32_t image_count_of(const TranslatedShader& stage) {
    // Image numbers may have gaps, and the descriptor table runs from 0 without a break. Bindings
    // 0 and 3 therefore give 4, and numbers 1 and 2 take up descriptors as well.
    std::int32_t count = 0;
    for (const std::uint32_t image : stage.image_bindings) {
        count = std::max(count, static_cast<std::int32_t>(image) + 1);
    }
    return count;
}

constexpr std::size_t int_bytes = 4;
constexpr std::size_t float_bytes = 4;
constexpr std::size_t mat4_bytes = 64;

// Copies into one stage's block; false when the stage has no such member.
bool write_member(const TranslatedShader& stage, std::vector<std::uint8_t>& block, const char* name, const void* data,
                  std::size_t size) {
    const auto member = stage.uniforms.find(name);
    if (member == stage.uniforms.end()) return false;
    const std::size_t offset = member->second.offset;
    // The offset is tested before the subtraction, so block.size() - offset cannot wrap around. In
    // a 64-byte block, a 16-byte write at offset 60 has 4 bytes of room and is refused whole
    // rather than shortened.
    const std::size_t bytes = std::min<std::size_t>(size, member->second.size);
    // The block is sized from the same layout, so this only guards a
    // record that was never stored.
    if (offset > block.size() || bytes > block.size() - offset) return false;
    std::memcpy(block.data() + offset, data, bytes);
    return true;
}

constexpr UINT raw_buffer_element_bytes = 4;

const char* const program_pipeline_failure = "Unable to create the D3D12 pipeline state for a user shader.";

// Raw buffer views require the typeless 32-bit format and count in 4-byte elements, so the
// division rounds down: a buffer of 10 bytes gives 2 elements and its last 2 bytes are out of the
// shader's reach. The stride stays 0 from the initialisation, as a raw view demands.
D3D12_UNORDERED_ACCESS_VIEW_DESC raw_buffer_view(UINT64 bytes) {
    D3D12_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_R32_TYPELESS;
    desc.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    desc.Buffer.FirstElement = 0;
    desc.Buffer.NumElements = static_cast<UINT>(bytes / raw_buffer_element_bytes);
    desc.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
    return desc;
}

// The format and dimension are spelled out rather than taken from the resource because the same
// description also serves for null descriptors, which have no resource to take them from. Mip
// level 0 alone is exposed for writing.
D3D12_UNORDERED_ACCESS_VIEW_DESC image_view() {
    D3D12_UNORDERED_ACCESS_VIEW_DESC desc{};
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
    desc.Texture2D.MipSlice = 0;
    return desc;
}

// Only an RGBA8 texture made with unordered access allowed can be written
// as a storage image; a block-compressed one, for instance, cannot.
bool usable_as_storage_image(ID3D12Resource* resource) {
    const D3D12_RESOURCE_DESC desc = resource_desc(resource);
    return desc.Format == DXGI_FORMAT_R8G8B8A8_UNORM && (desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS) != 0;
}

// Dispatches of the process that write their trace line.
constexpr std::int32_t traced_dispatch_limit = 3;

const char* const not_compute = "The shader is not a D3D12 compute program.";

} // namespace

// The prefix is the stage half of the compiler target, so "ps" becomes "ps_5_1". A blob already
// held is released before the new one is received, and on failure the text left in error is traced
// here and then passed on by the caller.
bool compile_program_shader(const std::string& hlsl, const char* prefix, ComPtr<ID3DBlob>& blob, std::string& error) {
    trace("compile %s with %s", prefix, compiler_name);
    const std::string target = std::string(prefix) + "_5_1";
    const bool compiled = compile_shader(hlsl, target.c_str(), blob.ReleaseAndGetAddressOf(), error, 0);
    if (compiled) {
        trace("compile %s %s%s%s", prefix, "ok", "", "");
    } else {
        trace("compile %s %s%s%s", prefix, "FAILED: ", error.c_str(), "");
    }
    return compiled;
}

// The source kind is tested first, so a source of the wrong kind is reported as such even when
// there is no device. The short circuit keeps ensure_descriptor_heaps from being called without a
// device.
bool D3D12Renderer::shader_device_ready(const ShaderSource& source, std::string& error) {
    if (source.kind != ShaderSourceKind::GlslText) {
        error = glsl_only;
        return false;
    }
    if (!context.device || !ensure_descriptor_heaps()) {
        error = device_not_ready;
        return false;
    }
    return true;
}

// The id stays 0 until every step has succeeded, so a failed call puts nothing in the program
// table. Both stages are translated against one sampler list, which gives a sampler the same
// index, and so the same texture unit, for the whole program.
bool D3D12Renderer::create_shader(const ShaderSource& vertex, const ShaderSource& fragment, std::uint32_t& id,
                                  std::string& error) {
    id = 0;
    // shader_device_ready looks at a single source, the vertex one, so the fragment source is
    // tested separately here.
    if (fragment.kind != ShaderSourceKind::GlslText) {
        error = glsl_only;
        return false;
    }
    if (!shader_device_ready(vertex, error)) return false;
    ShaderProgram program;
    // The vertex stage has to go first: the fragment translation takes the output locations that
    // this call leaves in program.vertex, so that the inputs of one stage line up with the outputs
    // of the other.
    if (!translate_glsl_to_hlsl(vertex.text, TranslateStage::Vertex, nullptr, &program.samplers, program.vertex,
                                error) ||
        !translate_glsl_to_hlsl(fragment.text, TranslateStage::Fragment, &program.vertex.output_locations,
                                &program.samplers, program.fragment, error)) {
        return false;
    }
    // The limit applies to the two stages together, so it is tested once both have been
    // translated, and before time is spent in the compiler.
    if (program.samplers.size() > max_program_samplers) {
        error = too_many_samplers();
        return false;
    }
    if (!compile_program_shader(program.vertex.hlsl, "vs", program.vertex_blob, error) ||
        !compile_program_shader(program.fragment.hlsl, "ps", program.pixel_blob, error)) {
        release_program(program);
        return false;
    }
    // The stages share one descriptor table starting at number 0, so the larger count is enough
    // and the two are not added: 2 buffers in the vertex stage and 3 in the fragment stage need 3
    // descriptors. The image count follows the same rule.
    program.storage_buffer_count = std::max(program.vertex.storage_buffer_count, program.fragment.storage_buffer_count);
    program.image_count = std::max(image_count_of(program.vertex), image_count_of(program.fragment));
    if (!create_program_root_signature(program, error)) {
        release_program(program);
        return false;
    }
    id = store_program(program);
    return true;
}

// The single compute stage is kept in the program's fragment member, and the vertex member stays
// empty. Uniform writes, constant uploads and resource binding therefore handle it through the
// fragment paths without a case of their own.
bool D3D12Renderer::create_compute_shader(const ShaderSource& source, std::uint32_t& id, std::string& error) {
    id = 0;
    if (!shader_device_ready(source, error)) return false;
    ShaderProgram program;
    program.compute = true;
    if (!translate_glsl_to_hlsl(source.text, TranslateStage::Compute, nullptr, &program.samplers, program.fragment,
                                error)) {
        return false;
    }
    if (program.samplers.size() > max_program_samplers) {
        error = too_many_samplers();
        return false;
    }
    if (!compile_program_shader(program.fragment.hlsl, "cs", program.compute_blob, error)) {
        release_program(program);
        return false;
    }
    program.storage_buffer_count = program.fragment.storage_buffer_count;
    program.image_count = image_count_of(program.fragment);
    // The root signature must exist before the pipeline description below is filled in, since that
    // description points to it.
    if (!create_program_root_signature(program, error)) {
        release_program(program);
        return false;
    }
    D3D12_COMPUTE_PIPELINE_STATE_DESC desc{};
    desc.pRootSignature = program.root_signature.Get();
    desc.CS = shader_bytecode(program.compute_blob.Get());
    desc.NodeMask = 0;
    desc.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
    // A compute pipeline depends on nothing but its shader and root signature. It has no blend,
    // topology or sample-count variants to wait for, so one object serves every dispatch of the
    // program.
    const HRESULT hr = context.device->CreateComputePipelineState(
        &desc, IID_PPV_ARGS(program.compute_pipeline.ReleaseAndGetAddressOf()));
    trace("compute pipeline HRESULT 0x%08X", hresult_bits(hr));
    if (FAILED(hr)) {
        // The suffix is 21 characters long, for example " (HRESULT 0x80070057)", and fits the
        // buffer with its terminator.
        char code[32];
        std::snprintf(code, sizeof code, " (HRESULT 0x%08X)", hresult_bits(hr));
        error = std::string(compute_pipeline_failure) + code;
        release_program(program);
        return false;
    }
    id = store_program(program);
    return true;
}

// Fails for every input and leaves the caller's id as it was, unlike the other two create calls,
// which set it to 0 first.
bool D3D12Renderer::create_shader_module(ShaderStage, const ShaderSource&, std::uint32_t&, std::string& error) {
    error = no_shader_modules;
    return false;
}

// The layout is built from the program alone, so the sampler list, the storage buffer count and
// the image count must be final before this call. Both creators set them first; a count changed
// afterwards would no longer match the tables in the signature.
bool D3D12Renderer::create_program_root_signature(ShaderProgram& program, std::string& error) {
    ProgramRootLayout layout;
    build_program_root_layout(program, layout);
    return create_root_signature(context.device, layout.desc, root_serialize_failure, root_create_failure,
                                 program.root_signature, error);
}

// Gives the program its starting values: uniforms read as zero and samplers read texture unit 0,
// which for a 2D draw means the texture of the batch. The sizes set here are the ones write_member
// checks against and set_program_sampler_unit indexes into.
std::uint32_t D3D12Renderer::store_program(ShaderProgram& program) {
    program.vertex_constants.assign(std::max(smallest_constant_copy, program.vertex.uniform_block_size), 0);
    program.fragment_constants.assign(std::max(smallest_constant_copy, program.fragment.uniform_block_size), 0);
    program.sampler_units.assign(program.samplers.size(), 0);
    const std::uint32_t id = take_id(programs.next_id, programs.table);
    // The table receives a copy that holds its own references to the device objects, so they
    // survive when the caller's local program goes out of scope.
    programs.table.emplace(id, program);
    return id;
}

// Assigning an empty program drops each reference the old one held, whichever of them had been
// created, so it also cleans up after a creation that stopped halfway. It does not wait for the
// GPU; a caller whose objects may be in use has to see to that first.
void D3D12Renderer::release_program(ShaderProgram& program) {
    program = ShaderProgram{};
}

void D3D12Renderer::destroy_shader(std::uint32_t id) {
    const auto found = programs.table.find(id);
    if (found == programs.table.end()) return;
    // Queued vertices are drawn with the current program, so they are flushed while it still
    // exists. This comes before the test for an open frame below, so whatever the flush records or
    // creates is covered by that test.
    if (id == programs.current) {
        flush_2d();
        programs.current = 0;
    }
    ShaderProgram& program = found->second;
    // A D3D12 command list holds no reference to the pipelines and root signatures recorded in it,
    // so they must outlive its execution. The compiled blobs are not used by the GPU and can go at
    // once with release_program.
    if (context.frame_open) {
        // The open frame may still draw with them; they go after its present.
        for (ComPtr<ID3D12PipelineState>& pipeline : program.pipelines) {
            if (pipeline) device_objects.retired_objects.push_back(std::move(pipeline));
        }
        if (program.compute_pipeline) device_objects.retired_objects.push_back(std::move(program.compute_pipeline));
        if (program.root_signature) device_objects.retired_objects.push_back(std::move(program.root_signature));
    } else {
        context.wait_idle();
    }
    release_program(program);
    programs.table.erase(found);
}

// An unknown id leaves the current program in place. Selecting the program that is already current
// does not flush, so repeated calls do not split a batch. A compute program is accepted too, but
// current_graphics_program then reports none.
bool D3D12Renderer::use_shader(std::uint32_t id) {
    if (!programs.table.contains(id)) return false;
    if (id != programs.current) {
        // The flush precedes the change because the queued vertices belong to the program that was
        // current when they were submitted.
        flush_2d();
        programs.current = id;
    }
    return true;
}

void D3D12Renderer::stop_shader() {
    flush_2d();
    programs.current = 0;
}

// Null covers three cases alike: no program selected, an id that is no longer in the table, and a
// compute program, which cannot draw.
ShaderProgram* D3D12Renderer::current_graphics_program() {
    const auto found = programs.table.find(programs.current);
    if (found == programs.table.end() || found->second.compute) return nullptr;
    return &found->second;
}

bool D3D12Renderer::set_program_uniform(std::uint32_t id, const char* name, const void* data, std::size_t size) {
    if (name == nullptr || data == nullptr) return false;
    const auto found = programs.table.find(id);
    if (found == programs.table.end()) return false;
    // Vertices already queued with this program keep the values they were
    // submitted under.
    if (programs.current != 0 && programs.current == id) flush_2d();
    ShaderProgram& program = found->second;
    // Both writes run before their results are joined. Folded into one || expression, the fragment
    // copy would be skipped whenever the vertex stage has the name, and a uniform declared in both
    // stages would hold two different values.
    const bool in_vertex = write_member(program.vertex, program.vertex_constants, name, data, size);
    const bool in_fragment = write_member(program.fragment, program.fragment_constants, name, data, size);
    return in_vertex || in_fragment;
}

bool D3D12Renderer::set_program_sampler_unit(std::uint32_t id, const char* name, std::int32_t unit) {
    if (name == nullptr) return false;
    const auto found = programs.table.find(id);
    if (found == programs.table.end()) return false;
    ShaderProgram& program = found->second;
    // sampler_units runs parallel to samplers, so the position found here is the index to write.
    // With samplers a and b, setting b to 3 turns units 0, 0 into 0, 3. The search comes before
    // the flush so that a name that is no sampler, as with an ordinary integer uniform, does not
    // flush from here.
    const auto sampler = std::find(program.samplers.begin(), program.samplers.end(), name);
    if (sampler == program.samplers.end()) return false;
    if (programs.current != 0 && programs.current == id) flush_2d();
    program.sampler_units[static_cast<std::size_t>(sampler - program.samplers.begin())] = unit;
    return true;
}

// A compute program is accepted without becoming current, so setting its uniforms between 2D draws
// neither flushes the batch nor takes the place of the program that draws it.
bool D3D12Renderer::select_program_for_uniforms(std::uint32_t id) {
    const auto found = programs.table.find(id);
    if (found == programs.table.end()) return false;
    // A uniform write names the program later 2D submissions draw with.
    if (!found->second.compute && id != programs.current) {
        flush_2d();
        programs.current = id;
    }
    return true;
}

bool D3D12Renderer::set_shader_int(std::uint32_t program, const char* name, std::int32_t value) {
    if (!select_program_for_uniforms(program) || name == nullptr) return false;
    // Samplers are tried first because they are not members of a uniform block; a name that is not
    // a sampler then falls through to the block write. The result is false when neither knows the
    // name.
    if (set_program_sampler_unit(program, name, value)) return true;
    return set_program_uniform(program, name, &value, int_bytes);
}

bool D3D12Renderer::set_shader_float(std::uint32_t program, const char* name, float value) {
    if (!select_program_for_uniforms(program)) return false;
    return set_program_uniform(program, name, &value, float_bytes);
}

bool D3D12Renderer::set_shader_float2(std::uint32_t program, const char* name, float x, float y) {
    if (!select_program_for_uniforms(program)) return false;
    const float values[2] = {x, y};
    return set_program_uniform(program, name, values, sizeof values);
}

bool D3D12Renderer::set_shader_int2(std::uint32_t program, const char* name, std::int32_t x, std::int32_t y) {
    if (!select_program_for_uniforms(program)) return false;
    const std::int32_t values[2] = {x, y};
    return set_program_uniform(program, name, values, sizeof values);
}

bool D3D12Renderer::set_shader_float3(std::uint32_t program, const char* name, float x, float y, float z) {
    if (!select_program_for_uniforms(program)) return false;
    const float values[3] = {x, y, z};
    return set_program_uniform(program, name, values, sizeof values);
}

// Reads up to 16 consecutive floats and copies them in the order given, without transposing. The
// null test comes first so that a null pointer does not change the current program.
bool D3D12Renderer::set_shader_mat4(std::uint32_t program, const char* name, const float* values) {
    if (values == nullptr || !select_program_for_uniforms(program)) return false;
    return set_program_uniform(program, name, values, mat4_bytes);
}

// Pipelines are cached per sample count, blend mode and topology class, since D3D12 fixes these in
// the pipeline object and the sample count has to match the target being drawn to. A slot that is
// still empty is tried again at the next request.
ID3D12PipelineState* D3D12Renderer::get_program_pipeline(ShaderProgram& program, std::uint32_t topology_class,
                                                         std::uint32_t blend) {
    const std::int32_t samples = active_sample_count();
    ComPtr<ID3D12PipelineState>& slot = program.pipelines[program_pipeline_slot(samples, blend, topology_class)];
    if (slot) return slot.Get();
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC desc = program_pipeline_desc(program, blend, topology_class, samples);
    ID3D12PipelineState* created = create_pipeline(desc, slot, program_pipeline_failure);
    if (created == nullptr) trace("graphics pipeline for user shader FAILED");
    return created;
}

// Graphics and compute root arguments are separate in D3D12, so the flag must match the kind of
// root signature the caller has set on the list.
void D3D12Renderer::set_root_table(bool graphics, std::int32_t index, D3D12_GPU_DESCRIPTOR_HANDLE base) {
    if (graphics) {
        context.command_list->SetGraphicsRootDescriptorTable(static_cast<UINT>(index), base);
    } else {
        context.command_list->SetComputeRootDescriptorTable(static_cast<UINT>(index), base);
    }
}

// Uploads the blocks afresh at each bind, so draws already recorded keep the values they were
// recorded with. A stage without a constant parameter counts as success; an address of 0 means the
// upload found no place and fails the whole bind.
bool D3D12Renderer::bind_program_constants(const ShaderProgram& program, bool graphics) {
    const auto bind = [&](std::int32_t index, const std::vector<std::uint8_t>& block) {
        if (index == no_parameter) return true;
        const std::uint64_t address = allocate_constants(block.data(), block.size());
        if (address == 0) return false;
        if (graphics) {
            context.command_list->SetGraphicsRootConstantBufferView(static_cast<UINT>(index), address);
        } else {
            context.command_list->SetComputeRootConstantBufferView(static_cast<UINT>(index), address);
        }
        return true;
    };
    return bind(program.vertex_cbv_index, program.vertex_constants) &&
           bind(program.fragment_cbv_index, program.fragment_constants);
}

bool D3D12Renderer::bind_program_resources(ShaderProgram& program, bool graphics, std::uint32_t batch_texture) {
    context.flush_pending();
    ID3D12Device* device = context.device;
    const D3D12DeviceObjects& heaps = device_objects;
    // Reused by the three sections below for the start of their latest descriptor run, so each
    // section must set its root table before the next one allocates.
    std::uint32_t first = 0;

    if (program.storage_table_index != no_parameter) {
        if (!allocate_transient_descriptors(program.storage_buffer_count, first)) return false;
        for (std::uint32_t k = 0; k < program.storage_buffer_count; ++k) {
            // A binding number past the end of the list and an id with no buffer both end up as
            // "not found". They get a null descriptor one element long, since the table needs a
            // valid descriptor in each place; reads through a null view return zero and writes are
            // dropped.
            const auto buffer = k < storage.buffer_bindings.size() ? storage.buffers.find(storage.buffer_bindings[k])
                                                                   : storage.buffers.end();
            const bool bound = buffer != storage.buffers.end();
            const D3D12_UNORDERED_ACCESS_VIEW_DESC view =
                raw_buffer_view(bound ? buffer->second.size : raw_buffer_element_bytes);
            device->CreateUnorderedAccessView(bound ? buffer->second.resource.Get() : nullptr, nullptr, &view,
                                              cpu_slot(heaps.shader_heap.Get(), first + k, heaps.srv_increment));
        }
        set_root_table(graphics, program.storage_table_index,
                       gpu_slot(heaps.shader_heap.Get(), first, heaps.srv_increment));
    }

    // Images are handled before samplers on purpose. begin_storage_image_use changes the recorded
    // state of a texture, and sampled_texture relies on that state to replace a texture that this
    // same program writes.
    if (program.image_table_index != no_parameter) {
        const auto images = static_cast<std::uint32_t>(program.image_count);
        if (!allocate_transient_descriptors(images, first)) return false;
        const D3D12_UNORDERED_ACCESS_VIEW_DESC view = image_view();
        for (std::uint32_t k = 0; k < images; ++k) {
            Texture* texture = nullptr;
            if (k < storage.image_units.size()) {
                const auto found = textures.table.find(storage.image_units[k]);
                // An image unit with no texture, or with one that cannot be written, falls through
                // to a null descriptor, so the work still runs and its writes to that image are
                // dropped.
                if (found != textures.table.end() && usable_as_storage_image(found->second.resource.Get())) {
                    texture = &found->second;
                }
            }
            if (texture != nullptr) begin_storage_image_use(storage.image_units[k], *texture);
            device->CreateUnorderedAccessView(texture != nullptr ? texture->resource.Get() : nullptr, nullptr, &view,
                                              cpu_slot(heaps.shader_heap.Get(), first + k, heaps.srv_increment));
        }
        set_root_table(graphics, program.image_table_index,
                       gpu_slot(heaps.shader_heap.Get(), first, heaps.srv_increment));
    }

    const auto samplers = static_cast<std::uint32_t>(program.samplers.size());
    if (samplers > 0) {
        std::uint32_t first_sampler = 0;
        // Views and samplers live in different heaps, so they need two runs with separate starts.
        // Sampler i takes place i in both, which keeps a texture paired with its own filtering and
        // wrapping.
        if (!allocate_transient_descriptors(samplers, first) || !allocate_transient_samplers(samplers, first_sampler)) {
            return false;
        }
        for (std::uint32_t i = 0; i < samplers; ++i) {
            const Texture* texture = sampled_texture(program, graphics, batch_texture, program.sampler_units[i]);
            if (texture == nullptr) return false;
            // The descriptors are copied from heaps the shader cannot see, because D3D12 does not
            // allow a shader-visible heap as the source of a copy.
            device->CopyDescriptorsSimple(1, cpu_slot(heaps.shader_heap.Get(), first + i, heaps.srv_increment),
                                          cpu_slot(heaps.cpu_srv_heap.Get(), texture->srv_slot, heaps.srv_increment),
                                          D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
            device->CopyDescriptorsSimple(
                1, cpu_slot(heaps.sampler_heap.Get(), first_sampler + i, heaps.sampler_increment),
                cpu_slot(heaps.cpu_sampler_heap.Get(), texture->sampler_slot, heaps.sampler_increment),
                D3D12_DESCRIPTOR_HEAP_TYPE_SAMPLER);
        }
        set_root_table(graphics, program.srv_table_index,
                       gpu_slot(heaps.shader_heap.Get(), first, heaps.srv_increment));
        set_root_table(graphics, program.sampler_table_index,
                       gpu_slot(heaps.sampler_heap.Get(), first_sampler, heaps.sampler_increment));
    }
    return true;
}

// Unit 0 of a 2D draw means the texture of the batch; a dispatch has no batch, so there unit 0 is
// looked up like the others. A negative unit, one past the end of the list or one with nothing
// bound leaves id 0, which becomes the white texture. Null is returned when even that is absent.
const Texture* D3D12Renderer::sampled_texture(const ShaderProgram& program, bool graphics, std::uint32_t batch_texture,
                                              std::int32_t unit) const {
    std::uint32_t id = 0;
    if (graphics && !program.compute && unit == 0) {
        id = batch_texture;
    } else if (unit >= 0 && static_cast<std::size_t>(unit) < storage.texture_units.size()) {
        id = storage.texture_units[static_cast<std::size_t>(unit)];
    }
    if (id == 0) id = objects_2d.white_texture;
    // A texture being drawn into or written as a storage image cannot be
    // sampled in the same work.
    auto found = textures.table.find(id);
    if (found == textures.table.end() || found->second.state != texture_sampled_state) {
        found = textures.table.find(objects_2d.white_texture);
    }
    return found == textures.table.end() ? nullptr : &found->second;
}

void D3D12Renderer::begin_storage_image_use(std::uint32_t id, Texture& texture) {
    const bool recorded = std::any_of(programs.image_restores.begin(), programs.image_restores.end(),
                                      [&](const ImageRestore& entry) { return entry.texture == id; });
    // One entry is kept per texture. If the same texture sits on two image units, the second call
    // finds it already in the unordered-access state, and a second entry would record that as the
    // state to go back to.
    if (!recorded) programs.image_restores.push_back({id, texture.resource, texture.state});
    // A transition whose two states are equal is invalid in D3D12, so a texture already in this
    // state is left alone.
    if (texture.state != D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
        record_transition(context.command_list, texture.resource.Get(), texture.state,
                          D3D12_RESOURCE_STATE_UNORDERED_ACCESS);
    }
    texture.state = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    texture.flat_normal = false; // the program may write its texels
}

void D3D12Renderer::restore_image_textures() {
    context.flush_pending();
    for (const ImageRestore& entry : programs.image_restores) {
        const auto found = textures.table.find(entry.texture);
        // The id may have been destroyed or given a new resource since it was recorded. The saved
        // state belongs to the old resource, so neither a barrier nor a state is applied to the
        // new one.
        if (found == textures.table.end() || found->second.resource != entry.resource) continue;
        ID3D12Resource* resource = entry.resource.Get();
        // This barrier makes later accesses wait for the writes. It is needed in its own right
        // when the prior state was already unordered access, because no transition follows in that
        // case.
        const CD3DX12_RESOURCE_BARRIER written = CD3DX12_RESOURCE_BARRIER::UAV(resource);
        context.command_list->ResourceBarrier(1, &written);
        if (entry.prior_state != D3D12_RESOURCE_STATE_UNORDERED_ACCESS) {
            record_transition(context.command_list, resource, D3D12_RESOURCE_STATE_UNORDERED_ACCESS, entry.prior_state);
        }
        // The recorded state must follow the barriers just issued: sampled_texture would otherwise
        // keep replacing this texture with the white one, and the next transition would start from
        // the wrong state.
        found->second.state = entry.prior_state;
    }
    programs.image_restores.clear();
}

bool D3D12Renderer::bind_program_for_2d(ShaderProgram& program, std::uint32_t topology_class, std::uint32_t blend,
                                        std::uint32_t batch_texture) {
    // The pipeline is fetched before this method sets anything on the command list, so a pipeline
    // that cannot be made ends the call before the list's bindings are changed here.
    ID3D12PipelineState* pipeline = get_program_pipeline(program, topology_class, blend);
    if (pipeline == nullptr) return false;
    context.flush_pending();
    ID3D12GraphicsCommandList* list = context.command_list;
    // The order matters: changing the root signature discards the root arguments set earlier, and
    // descriptor tables refer to the heaps set on the list. Signature and heaps therefore come
    // before the constants and tables.
    list->SetGraphicsRootSignature(program.root_signature.Get());
    ID3D12DescriptorHeap* heaps[] = {device_objects.shader_heap.Get(), device_objects.sampler_heap.Get()};
    list->SetDescriptorHeaps(2, heaps);
    list->SetPipelineState(pipeline);
    // Storage images may have been moved by the time this returns, even when it returns false.
    // They stay in the unordered-access state until restore_image_textures is called, which this
    // method does not do.
    return bind_program_constants(program, true) && bind_program_resources(program, true, batch_texture);
}

bool D3D12Renderer::dispatch_compute(std::uint32_t id, std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    const auto found = programs.table.find(id);
    if (found == programs.table.end() || !found->second.compute) {
        message = not_compute;
        return false;
    }
    constexpr std::uint32_t most_groups = D3D12_CS_DISPATCH_MAX_THREAD_GROUPS_PER_DIMENSION;
    // Each of the three group counts is limited to 65535 by D3D12. The test stands before the
    // frame is opened, so a refused dispatch neither opens a frame nor flushes the 2D queue.
    if (!compute_groups_fit({x, y, z}, {most_groups, most_groups, most_groups})) return false;
    if (!initialise_2d()) return false;
    if (!open_frame() || (targets.active != 0 && !bind_active_render_target())) return false;
    // The queued 2D work is recorded before the compute state is set. A command list has a single
    // current pipeline for graphics and compute, so a flush between the calls below could replace
    // the one the dispatch needs.
    flush_2d();
    context.flush_pending();

    ShaderProgram& program = found->second;
    ID3D12GraphicsCommandList* list = context.command_list;
    list->SetComputeRootSignature(program.root_signature.Get());
    ID3D12DescriptorHeap* heaps[] = {device_objects.shader_heap.Get(), device_objects.sampler_heap.Get()};
    list->SetDescriptorHeaps(2, heaps);
    list->SetPipelineState(program.compute_pipeline.Get());
    if (!bind_program_constants(program, false) || !bind_program_resources(program, false, 0)) {
        // Storage images already moved for this dispatch go back at once.
        if (!programs.image_restores.empty()) restore_image_textures();
        return false;
    }

    list->Dispatch(x, y, z);
    if (traced_dispatches < traced_dispatch_limit) {
        ++traced_dispatches;
        trace("dispatch recorded");
    }
    if (!programs.image_restores.empty()) restore_image_textures();
    // A null resource makes the barrier cover all unordered-access writes. Storage buffers depend
    // on it, since restore_image_textures issues barriers for images alone.
    const CD3DX12_RESOURCE_BARRIER all_writes = CD3DX12_RESOURCE_BARRIER::UAV(nullptr);
    list->ResourceBarrier(1, &all_writes);
    return true;
}

} // namespace ov::detail
