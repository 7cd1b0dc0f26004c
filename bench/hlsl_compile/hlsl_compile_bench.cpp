// The Direct3D 12 back end's HLSL files compiled in this process and in the
// worker process compile_hlsl uses: what one worker costs to start, what a
// compile of each file costs each way (the worker's adds the round trip), and
// all the files once from a cold start, as the back end's start-up compiles
// them: in a fresh process of this program (glslang not yet set up, its code
// not yet paged in) against a fresh worker, its start counted. The ways take
// turns in each round; figures are medians over rounds.
// Run from the build's bin folder (it finds the shaders and the worker there).

#include "platform/d3d12/hlsl_compile.h"
#include "platform/d3d12/hlsl_worker_location.h"
#include "platform/d3d12/hlsl_worker_pool.h"
#include "core/shader_paths.h"
#include "core/shader_source.h"
#include "median.h"
#include "run_clock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace ov::platform;

constexpr int rounds = 9;

struct ShaderFile {
    std::string name;
    std::string profile;
    std::string text;
};

std::vector<ShaderFile> back_end_files() {
    const std::filesystem::path folder = ov::detail::find_shader_root("d3d") / "d3d";
    std::vector<ShaderFile> files;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".hlsl") continue;
        const bool vertex = name.find(".vert.") != std::string::npos;
        files.push_back({name, vertex ? "vs_5_0" : "ps_5_0", ov::detail::read_shader_source(entry.path())});
    }
    return files;
}

// Milliseconds one compile takes; a failure ends the benchmark.
double timed(bool in_worker, HlslWorkerPool& pool, const ShaderFile& file) {
    HlslCompileResult result;
    const auto start = ov_bench::Clock::now();
    bool ran = true;
    if (in_worker) {
        ran = pool.compile({file.text, "main", file.profile, true, false}, nullptr, result);
    } else {
        result.compiled = compile_hlsl_in_process(file.text, "main", file.profile, true, result.output);
    }
    const double ms = ov_bench::milliseconds_since(start);
    if (!ran || !result.compiled) {
        std::fprintf(stderr, "%s did not compile: %s\n", file.name.c_str(), result.output.log.c_str());
        std::exit(1);
    }
    return ms;
}

// The option that makes this program compile every file once in this
// process and print the milliseconds that took.
constexpr const char* cold_here_option = "--cold-here";

double compile_all(bool in_worker, HlslWorkerPool& pool, const std::vector<ShaderFile>& files) {
    double total = 0;
    for (const ShaderFile& file : files) total += timed(in_worker, pool, file);
    return total;
}

// compile_all in this process, run in a fresh copy of this program.
double cold_here() {
    std::string command = "\"";
    command += std::filesystem::read_symlink("/proc/self/exe").string();
    command += std::string("\" ") + cold_here_option;
    FILE* child = popen(command.c_str(), "r");
    double ms = 0;
    if (child == nullptr || std::fscanf(child, "%lf", &ms) != 1 || pclose(child) != 0) {
        std::fprintf(stderr, "The cold compile in a fresh process failed.\n");
        std::exit(1);
    }
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path worker = find_hlsl_worker();
    const std::vector<ShaderFile> files = back_end_files();
    if (worker.empty() || files.empty()) {
        std::fprintf(stderr, "No worker or no shader files were found; run from the build's bin folder.\n");
        return 1;
    }
    HlslWorkerPool warm(worker);
    if (argc == 2 && std::strcmp(argv[1], cold_here_option) == 0) {
        std::printf("%f\n", compile_all(false, warm, files));
        return 0;
    }
    std::vector<double> starts, all_here, all_worker;
    std::vector<std::vector<double>> here(files.size()), in_worker(files.size());
    for (int round = 0; round < rounds; ++round) {
        const auto start = ov_bench::Clock::now();
        { const auto started = HlslWorker::start(worker); }
        starts.push_back(ov_bench::milliseconds_since(start));

        HlslWorkerPool fresh(worker);
        all_worker.push_back(compile_all(true, fresh, files));
        all_here.push_back(cold_here());
        for (std::size_t i = 0; i < files.size(); ++i) {
            in_worker[i].push_back(timed(true, warm, files[i]));
            here[i].push_back(timed(false, warm, files[i]));
        }
    }
    std::printf("worker start and end: %.2f ms\n", ov_bench::median(starts));
    std::printf("%-28s %12s %12s\n", "file", "here ms", "worker ms");
    for (std::size_t i = 0; i < files.size(); ++i)
        std::printf("%-28s %12.2f %12.2f\n", files[i].name.c_str(), ov_bench::median(here[i]),
                    ov_bench::median(in_worker[i]));
    std::printf("%-28s %12.2f %12.2f  (the worker's figure includes starting it)\n", "all, from a cold start",
                ov_bench::median(all_here), ov_bench::median(all_worker));
    return 0;
}
