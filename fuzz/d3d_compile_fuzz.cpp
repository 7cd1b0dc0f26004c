// Feeds arbitrary text to the CPU Direct3D 12 layer's D3DCompile as HLSL,
// compiled as a vertex, pixel and compute shader with entry point "main".
// Every file the source includes is the source itself, so include chains and
// self-inclusion are tried too. Any crash, hang, sanitizer report or runaway
// allocation is a fault; a failed compile with its log is an expected
// outcome. What compiles must come back as a shader blob the layer reads.
#include "d3d12_platform.h"

#include "platform/d3d12/shader_blob.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Hands out the source for every include name.
class SelfIncludes : public ID3DInclude {
public:
    SelfIncludes(const void* data, std::size_t size) : data(data), size(static_cast<UINT>(size)) {}

    HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE, LPCSTR, LPCVOID, LPCVOID* text, UINT* bytes) override {
        *text = data;
        *bytes = size;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close(LPCVOID) override { return S_OK; }

private:
    const void* data;
    UINT size;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SelfIncludes includes(data, size);
    for (const char* profile : {"vs_5_1", "ps_5_1", "cs_5_1"}) {
        ID3DBlob* code = nullptr;
        ID3DBlob* log = nullptr;
        const HRESULT result = D3DCompile(data, size, "fuzz.hlsl", nullptr, &includes, "main", profile,
                                          D3DCOMPILE_ENABLE_STRICTNESS, 0, &code, &log);
        if (SUCCEEDED(result) &&
            !ov::detail::d3d12_platform::decode_shader_blob(code->GetBufferPointer(), code->GetBufferSize())) {
            std::fprintf(stderr, "D3DCompile handed out a shader blob the layer does not read\n");
            std::abort();
        }
        if (code != nullptr) code->Release();
        if (log != nullptr) log->Release();
    }
    return 0;
}
