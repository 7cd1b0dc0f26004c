/*
 * Hands HLSL compiles to worker processes and compiles in this process when none can be had. Each
 * compile takes a worker, uses it without holding the lock, then gives it back. The mutex guards
 * only the idle list and the count.
 */
#include "hlsl_worker_pool.h"

#include "hlsl_worker_location.h"

namespace ov::platform {

bool HlslWorkerPool::compile(const HlslCompileRequest& request, HlslIncludes* includes, HlslCompileResult& result) {
    std::unique_ptr<HlslWorker> worker = take();
    if (!worker) return false;
    // True even when the source has errors: the worker replied and can be reused.
    const bool answered = worker->compile(request, includes, result);
    give_back(answered ? std::move(worker) : nullptr);
    return true;
}

std::unique_ptr<HlslWorker> HlslWorkerPool::take() {
    if (program.empty()) return nullptr;
    std::unique_lock lock(mutex);
    freed.wait(lock, [&] { return !idle.empty() || workers < hlsl_worker_limit; });
    while (!idle.empty()) {
        std::unique_ptr<HlslWorker> worker = std::move(idle.back());
        idle.pop_back();
        if (!worker->ended()) return worker;
        --workers; // killed while idle: a new one takes its place
    }
    // Claims the place before unlocking, so that slow starts run in parallel within the limit.
    // With 8 workers and one idle but dead, the count goes 8, 7, 8.
    ++workers;
    lock.unlock();
    std::unique_ptr<HlslWorker> started = HlslWorker::start(program);
    if (!started) give_back(nullptr);
    return started;
}

void HlslWorkerPool::give_back(std::unique_ptr<HlslWorker> worker) {
    {
        const std::lock_guard lock(mutex);
        if (worker) {
            idle.push_back(std::move(worker));
        } else {
            --workers;
        }
    }
    freed.notify_one();
}

HlslWorkerPool& hlsl_worker_pool() {
    static HlslWorkerPool pool(find_hlsl_worker());
    return pool;
}

bool compile_hlsl(std::string_view source, const std::string& entry_point, const std::string& profile, bool strict,
                  HlslCompileOutput& output, HlslIncludes* includes) {
#ifndef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    const HlslCompileRequest request{std::string(source), entry_point, profile, strict, includes != nullptr};
    HlslCompileResult result;
    // A crash also returns true, so the source that caused it is not compiled again in this
    // process.
    if (hlsl_worker_pool().compile(request, includes, result)) {
        output = std::move(result.output);
        return result.compiled;
    }
#endif
    return compile_hlsl_in_process(source, entry_point, profile, strict, output, includes);
}

} // namespace ov::platform
