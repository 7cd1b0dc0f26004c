// compile_hlsl in its worker processes: a source that crashes glslang fails
// only its own compile, includes are still opened by the caller's handler in
// this process, threads compile at once, workers killed between compiles are
// replaced, and no worker is left unreaped. The worker's messages come back
// whole and a cut-short one is refused.

#include "platform/d3d12/hlsl_compile.h"
#include "platform/d3d12/hlsl_worker_pool.h"
#include "platform/d3d12/hlsl_worker_protocol.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ov::platform;

const char* const pixel_source = R"(
Texture2D image : register(t0);
SamplerState filter : register(s0);
float4 main(float4 position : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return image.Sample(filter, uv); }
)";

// Malformed sources on which glslang 12.0's HLSL parser dereferences null.
const char* const crashing_sources[] = {
    "float4 light;float light",         "float t(float[",       "float m(){a(1?3:", "float main(float){",
    "RWStructuredBuffer<uint> main(){", "Buffer<int>main(int){"};

constexpr const char* crash_message = "The HLSL compiler crashed";

// A process of this test's own children, as /proc lists it.
struct Child {
    pid_t pid;
    char state; // 'Z' once it has ended and is not yet reaped
};

// The worker processes this process has started and not reaped.
std::vector<Child> worker_children() {
    // The kernel keeps 15 characters of a process's name.
    const std::string worker_name = std::string("orvane-hlsl-worker").substr(0, 15);
    std::vector<Child> children;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (name) state ppid ..."; the name may hold anything but ends at the last ')'.
        const std::size_t open = line.find('(');
        const std::size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > line.size()) continue;
        const std::string name = line.substr(open + 1, close - open - 1);
        const char state = line[close + 2];
        const pid_t parent = static_cast<pid_t>(std::atoi(line.c_str() + close + 4));
        if (parent == getpid() && name == worker_name) children.push_back({std::atoi(line.c_str()), state});
    }
    return children;
}

bool all_running(const std::vector<Child>& children) {
    return std::all_of(children.begin(), children.end(), [](const Child& c) { return c.state != 'Z'; });
}

bool all_ended(const std::vector<Child>& children) {
    return std::all_of(children.begin(), children.end(), [](const Child& c) { return c.state == 'Z'; });
}

using Files = std::map<std::string, std::string>;

// Files held in memory, recording the process and thread of every call.
class RecordingIncludes : public HlslIncludes {
public:
    explicit RecordingIncludes(Files files) : files(std::move(files)) {}

    bool open(const std::string& name, bool, const void*, const void*& data, std::size_t& bytes,
              std::string& error) override {
        record();
        const auto file = files.find(name);
        if (file == files.end()) {
            error = "no file '" + name + "' here";
            return false;
        }
        ++opened;
        data = file->second.data();
        bytes = file->second.size();
        return true;
    }

    void close(const void*) override {
        record();
        ++closed;
    }

    Files files;
    int opened = 0;
    int closed = 0;
    std::vector<pid_t> processes;
    std::vector<std::thread::id> threads;

private:
    void record() {
        processes.push_back(getpid());
        threads.push_back(std::this_thread::get_id());
    }
};

const char* const including_source = "#include \"tint.hlsli\"\n"
                                     "float4 main() : SV_Target { return tint_colour(); }\n";

TEST(HlslWorker, ASourceThatCrashesTheParserFailsOnlyItsOwnCompile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* source : crashing_sources) {
        // In this process the same compile takes the process down.
        EXPECT_DEATH(
            {
                HlslCompileOutput output;
                compile_hlsl_in_process(source, "main", "ps_5_0", true, output);
            },
            "")
            << source;
        HlslCompileOutput output;
        EXPECT_FALSE(compile_hlsl(source, "main", "ps_5_0", true, output)) << source;
        EXPECT_EQ(output.log.rfind(crash_message, 0), 0u) << output.log;
        EXPECT_TRUE(output.spirv.empty());
        EXPECT_TRUE(compile_hlsl(pixel_source, "main", "ps_5_0", true, output)) << output.log;
        EXPECT_EQ(output.spirv.size() > 5 ? output.spirv[0] : 0u, 0x07230203u);
    }
    const std::vector<Child> workers = worker_children();
    EXPECT_EQ(workers.size(), 1u) << "one worker left, the crashed ones reaped";
    EXPECT_TRUE(all_running(workers));
}

TEST(HlslWorker, IncludesAreOpenedByTheCallersHandlerOnTheCallingThread) {
    RecordingIncludes includes({{"tint.hlsli", "#include \"block.hlsli\"\nfloat4 tint_colour() { return tint; }\n"},
                                {"block.hlsli", "cbuffer Tint : register(b2) { float4 tint; };\n"}});
    HlslCompileOutput output;
    ASSERT_TRUE(compile_hlsl(including_source, "main", "ps_5_0", true, output, &includes)) << output.log;
    ASSERT_EQ(output.bindings.size(), 1u);
    EXPECT_EQ(output.bindings[0].name, "Tint");
    EXPECT_EQ(output.bindings[0].register_index, 2u);
    EXPECT_EQ(includes.opened, 2);
    EXPECT_EQ(includes.closed, 2);
    EXPECT_EQ(includes.processes, std::vector<pid_t>(4, getpid()));
    EXPECT_EQ(includes.threads, std::vector<std::thread::id>(4, std::this_thread::get_id()));
    EXPECT_FALSE(worker_children().empty()) << "the compile ran in a worker";

    // The handler's reason reaches the log; a crash while an include is open
    // (glslang is still reading it) still gives the text back.
    RecordingIncludes missing(Files{});
    EXPECT_FALSE(compile_hlsl(including_source, "main", "ps_5_0", true, output, &missing));
    EXPECT_NE(output.log.find("no file 'tint.hlsli' here"), std::string::npos) << output.log;
    RecordingIncludes crashing(Files{{"tint.hlsli", std::string(crashing_sources[0]) + ";\nfloat4 after;\n"}});
    EXPECT_FALSE(compile_hlsl(including_source, "main", "ps_5_0", true, output, &crashing));
    EXPECT_EQ(output.log.rfind(crash_message, 0), 0u) << output.log;
    EXPECT_EQ(crashing.opened, 1);
    EXPECT_EQ(crashing.closed, 1);
    EXPECT_EQ(crashing.processes, std::vector<pid_t>(2, getpid()));
}

// More threads than workers may run: each compile still gets its own
// answers, a crash on one thread fails only that thread's compile, and the
// pool never holds more than its limit.
TEST(HlslWorker, ThreadsCompileAtOnceEachWithItsOwnIncludes) {
    constexpr int threads = 12;
    constexpr int rounds = 3;
    std::vector<std::string> failures(threads);
    std::vector<std::thread> compiling;
    for (int t = 0; t < threads; ++t) {
        compiling.emplace_back([t, &failures] {
            const std::string value = std::to_string(t);
            for (int round = 0; round < rounds; ++round) {
                RecordingIncludes includes({{"tint.hlsli", "float4 tint_colour() { return " + value + "; }\n" +
                                                               (t == 0 && round == 1 ? crashing_sources[1] : "")}});
                HlslCompileOutput output;
                const bool compiled = compile_hlsl(including_source, "main", "ps_5_0", true, output, &includes);
                const bool crashed = output.log.rfind(crash_message, 0) == 0;
                const bool expected = t == 0 && round == 1 ? !compiled && crashed : compiled;
                const bool own_thread = includes.threads == std::vector<std::thread::id>(2, std::this_thread::get_id());
                if (!expected || !own_thread || includes.opened != includes.closed)
                    failures[static_cast<std::size_t>(t)] += "round " + std::to_string(round) + ": " + output.log;
            }
        });
    }
    std::size_t most_workers = 0;
    for (std::thread& thread : compiling) {
        most_workers = std::max(most_workers, worker_children().size());
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<std::string>(threads));
    EXPECT_LE(most_workers, hlsl_worker_limit);
    EXPECT_LE(worker_children().size(), hlsl_worker_limit);
}

TEST(HlslWorker, AWorkerKilledBetweenCompilesIsReplaced) {
    HlslCompileOutput output;
    ASSERT_TRUE(compile_hlsl(pixel_source, "main", "ps_5_0", true, output)) << output.log;
    const std::vector<Child> before = worker_children();
    ASSERT_FALSE(before.empty());
    for (const Child& worker : before) ASSERT_EQ(kill(worker.pid, SIGKILL), 0);
    // Dead but not yet reaped: the pool finds out on its next compile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!all_ended(worker_children())) ASSERT_LT(std::chrono::steady_clock::now(), deadline);

    ASSERT_TRUE(compile_hlsl(pixel_source, "main", "ps_5_0", true, output)) << output.log;
    const std::vector<Child> after = worker_children();
    ASSERT_EQ(after.size(), 1u) << "the killed workers were reaped";
    EXPECT_TRUE(all_running(after));
    for (const Child& worker : before) EXPECT_NE(after[0].pid, worker.pid);
}

// What the worker sends back, cut anywhere, is refused, and so is a list
// longer than the bytes that follow it.
TEST(HlslWorkerProtocol, ResultsRoundTripAndCutShortOnesAreRefused) {
    HlslCompileResult result;
    result.compiled = true;
    result.output.log = "warning: something";
    result.output.spirv = {0x07230203, 1, 2, 3};
    result.output.bindings = {{"Frame", HlslRegisterKind::ConstantBuffer, 0, 0, 1, 80},
                              {"written", HlslRegisterKind::UnorderedAccess, 3, 1, 0, 0}};
    const std::string payload = encode(result);
    HlslCompileResult back;
    ASSERT_TRUE(decode(payload, back));
    EXPECT_TRUE(back.compiled);
    EXPECT_EQ(back.output.log, result.output.log);
    EXPECT_EQ(back.output.spirv, result.output.spirv);
    ASSERT_EQ(back.output.bindings.size(), 2u);
    EXPECT_EQ(back.output.bindings[1].name, "written");
    EXPECT_EQ(back.output.bindings[1].kind, HlslRegisterKind::UnorderedAccess);
    EXPECT_EQ(back.output.bindings[1].space, 1u);
    EXPECT_EQ(back.output.bindings[1].count, 0u);

    for (std::size_t size = 0; size < payload.size(); ++size) {
        HlslCompileResult cut;
        EXPECT_FALSE(decode(std::string_view(payload).substr(0, size), cut)) << size;
    }
    std::string longer = payload;
    longer += '\0';
    EXPECT_FALSE(decode(longer, back)) << "bytes left over";
    std::string forged = payload;
    const std::size_t words_count_at = 1 + 8 + result.output.log.size();
    forged[words_count_at + 6] = '\x40'; // 2^54 words
    EXPECT_FALSE(decode(forged, back));
    std::string bad_kind = payload;
    const std::size_t first_kind_at = words_count_at + 8 + 4 * 4 + 8 + 8 + 5;
    bad_kind[first_kind_at] = 9;
    EXPECT_FALSE(decode(bad_kind, back));
}

} // namespace
