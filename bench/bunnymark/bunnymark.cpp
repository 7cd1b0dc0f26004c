// The bunnymark: N 32 x 32 alpha-blended sprites moving and bouncing in a
// 960 x 720 window, drawn through the framework's draw_sprite and
// draw_sprite_batch, the strongest plain OpenGL 4.3 program, SDL2's own
// renderer and, where built with it, SFML 2.5's vertex-array quads. For each it finds the largest N whose median frame
// fits 1/60 s (doubling, then bisection) and measures every contender at one common N, then prints the ratios to the
// hand-written program.
//
// Each contender runs in a process of its own, as a program of its own would:
// what one leaves behind in the C library's heap or the driver must not speed
// up or slow down the next.
//
// Run under a display: scripts/with-display.sh bin/bunnymark [options]
//   --at N           the common sprite count (default 8000)
//   --only PREFIX    only the contenders whose names start so
//   --no-search      only the common count, no search for the 60 fps limit
//   --same-heap      every contender with the framework's heap settings, to
//                    compare the drawing alone
//   --frames W M     W warm-up and M measured frames (to count instructions
//                    under callgrind; the figures then are not the benchmark's)

#include "contender.h"
#include "frame_measure.h"

#include "core/heap_reuse.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace bunnymark;

constexpr int default_common_count = 8000;
constexpr int search_start = 1000;
constexpr double search_precision = 0.03;

// What a contender's process measures and sends back: plain bytes.
struct Figures {
    int held = 0; // the largest N at 60 fps
    FrameFigures at_limit;
    FrameFigures common;
};

struct Result : Figures {
    std::string name;
};

struct Options {
    int common_count = default_common_count;
    std::string only;
    bool search = true;
    bool same_heap = false;
    FrameCounts frames;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--at" && i + 1 < argc) {
            options.common_count = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--only" && i + 1 < argc) {
            options.only = argv[++i];
        } else if (arg == "--no-search") {
            options.search = false;
        } else if (arg == "--same-heap") {
            options.same_heap = true;
        } else if (arg == "--frames" && i + 2 < argc) {
            options.frames.warm_up = std::max(0, std::atoi(argv[++i]));
            options.frames.measured = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "bunnymark: unknown argument %s\n", arg.c_str());
        }
    }
    return options;
}

bool run(Contender& contender, const Options& options, Figures& figures) {
    if (!contender.open()) {
        contender.close();
        return false;
    }
    if (options.search) {
        figures.held = largest_count_at_60(contender, search_start, search_precision, figures.at_limit);
    }
    figures.common = measure(contender, options.common_count, options.frames);
    contender.close();
    std::printf("  %-24s done: %d sprites at 60 fps\n", contender.name(), figures.held);
    std::fflush(stdout);
    return true;
}

// Runs the contender in a child process and takes its figures from a pipe.
bool run_isolated(Contender& contender, const Options& options, Result& result) {
    int channel[2];
    if (pipe(channel) != 0) return false;
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) {
        close(channel[0]);
        close(channel[1]);
        return false;
    }
    if (child == 0) {
        close(channel[0]);
        if (options.same_heap) ov::detail::keep_freed_heap_for_reuse();
        Figures figures;
        const bool ok = run(contender, options, figures);
        const bool sent = ok && write(channel[1], &figures, sizeof figures) == sizeof figures;
        std::fflush(stdout);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    Figures figures;
    const bool received = read(channel[0], &figures, sizeof figures) == sizeof figures;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!received || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    result.name = contender.name();
    static_cast<Figures&>(result) = figures;
    return true;
}

void print(const std::vector<Result>& results, const Options& options) {
    const int common_count = options.common_count;
    std::printf("\nbunnymark: %dx%d sprites, alpha blended, in %dx%d; %d warm-up + %d measured frames; medians; %s\n",
                sprite_size, sprite_size, window_width, window_height, options.frames.warm_up, options.frames.measured,
                options.same_heap ? "every process with the framework's heap settings" : "each process as it starts");
    std::printf("%-24s | %11s | %10s %14s %14s  (at N = %d)\n", "contender", "N at 60 fps", "frame ms",
                "main us/sprite", "all CPU ms/fr", common_count);
    for (const Result& r : results) {
        std::printf("%-24s | %11d | %10.3f %14.4f %14.2f\n", r.name.c_str(), r.held, r.common.median_frame_ms,
                    r.common.thread_us_per_sprite, r.common.process_ms_per_frame);
    }
    const Result* reference = nullptr;
    for (const Result& r : results) {
        if (r.name.rfind("hand-written", 0) == 0) reference = &r;
    }
    if (!reference) return;
    std::printf("\nratios to the hand-written GL program (N at 60 fps: higher is better; main-thread CPU per "
                "sprite: lower is better)\n");
    for (const Result& r : results) {
        if (&r == reference) continue;
        const double held_ratio = reference->held > 0 ? static_cast<double>(r.held) / reference->held : 0.0;
        std::printf("%-24s | N at 60 fps %5.2fx | main CPU per sprite %5.2fx\n", r.name.c_str(), held_ratio,
                    r.common.thread_us_per_sprite / reference->common.thread_us_per_sprite);
    }
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    std::vector<std::unique_ptr<Contender>> contenders;
    contenders.push_back(framework_sprite_contender());
    contenders.push_back(framework_batch_contender());
    contenders.push_back(raw_gl_contender());
    contenders.push_back(sdl_renderer_contender());
#ifdef OV_BENCH_HAVE_SFML
    contenders.push_back(sfml_quads_contender());
#else
    std::printf("bunnymark: the SFML 2.5 contender is absent: built without SFML (libsfml-dev)\n");
#endif

    std::vector<Result> results;
    for (const auto& contender : contenders) {
        if (std::string(contender->name()).rfind(options.only, 0) != 0) continue;
        Result result;
        if (!run_isolated(*contender, options, result)) return 1;
        results.push_back(result);
    }
    print(results, options);
    return 0;
}
