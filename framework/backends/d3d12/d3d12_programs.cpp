// D3D12Renderer: creating, storing, using and destroying user shader
// programs. GLSL is translated to HLSL stage by stage, compiled for shader
// model 5.1 and given a root signature of its own; graphics pipelines are
// made on the first 2D draw that needs them (d3d12_program_binding.cpp), the
// compute pipeline at once.

#include "backends/d3d12/d3d12_builtin_shaders.h"
#include "backends/d3d12/d3d12_renderer_object.h"
#include "backends/d3d12/d3d12_trace.h"

#include <algorithm>
#include <cstdio>

namespace ov::detail {
namespace {

// Builds ShaderProgram records, keeps them in `programs` by id, and tracks in current_program the
// one that later 2D work uses. Both create methods run the same chain: source and device checks,
// translation, sampler limit, compilation, resource counts, root signature, store_program. The
// first failure ends it with an error text and id 0. use_shader, stop_shader and destroy_shader
// flush queued 2D vertices before current_program changes, so these are drawn with the program
// they were submitted under.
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
    std::int32_t count = 0;
    for (const std::uint32_t image : stage.image_bindings) {
        // The descriptor table is indexed by image number, so gaps need slots as well: images 0
        // and 3 give a count of 4.
        count = std::max(count, static_cast<std::int32_t>(image) + 1);
    }
    return count;
}

} // namespace

bool compile_program_shader(const std::string& hlsl, const char* prefix, ComPtr<ID3DBlob>& blob,
                            std::string& error) {
    trace("compile %s with %s", prefix, compiler_name);
    // The prefix selects the stage: "vs" becomes the target "vs_5_1".
    const std::string target = std::string(prefix) + "_5_1";
    const bool compiled = compile_shader(hlsl, target.c_str(), blob.ReleaseAndGetAddressOf(), error, 0);
    if (compiled) {
        trace("compile %s %s%s%s", prefix, "ok", "", "");
    } else {
        trace("compile %s %s%s%s", prefix, "FAILED: ", error.c_str(), "");
    }
    return compiled;
}

// The source kind is tested before the device, so unsupported source is reported as such even when
// no device exists. Success also means the descriptor heaps are there.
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

bool D3D12Renderer::create_shader(const ShaderSource& vertex, const ShaderSource& fragment, std::uint32_t& id,
                                  std::string& error) {
    // Cleared first, so no failure path leaves an old id with the caller.
    id = 0;
    if (fragment.kind != ShaderSourceKind::GlslText) {
        error = glsl_only;
        return false;
    }
    if (!shader_device_ready(vertex, error)) return false;
    ShaderProgram program;
    // The vertex stage goes first because the fragment translation takes its output locations.
    // Both stages share one sampler list, so the limit below applies to the program as a whole.
    if (!translate_glsl_to_hlsl(vertex.text, TranslateStage::Vertex, nullptr, &program.samplers, program.vertex,
                                error) ||
        !translate_glsl_to_hlsl(fragment.text, TranslateStage::Fragment, &program.vertex.output_locations,
                                &program.samplers, program.fragment, error)) {
        return false;
    }
    if (program.samplers.size() > max_program_samplers) {
        error = too_many_samplers();
        return false;
    }
    if (!compile_program_shader(program.vertex.hlsl, "vs", program.vertex_blob, error) ||
        !compile_program_shader(program.fragment.hlsl, "ps", program.pixel_blob, error)) {
        release_program(program);
        return false;
    }
    // The larger count is taken, not the sum, because both stages see the same table: one buffer
    // in the vertex stage and three in the fragment stage need three descriptors. These counts
    // must be set before the root signature is built from them.
    program.storage_buffer_count =
        std::max(program.vertex.storage_buffer_count, program.fragment.storage_buffer_count);
    program.image_count = std::max(image_count_of(program.vertex), image_count_of(program.fragment));
    if (!create_program_root_signature(program, error)) {
        release_program(program);
        return false;
    }
    id = store_program(program);
    return true;
}

// The single stage is kept in program.fragment, so the root layout, constant and uniform code
// serve it unchanged. The compute flag has to be set before the root signature is made, as it
// decides the signature's visibility and flags.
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
    if (!create_program_root_signature(program, error)) {
        release_program(program);
        return false;
    }
    // A compute pipeline does not vary with blend, topology or sample count, so one is enough and
    // a failure can be reported at creation.
    D3D12_COMPUTE_PIPELINE_STATE_DESC desc{};
    desc.pRootSignature = program.root_signature.Get();
    desc.CS = shader_bytecode(program.compute_blob.Get());
    desc.NodeMask = 0;
    desc.Flags = D3D12_PIPELINE_STATE_FLAG_NONE;
    const HRESULT hr = context.device->CreateComputePipelineState(
        &desc, IID_PPV_ARGS(program.compute_pipeline.ReleaseAndGetAddressOf()));
    trace("compute pipeline HRESULT 0x%08X", hresult_bits(hr));
    if (FAILED(hr)) {
        // The text takes 21 characters and a terminator, which fits the buffer.
        char code[32];
        std::snprintf(code, sizeof code, " (HRESULT 0x%08X)", hresult_bits(hr));
        error = std::string(compute_pipeline_failure) + code;
        release_program(program);
        return false;
    }
    id = store_program(program);
    return true;
}

// Refuses each request and leaves the id argument unwritten.
bool D3D12Renderer::create_shader_module(ShaderStage, const ShaderSource&, std::uint32_t&, std::string& error) {
    error = no_shader_modules;
    return false;
}

// `layout` owns the arrays its description points to and must live until the signature has been
// created. Building it also sets the program's root parameter indexes.
bool D3D12Renderer::create_program_root_signature(ShaderProgram& program, std::string& error) {
    ProgramRootLayout layout;
    build_program_root_layout(program, layout);
    return create_root_signature(context.device, layout.desc, root_serialize_failure, root_create_failure,
                                 program.root_signature, error);
}

// The CPU blocks start zeroed, so a uniform that was never written reads as 0. An 80-byte block
// gets 80 bytes, and a stage without uniforms still gets 16. Sampler units start at 0, which in a
// 2D draw is the batch texture. The map receives a copy that holds its own references, so the
// caller's program can go out of scope.
std::uint32_t D3D12Renderer::store_program(ShaderProgram& program) {
    program.vertex_constants.assign(std::max(smallest_constant_copy, program.vertex.uniform_block_size), 0);
    program.fragment_constants.assign(std::max(smallest_constant_copy, program.fragment.uniform_block_size), 0);
    program.sampler_units.assign(program.samplers.size(), 0);
    const std::uint32_t id = take_id(next_program_id, programs);
    programs.emplace(id, program);
    return id;
}

// Assigning an empty program drops this record's references to its D3D12 objects. The GPU must
// have finished with any object whose last reference goes here.
void D3D12Renderer::release_program(ShaderProgram& program) {
    program = ShaderProgram{};
}

// An unknown id is ignored. Queued vertices are flushed while the program can still be found, and
// that happens before its objects are retired, since the flush may record draws that use them.
void D3D12Renderer::destroy_shader(std::uint32_t id) {
    const auto found = programs.find(id);
    if (found == programs.end()) return;
    if (id == current_program) {
        flush_2d();
        current_program = 0;
    }
    ShaderProgram& program = found->second;
    if (context.frame_open) {
        // The open frame may still draw with them; they go after its present.
        for (ComPtr<ID3D12PipelineState>& pipeline : program.pipelines) {
            if (pipeline) retired_objects.push_back(std::move(pipeline));
        }
        if (program.compute_pipeline) retired_objects.push_back(std::move(program.compute_pipeline));
        if (program.root_signature) retired_objects.push_back(std::move(program.root_signature));
    } else {
        // With no frame open nothing is retired; waiting for the GPU lets the objects go at once.
        context.wait_idle();
    }
    // After an open frame's objects have moved out, what remains is shader blobs and CPU copies,
    // which recorded commands do not refer to.
    release_program(program);
    programs.erase(found);
}

// Drops all programs without a flush or a wait, so the GPU must be done with them before the call.
void D3D12Renderer::release_programs() {
    for (auto& [id, program] : programs) {
        release_program(program);
    }
    programs.clear();
    current_program = 0;
}

bool D3D12Renderer::use_shader(std::uint32_t id) {
    if (!programs.contains(id)) return false;
    // Choosing the current program again does not flush, which keeps its queued vertices in one
    // batch.
    if (id != current_program) {
        flush_2d();
        current_program = id;
    }
    return true;
}

void D3D12Renderer::stop_shader() {
    flush_2d();
    current_program = 0;
}

// Null when no stored program is current and also when the current one is a compute program, which
// use_shader accepts but a 2D draw cannot use.
ShaderProgram* D3D12Renderer::current_graphics_program() {
    const auto found = programs.find(current_program);
    if (found == programs.end() || found->second.compute) return nullptr;
    return &found->second;
}

} // namespace ov::detail
