// Debian's glslang is built with its HLSL front end; its type headers must
// see the same switch to read the reflected types.
#define ENABLE_HLSL 1

#include "hlsl_compile.h"

#include <glslang/Include/Types.h>
#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <algorithm>
#include <array>
#include <limits>
#include <mutex>
#include <optional>

namespace ov::platform {
namespace {

// glslang takes HLSL sources at this "version"; its value only matters for GLSL.
constexpr int hlsl_default_version = 100;
constexpr int vulkan_dialect_version = 100;

constexpr int shader_model_5_0 = 50;
constexpr int shader_model_5_1 = 51;

struct Profile {
    std::string_view name;
    EShLanguage stage;
    int model;
};

constexpr std::array<Profile, 6> profiles{{
    {"vs_5_0", EShLangVertex, shader_model_5_0},
    {"ps_5_0", EShLangFragment, shader_model_5_0},
    {"cs_5_0", EShLangCompute, shader_model_5_0},
    {"vs_5_1", EShLangVertex, shader_model_5_1},
    {"ps_5_1", EShLangFragment, shader_model_5_1},
    {"cs_5_1", EShLangCompute, shader_model_5_1},
}};

std::optional<Profile> find_profile(const std::string& name) {
    const auto found = std::find_if(profiles.begin(), profiles.end(), [&](const Profile& p) { return p.name == name; });
    if (found == profiles.end()) return std::nullopt;
    return *found;
}

// HLSL packing for constant buffers, so their reflected sizes are what the
// platform compiler reports. Without strictness glslang also takes Direct3D 9
// samplers and semantics and relaxes its error checks.
EShMessages messages_for(bool strict) {
    unsigned messages = EShMsgReadHlsl | EShMsgSpvRules | EShMsgVulkanRules | EShMsgHlslOffsets;
    if (!strict) messages |= EShMsgRelaxedErrors | EShMsgHlslDX9Compatible;
    return static_cast<EShMessages>(messages);
}

// glslang's process state is made once and never torn down: other threads may
// still be compiling when this one is done.
void initialise_glslang() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { glslang::InitializeProcess(); });
}

std::string joined_logs(const char* first, const char* second) {
    std::string log = first != nullptr ? first : "";
    if (second != nullptr) log += second;
    return log;
}

HlslRegisterKind block_kind(const glslang::TQualifier& qualifier) {
    if (qualifier.storage != glslang::EvqBuffer) return HlslRegisterKind::ConstantBuffer;
    return qualifier.isReadOnly() ? HlslRegisterKind::ShaderResource : HlslRegisterKind::UnorderedAccess;
}

// Textures, samplers and RW textures; other variables are constant-buffer
// members, which take no register of their own.
std::optional<HlslRegisterKind> variable_kind(const glslang::TType& type) {
    if (type.getBasicType() != glslang::EbtSampler) return std::nullopt;
    const glslang::TSampler& sampler = type.getSampler();
    if (sampler.isPureSampler()) return HlslRegisterKind::Sampler;
    if (sampler.isImage()) return HlslRegisterKind::UnorderedAccess;
    return HlslRegisterKind::ShaderResource;
}

struct Reflected {
    HlslBinding binding;
    bool placed = false; // a register was written in the source
};

// Constant buffers report their size padded to whole 16-byte registers, as
// the platform compiler's reflection does.
constexpr std::uint32_t constant_register_bytes = 16;

void reflect_as(const glslang::TObjectReflection& object, const glslang::TType& type, HlslRegisterKind kind,
                std::vector<Reflected>& out) {
    const glslang::TQualifier& qualifier = type.getQualifier();
    Reflected r;
    r.binding.name = object.name;
    r.binding.kind = kind;
    r.placed = qualifier.hasBinding();
    r.binding.register_index = r.placed ? qualifier.layoutBinding : 0;
    r.binding.space = qualifier.hasSet() ? qualifier.layoutSet : 0;
    r.binding.count = type.isArray() ? static_cast<std::uint32_t>(std::max(type.getOuterArraySize(), 0)) : 1;
    if (kind == HlslRegisterKind::ConstantBuffer) {
        const auto bytes = static_cast<std::uint32_t>(std::max(object.size, 0));
        r.binding.bytes = (bytes + constant_register_bytes - 1) / constant_register_bytes * constant_register_bytes;
    }
    out.push_back(std::move(r));
}

void reflect_object(const glslang::TObjectReflection& object, bool block, std::vector<Reflected>& out) {
    const glslang::TType* type = object.getType();
    if (type == nullptr) return;
    const glslang::TQualifier& qualifier = type->getQualifier();
    const std::optional<HlslRegisterKind> kind = block ? block_kind(qualifier) : variable_kind(*type);
    if (!kind) return;
    // A Direct3D 9 sampler (taken without strictness) is a texture and a
    // sampler state in registers of the same number.
    if (!block && type->getSampler().isCombined()) {
        reflect_as(object, *type, HlslRegisterKind::Sampler, out);
    }
    reflect_as(object, *type, *kind, out);
}

// Registers [first, end) of one class and space; an unsized array reaches to
// the end of the space.
struct RegisterRange {
    std::uint64_t first;
    std::uint64_t end;
};

constexpr std::uint64_t register_space_end = std::uint64_t{1} << 32;

RegisterRange range_of(const HlslBinding& binding) {
    const std::uint64_t first = binding.register_index;
    return {first, binding.count == 0 ? register_space_end : first + binding.count};
}

// Resources without a register take, in order, the lowest free registers of
// their class, as the platform compiler assigns them. False (with the
// resource's name) when its class has no room left.
bool assign_registers(std::vector<Reflected>& reflected, std::string& unplaceable) {
    for (Reflected& r : reflected) {
        if (r.placed) continue;
        std::vector<RegisterRange> taken;
        for (const Reflected& other : reflected) {
            if (other.placed && other.binding.kind == r.binding.kind && other.binding.space == r.binding.space) {
                taken.push_back(range_of(other.binding));
            }
        }
        std::sort(taken.begin(), taken.end(),
                  [](const RegisterRange& a, const RegisterRange& b) { return a.first < b.first; });
        const std::uint64_t count = std::max<std::uint32_t>(r.binding.count, 1);
        std::uint64_t first = 0;
        for (const RegisterRange& range : taken) {
            if (first + count <= range.first) break;
            first = std::max(first, range.end);
        }
        if (first + count > register_space_end) {
            unplaceable = r.binding.name;
            return false;
        }
        r.binding.register_index = static_cast<std::uint32_t>(first);
        r.placed = true;
    }
    return true;
}

bool reflect(glslang::TProgram& program, std::vector<HlslBinding>& bindings, std::string& error) {
    std::vector<Reflected> reflected;
    program.buildReflection(EShReflectionSeparateBuffers);
    for (int i = 0; i < program.getNumUniformBlocks(); ++i) reflect_object(program.getUniformBlock(i), true, reflected);
    for (int i = 0; i < program.getNumBufferBlocks(); ++i) reflect_object(program.getBufferBlock(i), true, reflected);
    for (int i = 0; i < program.getNumUniformVariables(); ++i) {
        reflect_object(program.getUniform(i), false, reflected);
    }
    std::string unplaceable;
    if (!assign_registers(reflected, unplaceable)) {
        error = "'" + unplaceable + "' : no free register of its class is left.";
        return false;
    }
    for (Reflected& r : reflected) bindings.push_back(std::move(r.binding));
    return true;
}

// glslang only warns when the entry point is missing, and then writes an
// empty one; the platform compiler refuses such a source.
constexpr std::string_view missing_entry_point_warning = "Entry point not found";

// glslang's include requests handed to HlslIncludes. glslang asks for a
// quoted name locally and then, if that failed, among the system files; the
// platform compiler asks once, so a failed local request fails the include
// with its own reason. Depth 1 is a file the source itself includes.
class IncludeBridge : public glslang::TShader::Includer {
public:
    explicit IncludeBridge(HlslIncludes* includes) : includes(includes) {}

    IncludeResult* includeLocal(const char* name, const char*, size_t depth) override {
        IncludeResult* result = request(name, true, depth, local_error);
        local_failed = result == nullptr;
        return result;
    }

    IncludeResult* includeSystem(const char* name, const char*, size_t depth) override {
        std::string error;
        if (local_failed) {
            local_failed = false;
            error = std::move(local_error);
        } else if (IncludeResult* result = request(name, false, depth, error)) {
            return result;
        }
        // An empty name is glslang's sign of a failure, the text its reason.
        auto* reason = new std::string(std::move(error));
        return new IncludeResult("", reason->data(), reason->size(), reason);
    }

    void releaseInclude(IncludeResult* result) override {
        if (result == nullptr) return;
        if (result->headerName.empty()) {
            delete static_cast<std::string*>(result->userData);
        } else {
            includes->close(result->headerData);
        }
        delete result;
    }

private:
    IncludeResult* request(const char* name, bool local, size_t depth, std::string& error) {
        if (includes == nullptr) {
            error = "no include handler was given";
            return nullptr;
        }
        if (depth > hlsl_include_depth) {
            error = "includes nest deeper than " + std::to_string(hlsl_include_depth) + " levels";
            return nullptr;
        }
        if (files_opened == hlsl_include_files) {
            error = "the compile has included " + std::to_string(hlsl_include_files) + " files";
            return nullptr;
        }
        // parents[d - 1] is the text of the file last opened at depth d: a
        // request at `depth` comes from the one at depth - 1, and the files
        // opened deeper than that are done.
        parents.resize(std::min(parents.size(), depth - 1));
        const void* parent = depth >= 2 && depth - 2 < parents.size() ? parents[depth - 2] : nullptr;
        const void* data = nullptr;
        std::size_t bytes = 0;
        if (!includes->open(name, local, parent, data, bytes, error)) {
            if (error.empty()) error = "the include handler could not open it";
            return nullptr;
        }
        if (data == nullptr) bytes = 0;
        ++files_opened;
        parents.push_back(data);
        return new IncludeResult(name, static_cast<const char*>(data), bytes, nullptr);
    }

    HlslIncludes* includes;
    std::vector<const void*> parents;
    std::size_t files_opened = 0;
    bool local_failed = false;
    std::string local_error;
};

bool fail(HlslCompileOutput& output, std::string log) {
    output.spirv.clear();
    output.bindings.clear();
    output.log = std::move(log);
    return false;
}

} // namespace

bool compile_hlsl_in_process(std::string_view source, const std::string& entry_point, const std::string& profile,
                             bool strict, HlslCompileOutput& output, HlslIncludes* includes) {
    output = HlslCompileOutput{};
    const std::optional<Profile> target = find_profile(profile);
    if (!target) return fail(output, "Unsupported target profile '" + profile + "'.");
    if (source.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        return fail(output, "The HLSL source is too long.");
    }
    initialise_glslang();

    glslang::TShader shader(target->stage);
    const char* text = source.data();
    const int length = static_cast<int>(source.size());
    shader.setStringsWithLengths(&text, &length, 1);
    shader.setEntryPoint(entry_point.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, target->stage, glslang::EShClientVulkan, vulkan_dialect_version);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Semantics on the entry point's inputs and outputs, by which the layer
    // links the stages and the input layout as Direct3D does. A compute
    // entry point has none to link, and its SPIR-V stays plain Vulkan SPIR-V.
    if (target->stage != EShLangCompute) shader.setEnvTargetHlslFunctionality1();
    const EShMessages messages = messages_for(strict);
    IncludeBridge includer(includes);
    if (!shader.parse(GetDefaultResources(), hlsl_default_version, ENoProfile, false, false, messages, includer)) {
        return fail(output, joined_logs(shader.getInfoLog(), shader.getInfoDebugLog()));
    }
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(messages)) return fail(output, joined_logs(program.getInfoLog(), program.getInfoDebugLog()));
    if (std::string_view(program.getInfoLog()).find(missing_entry_point_warning) != std::string_view::npos) {
        return fail(output, "'" + entry_point + "' : entry point not found.");
    }

    std::string error;
    if (!reflect(program, output.bindings, error)) return fail(output, error);
    if (target->model < shader_model_5_1) {
        for (const HlslBinding& binding : output.bindings) {
            if (binding.space != 0) {
                return fail(output, "'" + binding.name + "' : register spaces need a shader model 5.1 profile, not " +
                                        profile + ".");
            }
        }
    }
    std::vector<unsigned int> words;
    glslang::GlslangToSpv(*program.getIntermediate(target->stage), words);
    if (words.empty()) return fail(output, "glslang produced no SPIR-V.");
    output.spirv.assign(words.begin(), words.end());
    output.log = joined_logs(shader.getInfoLog(), program.getInfoLog());
    return true;
}

} // namespace ov::platform
