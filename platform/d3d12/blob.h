#pragma once
// ID3DBlob: an owned byte buffer, as the compiler and the root-signature
// serialiser hand out (compiled code, serialised data, error text).

#include "com_object.h"

#include <string>
#include <vector>

namespace ov::detail::d3d12_platform {

class Blob final : public ComObject<ID3D10Blob> {
public:
    explicit Blob(std::vector<unsigned char> bytes) : bytes(std::move(bytes)) {}

    LPVOID STDMETHODCALLTYPE GetBufferPointer() override { return bytes.data(); }
    SIZE_T STDMETHODCALLTYPE GetBufferSize() override { return bytes.size(); }

private:
    std::vector<unsigned char> bytes;
};

// A blob holding `text` and its terminating zero, as error blobs do.
ID3DBlob* text_blob(const std::string& text);

} // namespace ov::detail::d3d12_platform
