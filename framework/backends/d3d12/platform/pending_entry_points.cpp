// Entry points whose CPU implementation is not written yet: the HLSL compiler
// and the root-signature serialiser. Each fails cleanly with E_NOTIMPL and an
// error blob that says so, which callers pass on as the compiler's message.

#include "blob.h"

namespace {

HRESULT not_available(ID3DBlob** result, ID3DBlob** errors, const char* what) {
    if (result != nullptr) *result = nullptr;
    if (errors != nullptr) *errors = ov::detail::d3d12_platform::text_blob(std::string(what) +
                                                                         " is not available on this platform yet.");
    return E_NOTIMPL;
}

} // namespace

extern "C" HRESULT WINAPI D3DCompile(LPCVOID, SIZE_T, LPCSTR, const D3D_SHADER_MACRO*, ID3DInclude*, LPCSTR, LPCSTR,
                                     UINT, UINT, ID3DBlob** code, ID3DBlob** error_messages) {
    return not_available(code, error_messages, "The HLSL compiler (D3DCompile)");
}

extern "C" HRESULT WINAPI D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC*, D3D_ROOT_SIGNATURE_VERSION,
                                                      ID3DBlob** blob, ID3DBlob** error_blob) {
    return not_available(blob, error_blob, "Root-signature serialisation");
}
