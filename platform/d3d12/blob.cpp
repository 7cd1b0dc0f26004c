/*
 * Makes blobs from a string or a byte count; each starts with one reference, which the caller must
 * release.
 */
#include "blob.h"

#include "layer_diagnostics.h"

#include <exception>

namespace ov::detail::d3d12_platform {

ID3DBlob* text_blob(const std::string& text) {
    std::vector<unsigned char> bytes(text.begin(), text.end());
    bytes.push_back(0);
    return new Blob(std::move(bytes));
}

} // namespace ov::detail::d3d12_platform

// The new buffer is zero-filled. A failed allocation becomes a null blob and E_OUTOFMEMORY instead
// of an exception.
extern "C" HRESULT WINAPI D3DCreateBlob(SIZE_T size, ID3DBlob** blob) {
    if (blob == nullptr) return E_INVALIDARG;
    try {
        *blob = new ov::detail::d3d12_platform::Blob(std::vector<unsigned char>(size));
    } catch (const std::exception&) { // std::bad_alloc, or std::length_error past the largest vector
        *blob = nullptr;
        return E_OUTOFMEMORY;
    }
    return S_OK;
}
