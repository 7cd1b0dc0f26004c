// The compile chain of the GLSL-to-HLSL translation: the rewritten GLSL 450
// through glslang to SPIR-V and through SPIRV-Cross to HLSL 5.1.

#include "backends/d3d12/d3d12_shader_translator.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <charconv>
#include <memory>
#include <mutex>
#include <regex>

namespace ov::detail {
namespace {

// Turns one stage's GLSL into HLSL text and the record kept beside it. translate_glsl_to_hlsl
// drives the chain: preprocess_glsl rewrites the source and fills the record, glsl_to_spirv
// compiles the rewrite to words, spirv_to_hlsl prints those as HLSL, and count_storage_registers
// scans the printed text. The first step that fails ends the chain with its reason in the error
// string. glslang's process set-up and the register pattern outlive a call, and the set-up must
// come before the first parse.
constexpr int glsl_default_version = 450;
constexpr int vulkan_dialect_version = 100;
// SPIRV-Cross takes the model as major times ten plus minor, so 5.1 is 5 * 10 + 1 = 51.
constexpr unsigned hlsl_shader_model = 51;
// u registers from 16 on hold storage images, not storage buffers.
constexpr std::uint32_t storage_buffer_register_limit = 16;

// Parse and link are given the same flags, so both hold the shader to the same rules.
constexpr auto glsl_messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules);

// glslang's process state is made once and never torn down: other threads may
// still be compiling when this one is done.
void initialise_glslang() {
    static std::once_flag initialised;
    std::call_once(initialised, [] { glslang::InitializeProcess(); });
}

EShLanguage glslang_stage(TranslateStage stage) {
    switch (stage) {
    case TranslateStage::Vertex:
        return EShLangVertex;
    case TranslateStage::Fragment:
        return EShLangFragment;
    case TranslateStage::Compute:
        return EShLangCompute;
    }
    // Reached only by a value outside the enum, since each named stage returns above.
    return EShLangVertex;
}

bool glsl_to_spirv(const std::string& glsl, TranslateStage stage, std::vector<std::uint32_t>& spirv,
                   std::string& error) {
    const EShLanguage language = glslang_stage(stage);
    glslang::TShader shader(language);
    // The shader keeps the address of this pointer, not a copy of the text, so both `text` and
    // `glsl` must live until the parse is done.
    const char* text = glsl.c_str();
    shader.setStrings(&text, 1);
    shader.setEnvInput(glslang::EShSourceGlsl, language, glslang::EShClientVulkan, vulkan_dialect_version);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    glslang::TShader::ForbidIncluder includer;
    // The default version counts only for text without a #version line, as the first false leaves
    // a written one in force. The includer refuses every #include.
    if (!shader.parse(GetDefaultResources(), glsl_default_version, ENoProfile, false, false, glsl_messages, includer)) {
        error = std::string("GLSL compile failed: ") + shader.getInfoLog();
        return false;
    }
    // Declared after the shader so that it is destroyed first; glslang needs a linked program gone
    // before its shaders.
    glslang::TProgram program;
    program.addShader(&shader);
    if (!program.link(glsl_messages)) {
        error = std::string("GLSL link failed: ") + program.getInfoLog();
        return false;
    }
    std::vector<unsigned int> words;
    glslang::GlslangToSpv(*program.getIntermediate(language), words);
    // The conversion returns no status, so an empty result is what marks a failure here.
    if (words.empty()) {
        error = "GLSL to SPIR-V conversion produced no output.";
        return false;
    }
    spirv.assign(words.begin(), words.end());
    return true;
}

using SpirvCrossContext = std::unique_ptr<spvc_context_s, decltype(&spvc_context_destroy)>;

// SPIRV-Cross's C interface catches its own exceptions and keeps their text as
// the context's last error.
bool spirv_to_hlsl(const std::vector<std::uint32_t>& spirv, std::string& hlsl, std::string& error) {
    spvc_context raw = nullptr;
    if (spvc_context_create(&raw) != SPVC_SUCCESS) {
        error = "SPIR-V to HLSL failed: no SPIRV-Cross context.";
        return false;
    }
    // The context owns the parsed IR, the compiler, the options and the HLSL text, so this one
    // guard frees them all on every return.
    const SpirvCrossContext context(raw, spvc_context_destroy);
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    spvc_compiler_options options = nullptr;
    const char* source = nullptr;
    // The chain stops at the first call that fails, so no later call sees a handle that was not
    // made. Options must be installed before the compile to have effect. The point options let
    // shaders that use gl_PointSize or gl_PointCoord through, which HLSL has no equivalent for.
    // Forcing storage buffers to UAVs keeps read-only ones in u registers too; as t registers they
    // would be missed by count_storage_registers.
    const bool compiled =
        spvc_context_parse_spirv(raw, spirv.data(), spirv.size(), &ir) == SPVC_SUCCESS &&
        spvc_context_create_compiler(raw, SPVC_BACKEND_HLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP, &compiler) ==
            SPVC_SUCCESS &&
        spvc_compiler_create_compiler_options(compiler, &options) == SPVC_SUCCESS &&
        spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_HLSL_SHADER_MODEL, hlsl_shader_model) ==
            SPVC_SUCCESS &&
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_HLSL_POINT_SIZE_COMPAT, SPVC_TRUE) ==
            SPVC_SUCCESS &&
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_HLSL_POINT_COORD_COMPAT, SPVC_TRUE) ==
            SPVC_SUCCESS &&
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_HLSL_FORCE_STORAGE_BUFFER_AS_UAV, SPVC_TRUE) ==
            SPVC_SUCCESS &&
        spvc_compiler_install_compiler_options(compiler, options) == SPVC_SUCCESS &&
        spvc_compiler_compile(compiler, &source) == SPVC_SUCCESS && source != nullptr;
    if (!compiled) {
        error = std::string("SPIR-V to HLSL failed: ") + spvc_context_get_last_error_string(raw);
        return false;
    }
    // Copies the text while the context, which owns it, is still alive.
    hlsl = source;
    return true;
}

} // namespace

bool translate_glsl_to_hlsl(const std::string& glsl, TranslateStage stage, const LocationMap* input_locations,
                            std::vector<std::string>* program_samplers, TranslatedShader& out, std::string& error) {
    out = TranslatedShader{};
    std::string rewritten;
    if (!preprocess_glsl(glsl, stage, input_locations, program_samplers, out, rewritten, error)) return false;
    initialise_glslang();
    std::vector<std::uint32_t> spirv;
    if (!glsl_to_spirv(rewritten, stage, spirv, error)) return false;
    if (!spirv_to_hlsl(spirv, out.hlsl, error)) return false;
    // Needs the finished HLSL, so it can only run last.
    count_storage_registers(out);
    return true;
}

void count_storage_registers(TranslatedShader& shader) {
    // Captures the digits of a u register: "register(u2, space0)" gives "2".
    static const std::regex register_pattern(R"(register\(u(\d+))");
    shader.storage_buffer_count = 0;
    for (auto it = std::sregex_iterator(shader.hlsl.begin(), shader.hlsl.end(), register_pattern);
         it != std::sregex_iterator(); ++it) {
        const std::string digits = (*it)[1].str();
        std::uint32_t number = 0;
        const auto [stop, failure] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (failure == std::errc() && number < storage_buffer_register_limit) {
            // The highest number decides, not how many there are: u0 and u5 give 6, while u16 is
            // passed over as an image. Digits too large for 32 bits fail the conversion and are
            // skipped.
            shader.storage_buffer_count = std::max(shader.storage_buffer_count, number + 1);
        }
    }
}

bool d3d12_shader_translation_available() {
    return true;
}

} // namespace ov::detail
