// Root signatures of the CPU Direct3D 12 layer: serialised descriptions read
// back unchanged, the 64-DWORD limit, descriptions the platform refuses, and
// blobs CreateRootSignature must not trust.

#include "d3d12_layer_pipeline_support.h"

#include <cstring>
#include <functional>

namespace ov_test {
namespace {

namespace layer = ov::detail::d3d12_platform;

// Builds root signature descriptions with small factory functions, serialises them and checks what
// the serialiser and the device give back. Accepted descriptions are decoded and compared with a
// layout made straight from the description, then with the layout the created root signature
// carries. Bad input comes in two forms: descriptions, whose refusal must give its reason in the
// error blob, and edited bytes, whose refusal must give it in the device's log. The refusal tests
// for serialising use no device fixture, while those that call CreateRootSignature derive from
// one.
D3D12_STATIC_SAMPLER_DESC static_sampler(UINT reg, D3D12_SHADER_VISIBILITY visibility) {
    // Value-initialised, so the fields not set below are zero, among them MinLOD and
    // RegisterSpace: the sampler always sits in space 0.
    D3D12_STATIC_SAMPLER_DESC s{};
    s.Filter = D3D12_FILTER_MIN_MAG_MIP_LINEAR;
    s.AddressU = s.AddressV = s.AddressW = D3D12_TEXTURE_ADDRESS_MODE_WRAP;
    s.MipLODBias = -0.5f;
    s.MaxAnisotropy = 1;
    s.ComparisonFunc = D3D12_COMPARISON_FUNC_ALWAYS;
    s.BorderColor = D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE;
    // With MinLOD left at zero this leaves the whole mip chain open to sampling.
    s.MaxLOD = D3D12_FLOAT32_MAX;
    s.ShaderRegister = reg;
    s.ShaderVisibility = visibility;
    return s;
}

// The mesh root signature: 48 constants, three texture/sampler pairs, the
// lights block and two shadow maps, 58 DWORDs.
RootDesc mesh_root() {
    // RootSignatureFieldsSurviveTheBlob reads these parameters by index, so their order matters:
    // constants at 0, the pairs at 1 to 6, the lights block at 7, the shadow maps at 8 and 9. The
    // cost is 48 + 6 + 2 + 2 = 58.
    RootDesc root;
    root.params = {constants(all_stages, 0, 48)};
    // Pair i lands at parameters 1 + 2i and 2 + 2i, so i = 1 puts t1 at parameter 3 and s1 at
    // parameter 4. Textures and samplers get separate tables because a table mixing the two is
    // refused. They can share the number i, since t and s registers are different classes.
    for (UINT i = 0; i < 3; ++i) {
        root.params.push_back(table(ps_only, {range(srv_range, i)}));
        root.params.push_back(table(ps_only, {range(sampler_range, i)}));
    }
    root.params.push_back(root_cbv(ps_only, 1));
    // The shadow maps carry on at t3 and t4, after the t0 to t2 of the loop; reusing one of those
    // would be refused as an overlap in the pixel stage.
    root.params.push_back(table(ps_only, {range(srv_range, 3)}));
    root.params.push_back(table(ps_only, {range(srv_range, 4)}));
    return root;
}

// One accepted signature. The cost is a literal total in DWORDs, not worked out from root, so it
// checks the layer's own sum independently.
struct RoundTrip {
    const char* name;
    RootDesc root;
    UINT cost;
};

// A single root descriptor, which costs two DWORDs, and no table at all.
RootDesc sky_root() {
    RootDesc root;
    // A fresh RootDesc already allows the input assembler, as the fields test shows for mesh_root,
    // so a signature without that flag has to clear it.
    root.flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
    root.params = {root_cbv(ps_only, 0)};
    return root;
}

// A compute program's: constants, storage buffers, images, textures, samplers.
RootDesc program_root() {
    // The two unordered-access tables cover u0 to u3 and u16 to u17, so no register is given
    // twice. Cost is 2 for the root descriptor plus 1 for each of four tables, 6 in all; the
    // number of descriptors behind a table adds nothing.
    RootDesc root;
    root.flags = D3D12_ROOT_SIGNATURE_FLAG_NONE;
    root.params = {root_cbv(all_stages, 13), table(all_stages, {range(uav_range, 0, 4)}),
                   table(all_stages, {range(uav_range, 16, 2)}), table(all_stages, {range(srv_range, 0, 2)}),
                   table(all_stages, {range(sampler_range, 0, 2)})};
    return root;
}

// Swaps the sprite's last parameter, its sampler table, for two static samplers. The table has to
// go first, because it holds s0 and a static sampler on the same register is refused. Static
// samplers cost nothing, so the total drops from 18 to 17.
RootDesc static_sampler_root() {
    RootDesc root = sprite_root();
    root.params.pop_back();
    root.samplers = {static_sampler(0, ps_only), static_sampler(1, all_stages)};
    return root;
}

// The first table is unbounded from t0 in space 1 and the second holds t0 to t7 in space 2. Both
// are visible to the pixel stage, yet they do not overlap because the spaces differ. The third
// mixes three view classes in one table, which is allowed as long as no sampler range joins them.
// Three tables cost 3.
RootDesc unbounded_and_spaces_root() {
    RootDesc root;
    root.params = {table(ps_only, {range(srv_range, 0, UINT_MAX, 1)}), table(ps_only, {range(srv_range, 0, 8, 2)}),
                   table(vs_only, {range(cbv_range, 3, 2), range(srv_range, 5), range(uav_range, 1)})};
    return root;
}

// Derives from the layer fixture because the test also needs its device and message log.
class RootSignatureRoundTrip : public D3D12LayerTest, public testing::WithParamInterface<RoundTrip> {};

// Takes each description along two routes, through the blob and directly, and expects equal
// layouts. A field lost or altered in serialising or decoding would make them differ.
TEST_P(RootSignatureRoundTrip, ReadsBackAsSerialised) {
    // A mutable copy of its own, as GetParam returns a const reference. The same copy feeds
    // serialise and desc below, so both routes start from one description.
    RoundTrip c = GetParam();
    const Serialised serialised = serialise(c.root);
    ASSERT_EQ(serialised.result, S_OK) << serialised.error;

    // The expected layout never passes through a blob, which is what makes the comparison with the
    // decoded one meaningful.
    layer::RootSignatureLayout expected, decoded;
    std::string error;
    ASSERT_TRUE(layer::layout_from_desc(c.root.desc(), expected, error));
    ASSERT_TRUE(layer::decode_root_signature(serialised.blob->GetBufferPointer(), serialised.blob->GetBufferSize(),
                                             decoded, error))
        << error;
    EXPECT_TRUE(decoded == expected);
    EXPECT_EQ(decoded.cost(), c.cost);

    ComPtr<ID3D12RootSignature> signature;
    ASSERT_EQ(device->CreateRootSignature(0, serialised.blob->GetBufferPointer(), serialised.blob->GetBufferSize(),
                                          IID_PPV_ARGS(&signature)),
              S_OK);
    // Reads the layout back from the created object, so this also covers what the device keeps
    // after parsing the blob.
    const auto layout = layer::root_signature_layout(signature.Get());
    ASSERT_TRUE(layout.has_value());
    EXPECT_TRUE(*layout == expected);
    // Successful creation must leave the log empty; the refusal tests rely on that when they count
    // messages.
    EXPECT_TRUE(messages().empty());
}

// Costs traced: sprite 16 constants + 2 tables = 18, mesh 58, sky 2, program 2 + 4 = 6, static
// samplers 16 + 1 = 17, three tables 3. An empty description is valid too and costs 0.
INSTANTIATE_TEST_SUITE_P(Signatures, RootSignatureRoundTrip,
                         testing::Values(RoundTrip{"sprite", sprite_root(), 18}, RoundTrip{"mesh", mesh_root(), 58},
                                         RoundTrip{"sky", sky_root(), 2}, RoundTrip{"program", program_root(), 6},
                                         RoundTrip{"static_samplers", static_sampler_root(), 17},
                                         RoundTrip{"unbounded_and_spaces", unbounded_and_spaces_root(), 3},
                                         RoundTrip{"empty", RootDesc{}, 0}),
                         [](const testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

// Checks chosen fields against literals. The round-trip test compares two layouts made by the
// layer, so a mistake common to both would go unseen there but shows up here.
TEST_F(D3D12LayerTest, RootSignatureFieldsSurviveTheBlob) {
    RootDesc root = mesh_root();
    const Serialised serialised = serialise(root);
    ASSERT_EQ(serialised.result, S_OK);
    layer::RootSignatureLayout layout;
    std::string error;
    ASSERT_TRUE(layer::decode_root_signature(serialised.blob->GetBufferPointer(), serialised.blob->GetBufferSize(),
                                             layout, error));
    // One block of constants, six tables from the pairs, one root descriptor and two shadow-map
    // tables. This must hold before the indexing below.
    ASSERT_EQ(layout.parameters.size(), 10u);
    // mesh_root sets no flags, so this value is the RootDesc default coming through the blob.
    EXPECT_EQ(layout.flags, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    EXPECT_EQ(layout.parameters[0].type, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS);
    EXPECT_EQ(layout.parameters[0].constants.Num32BitValues, 48u);
    EXPECT_EQ(layout.parameters[0].visibility, D3D12_SHADER_VISIBILITY_ALL);
    // Parameter 4 is the sampler half of pair 1, so it must hold s1. A swapped pair or an index
    // off by one would change the type or the register.
    EXPECT_EQ(layout.parameters[4].ranges.at(0).RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER);
    EXPECT_EQ(layout.parameters[4].ranges.at(0).BaseShaderRegister, 1u);
    EXPECT_EQ(layout.parameters[7].type, D3D12_ROOT_PARAMETER_TYPE_CBV);
    EXPECT_EQ(layout.parameters[7].descriptor.ShaderRegister, 1u);
    EXPECT_EQ(layout.parameters[9].ranges.at(0).BaseShaderRegister, 4u);
    EXPECT_EQ(layout.parameters[9].visibility, D3D12_SHADER_VISIBILITY_PIXEL);
}

// Root constants cost one DWORD each, tables one, root descriptors two.
struct LimitCase {
    const char* name;
    RootDesc root;
    bool accepted;
};

// Gives a signature costing constant_values + tables + 2 * descriptors. constant_values must be at
// least 1, because a constants parameter holding none is refused for that reason and not for its
// cost.
RootDesc costing(UINT constant_values, UINT tables, UINT descriptors) {
    RootDesc root;
    root.params.push_back(constants(all_stages, 0, constant_values));
    for (UINT i = 0; i < tables; ++i) root.params.push_back(table(all_stages, {range(srv_range, i)}));
    // Root descriptors start at b1 since the constants already hold b0 for all stages. An overlap
    // would be refused before or instead of the limit under test.
    for (UINT i = 0; i < descriptors; ++i) root.params.push_back(root_cbv(all_stages, 1 + i));
    return root;
}

// No device is needed here: the limit is already enforced when the description is serialised.
class RootSignatureLimit : public testing::TestWithParam<LimitCase> {};

// Acceptance must leave the error text empty. Refusal must give no blob and name the limit, so a
// case refused for some other reason does not pass.
TEST_P(RootSignatureLimit, SixtyFourDwordsAtMost) {
    LimitCase c = GetParam();
    const Serialised serialised = serialise(c.root);
    if (c.accepted) {
        EXPECT_EQ(serialised.result, S_OK) << serialised.error;
        EXPECT_TRUE(serialised.error.empty());
    } else {
        EXPECT_EQ(serialised.result, E_INVALIDARG);
        EXPECT_EQ(serialised.blob, nullptr);
        EXPECT_NE(serialised.error.find("DWORDs of root arguments; the limit is 64."), std::string::npos)
            << serialised.error;
    }
}

// Each boundary is tried from both sides. costing(50, 4, 5) is 50 + 4 + 10 = 64 and passes; one
// more constant makes 65 and fails. costing(1, 0, 32) is 1 + 64 = 65, over the limit mainly
// through descriptors.
INSTANTIATE_TEST_SUITE_P(Costs, RootSignatureLimit,
                         testing::Values(LimitCase{"constants_64", costing(64, 0, 0), true},
                                         LimitCase{"constants_65", costing(65, 0, 0), false},
                                         LimitCase{"mixed_64", costing(50, 4, 5), true},
                                         LimitCase{"mixed_65", costing(51, 4, 5), false},
                                         LimitCase{"descriptors_past_limit", costing(1, 0, 32), false},
                                         LimitCase{"mesh_plus_three_tables",
                                                   [] {
                                                       // 58 + 3 = 61, still within the limit. The new
                                                       // tables start at t5 because the mesh already uses
                                                       // t0 to t4.
                                                       RootDesc r = mesh_root();
                                                       for (UINT i = 5; i < 8; ++i)
                                                           r.params.push_back(table(ps_only, {range(srv_range, i)}));
                                                       return r;
                                                   }(),
                                                   true}),
                         [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// One refused description. Each should break a single rule, so that the reason found is the one
// being tested.
struct RefusedCase {
    const char* name;
    RootDesc root;
    const char* reason; // part of the error blob's text
};

// Keeps the RootDesc defaults for flags and samplers, leaving the parameters as the only source of
// a refusal.
RootDesc with_params(std::vector<RootDesc::Param> params) {
    RootDesc root;
    root.params = std::move(params);
    return root;
}

class RootSignatureRefused : public testing::TestWithParam<RefusedCase> {};

// Looks for part of the text only, so wording around the reason may change without breaking the
// case; a different reason still fails it.
TEST_P(RootSignatureRefused, WithTheReasonInTheErrorBlob) {
    RefusedCase c = GetParam();
    const Serialised serialised = serialise(c.root);
    EXPECT_EQ(serialised.result, E_INVALIDARG);
    EXPECT_EQ(serialised.blob, nullptr);
    EXPECT_NE(serialised.error.find(c.reason), std::string::npos) << serialised.error;
}

// Overlap depends on class, space and stage together: t0 to t3 for the pixel stage clash with t3
// for all stages, as all includes pixel. An unbounded range from t2 reaches t900 even with another
// parameter between them. 0xFFFFFFF0 plus 32 passes 2^32, as only 16 registers remain from there.
// In append_after_unbounded the second range is in space 1, so the registers do not collide; what
// fails is placing a range after one with no end.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, RootSignatureRefused,
    testing::Values(
        RefusedCase{"overlapping_tables",
                    with_params({table(ps_only, {range(srv_range, 0, 4)}), table(all_stages, {range(srv_range, 3)})}),
                    "root parameter 0 and root parameter 1 both make register t3 visible to the same stage."},
        RefusedCase{"constants_over_a_table_register",
                    with_params({constants(vs_only, 2, 4), table(vs_only, {range(cbv_range, 0, 3)})}),
                    "register b2 visible"},
        RefusedCase{"unbounded_range_covers_later_register",
                    with_params({table(ps_only, {range(srv_range, 2, UINT_MAX)}), root_cbv(ps_only, 0),
                                 table(ps_only, {range(srv_range, 900)})}),
                    "register t900"},
        RefusedCase{"samplers_mixed_with_views",
                    with_params({table(ps_only, {range(srv_range, 0), range(sampler_range, 0)})}),
                    "mixes sampler ranges with view ranges"},
        RefusedCase{"table_without_ranges", with_params({table(ps_only, {})}), "a descriptor table without ranges"},
        RefusedCase{"range_of_no_descriptors", with_params({table(ps_only, {range(srv_range, 0, 0)})}),
                    "a range of no descriptors"},
        RefusedCase{"range_past_last_register", with_params({table(ps_only, {range(srv_range, 0xFFFFFFF0u, 32)})}),
                    "reaching past the last register"},
        RefusedCase{"append_after_unbounded",
                    with_params({table(ps_only, {range(srv_range, 0, UINT_MAX), range(srv_range, 0, 1, 1)})}),
                    "appends a range after an unbounded one"},
        RefusedCase{"no_constants", with_params({constants(vs_only, 0, 0)}), "holds no 32-bit constants"},
        RefusedCase{"unknown_visibility",
                    with_params({root_cbv(D3D12_SHADER_VISIBILITY_AMPLIFICATION, 0)}), "unknown shader visibility"},
        RefusedCase{"unknown_parameter_type",
                    with_params({{static_cast<D3D12_ROOT_PARAMETER_TYPE>(7), all_stages, {}, 0, 0, 0}}),
                    "unknown parameter type"},
        RefusedCase{"static_sampler_over_sampler_table",
                    [] {
                        // The sprite's sampler table stays in place here, unlike in
                        // static_sampler_root, so s0 is given twice to the pixel stage.
                        RootDesc r = sprite_root();
                        r.samplers = {static_sampler(0, all_stages)};
                        return r;
                    }(),
                    "a static sampler both make register s0"},
        RefusedCase{"local_root_signature_flag",
                    [] {
                        // No parameters and no samplers, so the flags are all there is to refuse.
                        RootDesc r;
                        r.flags = D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE;
                        return r;
                    }(),
                    "flags hold values a version 1.0 root signature does not know"}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// One table may hold any number of ranges; the overlap check sorts them.
TEST(RootSignatureSerialiser, ManyRangesAreCheckedForOverlaps) {
    std::vector<D3D12_DESCRIPTOR_RANGE> ranges;
    // Yields single registers from t20000 down to t1, all distinct and in falling order, so the
    // input arrives unsorted for the check. The number of ranges does not affect the cost, which
    // stays at one DWORD for the table.
    for (UINT i = 0; i < 20000; ++i) ranges.push_back(range(srv_range, 20000 - i));
    RootDesc root = with_params({table(ps_only, ranges)});
    EXPECT_EQ(serialise(root).result, S_OK);
    // t777 is already present at index 20000 - 777 = 19223, far from this new last entry, so
    // comparing neighbours in input order would not find the clash.
    root.params[0].ranges.push_back(range(srv_range, 777));
    const Serialised refused = serialise(root);
    EXPECT_EQ(refused.result, E_INVALIDARG);
    EXPECT_NE(refused.error.find("both make register t777"), std::string::npos) << refused.error;
}

TEST(RootSignatureSerialiser, RefusesBadArgumentsAndOtherVersions) {
    RootDesc root = sprite_root();
    EXPECT_NE(serialise(root, D3D_ROOT_SIGNATURE_VERSION_1_1).error.find("only version 1.0"), std::string::npos);

    ComPtr<ID3DBlob> blob, error;
    // A null description is still reported through the error blob, while the next call shows that
    // with neither output given the result code alone must carry the refusal.
    EXPECT_EQ(D3D12SerializeRootSignature(nullptr, D3D_ROOT_SIGNATURE_VERSION_1_0, &blob, &error), E_INVALIDARG);
    EXPECT_NE(error, nullptr);
    EXPECT_EQ(D3D12SerializeRootSignature(&root.desc(), D3D_ROOT_SIGNATURE_VERSION_1_0, nullptr, nullptr),
              E_INVALIDARG);

    // A shallow copy whose parameter count stays non-zero while the array pointer is cleared. The
    // count alone must not lead the serialiser to read through null.
    D3D12_ROOT_SIGNATURE_DESC dangling = root.desc();
    dangling.pParameters = nullptr;
    error.Reset();
    EXPECT_EQ(D3D12SerializeRootSignature(&dangling, D3D_ROOT_SIGNATURE_VERSION_1_0, &blob, &error), E_INVALIDARG);
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(static_cast<const char*>(error->GetBufferPointer())).find("no parameter array"),
              std::string::npos);

    // An injected failure is returned as given and leaves both outputs null. The error is reset
    // first, so text from the call before cannot be mistaken for this one's.
    layer::inject_failure("D3D12SerializeRootSignature", E_OUTOFMEMORY);
    error.Reset();
    EXPECT_EQ(D3D12SerializeRootSignature(&root.desc(), D3D_ROOT_SIGNATURE_VERSION_1_0, &blob, &error), E_OUTOFMEMORY);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(error, nullptr);
}

// Enum fields of a description hold whatever the caller stored; values no
// enumerator has are refused, read as integers, and a static sampler's are
// refused when serialised rather than when its blob comes back.
TEST(RootSignatureSerialiser, RefusesForgedEnumValues) {
    // Holds a description with everything it points at. desc points at parameter and sampler, and
    // parameter at range, so a Forged must not be copied or moved once wired: the copy would still
    // point into the original.
    struct Forged {
        D3D12_ROOT_SIGNATURE_DESC desc;
        D3D12_ROOT_PARAMETER parameter;
        D3D12_DESCRIPTOR_RANGE range;
        D3D12_STATIC_SAMPLER_DESC sampler;
    };
    struct ForgedCase {
        const char* what;
        std::function<void(Forged&)> forge;
        const char* reason; // part of the error blob's text
    };
    // Each entry damages one field of an otherwise valid description. The filter, address mode,
    // comparison and border colour cases expect the same text, so what tells them apart in a
    // failure is the name in what.
    const std::vector<ForgedCase> cases = {
        {"parameter type", [](Forged& f) { store_raw(f.parameter.ParameterType, 100); }, "unknown parameter type"},
        {"parameter visibility", [](Forged& f) { store_raw(f.parameter.ShaderVisibility, 100); },
         "root parameter 0 has an unknown shader visibility"},
        {"range type", [](Forged& f) { store_raw(f.range.RangeType, 100); }, "a range of unknown type"},
        {"flags", [](Forged& f) { store_raw(f.desc.Flags, 0x80000000u); }, "flags hold values"},
        {"sampler visibility", [](Forged& f) { store_raw(f.sampler.ShaderVisibility, 100); },
         "a static sampler has an unknown shader visibility"},
        {"sampler filter", [](Forged& f) { store_raw(f.sampler.Filter, 0x1000); },
         "a static sampler has an unknown filter"},
        {"sampler address mode", [](Forged& f) { store_raw(f.sampler.AddressV, 100); },
         "a static sampler has an unknown filter"},
        {"sampler comparison", [](Forged& f) { store_raw(f.sampler.ComparisonFunc, 100); },
         "a static sampler has an unknown filter"},
        {"sampler border colour", [](Forged& f) { store_raw(f.sampler.BorderColor, 100); },
         "a static sampler has an unknown filter"},
    };
    for (const ForgedCase& c : cases) {
        // Built afresh for every case, so one forged value cannot carry over and hide the next. t0
        // and s0 are different classes and do not overlap, which leaves the unforged description
        // valid.
        Forged f{};
        f.range = range(srv_range, 0);
        f.parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
        f.parameter.DescriptorTable = {1, &f.range};
        f.parameter.ShaderVisibility = ps_only;
        f.sampler = static_sampler(0, ps_only);
        f.desc = {1, &f.parameter, 1, &f.sampler, D3D12_ROOT_SIGNATURE_FLAG_NONE};
        // Must come after the wiring above, which would otherwise overwrite the forged value.
        c.forge(f);
        ComPtr<ID3DBlob> blob, error;
        EXPECT_EQ(D3D12SerializeRootSignature(&f.desc, D3D_ROOT_SIGNATURE_VERSION_1_0, &blob, &error), E_INVALIDARG)
            << c.what;
        EXPECT_EQ(blob, nullptr) << c.what;
        ASSERT_NE(error, nullptr) << c.what;
        // Read as a C string, so the error blob's text has to end in a null character.
        const std::string text = static_cast<const char*>(error->GetBufferPointer());
        EXPECT_NE(text.find(c.reason), std::string::npos) << c.what << ": " << text;
    }
}

// Copies the bytes out, so the result stays usable after the blob is released. Callers pass a blob
// from a temporary, which lives just until the end of that statement.
std::vector<unsigned char> bytes_of(ID3DBlob* blob) {
    const auto* at = static_cast<const unsigned char*>(blob->GetBufferPointer());
    return {at, at + blob->GetBufferSize()};
}

// Overwrites 32-bit word number word in the machine's byte order, so word 11 covers bytes 44 to
// 47. There is no bounds check: the word must lie inside the vector.
void put_word(std::vector<unsigned char>& bytes, std::size_t word, std::uint32_t value) {
    std::memcpy(bytes.data() + word * 4, &value, 4);
}

class D3D12RootSignatureBlobTest : public D3D12LayerTest {
protected:
    // Offers the bytes to the device and returns its result. The signature is released on return,
    // so the tests using this look only at the result and the log.
    HRESULT create(const std::vector<unsigned char>& bytes) {
        ComPtr<ID3D12RootSignature> signature;
        const HRESULT result = device->CreateRootSignature(0, bytes.data(), bytes.size(), IID_PPV_ARGS(&signature));
        // Holds for both outcomes: success must give an object and failure must leave the pointer
        // null.
        EXPECT_EQ(result == S_OK, signature != nullptr);
        return result;
    }
};

TEST_F(D3D12RootSignatureBlobTest, EveryTruncationIsRefused) {
    // This signature has constants, a table with a range and two static samplers, so the cuts fall
    // inside every kind of record it holds.
    RootDesc root = static_sampler_root();
    const std::vector<unsigned char> whole = bytes_of(serialise(root).blob.Get());
    // Begins at an empty blob and stops one byte short of the whole, so sizes that are not a
    // multiple of four are tried too.
    for (std::size_t size = 0; size < whole.size(); ++size) {
        EXPECT_EQ(create({whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)}), E_INVALIDARG) << size;
    }
    // Extra bytes at the end are refused as well: the size must match exactly, not merely be large
    // enough.
    std::vector<unsigned char> longer = whole;
    longer.insert(longer.end(), 4, 0);
    EXPECT_EQ(create(longer), E_INVALIDARG);
    EXPECT_EQ(create(whole), S_OK);
    const auto log = messages();
    // One message for each of the whole.size() truncations and one for the longer blob. The
    // accepted blob adds none.
    ASSERT_EQ(log.size(), whole.size() + 1);
    for (const auto& message : log) {
        EXPECT_EQ(message.kind, layer::MessageKind::InvalidArgument);
        // rfind from position 0 matches only at the start, so this tests for a prefix.
        EXPECT_EQ(message.text.rfind("CreateRootSignature: ", 0), 0u) << message.text;
    }
}

TEST_F(D3D12RootSignatureBlobTest, ForgedBlobsAreCheckedLikeDescriptions) {
    // 60 constants in a single parameter give the fixed word layout listed below: seven header
    // words, then five for the parameter at words 7 to 11.
    RootDesc root = costing(60, 0, 0);
    const std::vector<unsigned char> good = bytes_of(serialise(root).blob.Get());
    // Words: magic, revision, version, size, flags, P, S, then type, visibility,
    // register, space, value count of the constants.
    struct Forgery {
        std::size_t word;
        std::uint32_t value;
        const char* reason;
    };
    // Word 11 turns 60 constants into 65, so the limit is enforced again on bytes that never went
    // through the serialiser. A count of 0x40000000 times four bytes is 2^32, which wraps to zero
    // in 32 bits and would make the array look empty. Visibility 6 is the amplification stage, an
    // enumerator that is refused by name, while 9 matches no enumerator and gets the other
    // message.
    const Forgery forgeries[] = {
        {0, 0x12345678, "not a serialised root signature"},
        {1, 2, "not a serialised root signature"},
        {2, D3D_ROOT_SIGNATURE_VERSION_1_1, "version other than 1.0"},
        {3, 12, "truncated"},
        {5, 0x40000000, "truncated"}, // a parameter count far beyond the bytes
        {6, 0xFFFFFFFF, "truncated"},
        {11, 65, "65 DWORDs of root arguments; the limit is 64."},
        {8, 6, "unknown shader visibility"},
        {8, 9, "holds values no root signature has"},
        {7, 5, "holds values no root signature has"},
    };
    for (const Forgery& f : forgeries) {
        std::vector<unsigned char> forged = good;
        put_word(forged, f.word, f.value);
        // Cleared for each forgery so that log[0] belongs to it and the count of one is exact.
        layer::clear_device_log(device.Get());
        EXPECT_EQ(create(forged), E_INVALIDARG) << f.reason;
        const auto log = messages();
        ASSERT_EQ(log.size(), 1u) << f.reason;
        EXPECT_NE(log[0].text.find(f.reason), std::string::npos) << log[0].text;
    }
}

TEST_F(D3D12RootSignatureBlobTest, NullBlobsNodesAndInjectedFailures) {
    ComPtr<ID3D12RootSignature> signature;
    // A null pointer is refused even though the size claims 16 bytes.
    EXPECT_EQ(device->CreateRootSignature(0, nullptr, 16, IID_PPV_ARGS(&signature)), E_INVALIDARG);
    RootDesc root = sprite_root();
    const std::vector<unsigned char> good = bytes_of(serialise(root).blob.Get());
    // The blob is good, so the refusal comes from the node mask: 2 selects a second node, while
    // the accepted calls pass 0.
    EXPECT_EQ(device->CreateRootSignature(2, good.data(), good.size(), IID_PPV_ARGS(&signature)), E_INVALIDARG);
    // The failure applies to a single call: the same bytes are accepted by create just below.
    layer::inject_failure("ID3D12Device::CreateRootSignature", E_OUTOFMEMORY);
    EXPECT_EQ(device->CreateRootSignature(0, good.data(), good.size(), IID_PPV_ARGS(&signature)), E_OUTOFMEMORY);
    EXPECT_EQ(signature, nullptr);
    EXPECT_EQ(create(good), S_OK);
    // A root signature is not a pipeline state.
    ComPtr<ID3D12PipelineState> wrong;
    // IID_PPV_ARGS takes the interface from the pointer's type, so a good blob still fails when
    // the caller asks for another kind of object.
    EXPECT_EQ(device->CreateRootSignature(0, good.data(), good.size(), IID_PPV_ARGS(&wrong)), E_NOINTERFACE);
}

} // namespace
} // namespace ov_test
