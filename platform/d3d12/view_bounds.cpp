/*
 * Measures a view description against the mip count, slice count and byte width of its resource.
 * view_bounds_error visits the description with a Bounds object, whose call operators pick out the
 * fields that the view's dimension uses and pass them to small range tests. A range test answers
 * with an empty string or with the reason it failed, and that string goes back to the caller
 * unchanged. Combinations that have no test count as fitting.
 */
#include "view_bounds.h"

#include "raw_enum.h"
#include "resource.h"

namespace ov::detail::d3d12_platform {

namespace {

constexpr UINT all_remaining = UINT(-1);

// The mips [first, first + count) exist; a count of -1 takes the rest.
bool mips_inside(UINT first, UINT count, UINT mips) {
    // The sum is taken in 64 bits because first 2 with count 4294967294 would wrap to 0 in 32.
    // With 10 mips, first 8 and count 2 end at 10 and pass, while count 3 ends at 11 and fails.
    return first < mips && (count == all_remaining || (count != 0 && UINT64{first} + count <= mips));
}

// A count of -1 is no shorthand here: widened to 64 bits, it ends far past any 16-bit slice count
// and fails, as does a count of 0.
bool slices_inside(UINT first, UINT count, UINT slices) {
    return count != 0 && UINT64{first} + count <= slices;
}

// The elements [first, first + count) of `element_bytes` each lie in the
// buffer; a view whose element size is not known is not measured.
bool elements_inside(UINT64 first, UINT count, UINT element_bytes, UINT64 buffer_bytes) {
    if (element_bytes == 0) return true;
    // An end or byte size that overflows 64 bits comes back empty and counts as outside. With
    // 16-byte elements, first 4 and count 12 end at element 16, so the buffer needs at least 256
    // bytes.
    const auto end = checked_add(first, count);
    const auto bytes = end ? checked_mul(*end, element_bytes) : std::nullopt;
    return bytes && *bytes <= buffer_bytes;
}

// The structure stride wins over the raw flag, and the flag over the format. The result is 0 for
// unsupported and block-compressed formats, which elements_inside lets pass. The flag is a
// parameter because shader-resource and unordered-access views have separate flag enums.
template <typename BufferView>
UINT element_bytes(const BufferView& view, DXGI_FORMAT format, unsigned raw_flag) {
    if (view.StructureByteStride != 0) return view.StructureByteStride;
    if ((raw_value(view.Flags) & raw_flag) != 0) return 4;
    const auto info = format_info(format);
    return info && info->block_size == 1 ? info->block_bytes : 0;
}

// The visitor for the description variant. It copies the limits it needs when built; `bytes` is
// read for buffers alone, whose Width is their length in bytes.
class Bounds {
public:
    explicit Bounds(const Resource& resource)
        : buffer(resource.is_buffer()), mips(resource.desc().MipLevels), slices(resource.desc().DepthOrArraySize),
          bytes(resource.desc().Width) {}

    std::string operator()(const D3D12_SHADER_RESOURCE_VIEW_DESC& v) const {
        const auto dimension = raw_value(v.ViewDimension);
        // Tested before the buffer branch, so an out-of-range dimension is reported for buffers
        // and textures alike.
        if (dimension > D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE) return unknown_dimension;
        if (buffer) {
            if (dimension != D3D12_SRV_DIMENSION_BUFFER) return {};
            return elements(v.Buffer, element_bytes(v.Buffer, v.Format, D3D12_BUFFER_SRV_FLAG_RAW));
        }
        switch (dimension) {
        case D3D12_SRV_DIMENSION_TEXTURE2D:
            return mip_range(v.Texture2D.MostDetailedMip, v.Texture2D.MipLevels);
        case D3D12_SRV_DIMENSION_TEXTURE2DARRAY:
            return join(mip_range(v.Texture2DArray.MostDetailedMip, v.Texture2DArray.MipLevels),
                        slice_range(v.Texture2DArray.FirstArraySlice, v.Texture2DArray.ArraySize));
        case D3D12_SRV_DIMENSION_TEXTURECUBE:
            // A cube view has no slice fields; it reads slices 0 to 5, so the resource needs at
            // least six.
            return join(mip_range(v.TextureCube.MostDetailedMip, v.TextureCube.MipLevels), slice_range(0, 6));
        default:
            return {};
        }
    }

    std::string operator()(const D3D12_UNORDERED_ACCESS_VIEW_DESC& v) const {
        const auto dimension = raw_value(v.ViewDimension);
        if (buffer && dimension == D3D12_UAV_DIMENSION_BUFFER)
            return elements(v.Buffer, element_bytes(v.Buffer, v.Format, D3D12_BUFFER_UAV_FLAG_RAW));
        // A buffer resource with a texture dimension also comes here, and one_mip still tests its
        // dimension.
        return one_mip(v, D3D12_UAV_DIMENSION_TEXTURE3D, D3D12_UAV_DIMENSION_TEXTURE2D,
                       D3D12_UAV_DIMENSION_TEXTURE2DARRAY);
    }

    std::string operator()(const D3D12_RENDER_TARGET_VIEW_DESC& v) const {
        return one_mip(v, D3D12_RTV_DIMENSION_TEXTURE3D, D3D12_RTV_DIMENSION_TEXTURE2D,
                       D3D12_RTV_DIMENSION_TEXTURE2DARRAY);
    }

    std::string operator()(const D3D12_DEPTH_STENCIL_VIEW_DESC& v) const {
        return one_mip(v, D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY, D3D12_DSV_DIMENSION_TEXTURE2D,
                       D3D12_DSV_DIMENSION_TEXTURE2DARRAY);
    }

    template <typename Other>
    std::string operator()(const Other&) const {
        // std::visit needs an overload for each alternative of the variant; the exact overloads
        // above win over this template.
        return {};
    }

private:
    static constexpr const char* unknown_dimension = "the view dimension is unknown";

    // When both parts fail, the first reason is the one reported, so mips come before slices.
    static std::string join(std::string first, std::string second) { return first.empty() ? second : first; }

    // Unordered-access, render-target and depth views of a texture write one
    // mip of a slice range. `last` is the dimension enum's largest value.
    template <typename View>
    std::string one_mip(const View& v, unsigned last, unsigned texture2d, unsigned texture2d_array) const {
        const auto dimension = raw_value(v.ViewDimension);
        if (dimension > last) return unknown_dimension;
        if (buffer) return {};
        if (dimension == texture2d) return mip_slice(v.Texture2D.MipSlice);
        if (dimension == texture2d_array)
            return join(mip_slice(v.Texture2DArray.MipSlice),
                        slice_range(v.Texture2DArray.FirstArraySlice, v.Texture2DArray.ArraySize));
        return {};
    }

    std::string mip_range(UINT first, UINT count) const {
        return mips_inside(first, count, mips) ? std::string{} : "the view's mips lie outside the resource";
    }
    std::string mip_slice(UINT mip) const { return mip_range(mip, 1); }
    std::string slice_range(UINT first, UINT count) const {
        return slices_inside(first, count, slices) ? std::string{} : "the view's array slices lie outside the resource";
    }
    template <typename BufferView>
    std::string elements(const BufferView& view, UINT element) const {
        return elements_inside(view.FirstElement, view.NumElements, element, bytes)
                   ? std::string{}
                   : "the view's elements lie past the end of the buffer";
    }

    bool buffer;
    UINT mips, slices;
    UINT64 bytes;
};

} // namespace

std::string view_bounds_error(const DescriptorRecord& view, const Resource& resource) {
    return std::visit(Bounds(resource), view.desc);
}

} // namespace ov::detail::d3d12_platform
