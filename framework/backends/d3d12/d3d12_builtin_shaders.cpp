/*
 * Reads the built-in HLSL files, compiles them and creates root signatures for the pipelines. The
 * steps are separate: load_shaders fetches the text, compile_shader turns it into a blob, and
 * shader_bytecode lends that blob to a pipeline description. Failures come back as false with a
 * text for the user, taken from the compiler or serialiser when it left one.
 */
#include "backends/d3d12/d3d12_builtin_shaders.h"

#include "core/shader_paths.h"
#include "core/shader_source.h"

#include <d3dcompiler.h>

#include <filesystem>

namespace ov::detail {
namespace {

const char* const compile_failure = "Unable to compile the D3D12 built-in shader.";

// The text a compiler or serialiser left in its message blob; empty for none.
std::string blob_text(ID3DBlob* blob) {
    if (blob == nullptr || blob->GetBufferPointer() == nullptr || blob->GetBufferSize() == 0) return {};
    // The size is passed because it may count terminating zeros, which are then stripped so that
    // they do not end up inside a message.
    std::string text(static_cast<const char*>(blob->GetBufferPointer()), blob->GetBufferSize());
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

std::filesystem::path shader_path(const char* name) {
    const std::filesystem::path relative = std::filesystem::path("d3d") / name;
    return find_shader_root(relative) / relative;
}

} // namespace

std::string load_shader(const char* name) {
    if (name == nullptr) return {};
    return read_shader_source(shader_path(name));
}

bool load_shaders(std::initializer_list<std::pair<const char*, std::string*>> files, const char* missing,
                  std::string& message) {
    for (const auto& [name, text] : files) {
        *text = load_shader(name);
        // An empty file counts as unreadable too, since load_shader reports failure only as empty
        // text. Texts loaded before this one stay filled.
        if (text->empty()) {
            const std::filesystem::path path = shader_path(name);
            message = std::string(missing) + " Unable to read HLSL shader: " + path.string() + shader_search_note(path);
            return false;
        }
    }
    return true;
}

bool compile_shader(const std::string& source, const char* target, ID3DBlob** code, std::string& error, unsigned flags,
                    const D3D_SHADER_MACRO* defines) {
    ComPtr<ID3DBlob> messages;
    // Warnings of a successful compile are dropped with messages. The caller owns the blob
    // returned in code and must release it.
    const HRESULT hr = D3DCompile(source.data(), source.size(), nullptr, defines, nullptr, "main", target,
                                  flags | D3DCOMPILE_ENABLE_STRICTNESS, 0, code, messages.GetAddressOf());
    if (SUCCEEDED(hr)) return true;
    const std::string text = blob_text(messages.Get());
    error = text.empty() ? compile_failure : text;
    return false;
}

bool create_root_signature(ID3D12Device* device, const D3D12_ROOT_SIGNATURE_DESC& desc, const char* serialize_failure,
                           const char* create_failure, ComPtr<ID3D12RootSignature>& signature, std::string& error) {
    ComPtr<ID3DBlob> blob;
    ComPtr<ID3DBlob> messages;
    if (FAILED(D3D12SerializeRootSignature(&desc, D3D_ROOT_SIGNATURE_VERSION_1, blob.GetAddressOf(),
                                           messages.GetAddressOf()))) {
        // A failure here leaves the caller's signature as it was.
        const std::string text = blob_text(messages.Get());
        error = text.empty() ? serialize_failure : text;
        return false;
    }
    // Serialising needs no device, so a faulty description is reported even without one.
    // ReleaseAndGetAddressOf lets go of an earlier signature before the new one is created, so a
    // failed creation does not keep the old one.
    if (device == nullptr || FAILED(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(),
                                                                IID_PPV_ARGS(signature.ReleaseAndGetAddressOf())))) {
        error = create_failure;
        return false;
    }
    return true;
}

// The result points into the blob, which must outlive the pipeline's creation. A null blob gives
// empty bytecode, which a pipeline description takes as a stage left out.
D3D12_SHADER_BYTECODE shader_bytecode(ID3DBlob* code) {
    if (code == nullptr) return {nullptr, 0};
    return {code->GetBufferPointer(), code->GetBufferSize()};
}

} // namespace ov::detail
