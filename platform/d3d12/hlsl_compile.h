#pragma once
// HLSL to SPIR-V through glslang's HLSL front end, with the reflection a root
// signature is checked against: which b, t, s and u registers (and spaces) the
// shader uses and how large its constant buffers are. It stands in for the
// platform's shader compiler; nothing here knows Direct3D types.
//
// Thread-safe: any thread, several at once.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ov::platform {

// The register class of a resource: b, t, s or u.
enum class HlslRegisterKind : std::uint8_t {
    ConstantBuffer,  // b: cbuffer
    ShaderResource,  // t: textures, typed and structured buffers for reading
    Sampler,         // s: sampler states
    UnorderedAccess, // u: RW textures and buffers
};

// One resource the compiled entry point uses.
struct HlslBinding {
    std::string name;
    HlslRegisterKind kind = HlslRegisterKind::ConstantBuffer;
    std::uint32_t register_index = 0; // first register; given or assigned like the platform compiler does
    std::uint32_t space = 0;
    std::uint32_t count = 1; // registers taken: the array size, 0 for an unsized array
    std::uint32_t bytes = 0; // constant buffers: the size in bytes (HLSL packing); otherwise 0
};

struct HlslCompileOutput {
    std::vector<std::uint32_t> spirv;  // empty on failure
    std::vector<HlslBinding> bindings; // resources the entry point uses
    std::string log;                   // glslang's messages: the reason on failure, warnings otherwise
};

// Levels of nested includes below a source; an include one level deeper fails
// the compile.
constexpr std::size_t hlsl_include_depth = 16;
// Includes one compile opens in all, repeats counted: a file that includes
// itself, or includes one file twice at every level, would otherwise be read
// until memory runs out.
constexpr std::size_t hlsl_include_files = 256;

// Supplies the files a source includes, as the platform compiler's include
// handler does. Each text open hands out stays valid until close.
class HlslIncludes {
public:
    virtual ~HlslIncludes() = default;
    // The text of `name`, included with quotes (`local`) or angle brackets by
    // the file whose text open returned as `parent` (null for the source
    // itself). False with the reason in `error` when it cannot be had.
    virtual bool open(const std::string& name, bool local, const void* parent, const void*& data, std::size_t& bytes,
                      std::string& error) = 0;
    // Gives back a text open handed out.
    virtual void close(const void* data) = 0;
};

// Compiles `source` at `profile` ("vs_5_0", "ps_5_0", "cs_5_0", "vs_5_1",
// "ps_5_1" or "cs_5_1") from the function `entry_point`. `strict` refuses
// the legacy syntax glslang otherwise accepts (Direct3D 9 samplers and
// semantics, relaxed error checks). Register spaces other than 0 need a 5.1
// profile. `includes` supplies what #include names; without it every
// #include fails. False with the reason in `output.log`.
//
// glslang's HLSL parser crashes on some malformed sources, so the compile runs
// in a worker process (hlsl_worker_pool.h) that a crash ends alone: the
// compile then fails with "The HLSL compiler crashed (signal N)." (or the exit
// status the worker died with). `includes` is still called in this process,
// on the calling thread. Where no worker can be started the compile runs here.
bool compile_hlsl(std::string_view source, const std::string& entry_point, const std::string& profile, bool strict,
                  HlslCompileOutput& output, HlslIncludes* includes = nullptr);

// The same compile in this process, which a source that crashes glslang takes
// down. The worker runs it, and so do fuzz builds, where the fuzzer is to see
// glslang's coverage and crashes.
bool compile_hlsl_in_process(std::string_view source, const std::string& entry_point, const std::string& profile,
                             bool strict, HlslCompileOutput& output, HlslIncludes* includes = nullptr);

} // namespace ov::platform
