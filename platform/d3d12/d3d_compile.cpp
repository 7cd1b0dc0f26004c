// D3DCompile on this platform: glslang's HLSL front end compiles the source
// to SPIR-V, handed out in the layer's shader blob with the registers the
// entry point uses (shader_blob.h). Failures return E_FAIL with glslang's
// log as the error blob; warnings of a successful compile come back the same
// way, as the platform compiler does. #include goes to the caller's include
// handler; without one it fails the compile. Macro definitions become
// #define lines ahead of the source, which a #line directive then renumbers
// from 1, so the log names the lines of the caller's text. The standard file
// include handler is not carried out here: the back end does not pass it (it
// expands its own files' includes before compiling).

#include "blob.h"
#include "layer_diagnostics.h"
#include "shader_blob.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

namespace layer = ov::detail::d3d12_platform;

// The stage is named by the profile's prefix ("vs_5_1"); the shader model by its suffix.
bool stage_of(std::string_view profile, layer::ShaderStage& stage, std::uint32_t& model) {
    if (profile.size() != 6 || profile[2] != '_' || profile[4] != '_') return false;
    const std::string_view prefix = profile.substr(0, 2);
    if (prefix == "vs")
        stage = layer::ShaderStage::Vertex;
    else if (prefix == "ps")
        stage = layer::ShaderStage::Pixel;
    else if (prefix == "cs")
        stage = layer::ShaderStage::Compute;
    else
        return false;
    model = static_cast<std::uint32_t>((profile[3] - '0') * 10 + (profile[5] - '0'));
    return true;
}

// The caller's ID3DInclude behind the compiler's include requests.
class CallerIncludes : public ov::platform::HlslIncludes {
public:
    explicit CallerIncludes(ID3DInclude* handler) : handler(handler) {}

    bool open(const std::string& name, bool local, const void* parent, const void*& data, std::size_t& bytes,
              std::string& error) override {
        LPCVOID text = nullptr;
        UINT size = 0;
        if (FAILED(handler->Open(local ? D3D_INCLUDE_LOCAL : D3D_INCLUDE_SYSTEM, name.c_str(), parent, &text, &size))) {
            error = "failed to open source file: '" + name + "'";
            return false;
        }
        data = text;
        bytes = size;
        return true;
    }

    void close(const void* data) override { handler->Close(data); }

private:
    ID3DInclude* handler;
};

bool is_identifier(std::string_view name) {
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0])) != 0) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The #define lines of `defines` (up to the entry whose name is null) in
// `preamble`; a macro without a definition is defined as 1, as a command
// line's /D NAME is. False with the reason in `error` for a name that is not
// an identifier, or a definition that would end the line and so put text of
// its own into the source.
bool macro_preamble(const D3D_SHADER_MACRO* defines, std::string& preamble, std::string& error) {
    for (const D3D_SHADER_MACRO* macro = defines; macro != nullptr && macro->Name != nullptr; ++macro) {
        const std::string_view name = macro->Name;
        const std::string_view definition = macro->Definition != nullptr ? macro->Definition : "1";
        if (!is_identifier(name)) {
            error = "D3DCompile: the macro name '" + std::string(name) + "' is not an identifier.";
            return false;
        }
        if (definition.find_first_of("\r\n") != std::string_view::npos) {
            error = "D3DCompile: the definition of macro '" + std::string(name) + "' holds a line break.";
            return false;
        }
        preamble += "#define ";
        preamble += name;
        preamble += ' ';
        preamble += definition;
        preamble += '\n';
    }
    if (!preamble.empty()) preamble += "#line 1\n";
    return true;
}

HRESULT refuse(HRESULT result, ID3DBlob** errors, const std::string& text) {
    if (errors != nullptr) *errors = layer::text_blob(text);
    return result;
}

} // namespace

extern "C" HRESULT WINAPI D3DCompile(LPCVOID source, SIZE_T source_size, LPCSTR, const D3D_SHADER_MACRO* defines,
                                     ID3DInclude* include, LPCSTR entry_point, LPCSTR target, UINT flags1, UINT,
                                     ID3DBlob** code, ID3DBlob** error_messages) {
    if (code != nullptr) *code = nullptr;
    if (error_messages != nullptr) *error_messages = nullptr;
    HRESULT failure = S_OK;
    if (layer::take_injected_failure("D3DCompile", failure)) return failure;
    if (code == nullptr || (source == nullptr && source_size > 0) || entry_point == nullptr || target == nullptr)
        return refuse(E_INVALIDARG, error_messages, "D3DCompile: a required argument is null.");
    std::string preamble;
    std::string macro_error;
    if (!macro_preamble(defines, preamble, macro_error)) return refuse(E_INVALIDARG, error_messages, macro_error);
    if (include == D3D_COMPILE_STANDARD_FILE_INCLUDE)
        return refuse(E_INVALIDARG, error_messages,
                      "D3DCompile: the standard file include handler is not supported here.");
    layer::ShaderBlobContents contents;
    if (!stage_of(target, contents.stage, contents.shader_model))
        return refuse(E_FAIL, error_messages, std::string("Unsupported target profile '") + target + "'.");

    const bool strict = (flags1 & D3DCOMPILE_ENABLE_STRICTNESS) != 0;
    std::string_view text(static_cast<const char*>(source), source == nullptr ? 0 : source_size);
    while (!text.empty() && text.back() == '\0') text.remove_suffix(1); // a length counting the terminator
    std::string with_macros;
    if (!preamble.empty()) {
        with_macros = preamble;
        with_macros += text;
        text = with_macros;
    }
    ov::platform::HlslCompileOutput output;
    CallerIncludes includes(include);
    ov::platform::HlslIncludes* handler = include != nullptr ? &includes : nullptr;
    if (!ov::platform::compile_hlsl(text, entry_point, target, strict, output, handler))
        return refuse(E_FAIL, error_messages, output.log.empty() ? "The HLSL source does not compile." : output.log);
    contents.bindings = std::move(output.bindings);
    contents.spirv = std::move(output.spirv);
    try {
        *code = new layer::Blob(layer::encode_shader_blob(contents));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (error_messages != nullptr && !output.log.empty()) *error_messages = layer::text_blob(output.log);
    return S_OK;
}
