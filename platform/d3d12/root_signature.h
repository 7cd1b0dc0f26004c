#pragma once
// Root signatures of the CPU layer: D3D12SerializeRootSignature writes a
// version 1.0 description into our own blob format, CreateRootSignature reads
// it back, and both refuse a description the platform would refuse (more than
// 64 DWORDs, overlapping registers, unknown values, tables mixing samplers
// with views).
//
// The blob is a sequence of 32-bit words in the machine's byte order:
//   'OVRS' magic, format revision 1, root-signature version (1 = 1.0),
//   total size in bytes, flags, parameter count P, static-sampler count S;
//   P parameters, each: type, visibility, then
//     descriptor table:  range count R, R x (type, count, base register,
//                        space, offset in the table)
//     32-bit constants:  register, space, value count
//     CBV, SRV or UAV:   register, space
//   S static samplers of 13 words each, D3D12_STATIC_SAMPLER_DESC's fields in
//   their declared order (floats as their bits).

#include "queue_tracked.h"
#include "hlsl_compile.h"

#include <optional>
#include <string>
#include <vector>

namespace ov::detail::d3d12_platform {

// One root parameter, owning its ranges.
struct RootParameterLayout {
    D3D12_ROOT_PARAMETER_TYPE type = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
    D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL;
    std::vector<D3D12_DESCRIPTOR_RANGE> ranges; // descriptor tables
    D3D12_ROOT_CONSTANTS constants{};           // 32-bit constants
    D3D12_ROOT_DESCRIPTOR descriptor{};         // root CBV, SRV or UAV
};

// A root signature's description as owned values.
struct RootSignatureLayout {
    D3D12_ROOT_SIGNATURE_FLAGS flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
    std::vector<RootParameterLayout> parameters;
    std::vector<D3D12_STATIC_SAMPLER_DESC> static_samplers;

    // DWORDs of root arguments: a table 1, a root descriptor 2, constants one per value.
    UINT cost() const;
    bool operator==(const RootSignatureLayout& other) const;
};

// The registers one root parameter (or static sampler) makes visible.
struct RegisterSpan {
    ov::platform::HlslRegisterKind kind = ov::platform::HlslRegisterKind::ConstantBuffer;
    UINT space = 0;
    UINT64 first = 0;
    UINT64 end = 0; // exclusive; an unbounded range reaches the end of the space
    D3D12_SHADER_VISIBILITY visibility = D3D12_SHADER_VISIBILITY_ALL;
    int parameter = -1; // the root parameter, or -1 for a static sampler
};
std::vector<RegisterSpan> register_spans(const RootSignatureLayout& layout);
// The register class a descriptor range provides.
ov::platform::HlslRegisterKind range_kind(D3D12_DESCRIPTOR_RANGE_TYPE type);
// "b0", "t3 space 1": how messages name a register.
std::string register_text(ov::platform::HlslRegisterKind kind, UINT64 index, UINT space);
// "descriptor table", "32-bit constants", "root constant buffer view" and so
// on: how messages name a root parameter's type.
const char* parameter_kind_text(D3D12_ROOT_PARAMETER_TYPE type);

// The platform's limit on root arguments.
constexpr UINT max_root_signature_cost = 64;

// Copies a description; false with the reason when its pointers and counts
// do not describe arrays.
bool layout_from_desc(const D3D12_ROOT_SIGNATURE_DESC& desc, RootSignatureLayout& layout, std::string& error);
// Empty when the layout is sound; otherwise why the platform refuses it.
std::string layout_error(const RootSignatureLayout& layout);
std::vector<unsigned char> encode_root_signature(const RootSignatureLayout& layout);
// Reads a blob back; false with the reason for a blob that is not one of ours,
// is truncated, or describes an unsound root signature.
bool decode_root_signature(const void* data, SIZE_T size, RootSignatureLayout& layout, std::string& error);

class RootSignature final : public TrackedChild<ID3D12RootSignature> {
public:
    RootSignature(Device& device, RootSignatureLayout layout);
    ~RootSignature() override;
    const RootSignatureLayout& layout() const { return signature; }
    // The live root signature behind `pointer`, or null.
    static RootSignature* live(ID3D12RootSignature* pointer);
    // Holds the live root signature behind `pointer` for queued work.
    static void hold(ID3D12RootSignature* pointer, QueueHolds& holds, UINT64 execution);

private:
    std::string describe() const override { return "root signature"; }
    RootSignatureLayout signature;
};

// ID3D12Device::CreateRootSignature: E_INVALIDARG, reported, for a blob that
// does not read back.
HRESULT create_root_signature(Device& device, UINT node_mask, const void* blob, SIZE_T size, REFIID riid,
                              void** signature);

// The layout of a root signature of the layer, for tests; empty for other objects.
std::optional<RootSignatureLayout> root_signature_layout(ID3D12RootSignature* signature);

} // namespace ov::detail::d3d12_platform
