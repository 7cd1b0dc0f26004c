#pragma once
// The worker processes compile_hlsl runs its compiles in: one for each thread
// compiling at the moment, up to hlsl_worker_limit, each kept for the next
// compile when it is done, so that a program's many compiles do not each pay
// a process start. A worker that crashed is dropped and one killed between
// compiles is replaced; the idle workers end when the pool does (at exit or
// when the library is unloaded), and once this process is gone their input
// closes, which ends them too.
//
// Thread-safe: any thread, several at once.

#include "hlsl_worker_process.h"

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace ov::platform {

// Worker processes at most; more threads compiling at once wait for one.
constexpr std::size_t hlsl_worker_limit = 8;

class HlslWorkerPool {
public:
    // Workers run `program`; an empty path means there is none.
    explicit HlslWorkerPool(std::filesystem::path program) : program(std::move(program)) {}

    // Runs `request` in a worker; false when no worker could be started. A
    // worker that crashed makes the result a failure with the reason.
    bool compile(const HlslCompileRequest& request, HlslIncludes* includes, HlslCompileResult& result);

private:
    std::unique_ptr<HlslWorker> take();
    // Keeps `worker` for the next compile; null for one that is gone.
    void give_back(std::unique_ptr<HlslWorker> worker);

    const std::filesystem::path program;
    std::mutex mutex;
    std::condition_variable freed;
    std::vector<std::unique_ptr<HlslWorker>> idle;
    std::size_t workers = 0; // started and not yet gone, idle or busy
};

// The pool compile_hlsl uses, running the worker found by find_hlsl_worker.
HlslWorkerPool& hlsl_worker_pool();

} // namespace ov::platform
