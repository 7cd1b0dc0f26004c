// The bunnymark: N 32 x 32 alpha-blended sprites moving and bouncing in a
// 960 x 720 window, drawn through the framework's draw_sprite and
// draw_sprite_batch, the strongest plain OpenGL 4.3 program, SDL2's own
// renderer and, where built with it, SFML 2.5's vertex-array quads. For each it finds the largest N whose median frame
// fits 1/60 s (doubling, then bisection) and measures every contender at the common counts, then prints the ratios.
//
// Each contender runs in a process of its own, as a program of its own would:
// what one leaves behind in the C library's heap or the driver must not speed
// up or slow down the next. The contenders take turns, one process each, for
// a few rounds, and each figure is the median of its rounds, so a change in
// the load on the machine favours none of them.
//
// Run under a display: scripts/with-display.sh bin/bunnymark [options]
//   --at N[,N...]    the common sprite counts (default 8000), at most 8
//   --rounds R       rounds of every contender (default 3)
//   --only PREFIX    only the contenders whose names start so
//   --no-search      only the common counts, no search for the 60 fps limit
//   --same-heap      every contender with the framework's heap settings, to
//                    compare the drawing alone
//   --frames W M     W warm-up and M measured frames (to count instructions
//                    under callgrind; the figures then are not the benchmark's)

#include "contender.h"
#include "frame_measure.h"
#include "machine_share.h"
#include "median.h"

#include "core/heap_reuse.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace bunnymark;

constexpr int default_common_count = 8000;
constexpr int default_rounds = 3;
// Common counts one run measures: the figures cross a pipe as plain bytes.
constexpr int most_counts = 8;
constexpr int search_start = 1000;
constexpr double search_precision = 0.03;

// What a contender's process measures and sends back: plain bytes.
struct Figures {
    int held = 0; // the largest N at 60 fps; searched in the first round only
    FrameFigures at_limit;
    FrameFigures common[most_counts];
};

// One contender's figures, a round each.
struct Rounds {
    std::string name;
    std::vector<Figures> rounds;
};

struct Options {
    std::vector<int> common_counts;
    int rounds = default_rounds;
    std::string only;
    bool search = true;
    bool same_heap = false;
    FrameCounts frames;
};

std::vector<int> parse_counts(const std::string& list) {
    std::vector<int> counts;
    std::size_t start = 0;
    while (start <= list.size() && counts.size() < most_counts) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        if (comma > start) counts.push_back(std::max(1, std::atoi(list.substr(start, comma - start).c_str())));
        start = comma + 1;
    }
    return counts;
}

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--at" && i + 1 < argc) {
            options.common_counts = parse_counts(argv[++i]);
        } else if (arg == "--rounds" && i + 1 < argc) {
            options.rounds = std::max(1, std::atoi(argv[++i]));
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
    if (options.common_counts.empty()) options.common_counts.push_back(default_common_count);
    return options;
}

bool run(Contender& contender, const Options& options, bool search, Figures& figures) {
    if (!contender.open()) {
        contender.close();
        return false;
    }
    if (search) figures.held = largest_count_at_60(contender, search_start, search_precision, figures.at_limit);
    for (std::size_t c = 0; c < options.common_counts.size(); ++c) {
        figures.common[c] = measure(contender, options.common_counts[c], options.frames);
    }
    contender.close();
    return true;
}

// Runs the contender in a child process and takes its figures from a pipe.
bool run_isolated(Contender& contender, const Options& options, bool search, Figures& figures) {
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
        Figures measured;
        const bool ok = run(contender, options, search, measured);
        const bool sent = ok && write(channel[1], &measured, sizeof measured) == sizeof measured;
        std::fflush(stdout);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    const bool received = read(channel[0], &figures, sizeof figures) == sizeof figures;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The median over the rounds of one figure at common count `c`.
double median_at(const Rounds& contender, std::size_t c, double FrameFigures::*field) {
    std::vector<double> values;
    for (const Figures& round : contender.rounds) values.push_back(round.common[c].*field);
    return ov_bench::median(std::move(values));
}

bool is_framework(const Rounds& contender) {
    return contender.name.rfind("draw_sprite", 0) == 0;
}

// For each of the framework's contenders, the median over the rounds of the
// best peer's frame time in that round over its own: above 1 is ahead of
// every peer.
void print_lead(const std::vector<Rounds>& results, std::size_t c) {
    for (const Rounds& ours : results) {
        if (!is_framework(ours)) continue;
        std::vector<double> leads;
        for (std::size_t round = 0; round < ours.rounds.size(); ++round) {
            double best_peer = 0.0;
            for (const Rounds& peer : results) {
                if (is_framework(peer)) continue;
                const double ms = peer.rounds[round].common[c].median_frame_ms;
                if (best_peer == 0.0 || ms < best_peer) best_peer = ms;
            }
            if (best_peer > 0.0) leads.push_back(best_peer / ours.rounds[round].common[c].median_frame_ms);
        }
        if (!leads.empty()) {
            std::printf("  %-22s best peer's frame time / its own: %5.2fx\n", ours.name.c_str(),
                        ov_bench::median(leads));
        }
    }
}

void print(const std::vector<Rounds>& results, const Options& options) {
    std::printf("\nbunnymark: %dx%d sprites, alpha blended, in %dx%d; %d warm-up + %d measured frames; medians of %d "
                "interleaved rounds; %s\n",
                sprite_size, sprite_size, window_width, window_height, options.frames.warm_up, options.frames.measured,
                options.rounds,
                options.same_heap ? "every process with the framework's heap settings" : "each process as it starts");
    ov_bench::print_machine();
    if (options.search) {
        std::printf("%-24s | %11s  (first round)\n", "contender", "N at 60 fps");
        for (const Rounds& r : results) std::printf("%-24s | %11d\n", r.name.c_str(), r.rounds.front().held);
    }
    double worst_steal = 0.0;
    for (std::size_t c = 0; c < options.common_counts.size(); ++c) {
        std::printf("\nN = %d\n%-24s | %10s %14s %14s %8s\n", options.common_counts[c], "contender", "frame ms",
                    "main us/sprite", "all CPU ms/fr", "steal %");
        for (const Rounds& r : results) {
            const double steal = median_at(r, c, &FrameFigures::steal_share);
            worst_steal = std::max(worst_steal, steal);
            std::printf("%-24s | %10.3f %14.4f %14.2f %8.1f\n", r.name.c_str(),
                        median_at(r, c, &FrameFigures::median_frame_ms),
                        median_at(r, c, &FrameFigures::thread_us_per_sprite),
                        median_at(r, c, &FrameFigures::process_ms_per_frame), steal * 100.0);
        }
        print_lead(results, c);
    }
    ov_bench::warn_if_stolen(worst_steal, "a contender's rounds");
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
    std::erase_if(contenders, [&](const auto& c) { return std::string(c->name()).rfind(options.only, 0) != 0; });

    std::vector<Rounds> results(contenders.size());
    for (int round = 0; round < options.rounds; ++round) {
        for (std::size_t i = 0; i < contenders.size(); ++i) {
            Figures figures;
            const bool search = options.search && round == 0;
            if (!run_isolated(*contenders[i], options, search, figures)) return 1;
            results[i].name = contenders[i]->name();
            results[i].rounds.push_back(figures);
            std::printf("  round %d: %-24s done\n", round + 1, contenders[i]->name());
            std::fflush(stdout);
        }
    }
    print(results, options);
    return 0;
}
