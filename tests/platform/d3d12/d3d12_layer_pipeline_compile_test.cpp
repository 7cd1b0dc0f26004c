// D3DCompile of the CPU Direct3D 12 layer: the profiles the back end uses,
// strictness, failures with glslang's log as the error blob, includes through
// the caller's handler, the shader blob with its reflection, and every
// shipped HLSL file at its profile.

#include "d3d12_layer_pipeline_support.h"

#include "platform/d3d12/shader_blob.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace ov_test {
namespace {

namespace layer = ov::detail::d3d12_platform;
using ov::platform::HlslRegisterKind;

// A SPIR-V module begins with this word when it is read in its own byte order, so comparing the
// first word also shows that the blob's words came back unswapped.
constexpr std::uint32_t spirv_magic = 0x07230203;

// The constant buffer at b0 is the one resource here, so it must be the first binding whatever the
// profile. The only function is main, which the missing-entry case relies on when it asks for
// vertex_main.
const char* const vertex_source = R"(
cbuffer Frame : register(b0) { float4x4 transform; };
float4 main(float2 position : POSITION) : SV_Position { return mul(transform, float4(position, 0.0, 1.0)); }
)";

// The profile table expects the texture at t0, not the sampler at s0, as the first binding.
const char* const pixel_source = R"(
Texture2D image : register(t0);
SamplerState filter : register(s0);
float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return image.Sample(filter, uv); }
)";

// The read-write buffer is declared before the constant buffer, yet the tests expect Params (b13)
// as binding 0 and values (u3) as binding 1: the order of bindings in a blob is not the order of
// declaration.
const char* const compute_source = R"(
RWByteAddressBuffer values : register(u3, space0);
cbuffer Params : register(b13) { uint count; };
[numthreads(8, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) { if (id.x < count) values.Store(id.x * 4, id.x); }
)";

// The blob must not be null, so callers check for S_OK first. A blob that does not decode fails
// the test but does not stop it: the caller gets empty contents instead of reading an empty
// optional.
layer::ShaderBlobContents contents_of(ID3DBlob* code) {
    const auto decoded = layer::decode_shader_blob(code->GetBufferPointer(), code->GetBufferSize());
    EXPECT_TRUE(decoded.has_value());
    return decoded.value_or(layer::ShaderBlobContents{});
}

// One row of the profile table. The model is major times ten plus minor, so "vs_5_1" gives 51; the
// last two fields describe only the first binding of the decoded blob.
struct ProfileCase {
    const char* profile;
    const char* source;
    layer::ShaderStage stage;
    std::uint32_t model;
    HlslRegisterKind first_kind;
    std::uint32_t first_register;
};

class CompileProfiles : public testing::TestWithParam<ProfileCase> {};

// Compiles the row's source, decodes the blob and compares what was stored beside the SPIR-V with
// the row. The checks that assert are the ones whose failure would make a later line read a
// missing blob or index an empty vector.
TEST_P(CompileProfiles, GiveSpirvWithTheStageAndRegisters) {
    const ProfileCase& c = GetParam();
    const Compiled compiled = compile(c.source, c.profile);
    ASSERT_EQ(compiled.result, S_OK) << compiled.log;
    const layer::ShaderBlobContents contents = contents_of(compiled.code.Get());
    EXPECT_EQ(contents.stage, c.stage);
    EXPECT_EQ(contents.shader_model, c.model);
    ASSERT_FALSE(contents.spirv.empty());
    EXPECT_EQ(contents.spirv[0], spirv_magic);
    ASSERT_FALSE(contents.bindings.empty());
    EXPECT_EQ(contents.bindings[0].kind, c.first_kind);
    EXPECT_EQ(contents.bindings[0].register_index, c.first_register);
}

// The tables use these short names; vertex and pixel serve the table of shipped files at the end
// as well.
constexpr auto vertex = layer::ShaderStage::Vertex;
constexpr auto pixel = layer::ShaderStage::Pixel;
constexpr auto compute_stage = layer::ShaderStage::Compute;

// The vertex and pixel sources run at both 5_0 and 5_1 with the same expected register, so raising
// the model may change only the model number. The profile becomes the test's name, which has to be
// unique within the suite: a second row with the same profile needs another naming scheme.
INSTANTIATE_TEST_SUITE_P(
    Targets, CompileProfiles,
    testing::Values(ProfileCase{"vs_5_0", vertex_source, vertex, 50, HlslRegisterKind::ConstantBuffer, 0},
                    ProfileCase{"ps_5_0", pixel_source, pixel, 50, HlslRegisterKind::ShaderResource, 0},
                    ProfileCase{"vs_5_1", vertex_source, vertex, 51, HlslRegisterKind::ConstantBuffer, 0},
                    ProfileCase{"ps_5_1", pixel_source, pixel, 51, HlslRegisterKind::ShaderResource, 0},
                    ProfileCase{"cs_5_1", compute_source, compute_stage, 51, HlslRegisterKind::ConstantBuffer, 13}),
    [](const testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.profile); });

// A source, profile and entry point that must not compile together, with a piece of text the log
// has to contain. The name ends up in the test's name, so it may hold only letters, digits and
// underscores.
struct FailureCase {
    const char* name;
    const char* source;
    const char* profile;
    const char* entry;
    const char* log_part;
};

class CompileFailures : public testing::TestWithParam<FailureCase> {};

// Besides the result, the code pointer must be null, so a caller cannot take a failed compile for
// a usable shader. The whole log is printed when the expected part is missing.
TEST_P(CompileFailures, GiveEFailWithTheLog) {
    const FailureCase& c = GetParam();
    const Compiled compiled = compile(c.source, c.profile, D3DCOMPILE_ENABLE_STRICTNESS, c.entry);
    EXPECT_EQ(compiled.result, E_FAIL);
    EXPECT_EQ(compiled.code, nullptr);
    EXPECT_NE(compiled.log.find(c.log_part), std::string::npos) << compiled.log;
}

// Rows for plain source errors look only for "ERROR" or the offending identifier, so they do not
// hang on the compiler's exact wording; the others match a full phrase. An unsupported profile
// also gives E_FAIL, unlike a null argument or a malformed macro, which give E_INVALIDARG.
INSTANTIATE_TEST_SUITE_P(
    Sources, CompileFailures,
    testing::Values(
        FailureCase{"syntax_vs_5_0", "float4 main() : SV_Position { return 1 }", "vs_5_0", "main", "ERROR"},
        FailureCase{"undefined_ps_5_0", "float4 main() : SV_Target { return missing_call(1); }", "ps_5_0", "main",
                    "missing_call"},
        FailureCase{"missing_entry_vs_5_1", vertex_source, "vs_5_1", "vertex_main",
                    "'vertex_main' : entry point not found."},
        FailureCase{"type_error_ps_5_1", "float4 main() : SV_Target { float4 v = float3(1, 2, 3) + ; return v; }",
                    "ps_5_1", "main", "ERROR"},
        FailureCase{"undeclared_cs_5_1", "[numthreads(1,1,1)] void main() { nothing = 1; }", "cs_5_1", "main",
                    "nothing"},
        FailureCase{"space_needs_5_1",
                    "Texture2D t : register(t0, space1); SamplerState s : register(s0);\n"
                    "float4 main(float2 uv : TEXCOORD0) : SV_Target { return t.Sample(s, uv); }",
                    "ps_5_0", "main", "register spaces need a shader model 5.1 profile"},
        FailureCase{"unknown_profile", pixel_source, "ps_6_0", "main", "Unsupported target profile 'ps_6_0'."},
        FailureCase{"geometry_profile", pixel_source, "gs_5_0", "main", "Unsupported target profile 'gs_5_0'."}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Without strictness, Direct3D 9 samplers bind a texture and a sampler register.
TEST(D3DCompileStrictness, DecidesHowLegacySamplersBind) {
    const std::string legacy = "sampler2D s;\nfloat4 main(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s, uv); }";
    const Compiled relaxed = compile(legacy, "ps_5_0", 0);
    ASSERT_EQ(relaxed.result, S_OK) << relaxed.log;
    EXPECT_EQ(contents_of(relaxed.code.Get()).bindings.size(), 2u);
    // The same source is still accepted with strictness but yields one binding instead of two. The
    // flag therefore changes the register layout a root signature has to match, not whether the
    // shader compiles.
    const Compiled strict = compile(legacy, "ps_5_0", D3DCOMPILE_ENABLE_STRICTNESS);
    ASSERT_EQ(strict.result, S_OK) << strict.log;
    EXPECT_EQ(contents_of(strict.code.Get()).bindings.size(), 1u);
}

TEST(D3DCompileArguments, NullsEmptyMacroListsAndInjectedFailures) {
    // Both outputs start at an address that is not null and must never be dereferenced. A null
    // found afterwards proves that D3DCompile wrote the output itself, even on the path that
    // refuses the arguments.
    ID3DBlob* code = reinterpret_cast<ID3DBlob*>(1);
    ID3DBlob* errors = reinterpret_cast<ID3DBlob*>(1);
    EXPECT_EQ(D3DCompile(nullptr, 4, nullptr, nullptr, nullptr, "main", "ps_5_0", 0, 0, &code, &errors), E_INVALIDARG);
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    // The outputs are raw pointers here, so each blob received has to be released by hand.
    errors->Release();
    // The entry point is null. Ten bytes cut the source off after its first word, which could only
    // fail to compile with E_FAIL, so E_INVALIDARG shows that the bad argument decides the result.
    EXPECT_EQ(D3DCompile(pixel_source, 10, nullptr, nullptr, nullptr, nullptr, "ps_5_0", 0, 0, &code, nullptr),
              E_INVALIDARG);
    // With nowhere to put the code the call is refused as well, and with both outputs null there
    // is nothing it may write to.
    EXPECT_EQ(D3DCompile(pixel_source, 10, nullptr, nullptr, nullptr, "main", "ps_5_0", 0, 0, nullptr, nullptr),
              E_INVALIDARG);

    // An empty macro list is no macro at all; a length counting the terminator is taken.
    const D3D_SHADER_MACRO none[] = {{nullptr, nullptr}};
    EXPECT_EQ(D3DCompile(pixel_source, std::strlen(pixel_source) + 1, nullptr, none, nullptr, "main", "ps_5_0", 0, 0,
                         &code, nullptr),
              S_OK);
    ASSERT_NE(code, nullptr);
    code->Release();

    // The call below has arguments that compile, so its result can come only from the injected
    // failure.
    layer::inject_failure("D3DCompile", E_OUTOFMEMORY);
    // The code pointer still holds the address of the blob released above and errors gets a
    // made-up one, so the two null checks show that a failing call clears both outputs.
    errors = reinterpret_cast<ID3DBlob*>(1);
    EXPECT_EQ(D3DCompile(pixel_source, std::strlen(pixel_source), nullptr, nullptr, nullptr, "main", "ps_5_0", 0, 0,
                         &code, &errors),
              E_OUTOFMEMORY);
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(errors, nullptr); // no message: callers fall back to their own
}

// Macros select what a source compiles to, as the back end's shader variants
// do; a macro without a definition is 1, and the log keeps the source's own
// line numbers.
TEST(D3DCompileMacros, DefineWhatTheSourceCompiles) {
    // With TEXTURED defined the source uses two registers, t2 and s0; without it, none. Both
    // branches read LIGHTS, so leaving that macro out is an error either way.
    const std::string source = R"(#ifdef TEXTURED
Texture2D image : register(t2);
SamplerState filter : register(s0);
float4 main(float2 uv : TEXCOORD0) : SV_Target { return image.Sample(filter, uv) * LIGHTS; }
#else
float4 main() : SV_Target { return LIGHTS; }
#endif
)";
    struct MacroCase {
        const char* name;
        std::vector<D3D_SHADER_MACRO> macros; // the terminator is added
        HRESULT result;
        // Compared only when the compile succeeds, since a failure leaves no blob to decode.
        std::size_t bindings;
    };
    // A null definition and an empty one differ: null makes LIGHTS 1, while "" turns "return
    // LIGHTS;" into "return ;", which a float4 function cannot do. For TEXTURED the empty
    // definition is enough, because #ifdef asks only whether the name exists.
    const std::vector<MacroCase> cases = {
        {"none", {}, E_FAIL, 0},
        {"a count", {{"LIGHTS", "4"}}, S_OK, 0},
        {"no definition, so 1", {{"LIGHTS", nullptr}}, S_OK, 0},
        {"an empty definition", {{"LIGHTS", ""}}, E_FAIL, 0},
        {"a feature and a count", {{"TEXTURED", ""}, {"LIGHTS", "2"}}, S_OK, 2},
    };
    for (const MacroCase& c : cases) {
        // The list is passed as a bare pointer without a length, so an entry with a null name has
        // to end it. It is added to a copy because the cases are const.
        std::vector<D3D_SHADER_MACRO> macros = c.macros;
        macros.push_back({nullptr, nullptr});
        const Compiled compiled =
            compile(source, "ps_5_0", D3DCOMPILE_ENABLE_STRICTNESS, "main", nullptr, macros.data());
        EXPECT_EQ(compiled.result, c.result) << c.name << ": " << compiled.log;
        if (compiled.result != S_OK) continue;
        EXPECT_EQ(contents_of(compiled.code.Get()).bindings.size(), c.bindings) << c.name;
    }

    // The error sits on the second line and does not involve LIGHTS, so the macro can alter the
    // log only by shifting line numbers. A definition counted as a line of the source would turn
    // ":2:" into ":3:"; comparing the two whole logs catches that.
    const std::string broken = "float4 main() : SV_Target {\n    return missing_value; }\n";
    const D3D_SHADER_MACRO one[] = {{"LIGHTS", "1"}, {nullptr, nullptr}};
    const Compiled plain = compile(broken, "ps_5_0");
    const Compiled with_macro = compile(broken, "ps_5_0", D3DCOMPILE_ENABLE_STRICTNESS, "main", nullptr, one);
    ASSERT_EQ(with_macro.result, E_FAIL);
    EXPECT_NE(plain.log.find(":2:"), std::string::npos) << plain.log;
    EXPECT_EQ(with_macro.log, plain.log);
}

// A macro that is not an identifier, or whose definition would end its line
// and so add source text of its own, is refused with the reason.
TEST(D3DCompileMacros, RefusesNamesAndDefinitionsThatAreNotOneLine) {
    struct Refused {
        D3D_SHADER_MACRO macro;
        const char* reason;
    };
    // "A(x)" would define a macro with a parameter, so it is refused as a name. "4\n#error
    // injected" would put a directive of its own on the next line, and a lone carriage return
    // counts as a line break even with nothing after it.
    const Refused cases[] = {
        {{"", "1"}, "is not an identifier"},
        {{"2D", "1"}, "is not an identifier"},
        {{"A B", "1"}, "is not an identifier"},
        {{"A(x)", "x"}, "is not an identifier"},
        {{"LIGHTS", "4\n#error injected"}, "holds a line break"},
        {{"LIGHTS", "4\r"}, "holds a line break"},
    };
    // The pixel source compiles by itself and uses none of these names, so the macro alone causes
    // the refusal. The result is E_INVALIDARG rather than the E_FAIL of a source error, and the
    // reason still arrives in the log.
    for (const Refused& c : cases) {
        const D3D_SHADER_MACRO macros[] = {c.macro, {nullptr, nullptr}};
        const Compiled compiled =
            compile(pixel_source, "ps_5_0", D3DCOMPILE_ENABLE_STRICTNESS, "main", nullptr, macros);
        EXPECT_EQ(compiled.result, E_INVALIDARG) << c.macro.Name;
        EXPECT_EQ(compiled.code, nullptr) << c.macro.Name;
        EXPECT_NE(compiled.log.find(c.reason), std::string::npos) << c.macro.Name << ": " << compiled.log;
    }
}

// A blob of any size is made or refused with E_OUTOFMEMORY, never thrown for.
TEST(D3DCreateBlob, RefusesSizesNoBufferCanHold) {
    struct BlobCase {
        SIZE_T size;
        HRESULT result;
    };
    // Zero is a valid size and gives a real, empty blob. The two refused sizes are the largest
    // SIZE_T and the value with only its top bit set, which is one more than the largest signed
    // size; both must fail before any arithmetic on them wraps.
    for (const BlobCase& c : {BlobCase{0, S_OK}, BlobCase{16, S_OK}, BlobCase{~SIZE_T{0}, E_OUTOFMEMORY},
                              BlobCase{~SIZE_T{0} / 2 + 1, E_OUTOFMEMORY}}) {
        // Not null to begin with, so that a refused size has to clear the output to pass.
        ID3DBlob* blob = reinterpret_cast<ID3DBlob*>(1);
        EXPECT_EQ(D3DCreateBlob(c.size, &blob), c.result) << c.size;
        if (c.result != S_OK) {
            EXPECT_EQ(blob, nullptr) << c.size;
            continue;
        }
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(blob->GetBufferSize(), c.size);
        blob->Release();
    }
    EXPECT_EQ(D3DCreateBlob(16, nullptr), E_INVALIDARG);
}

// An include handler over files held in memory, keeping each call.
class MemoryIncludes : public ID3DInclude {
public:
    // One call to Open. The parent is the pointer the compile passed for the including file, and
    // data is the text handed back, or null when the file was not found.
    struct Opened {
        D3D_INCLUDE_TYPE type;
        std::string name;
        const void* parent;
        const void* data;
    };

    // The map is owned by the handler and not changed afterwards, so the pointers Open gives out
    // stay valid for as long as the handler lives.
    explicit MemoryIncludes(std::map<std::string, std::string> files) : files(std::move(files)) {}

    // Files are found by name alone; the kind and parent are recorded but do not affect the
    // search. Opening the same name twice returns the same pointer, so pointers tell files apart,
    // not calls.
    HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE type, LPCSTR name, LPCVOID parent, LPCVOID* data,
                                   UINT* bytes) override {
        const auto file = files.find(name);
        // Recorded before the failure return, so a refused file counts as a call too.
        opened.push_back({type, name, parent, file == files.end() ? nullptr : file->second.data()});
        if (file == files.end()) return E_FAIL;
        *data = file->second.data();
        *bytes = static_cast<UINT>(file->second.size());
        return S_OK;
    }

    // There is nothing to free, since the map owns the text. The pointer is kept so that tests can
    // match each Close to an Open.
    HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override {
        closed.push_back(data);
        return S_OK;
    }

    std::map<std::string, std::string> files;
    std::vector<Opened> opened;
    std::vector<const void*> closed;
};

// Fixes every argument but the source and the handler, so the include tests differ only in those.
Compiled compile_with(const std::string& source, ID3DInclude* includes) {
    return compile(source, "ps_5_0", D3DCOMPILE_ENABLE_STRICTNESS, "main", includes);
}

// The source calls a function that only the included file defines, so it compiles only if the text
// from the handler really was inserted.
const char* const including_source = "#include \"tint.hlsli\"\n"
                                     "float4 main() : SV_Target { return tint_colour(); }\n";

TEST(D3DCompileIncludes, GoToTheHandlerWithTheirKindAndTheIncludingFile) {
    // The first file pulls in the second with angle brackets, and only the second declares a
    // resource. Finding Tint at b2 in the blob therefore proves that the nested include was read.
    MemoryIncludes includes({{"tint.hlsli", "#include <tint_block.hlsli>\nfloat4 tint_colour() { return tint; }\n"},
                             {"tint_block.hlsli", "cbuffer Tint : register(b2) { float4 tint; };\n"}});
    const Compiled compiled = compile_with(including_source, &includes);
    ASSERT_EQ(compiled.result, S_OK) << compiled.log;
    const layer::ShaderBlobContents contents = contents_of(compiled.code.Get());
    ASSERT_EQ(contents.bindings.size(), 1u);
    EXPECT_EQ(contents.bindings[0].name, "Tint");
    EXPECT_EQ(contents.bindings[0].register_index, 2u);

    // An assertion, because the lines below index both entries.
    ASSERT_EQ(includes.opened.size(), 2u);
    EXPECT_EQ(includes.opened[0].type, D3D_INCLUDE_LOCAL);
    EXPECT_EQ(includes.opened[0].name, "tint.hlsli");
    EXPECT_EQ(includes.opened[0].parent, nullptr); // included by the source itself
    EXPECT_EQ(includes.opened[1].type, D3D_INCLUDE_SYSTEM);
    EXPECT_EQ(includes.opened[1].name, "tint_block.hlsli");
    // A nested include is identified by the text pointer handed out for the file containing it. A
    // handler can use that to find the folder to search, as FileIncludes does.
    EXPECT_EQ(includes.opened[1].parent, includes.opened[0].data);
    // Both lists are sorted because the order in which texts are closed is not part of what is
    // tested. Equal sorted lists still rule out a text closed twice or not at all.
    std::vector<const void*> closed = includes.closed;
    std::vector<const void*> opened{includes.opened[0].data, includes.opened[1].data};
    std::sort(closed.begin(), closed.end());
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(closed, opened); // each text given back once
}

TEST(D3DCompileIncludes, FailWhenTheHandlerCannotOpenTheFileOrThereIsNone) {
    MemoryIncludes includes({});
    const Compiled refused = compile_with(including_source, &includes);
    EXPECT_EQ(refused.result, E_FAIL);
    EXPECT_NE(refused.log.find("failed to open source file: 'tint.hlsli'"), std::string::npos) << refused.log;
    EXPECT_EQ(includes.opened.size(), 1u); // asked once, as a local file
    // A failed Open hands out no text, so there must be no Close for it.
    EXPECT_TRUE(includes.closed.empty());

    // Without a handler the log has to give the cause and also name the file, since the source may
    // hold many includes.
    const Compiled alone = compile_with(including_source, nullptr);
    EXPECT_EQ(alone.result, E_FAIL);
    EXPECT_NE(alone.log.find("no include handler was given"), std::string::npos) << alone.log;
    EXPECT_NE(alone.log.find("tint.hlsli"), std::string::npos) << alone.log;

    // This constant is a marker value cast to a pointer, not an object, so the layer has to
    // recognise it before calling through it. It is refused as an argument, not reported as a
    // source error.
    const Compiled standard = compile_with(including_source, D3D_COMPILE_STANDARD_FILE_INCLUDE);
    EXPECT_EQ(standard.result, E_INVALIDARG);
    EXPECT_NE(standard.log.find("standard file include handler"), std::string::npos) << standard.log;
}

// Includes nest at most ov::platform::hlsl_include_depth levels and one
// compile opens at most hlsl_include_files of them: a file including itself
// once, or twice, would otherwise be read until memory runs out.
TEST(D3DCompileIncludes, StopAtTheNestingAndFileLimits) {
    // With a limit of 16 this builds tint.hlsli1 to tint.hlsli16: the first fifteen each include
    // the next, and the last defines the function. The source itself does not count as a level, so
    // sixteen nested files must still compile.
    std::map<std::string, std::string> chain;
    for (std::size_t level = 1; level < ov::platform::hlsl_include_depth; ++level)
        chain["tint.hlsli" + std::to_string(level)] = "#include \"tint.hlsli" + std::to_string(level + 1) + "\"\n";
    chain["tint.hlsli" + std::to_string(ov::platform::hlsl_include_depth)] = "float4 tint_colour() { return 1; }\n";
    const char* const chained_source = "#include \"tint.hlsli1\"\n"
                                       "float4 main() : SV_Target { return tint_colour(); }\n";
    struct IncludeCase {
        const char* what;
        std::map<std::string, std::string> files;
        const char* source;
        HRESULT result;
        // Calls to Open the handler should see, which shows whether a limit stopped the compile
        // before or after asking for one file more.
        std::size_t opened;
        std::string reason; // in the log; empty when the compile succeeds
    };
    // A file including itself once is opened 16 times, and the next level is refused without
    // asking the handler. Including itself twice doubles the files at each level, up to 65535 over
    // 16 levels, so there the limit of 256 files has to end the compile.
    const IncludeCase cases[] = {
        {"a chain as deep as the limit", chain, chained_source, S_OK, ov::platform::hlsl_include_depth, ""},
        {"a file including itself",
         {{"tint.hlsli", "#include \"tint.hlsli\"\n"}},
         including_source,
         E_FAIL,
         ov::platform::hlsl_include_depth,
         "includes nest deeper than 16 levels"},
        {"a file including itself twice",
         {{"tint.hlsli", "#include \"tint.hlsli\"\n#include \"tint.hlsli\"\n"}},
         including_source,
         E_FAIL,
         ov::platform::hlsl_include_files,
         "the compile has included 256 files"},
    };
    for (const IncludeCase& c : cases) {
        MemoryIncludes includes(c.files);
        const Compiled compiled = compile_with(c.source, &includes);
        EXPECT_EQ(compiled.result, c.result) << c.what << ": " << compiled.log;
        EXPECT_EQ(includes.opened.size(), c.opened) << c.what;
        // Holds for the failing cases too: stopping at a limit must not leave open the texts of
        // the files still being read.
        EXPECT_EQ(includes.closed.size(), includes.opened.size()) << c.what; // each text given back
        if (c.reason.empty()) continue;
        EXPECT_NE(compiled.log.find(c.reason), std::string::npos) << c.what << ": " << compiled.log;
    }
}

// Uses the compute shader because its two bindings differ in kind, register and size, so a field
// lost or swapped between them would show.
TEST(ShaderBlob, RoundTripsAndRefusesEveryTruncation) {
    const Compiled compiled = compile(compute_source, "cs_5_1");
    ASSERT_EQ(compiled.result, S_OK) << compiled.log;
    const layer::ShaderBlobContents contents = contents_of(compiled.code.Get());
    ASSERT_EQ(contents.bindings.size(), 2u);
    EXPECT_EQ(contents.bindings[0].name, "Params");
    // Params holds a single 4-byte uint, but a constant buffer's size is rounded up to a multiple
    // of 16 bytes.
    EXPECT_EQ(contents.bindings[0].bytes, 16u);
    EXPECT_EQ(contents.bindings[1].name, "values");
    EXPECT_EQ(contents.bindings[1].kind, HlslRegisterKind::UnorderedAccess);
    EXPECT_EQ(contents.bindings[1].register_index, 3u);
    // Encoding the decoded contents again must give a blob of the same length, so decoding dropped
    // nothing that takes up room.
    EXPECT_EQ(layer::encode_shader_blob(contents).size(), compiled.code->GetBufferSize());

    // Every prefix from zero bytes to one byte short of the whole has to be refused, so the
    // decoder must compare each length with the bytes left before reading, and may not accept a
    // blob that ends early.
    const auto* bytes = static_cast<const unsigned char*>(compiled.code->GetBufferPointer());
    for (std::size_t size = 0; size < compiled.code->GetBufferSize(); ++size)
        EXPECT_FALSE(layer::decode_shader_blob(bytes, size).has_value()) << size;
    // The forged count goes into a copy, so the compiled blob stays as it was.
    std::vector<unsigned char> forged(bytes, bytes + compiled.code->GetBufferSize());
    // At only four bytes an entry this count comes to 0x100000000 bytes, which wraps to zero in 32
    // bits. A size check has to be made in a wider type, or by division, to refuse it.
    const std::uint32_t huge = 0x40000000;
    std::memcpy(forged.data() + 4 * 4, &huge, 4); // binding count far beyond the bytes
    EXPECT_FALSE(layer::decode_shader_blob(forged.data(), forged.size()).has_value());
}

// Opens included files beside the file that includes them, the first of them
// beside `root`: a handler as a program with its shaders in files would give.
class FileIncludes : public ID3DInclude {
public:
    explicit FileIncludes(std::filesystem::path root) : root(std::move(root)) {}

    // The parent pointer is looked up among the texts already handed out. The top source is not
    // among them, so its includes start at the root. If the root file includes "a/b.hlsli", that
    // text is stored with folder root/a, and its own include of "c.hlsli" is then read from
    // root/a.
    HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE, LPCSTR name, LPCVOID parent, LPCVOID* data, UINT* bytes) override {
        const auto including = folders.find(parent);
        const std::filesystem::path path = (including == folders.end() ? root : including->second) / name;
        // Binary mode keeps the bytes as they are on disk, without line-end translation.
        std::ifstream file(path, std::ios::binary);
        if (!file) return E_FAIL;
        std::ostringstream text;
        text << file.rdbuf();
        // Each string has its own allocation because its text is used by address. A short string
        // keeps its characters inside the object, so strings held directly in the vector would
        // move when it grows, leaving stale pointers with the compile and in the folder map.
        texts.push_back(std::make_unique<std::string>(text.str()));
        *data = texts.back()->data();
        *bytes = static_cast<UINT>(texts.back()->size());
        folders[*data] = path.parent_path();
        return S_OK;
    }

    // The texts are deliberately kept until the handler is destroyed. Were one freed here, a later
    // file could get the same address and take over its entry in the folder map.
    HRESULT STDMETHODCALLTYPE Close(LPCVOID) override { return S_OK; }

private:
    std::filesystem::path root;
    std::vector<std::unique_ptr<std::string>> texts;
    std::map<const void*, std::filesystem::path> folders;
};

// Every shipped HLSL file compiles through D3DCompile at the profile and
// flags the back end gives it, with its includes from beside it.
struct BuiltinFile {
    const char* file;
    const char* profile;
    UINT flags;
    layer::ShaderStage stage;
};

class BuiltinShaders : public testing::TestWithParam<BuiltinFile> {};

TEST_P(BuiltinShaders, CompileThroughD3DCompile) {
    const BuiltinFile& c = GetParam();
    // The source folder comes from a build definition, so the test does not depend on the
    // directory it is started in.
    const std::filesystem::path folder = std::filesystem::path(OV_TEST_SOURCE_DIR) / "data" / "shaders" / "d3d";
    std::ifstream file(folder / c.file);
    ASSERT_TRUE(file) << c.file;
    std::ostringstream text;
    text << file.rdbuf();
    // The root is the folder of the shader itself, which makes the first level of includes resolve
    // beside it. The handler has to outlive the compile, as it owns the included text.
    FileIncludes includes(folder);
    const Compiled compiled = compile(text.str(), c.profile, c.flags, "main", &includes);
    ASSERT_EQ(compiled.result, S_OK) << c.file << ": " << compiled.log;
    EXPECT_EQ(contents_of(compiled.code.Get()).stage, c.stage);
}

constexpr UINT strict = D3DCOMPILE_ENABLE_STRICTNESS;

// The sky pixel shader is the one row that adds a flag to strictness, turning optimisation off. A
// shader added here needs the profile and flags it is really compiled with, or the test checks
// something else.
INSTANTIATE_TEST_SUITE_P(Files, BuiltinShaders,
                         testing::Values(BuiltinFile{"default_2d.vert.hlsl", "vs_5_0", strict, vertex},
                                         BuiltinFile{"default_2d.frag.hlsl", "ps_5_0", strict, pixel},
                                         BuiltinFile{"mesh3d.vert.hlsl", "vs_5_0", strict, vertex},
                                         BuiltinFile{"mesh3d_instanced.vert.hlsl", "vs_5_0", strict, vertex},
                                         BuiltinFile{"mesh3d.frag.hlsl", "ps_5_0", strict, pixel},
                                         BuiltinFile{"sky.vert.hlsl", "vs_5_0", strict, vertex},
                                         BuiltinFile{"sky.frag.hlsl", "ps_5_0", strict | D3DCOMPILE_OPTIMIZATION_LEVEL0,
                                                     pixel}),
                         [](const testing::TestParamInfo<BuiltinFile>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // "sky.frag.hlsl" becomes "sky_frag_hlsl".
                             std::string name = info.param.file;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

} // namespace
} // namespace ov_test
