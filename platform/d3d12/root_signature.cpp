/*
 * Turns root signature descriptions into a blob of 32-bit words and blobs back into root signature
 * objects. Both directions meet in RootSignatureLayout, which owns copies of the ranges and
 * samplers: a description is copied into it, checked and encoded, while a blob is decoded into it
 * and put through the same checks before an object is made. Copying and decoding refuse what the
 * layout cannot hold; layout_error then applies the rules of version 1.0, the cost limit and the
 * ban on overlapping registers. Live objects are entered in a registry, through which interface
 * pointers are turned back into this layer's type.
 */
#include "root_signature.h"

#include "blob.h"
#include "device.h"
#include "live_registry.h"
#include "raw_enum.h"
#include "word_stream.h"

#include <algorithm>
#include <cstring>
#include <tuple>

namespace ov::detail::d3d12_platform {

using ov::platform::HlslRegisterKind;

namespace {

constexpr std::uint32_t blob_magic = 0x5352564F; // "OVRS"
// Written into each blob and compared on decoding, so a change to the order or number of words
// needs a new value here.
constexpr std::uint32_t blob_revision = 1;
// Costs are in DWORDs of root arguments; 32-bit constants cost one for each value instead.
constexpr UINT table_cost = 1;
constexpr UINT root_descriptor_cost = 2;
// The words decode_sampler takes for one sampler and encode_root_signature puts; all three must
// change together.
constexpr UINT static_sampler_words = 13;
// One past the last register number, 0xFFFFFFFF. It does not fit in 32 bits, which is why the ends
// of spans are UINT64.
constexpr UINT64 register_space_end = UINT64{1} << 32;

// Flags a version 1.0 root signature may carry (no local or directly
// indexed root signatures here).
constexpr UINT known_flags =
    D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT |
    D3D12_ROOT_SIGNATURE_FLAG_DENY_VERTEX_SHADER_ROOT_ACCESS | D3D12_ROOT_SIGNATURE_FLAG_DENY_HULL_SHADER_ROOT_ACCESS |
    D3D12_ROOT_SIGNATURE_FLAG_DENY_DOMAIN_SHADER_ROOT_ACCESS |
    D3D12_ROOT_SIGNATURE_FLAG_DENY_GEOMETRY_SHADER_ROOT_ACCESS |
    D3D12_ROOT_SIGNATURE_FLAG_DENY_PIXEL_SHADER_ROOT_ACCESS | D3D12_ROOT_SIGNATURE_FLAG_ALLOW_STREAM_OUTPUT;

LiveRegistry<ID3D12RootSignature, RootSignature>& registry() {
    // Built on first use and shared by all root signatures; the constructor adds to it and the
    // destructor removes.
    static LiveRegistry<ID3D12RootSignature, RootSignature> live;
    return live;
}

HlslRegisterKind root_descriptor_kind(D3D12_ROOT_PARAMETER_TYPE type) {
    if (type == D3D12_ROOT_PARAMETER_TYPE_SRV) return HlslRegisterKind::ShaderResource;
    if (type == D3D12_ROOT_PARAMETER_TYPE_UAV) return HlslRegisterKind::UnorderedAccess;
    // Constant buffer views end here. Tables and constants must not be passed, as they would be
    // taken for one too.
    return HlslRegisterKind::ConstantBuffer;
}

// Takes the stored integer: static samplers and ranges come from the
// caller's description unchecked, and are read raw (raw_enum.h).
bool visibility_known(enum_integer<D3D12_SHADER_VISIBILITY> visibility) {
    // Stricter than last_visibility: amplification (6) and mesh (7) are enumerators, so a layout
    // may hold them, but they are refused here, where pixel (5) is the last one accepted.
    return visibility <= D3D12_SHADER_VISIBILITY_PIXEL;
}

// The largest values of enum fields a root signature may hold.
constexpr std::uint32_t last_visibility = D3D12_SHADER_VISIBILITY_MESH;
constexpr std::uint32_t last_filter = D3D12_FILTER_MAXIMUM_ANISOTROPIC;
constexpr std::uint32_t last_address = D3D12_TEXTURE_ADDRESS_MODE_MIRROR_ONCE;
constexpr std::uint32_t last_comparison = D3D12_COMPARISON_FUNC_ALWAYS;
constexpr std::uint32_t last_border = D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE_UINT;

bool sampler_values_known(const D3D12_STATIC_SAMPLER_DESC& s) {
    // Read raw because layout_from_desc copies the samplers as the caller filled them in. A
    // decoded blob has passed the same bounds in decode_sampler already.
    return raw_value(s.Filter) <= last_filter && raw_value(s.AddressU) <= last_address &&
           raw_value(s.AddressV) <= last_address && raw_value(s.AddressW) <= last_address &&
           raw_value(s.ComparisonFunc) <= last_comparison && raw_value(s.BorderColor) <= last_border;
}

std::string parameter_text(int index) {
    // register_spans gives static samplers the index -1, since they belong to no root parameter.
    return index < 0 ? std::string("a static sampler") : "root parameter " + std::to_string(index);
}

std::string table_error(const RootParameterLayout& parameter, std::size_t index) {
    const std::string where = "root parameter " + std::to_string(index);
    if (parameter.ranges.empty()) return where + " is a descriptor table without ranges.";
    bool samplers = false, views = false, after_unbounded = false;
    for (const D3D12_DESCRIPTOR_RANGE& range : parameter.ranges) {
        // Must come before the range type is loaded as an enum at the end of the loop body, since
        // ranges from a description are copied unchecked.
        if (raw_value(range.RangeType) > D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER)
            return where + " has a range of unknown type.";
        if (range.NumDescriptors == 0) return where + " has a range of no descriptors.";
        // The sum is taken in 64 bits so that it cannot wrap. One descriptor at register
        // 0xFFFFFFFF ends exactly at the limit and passes; two there end one past it and are
        // refused. UINT_MAX means unbounded and has no end to check.
        if (range.NumDescriptors != UINT_MAX &&
            UINT64{range.BaseShaderRegister} + range.NumDescriptors > register_space_end)
            return where + " has a range reaching past the last register.";
        // An appended range starts where the one before it ends, and an unbounded range has no
        // end. A range with an explicit offset may still follow.
        if (after_unbounded && range.OffsetInDescriptorsFromTableStart == D3D12_DESCRIPTOR_RANGE_OFFSET_APPEND)
            return where + " appends a range after an unbounded one.";
        after_unbounded = after_unbounded || range.NumDescriptors == UINT_MAX;
        (range.RangeType == D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER ? samplers : views) = true;
    }
    if (samplers && views) return where + " mixes sampler ranges with view ranges in one table.";
    return {};
}

std::string unknown_visibility_error(std::size_t index) {
    return "root parameter " + std::to_string(index) + " has an unknown shader visibility.";
}

// The parameter's type and visibility hold enumerators (layout_from_desc and
// the blob's reader refuse other values before they reach a layout).
std::string parameter_error(const RootParameterLayout& parameter, std::size_t index) {
    // Comes before the type is looked at, so each kind of parameter has its visibility checked;
    // register_spans and overlap_error later rely on it.
    if (!visibility_known(parameter.visibility)) return unknown_visibility_error(index);
    if (parameter.type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) return table_error(parameter, index);
    if (parameter.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS && parameter.constants.Num32BitValues == 0)
        return "root parameter " + std::to_string(index) + " holds no 32-bit constants.";
    return {};
}

bool visible_to_stage(D3D12_SHADER_VISIBILITY visibility, D3D12_SHADER_VISIBILITY stage) {
    return visibility == D3D12_SHADER_VISIBILITY_ALL || visibility == stage;
}

// Two spans of one class and space overlap for a stage both are visible to.
// Sorted per stage, each span is compared with the one reaching furthest
// before it, so a blob with many ranges costs n log n, not n squared.
std::string overlap_error(std::vector<RegisterSpan> spans) {
    // The spans are taken by value because they are reordered here. The sort is stable, so two
    // spans starting at the same register keep their parameter order and the message names the
    // earlier one first.
    std::stable_sort(spans.begin(), spans.end(), [](const RegisterSpan& a, const RegisterSpan& b) {
        return std::tie(a.kind, a.space, a.first) < std::tie(b.kind, b.space, b.first);
    });
    // Each stage is swept on its own, so one register may serve two parameters when one is visible
    // to the vertex stage only and the other to the pixel stage only. A span visible to all stages
    // takes part in all five sweeps.
    for (int stage = D3D12_SHADER_VISIBILITY_VERTEX; stage <= D3D12_SHADER_VISIBILITY_PIXEL; ++stage) {
        const RegisterSpan* furthest = nullptr;
        for (const RegisterSpan& span : spans) {
            if (!visible_to_stage(span.visibility, static_cast<D3D12_SHADER_VISIBILITY>(stage))) continue;
            // The sort groups spans by class and space, so a change of either starts a new group,
            // in which nothing earlier can overlap.
            if (furthest != nullptr && (furthest->kind != span.kind || furthest->space != span.space))
                furthest = nullptr;
            // Ends are exclusive. After t0 to t3, whose end is 4, a span starting at t3 overlaps
            // since 3 < 4, while one starting at t4 does not.
            if (furthest != nullptr && span.first < furthest->end) {
                return parameter_text(furthest->parameter) + " and " + parameter_text(span.parameter) +
                       " both make register " + register_text(span.kind, span.first, span.space) +
                       " visible to the same stage.";
            }
            // The pointer stays valid because the vector is not changed after the sort.
            if (furthest == nullptr || span.end > furthest->end) furthest = &span;
        }
    }
    return {};
}

// Little helpers for the blob's words.
void put(std::vector<std::uint32_t>& words, std::uint32_t value) {
    words.push_back(value);
}
void put_float(std::vector<std::uint32_t>& words, float value) {
    // Copies the bits instead of converting the number, so take_float gets back exactly the same
    // value: 1.0f is stored as 0x3F800000, not as 1.
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    words.push_back(bits);
}

// Reads an enum; false for a word past `last` (its largest value), which the
// enum could not even hold.
template <typename Enum>
bool take_enum(WordReader& in, Enum& value, std::uint32_t last) {
    std::uint32_t word = 0;
    // The word is tested while it is still an integer, before the cast below could give the enum a
    // value it has no room for.
    if (!in.take(word) || word > last) return false;
    value = static_cast<Enum>(word);
    return true;
}

// A looser bound than known_flags: it keeps the value within what the enum can hold. The local
// root signature flag, 0x80, passes here and is then refused by layout_error with a message about
// the flags, while 0x1000 already fails as a malformed blob.
constexpr std::uint32_t last_flag_bits = 0xFFF;

bool take_float(WordReader& in, float& value) {
    std::uint32_t bits = 0;
    if (!in.take(bits)) return false;
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool decode_parameter(WordReader& in, RootParameterLayout& parameter) {
    // Reads in the order encode_root_signature writes: type, visibility, then the words that
    // belong to the type. The type has to be known first, since it decides how many words follow.
    if (!take_enum(in, parameter.type, D3D12_ROOT_PARAMETER_TYPE_UAV) ||
        !take_enum(in, parameter.visibility, last_visibility))
        return false;
    switch (parameter.type) {
    case D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE: {
        std::uint32_t count = 0;
        // Each range takes five words, and the blob must still have them before the vector grows,
        // so a forged count cannot ask for a huge allocation. The product needs 64 bits:
        // 0x33333334 * 5 would wrap to 4 in 32.
        if (!in.take(count) || !in.holds(UINT64{count} * 5)) return false;
        parameter.ranges.resize(count);
        for (D3D12_DESCRIPTOR_RANGE& range : parameter.ranges) {
            if (!take_enum(in, range.RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER) ||
                !in.take(range.NumDescriptors) || !in.take(range.BaseShaderRegister) || !in.take(range.RegisterSpace) ||
                !in.take(range.OffsetInDescriptorsFromTableStart))
                return false;
        }
        return true;
    }
    case D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS:
        return in.take(parameter.constants.ShaderRegister) && in.take(parameter.constants.RegisterSpace) &&
               in.take(parameter.constants.Num32BitValues);
    // Constant buffer, shader resource and unordered access views share this form of two words.
    default:
        return in.take(parameter.descriptor.ShaderRegister) && in.take(parameter.descriptor.RegisterSpace);
    }
}

bool decode_sampler(WordReader& in, D3D12_STATIC_SAMPLER_DESC& s) {
    // The order of the terms is the order of the words in the blob, and the chain stops at the
    // first one that is missing or out of range. Moving a term means moving its put() in
    // encode_root_signature as well.
    return take_enum(in, s.Filter, last_filter) && take_enum(in, s.AddressU, last_address) &&
           take_enum(in, s.AddressV, last_address) && take_enum(in, s.AddressW, last_address) &&
           take_float(in, s.MipLODBias) && in.take(s.MaxAnisotropy) &&
           take_enum(in, s.ComparisonFunc, last_comparison) && take_enum(in, s.BorderColor, last_border) &&
           take_float(in, s.MinLOD) && take_float(in, s.MaxLOD) && in.take(s.ShaderRegister) &&
           in.take(s.RegisterSpace) && take_enum(in, s.ShaderVisibility, last_visibility);
}

bool same_range(const D3D12_DESCRIPTOR_RANGE& a, const D3D12_DESCRIPTOR_RANGE& b) {
    return a.RangeType == b.RangeType && a.NumDescriptors == b.NumDescriptors &&
           a.BaseShaderRegister == b.BaseShaderRegister && a.RegisterSpace == b.RegisterSpace &&
           a.OffsetInDescriptorsFromTableStart == b.OffsetInDescriptorsFromTableStart;
}

bool same_parameter(const RootParameterLayout& a, const RootParameterLayout& b) {
    // Equal types are needed before the switch, which then compares just the members that type
    // uses; what the others hold does not count.
    if (a.type != b.type || a.visibility != b.visibility) return false;
    switch (a.type) {
    case D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE:
        return std::equal(a.ranges.begin(), a.ranges.end(), b.ranges.begin(), b.ranges.end(), same_range);
    case D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS:
        return a.constants.ShaderRegister == b.constants.ShaderRegister &&
               a.constants.RegisterSpace == b.constants.RegisterSpace &&
               a.constants.Num32BitValues == b.constants.Num32BitValues;
    default:
        return a.descriptor.ShaderRegister == b.descriptor.ShaderRegister &&
               a.descriptor.RegisterSpace == b.descriptor.RegisterSpace;
    }
}

// Comparing bytes makes floats equal only when their bits are: 0.0 and -0.0 differ here, and a NaN
// equals a NaN with the same bits.
bool same_sampler(const D3D12_STATIC_SAMPLER_DESC& a, const D3D12_STATIC_SAMPLER_DESC& b) {
    return std::memcmp(&a, &b, sizeof a) == 0; // thirteen 32-bit fields, no padding
}

} // namespace

// The default stands for sampler ranges, so the type must have been checked by table_error or
// decode_parameter before.
HlslRegisterKind range_kind(D3D12_DESCRIPTOR_RANGE_TYPE type) {
    switch (type) {
    case D3D12_DESCRIPTOR_RANGE_TYPE_SRV:
        return HlslRegisterKind::ShaderResource;
    case D3D12_DESCRIPTOR_RANGE_TYPE_UAV:
        return HlslRegisterKind::UnorderedAccess;
    case D3D12_DESCRIPTOR_RANGE_TYPE_CBV:
        return HlslRegisterKind::ConstantBuffer;
    default:
        return HlslRegisterKind::Sampler;
    }
}

UINT RootSignatureLayout::cost() const {
    // Summed in 64 bits and clamped on return. Two parameters of 0x80000000 constants each would
    // add up to 0 in 32 bits and pass the limit; here they give UINT_MAX. A table, four constants
    // and one root view cost 1 + 4 + 2 = 7, and static samplers cost nothing.
    UINT64 total = 0;
    for (const RootParameterLayout& parameter : parameters) {
        if (parameter.type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE)
            total += table_cost;
        else if (parameter.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS)
            total += parameter.constants.Num32BitValues;
        else
            total += root_descriptor_cost;
    }
    return static_cast<UINT>(std::min<UINT64>(total, UINT_MAX));
}

bool RootSignatureLayout::operator==(const RootSignatureLayout& other) const {
    // Order counts: the same parameters or samplers listed in another order make a different
    // layout.
    return flags == other.flags &&
           std::equal(parameters.begin(), parameters.end(), other.parameters.begin(), other.parameters.end(),
                      same_parameter) &&
           std::equal(static_samplers.begin(), static_samplers.end(), other.static_samplers.begin(),
                      other.static_samplers.end(), same_sampler);
}

const char* parameter_kind_text(D3D12_ROOT_PARAMETER_TYPE type) {
    switch (type) {
    case D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE:
        return "descriptor table";
    case D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS:
        return "32-bit constants";
    case D3D12_ROOT_PARAMETER_TYPE_CBV:
        return "root constant buffer view";
    case D3D12_ROOT_PARAMETER_TYPE_SRV:
        return "root shader resource view";
    default:
        return "root unordered access view";
    }
}

std::string register_text(HlslRegisterKind kind, UINT64 index, UINT space) {
    // Indexed by the integer value of the kind, so the letters must keep the order of
    // HlslRegisterKind. Register 3 of a shader resource in space 2 reads "t3 space 2"; space 0 is
    // left out.
    static const char letters[] = {'b', 't', 's', 'u'};
    std::string text = letters[static_cast<int>(kind)] + std::to_string(index);
    if (space != 0) text += " space " + std::to_string(space);
    return text;
}

// Lists the registers each parameter and static sampler claims as spans from `first` up to, but
// not including, `end`. The layout's range types must have been checked, as range_kind is applied
// to them.
std::vector<RegisterSpan> register_spans(const RootSignatureLayout& layout) {
    std::vector<RegisterSpan> spans;
    for (std::size_t i = 0; i < layout.parameters.size(); ++i) {
        const RootParameterLayout& p = layout.parameters[i];
        const int index = static_cast<int>(i);
        if (p.type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
            for (const D3D12_DESCRIPTOR_RANGE& r : p.ranges) {
                // Three descriptors from register 4 give the span 4 to 7, with 7 excluded; an
                // unbounded range from register 4 claims all registers after it in its space.
                const UINT64 end =
                    r.NumDescriptors == UINT_MAX ? register_space_end : UINT64{r.BaseShaderRegister} + r.NumDescriptors;
                spans.push_back(
                    {range_kind(r.RangeType), r.RegisterSpace, r.BaseShaderRegister, end, p.visibility, index});
            }
        } else if (p.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
            // Constants claim one constant buffer register however many values they hold.
            spans.push_back({HlslRegisterKind::ConstantBuffer, p.constants.RegisterSpace, p.constants.ShaderRegister,
                             UINT64{p.constants.ShaderRegister} + 1, p.visibility, index});
        } else {
            spans.push_back({root_descriptor_kind(p.type), p.descriptor.RegisterSpace, p.descriptor.ShaderRegister,
                             UINT64{p.descriptor.ShaderRegister} + 1, p.visibility, index});
        }
    }
    for (const D3D12_STATIC_SAMPLER_DESC& s : layout.static_samplers) {
        // The index -1 makes parameter_text name a static sampler in the overlap message.
        spans.push_back({HlslRegisterKind::Sampler, s.RegisterSpace, s.ShaderRegister, UINT64{s.ShaderRegister} + 1,
                         s.ShaderVisibility, -1});
    }
    return spans;
}

// Copies the description into a layout that no longer points into the caller's arrays. It refuses
// just what would make the copy impossible, null arrays and values that are no enumerators; the
// rest is left to layout_error, which must run before the layout is encoded. When it returns
// false, `error` is set and the layout may be partly filled.
bool layout_from_desc(const D3D12_ROOT_SIGNATURE_DESC& desc, RootSignatureLayout& layout, std::string& error) {
    layout = RootSignatureLayout{};
    // Copied as stored, since the flags are not checked until layout_error reads them raw.
    copy_raw(layout.flags, desc.Flags);
    if (desc.NumParameters > 0 && desc.pParameters == nullptr) {
        error = "the description has parameters but no parameter array.";
        return false;
    }
    if (desc.NumStaticSamplers > 0 && desc.pStaticSamplers == nullptr) {
        error = "the description has static samplers but no sampler array.";
        return false;
    }
    for (UINT i = 0; i < desc.NumParameters; ++i) {
        const D3D12_ROOT_PARAMETER& in = desc.pParameters[i];
        // Values no enumerator has are refused before the layout's enums hold them.
        const auto type = raw_value(in.ParameterType);
        if (type > D3D12_ROOT_PARAMETER_TYPE_UAV) {
            error = "root parameter " + std::to_string(i) + " has an unknown parameter type.";
            return false;
        }
        if (raw_value(in.ShaderVisibility) > last_visibility) {
            error = unknown_visibility_error(i);
            return false;
        }
        RootParameterLayout out;
        out.type = in.ParameterType;
        out.visibility = in.ShaderVisibility;
        // The three forms share a union in the description, so only the member that the parameter
        // type selects may be read.
        if (type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
            const D3D12_ROOT_DESCRIPTOR_TABLE& table = in.DescriptorTable;
            if (table.NumDescriptorRanges > 0 && table.pDescriptorRanges == nullptr) {
                error = "root parameter " + std::to_string(i) + " has ranges but no range array.";
                return false;
            }
            // The ranges keep whatever types the caller stored until table_error reads them raw. A
            // table with no ranges is copied as empty and refused there too.
            out.ranges.assign(table.pDescriptorRanges, table.pDescriptorRanges + table.NumDescriptorRanges);
        } else if (type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
            out.constants = in.Constants;
        } else {
            out.descriptor = in.Descriptor;
        }
        layout.parameters.push_back(std::move(out));
    }
    layout.static_samplers.assign(desc.pStaticSamplers, desc.pStaticSamplers + desc.NumStaticSamplers);
    return true;
}

// Returns the first rule the layout breaks, or an empty string. Overlaps come last because finding
// them loads range types and visibilities as enums, which the loops before have checked by then.
std::string layout_error(const RootSignatureLayout& layout) {
    if ((raw_value(layout.flags) & ~known_flags) != 0)
        return "the flags hold values a version 1.0 root signature does not know.";
    for (std::size_t i = 0; i < layout.parameters.size(); ++i) {
        std::string error = parameter_error(layout.parameters[i], i);
        if (!error.empty()) return error;
    }
    for (const D3D12_STATIC_SAMPLER_DESC& sampler : layout.static_samplers) {
        if (!visibility_known(raw_value(sampler.ShaderVisibility)))
            return "a static sampler has an unknown shader visibility.";
        if (!sampler_values_known(sampler))
            return "a static sampler has an unknown filter, address mode, comparison or border colour.";
    }
    // Static samplers are not part of the cost, so any number of them leaves the limit untouched.
    const UINT cost = layout.cost();
    if (cost > max_root_signature_cost) {
        return "the root signature takes " + std::to_string(cost) + " DWORDs of root arguments; the limit is " +
               std::to_string(max_root_signature_cost) + ".";
    }
    return overlap_error(register_spans(layout));
}

// Expects a layout that layout_error has accepted, since its enums are loaded directly here. Seven
// header words come first, then the parameters, then the static samplers. A layout with a single
// root constant buffer view takes 7 + 4 = 11 words, 44 bytes.
std::vector<unsigned char> encode_root_signature(const RootSignatureLayout& layout) {
    std::vector<std::uint32_t> words;
    put(words, blob_magic);
    put(words, blob_revision);
    put(words, D3D_ROOT_SIGNATURE_VERSION_1_0);
    put(words, 0); // total size, filled in below
    put(words, layout.flags);
    put(words, static_cast<std::uint32_t>(layout.parameters.size()));
    put(words, static_cast<std::uint32_t>(layout.static_samplers.size()));
    for (const RootParameterLayout& p : layout.parameters) {
        put(words, p.type);
        put(words, p.visibility);
        if (p.type == D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE) {
            // The count goes ahead of the ranges so that the reader can check the room they need
            // before it allocates them.
            put(words, static_cast<std::uint32_t>(p.ranges.size()));
            for (const D3D12_DESCRIPTOR_RANGE& r : p.ranges) {
                for (std::uint32_t w : {static_cast<std::uint32_t>(r.RangeType), r.NumDescriptors, r.BaseShaderRegister,
                                        r.RegisterSpace, r.OffsetInDescriptorsFromTableStart})
                    put(words, w);
            }
        } else if (p.type == D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS) {
            for (std::uint32_t w : {p.constants.ShaderRegister, p.constants.RegisterSpace, p.constants.Num32BitValues})
                put(words, w);
        } else {
            put(words, p.descriptor.ShaderRegister);
            put(words, p.descriptor.RegisterSpace);
        }
    }
    for (const D3D12_STATIC_SAMPLER_DESC& s : layout.static_samplers) {
        for (std::uint32_t w : {static_cast<std::uint32_t>(s.Filter), static_cast<std::uint32_t>(s.AddressU),
                                static_cast<std::uint32_t>(s.AddressV), static_cast<std::uint32_t>(s.AddressW)})
            put(words, w);
        put_float(words, s.MipLODBias);
        put(words, s.MaxAnisotropy);
        put(words, s.ComparisonFunc);
        put(words, s.BorderColor);
        put_float(words, s.MinLOD);
        put_float(words, s.MaxLOD);
        put(words, s.ShaderRegister);
        put(words, s.RegisterSpace);
        put(words, s.ShaderVisibility);
    }
    // Index 3 is the fourth header word, put as 0 above. It holds bytes, not words, because
    // decoding compares it with the blob's size in bytes.
    words[3] = static_cast<std::uint32_t>(words.size() * sizeof(std::uint32_t));
    return bytes_of(words);
}

// Reads the header, parameters and samplers in the order they were encoded, then applies
// layout_error. It returns true exactly when `error` ends up empty; after a failure the layout may
// be partly filled and must not be used.
bool decode_root_signature(const void* data, SIZE_T size, RootSignatureLayout& layout, std::string& error) {
    layout = RootSignatureLayout{};
    WordReader in(data, size);
    std::uint32_t magic = 0, revision = 0, version = 0, total = 0, parameters = 0, samplers = 0;
    if (!in.take(magic) || magic != blob_magic || !in.take(revision) || revision != blob_revision) {
        error = "the blob is not a serialised root signature of this platform.";
        return false;
    }
    if (!in.take(version) || version != D3D_ROOT_SIGNATURE_VERSION_1_0) {
        error = "the blob holds a root-signature version other than 1.0.";
        return false;
    }
    // The stored size must match the size given, so a cut or padded blob fails early. The smallest
    // parameter, a table with no ranges, takes three words (type, visibility, count), so a claim
    // of 1000 parameters needs 3000 words left before the resize below.
    const bool framed = in.take(total) && total == size && take_enum(in, layout.flags, last_flag_bits) &&
                        in.take(parameters) && in.take(samplers) && in.holds(UINT64{parameters} * 3);
    bool complete = framed;
    if (complete) {
        layout.parameters.resize(parameters);
        for (RootParameterLayout& parameter : layout.parameters) {
            // The assignment keeps the result for the tests after the loop; a failed parameter
            // also stops the samplers from being read.
            if (!(complete = decode_parameter(in, parameter))) break;
        }
    }
    // Evaluated only if the parameters were read in full, as the reader stands at the samplers
    // only then.
    if (complete && (complete = in.holds(UINT64{samplers} * static_sampler_words))) {
        layout.static_samplers.resize(samplers);
        for (D3D12_STATIC_SAMPLER_DESC& sampler : layout.static_samplers) {
            if (!(complete = decode_sampler(in, sampler))) break;
        }
    }
    // Words left over are refused too, so the counts in the header must account for the whole
    // blob.
    if (!complete || !in.at_end()) {
        error = "the root-signature blob is truncated, has bytes past its end or holds values no root signature has.";
        return false;
    }
    // The blob need not come from encode_root_signature, so the rules checked when serialising are
    // checked again.
    error = layout_error(layout);
    return error.empty();
}

RootSignature::RootSignature(Device& device, RootSignatureLayout layout)
    : TrackedChild(device), signature(std::move(layout)) {
    // Entered once the layout is in place, so a lookup finds a finished signature.
    registry().add(this);
}

RootSignature::~RootSignature() {
    // Runs before the members are destroyed, so the registry does not keep a pointer to a
    // signature whose layout is gone.
    registry().remove(this);
}

RootSignature* RootSignature::live(ID3D12RootSignature* pointer) {
    // Goes through the registry instead of casting the interface pointer, so callers must test the
    // result for null.
    return registry().find(pointer);
}

void RootSignature::hold(ID3D12RootSignature* pointer, QueueHolds& holds, UINT64 execution) {
    // The hold is taken inside the visit. QueueHolds::add skips a signature that this submission
    // already holds or whose last reference is gone.
    registry().visit(pointer, [&](RootSignature& signature) { holds.add(&signature, execution); });
}

HRESULT create_root_signature(Device& device, UINT node_mask, const void* blob, SIZE_T size, REFIID riid,
                              void** signature) {
    HRESULT failure = S_OK;
    if (take_injected_failure("ID3D12Device::CreateRootSignature", failure)) return failure;
    if (signature != nullptr) *signature = nullptr;
    RootSignatureLayout layout;
    std::string error;
    // Masks 0 and 1 both mean the single node.
    if (node_mask > 1)
        error = "the node mask names a node this device does not have.";
    else if (blob == nullptr)
        error = "the blob is null.";
    else
        decode_root_signature(blob, size, layout, error);
    // The result of decoding is not tested above because the message says the same: it is empty
    // exactly on success.
    if (!error.empty()) {
        device.report({MessageKind::InvalidArgument, "CreateRootSignature: " + error});
        return E_INVALIDARG;
    }
    return hand_out(new RootSignature(device, std::move(layout)), riid, signature);
}

std::optional<RootSignatureLayout> root_signature_layout(ID3D12RootSignature* signature) {
    const RootSignature* ours = RootSignature::live(signature);
    if (ours == nullptr) return std::nullopt;
    // Returns a copy, which stays usable after the signature has been released.
    return ours->layout();
}

} // namespace ov::detail::d3d12_platform

extern "C" HRESULT WINAPI D3D12SerializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC* desc,
                                                      D3D_ROOT_SIGNATURE_VERSION version, ID3DBlob** blob,
                                                      ID3DBlob** error_blob) {
    namespace layer = ov::detail::d3d12_platform;
    // Both outputs are cleared before anything can fail, so a failing call leaves no stale pointer
    // in the blob.
    if (blob != nullptr) *blob = nullptr;
    if (error_blob != nullptr) *error_blob = nullptr;
    HRESULT failure = S_OK;
    if (layer::take_injected_failure("D3D12SerializeRootSignature", failure)) return failure;
    std::string error;
    layer::RootSignatureLayout layout;
    // Each test relies on the ones before it: the description is read only once it is known not to
    // be null and to be of version 1.0. If copying fails, it has set `error` itself and
    // layout_error is skipped.
    if (blob == nullptr)
        error = "no blob pointer was given.";
    else if (desc == nullptr)
        error = "the description is null.";
    else if (version != D3D_ROOT_SIGNATURE_VERSION_1_0)
        error = "only version 1.0 descriptions are serialised here.";
    else if (layer::layout_from_desc(*desc, layout, error))
        error = layer::layout_error(layout);
    if (!error.empty()) {
        // The error blob is optional; without it the caller still gets the failure code.
        if (error_blob != nullptr) *error_blob = layer::text_blob("D3D12SerializeRootSignature: " + error);
        return E_INVALIDARG;
    }
    *blob = new layer::Blob(layer::encode_root_signature(layout));
    return S_OK;
}
